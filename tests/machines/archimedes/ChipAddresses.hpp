#pragma once

#include <cstdint>

// Where the processor reaches the chips in the machine's address space: the I/O controller's registers,
// the video controller's and the memory controller's.
constexpr uint32_t IOC = 0x320'0000;
constexpr uint32_t VIDC = 0x340'0000;
constexpr uint32_t MEMC = 0x360'0000;
