#pragma once

#include <cstdint>

namespace MachineTypes {

// A console whose front panel has switches that the user works rather than a keyboard's keys: the
// session turns host key codes and joystick buttons into these, keeps each switch's state as an option,
// and holds Reset for a frame as the soft reset of a console that has no reset of its own.
class ConsoleSwitches {
public:
	enum class Switch : int32_t {
		Reset = 0,
		Select = 1,
		Colour = 2,
		LeftPlayerDifficulty = 3,
		RightPlayerDifficulty = 4,
	};

	// Enabling a switch is pressing it, or setting it to its marked position (black and white, A).
	virtual void set_switch_is_enabled(Switch input, bool enabled) = 0;

protected:
	~ConsoleSwitches() = default;
};

} // namespace MachineTypes
