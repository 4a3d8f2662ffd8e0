#pragma once

namespace InstructionSet::x86 {

// The processor generations whose instruction sets differ. The values are those the instruction text
// takes as its model argument: 0 is the 8086, anything else names a later part.
enum class Model {
	i8086 = 0,
	i80186 = 1,
	i80286 = 2,
};

} // namespace InstructionSet::x86
