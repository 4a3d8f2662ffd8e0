#pragma once

#include <cstdint>

namespace MachineTypes {

// Pressing and releasing a machine's own keys, by codes of the machine's choosing (0xfffd to 0xffff
// are reserved by the typer and the key mapper). The base of keyboard machines and of the typer's
// delegate, so it sits below both.
class KeyActions {
public:
	virtual void set_key_state(uint16_t key, bool is_pressed) {
		(void)key;
		(void)is_pressed;
	}
	virtual void clear_all_keys() {}
	virtual bool key_query() { return false; }

protected:
	~KeyActions() = default;
};

} // namespace MachineTypes
