/*
 * Drives emulation sessions through the core's function table and checks what comes back: option
 * values, JSON status, error text, ROM lookup, console switches and tape events. A test hands a
 * Probe, which records what reaches the machine, to a session, calls functions on session.core
 * with session.handle, then reads the session's answers or the Probe's records. Options given at
 * creation or by set_option reach the Probe once start has built a machine. The Probe is declared
 * before the session that uses it, so it is destroyed after it. Recorded events are read under
 * probe.lock and cleared between steps, so each check sees only what followed the last clearing.
 */
#include "SessionFixture.hpp"
#include "TestInputs.hpp"

#include "session/BRMSession.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <thread>

using namespace SessionTest;

namespace {

// Turns a negative result into "<absent>", so a key the session does not hold can be told from one
// whose value is empty. The buffer holds 255 characters and the terminator; a longer value would
// come back cut.
std::string option(Session &session, const char *key) {
	char buffer[256];
	if(session.core.get_option(session.handle, key, buffer, sizeof(buffer)) < 0) return "<absent>";
	return buffer;
}

// A path that cannot be opened gives an empty vector, not an error, so callers compare the size
// with 16384 before they use the bytes.
std::vector<uint8_t> file_bytes(const std::string &path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), {}};
}

const std::string Spectrum48 = std::string(VYBRM_TESTDATA) + "/roms/ZXSpectrum/48.rom";

} // namespace

TEST(SessionOptions, ReachTheMachineAndPersistAcrossBuilds) {
	Probe probe;
	Session session("brm_zxspectrum", probe, {.options_json = R"({"display":"svideo"})"});
	EXPECT_EQ(option(session, "display"), "svideo");
	EXPECT_EQ(option(session, "sample_rate"), "44100") << "schema defaults fill the option map";
	ASSERT_EQ(session.core.start(session.handle), 0);
	EXPECT_EQ(probe.options_set["display"], 1);

	// An unknown name gives 0, the same as "rgb". "svideo" stands last because the check after the
	// reset below expects to find 1 again.
	const std::pair<const char *, int> displays[] = {
	    {"composite_mono", 3}, {"composite_colour", 2}, {"rgb", 0}, {"anything", 0}, {"svideo", 1}};
	for(const auto &[value, expected] : displays) {
		ASSERT_EQ(session.core.set_option(session.handle, "display", value), 0);
		EXPECT_EQ(probe.options_set["display"], expected) << value;
	}
	// The capital letter matters: a switch option is matched without regard to case and reaches
	// the machine as the number 1.
	ASSERT_EQ(session.core.set_option(session.handle, "accelerate_media_loading", "Yes"), 0);
	EXPECT_EQ(probe.options_set["accelerate_media_loading"], 1);
	// The second argument 1 asks for a rebuild, not a soft reset. The new machine knows nothing of
	// earlier set_option calls, so both values have to be sent to it again from the session's own
	// map.
	session.core.reset(session.handle, 1);
	EXPECT_EQ(probe.options_set["display"], 1) << "a new machine gets the session's options";
	EXPECT_EQ(probe.options_set["accelerate_media_loading"], 1);

	// An unknown key is accepted and kept. "system_dir" also returns 0 but does not show up among
	// the options, while a null key is refused with -1.
	EXPECT_EQ(session.core.set_option(session.handle, "made_up", "1"), 0);
	EXPECT_EQ(option(session, "made_up"), "1");
	EXPECT_EQ(session.core.set_option(session.handle, "system_dir", "/somewhere"), 0);
	EXPECT_EQ(option(session, "system_dir"), "<absent>");
	EXPECT_EQ(session.core.set_option(session.handle, nullptr, "x"), -1);
	EXPECT_EQ(session.core.get_option(session.handle, "never", nullptr, 0), -1);

	session.core.set_option(session.handle, "long", "0123456789");
	char small[4];
	// The result is the full length of the value, not the number of characters copied: 10 for
	// "0123456789", while a buffer of 4 receives "012" and the terminator. A caller can compare
	// the result with its buffer size to notice a cut.
	EXPECT_EQ(session.core.get_option(session.handle, "long", small, sizeof(small)), 10);
	EXPECT_STREQ(small, "012");
}

TEST(SessionOptions, NumbersThatAreNoNumbersAreIgnored) {
	// A brightness or gamma of "nan" or "inf" draws as the defaults do, not as a black frame.
	const auto frame_with = [](const std::string &options_json) {
		// Each call gets its own Probe and Session, so frames differ only through the options
		// passed at creation.
		Probe probe;
		Session session("brm_zxspectrum", probe, {.options_json = options_json});
		EXPECT_EQ(session.core.start(session.handle), 0);
		session.core.run_for(session.handle, 0.2);
		const auto frame = session.frame();
		const size_t size = size_t(frame.stride) * size_t(frame.height);
		// The pixels are copied while the session still exists, since the session is destroyed
		// when the lambda returns. No picture gives an empty vector.
		return frame.pixels ? std::vector<uint8_t>(frame.pixels, frame.pixels + size) : std::vector<uint8_t>{};
	};
	const auto plain = frame_with("");
	// Two empty or two all-black frames would compare equal, so the reference frame must first be
	// shown to have pixels, and not only zero bytes.
	ASSERT_FALSE(plain.empty());
	EXPECT_NE(std::count(plain.begin(), plain.end(), 0), std::ptrdiff_t(plain.size())) << "something is drawn";
	for(const char *options : {R"({"crt_brightness":"nan"})", R"({"crt_brightness":"inf","crt_gamma":"nan"})"}) {
		EXPECT_EQ(frame_with(options), plain) << options;
	}
}

TEST(SessionOptions, StatusReportsTheSessionAsJson) {
	Probe probe;
	Session session("brm_cpc", probe);
	// Compared as text, this also fixes the order of the keys. Before start there is no renderer
	// and the size is a 640 by 480 placeholder; once the machine has run, the width below is 768.
	EXPECT_EQ(session.status(), R"({"core_id":"brm_cpc","display_name":"Amstrad CPC","renderer":"none","width":640,)"
	                            R"("height":480,"frame_gen":0,"started":false,"last_error":"","missing_roms":[]})");
	ASSERT_EQ(session.core.start(session.handle), 0);
	const auto status = nlohmann::json::parse(session.status());
	EXPECT_EQ(status["renderer"], "software_cpu");
	EXPECT_EQ(status["started"], true);
	EXPECT_EQ(status["frame_gen"], 0) << "the first field is not yet a picture";
	session.core.run_for(session.handle, 0.1);
	EXPECT_EQ(nlohmann::json::parse(session.status())["width"], 768);

	EXPECT_EQ(session.core.save_state(session.handle, "/tmp/x"), -1);
	EXPECT_EQ(session.core.load_state(session.handle, "/tmp/x"), -1);
	// A refused call leaves its reason in last_error, and the status repeats the same text.
	EXPECT_STREQ(session.core.last_error(session.handle), "Save states are not supported by this emulation core yet.");
	EXPECT_EQ(nlohmann::json::parse(session.status())["last_error"],
	          "Save states are not supported by this emulation core yet.");

	// Both outputs start with something in them, so the test sees that the call clears them: 5
	// becomes 0 and "abc" becomes "". Null outputs are accepted as well.
	uint64_t value = 5;
	char text[4] = "abc";
	EXPECT_EQ(session.core.reserved_query(session.handle, &value, text, sizeof(text)), 0);
	EXPECT_EQ(value, 0u);
	EXPECT_STREQ(text, "");
	EXPECT_EQ(session.core.reserved_query(session.handle, nullptr, nullptr, 0), 0);
	EXPECT_STREQ(session.core.last_error(nullptr), "");
}

TEST(SessionErrors, MissingRomsAreNamedAndReported) {
	TemporaryDirectory directory;
	Probe probe;
	probe.needs_rom = true;
	// Nothing has created the "system" directory yet, so the lookup has no file to find until the
	// ROM is written there below.
	Session session("brm_zxspectrum", probe, {.system_dir = directory.root().string() + "/system"});
	EXPECT_EQ(session.core.start(session.handle), -1);
	const std::string expected =
	    "Missing required ROM file(s) for Sinclair ZX Spectrum: 48.rom (the 48kb ROM, 16384 B)";
	EXPECT_EQ(session.core.last_error(session.handle), expected);
	const auto status = nlohmann::json::parse(session.status());
	EXPECT_EQ(status["missing_roms"], nlohmann::json::array({"48.rom (the 48kb ROM, 16384 B)"}));
	EXPECT_EQ(status["started"], false);
	EXPECT_EQ(status["renderer"], "software_cpu") << "the renderer outlives a failed build";
	// The recorded line is the level, the core id and the text. Comparing with a list of one also
	// shows that a failed build is reported once.
	EXPECT_EQ(session.log.messages, std::vector<std::string>{"3 brm_zxspectrum " + expected});
	// Running a session whose build failed does nothing and is not an error.
	EXPECT_EQ(session.core.run_for(session.handle, 0.1), 0);

	// The ROM arriving later is found by the next start, and the errors of the failed build go.
	const auto rom = file_bytes(Spectrum48);
	if(rom.size() != 16384) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no 48K ROM under " << Spectrum48;
	directory.write("system/48.rom", rom);
	EXPECT_EQ(session.core.start(session.handle), 0);
	EXPECT_STREQ(session.core.last_error(session.handle), "");
	EXPECT_EQ(nlohmann::json::parse(session.status())["missing_roms"], nlohmann::json::array());
}

TEST(SessionErrors, NothingAMachineThrowsLeavesTheLibrary) {
	Probe probe;
	probe.throw_in_constructor = true;
	Session session("brm_zxspectrum", probe);
	// The exception from the machine's constructor must end inside start and come out as -1 with a
	// text, because the caller only has a function table and result codes.
	EXPECT_EQ(session.core.start(session.handle), -1);
	EXPECT_STREQ(session.core.last_error(session.handle), "Failed to initialize BRM machine (error 1).");
	ASSERT_EQ(session.log.messages.size(), 1u);
	EXPECT_EQ(session.log.messages[0], "3 brm_zxspectrum Failed to initialize BRM machine (error 1).");

	// A core whose ROMs are missing names the files it wants (every core's machine is now built, so none
	// can answer that its machine is missing).
	vy_brm::CreateParams params{};
	const auto &core = *vy_brm_emulator_core("brm_apple2gs");
	// With null services there is no message callback, so the error is read through last_error
	// alone. No fixture owns this handle, which is why it is destroyed by hand.
	auto handle = core.create_session(&params, nullptr);
	EXPECT_EQ(core.start(handle), -1);
	EXPECT_NE(std::string(core.last_error(handle)).find("Missing required ROM file(s) for Apple IIgs: apple2gs.rom2"),
	          std::string::npos)
	    << core.last_error(handle);
	core.destroy(handle);

	// The Atari 2600 refuses to build without a cartridge, before any machine is asked for.
	Session console("brm_atari2600", probe);
	// The probe is still set to throw, so getting the cartridge text instead of "error 1" shows
	// that the refusal comes before the machine's constructor. This refusal is not sent to the
	// log.
	EXPECT_EQ(console.core.start(console.handle), -1);
	EXPECT_STREQ(console.core.last_error(console.handle), "No Atari 2600 cartridge mounted.");
	EXPECT_TRUE(console.log.messages.empty());
}

TEST(SessionErrors, LastErrorStaysReadableWhileAnotherThreadRebuilds) {
	Probe probe;
	probe.throw_in_constructor = true;
	Session session("brm_zxspectrum", probe);
	session.core.start(session.handle);
	const char *const error = session.core.last_error(session.handle);
	const std::string copy = error;
	// save_state stores a different error and the rebuild fails again, so the session's text
	// changes behind the pointer taken above. Only calls made by the thread that holds the pointer
	// may invalidate it.
	std::thread rebuild([&] {
		session.core.save_state(session.handle, "x");
		session.core.reset(session.handle, 1);
	});
	rebuild.join();
	EXPECT_EQ(std::string(error), copy) << "the text handed out is the caller's until its next call";
}

TEST(SessionErrors, LastErrorCanBeAskedFromTheMessageCallback) {
	// The callback comes while the failing build holds the session lock; asking for the error there
	// must not wait for that lock.
	struct Host {
		// The callback has no captures, so its state travels through the owner pointer. It uses
		// both core and handle, which therefore have to be filled in before start is called.
		const vy_brm::CoreTable *core = nullptr;
		vy_brm::SessionHandle handle = nullptr;
		std::string seen;
	} host;
	vy_brm::HostServices services = {&host,
	                                 [](void *owner, int, const char *, const char *) {
		                                 auto *const self = static_cast<Host *>(owner);
		                                 self->seen = self->core->last_error(self->handle);
	                                 },
	                                 nullptr};
	Probe probe;
	probe.throw_in_constructor = true;
	// The session is created by hand here so the test can pass its own services. The installation
	// is declared after the probe and so goes away before it.
	Installation installation(Analyser::Machine::ZXSpectrum, probe);
	host.core = vy_brm_emulator_core("brm_zxspectrum");
	vy_brm::CreateParams params{};
	params.size = sizeof(params);
	host.handle = host.core->create_session(&params, &services);
	EXPECT_EQ(host.core->start(host.handle), -1);
	EXPECT_EQ(host.seen, "Failed to initialize BRM machine (error 1).");
	host.core->destroy(host.handle);
}

// MARK: - ROM lookup.

TEST(SessionRoms, FoundByCrcThenByNameAcrossFourPlacesInOrder) {
	const auto rom = file_bytes(Spectrum48);
	if(rom.size() != 16384) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no 48K ROM under " << Spectrum48;
	TemporaryDirectory directory;
	const std::string root = directory.root().string();
	// An image of the right size but with wrong contents, filled with one letter, so the first
	// byte tells which file was chosen.
	const auto marked = [](char mark) { return std::vector<uint8_t>(16384, uint8_t(mark)); };

	// The parent of the system directory, its brm_shared, the system directory, and a further brm_shared.
	directory.write("base/brm_shared/48.rom", marked('d'));
	directory.write("parent/48.rom", marked('c'));
	directory.write("parent/brm_shared/sub/48.rom", marked('b'));
	directory.write("parent/system/sub/48.rom", marked('a'));
	// The files marked 'z' must not be chosen: this one lies a level too deep below the system
	// directory, and "parent/other" is not among the places searched.
	directory.write("parent/system/sub/deeper/48.rom", marked('z'));
	directory.write("parent/other/48.rom", marked('z'));

	Probe probe;
	probe.needs_rom = true;
	Session session("brm_zxspectrum", probe,
	                {.system_dir = root + "/parent/system", .shared_rom_base = root + "/base"});
	// Starts the session again, so the lookup sees the files as they are now, and returns the
	// first byte of the ROM the machine received, or '?' if it got none.
	const auto used = [&] {
		EXPECT_EQ(session.core.start(session.handle), 0) << session.core.last_error(session.handle);
		return probe.rom.empty() ? '?' : char(probe.rom[0]);
	};
	EXPECT_EQ(used(), 'a');
	// Removing the current winner uncovers the next place in order: 'a', then 'b', 'c' and 'd'.
	std::filesystem::remove(root + "/parent/system/sub/48.rom");
	EXPECT_EQ(used(), 'b');
	std::filesystem::remove(root + "/parent/brm_shared/sub/48.rom");
	EXPECT_EQ(used(), 'c');
	std::filesystem::remove(root + "/parent/48.rom");
	EXPECT_EQ(used(), 'd');

	// A correct dump under any name wins over a wrong one under the right name, wherever it lies.
	directory.write("base/brm_shared/ZX ROM.BIN", rom);
	EXPECT_EQ(used(), char(rom[0]));
	EXPECT_EQ(probe.rom, rom);

	// Upper-case names match, and a dangling link beside the ROM does not end the walk.
	std::filesystem::remove_all(root + "/base");
	std::filesystem::create_symlink(root + "/nowhere", root + "/parent/system/aaa-dangling");
	directory.write("parent/system/48.ROM", marked('e'));
	EXPECT_EQ(used(), 'e');
}

TEST(SessionRoms, ASystemDirectoryWithoutSeparatorLiesInTheCurrentDirectory) {
	// "system" has the current directory as its parent: its brm_shared is searched, never the one at
	// the root of the file system.
	TemporaryDirectory directory;
	directory.write("brm_shared/48.rom", std::vector<uint8_t>(16384, uint8_t('s')));
	std::filesystem::create_directories(directory / "system");
	// The current directory belongs to the whole process, so it is put back before the test ends.
	// Start is checked with EXPECT, not ASSERT, because an early return would skip that step.
	const auto previous = std::filesystem::current_path();
	std::filesystem::current_path(directory.root());

	Probe probe;
	probe.needs_rom = true;
	Session session("brm_zxspectrum", probe, {.system_dir = "system"});
	EXPECT_EQ(session.core.start(session.handle), 0) << session.core.last_error(session.handle);
	std::filesystem::current_path(previous);
	EXPECT_EQ(probe.rom, std::vector<uint8_t>(16384, uint8_t('s')));
}

TEST(SessionRoms, IndexHoldsFilesOfPlausibleSizeOnly) {
	TemporaryDirectory directory;
	// The sizes sit on both sides of the limits: 0 bytes is left out, 4194304 is kept and 4194305
	// is left out. Names are stored in lower case, so "Small.ROM" is found as "small.rom".
	directory.write("empty.rom", std::vector<uint8_t>());
	directory.write("limit.rom", std::vector<uint8_t>(4 * 1024 * 1024, 1));
	directory.write("over.rom", std::vector<uint8_t>(4 * 1024 * 1024 + 1, 1));
	directory.write("Small.ROM", std::vector<uint8_t>{1, 2, 3});
	vy_brm::RomIndex index;
	vy_brm::BRMSession::build_rom_index(index, directory.root().string(), 1);
	EXPECT_EQ(index.by_name.size(), 2u);
	EXPECT_TRUE(index.by_name.count("limit.rom"));
	EXPECT_TRUE(index.by_name.count("small.rom"));
	EXPECT_EQ(index.by_crc.size(), 2u);
}

// MARK: - Console switches and the tape deck.

TEST(SessionControls, ConsoleSwitchesFollowKeysAndOptions) {
	TemporaryDirectory directory;
	// The core refuses to start without a cartridge, so a file of 4096 equal bytes is mounted to
	// get past that check.
	const std::string cartridge = directory.write("game.a26", std::vector<uint8_t>(4096, 0xea)).string();
	Probe probe;
	Session session("brm_atari2600", probe, {.media_json = R"({"cart0":")" + cartridge + R"("})"});
	ASSERT_EQ(session.core.start(session.handle), 0) << session.core.last_error(session.handle);
	{
		std::lock_guard lock(probe.lock);
		// Every switch is set from its option as the machine starts: colour on, both difficulties B,
		// Select and Reset released.
		EXPECT_EQ(probe.events,
		          (std::vector<std::string>{"switch 2 0", "switch 3 1", "switch 4 1", "switch 1 0", "switch 0 0"}));
		probe.events.clear();
	}
	const auto key = [&](int code, int pressed) {
		vy_brm::CoreInputRecord record{};
		record.kind = 2;
		record.code = code;
		record.pressed = pressed;
		session.core.send_input(session.handle, &record);
	};
	// The switch flips on the press and ignores the release, so press, release, press takes the
	// colour option from true to false and back to true.
	key(290, 1);
	key(290, 0);
	EXPECT_EQ(option(session, "switch_tv_color"), "false");
	key(290, 1);
	EXPECT_EQ(option(session, "switch_tv_color"), "true");
	key(291, 1);
	EXPECT_EQ(option(session, "switch_left_difficulty"), "A");
	key(288, 1);
	EXPECT_EQ(option(session, "switch_reset"), "true");
	session.core.set_option(session.handle, "switch_left_difficulty", "B");
	session.core.set_option(session.handle, "display", "rgb");
	{
		std::lock_guard lock(probe.lock);
		// Seven calls give five events: the key release and the display option add none. Some
		// numbers run opposite to the option: colour true is "switch 2 0", and difficulty A is
		// "switch 3 0".
		EXPECT_EQ(probe.events,
		          (std::vector<std::string>{"switch 2 1", "switch 2 0", "switch 3 0", "switch 0 1", "switch 3 1"}))
		    << "an unrelated option leaves every switch alone";
		probe.events.clear();
	}

	// A soft reset holds Reset for one frame, paused or not.
	session.core.set_paused(session.handle, true);
	// Read after pausing, so an equal count afterwards shows that the machine's own reset was used
	// without running any emulated time.
	const uint64_t cycles = probe.cycles;
	EXPECT_EQ(session.core.reset(session.handle, 0), 0);
	EXPECT_EQ(probe.soft_resets, 1) << "the test machine has a reset of its own, which comes first";
	EXPECT_EQ(probe.cycles, cycles);
}

TEST(SessionControls, TheTapeKeyTogglesTheDeckAndOtherOptionsLeaveIt) {
	Probe probe;
	Session session("brm_zxspectrum", probe);
	ASSERT_EQ(session.core.start(session.handle), 0);
	{
		std::lock_guard lock(probe.lock);
		// Starting the machine may already have recorded events; they are dropped so that the
		// check below sees only the deck.
		probe.events.clear();
	}
	vy_brm::CoreInputRecord record{};
	record.kind = 2;
	record.code = 320;
	record.pressed = 1;
	session.core.send_input(session.handle, &record);
	EXPECT_EQ(option(session, "tape_playing"), "true");
	record.pressed = 0;
	session.core.send_input(session.handle, &record);
	session.core.set_option(session.handle, "display", "composite_colour");
	{
		std::lock_guard lock(probe.lock);
		EXPECT_EQ(probe.events, std::vector<std::string>{"tape 1"}) << "changing the display does not touch the deck";
		probe.events.clear();
	}
	// "yes" and "TRUE" both mean on, whatever their case, while "2" means off. The deck is already
	// playing when "yes" arrives, yet an event is still expected, since the list was cleared just
	// before.
	for(const auto &[value, playing] :
	    std::vector<std::pair<const char *, const char *>>{{"yes", "tape 1"}, {"TRUE", "tape 1"}, {"2", "tape 0"}}) {
		session.core.set_option(session.handle, "tape_playing", value);
		// The lock is taken only after set_option has returned, leaving it free while the machine
		// handles the change.
		std::lock_guard lock(probe.lock);
		EXPECT_EQ(probe.events.back(), playing) << value;
	}
}
