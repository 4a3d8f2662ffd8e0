/*
 * Creates a core's session for a test and records what it reports. The Session constructor
 * installs the test machine with the caller's Probe, turns a SessionSetup into creation parameters
 * and calls create_session; the destructor destroys the session. Tests then call the core's table
 * directly with the handle, and must call start themselves. HostLog gathers the callbacks' events
 * and messages under one lock.
 */
#pragma once

// A session of a catalogue core driven through the core's exported table, with the test machine built
// for it and the host's events and messages captured.

#include "TemporaryDirectory.hpp"
#include "TestMachine.hpp"

#include "plugin/CoreCatalogue.hpp"
#include "plugin/HostInterface.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace SessionTest {

struct HostLog {
	std::mutex lock;
	std::vector<std::pair<std::string, std::string>> events;
	std::vector<std::string> messages; // "level tag text"

	// Gives copies in order of arrival, or an empty list if the topic was never posted. It takes
	// the lock itself, so a caller that already holds it would deadlock.
	std::vector<std::string> of(const std::string &topic) {
		std::lock_guard guard(lock);
		std::vector<std::string> found;
		for(const auto &[name, json] : events) {
			if(name == topic) found.push_back(json);
		}
		return found;
	}

	vy_brm::HostServices services() {
		// The lambdas capture nothing, so the log travels as `owner` and is cast back in each
		// callback. The log must therefore stay at the same address for as long as the session may
		// call.
		return {this,
		        [](void *owner, int level, const char *tag, const char *text) {
			        auto *const log = static_cast<HostLog *>(owner);
			        std::lock_guard guard(log->lock);
			        log->messages.push_back(std::to_string(level) + " " + tag + " " + text);
		        },
		        [](void *owner, const char *topic, const char *json) {
			        auto *const log = static_cast<HostLog *>(owner);
			        std::lock_guard guard(log->lock);
			        log->events.emplace_back(topic, json);
		        }};
	}
};

// Everything a test may want to give create_session.
struct SessionSetup {
	std::string system_dir;
	std::string shared_rom_base;
	std::string media_path;
	std::string options_json;
	std::string media_json;
	int sample_rate = 44100;
	int mute = 0;
};

class Session {
public:
	Session(const char *core_id, Probe &probe, SessionSetup setup = {})
	    : core(*vy_brm_emulator_core(core_id)), installation_(vy_brm::descriptor_for_table(&core)->machine, probe),
	      setup_(std::move(setup)) {
		vy_brm::CreateParams params{};
		params.size = sizeof(params);
		// An empty setting becomes null. The argument is taken by reference because the pointer
		// returned must point into setup_, not into a temporary copy.
		const auto text = [](const std::string &value) { return value.empty() ? nullptr : value.c_str(); };
		params.media_path = text(setup_.media_path);
		params.system_dir = text(setup_.system_dir);
		params.shared_rom_base = text(setup_.shared_rom_base);
		params.options_json = text(setup_.options_json);
		params.media_json = text(setup_.media_json);
		params.sample_rate = setup_.sample_rate;
		params.mute = setup_.mute;
		services_ = log.services();
		handle = core.create_session(&params, &services_);
	}
	~Session() {
		// This runs before any member is destroyed, so the log, the installation and the services
		// still exist while the core shuts the session down.
		if(handle) core.destroy(handle);
	}

	std::string status() {
		// The first call, with no buffer, only asks for the length; the second writes the text. A
		// length of 5 gives a 6-byte buffer, with room for the terminator, which is then cut back
		// to 5. A negative length gives an empty string.
		const int length = core.status_json(handle, nullptr, 0);
		std::string text(size_t(std::max(length, 0)) + 1, '\0');
		core.status_json(handle, text.data(), text.size());
		text.resize(size_t(std::max(length, 0)));
		return text;
	}

	std::string media_state() {
		char buffer[8192];
		core.media_state_json(handle, buffer, sizeof(buffer));
		return buffer;
	}

	vy_brm::CoreVideoFrame frame() {
		vy_brm::CoreVideoFrame out{};
		core.get_video_frame(handle, &out);
		return out;
	}

	const vy_brm::CoreTable &core;
	HostLog log;
	vy_brm::SessionHandle handle = nullptr;

private:
	// Must stay declared after `core`, because members are initialised in order of declaration and
	// this one reads the core's descriptor.
	Installation installation_;
	SessionSetup setup_;
	vy_brm::HostServices services_{};
};

} // namespace SessionTest
