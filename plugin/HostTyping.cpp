/*
 * Forwards four host queries about typing to the session behind an instance. Each entry point
 * hands guarded its own name and -1, the same value its body returns when session_of finds no
 * session, and otherwise returns the session's answer unchanged. No state is kept here.
 */
#include "plugin/HostTyping.hpp"

#include "plugin/Guard.hpp"
#include "plugin/PluginInstance.hpp"
#include "session/BRMSession.hpp"

namespace {

// Tests the instance before has_session, so a null instance gives null rather than a crash. The
// cast is unchecked: the handle must point to a BRMSession, whichever core made it.
vy_brm::BRMSession *session_of(vy_brm::PluginInstance *instance) {
	return instance && instance->has_session() ? static_cast<vy_brm::BRMSession *>(instance->session) : nullptr;
}

} // namespace

int vy_brm_host_keys_for_character(vy_brm::PluginInstance *instance, uint32_t character, uint32_t *usages,
                                   int capacity) {
	return vy_brm::guarded("vy_brm_host_keys_for_character", -1, [&] {
		vy_brm::BRMSession *const session = session_of(instance);
		return session ? session->host_usages_for(char32_t(character), usages, capacity) : -1;
	});
}

int vy_brm_machine_is_typing(vy_brm::PluginInstance *instance) {
	return vy_brm::guarded("vy_brm_machine_is_typing", -1, [&] {
		vy_brm::BRMSession *const session = session_of(instance);
		return session ? session->machine_is_typing() : -1;
	});
}

int vy_brm_host_keys_before_character(vy_brm::PluginInstance *instance, uint32_t character, uint32_t *usages,
                                      int capacity) {
	return vy_brm::guarded("vy_brm_host_keys_before_character", -1, [&] {
		vy_brm::BRMSession *const session = session_of(instance);
		return session ? session->host_usages_before(char32_t(character), usages, capacity) : -1;
	});
}

int vy_brm_key_release_frames(vy_brm::PluginInstance *instance) {
	return vy_brm::guarded("vy_brm_key_release_frames", -1, [&] {
		vy_brm::BRMSession *const session = session_of(instance);
		return session ? session->key_release_frames() : -1;
	});
}
