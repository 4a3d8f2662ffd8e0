#pragma once

#include <memory>
#include <vector>

namespace Inputs {
class Joystick;
}

namespace MachineTypes {

// A machine with joysticks or other game controllers.
class JoystickMachine {
public:
	// The machine's controllers, possibly none.
	virtual const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() = 0;

protected:
	~JoystickMachine() = default;
};

} // namespace MachineTypes
