#pragma once

// Typing by keys, for a host that puts text into a machine by pressing host keys as a person would (the
// command-line harness does): which keys type a character on the running machine, and whether the
// machine is still typing text of its own. Beside the host table, which has no such operations.

#include "plugin/HostInterface.hpp"

#include <cstdint>

// The USB HID keyboard usages that, held down together and pressed in the order given, make the machine
// of the instance's session, as it stands now, take `character` (a Unicode code point): their count,
// of which at most `capacity` are written to `usages`. 0 when the machine has no key for the character;
// -1 when there is no instance, session or running machine with a keyboard.
VYBRM_EXPORT int vy_brm_host_keys_for_character(vy_brm::PluginInstance *instance, uint32_t character, uint32_t *usages,
                                                int capacity);

// The usages to press and release on their own, before those of `character`, for the machine as it stands
// to take it (the key that puts caps lock out before a lower-case letter, say): counted and written as
// above; 0 when the character needs none, -1 as above.
VYBRM_EXPORT int vy_brm_host_keys_before_character(vy_brm::PluginInstance *instance, uint32_t character,
                                                   uint32_t *usages, int capacity);

// How many frames a key must stay up before the machine takes its next press as a new one (a character
// on the same key as the one before it waits this long); -1 as above.
VYBRM_EXPORT int vy_brm_key_release_frames(vy_brm::PluginInstance *instance);

// 1 while the machine is still typing text of its own (the command that loads its media), else 0; -1
// when there is no instance, session or running machine with a keyboard.
VYBRM_EXPORT int vy_brm_machine_is_typing(vy_brm::PluginInstance *instance);
