#pragma once

// The host table's open-ended entry points: input events, numeric commands and string commands, each
// translated into the core table's operations on the instance's session.

#include "plugin/HostInterface.hpp"

namespace vy_brm {

// The joystick control for a gamepad code (Android key codes, or control codes sent directly); -1 for
// codes that name none.
int android_key_to_joystick(int code);

void host_send_input(PluginInstance *instance, const HostInputEvent *event);
void host_release_all_input(PluginInstance *instance);
int host_send_command(PluginInstance *instance, int command, int argument);
int host_send_string_command(PluginInstance *instance, const char *key, const char *value);

} // namespace vy_brm
