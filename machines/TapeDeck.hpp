#pragma once

namespace MachineTypes {

// A machine whose cassette deck the user starts and stops by hand, as its play control would. The
// session keeps the deck's state as the option "tape_playing" and gives it to every new machine.
class TapeDeck {
public:
	virtual void set_tape_is_playing(bool is_playing) = 0;
	virtual bool get_tape_is_playing() = 0;

protected:
	~TapeDeck() = default;
};

} // namespace MachineTypes
