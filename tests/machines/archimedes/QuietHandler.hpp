#pragma once

#include <cstdint>

// A processor handler for tests where nothing interrupts: a software interrupt takes the processor to its
// vector, and no interrupt is ever requested.
struct QuietHandler {
	bool filter_software_interrupt(uint32_t) { return true; }
	uint32_t interrupt_requests() const { return 0; }
};
