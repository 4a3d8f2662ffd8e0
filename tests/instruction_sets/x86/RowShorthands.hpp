#pragma once

#include "instruction_sets/x86/Instruction.hpp"
#include "instruction_sets/x86/Model.hpp"

// The short names that tables of instructions use for each row's processor and operand size.
constexpr auto i8086 = InstructionSet::x86::Model::i8086;
constexpr auto i80286 = InstructionSet::x86::Model::i80286;
constexpr auto W = InstructionSet::x86::DataSize::Word;
constexpr auto B = InstructionSet::x86::DataSize::Byte;
