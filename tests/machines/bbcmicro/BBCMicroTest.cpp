// The BBC Micro through its factory, running the stand-in MOS of roms/testmos.s: teletext and graphics
// screens read back from the CRT, the keyboard scanned through the system VIA, vertical sync interrupts,
// the analogue port, the sound chip's slow-bus latch and the 1 MHz bus stretch. The audio worker makes
// these tests start threads.

#include "BBCMicroFixture.hpp"

#include "machines/MachineForTarget.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/SSD.hpp"
#include "tests/TemporaryDirectory.hpp"
#include "tests/components/RasterCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using BBCMicroTest::Fixture;
using BBCMicroTest::Target;
using BBCMicroTest::test_mos;

TEST(BBCMicro, FactoryAsksForTheMOSAndBASIC) {
	Target target;
	Machine::Error error{};
	const auto handle = Machine::create_for_target(
	    &target, [](const ROM::Request &) { return ROM::Map{}; }, &error);
	EXPECT_EQ(handle, nullptr);
	EXPECT_EQ(error, Machine::Error::MissingROMs);
}

TEST(BBCMicro, BootsToTeletext) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(50);

	// The text in screen memory, and the scan of an empty keyboard.
	const std::string expected = "\x81"
	                             "BBC TEST MOS"
	                             "\x87"
	                             "READY";
	for(size_t index = 0; index < expected.size(); ++index) {
		EXPECT_EQ(fixture.ram(uint16_t(0x7c00 + index)), uint8_t(expected[index])) << index;
	}
	EXPECT_EQ(fixture.ram(0x70), 0xff);

	// Vertical sync reaches the processor through the system VIA's CA1 interrupt, fifty times a second.
	EXPECT_GE(fixture.ram(0x80), 45);
	EXPECT_LE(fixture.ram(0x80), 51);

	// The picture: red text after the red alphanumerics code, white after the white one, on black.
	const auto area = fixture.capture.data_area();
	ASSERT_GE(area.size(), 20u);
	bool red = false, white = false, other = false;
	for(size_t row = 0; row < 20 && row < area.size(); ++row) {
		for(const uint32_t sample : area[row]) {
			red |= sample == 4;
			white |= sample == 7;
			other |= sample != 0 && sample != 4 && sample != 7;
		}
	}
	EXPECT_TRUE(red);
	EXPECT_TRUE(white);
	EXPECT_FALSE(other);
}

TEST(BBCMicro, GraphicsModeShowsTheScreenAt0x5800) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.machine->set_key_state(0x31, true); // "2" held at reset chooses the graphics mode
	fixture.run_frames(10);
	EXPECT_EQ(fixture.machine->video().screen_wrap(), 0x5800);

	// 256 lines of 40 cells; every cell's first line is solid, the next six alternate, the last is 0x0F.
	// Each pixel is two CRT cycles wide: a 1 MHz character of 16 cycles holds eight of them.
	ASSERT_FALSE(fixture.capture.frames.empty());
	std::vector<std::string> rows;
	for(const auto &line : fixture.capture.frames.back()) {
		std::string row;
		for(const auto &sample : line) {
			if(sample.kind == RasterCapture::Kind::Data) row.push_back(sample.value == 7 ? '#' : '.');
		}
		if(!row.empty()) rows.push_back(row);
	}
	ASSERT_EQ(rows.size(), 256u);
	for(size_t row = 0; row < rows.size(); ++row) {
		ASSERT_GE(rows[row].size(), 640u) << row;
		static constexpr const char *expected[8] = {
		    "################", "##..##..##..##..", "##..##..##..##..", "##..##..##..##..",
		    "##..##..##..##..", "##..##..##..##..", "##..##..##..##..", "........########",
		};
		EXPECT_EQ(rows[row].substr(0, 16), expected[row & 7]) << row;
	}
}

TEST(BBCMicro, KeyboardIsScannedThroughTheSystemVIA) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(5);
	EXPECT_EQ(fixture.ram(0x70), 0xff);

	// A host key through the keyboard mapper; then a matrix code directly.
	fixture.machine->get_keyboard().set_key_pressed(Inputs::Keyboard::Key::A, 'a', true, false);
	fixture.run_frames(2);
	EXPECT_EQ(fixture.ram(0x70), 0x41);
	EXPECT_EQ(fixture.ram(0x7c00 + 80), '4');
	EXPECT_EQ(fixture.ram(0x7c00 + 81), '1');
	fixture.machine->clear_all_keys();
	fixture.machine->set_key_state(BBCMicro::Escape, true);
	fixture.run_frames(2);
	EXPECT_EQ(fixture.ram(0x70), 0x70);

	// Break holds the processor in reset; on release the MOS starts again.
	fixture.machine->set_key_state(BBCMicro::Break, true);
	fixture.run_frames(2);
	EXPECT_TRUE(fixture.machine->processor().is_resetting());
	fixture.machine->clear_all_keys();
	fixture.run_frames(2);
	EXPECT_FALSE(fixture.machine->processor().is_resetting());
	EXPECT_LE(fixture.ram(0x80), 3);
}

TEST(BBCMicro, AnaloguePortReadsTheJoystick) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	auto &joystick = *fixture.machine->get_joysticks()[0];
	const Inputs::Joystick::Input horizontal(Inputs::Joystick::Input::Horizontal);

	// The converter reads 1 - x: full right is 0, centre about half scale.
	for(const auto &[position, low, high] : {std::tuple{1.0f, 0x00, 0x01}, {0.5f, 0x7e, 0x81}, {0.0f, 0xfe, 0xff}}) {
		joystick.set_input_value(horizontal, position);
		fixture.run_frames(3);
		EXPECT_GE(fixture.ram(0x71), low) << position;
		EXPECT_LE(fixture.ram(0x71), high) << position;
	}
}

TEST(BBCMicro, SoundWritesPassThroughTheSlowBusLatch) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	EXPECT_TRUE(fixture.machine->audio().sn76489.is_zero_level());
	fixture.run_frames(1);
	fixture.machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
	fixture.machine->audio().queue.lock_flush();
	// The MOS wrote all four volumes off, then tone 0's volume up: only the last write turns it on.
	EXPECT_FALSE(fixture.machine->audio().sn76489.is_zero_level());
}

TEST(BBCMicro, OneMegahertzDevicesStretchTheBus) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(1);

	struct Case {
		uint16_t address;
		bool slow;
	};
	const Case cases[] = {
	    {0x0000, false}, {0x8000, false}, {0xfc00, true},  {0xfd00, true},  {0xfe00, true},  {0xfe17, true},
	    {0xfe18, false}, {0xfe20, false}, {0xfe30, false}, {0xfe40, true},  {0xfe7f, true},  {0xfe80, false},
	    {0xfea0, false}, {0xfec0, true},  {0xfedf, true},  {0xfee0, false}, {0xff00, false},
	};
	const bool odd = fixture.machine->cycle_count() & 1;
	for(const auto &test : cases) {
		EXPECT_EQ(fixture.machine->access_length(test.address), test.slow ? (odd ? 3 : 2) : 1)
		    << std::hex << test.address;
	}
}

TEST(BBCMicro, PagedSlotsAndSidewaysRAM) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	for(const bool sideways : {false, true}) {
		Fixture<> fixture(mos, sideways);
		ASSERT_NE(fixture.machine, nullptr);
		const auto write = [&](uint16_t address, uint8_t value) { fixture.write(address, value); };
		const auto read = [&](uint16_t address) { return fixture.read(address); };
		EXPECT_EQ(read(0x8000), 0x60); // BASIC, in slot 15
		write(0x8000, 0x12);
		EXPECT_EQ(read(0x8000), 0x60);
		write(0xfe30, 0x05);
		write(0x8000, 0x12);
		EXPECT_EQ(read(0x8000), sideways ? 0x12 : 0xff) << sideways;
		EXPECT_EQ(read(0xfe30), 0xfe);
		EXPECT_EQ(read(0xfe31), 0xff);
		const uint8_t mos_byte = read(0xc000);
		write(0xc000, uint8_t(~mos_byte));
		EXPECT_EQ(read(0xc000), mos_byte);
	}
}

TEST(BBCMicro, ReadsASectorThroughThe1770) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);

	// A single-sided 40-track image, each byte naming its track, sector and offset.
	std::vector<uint8_t> image(40 * 10 * 256);
	for(size_t index = 0; index < image.size(); ++index) {
		image[index] = uint8_t((index >> 8) * 7 + (index & 0xff));
	}
	const TemporaryDirectory directory;
	const auto path = directory.write("disc.ssd", image);
	Analyser::Static::Media media;
	media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::SSD>>(path.string()));

	Fixture<true> fixture(mos, true, media);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(150);

	// The command ended without error and the NMI handler took all 256 bytes of sector 1.
	EXPECT_EQ(fixture.ram(0x76) & 0x1c, 0) << std::hex << int(fixture.ram(0x76));
	EXPECT_EQ(fixture.ram(0x75), 0);
	for(size_t offset = 0; offset < 256; ++offset) {
		EXPECT_EQ(fixture.ram(uint16_t(0x0900 + offset)), image[256 + offset]) << offset;
	}
}

// A disc that asks to be booted starts with SHIFT held, as Shift+Break; SHIFT stays down through the typer's
// and the host's releases until the filing system gives the disc its first command, then comes up.
TEST(BBCMicro, BootableDiscStartsWithShiftHeldUntilTheDiscIsCommanded) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	const TemporaryDirectory directory;
	const auto path = directory.write("disc.ssd", std::vector<uint8_t>(40 * 10 * 256));
	Analyser::Static::Media media;
	media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::SSD>>(path.string()));

	Fixture<true> fixture(mos, true, media, true);
	ASSERT_NE(fixture.machine, nullptr);
	const auto &port_handler = fixture.machine->system_via_port_handler();
	EXPECT_TRUE(port_handler.is_pressed(0x00));
	fixture.machine->clear_all_keys();
	EXPECT_TRUE(port_handler.is_pressed(0x00));
	fixture.write(0xfe85, 0x00); // the track register is no command
	EXPECT_TRUE(port_handler.is_pressed(0x00));
	fixture.write(0xfe84, 0xd0); // force interrupt
	EXPECT_FALSE(port_handler.is_pressed(0x00));
	fixture.machine->clear_all_keys();
	EXPECT_FALSE(port_handler.is_pressed(0x00));

	// Without the request nothing is held.
	Fixture<true> plain(mos, true, media);
	ASSERT_NE(plain.machine, nullptr);
	EXPECT_FALSE(plain.machine->system_via_port_handler().is_pressed(0x00));
}

// Each fitted variant decodes its own chips; an absent chip's addresses read 0xFF.
template <bool has_1770, bool has_beebsid> void check_variant(const std::vector<uint8_t> &mos) {
	SCOPED_TRACE(testing::Message() << "1770 " << has_1770 << ", SID " << has_beebsid);
	Fixture<has_1770, has_beebsid> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(1);

	// The 1770's track register through both of its addresses; without the interface, nothing.
	fixture.write(0xfe85, 0x27);
	EXPECT_EQ(fixture.read(0xfe81), has_1770 ? 0x27 : 0xff);
	EXPECT_EQ(fixture.read(0xfe80), 0xff);

	// A SID register written reads back as the last byte written; without the card, 0xFF.
	fixture.write(0xfc24, 0x5a);
	EXPECT_EQ(fixture.read(0xfc20), has_beebsid ? 0x5a : 0xff);

	// No second processor: the Tube's status reads 0xFE.
	EXPECT_EQ(fixture.read(0xfee0), 0xfe);
	EXPECT_EQ(fixture.read(0xfee1), 0xff);

	// A disk is accepted by every variant, and only a disk.
	EXPECT_FALSE(fixture.machine->insert_media(Analyser::Static::Media{}));
}

TEST(BBCMicro, VariantsDecodeTheirOwnChips) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	check_variant<false, false>(mos);
	check_variant<false, true>(mos);
	check_variant<true, false>(mos);
	check_variant<true, true>(mos);
}

// The SID card's voice 2, read back at 0xFC3B and 0xFC3C, moves with the bus: every two processor cycles are
// one SID cycle. At the highest frequency and full envelope a sawtooth's top byte climbs by one a sample.
TEST(BBCMicro, SIDOscillatorKeepsTimeWithTheBus) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<false, true> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(1);
	fixture.write(0xfc2e, 0xff); // voice 2 frequency
	fixture.write(0xfc2f, 0xff);
	fixture.write(0xfc33, 0x00); // the fastest attack
	fixture.write(0xfc34, 0xf0); // full sustain
	// The envelope's prescaler ran on from power-on and must wrap round to meet its new period, as on the
	// chip: the first few milliseconds of a new rate can be lost.
	fixture.idle(70'000);
	fixture.write(0xfc32, 0x21); // sawtooth, gate on
	fixture.idle(8000);          // the envelope reaches its peak within 2.5 ms
	const uint8_t before = fixture.read(0xfc3b);
	fixture.idle(200); // 100 SID cycles
	const uint8_t after = fixture.read(0xfc3b);
	const int climbed = uint8_t(after - before);
	// 100 cycles of RAM, plus the stretched read itself: two or three cycles more.
	EXPECT_GE(climbed, 100) << int(before) << " " << int(after);
	EXPECT_LE(climbed, 103) << int(before) << " " << int(after);

	// Both chips are heard: the mixer gives each half of the range.
	fixture.machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
	fixture.machine->audio().queue.lock_flush();
	EXPECT_EQ(fixture.machine->audio().sid.audio_voices()[2].pitch, 0xffffu << 8);
}

// The 6850 at 0xFE08: its status after a master reset, and a byte framed out at the bus's clock.
TEST(BBCMicro, SerialChipTransmitsAtItsClock) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(1);
	fixture.write(0xfe08, 0x03); // master reset
	EXPECT_EQ(fixture.read(0xfe08), 0x02);
	fixture.write(0xfe08, 0x16); // divide by 64, eight data bits, one stop bit: 1280 cycles a frame
	fixture.write(0xfe09, 0x41); // straight into the transmitter
	EXPECT_EQ(fixture.read(0xfe08) & 0x02, 0x02);
	fixture.write(0xfe09, 0x42); // waits for the first frame to end
	EXPECT_EQ(fixture.read(0xfe08) & 0x02, 0x00);
	fixture.idle(1000);
	EXPECT_EQ(fixture.read(0xfe08) & 0x02, 0x00);
	fixture.idle(400);
	EXPECT_EQ(fixture.read(0xfe08) & 0x02, 0x02);
	// The serial ULA beside it decodes nothing readable.
	EXPECT_EQ(fixture.read(0xfe10), 0xff);
}

// Typed text through the typer, seen as the keyboard matrix between steps: shifted symbols and brackets press
// SHIFT with their key in one step, and with the CAPS LED lit typing is bracketed by two presses of CAPS LOCK.
TEST(BBCMicro, TypingPressesShiftWithItsKeyAndBracketsCapsLock) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(5);
	fixture.write(0xfe40, 0x0f); // latch 7 high: the CAPS LED is lit

	const auto &port_handler = fixture.machine->system_via_port_handler();
	const auto held = [&] {
		std::string keys;
		for(int key = 0; key < 0x80; ++key) {
			if(port_handler.is_pressed(uint8_t(key))) keys += (keys.empty() ? "" : "+") + std::to_string(key);
		}
		return keys;
	};
	fixture.machine->type_string(U"a({_]\u00a3");
	std::vector<std::string> steps;
	for(int sample = 0; sample < 300; ++sample) {
		fixture.machine->run_for_cycles(Cycles(10'000)); // six samples a typing step
		const auto keys = held();
		if(!keys.empty() && (steps.empty() || steps.back() != keys)) steps.push_back(keys);
	}
	// CAPS LOCK 0x40, putting caps lock out; A 0x41, unshifted for lower case; SHIFT with 8 0x15; SHIFT with
	// [ 0x38; _ 0x28; ] 0x58; SHIFT with _ (the pound); CAPS LOCK, putting it back.
	const std::vector<std::string> expected = {"64", "65", "0+21", "0+56", "40", "88", "0+40", "64"};
	EXPECT_EQ(steps, expected);
}

// The host keys of a character follow the CAPS LOCK light as the MOS leaves it (latch output 6, lit when
// low): with CAPS LOCK in, as the BBC starts, a capital is its key alone and a lower-case letter first takes
// CAPS LOCK (host Alt) out on its own, since SHIFT gives no lower case then; with it out, a lower-case
// letter is its key alone and a capital is shifted.
TEST(BBCMicro, HostKeysFollowTheCapsLockLight) {
	using Key = Inputs::Keyboard::Key;
	using Keys = std::vector<Key>;
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(5);
	auto &machine = *fixture.machine;

	fixture.write(0xfe40, 0x06); // latch 6 low: CAPS LOCK in
	fixture.write(0xfe40, 0x0f); // latch 7 high: SHIFT LOCK out
	EXPECT_EQ(machine.host_keys_before(U'e'), Keys{Key::LeftAlt});
	EXPECT_EQ(machine.host_keys_for(U'H'), Keys{Key::H});
	EXPECT_EQ(machine.host_keys_before(U'H'), Keys{});
	EXPECT_EQ(machine.host_keys_before(U'1'), Keys{});

	fixture.write(0xfe40, 0x0e); // latch 6 high: CAPS LOCK out
	EXPECT_EQ(machine.host_keys_before(U'e'), Keys{});
	EXPECT_EQ(machine.host_keys_for(U'e'), Keys{Key::E});
	EXPECT_EQ(machine.host_keys_for(U'H'), (Keys{Key::LeftShift, Key::H}));
	EXPECT_EQ(machine.host_keys_for(U'"'), (Keys{Key::LeftShift, Key::k2}));
}

// The light pen strobe is CB2 of the system VIA falling: the 6845 latches the address it is refreshing.
TEST(BBCMicro, LightPenLatchesTheRefreshAddress) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(5);
	const auto light_pen = [&] {
		fixture.write(0xfe00, 16);
		const uint16_t high = fixture.read(0xfe01);
		fixture.write(0xfe00, 17);
		return uint16_t((high << 8) | fixture.read(0xfe01));
	};
	const auto strobe = [&] {
		fixture.write(0xfe4c, 0xe1); // CB2 held high
		fixture.write(0xfe4c, 0xc1); // then low
	};
	fixture.write(0xfe4c, 0xc1);
	const uint16_t before = light_pen();
	fixture.idle(5000);
	fixture.write(0xfe4c, 0xc1); // CB2 low and staying low: no strobe
	EXPECT_EQ(light_pen(), before);

	// Teletext's screen starts at 0x2800 and runs over 25 rows of 64 addresses.
	strobe();
	const uint16_t first = light_pen();
	EXPECT_GE(first, 0x2800);
	EXPECT_LT(first, 0x2800 + 32 * 64);
	fixture.idle(5000);
	strobe();
	EXPECT_NE(light_pen(), first);
}

// The video ULA's cursor segments invert the characters from the 6845's cursor address on: bit 7 the first,
// bit 6 the second, bit 5 the third and fourth.
TEST(BBCMicro, CursorInvertsItsCharacters) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	struct Case {
		uint8_t segments;
		const char *inverted; // per character of the top scan line
	};
	for(const auto &test : {Case{0x80, "X....."}, Case{0x40, ".X...."}, Case{0x20, "..XX.."}, Case{0xe0, "XXXX.."},
	                        Case{0x00, "......"}}) {
		SCOPED_TRACE(int(test.segments));
		Fixture<> fixture(mos);
		ASSERT_NE(fixture.machine, nullptr);
		fixture.machine->set_key_state(0x31, true); // the graphics mode, screen from 0x0B00
		fixture.run_frames(5);
		const auto crtc = [&](uint8_t reg, uint8_t value) {
			fixture.write(0xfe00, reg);
			fixture.write(0xfe01, value);
		};
		crtc(10, 0x00); // a steady cursor from scan line 0
		crtc(11, 0x07); // to 7
		crtc(14, 0x0b);
		crtc(15, 0x00); // on the first character of the screen
		fixture.write(0xfe20, uint8_t(0x08 | test.segments));
		fixture.run_frames(3);

		// The top scan line of the first row: every character's first byte is 0xFF, white.
		ASSERT_FALSE(fixture.capture.frames.empty());
		std::string top;
		for(const auto &line : fixture.capture.frames.back()) {
			for(const auto &sample : line) {
				if(sample.kind == RasterCapture::Kind::Data) top.push_back(sample.value == 7 ? '#' : '.');
			}
			if(!top.empty()) break;
		}
		ASSERT_GE(top.size(), 6u * 16u);
		std::string inverted;
		for(size_t character = 0; character < 6; ++character) {
			const auto cell = top.substr(character * 16, 16);
			inverted.push_back(cell == std::string(16, '.') ? 'X' : cell == std::string(16, '#') ? '.' : '?');
		}
		EXPECT_EQ(inverted, test.inverted);
	}
}

// The keyboard LEDs follow latch bits 6 and 7, reported as they change and once more when an observer arrives;
// the 1770 interface adds its drives' LEDs.
struct LEDLog : public Activity::Observer {
	std::vector<std::string> events;
	void register_led(std::string_view name, uint8_t presentation) override {
		events.push_back("register " + std::string(name) + " " + std::to_string(presentation));
	}
	void set_led_status(std::string_view name, bool lit) override {
		events.push_back(std::string(name) + (lit ? " on" : " off"));
	}
};

TEST(BBCMicro, KeyboardAndDriveLEDs) {
	const auto mos = test_mos();
	SKIP_WITHOUT_MOS(mos);
	Fixture<true> fixture(mos);
	ASSERT_NE(fixture.machine, nullptr);
	fixture.run_frames(1);
	fixture.write(0xfe40, 0x0f); // CAPS lit before anyone watches
	LEDLog log;
	fixture.machine->set_activity_observer(&log);
	const std::vector<std::string> registered = {
	    "register Drive 1 0", "Drive 1 off", "register Drive 2 0", "Drive 2 off", "register CAPS 1",
	    "register SHIFT 1",   "CAPS on",     "SHIFT off",
	};
	EXPECT_EQ(log.events, registered);

	log.events.clear();
	fixture.write(0xfe40, 0x06); // SHIFT stays out: no report
	fixture.write(0xfe40, 0x0e); // SHIFT lit
	fixture.write(0xfe40, 0x07); // CAPS out
	fixture.write(0xfe40, 0x0b); // another latch bit: no report
	const std::vector<std::string> changes = {"SHIFT on", "CAPS off"};
	EXPECT_EQ(log.events, changes);
	fixture.machine->set_activity_observer(nullptr);
}

// The VIAs and the other chips run behind the processor and catch up only when it touches them or one of
// them might interrupt. A MOS of its own sets one VIA's timer 1 interrupting in free run and the other's
// counting as a clock, then loops on the clocking VIA's port A; each interrupt stores the clock's low byte.
// Vertical sync, which brings every chip up to date, never comes. The times stored must be those of a
// machine whose chips are all brought to the present every few cycles.
TEST(BBCMicro, ChipsRunningBehindInterruptOnTheSameCycles) {
	struct Case {
		const char *name;
		uint8_t interrupting, clock; // low bytes of each VIA's base
		uint16_t period;
	};
	const Case cases[] = {
	    {"the user VIA interrupts, the system VIA is polled", 0x60, 0x40, 0x0123},
	    {"the system VIA interrupts, the user VIA is polled", 0x40, 0x60, 0x00b7},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const uint8_t i = test.interrupting, c = test.clock;
		std::vector<uint8_t> mos(16384, 0xea);
		// clang-format off
		const std::vector<uint8_t> reset = {
		    0x78, 0xa2, 0xff, 0x9a,                                     // SEI; LDX #$FF; TXS
		    0xa9, 0x07, 0x8d, 0x00, 0xfe, 0xa9, 0x7f, 0x8d, 0x01, 0xfe, // CRTC R7 = 127: no vertical sync
		    0xa9, 0x7f, 0x8d, 0x4e, 0xfe, 0x8d, 0x6e, 0xfe,             // no VIA interrupts enabled
		    0xa9, 0x40, 0x8d, uint8_t(i + 11), 0xfe,                    // both timer 1s in free run
		    0x8d, uint8_t(c + 11), 0xfe,
		    0xa9, 0xc0, 0x8d, uint8_t(i + 14), 0xfe,                    // one interrupts
		    0xa9, 0xff, 0x8d, uint8_t(c + 4), 0xfe,                     // the clock runs from $FFFF
		    0x8d, uint8_t(c + 5), 0xfe,
		    0xa9, uint8_t(test.period), 0x8d, uint8_t(i + 4), 0xfe,     // the other's period
		    0xa9, uint8_t(test.period >> 8), 0x8d, uint8_t(i + 5), 0xfe,
		    0xa0, 0x00, 0x58,                                           // LDY #0; CLI
		    0xad, uint8_t(c + 15), 0xfe, 0xe8, 0x4c, 0x00, 0xc0,        // loop: LDA port A; INX; JMP loop
		};
		// clang-format on
		std::copy(reset.begin(), reset.end(), mos.begin());
		const uint16_t loop = uint16_t(0xc000 + reset.size() - 7);
		mos[reset.size() - 2] = uint8_t(loop);
		mos[reset.size() - 1] = uint8_t(loop >> 8);
		// clang-format off
		const std::vector<uint8_t> irq = {
		    0xad, uint8_t(c + 4), 0xfe, 0x99, 0x00, 0x02, // LDA clock low; STA $0200,Y
		    0xad, uint8_t(i + 4), 0xfe, 0xc8, 0x40,       // LDA timer low (clears its flag); INY; RTI
		};
		// clang-format on
		std::copy(irq.begin(), irq.end(), mos.begin() + 0x100);
		mos[0x200] = 0x40; // NMI: RTI
		const uint8_t vectors[] = {0x00, 0xc2, 0x00, 0xc0, 0x00, 0xc1};
		std::copy(std::begin(vectors), std::end(vectors), mos.begin() + 0x3ffa);

		Fixture<> lazy(mos), stepped(mos);
		ASSERT_NE(lazy.machine, nullptr);
		ASSERT_NE(stepped.machine, nullptr);
		constexpr int total = 600'000;
		lazy.machine->run_for_cycles(Cycles(total));
		// Each run ends with every chip brought up to date, at instruction ends as they fall.
		std::mt19937 random(3);
		for(int run = 0; run < total;) {
			const int slice = 1 + int(random() % 6);
			stepped.machine->run_for_cycles(Cycles(slice));
			run += slice;
		}

		std::vector<uint8_t> times, reference;
		for(uint16_t address = 0x200; address < 0x300; ++address) {
			times.push_back(lazy.ram(address));
			reference.push_back(stepped.ram(address));
		}
		EXPECT_EQ(times, reference);
		// The table was written over, with times that differ.
		EXPECT_GT(std::set<uint8_t>(reference.begin(), reference.end()).size(), 32u);
	}
}

// Both VIAs in every part at once, behind the processor: a MOS of its own (roms/viamos.s) runs free-running
// and one-shot timers with their interrupts, both shift registers (one interrupting), vertical sync on CA1,
// the converter's end of conversion on CB1 and a handshake on port A, reading them back at odd moments,
// then halts. Runs of any length must leave what runs of one instruction, each ending with every chip
// brought up to date, leave: the same RAM and registers.
TEST(BBCMicro, BothVIAsRunningBehindShowWhatRunsOfOneInstructionShow) {
	const auto mos = test_mos("viamos");
	SKIP_WITHOUT_MOS(mos);
	using Register = CPU::MOS6502Esque::Register;
	constexpr int Total = 400'000;
	const auto run = [&](int length) {
		Fixture<> fixture(mos);
		EXPECT_NE(fixture.machine, nullptr);
		if(!fixture.machine) return std::vector<uint8_t>{};
		for(int cycles = 0; cycles < Total; cycles += length)
			fixture.machine->run_for_cycles(Cycles(length));
		const auto &ram = fixture.machine->ram();
		std::vector<uint8_t> state(ram.begin(), ram.begin() + 0x3000);
		const auto &registers = fixture.machine->processor().registers();
		for(const auto reg : {Register::A, Register::X, Register::Y, Register::StackPointer, Register::Flags,
		                      Register::ProgramCounter}) {
			const uint16_t value = CPU::MOS6502Mk2::get_register_value(registers, reg);
			state.push_back(uint8_t(value));
			state.push_back(uint8_t(value >> 8));
		}
		return state;
	};

	const auto reference = run(1);
	ASSERT_EQ(reference.size(), 0x300cu);
	ASSERT_EQ(reference[0x14], 0x5a) << "the MOS did not finish its passes";
	// Every source interrupted: each IFR bit was seen set in some interrupt's log.
	const int irqs = std::min(reference[0x12] | (reference[0x13] << 8), 64);
	uint8_t system_seen = 0, user_seen = 0;
	for(int entry = 0; entry < irqs; ++entry) {
		system_seen |= reference[size_t(0x0c00 + entry * 4)];
		user_seen |= reference[size_t(0x0c01 + entry * 4)];
	}
	EXPECT_EQ(system_seen & 0x72, 0x72) << "timer 1, timer 2, CB1, CA1";
	EXPECT_EQ(user_seen & 0x44, 0x44) << "timer 1, SR";

	for(const int length : {3, 40, 1'000, 20'000}) {
		const auto state = run(length);
		ASSERT_EQ(state.size(), reference.size());
		size_t first = 0;
		while(first < state.size() && state[first] == reference[first])
			++first;
		EXPECT_EQ(first, state.size()) << "runs of " << length << " differ first at " << first;
	}
}

} // namespace
