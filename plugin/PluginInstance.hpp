#pragma once

// The object behind every host call: it picks a core, has the core create a session and forwards each host
// call to the core's table with the session in place of itself. It keeps a little of its own state: the
// running and paused flags, a frame count, the display size last reported, the host's mute preferences and
// the keys the host holds, so that a key the host only taps is still held for two frames.

#include "plugin/HostInterface.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace vy_brm {

struct HeldKey {
	int32_t kind;
	int32_t code;
	uint64_t press_frame;
	bool auto_release;
};

struct PluginInstance {
	const CoreTable *core = nullptr;
	SessionHandle session = nullptr;
	HostCallbacks callbacks{};
	HostServices services{};
	std::atomic<bool> running{false};
	std::atomic<bool> paused{false};
	std::atomic<uint64_t> frames{0};
	int32_t width = 640;
	int32_t height = 400;
	double aspect = 4.0 / 3.0;
	bool display_valid = false;
	bool mute_in_background = true;
	bool background = false;
	bool mute_audio = false;
	std::mutex held_keys_lock;
	std::vector<HeldKey> held_keys;

	// A key pressed this recently is released by run rather than at once, so the machine sees it.
	static constexpr uint64_t MinimumHeldFrames = 2;

	// Makes an instance of the given core and has the core create its session; null when that fails.
	static PluginInstance *create(const CoreTable &core, const HostConfig &config, const HostCallbacks *callbacks);

	bool has_session() const { return core && session; }

	int start();
	int run(double seconds);
	int get_video_frame(HostVideoFrame &out);
	void on_lifecycle(int event);

	void set_host_key(int kind, int code, bool pressed, bool auto_release);
	void refresh_display_info(bool force);
	// The width and height last posted; width, height, aspect and display_valid are written by the
	// frame's reader and by display commands, which may come from different threads, so each access
	// takes this lock.
	std::pair<int32_t, int32_t> display_size() const;
	static std::mutex &display_lock();
	void post_display_info(int width, int height, double aspect);
	void post_state_result(const char *op, const char *path, bool ok, const char *error);

private:
	PluginInstance() = default;
	void send_key(int kind, int code, bool pressed);
	void set_mute(bool mute);
	void set_paused(bool paused);
};

static_assert(sizeof(HeldKey) == 24, "a held key is 24 bytes");
static_assert(sizeof(PluginInstance) == 192, "the instance keeps the size hosts have seen it at");

} // namespace vy_brm
