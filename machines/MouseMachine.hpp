#pragma once

namespace Inputs {
class Mouse;
}

namespace MachineTypes {

// A machine with a mouse.
class MouseMachine {
public:
	virtual Inputs::Mouse &get_mouse() = 0;

protected:
	~MouseMachine() = default;
};

} // namespace MachineTypes
