#pragma once

#include <cstdint>

namespace MC6809Test {

// The condition code register's bits: carry, overflow, zero, negative, IRQ mask, half carry, FIRQ mask
// and entire (all registers stacked).
constexpr uint8_t C = 0x01, V = 0x02, Z = 0x04, N = 0x08, I = 0x10, H = 0x20, F = 0x40, E = 0x80;

} // namespace MC6809Test
