#pragma once

// The seam between the catalogue and the emulation session. Every core's table points its session slots
// at the functions installed here; only create_session differs per core, through the descriptor it gets.

#include "plugin/HostInterface.hpp"

namespace vy_brm {

struct CoreDescriptor;

// Creates a session of the given core; null when none can be made.
SessionHandle create_session(const CoreDescriptor &core, const CreateParams *params, HostServices *services);

// Fills the session slots that every core shares (start onwards).
void install_session_slots(CoreTable &table);

} // namespace vy_brm
