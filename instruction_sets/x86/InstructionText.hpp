#pragma once

#include "instruction_sets/x86/Instruction.hpp"
#include "instruction_sets/x86/Model.hpp"

#include <string>
#include <utility>

namespace InstructionSet::x86 {

// One decoded instruction as a line of assembly text, for instruction logging: an optional segment name
// (string operations), the mnemonic, one blank, then the operands, destination first, in lower case with
// numbers as upper-case hexadecimal and an "h" suffix, e.g. "mov word [ss:bp+si+4h], ax" or
// "jmpf F000h:E05Bh".
//
// The instruction comes with its length, which relative jumps and calls need: they print their target
// relative to the instruction's own start, as a four-digit 16-bit value. `model` chooses the meaning of
// the operation values that differ between the 8086 (0) and later parts. `offset_length` and
// `immediate_length` are digit counts for addresses and displacements, and for immediates and port
// numbers; 0 prints no leading zeros, 2 and 4 also mask the value to that many digits.
std::string to_string(const std::pair<int, Instruction> &instruction, Model model, int offset_length = 0,
                      int immediate_length = 0);

} // namespace InstructionSet::x86
