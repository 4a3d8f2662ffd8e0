#pragma once

namespace MachineTypes {

// A machine with a reset of its own that leaves memory as it is.
class SoftResettable {
public:
	virtual void soft_reset() = 0;

protected:
	~SoftResettable() = default;
};

// A machine that can return itself to its power-on state.
class HardResettable {
public:
	virtual void hard_reset() = 0;

protected:
	~HardResettable() = default;
};

} // namespace MachineTypes
