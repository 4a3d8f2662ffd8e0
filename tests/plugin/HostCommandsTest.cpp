/*
 * These tests drive a ZX Spectrum instance through the table a host uses and look at both of its
 * ends. What reaches the machine is recorded by the probe as short strings such as "key 45 1";
 * what the plugin posts back arrives in the host's list of events through its callback. A test
 * starts the instance before sending anything, and where it compares whole lists it first empties
 * the probe, because starting may record entries of its own. Return codes are checked beside the
 * effects, since some ignored commands still return 0.
 */
#include "session/SessionFixture.hpp"

#include "plugin/EnginePluginTable.hpp"
#include "plugin/HostCommands.hpp"
#include "plugin/PluginInstance.hpp"

#include <cmath>
#include <limits>

using namespace SessionTest;

namespace {

// A plugin instance of the Spectrum core made through the host table, the way an Android host makes one.
// Options for the Spectrum whose disk bay reaches a drive: the +3.
constexpr const char *plus3 = R"(,"options":{"model":"Plus3"})";

// The destructor's body runs before any member goes, so the installation, the configuration text
// and the event list all outlive the plugin instance that uses them.
class Host {
public:
	// The extra text is pasted straight after the core id, so it must be empty or begin with a
	// comma: plus3 gives {"core_id":"brm_zxspectrum","options":{"model":"Plus3"}}.
	explicit Host(Probe &probe, const std::string &extra_json = "")
	    : installation_(Analyser::Machine::ZXSpectrum, probe), table(*vy_android_engine_plugin_v1()) {
		json_ = R"({"core_id":"brm_zxspectrum")" + extra_json + "}";
		vy_brm::HostConfig config{};
		// Only a pointer is handed over. The text is a member, not a local, so it stays valid as
		// long as the instance does.
		config.config_json = json_.c_str();
		config.sample_rate = 44100;
		vy_brm::HostCallbacks callbacks{};
		callbacks.user_data = this;
		// A lambda without captures converts to the plain function pointer the callback needs, so
		// the host comes back through user_data. Topic and text are copied into strings here and
		// do not depend on the plugin keeping them.
		callbacks.event = [](void *self, const char *topic, const char *json) {
			static_cast<Host *>(self)->events.emplace_back(topic, json);
		};
		instance = table.create_instance(&config, &callbacks);
	}
	~Host() { table.destroy_instance(instance); }

	void input(uint32_t type, int code, int state, float x = 0, float y = 0, float value = 0) {
		const vy_brm::HostInputEvent event{type, code, state, x, y, value};
		table.send_input(instance, &event);
	}
	int command(const char *key, const char *value) { return table.send_string_command(instance, key, value); }

	std::vector<std::pair<std::string, std::string>> events;

private:
	Installation installation_;
	std::string json_;

public:
	const vy_brm::EnginePluginTable &table;
	vy_brm::PluginInstance *instance = nullptr;
};

// Swaps in an empty list under the probe's lock, so each call returns just what was recorded since
// the one before.
std::vector<std::string> take(Probe &probe) {
	std::lock_guard lock(probe.lock);
	return std::exchange(probe.events, {});
}

} // namespace

TEST(HostInput, EventsReachTheMachineAsItsOwnInputs) {
	Probe probe;
	probe.joystick_count = 2;
	Host host(probe);
	ASSERT_EQ(host.table.start(host.instance), 0);
	take(probe);

	// Seven inputs give five entries, as the two codes that name nothing leave no trace. Axis
	// values end within 0 to 1: -1 arrives as 0.000 and 2, beyond the range, as 1.000.
	host.input(4, 0x04, 1); // HID A
	host.input(4, 0x64, 1); // no key
	host.input(5, 19, 1);   // DPAD_UP
	host.input(5, 50, 1);   // no control
	host.input(5, 7, 1);    // control 7: fire 3
	host.input(6, 0, 0, 0, 0, -1.0f);
	host.input(6, 1, 0, 0, 0, 2.0f);
	EXPECT_EQ(take(probe), (std::vector<std::string>{"key 45 1", "axis 0 v 0.100", "joy 0 fire3 1", "axis 0 h 0.000",
	                                                 "axis 0 v 1.000"}));

	// Up on a stick with analogue axes reads as the axis near its end. Pointer positions become
	// relative moves on the frame (still the 640 x 480 of creation: the renderer has not yet shown a
	// whole field); the first only records.
	host.input(8, 0, 0, 0.25f, 0.25f);
	// From 0.25 to 0.5 of the frame is a quarter of 640 by 480, hence "mouse 160 120", and the
	// move comes before the button press.
	host.input(0, 5, 1, 0.5f, 0.5f);
	// Positions are held to the frame: -0.5 counts as 0 and 1.5 as 1, so from the middle the move
	// is -320, 240.
	host.input(0, 0, 2, -0.5f, 1.5f);
	// Type 10 records nothing and leaves the remembered position alone. Type 9 is already relative
	// and is rounded to whole steps: -0.5 becomes -1 and 2.4 becomes 2.
	host.input(10, 0, 0, 0.9f, 0.9f);
	host.input(9, 0, 0, -0.5f, 2.4f);
	// Infinity and NaN both count as 0. The pointer was last at the left and bottom edges, so the
	// move is 0, -480, and the button is still released.
	host.input(0, 0, 3, std::numeric_limits<float>::infinity(), std::nanf(""));
	EXPECT_EQ(take(probe), (std::vector<std::string>{"mouse 160 120", "button 0 1", "mouse -320 240", "mouse -1 2",
	                                                 "mouse 0 -480", "button 0 0"}));

	host.table.release_all_input(host.instance);
	const auto released = take(probe);
	EXPECT_EQ(released.front(), "keys reset");
	EXPECT_EQ(std::count(released.begin(), released.end(), "mouse reset"), 1);

	// Program key codes: keypads of either joystick, Enter, machine-named keys.
	const auto keycode = [&](int code, int index = 0) {
		// Goes past the host table to the core's own send_input, which takes a joystick index as
		// well as a code.
		vy_brm::CoreInputRecord record{};
		record.kind = 2;
		record.code = code;
		record.index = index;
		record.pressed = 1;
		vy_brm_emulator_core("brm_zxspectrum")->send_input(host.instance->session, &record);
	};
	// The code picks the joystick, not the index: 256 + 11 lands on joystick 0 despite the index
	// -5, and 272 + 1 on joystick 1 despite the index 0. The last code, 0x04, gives the same key
	// 45 as the HID A above.
	keycode(256 + 11, -5);
	keycode(272 + 1);
	keycode(304);
	keycode(336);
	keycode(0x04);
	EXPECT_EQ(take(probe),
	          (std::vector<std::string>{"joy 0 key# 1", "joy 1 key1 1", "key 57 1", "key 106 1", "key 45 1"}));
}

TEST(HostInput, TappedKeysAreHeldForTwoFrames) {
	Probe probe;
	Host host(probe);
	ASSERT_EQ(host.table.start(host.instance), 0);
	take(probe);
	EXPECT_EQ(host.table.send_command(host.instance, 1010, 0x05), 0);
	EXPECT_EQ(take(probe), std::vector<std::string>{"key 63 1"});
	// The first frame leaves the key down and the second lets it go, so a tap lasts long enough
	// for the machine to see it.
	host.table.run(host.instance, 0.02);
	EXPECT_TRUE(take(probe).empty());
	host.table.run(host.instance, 0.02);
	EXPECT_EQ(take(probe), std::vector<std::string>{"key 63 0"});

	// The code may be hexadecimal or decimal and the action in either case, but a code without an
	// action is refused with -1.
	EXPECT_EQ(host.command("emu.key.scancode", "0x05:down"), 0);
	EXPECT_EQ(host.command("emu.key.scancode", "5:UP"), 0);
	EXPECT_EQ(host.command("emu.key.scancode", "5"), -1);
	EXPECT_EQ(take(probe), std::vector<std::string>{"key 63 1"}) << "a release within two frames waits for them";
}

TEST(HostCommands, NumericCommandsDriveTheSession) {
	Probe probe;
	Host host(probe);
	ASSERT_EQ(host.table.start(host.instance), 0);
	EXPECT_EQ(host.table.send_command(host.instance, 1001, 0), 0);
	EXPECT_EQ(probe.soft_resets, 1);
	// The soft reset keeps the machine, while this one builds it anew: the count goes from the one
	// made at creation to 2.
	EXPECT_EQ(host.table.send_command(host.instance, 1002, 0), 0);
	EXPECT_EQ(probe.constructed, 2);

	// The speed is a percentage, so 150 becomes a multiplier of 1.5.
	EXPECT_EQ(host.table.send_command(host.instance, 1007, 150), 0);
	EXPECT_EQ(host.table.send_command(host.instance, 1013, 0), 0);
	EXPECT_DOUBLE_EQ(probe.speed_multiplier, 1.5);
	EXPECT_TRUE(host.instance->paused) << "a step leaves the instance paused";
	// Running while paused succeeds but advances nothing: the one frame counted is the step's.
	EXPECT_EQ(host.table.run(host.instance, 0.1), 0);
	EXPECT_EQ(host.instance->frames, 1u);

	// A speed that is no number leaves the speed as it was.
	for(const char *speed : {"nan", "inf", "-inf"}) {
		EXPECT_EQ(host.command("emu.speed", speed), 0);
		EXPECT_DOUBLE_EQ(probe.speed_multiplier, 1.5) << speed;
	}

	EXPECT_EQ(host.table.send_command(host.instance, 1011, 0), 0);
	ASSERT_FALSE(host.events.empty());
	EXPECT_EQ(host.events.back().first, "emu_media_state");
	EXPECT_EQ(host.table.send_command(host.instance, 1012, 0), 0);
	EXPECT_EQ(host.events.back().first, "emu_options_schema");
	// An unknown command number is ignored with 0; -1 is for a missing instance.
	EXPECT_EQ(host.table.send_command(host.instance, 999, 0), 0);
	EXPECT_EQ(host.table.send_command(nullptr, 1001, 0), -1);

	// Controls are numbered from 0, so "no control" has to be -1: Android key 19, up on the pad,
	// is control 0.
	EXPECT_EQ(vy_brm::android_key_to_joystick(19), 0);
	EXPECT_EQ(vy_brm::android_key_to_joystick(110), 21);
	EXPECT_EQ(vy_brm::android_key_to_joystick(203), 19);
	EXPECT_EQ(vy_brm::android_key_to_joystick(50), -1);
}

TEST(HostCommands, MediaStateIsPostedWhole) {
	// Three bays of paths some 2,900 characters long: more text than a fixed buffer of 8 KiB holds.
	TemporaryDirectory directory;
	// Fourteen folders of 200 letters and a slash make 2,814 characters, and three such paths pass
	// 8,192. One folder name of that length would exceed the 255 bytes that file systems commonly
	// allow, hence the nesting.
	std::string folder;
	for(int c = 0; c < 14; ++c)
		folder += std::string(200, char('a' + c)) + "/";
	DiskReader reader;
	Probe probe;
	Host host(probe, plus3);
	ASSERT_EQ(host.table.start(host.instance), 0);
	std::vector<std::string> paths;
	for(const std::string bay : {"tape0", "fdd0", "snap0"}) {
		paths.push_back(directory.write_text(folder + bay + (bay == "tape0" ? ".tap" : ".img"), "x").string());
		ASSERT_EQ(host.instance->core->mount_media(host.instance->session, bay.c_str(), paths.back().c_str(), false),
		          0);
	}
	EXPECT_EQ(host.table.send_command(host.instance, 1011, 0), 0);
	ASSERT_EQ(host.events.back().first, "emu_media_state");
	const std::string &json = host.events.back().second;
	// The size proves that the text passes the 8 KiB mark, and the closing "]}" that its end was
	// not cut off.
	EXPECT_GT(json.size(), 8192u);
	EXPECT_EQ(json.substr(json.size() - 2), "]}");
	for(const auto &path : paths)
		EXPECT_NE(json.find(path), std::string::npos);
}

TEST(HostCommands, StringCommandsParseTheirArguments) {
	TemporaryDirectory directory;
	const std::string disk = directory.write_text("a|b.dsk", "d").string();
	DiskReader reader;
	Probe probe;
	Host host(probe, plus3);
	ASSERT_EQ(host.table.start(host.instance), 0);
	// Reads the bays back from the session, so the checks rest on the resulting state and not on
	// return codes. Bay 0 is the tape and bay 1 the disk drive.
	const auto bay_path = [&](int index) {
		std::vector<vy_brm::BayListEntry> entries(3);
		vy_brm_emulator_core("brm_zxspectrum")->list_bays(host.instance->session, entries.data(), 3);
		return std::pair<std::string, int>{entries[size_t(index)].path, entries[size_t(index)].read_only};
	};

	EXPECT_EQ(host.command("emu.media.mount", ("fdd0|ro|" + disk).c_str()), 0);
	EXPECT_EQ(bay_path(1), (std::pair<std::string, int>{disk, 1}));
	// The piece after the first bar is a mode only if it reads as one. Here it is the start of the
	// path, up to the bar in "a|b.dsk", so everything after "fdd0|" is the path and the mount is
	// writable.
	EXPECT_EQ(host.command("emu.media.mount", ("fdd0|" + disk).c_str()), 0);
	EXPECT_EQ(bay_path(1), (std::pair<std::string, int>{disk, 0})) << "a path may hold bars";
	EXPECT_EQ(host.command("emu.media.mount", "fdd0"), -1);
	const std::string tape = directory.write_text("t.tap", "t").string();
	EXPECT_EQ(host.command("emu.media.mount", (R"({"bay":"tape0","path":")" + tape + R"(","read_only":true})").c_str()),
	          0);
	EXPECT_EQ(bay_path(0), (std::pair<std::string, int>{tape, 1}));
	EXPECT_EQ(host.command("emu.media.write_protect", "fdd0|on"), 0);
	EXPECT_EQ(bay_path(1).second, 1);
	// A word other than "on" is no error: "yes" returns 0 and takes the protection away.
	EXPECT_EQ(host.command("emu.media.write_protect", "fdd0|yes"), 0);
	EXPECT_EQ(bay_path(1).second, 0);
	EXPECT_EQ(host.command("emu.media.eject", "fdd0"), 0);
	EXPECT_EQ(bay_path(1).first, "");
	EXPECT_EQ(host.command("emu.media.eject", ""), -1);

	const int built = probe.constructed;
	EXPECT_EQ(host.command("emu.reset", "HARD"), 0);
	EXPECT_EQ(probe.constructed, built) << "reset kinds are named in lower case only";
	EXPECT_EQ(host.command("emu.reset", "hard"), 0);
	EXPECT_EQ(probe.constructed, built + 1);

	const size_t display_events = std::count_if(host.events.begin(), host.events.end(),
	                                            [](const auto &event) { return event.first == "emu_display_info"; });
	EXPECT_EQ(host.command("emu.option.aspect_mode", "stretch"), 0);
	EXPECT_EQ(std::count_if(host.events.begin(), host.events.end(),
	                        [](const auto &event) { return event.first == "emu_display_info"; }),
	          display_events + 1);
	// An unknown key is ignored with 0, like an unknown command number, but a null key is refused.
	EXPECT_EQ(host.command("no.such.key", "1"), 0);
	EXPECT_EQ(host.command(nullptr, "1"), -1);

	// A failure is reported twice, by the return code and by an event that repeats the path and
	// gives the reason.
	EXPECT_EQ(host.command("emu.state.save", "/tmp/state"), -1);
	EXPECT_EQ(host.events.back().first, "emu_state_result");
	EXPECT_EQ(
	    host.events.back().second,
	    R"({"op":"save","path":"/tmp/state","ok":false,"error":"Save states are not supported by this emulation core yet."})");
}

TEST(HostCommands, StateDeleteRemovesAsPosixRemoveDoes) {
	TemporaryDirectory directory;
	const auto state = directory.write_text("slot1.state", "s");
	const auto kept = directory.write_text("folder/inside", "keep");
	const auto folder = kept.parent_path();
	const auto link = directory / "link.state";
	std::filesystem::create_symlink(kept, link);
	Probe probe;
	Host host(probe);

	EXPECT_EQ(host.command("emu.state.delete", state.c_str()), 0);
	EXPECT_FALSE(std::filesystem::exists(state));
	EXPECT_EQ(host.events.back().second, R"({"op":"delete","path":")" + state.string() + R"(","ok":true,"error":""})");

	EXPECT_EQ(host.command("emu.state.delete", (directory.root() / "never").c_str()), 0) << "nothing to delete is fine";

	// A link goes, and what it points at stays.
	EXPECT_EQ(host.command("emu.state.delete", link.c_str()), 0);
	// This has to ask about the link itself, as exists() follows a link and would answer for its
	// target.
	EXPECT_FALSE(std::filesystem::is_symlink(link));
	EXPECT_TRUE(std::filesystem::exists(kept));

	// A folder goes only when empty.
	EXPECT_EQ(host.command("emu.state.delete", folder.c_str()), -1);
	EXPECT_TRUE(std::filesystem::exists(kept));
	// The refusal also reaches the host as an event. Once the file inside is gone, the same
	// command succeeds.
	EXPECT_NE(host.events.back().second.find("\"ok\":false"), std::string::npos);
	std::filesystem::remove(kept);
	EXPECT_EQ(host.command("emu.state.delete", folder.c_str()), 0);
	EXPECT_FALSE(std::filesystem::exists(folder));
}
