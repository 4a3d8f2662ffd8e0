#pragma once

// A session's machine as its concrete class, for tests that drive a session through the host table and
// then look inside the machine it built.

#include "plugin/EnginePluginTable.hpp"
#include "plugin/HostInterface.hpp"
#include "plugin/PluginInstance.hpp"
#include "session/BRMSession.hpp"

#include <mutex>
#include <string>
#include <utility>

namespace SessionMachine {

// The machine of the session behind `instance`, as `Concrete`, of the family whose interface is `Family`;
// null when there is none or it is another.
template <typename Family, typename Concrete> Concrete *of(vy_brm::PluginInstance *instance) {
	auto &session = *static_cast<vy_brm::BRMSession *>(instance->session);
	std::lock_guard lock(session.session_lock());
	::Machine::DynamicMachine *const machine = session.machine_locked();
	return machine ? dynamic_cast<Concrete *>(static_cast<Family *>(machine->raw_pointer())) : nullptr;
}

// A session made from `config` (the host's JSON: core_id, system_dir, media, options) and run as the
// harness makes and runs one, through the host table.
class HostSession {
public:
	explicit HostSession(std::string config) : config_(std::move(config)) {
		table_ = vy_android_engine_plugin_v1();
		vy_brm::HostConfig host_config{};
		host_config.config_json = config_.c_str();
		host_config.sample_rate = 44100;
		vy_brm::HostCallbacks callbacks{};
		instance_ = table_->create_instance(&host_config, &callbacks);
		started_ = instance_ && table_->start(instance_) == 0;
	}
	~HostSession() {
		if(!instance_) return;
		table_->stop(instance_);
		table_->destroy_instance(instance_);
	}
	HostSession(const HostSession &) = delete;
	HostSession &operator=(const HostSession &) = delete;

	bool started() const { return started_; }
	void run_frames(int frames) {
		for(int frame = 0; frame < frames; ++frame)
			table_->run(instance_, 1.0 / 50.0);
	}

	// The session's machine as its concrete class, of the family whose interface is `Family`.
	template <typename Family, typename Concrete> Concrete *machine() { return of<Family, Concrete>(instance_); }

private:
	std::string config_;
	const vy_brm::EnginePluginTable *table_ = nullptr;
	vy_brm::PluginInstance *instance_ = nullptr;
	bool started_ = false;
};

} // namespace SessionMachine
