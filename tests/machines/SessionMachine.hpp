#pragma once

// A session's machine as its concrete class, for tests that drive a session through the host table and
// then look inside the machine it built.

#include "plugin/PluginInstance.hpp"
#include "session/BRMSession.hpp"

#include <mutex>

namespace SessionMachine {

// The machine of the session behind `instance`, as `Concrete`, of the family whose interface is `Family`;
// null when there is none or it is another.
template <typename Family, typename Concrete> Concrete *of(vy_brm::PluginInstance *instance) {
	auto &session = *static_cast<vy_brm::BRMSession *>(instance->session);
	std::lock_guard lock(session.session_lock());
	::Machine::DynamicMachine *const machine = session.machine_locked();
	return machine ? dynamic_cast<Concrete *>(static_cast<Family *>(machine->raw_pointer())) : nullptr;
}

} // namespace SessionMachine
