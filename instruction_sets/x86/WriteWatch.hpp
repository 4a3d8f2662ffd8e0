#pragma once

#include "utility/HotInline.hpp"

#include <cstdint>

namespace InstructionSet::x86 {

// A window of the address space whose writes are announced before they land, for a device that reads
// the same memory lazily (a display adaptor that draws only when it must): it catches up first, and so
// shows what it would have shown had it kept pace. The announcement is a plain function pointer, called
// only for writes inside the window; an empty window (the default) announces nothing.
struct WriteWatch {
	uint32_t begin = 0;
	uint32_t size = 0;
	void (*announce)(void *) = nullptr;
	void *target = nullptr;

	VYBRM_HOT_INLINE void check(uint32_t address) const {
		if(address - begin < size) [[unlikely]] {
			announce(target);
		}
	}
};

} // namespace InstructionSet::x86
