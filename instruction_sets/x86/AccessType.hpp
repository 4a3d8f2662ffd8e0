#pragma once

namespace InstructionSet::x86 {

// What an operation does with an operand, which a memory whose accesses are checked (the 80286's
// descriptors) tells apart: a source is read, a MOV destination only written, an ADD destination read and
// written back. Address-only operands (LEA) never reach memory.
enum class AccessType {
	Read,
	Write,
	ReadModifyWrite,
};

} // namespace InstructionSet::x86
