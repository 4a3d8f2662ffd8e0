// The Plus/4 over a stand-in kernel: booting to a known TED screen, the raster interrupt, the processor's
// speed as the TED sets it, the timers, the memory map and I/O decode, the keyboard latch and typing, the
// processor port's serial lines, and the factory.

#include "CommodoreROMs.hpp"
#include "ProgramTape.hpp"
#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "components/RasterCapture.hpp"

#include "analyser/static/plus4/Target.hpp"
#include "machines/MachineForTarget.hpp"
#include "machines/plus4/ConcreteMachine.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "storage/tape/formats/PRG.hpp"
#include "storage/tape/parsers/Commodore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <type_traits>

namespace {

using Plus4Target = Analyser::Static::Commodore::Plus4Target;
using Plus4Machine = Commodore::Plus4::ConcreteMachine;
using Commodore::Plus4::Video;

#define REQUIRE_PLUS4_ROMS()                                                                                           \
	if(CommodoreTestROMs::load("plus4_screen").empty())                                                                \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled"

ROMMachine::ROMFetcher plus4_fetcher(bool with_drive = false) {
	return [with_drive](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::Plus4BASIC] = std::vector<uint8_t>(16384, 0xea);
		const auto kernel = CommodoreTestROMs::load("plus4_screen");
		if(!kernel.empty()) map[ROM::Name::Plus4KernelPALv5] = kernel;
		if(with_drive) map[ROM::Name::Commodore1541] = std::vector<uint8_t>(16384, 0xea);
		return map;
	};
}

std::unique_ptr<Plus4Machine> make() { return std::make_unique<Plus4Machine>(Plus4Target{}, plus4_fetcher()); }

void run_seconds(Plus4Machine &machine, double seconds) {
	machine.run_for_cycles(Cycles(int64_t(Commodore::Plus4::MasterClock * seconds)));
}

// One processor cycle held off the bus: the TED, timers and drive advance, memory is untouched.
void stall(Plus4Machine &machine) {
	uint8_t value = 0;
	machine.perform<CPU::MOS6502Mk2::BusOperation::Ready>(Bus::Address::Literal<uint16_t>{0}, value);
}

} // namespace

TEST(Plus4, BootsToItsTextScreenWithTheRasterInterruptAtItsLine) {
	REQUIRE_PLUS4_ROMS();
	auto machine = make();
	RasterCapture capture;
	machine->set_scan_target(&capture);
	run_seconds(*machine, 0.5);

	EXPECT_EQ(std::vector<uint8_t>(machine->ram().begin() + 0x0c00, machine->ram().begin() + 0x0c06),
	          (std::vector<uint8_t>{8, 5, 12, 12, 15, 0x20}));
	EXPECT_EQ(machine->ram()[0x10], 100) << "the line register as the raster interrupt found it";
	EXPECT_GE(machine->ram()[0x11], 20) << "one raster interrupt per frame";

	// Every row of character c is c: HELLO and a space, hue 6 at luminance 5 on black.
	const uint32_t background = Video::colour(0, 0), foreground = Video::colour(6, 5);
	EXPECT_EQ(background, 0xff00u);
	EXPECT_EQ(foreground, 0x0eb6u);
	const auto area = capture.data_area();
	ASSERT_EQ(area.size(), 200u) << "25 rows of eight lines";
	ASSERT_EQ(area[0].size(), 320u);
	std::string expected;
	for(const int code : {8, 5, 12, 12, 15, 0x20})
		for(int bit = 7; bit >= 0; bit--)
			expected.push_back((code >> bit) & 1 ? '#' : '.');
	const auto text = RasterCapture::as_text(area, {{background, '.'}, {foreground, '#'}}, 48, 9);
	for(size_t row = 0; row < 8; row++)
		EXPECT_EQ(text[row], expected) << "row " << row;
	EXPECT_EQ(capture.level_values(), (std::vector<uint32_t>{Video::colour(2, 3)})) << "the border";
}

// Processor cycles per line, counted from one change of the line register to the next: double speed
// (four pixels) except while the TED fetches for the display and at positions 296-335, single speed (eight
// pixels) then.
struct LineTimingCase {
	uint8_t control1, control2;
	int line, cycles;
};
class Plus4LineTiming : public ::testing::TestWithParam<LineTimingCase> {};

TEST_P(Plus4LineTiming, CyclesPerLine) {
	REQUIRE_PLUS4_ROMS();
	const auto &expected = GetParam();
	auto machine = make();
	machine->write(0xff06, expected.control1);
	machine->write(0xff07, expected.control2);
	const auto until_line = [&](int line) {
		for(int cycle = 0; cycle < 400'000 && machine->video().line() != line; cycle++)
			stall(*machine);
	};
	until_line(1); // The display's fetch window opens only at the top of a frame.
	until_line(0);
	until_line(expected.line);
	int cycles = 0;
	while(machine->video().line() == expected.line) {
		stall(*machine);
		++cycles;
	}
	EXPECT_EQ(cycles, expected.cycles);
}

INSTANTIATE_TEST_SUITE_P(BorderAndDisplay, Plus4LineTiming,
                         ::testing::Values(LineTimingCase{0x0b, 0x08, 50, 109},  // display off: border all frame
                                           LineTimingCase{0x1b, 0x08, 50, 65},   // a display line
                                           LineTimingCase{0x1b, 0x08, 250, 109}, // below the display
                                           LineTimingCase{0x1b, 0x48, 50, 65})); // NTSC: same pixels, fewer ticks

TEST(Plus4, SingleClockForcedMakesEveryCycleEightPixels) {
	REQUIRE_PLUS4_ROMS();
	auto machine = make();
	machine->write(0xff13, 0x02);
	for(int cycle = 0; cycle < 1000; cycle++) {
		EXPECT_EQ(machine->video().cycle_length(), 20);
		stall(*machine);
	}
}

// MARK: - Interrupts and timers.

namespace {
struct IRQRecorder : Commodore::Plus4::BusController {
	virtual ~IRQRecorder() = default;
	void set_irq_line(bool active) override { irq = active; }
	void set_ready_line(bool) override {}
	bool irq = false;
};
} // namespace

TEST(Plus4TED, TimersCountSingleClockStepsAndInterruptThroughTheMask) {
	IRQRecorder recorder;
	Commodore::Plus4::Interrupts interrupts(recorder);
	Commodore::Plus4::Timers timers(interrupts);
	interrupts.set_mask(0x08);

	// Timer 1 loaded with 16 interrupts after 16 steps, then every 16: it reloads.
	timers.write(0, 0x10);
	timers.write(1, 0x00);
	timers.write(2, 0x05); // timer 2 stopped until its high byte is written
	timers.tick(15 * 20, false);
	EXPECT_FALSE(recorder.irq);
	timers.tick(19, false);
	EXPECT_FALSE(recorder.irq) << "a step is 20 master ticks";
	timers.tick(1, false);
	EXPECT_TRUE(recorder.irq);
	EXPECT_EQ(interrupts.status_register(), 0x08 | 0x25 | 0x80);
	interrupts.clear(0x08);
	EXPECT_FALSE(recorder.irq);
	timers.tick(16 * 16 - 1, true);
	EXPECT_FALSE(recorder.irq) << "NTSC steps every 16 ticks";
	timers.tick(1, true);
	EXPECT_TRUE(recorder.irq);
	EXPECT_EQ(timers.read(2), 0x05) << "timer 2 never started";

	// Timer 2 written with 1 interrupts at the next step; masked, it only shows in the status.
	interrupts.clear(0xff);
	timers.write(3, 0x00);
	timers.write(2, 0x01);
	timers.write(3, 0x00);
	timers.tick(20, false);
	EXPECT_EQ(interrupts.status() & 0x10, 0x10);
	EXPECT_FALSE(recorder.irq);
	interrupts.set_mask(0x10);
	EXPECT_TRUE(recorder.irq) << "a pending source drives the line once enabled";
	timers.tick(20, false);
	EXPECT_EQ(timers.read(2), 0xff);
	EXPECT_EQ(timers.read(3), 0xff) << "timer 2 wraps to 0xFFFF";
}

namespace {

// The timers as they step, one step at a time: what the batched counting must match.
struct SteppedTimers {
	uint16_t counters[3]{};
	uint16_t reload = 0xffff;
	bool stopped[3]{};
	uint8_t reached = 0; // Sources that reached zero, in the order of the interrupt bits.

	void step() {
		if(!stopped[0]) {
			counters[0] = uint16_t((counters[0] ? counters[0] : reload) - 1);
			if(!counters[0]) reached |= 0x08;
		}
		if(!stopped[1] && !--counters[1]) reached |= 0x10;
		if(!stopped[2] && !--counters[2]) reached |= 0x40;
	}
	void write(int reg, uint8_t value) {
		const auto timer = size_t(reg >> 1);
		if(reg & 1) {
			counters[timer] = uint16_t((counters[timer] & 0x00ff) | (value << 8));
			if(!timer) reload = uint16_t((reload & 0x00ff) | (value << 8));
			stopped[timer] = false;
		} else {
			counters[timer] = uint16_t((counters[timer] & 0xff00) | value);
			if(!timer) reload = uint16_t((reload & 0xff00) | value);
			stopped[timer] = true;
		}
	}
};

struct TimerCase {
	const char *name;
	std::vector<std::pair<int, uint8_t>> writes; // Registers 0-5 of 0xFF00, in order.
};

} // namespace

// The timers count the steps between zeroes at once; every read, every interrupt and its timing must be as
// when they step one at a time: reloads of 0, 1 and 2, counters at 0 and 1, stopped and restarted timers,
// and writes and reads falling at random steps, in PAL and NTSC; the ticks come a processor cycle at a time,
// as the machine gives them, or in runs of any length, as while the kernel waits for a tape edge, with many
// zeroes passed within a run.
TEST(Plus4TED, TimersCountingAtOnceMatchOneStepAtATime) {
	const TimerCase cases[] = {
	    {"power-on", {}},
	    {"timer 1 reloading 1", {{0, 0x01}, {1, 0x00}}},
	    {"timer 1 reloading 2", {{0, 0x02}, {1, 0x00}}},
	    {"timer 1 reloading 0", {{0, 0x00}, {1, 0x00}}},
	    {"timers 2 and 3 at 1", {{2, 0x01}, {3, 0x00}, {4, 0x01}, {5, 0x00}}},
	    {"timers 2 and 3 at 0", {{2, 0x00}, {3, 0x00}, {4, 0x00}, {5, 0x00}}},
	    {"all stopped", {{0, 0x05}, {2, 0x07}, {4, 0x09}}},
	    {"timer 1 only", {{2, 0x07}, {4, 0x09}, {0, 0x30}, {1, 0x00}}},
	};
	// Master ticks in each run; 0 for a processor cycle's, single or double clock.
	for(const int run : {0, 1, 3, 40, 1'000, 20'000}) {
		for(const auto &set_up : cases) {
			SCOPED_TRACE(testing::Message() << set_up.name << ", runs of " << run << " ticks");
			IRQRecorder recorder;
			Commodore::Plus4::Interrupts interrupts(recorder);
			Commodore::Plus4::Timers timers(interrupts);
			interrupts.set_mask(0x58);
			SteppedTimers reference;
			for(const auto &[reg, value] : set_up.writes) {
				timers.write(reg, value);
				reference.write(reg, value);
			}

			std::mt19937 random(77);
			int remainder = 0;
			bool ntsc = false;
			// A long quiet stretch first, in which a counter at zero counts through all 65536 steps, then writes
			// and reads between runs, every few steps for short runs.
			constexpr int64_t Total = 3'000'000, Quiet = 2'250'000;
			const unsigned events = run >= 1'000 ? 12 : 64;
			for(int64_t tick = 0; tick < Total;) {
				if(!(random() % 5000)) ntsc = !ntsc;
				const int length = run ? run : (ntsc ? 8 : 10) << (random() & 1);
				timers.tick(length, ntsc);
				tick += length;
				remainder += length;
				for(const int period = ntsc ? 16 : 20; remainder >= period; remainder -= period)
					reference.step();
				ASSERT_EQ(interrupts.status(), reference.reached) << "at tick " << tick;

				const auto roll = tick < Quiet ? 8 + random() % events : random() % events;
				if(roll < 2) {
					const int reg = int(random() % 6);
					const auto value = uint8_t(random() % 3 ? random() % 4 : random());
					timers.write(reg, value);
					reference.write(reg, value);
				} else if(roll < 6) {
					const int reg = int(random() % 6);
					ASSERT_EQ(timers.read(reg),
					          (reg & 1) ? reference.counters[reg >> 1] >> 8 : reference.counters[reg >> 1] & 0xff)
					    << "register " << reg << " at tick " << tick;
				} else if(roll < 8 || (roll == 8 && tick < Quiet)) {
					interrupts.clear(0xff);
					reference.reached = 0;
				}
				ASSERT_EQ(recorder.irq, bool(reference.reached & 0x58));
			}
		}
	}
}

// MARK: - Memory map and I/O.

TEST(Plus4, MemoryMapAndIODecode) {
	REQUIRE_PLUS4_ROMS();
	auto machine = make();
	struct {
		uint16_t address;
		uint8_t value;
	} reads[] = {{0xfdd5, 0xfd}, {0xfdf0, 0xfd}, {0xfd30, 0xff}, {0xfe00, 0xff},
	             {0xff3e, 0x00}, {0xff3f, 0x00}, {0xff25, 0xff}, {0xfffc, 0x00}};
	for(const auto &read : reads)
		EXPECT_EQ(machine->read(read.address), read.value) << std::hex << read.address;

	// Writes reach RAM beneath the kernel; 0xFF3F pages it out and 0xFF13 bit 0 follows.
	const uint8_t rom_byte = machine->read(0xc000);
	machine->write(0xc000, uint8_t(~rom_byte));
	EXPECT_EQ(machine->read(0xc000), rom_byte);
	EXPECT_EQ(machine->read(0xff13) & 1, 1);
	machine->write(0xff3f, 0);
	EXPECT_EQ(machine->read(0xc000), uint8_t(~rom_byte));
	EXPECT_EQ(machine->read(0xff13) & 1, 0);
	machine->soft_reset();
	EXPECT_EQ(machine->read(0xc000), rom_byte);

	// Read-back of the stored sound and control registers.
	machine->write(0xff12, 0xff);
	EXPECT_EQ(machine->read(0xff12), 0xff);
	machine->write(0xff10, 0x01);
	EXPECT_EQ(machine->read(0xff10), 0xfd);
	machine->write(0xff0a, 0x03);
	EXPECT_EQ(machine->read(0xff0a), 0xa3);
}

TEST(Plus4, ProcessorPortDrivesTheSerialLinesInverted) {
	REQUIRE_PLUS4_ROMS();
	auto machine = make();
	using Commodore::Serial::Line;
	using Commodore::Serial::LineLevel;
	const auto levels = [&] {
		return std::vector<LineLevel>{machine->serial_port().get_output(Line::Data),
		                              machine->serial_port().get_output(Line::Clock),
		                              machine->serial_port().get_output(Line::Attention)};
	};
	machine->write(0x0000, 0x00);
	EXPECT_EQ(levels(), (std::vector<LineLevel>{LineLevel::Low, LineLevel::Low, LineLevel::Low}));
	machine->write(0x0000, 0x07);
	EXPECT_EQ(levels(), (std::vector<LineLevel>{LineLevel::High, LineLevel::High, LineLevel::High}));
	machine->write(0x0001, 0x02);
	EXPECT_EQ(levels(), (std::vector<LineLevel>{LineLevel::High, LineLevel::Low, LineLevel::High}));

	// Inputs: serial Clock and Data in bits 6 and 7 (released, so high), the cassette line in bit 4.
	machine->write(0x0000, 0x00);
	EXPECT_EQ(machine->read(0x0001), 0xd0);
}

// MARK: - Keyboard.

TEST(Plus4, KeyboardLatchSelectsLinesAndTypingFollowsTheKernel) {
	REQUIRE_PLUS4_ROMS();
	auto machine = make();
	machine->set_key_state(Commodore::Plus4::KeyQ, true);
	machine->set_key_state(Commodore::Plus4::KeyInsDel, true);
	machine->write(0xfd30, 0x7f);
	EXPECT_EQ(machine->read(0xff08), 0xbf) << "line 7 alone";
	machine->write(0xfd30, 0x7e);
	EXPECT_EQ(machine->read(0xff08), 0xbe) << "lines 0 and 7 together";
	machine->write(0xfd30, 0xff);
	EXPECT_EQ(machine->read(0xff08), 0xff) << "no line selected";
	machine->clear_all_keys();

	machine->type_string(U"A1");
	run_seconds(*machine, 0.2);
	EXPECT_EQ(machine->ram()[0x29], 0x04) << "A is line 1, bit 2";
	EXPECT_EQ(machine->ram()[0x2f], 0x01) << "1 is line 7, bit 0";
	EXPECT_EQ(machine->ram()[0x20], 0x00) << "and every key is released afterwards";

	const auto &mapper = *machine->get_keyboard_mapper();
	EXPECT_EQ(mapper.mapped_key_for_key(Inputs::Keyboard::Key::F12), Commodore::Plus4::KeyRunStop);
	EXPECT_EQ(mapper.mapped_key_for_key(Inputs::Keyboard::Key::Tab), MachineTypes::MappedKeyboardMachine::KeyNotMapped);
}

TEST(Plus4, JoysticksShowThroughTheSelectLatchEachWithItsOwnFireBit) {
	REQUIRE_PLUS4_ROMS();
	auto machine = make();
	const auto &joysticks = machine->get_joysticks();
	ASSERT_EQ(joysticks.size(), 2u);
	using Input = Inputs::Joystick::Input;
	joysticks[0]->set_input(Input(Input::Fire, 0), true);
	joysticks[0]->set_input(Input::Up, true);
	joysticks[1]->set_input(Input(Input::Fire, 0), true);
	joysticks[1]->set_input(Input::Right, true);
	machine->write(0xfd30, 0xff); // no keyboard line

	struct {
		uint8_t select, value;
	} cases[] = {
	    {0xff, 0xff}, // neither selected
	    {0xfd, 0x7e}, // joystick 0: up, fire in bit 7
	    {0xfb, 0xb7}, // joystick 1: right, fire in bit 6
	    {0xf9, 0x36}, // both at once
	};
	for(const auto &test : cases) {
		machine->write(0xff08, test.select);
		EXPECT_EQ(machine->read(0xff08), test.value) << std::hex << int(test.select);
	}

	// A direction shares its bit with the keys of the selected lines; releasing it lets the bit go high.
	joysticks[0]->set_input(Input::Up, false);
	machine->set_key_state(Commodore::Plus4::KeyQ, true);
	machine->write(0xfd30, 0x7f);
	machine->write(0xff08, 0xfd);
	EXPECT_EQ(machine->read(0xff08), 0x3f) << "Q (line 7, bit 0x40) and fire in bit 7";
}

// MARK: - Factory.

TEST(Plus4, TheFactoryBuildsItOrReportsMissingROMs) {
	REQUIRE_PLUS4_ROMS();
	Plus4Target target;
	::Machine::Error error;
	auto machine = ::Machine::create_for_target(&target, plus4_fetcher(), &error);
	ASSERT_TRUE(machine);
	EXPECT_EQ(error, ::Machine::Error::None);
	EXPECT_EQ(machine->timed_machine()->type_description(), "Plus4");

	target.has_c1541 = true;
	machine = ::Machine::create_for_target(&target, plus4_fetcher(), &error);
	EXPECT_FALSE(machine);
	EXPECT_EQ(error, ::Machine::Error::MissingROMs) << "no drive ROM";

	machine = ::Machine::create_for_target(&target, plus4_fetcher(true), &error);
	EXPECT_TRUE(machine);
}

// MARK: - Sound.

namespace {

// Voice levels slot by slot: one 32-tick frame per entry, sampled just after voice 1's slot.
std::vector<bool> slot_levels(Commodore::Plus4::Audio &audio, size_t slots) {
	std::vector<int16_t> samples(slots * 32);
	audio.get_samples(samples.size(), samples.data());
	std::vector<bool> levels;
	for(size_t slot = 0; slot < slots; slot++)
		levels.push_back(samples[slot * 32 + 1] != 0);
	return levels;
}

// The lengths of the runs of equal levels, leaving out the first and last (which may be cut).
std::vector<size_t> run_lengths(const std::vector<bool> &levels) {
	std::vector<size_t> runs;
	size_t length = 1;
	for(size_t index = 1; index < levels.size(); index++) {
		if(levels[index] == levels[index - 1]) {
			++length;
		} else {
			runs.push_back(length);
			length = 1;
		}
	}
	if(!runs.empty()) runs.erase(runs.begin());
	return runs;
}

struct ToneCase {
	int frequency;
	size_t half_period; // in slots of 32 master ticks
};
class Plus4Tones : public ::testing::TestWithParam<ToneCase> {};

} // namespace

TEST_P(Plus4Tones, VoiceOneTogglesEvery1023MinusFrequencySlots) {
	const auto &tone = GetParam();
	Commodore::Plus4::Audio::Queue queue;
	Commodore::Plus4::Audio audio(queue);
	audio.set_frequency_low<0>(uint8_t(tone.frequency));
	audio.set_frequency_high<0>(uint8_t(tone.frequency >> 8));
	audio.set_control(0x18); // voice 1, volume 8
	queue.lock_flush();

	slot_levels(audio, 1100); // the counter starts at 0 and first has to reach 1023
	const auto runs = run_lengths(slot_levels(audio, tone.half_period * 8 + 8));
	ASSERT_GE(runs.size(), 4u);
	for(const auto run : runs)
		EXPECT_EQ(run, tone.half_period);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, Plus4Tones,
                         ::testing::Values(ToneCase{1021, 2}, ToneCase{1000, 23}, ToneCase{767, 256},
                                           ToneCase{1023, 1024}));

TEST(Plus4TED, VolumeDigitalModeAndNoise) {
	Commodore::Plus4::Audio::Queue queue;
	Commodore::Plus4::Audio audio(queue);
	std::vector<int16_t> samples(32 * 64);
	const auto high_count = [&] {
		audio.get_samples(samples.size(), samples.data());
		return size_t(std::count_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; }));
	};

	// D/A mode: a direct level, 7 ticks in 32 at volume 8, whatever the frequency; volume 1 is silent.
	audio.set_control(0x98);
	queue.lock_flush();
	high_count();
	EXPECT_EQ(high_count(), 7u * 64u);
	audio.set_control(0x91);
	queue.lock_flush();
	EXPECT_EQ(high_count(), 0u);

	// Noise keeps changing: the register never settles into a state it cannot leave.
	audio.set_control(0x48);
	queue.lock_flush();
	std::vector<bool> levels;
	for(int frame = 0; frame < 2000; frame++) {
		audio.get_samples(32, samples.data());
		levels.push_back(samples[17] != 0);
	}
	EXPECT_GT(std::count(levels.begin() + 1000, levels.end(), true), 200);
	EXPECT_GT(std::count(levels.begin() + 1000, levels.end(), false), 200);

	uint8_t noise = 0;
	std::vector<bool> seen(256);
	for(int step = 0; step < 255; step++) {
		EXPECT_FALSE(seen[noise]) << "repeats after " << step << " steps";
		seen[noise] = true;
		noise = Commodore::Plus4::Audio::next_noise(noise);
	}
	EXPECT_EQ(noise, 0) << "a cycle of 255 states";
	EXPECT_NE(Commodore::Plus4::Audio::next_noise(0xff), 0xff);
}

namespace {

// One of the sound registers, as 0–3 (the two voices' frequency low and high bytes) or 4 (control).
void write_audio(Commodore::Plus4::Audio &audio, unsigned which, uint8_t value, uint8_t control) {
	switch(which) {
	case 0:
		audio.set_frequency_low<0>(value);
		break;
	case 1:
		audio.set_frequency_low<1>(value);
		break;
	case 2:
		audio.set_frequency_high<0>(value);
		break;
	case 3:
		audio.set_frequency_high<1>(value);
		break;
	default:
		audio.set_control(control);
		break;
	}
}

} // namespace

// A slot worked out at once matches the same 32 ticks stepped one by one, through register writes
// between slots of every kind: frequencies, volumes, noise and D/A mode switched on and off.
TEST(Plus4TED, ASlotAtOnceMatchesItsTicksOneByOne) {
	Commodore::Plus4::Audio::Queue ticks_queue, slots_queue;
	Commodore::Plus4::Audio ticks(ticks_queue), slots(slots_queue);
	std::mt19937 random(68);
	for(int write = 0; write < 4000; write++) {
		const auto value = uint8_t(random());
		const auto which = random() % 5;
		for(auto *audio : {&ticks, &slots})
			write_audio(*audio, which, value, value);
		ticks_queue.lock_flush();
		slots_queue.lock_flush();
		for(auto slot = random() % 200; slot; --slot)
			ASSERT_EQ(ticks.high_ticks(32), slots.high_ticks_in_slot()) << "after write " << write;
	}
}

// The slot source hands over runs of slots that come out alike without working each out: in blocks of any
// length, through writes of every kind, it gives what the slots give one by one.
TEST(Plus4TED, SlotSamplesInBlocksMatchSlotsOneByOne) {
	Commodore::Plus4::Audio::Queue blocks_queue, slots_queue;
	Commodore::Plus4::Audio blocks(blocks_queue), slots(slots_queue);
	Commodore::Plus4::SlotAudio source(blocks);
	source.set_sample_volume_range(30000);
	std::mt19937 random(79);
	std::vector<int16_t> samples(3000);
	for(int write = 0; write < 600; write++) {
		const auto value = uint8_t(random());
		const auto which = random() % 5;
		// Mostly tones, whose slots repeat; now and then noise or D/A mode, whose slots do not.
		const auto control = random() % 4 ? uint8_t(value & 0x3f) : value;
		for(auto *audio : {&blocks, &slots})
			write_audio(*audio, which, value, control);
		blocks_queue.lock_flush();
		slots_queue.lock_flush();
		const size_t length = random() % 3 ? random() % 40 : random() % samples.size();
		source.get_samples(length, samples.data());
		for(size_t index = 0; index < length; index++)
			ASSERT_EQ(samples[index], int16_t(30000 * slots.high_ticks_in_slot() / 32))
			    << "sample " << index << " after write " << write;
	}
}

namespace {

struct Listener final : public Outputs::Speaker::Speaker::Delegate {
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		samples.insert(samples.end(), buffer.begin(), buffer.end());
	}
	std::vector<int16_t> samples;
};

// The sound a register program makes at 44.1 kHz, filtered from every master tick or from slot means.
template <typename Source> std::vector<int16_t> filtered_sound(bool by_slot) {
	constexpr int MasterClock = Commodore::Plus4::MasterClock;
	Commodore::Plus4::Audio::Queue queue;
	Commodore::Plus4::Audio audio(queue);
	Commodore::Plus4::SlotAudio slots(audio);
	Source &source = [&]() -> Source & {
		if constexpr(std::is_same_v<Source, Commodore::Plus4::SlotAudio>) {
			return slots;
		} else {
			return audio;
		}
	}();
	Outputs::Speaker::PullLowpass<Source> speaker(source);
	Listener listener;
	const int ticks_per_sample = by_slot ? Commodore::Plus4::SlotAudio::TicksPerSample : 1;
	speaker.set_input_rate(float(MasterClock) / float(ticks_per_sample));
	speaker.set_output_rate(44100.0f, 256, false);
	speaker.set_delegate(&listener);

	// Each step writes its registers, then runs for its length in master ticks.
	struct Step {
		std::vector<std::pair<int, uint8_t>> writes; // 0x0e..0x12
		int ticks;
	};
	const Step program[] = {
	    {{{0x0e, 0x00}, {0x12, 0x03}, {0x11, 0x18}}, MasterClock / 20}, // voice 1 at 1.08 kHz, full volume
	    {{{0x0f, 0x80}, {0x10, 0x03}, {0x11, 0x34}}, MasterClock / 20}, // voice 2 alone at 2.17 kHz, volume 4
	    {{{0x11, 0x3b}}, MasterClock / 20},                             // both, volume 3
	    {{{0x11, 0x46}}, MasterClock / 20},                             // noise, volume 6
	    {{{0x11, 0x98}}, MasterClock / 40},                             // a direct level
	    {{{0x11, 0x92}}, MasterClock / 40 + 13},                        // a lower one, ending mid-slot
	    {{{0x0e, 0x10}, {0x12, 0x02}, {0x11, 0x17}}, MasterClock / 20}, // voice 1 at 559 Hz, volume 7
	};
	int64_t owed = 0;
	for(const Step &step : program) {
		for(const auto &[address, value] : step.writes) {
			switch(address) {
			case 0x0e:
				audio.set_frequency_low<0>(value);
				break;
			case 0x0f:
				audio.set_frequency_low<1>(value);
				break;
			case 0x10:
				audio.set_frequency_high<1>(value);
				break;
			case 0x11:
				audio.set_control(value);
				break;
			case 0x12:
				audio.set_frequency_high<0>(value);
				break;
			}
		}
		// As the machine hands sound over: whole slots when by slot, any remainder left for later.
		owed += step.ticks;
		const int64_t samples = owed / ticks_per_sample;
		speaker.run_for(queue, Cycles(samples));
		owed -= samples * ticks_per_sample;
		queue.lock_flush();
	}
	return listener.samples;
}

} // namespace

// The speaker filters the TED's sound from slot means rather than from every master tick: it must sound
// the same. The two filters differ in their ringing just below the cut-off at each edge and in their
// delay, by a fraction of an output sample (some 10 µs), so the sound is compared below 5 kHz (means of
// 8 output samples) at the best of the whole-sample delays within two. Tolerance: the RMS difference is
// under 1/100 of full scale and no mean differs by more than 1/32 of it, about the step a fraction of a
// sample's delay makes at the edges of a full-volume square wave.
TEST(Plus4TED, SlotMeansFilterToTheSameSoundAsEveryTick) {
	const auto ticks = filtered_sound<Commodore::Plus4::Audio>(false);
	const auto slots = filtered_sound<Commodore::Plus4::SlotAudio>(true);
	ASSERT_GT(ticks.size(), 10000u);
	ASSERT_NEAR(double(slots.size()), double(ticks.size()), 256.0);

	const auto smoothed = [](const std::vector<int16_t> &samples) {
		std::vector<double> means;
		for(size_t index = 8; index <= samples.size(); index++)
			means.push_back(std::accumulate(samples.begin() + long(index - 8), samples.begin() + long(index), 0.0) /
			                8.0);
		return means;
	};
	const auto heard = smoothed(ticks), filtered = smoothed(slots);
	const size_t start = 100, end = std::min(heard.size(), filtered.size()) - 2;
	double best_rms = 1e9, best_worst = 0.0, signal = 0.0;
	for(int delay = -2; delay <= 2; delay++) {
		double squares = 0.0, worst = 0.0;
		for(size_t index = start; index < end; index++) {
			const double difference = heard[index] - filtered[size_t(long(index) + delay)];
			worst = std::max(worst, std::abs(difference));
			squares += difference * difference;
		}
		const double rms = std::sqrt(squares / double(end - start));
		if(rms < best_rms) {
			best_rms = rms;
			best_worst = worst;
		}
	}
	for(size_t index = start; index < end; index++)
		signal += heard[index] * heard[index];
	EXPECT_GT(std::sqrt(signal / double(end - start)), 2000.0) << "the program makes sound";
	EXPECT_LT(best_rms, 32768.0 / 100.0);
	EXPECT_LT(best_worst, 32768.0 / 32.0);
}

// MARK: - Tape.

namespace {

// The name the tape's first header carries, as raw bytes.
std::vector<uint8_t> first_name(const std::shared_ptr<Storage::Tape::Tape> &tape) {
	Storage::Tape::BinaryTapePlayer player(Commodore::Plus4::MasterClock);
	player.set_tape(tape, TargetPlatform::Plus4);
	Storage::Tape::Commodore::Parser parser(TargetPlatform::Plus4);
	const auto header = parser.get_next_header(*player.get_serialiser());
	return header ? header->raw_name : std::vector<uint8_t>{};
}

// Asks the kernel's LOAD for `name`, to the address in the header; returns the byte the processor fetched.
uint8_t load(Plus4Machine &machine, const std::vector<uint8_t> &name) {
	auto &ram = machine.ram();
	std::copy(name.begin(), name.end(), ram.begin() + 0x0200);
	ram[0xab] = uint8_t(name.size());
	ram[0xaf] = 0x00;
	ram[0xb0] = 0x02;
	ram[0xad] = 1;
	uint8_t value = 0;
	machine.perform<CPU::MOS6502Mk2::BusOperation::OpcodeFetch>(Bus::Address::Literal<uint16_t>{0xf0f0}, value);
	return value;
}

} // namespace

TEST(Plus4, KernelLoadTrapLoadsAFileWhoseNameStartsWithTheOneAskedFor) {
	REQUIRE_PLUS4_ROMS();
	TemporaryDirectory folder;
	const std::vector<uint8_t> body{1, 2, 3, 4, 5};
	Plus4Target target;
	target.media.tapes.push_back(program_tape(folder, 0x1001, body));
	const auto name = first_name(target.media.tapes.front());
	ASSERT_GE(name.size(), 3u);

	struct {
		std::vector<uint8_t> asked;
		bool loads;
	} cases[] = {
	    {{}, true},                                              // any file
	    {{name.begin(), name.begin() + 3}, true},                // a prefix, as the kernel compares
	    {name, true},                                            // the whole name
	    {{uint8_t(name[0] ^ 0x01)}, false},                      // no such file
	    {std::vector<uint8_t>(name.size() + 1, name[0]), false}, // longer than any name
	};
	for(const auto &test : cases) {
		auto machine = std::make_unique<Plus4Machine>(target, plus4_fetcher());
		machine->set_quick_load(true);
		const uint64_t offset = machine->tape().get_serialiser()->get_offset();
		const uint8_t fetched = load(*machine, test.asked);
		if(test.loads) {
			EXPECT_EQ(fetched, 0x60) << "the routine returns at once";
			EXPECT_EQ(std::vector<uint8_t>(machine->ram().begin() + 0x1001, machine->ram().begin() + 0x1006), body);
			EXPECT_EQ(machine->registers().a, 0xa2);
			EXPECT_EQ(machine->registers().x | (machine->registers().y << 8), 0x1006) << "the end address";
			EXPECT_EQ(machine->ram()[0x9d] | (machine->ram()[0x9e] << 8), 0x1006);
			EXPECT_EQ(machine->ram()[0x0333], 3) << "the header, as a program to load where it says";
		} else {
			EXPECT_EQ(fetched, 0xa9) << "the kernel's own byte: it loads the slow way";
			EXPECT_EQ(machine->tape().get_serialiser()->get_offset(), offset) << "the tape was set back";
			EXPECT_EQ(machine->ram()[0x1001], 0);
		}
	}

	// With the ROMs paged out the trap is not armed.
	auto machine = std::make_unique<Plus4Machine>(target, plus4_fetcher());
	machine->set_quick_load(true);
	machine->write(0xff3f, 0);
	EXPECT_NE(load(*machine, {}), 0x60);
}

// A program that calls the kernel's LOAD twice, asking for the first three letters of the name, and keeps
// what each call returned: A at 0x40/0x43, the flags at 0x41/0x44, the end address (X, Y) at 0x42/0x45
// and 0x46. The kernel here is a stub that fails, so only the fast loader can make the first call succeed;
// the second finds the tape used up and goes to the kernel.
TEST(Plus4, ARunningProgramLoadsAFileFromTapeThroughTheFastLoader) {
	REQUIRE_PLUS4_ROMS();
	TemporaryDirectory folder;
	std::vector<uint8_t> body(300);
	for(size_t index = 0; index < body.size(); index++)
		body[index] = uint8_t(index * 7 + 1);
	Plus4Target target;
	target.media.tapes.push_back(program_tape(folder, 0x3000, body));
	const auto name = first_name(target.media.tapes.front());
	ASSERT_GE(name.size(), 3u);

	for(const bool fast : {true, false}) {
		SCOPED_TRACE(fast ? "fast" : "slow");
		auto machine = std::make_unique<Plus4Machine>(target, plus4_fetcher());
		machine->set_quick_load(fast);
		run_seconds(*machine, 0.05);

		// clang-format off
		const uint8_t program[] = {
		    0x78,                   // SEI
		    0xa9, 0x03, 0x85, 0xab, // three bytes of name
		    0xa9, 0x80, 0x85, 0xaf, // at 0x2080
		    0xa9, 0x20, 0x85, 0xb0,
		    0xa9, 0x01, 0x85, 0xad, // secondary address 1: where the header says
		    0x20, 0xf0, 0xf0,       // JSR LOAD
		    0x85, 0x40, 0x08, 0x68, 0x85, 0x41, 0x86, 0x42, 0x84, 0x46,
		    0x20, 0xf0, 0xf0,       // and again
		    0x85, 0x43, 0x08, 0x68, 0x85, 0x44, 0x86, 0x45,
		    0x4c, 0x29, 0x20,       // JMP *
		};
		// clang-format on
		auto &ram = machine->ram();
		std::copy(std::begin(program), std::end(program), ram.begin() + 0x2000);
		std::copy(name.begin(), name.begin() + 3, ram.begin() + 0x2080);
		machine->registers().pc = 0x2000;
		run_seconds(*machine, 0.01);
		ASSERT_EQ(machine->registers().pc, 0x2029) << "the program ran to its end";

		const std::vector<uint8_t> loaded(ram.begin() + 0x3000, ram.begin() + 0x3000 + 300);
		if(fast) {
			EXPECT_EQ(loaded, body);
			EXPECT_EQ(ram[0x40], 0xa2);
			EXPECT_EQ(ram[0x41] & 0x01, 0) << "carry clear";
			EXPECT_EQ(ram[0x42] | (ram[0x46] << 8), 0x3000 + 300) << "the end address in X and Y";
			EXPECT_TRUE(machine->play_held()) << "the loader pressed PLAY";
		} else {
			EXPECT_EQ(loaded, std::vector<uint8_t>(300, 0)) << "nothing loaded";
			EXPECT_EQ(ram[0x40], 0xff);
			EXPECT_EQ(ram[0x41] & 0x01, 1);
		}
		EXPECT_EQ(ram[0x43], 0xff) << "the second call reached the kernel";
		EXPECT_EQ(ram[0x44] & 0x01, 1);
	}
}

TEST(Plus4, AnEdgeWaitWithTheMotorStoppedStillSpendsTime) {
	REQUIRE_PLUS4_ROMS();
	TemporaryDirectory folder;
	Plus4Target target;
	target.media.tapes.push_back(program_tape(folder, 0x1001, {1, 2, 3}));
	auto machine = std::make_unique<Plus4Machine>(target, plus4_fetcher());
	machine->set_quick_load(true);
	run_seconds(*machine, 0.05);

	// SEI / LDA #$10 / BIT $01 / BNE * / BIT $01 / BEQ *: the kernel's wait for a tape edge, with no PLAY
	// pressed, so the motor is stopped and the wait never ends.
	const uint8_t program[] = {0x78, 0xa9, 0x10, 0x24, 0x01, 0xd0, 0xfc, 0x24, 0x01, 0xf0, 0xfc};
	std::copy(std::begin(program), std::end(program), machine->ram().begin() + 0x2000);
	machine->write(0x0000, 0x08);
	machine->registers().pc = 0x2000;
	EXPECT_FALSE(machine->play_held());

	const int before = machine->video().line();
	run_seconds(*machine, 0.01); // returns: that is the test
	EXPECT_NE(machine->video().line(), before) << "time passed";
	EXPECT_EQ(machine->registers().pc & 0xfff0, 0x2000);
}
