// The keyboard processor as a program on the ST meets it: a stand-in TOS of the test's own
// (roms/kbdtest.s) sends it commands through the keyboard ACIA, polling, and counts and keeps every byte
// that comes back with the time it came.

#include "AtariSTFixture.hpp"

#include "TestInputs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace AtariSTTest;
using Atari::ST::ConcreteMachine;
using Bytes = std::vector<uint8_t>;

// Where the stand-in keeps its count, its rings of what it received and when, and reads its commands from.
constexpr uint32_t Received = 0x0c00, Setup = 0x1000, Loop = 0x1100, Ring = 0x10000, TimesEnd = 0x30000;

// A byte on the link is ten bits of two of the keyboard's 15625-a-second units.
constexpr double BytesPerSecond = 15625.0 / 20.0;

std::vector<uint8_t> keyboard_test_rom() {
#ifdef VYBRM_ATARIST_ROMS
	return read_file(std::filesystem::path(VYBRM_ATARIST_ROMS) / "kbdtest.img");
#else
	return {};
#endif
}

// The stand-in's count of bytes received and byte `index` of its ring, read through `word` (the word at
// an address).
template <typename Word> uint32_t received_in(const Word &word) {
	return uint32_t(word(Received) << 16) | word(Received + 2);
}
template <typename Word> uint8_t ring_in(const Word &word, uint32_t index) {
	const uint32_t address = Ring + (index & 0xffff);
	return uint8_t((address & 1) ? word(address) : word(address) >> 8);
}

// What a run left of the stand-in's memory: its count, and its rings of bytes and of their times.
struct Kept {
	std::vector<uint16_t> words;
	uint16_t word(uint32_t address) const { return words[address >> 1]; }
	uint32_t received() const {
		return received_in([this](uint32_t address) { return word(address); });
	}
	uint8_t ring(uint32_t index) const {
		return ring_in([this](uint32_t address) { return word(address); }, index);
	}
};

// The machine with the stand-in's two strings of commands in RAM: `setup` sent once, then `loop` over
// and over.
struct Link : Fixture {
	Link(const std::vector<uint8_t> &tos, const Bytes &setup, const Bytes &loop) : Fixture(tos) {
		if(!machine) return;
		put(Setup, setup);
		put(Loop, loop);
	}

	void put(uint32_t address, const Bytes &bytes) {
		put_byte(address, uint8_t(bytes.size() >> 8));
		put_byte(address + 1, uint8_t(bytes.size()));
		for(size_t index = 0; index < bytes.size(); ++index)
			put_byte(address + 2 + uint32_t(index), bytes[index]);
	}
	void put_byte(uint32_t address, uint8_t byte) {
		uint16_t &word = machine->ram()[address >> 1];
		word = (address & 1) ? uint16_t((word & 0xff00) | byte) : uint16_t((word & 0x00ff) | (byte << 8));
	}

	uint32_t received() const {
		return received_in([this](uint32_t address) { return word(address); });
	}
	uint8_t ring(uint32_t index) const {
		return ring_in([this](uint32_t address) { return word(address); }, index);
	}
	void run(double seconds) { machine->run_for_cycles(Cycles(int(ConcreteMachine::ClockRate * seconds))); }
	// `cycles` in runs of `length`; after each run of one cycle every chip is brought to the present.
	void run_cycles(int cycles, int length) {
		for(int done = 0; done < cycles; done += length) {
			machine->run_for_cycles(Cycles(std::min(length, cycles - done)));
			if(length == 1) machine->flush_output(0);
		}
	}
	Kept kept() const {
		const auto &ram = machine->ram();
		return {std::vector<uint16_t>(ram.begin(), ram.begin() + TimesEnd / 2)};
	}
};

// `run` makes a machine, runs it in runs of the length given and answers what it left. Runs of each of
// `lengths` must leave what single steps leave, which is answered.
Kept expect_every_length_alike(const std::function<Kept(int)> &run, std::initializer_list<int> lengths) {
	const Kept reference = run(1);
	for(const int length : lengths) {
		const Kept got = run(length);
		if(got.words.size() != reference.words.size()) {
			ADD_FAILURE() << "runs of " << length << " left nothing";
			continue;
		}
		const auto difference =
		    std::mismatch(got.words.begin(), got.words.end(), reference.words.begin()).first - got.words.begin();
		EXPECT_EQ(size_t(difference), got.words.size())
		    << "runs of " << length << " differ first at byte 0x" << std::hex << 2 * difference;
	}
	return reference;
}

TEST(AtariSTKeyboard, AtAZeroThresholdPacketsFollowEachOtherAtTheLinkRate) {
	const auto tos = keyboard_test_rom();
	if(tos.empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the keyboard stand-in TOS was not assembled (binutils for m68k)";

	// The keyboard reports relative motion from power on; with thresholds of 0 every look at the mouse
	// finds something to send, so from the command on a packet of no motion goes each time the last has
	// gone out, and the program receives them, tenth of a second after tenth, nearly as fast as the link
	// can carry bytes.
	Link link(tos, {0x0b, 0x00, 0x00}, {});
	ASSERT_NE(link.machine, nullptr);
	link.run(0.01);
	uint32_t previous = link.received();
	constexpr int Tenths = 10;
	for(int tenth = 1; tenth <= Tenths; ++tenth) {
		link.run(0.1);
		const uint32_t now = link.received();
		ASSERT_GE(now - previous, uint32_t(0.09 * BytesPerSecond)) << "in tenth " << tenth;
		ASSERT_LE(now - previous, uint32_t(0.1 * BytesPerSecond) + 1) << "in tenth " << tenth;
		previous = now;
	}
	for(uint32_t index = 0; index < previous; ++index)
		ASSERT_EQ(link.ring(index), index % 3 ? 0x00 : 0xf8) << "byte " << index;
}

TEST(AtariSTKeyboard, WhatACommandLetsGoArrivesWhenSingleStepsHaveIt) {
	const auto tos = keyboard_test_rom();
	if(tos.empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the keyboard stand-in TOS was not assembled (binutils for m68k)";

	// A command that lets the keyboard send what it had held back (motion under the old threshold, what
	// absolute mode left over, a button pressed while reporting was off) or that makes it send at every
	// look (a zero threshold) has the packet go as soon as the keyboard has acted on it, while the
	// keyboard is otherwise idle. The stand-in notes when each byte comes, and runs of every length must
	// leave the RAM that single steps leave. The host's input lands at a time every run length meets.
	constexpr int Total = 240'000;
	const Bytes pad{0x07, 0x00, 0x07, 0x00, 0x07, 0x00}; // commands that take a byte and do nothing
	const auto with_pad = [&](Bytes before, const Bytes &after) {
		before.insert(before.end(), pad.begin(), pad.end());
		before.insert(before.end(), after.begin(), after.end());
		return before;
	};
	struct Case {
		std::string name;
		Bytes setup;
		int input_at;
		std::function<void(Inputs::Mouse &)> input;
		Bytes first;
	};
	const Case cases[] = {
	    {"a zero threshold", {0x0b, 0, 0}, 0, nullptr, {0xf8, 0, 0}},
	    {"a lower threshold under waiting motion",
	     with_pad({0x0b, 5, 5}, {0x0b, 1, 1}),
	     60'000,
	     [](Inputs::Mouse &mouse) { mouse.move(3, 0); },
	     {0xf8, 3, 0}},
	    {"relative mode after absolute left motion over",
	     with_pad({0x09, 0x01, 0x40, 0x00, 0xc8, 0x0c, 4, 4}, {0x08}),
	     120'000,
	     [](Inputs::Mouse &mouse) { mouse.move(7, 0); },
	     {0xf8, 3, 0}},
	    {"relative mode after a button pressed while reporting was off",
	     with_pad({0x12}, {0x08}),
	     60'000,
	     [](Inputs::Mouse &mouse) { mouse.set_button_pressed(0, true); },
	     {0xfa, 0, 0}},
	};

	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		const Kept reference = expect_every_length_alike(
		    [&](int length) {
			    Link link(tos, test.setup, {});
			    if(!link.machine) return Kept{};
			    link.run_cycles(test.input_at, length);
			    if(test.input) test.input(link.machine->get_mouse());
			    link.run_cycles(Total - test.input_at, length);
			    return link.kept();
		    },
		    {3, 40, 1'000, 20'000});
		ASSERT_FALSE(reference.words.empty());
		ASSERT_GE(reference.received(), 3u);
		EXPECT_EQ(Bytes({reference.ring(0), reference.ring(1), reference.ring(2)}), test.first);
	}
}

TEST(AtariSTKeyboard, TheTimeOfDayTicksWhenSingleStepsSeeItTick) {
	const auto tos = keyboard_test_rom();
	if(tos.empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the keyboard stand-in TOS was not assembled (binutils for m68k)";

	// The program asks for the time of day over and over, as fast as the answers can come back, across
	// the keyboard's first second (it comes a second after power on and nothing brings it nearer, so the
	// test is long). Up to just before it the machine runs in runs of 20,000 cycles; from there, in runs
	// of each length and in one run, the RAM left must be that which single steps leave, the answers
	// turning from 00:00:00 to 00:00:01 at the same request.
	constexpr int Before = 7'920'000, After = 300'000;
	const Kept reference = expect_every_length_alike(
	    [&](int length) {
		    Link link(tos, {}, {0x1c, 0x07, 0x00, 0x07, 0x00, 0x07, 0x00});
		    if(!link.machine) return Kept{};
		    link.run_cycles(Before, 20'000);
		    link.run_cycles(After, length);
		    return link.kept();
	    },
	    {3, 40, 1'000, 20'000, After});
	ASSERT_FALSE(reference.words.empty());
	// Each answer is 0xFC and six BCD fields, the seconds last.
	const uint32_t answers = reference.received() / 7;
	ASSERT_GE(answers, 100u);
	for(uint32_t answer = 0; answer < answers; ++answer)
		ASSERT_EQ(reference.ring(answer * 7), 0xfc) << "answer " << answer;
	EXPECT_EQ(reference.ring(6), 0x00);
	EXPECT_EQ(reference.ring(answers * 7 - 1), 0x01);
}

TEST(AtariSTKeyboard, AFloodOfRequestsLeavesTheLinkHoldingNoMoreThanTheKeyboardQueues) {
	const auto tos = keyboard_test_rom();
	if(tos.empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the keyboard stand-in TOS was not assembled (binutils for m68k)";

	// Requests whose answers are longer than they are, sent without end as fast as the link takes them;
	// the program reads every answer, but the keyboard is asked for more than the link can carry. It
	// holds 64 bytes at most, twenty events each on the line, and the line keeps no more than as many
	// again of those that have gone: what it holds stops growing once that is reached.
	struct Flood {
		std::string name;
		Bytes setup, loop;
	};
	for(const Flood &flood : {
	        Flood{"the time of day", {}, {0x1c}},
	        Flood{"joystick interrogation", {0x15}, {0x16}},
	        Flood{"the absolute position", {0x09, 0x01, 0x40, 0x00, 0xc8}, {0x0d}},
	    }) {
		SCOPED_TRACE(flood.name);
		Link link(tos, flood.setup, flood.loop);
		ASSERT_NE(link.machine, nullptr);
		const auto &line = link.machine->keyboard_output_line();

		link.run(0.2);
		const size_t capacity = line.event_capacity();
		EXPECT_LE(capacity, size_t(4 * 64 * 20));
		link.run(0.4);
		EXPECT_EQ(line.event_capacity(), capacity) << "the line's storage went on growing";
		EXPECT_LE(line.write_data_time_remaining(), HalfCycles(64 * 20));
		EXPECT_GE(link.received(), uint32_t(0.55 * BytesPerSecond)) << "the answers did not keep coming";
	}
}

} // namespace
