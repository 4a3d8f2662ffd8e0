// Typing by host keys, on every built machine: for each character of a line, the host keys that the
// machine's own key mapper turns into the keys its typing table presses for that character. A host that
// types as a person would (the harness) presses exactly these.

#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "amstradcpc/CPCFixture.hpp"
#include "commodore/CommodoreROMs.hpp"
#include "commodore/D64Image.hpp"
#include "storage/tape/CommodoreSignal.hpp"
#include "tests/machines/SessionMachine.hpp"
#include "zxspectrum/SpectrumFixture.hpp"

#include "host/HeardFromSession.hpp"
#include "host/HostTypist.hpp"
#include "machines/plus4/ConcreteMachine.hpp"
#include "machines/vic20/ConcreteMachine.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "plugin/EnginePluginTable.hpp"
#include "plugin/HostInterface.hpp"
#include "plugin/HostTyping.hpp"
#include "plugin/PluginInstance.hpp"
#include "rom/ROMCatalogue.hpp"
#include "session/BRMSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A system directory holding a blank image of every catalogued ROM under its first file name: enough
// for each machine to be built, so that its keyboard can be asked; none is run for long.
const std::string &blank_roms() {
	static TemporaryDirectory directory;
	static const std::string system = [] {
		for(const auto &description : ROM::Description::all_descriptions()) {
			if(description.file_names.empty()) continue;
			directory.write("system/" + description.file_names.front(), std::vector<uint8_t>(description.size, 0));
		}
		return (directory / "system").string();
	}();
	return system;
}

std::string printable(char32_t character) {
	if(character >= 0x20 && character < 0x7f) return std::string(1, char(character));
	return "U+" + std::to_string(unsigned(character));
}

TEST(TypingKeys, EveryMachineTypesALineOfCapitalsDigitsAndSymbolsByHostKeys) {
	const std::u32string line = U"PRINT Ab 0189+-*/=:;\"<>(),.\n";
	struct Case {
		const char *core;
		const char *options;
		std::u32string refused; // characters of the line the machine has no key for
	};
	const Case cases[] = {
	    {"brm_zxspectrum", R"({"model":"48K"})", U""},
	    {"brm_zxspectrum", R"({"model":"128K"})", U""},
	    {"brm_zx8081", R"({"machine_model":"ZX81"})", U""},
	    {"brm_cpc", R"({"model":"CPC464"})", U""},
	    {"brm_cpc", R"({"model":"CPC6128"})", U""},
	    {"brm_electron", "{}", U""},
	    {"brm_bbcmicro", "{}", U""},
	    {"brm_vic20", "{}", U""},
	    {"brm_plus4", "{}", U""},
	    {"brm_msx", R"({"model":"MSX1"})", U""},
	    {"brm_msx", R"({"model":"MSX2"})", U""},
	    {"brm_enterprise", "{}", U""},
	    {"brm_oric", "{}", U""},
	    {"brm_coco", R"({"model":"TandyCoCo"})", U""},
	    {"brm_coco", R"({"model":"Dragon"})", U""},
	    {"brm_thomson_mo", R"({"model":"MO5v11"})", U""},
	    {"brm_thomson_mo", R"({"model":"MO6v3"})", U""},
	    // The II and II+ keyboards have capitals only.
	    {"brm_apple2", R"({"model":"IIplus"})", U"b"},
	    {"brm_apple2", R"({"model":"IIe"})", U""},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(std::string(test.core) + " " + test.options);
		const vy_brm::CoreTable *const core = vy_brm_emulator_core(test.core);
		ASSERT_NE(core, nullptr);
		vy_brm::CreateParams params{};
		params.size = sizeof(params);
		params.system_dir = blank_roms().c_str();
		params.options_json = test.options;
		params.sample_rate = 44100;
		const auto handle = core->create_session(&params, nullptr);
		ASSERT_NE(handle, nullptr);
		ASSERT_EQ(core->start(handle), 0) << core->last_error(handle);
		auto &session = *static_cast<vy_brm::BRMSession *>(handle);

		std::string refused, expected_refused;
		for(const char32_t character : line) {
			uint32_t usages[8];
			const int count = session.host_usages_for(character, usages, 8);
			if(count <= 0) {
				if(refused.find(printable(character)) == std::string::npos) refused += printable(character);
				continue;
			}
			// Every key is a real keyboard usage, and none is pressed twice.
			for(int index = 0; index < count; ++index) {
				EXPECT_TRUE(usages[index] >= 0x04 && usages[index] <= 0xe7) << printable(character);
				for(int other = 0; other < index; ++other)
					EXPECT_NE(usages[index], usages[other]) << printable(character);
			}
		}
		for(const char32_t character : test.refused)
			expected_refused += printable(character);
		EXPECT_EQ(refused, expected_refused);
		core->destroy(handle);
	}
}

} // namespace

// MARK: - Read back from the machine, typed by the harness's own typing code.

namespace {

// A session made and run as the harness makes and runs one: through the host table, frame by frame, the
// harness's typist pressing the keys and hearing the session's events through the harness's own listener.
class TypedSession {
public:
	TypedSession(const std::string &config, const std::u32string &text) {
		table_ = vy_android_engine_plugin_v1();
		vy_brm::HostConfig host_config{};
		host_config.config_json = config.c_str();
		host_config.sample_rate = 44100;
		const vy_brm::HostCallbacks callbacks = heard_.callbacks();
		instance_ = table_->create_instance(&host_config, &callbacks);
		if(!instance_ || table_->start(instance_) != 0) return;
		fps_ = instance_->core->fps > 1.0 ? instance_->core->fps : 60.0;
		type(text);
	}
	~TypedSession() {
		if(!instance_) return;
		table_->stop(instance_);
		table_->destroy_instance(instance_);
	}
	TypedSession(const TypedSession &) = delete;
	TypedSession &operator=(const TypedSession &) = delete;

	bool started() const { return bool(typist_); }

	// The frames the session has run.
	long frame() const {
		vy_brm::HostStatus status{};
		table_->get_status(instance_, &status);
		return long(status.frames);
	}

	// Runs one frame, the typist pressing and releasing the keys due.
	void step() {
		typist_->before_frame(frame());
		table_->run(instance_, 1.0 / fps_);
	}

	// Runs frames until the typing is done and `after` more seconds have passed, or `most` seconds in all.
	void run(double after, double most) {
		long done_at = -1;
		while(true) {
			const long now = frame();
			if(now >= long(most * fps_)) break;
			if(done_at < 0 && typist_->finished()) done_at = now;
			if(done_at >= 0 && now >= done_at + long(after * fps_)) break;
			step();
		}
	}

	double fps() const { return fps_; }

	// Whether the session last said a drive or deck was busy.
	bool busy() const { return heard_.drive_activity().find("\":true") != std::string::npos; }

	bool finished() const { return typist_->finished(); }

	// Holds one host key (a USB HID usage) down for a few frames and lets it up, as a person picks from a
	// menu; then the session runs on for `after` seconds.
	void press(uint32_t usage, double after) {
		table_->send_command(instance_, KeyDownCommand, int(usage));
		frames(5);
		table_->send_command(instance_, KeyUpCommand, int(usage));
		frames(5 + long(after * fps_));
	}

	// Types `text` from now on, through a new typist, as the harness makes one once the session has started.
	void type(const std::u32string &text) {
		const TypingLibrary library{table_, vy_brm_host_keys_for_character, vy_brm_host_keys_before_character,
		                            vy_brm_key_release_frames, vy_brm_machine_is_typing};
		typist_ = std::make_unique<HostTypist>(library, instance_, text, fps_);
		heard_.set_typist(typist_.get());
	}

	// The session's machine as its concrete class, of the family whose interface is `Family`; null when
	// it is another.
	template <typename Family, typename Concrete> Concrete *machine() {
		return SessionMachine::of<Family, Concrete>(instance_);
	}

private:
	// The host table's key-down and key-up commands, as the typist sends them.
	static constexpr int KeyDownCommand = 1008;
	static constexpr int KeyUpCommand = 1009;

	void frames(long count) {
		for(long frame = 0; frame < count; ++frame)
			table_->run(instance_, 1.0 / fps_);
	}

	HeardFromSession heard_;
	const vy_brm::EnginePluginTable *table_ = nullptr;
	vy_brm::PluginInstance *instance_ = nullptr;
	std::unique_ptr<HostTypist> typist_;
	double fps_ = 50.0;
};

std::string config_of(const char *core, const std::filesystem::path &system, const char *model,
                      const std::string &media = {}) {
	std::string config = std::string("{\"core_id\":\"") + core + "\",\"system_dir\":\"" + system.string() +
	                     "\",\"options\":{\"model\":\"" + model + "\"}";
	if(!media.empty()) config += ",\"media\":{" + media + "}";
	return config + "}";
}

// The text screen of whichever CPC the session built.
std::vector<std::string> cpc_screen(TypedSession &session, const char *firmware) {
	const auto font = CPCTest::read_file(CPCTest::rom_folder() / firmware);
	const auto read = [&](auto *machine) { return CPCTest::screen_text(*machine, font); };
	using Family = AmstradCPC::Machine;
	if(auto *const m = session.machine<Family, AmstradCPC::ConcreteMachine<false, false>>()) return read(m);
	if(auto *const m = session.machine<Family, AmstradCPC::ConcreteMachine<false, true>>()) return read(m);
	if(auto *const m = session.machine<Family, AmstradCPC::ConcreteMachine<true, false>>()) return read(m);
	if(auto *const m = session.machine<Family, AmstradCPC::ConcreteMachine<true, true>>()) return read(m);
	return {};
}

bool has_row_with(const std::vector<std::string> &screen, const std::vector<std::string> &parts) {
	for(const auto &row : screen) {
		size_t at = 0;
		bool all = true;
		for(const auto &part : parts) {
			at = row.find(part, at);
			if(at == std::string::npos) {
				all = false;
				break;
			}
			at += part.size();
		}
		if(all) return true;
	}
	return false;
}

} // namespace

// A line of capitals, lower case, digits and symbols typed by the harness's typist into each machine
// whose ROM the tests hold, and read back from its screen: the same key twice running (ll, !!, 000) and a
// symbol on the key of the letter before it (the Spectrum's P then Symbol Shift with P for a quote) each
// arrive.
TEST(TypingKeys, HarnessTypingReachesTheScreen) {
	if(!SpectrumTest::have_real_roms() || !CPCTest::have_real_roms())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no Spectrum or CPC ROMs in " << SpectrumTest::rom_folder().parent_path();
	const auto spectrum_screen = [](TypedSession &session) {
		const auto font = SpectrumTest::read_file(SpectrumTest::rom_folder() / "48.rom");
		using Spectrum48 =
		    Sinclair::ZXSpectrum::ConcreteMachine<Sinclair::ZXSpectrum::board_of(SpectrumTest::Model::FortyEightK)>;
		auto *const machine = session.machine<Sinclair::ZXSpectrum::Machine, Spectrum48>();
		return machine ? SpectrumTest::screen_text(machine->ram_bank(5), font) : std::vector<std::string>{};
	};
	struct Case {
		const char *model;
		bool spectrum;
		std::u32string text;
		std::vector<std::string> row; // what one row of the screen shows, in order
	};
	// The 48K takes P at its K cursor as PRINT; Locomotive BASIC puts a sign's space before a number.
	const Case cases[] = {
	    {"48K", true, U"p1000\n", {"1000"}},
	    {"48K", true, U"p\"Hello, all!!\";1000,\"A+b=c;d-e*f\"\n", {"Hello, all!!1000"}},
	    {"48K", true, U"p\"A+b=c;d-e*f\"\n", {"A+b=c;d-e*f"}},
	    {"48K", true, U"p\"ZYX<>():.?/\"\n", {"ZYX<>():.?/"}},
	    {"CPC464", false, U"PRINT \"Hello, all!!\";1000,\"A+b=c;d-e*f\"\n", {"Hello, all!! 1000", "A+b=c;d-e*f"}},
	    {"CPC6128", false, U"print \"ZYX<>():.?/\";1000\n", {"ZYX<>():.?/ 1000"}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.model);
		const auto system = test.spectrum ? SpectrumTest::rom_folder() : CPCTest::rom_folder();
		TypedSession session(config_of(test.spectrum ? "brm_zxspectrum" : "brm_cpc", system, test.model), test.text);
		ASSERT_TRUE(session.started());
		session.run(1.0, 20.0);
		EXPECT_TRUE(session.finished());
		const auto screen = test.spectrum
		                        ? spectrum_screen(session)
		                        : cpc_screen(session, std::string(test.model) == "CPC464" ? "os464.rom" : "os6128.rom");
		EXPECT_TRUE(has_row_with(screen, test.row)) << CPCTest::joined(screen);
	}
}

// The 128's editor takes words as typed; first 128 BASIC is picked from its menu, the item below the Tape
// Loader, by the cursor keys a person would press.
TEST(TypingKeys, HarnessTypingReachesThe128sEditor) {
	if(!SpectrumTest::have_real_roms())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no Spectrum ROMs in " << SpectrumTest::rom_folder();
	constexpr uint32_t Down = 0x51, Enter = 0x28; // USB HID usages
	TypedSession session(config_of("brm_zxspectrum", SpectrumTest::rom_folder(), "128K"), U"");
	ASSERT_TRUE(session.started());
	session.run(2.0, 2.0);
	session.press(Down, 0.1);
	session.press(Enter, 1.0);
	session.type(U"print \"Hello, all!!\";1000,\"A+b=c;d-e*f\"\n");
	session.run(1.0, 20.0);
	EXPECT_TRUE(session.finished());
	using Spectrum128 =
	    Sinclair::ZXSpectrum::ConcreteMachine<Sinclair::ZXSpectrum::board_of(SpectrumTest::Model::OneTwoEightK)>;
	auto *const machine = session.machine<Sinclair::ZXSpectrum::Machine, Spectrum128>();
	ASSERT_TRUE(machine);
	const auto font = SpectrumTest::read_file(SpectrumTest::rom_folder() / "48.rom");
	const auto screen = SpectrumTest::screen_text(machine->ram_bank((machine->last_7ffd() & 8) ? 7 : 5), font);
	EXPECT_TRUE(has_row_with(screen, {"Hello, all!!1000"})) << CPCTest::joined(screen);
	EXPECT_TRUE(has_row_with(screen, {"A+b=c;d-e*f"})) << CPCTest::joined(screen);
}

// Typing waits while the disk works: first through the CAT that the CPC types for an empty disk, then
// through the SAVE typed after the program; what is typed on after each arrives whole.
TEST(TypingKeys, HarnessTypingWaitsForTheDiskToFinish) {
	if(!CPCTest::have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no CPC ROMs in " << CPCTest::rom_folder();
	TemporaryDirectory folder;
	const auto disk = folder.write("blank.dsk", CPCTest::blank_data_disk());
	TypedSession session(config_of("brm_cpc", CPCTest::rom_folder(), "CPC6128", "\"fdd0\":\"" + disk.string() + "\""),
	                     U"10 PRINT \"saved\"\nSAVE \"new\"\nRUN\n");
	ASSERT_TRUE(session.started());
	session.run(1.0, 40.0);
	EXPECT_TRUE(session.finished());
	const auto screen = cpc_screen(session, "os6128.rom");
	EXPECT_TRUE(has_row_with(screen, {"10 PRINT \"saved\""})) << CPCTest::joined(screen);
	EXPECT_TRUE(has_row_with(screen, {"SAVE \"new\""})) << CPCTest::joined(screen);
	// The program ran, and what it printed stands alone on its row.
	bool printed = false;
	for(const auto &row : screen)
		printed |= row.rfind("saved ", 0) == 0;
	EXPECT_TRUE(printed) << CPCTest::joined(screen);
}

// A tape the CPC loads and runs by the command its analysis gave, answering "Press PLAY then any key:" on
// its own; what the user types after the program has run reaches BASIC as typed, and the program holds no
// line but its own.
TEST(TypingKeys, WhatIsTypedAfterAnAutoloadedTapeReachesBASICUnchanged) {
	if(!CPCTest::have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no CPC ROMs in " << CPCTest::rom_folder();
	TemporaryDirectory folder;
	const auto tape = folder.write("program.cdt", CPCTest::recorded_tape());
	for(const char *model : {"CPC464", "CPC6128"}) {
		SCOPED_TRACE(model);
		TypedSession session(config_of("brm_cpc", CPCTest::rom_folder(), model, "\"tape0\":\"" + tape.string() + "\""),
		                     U"print 99\nlist\n");
		ASSERT_TRUE(session.started());
		session.run(1.0, 20.0);
		EXPECT_TRUE(session.finished());
		const auto screen = cpc_screen(session, std::string(model) == "CPC464" ? "os464.rom" : "os6128.rom");
		const auto row = [&](const std::string &text) {
			return std::count_if(screen.begin(), screen.end(), [&](const std::string &line) {
				return line.substr(0, line.find_last_not_of(' ') + 1) == text;
			});
		};
		EXPECT_EQ(row("TAPE OK"), 1) << CPCTest::joined(screen);
		EXPECT_EQ(row("print 99"), 1) << CPCTest::joined(screen);
		EXPECT_EQ(row(" 99"), 1) << CPCTest::joined(screen);
		EXPECT_EQ(row("list"), 1) << CPCTest::joined(screen);
		// The listing is the program's one line, followed by Ready.
		const auto listed = std::find(screen.begin(), screen.end(), std::string("list") + std::string(36, ' '));
		ASSERT_NE(listed, screen.end()) << CPCTest::joined(screen);
		ASSERT_GE(std::distance(listed, screen.end()), 3) << CPCTest::joined(screen);
		EXPECT_EQ(listed[1].substr(0, 18), "10 PRINT \"TAPE OK\"") << CPCTest::joined(screen);
		EXPECT_EQ(listed[2].substr(0, 5), "Ready") << CPCTest::joined(screen);
	}
}

// MARK: - Typing after the Commodore machines' loads.

namespace {

// A cassette of four seconds of leader, as a CSW recording: a tape to play with no program on it, so that the
// machine types no command of its own for it.
std::vector<uint8_t> leader_recording() {
	TapeFixtures::CommodoreSignal signal;
	signal.leader(6'000);
	return TapeFixtures::commodore_csw(signal.pulses);
}

// A disk whose one program, TEST, is a line of BASIC at 0x1001: 10 PRINT "HI". It takes one block, the last
// of its chain: a link of track 0 and the index of its last byte.
std::vector<uint8_t> disk_of_one_program() {
	D64Image::Image image;
	image.set_only_program("TEST", 17, 0);
	image.sector(18, 1)[30] = 1;
	const uint8_t block[] = {0x00, 0x0f, 0x01, 0x10, 0x0b, 0x10, 0x0a, 0x00,
	                         0x99, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00};
	std::memcpy(image.sector(17, 0), block, sizeof(block));
	return image.bytes();
}

// A Vic-20 system folder, `folder`/vic20: the stand-in kernel that takes what it is typed, a BASIC of NOPs, a
// blank character ROM and `drive_rom` as the 1540's.
std::filesystem::path vic20_system(TemporaryDirectory &folder, const std::vector<uint8_t> &drive_rom) {
	folder.write("vic20/basic.bin", std::vector<uint8_t>(8192, 0xea));
	folder.write("vic20/kernel-pal.bin", CommodoreTestROMs::load("kernal_typing"));
	folder.write("vic20/characters-english.bin", std::vector<uint8_t>(4096, 0x00));
	folder.write("vic20/1540.bin", drive_rom);
	return folder / "vic20";
}

// The rows of a text screen of `columns` codes a row from `address`, as the stand-in kernels write what they
// are typed: letters, digits and punctuation as themselves, anything else '?'; each row without its trailing
// spaces.
template <typename RAM> std::vector<std::string> commodore_screen(const RAM &ram, size_t address, size_t columns) {
	std::vector<std::string> rows;
	for(size_t row = 0; row < 23; ++row) {
		std::string text;
		for(size_t column = 0; column < columns; ++column) {
			const uint8_t code = ram[address + row * columns + column];
			text += code >= 1 && code <= 26 ? char('A' + code - 1) : code >= 0x20 && code < 0x40 ? char(code) : '?';
		}
		rows.push_back(text.erase(text.find_last_not_of(' ') + 1));
	}
	return rows;
}

} // namespace

// The Vic-20 and the Plus/4 on stand-in kernels that act on a LOAD as the real ones begin to, with a stand-in
// drive ROM that runs its motor for a job and stops it after, as the DOS does. With a disk, the machine types
// the load command its analysis gives, the disk loads and the drive spins down; with a tape, a LOAD typed by
// host keys runs the cassette motor through a search of the tape. The harness's typist waits through each, and
// what it types after arrives whole: typed during the load, it would be lost.
TEST(TypingKeys, HarnessTypingWaitsForTheCommodoreDrivesAndTapes) {
	const auto drive_rom = CommodoreTestROMs::load("drive_serial");
	if(drive_rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in Commodore ROMs were not assembled";
	TemporaryDirectory folder;
	vic20_system(folder, drive_rom);
	folder.write("plus4/basic.318006-01.bin", std::vector<uint8_t>(16384, 0xea));
	folder.write("plus4/kernal.318004-05.bin", CommodoreTestROMs::load("plus4_load"));
	folder.write("plus4/1541.bin", drive_rom);
	const auto disk = folder.write("game.d64", disk_of_one_program());
	const auto tape = folder.write("leader.csw", leader_recording());

	struct Case {
		const char *core;
		bool vic20;
		bool disk;
		std::u32string text;
		std::vector<std::string> rows; // the screen's first rows
	};
	const Case cases[] = {
	    {"brm_vic20", true, true, U"PRINT 5\n", {"LOAD2*2,8", "RUN", "PRINT 5"}},
	    {"brm_plus4", false, true, U"PRINT 5\n", {" LOAD\"*\",8", "RUN", "PRINT 5"}},
	    {"brm_vic20", true, false, U"LOAD\nRUN\n", {"LOAD", "RUN"}},
	    {"brm_plus4", false, false, U"LOAD\nRUN\n", {"LOAD", "RUN"}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(std::string(test.core) + (test.disk ? " with a disk" : " with a tape"));
		const std::string config = std::string("{\"core_id\":\"") + test.core + "\",\"system_dir\":\"" +
		                           (folder / (test.vic20 ? "vic20" : "plus4")).string() + "\",\"media\":{" +
		                           (test.disk ? "\"fdd0\":\"" + disk.string() : "\"tape0\":\"" + tape.string()) +
		                           "\"}}";
		TypedSession session(config, test.text);
		ASSERT_TRUE(session.started());
		session.run(0.5, 12.0);
		EXPECT_TRUE(session.finished());

		std::vector<std::string> screen;
		uint8_t loaded = 0;
		if(test.vic20) {
			auto *const machine = session.machine<Commodore::Vic20::Machine, Commodore::Vic20::ConcreteMachine>();
			ASSERT_NE(machine, nullptr);
			screen = commodore_screen(machine->ram(), 0x1e00, 22);
			loaded = machine->ram()[0x02];
		} else {
			auto *const machine = session.machine<Commodore::Plus4::Machine, Commodore::Plus4::ConcreteMachine>();
			ASSERT_NE(machine, nullptr);
			screen = commodore_screen(machine->ram(), 0x0c00, 40);
			loaded = machine->ram()[0x02];
		}
		const std::vector<std::string> first(screen.begin(), screen.begin() + long(test.rows.size()));
		EXPECT_EQ(first, test.rows) << CPCTest::joined(screen);
		if(test.disk) {
			EXPECT_EQ(loaded, 0xa5) << "the kernel's serial load ended";
		}
	}
}

// The Vic-20 with a drive whose stand-in ROM runs its motor and lights its LED for some seconds from the
// moment it is switched on: the session tells of it only while it is being started, before the harness has
// made its typist. Typing waits for the drive all the same, and the line typed after arrives whole.
TEST(TypingKeys, HarnessTypingWaitsForADriveBusyFromTheStart) {
	const auto drive_rom = CommodoreTestROMs::load("drive_long_start");
	if(drive_rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in Commodore ROMs were not assembled";
	TemporaryDirectory folder;
	const auto system = vic20_system(folder, drive_rom);
	TypedSession session("{\"core_id\":\"brm_vic20\",\"system_dir\":\"" + system.string() +
	                         "\",\"options\":{\"has_c1540\":\"true\"}}",
	                     U"PRINT 5\n");
	ASSERT_TRUE(session.started());

	// Frame by frame: when the session last showed the drive busy, and when the first character reached the
	// screen.
	long busy_until = -1, typed_at = -1;
	std::vector<std::string> screen;
	while(session.frame() < long(12 * session.fps()) && !session.finished()) {
		session.step();
		if(session.busy()) busy_until = session.frame();
		auto *const machine = session.machine<Commodore::Vic20::Machine, Commodore::Vic20::ConcreteMachine>();
		ASSERT_NE(machine, nullptr);
		screen = commodore_screen(machine->ram(), 0x1e00, 22);
		if(typed_at < 0 && !screen.front().empty()) typed_at = session.frame();
	}
	EXPECT_TRUE(session.finished());
	EXPECT_EQ(screen.front(), "PRINT 5") << CPCTest::joined(screen);
	EXPECT_GT(busy_until, long(2.5 * session.fps())) << "the drive was busy past the start of typing";
	EXPECT_GT(typed_at, busy_until) << "typing began while the drive was busy";
}

// MARK: - How long typing waits.

namespace {

// The keys the typist below puts down, in order, with the frame of each.
std::vector<std::pair<long, uint32_t>> keys_put_down;
long typist_frame = 0;

} // namespace

// A drive that never stops, as a light left flashing or a motor never turned off would be, is waited for no
// longer than any load takes: then typing goes on, and the harness says so. The typist here is the harness's
// own, over a library whose every character is one key, its own code (Enter its own), with no machine behind it.
TEST(TypingKeys, TypingWaitsForABusyDriveNoLongerThanAnyLoadTakes) {
	keys_put_down.clear();
	vy_brm::EnginePluginTable table{};
	table.send_command = [](vy_brm::PluginInstance *, int command, int argument) {
		if(command == 1008) keys_put_down.emplace_back(typist_frame, uint32_t(argument));
		return 0;
	};
	const TypingLibrary library{&table,
	                            [](vy_brm::PluginInstance *, uint32_t character, uint32_t *usages, int most) {
		                            if(most < 1) return 1;
		                            usages[0] = character == '\n' ? 0x28 : character;
		                            return 1;
	                            },
	                            nullptr, nullptr, nullptr};
	constexpr double fps = 50.0;
	HostTypist typist(library, nullptr, U"A\nB", fps);

	testing::internal::CaptureStderr();
	bool drive_started = false;
	for(typist_frame = 0; typist_frame < long(700 * fps) && !typist.finished(); ++typist_frame) {
		typist.before_frame(typist_frame);
		if(!drive_started && !keys_put_down.empty() && keys_put_down.back().second == 0x28) {
			typist.on_event("emu_drive_activity", R"({"tape0":false,"fdd0":true})");
			drive_started = true;
		}
	}
	const std::string said = testing::internal::GetCapturedStderr();

	ASSERT_EQ(keys_put_down.size(), 3u);
	const long enter = keys_put_down[1].first, after = keys_put_down[2].first;
	EXPECT_EQ(keys_put_down[2].second, uint32_t('B'));
	EXPECT_GE(after - enter, long(HostTypist::MostSecondsOfWaitingForActivity * fps));
	EXPECT_LE(after - enter, long(HostTypist::MostSecondsOfWaitingForActivity * fps) + 10);
	EXPECT_NE(said.find("--type: still busy fdd0 after 600 seconds"), std::string::npos) << said;
}
