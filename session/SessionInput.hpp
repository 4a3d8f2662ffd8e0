#pragma once

#include "inputs/Keyboard.hpp"

#include <cstdint>

namespace vy_brm {

// The host key of a USB HID keyboard-page usage; false for usages with none.
bool hid_usage_to_key(uint32_t usage, Inputs::Keyboard::Key &key);
// The USB HID keyboard-page usage of a host key; false for keys that no usage gives.
bool key_to_hid_usage(Inputs::Keyboard::Key key, uint32_t &usage);

} // namespace vy_brm
