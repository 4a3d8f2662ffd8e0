// The Atari ST's bus: the stand-in TOS of roms/bustest.s probes the memory map, the byte lanes and the
// DMA address counter as the processor sees them and times the video at each field frequency; single
// bus cycles check the slot alignment and the interrupt acknowledge.

#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "tests/machines/HarnessPicture.hpp"
#include "tests/machines/atarist/AtariSTFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace AtariSTTest;
using Microcycle = CPU::MC68000::Microcycle;
using Device = Atari::ST::ConcreteMachine::BusDevice;

constexpr uint32_t Results = 0x1000;
constexpr uint32_t Done = 0x0ffe;

// One run of the stand-in TOS on a 512 KB machine, shared by the tests that read its results.
class BusTestROM : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		const auto rom = bus_test_rom();
		if(rom.empty()) return;
		fixture_ = new Fixture(rom);
		if(fixture_->machine) finished_ = fixture_->run_until(Done, 0xd0de, 5.0);
	}
	static void TearDownTestSuite() {
		delete fixture_;
		fixture_ = nullptr;
	}
	void SetUp() override {
		if(!fixture_) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in TOS was not assembled";
		ASSERT_TRUE(fixture_->machine);
		ASSERT_TRUE(finished_) << "the stand-in TOS did not finish";
	}

	// Word `index` of the results table.
	static uint16_t result(int index) { return fixture_->word(Results + uint32_t(index) * 2); }

	static Fixture *fixture_;
	static bool finished_;
};
Fixture *BusTestROM::fixture_ = nullptr;
bool BusTestROM::finished_ = false;

TEST_F(BusTestROM, MemoryMapAndBusErrors) {
	const uint16_t tos_first_word = 0x0000; // the high word of the reset stack pointer, 0x8000
	struct Expectation {
		const char *what;
		int index;
		uint16_t value;
	};
	const Expectation expectations[] = {
	    {"0x400000 bus error", 0, 1},
	    {"0x400000 never read", 1, 0x5555},
	    {"0x080000 no bus error", 2, 0},
	    {"0x080000 reads all ones", 3, 0xffff},
	    {"write 0x080000 no bus error", 4, 0},
	    {"0x080000 still all ones", 6, 0xffff},
	    {"write TOS no bus error", 7, 0},
	    {"TOS unchanged", 9, tos_first_word},
	    {"write cartridge no bus error", 10, 0},
	    {"cartridge reads all ones", 12, 0xffff},
	    {"write reset vector no bus error", 13, 0},
	    {"reset vector stays TOS's", 15, 0x8000},
	    {"RAM keeps what was written", 18, 0x4321},
	    {"user 0x400 bus error", 19, 1},
	    {"user 0x800 fine", 21, 0},
	    {"user I/O bus error", 23, 1},
	    {"user TOS fine", 25, 0},
	    {"user TOS read", 26, tos_first_word},
	    {"no blitter: bus error", 75, 1},
	    {"no blitter: never read", 76, 0x5555},
	    {"no clock chip: bus error", 77, 1},
	    {"no DMA sound: bus error", 79, 1},
	};
	for(const auto &expectation : expectations) {
		EXPECT_EQ(result(expectation.index), expectation.value) << expectation.what;
	}
}

TEST_F(BusTestROM, ByteLanes) {
	struct Expectation {
		const char *what;
		int index;
		uint16_t value;
	};
	// Byte reads change only the low byte of the 0x5555 the probe starts with.
	const Expectation expectations[] = {
	    {"MFP GPIP on the odd byte", 28, 0x55fe},
	    {"MFP's even byte", 30, 0x55ff},
	    {"MFP word", 32, 0xfffe},
	    {"keyboard ACIA status on the even byte", 34, 0x5502},
	    {"keyboard ACIA's odd byte", 36, 0x55ff},
	    {"keyboard ACIA word", 38, 0x02ff},
	    {"MIDI ACIA status", 40, 0x5502},
	    {"YM register on the even byte", 42, 0x552a},
	    {"YM's odd byte", 44, 0x55ff},
	    {"YM word", 46, 0x2aff},
	    {"YM data written at 0xFF88FE", 48, 0x5515},
	    {"video base, odd byte", 50, 0x5512},
	    {"video base, even byte", 52, 0x55ff},
	    {"video base word", 54, 0xff12},
	    {"nothing at 0xFF8000", 56, 0xffff},
	    {"nothing at 0xFF8264", 58, 0xffff},
	    {"DMA status at rest", 60, 0xfff9},
	};
	for(const auto &expectation : expectations) {
		EXPECT_EQ(result(expectation.index), expectation.value) << expectation.what;
		EXPECT_EQ(result(expectation.index - 1), 0) << expectation.what << ": bus error";
	}
}

TEST_F(BusTestROM, DMAAddressRipplesAndCountsSectors) {
	EXPECT_EQ(result(62), 0x5501) << "bit 15 falling counted into the high byte";
	EXPECT_EQ(result(64), 0x5500);
	EXPECT_EQ(result(66), 0x5510);
	EXPECT_EQ(result(68), 0x5501) << "bit 7 falling counted into the middle byte";
	EXPECT_EQ(result(70), 0x5500) << "bit 0 always clear";
	EXPECT_EQ(result(72), 2) << "sector count";
	EXPECT_EQ(result(74), 0xfffb) << "status with a count";
}

TEST_F(BusTestROM, VideoTimingPerFieldFrequency) {
	struct Mode {
		const char *name;
		int lines, display_lines, cycles_per_frame;
	} modes[] = {
	    {"50 Hz", 313, 200, 313 * 512},
	    {"60 Hz", 263, 200, 263 * 508},
	    {"72 Hz", 500, 400, 500 * 224},
	};
	for(int mode = 0; mode < 3; mode++) {
		const auto &expected = modes[mode];
		const int base = 0x80 + mode * 5;
		EXPECT_EQ(result(base), expected.lines) << expected.name << ": horizontal blanks a frame";
		EXPECT_EQ(result(base + 1), expected.display_lines & 0xff) << expected.name << ": timer B events a frame";
		EXPECT_EQ(result(base + 2), 0) << expected.name << ": horizontal blanks taken under mask 3";

		// An 18-cycle loop that reads TOS runs at its own speed; reading RAM, its access waits for the
		// processor's slot and every pass takes 20 cycles. The vertical blank's own handler costs the rest.
		const int tos_loop = result(base + 3), ram_loop = result(base + 4);
		EXPECT_LE(tos_loop * 18, expected.cycles_per_frame) << expected.name;
		EXPECT_GE(tos_loop * 18, expected.cycles_per_frame - 300) << expected.name;
		EXPECT_LE(ram_loop * 20, expected.cycles_per_frame) << expected.name;
		EXPECT_GE(ram_loop * 20, expected.cycles_per_frame - 300) << expected.name;
	}
}

// MARK: - Single bus cycles.

struct CycleRig {
	explicit CycleRig(const std::vector<uint8_t> &rom) : fixture(rom) {}

	// Brings the bus phase to `phase` (mod 8) with an idle cycle, then makes an address cycle of 4
	// half-cycles to `address` so that it ends at `end_phase`; returns the delay it asked for.
	int64_t address_cycle(uint32_t address, int end_phase) {
		Microcycle idle;
		idle.operation = Microcycle::Idle;
		idle.length = HalfCycles(8 + ((end_phase - 4 - int(fixture.machine->bus_phase())) & 7));
		fixture.machine->perform_bus_cycle<Microcycle::Idle>(idle, 1);

		Microcycle cycle;
		cycle.operation = Microcycle::NewAddress | Microcycle::Read | Microcycle::IsData;
		cycle.length = HalfCycles(4);
		cycle.address = &address;
		return fixture.machine->perform_bus_cycle<Microcycle::AnyOperation>(cycle, 1).as_integral();
	}

	Fixture fixture;
};

TEST(AtariSTBus, ProcessorSlotAlignmentByPhase) {
	CycleRig rig(std::vector<uint8_t>(196608, 0));
	ASSERT_TRUE(rig.fixture.machine);
	for(int phase = 0; phase < 8; phase++) {
		const int64_t expected = phase <= 3 ? 4 - phase : 0;
		EXPECT_EQ(rig.address_cycle(0x001000, phase), expected) << "RAM at phase " << phase;
		EXPECT_EQ(rig.address_cycle(0xff8260, phase), expected) << "shift mode at phase " << phase;
		EXPECT_EQ(rig.address_cycle(0xff8240, phase), 0) << "palette at phase " << phase;
		EXPECT_EQ(rig.address_cycle(0xfc0000, phase), 0) << "TOS at phase " << phase;
		EXPECT_EQ(rig.address_cycle(0x080000, phase), 0) << "no RAM at phase " << phase;
	}
}

TEST(AtariSTBus, MemoryMapBySizeAndTOSVersion) {
	const std::vector<uint8_t> tos(196608, 0);
	struct Case {
		Target::MemorySize size;
		uint32_t first_missing;
	} cases[] = {
	    {Target::MemorySize::FiveHundredAndTwelveKilobytes, 0x080000},
	    {Target::MemorySize::OneMegabyte, 0x100000},
	    {Target::MemorySize::FourMegabytes, 0x400000},
	};
	for(const auto &c : cases) {
		Fixture fixture(tos, c.size);
		ASSERT_TRUE(fixture.machine);
		EXPECT_EQ(fixture.machine->device_at(c.first_missing - 0x10000), Device::RAM);
		EXPECT_EQ(fixture.machine->device_at(c.first_missing),
		          c.first_missing == 0x400000 ? Device::Unassigned : Device::MissingRAM);
		EXPECT_EQ(fixture.machine->device_at(0xf90000), Device::Unassigned);
		EXPECT_EQ(fixture.machine->device_at(0xfa0000), Device::Cartridge);
		EXPECT_EQ(fixture.machine->device_at(0xfe0000), Device::ROM);
		EXPECT_EQ(fixture.machine->device_at(0xff0000), Device::IO);
		ASSERT_EQ(fixture.requested.size(), 1u);
		EXPECT_EQ(fixture.requested[0], ROM::Name::AtariSTTOS100);
	}

	Fixture tos104(tos, Target::MemorySize::OneMegabyte, {}, Target::TOSVersion::TOS104);
	ASSERT_EQ(tos104.requested.size(), 1u);
	EXPECT_EQ(tos104.requested[0], ROM::Name::AtariSTTOS104);

	Fixture missing({});
	EXPECT_FALSE(missing.handle);
	EXPECT_EQ(missing.error, Machine::Error::MissingROMs);
}

TEST(AtariSTBus, BlankInterruptsLatchUntilAcknowledged) {
	Fixture fixture(std::vector<uint8_t>(196608, 0));
	ASSERT_TRUE(fixture.machine);
	auto &machine = *fixture.machine;

	// Run the video, idle, until both the horizontal and the vertical blank have been seen.
	Microcycle idle;
	idle.operation = Microcycle::Idle;
	idle.length = HalfCycles(8);
	for(int step = 0; step < 2 * 313 * 1024 / 8 && machine.interrupt_level() != 4; step++)
		machine.perform_bus_cycle<Microcycle::Idle>(idle, 1);
	ASSERT_EQ(machine.interrupt_level(), 4);

	const auto acknowledge = [&](int level) {
		uint32_t address = 0xffff'fff1 | uint32_t(level << 1);
		uint16_t value = 0xffff;
		Microcycle cycle;
		cycle.address = &address;
		cycle.value = &value;
		cycle.operation = Microcycle::AcknowledgeAddress;
		machine.perform_bus_cycle<Microcycle::AcknowledgeAddress>(cycle, 1);
		const bool autovectored = machine.processor().vpa;
		cycle.operation = Microcycle::AcknowledgeRead;
		machine.perform_bus_cycle<Microcycle::AcknowledgeRead>(cycle, 1);
		return autovectored && machine.processor().vpa;
	};
	EXPECT_TRUE(acknowledge(4));
	EXPECT_EQ(machine.interrupt_level(), 2) << "the horizontal blank stays pending";
	EXPECT_TRUE(acknowledge(2));
	EXPECT_EQ(machine.interrupt_level(), 0);

	// The MFP, with nothing to say, ends its acknowledge with a bus error: a spurious interrupt.
	acknowledge(6);
	EXPECT_TRUE(machine.processor().bus_error);
}

#ifdef VYBRM_HOST_PATH
// The harness's picture of the stand-in TOS's bars, in low, medium and high resolution in turn: a row's
// runs of colour, left to right.
struct ColourRun {
	uint32_t colour;
	int width;
};
std::vector<ColourRun> row_runs(const HarnessPicture::Picture &picture, int y) {
	std::vector<ColourRun> runs;
	for(int x = 0; x < picture.width; ++x) {
		const uint32_t colour = picture.colour(x, y);
		if(runs.empty() || runs.back().colour != colour) {
			runs.push_back({colour, 1});
		} else {
			++runs.back().width;
		}
	}
	return runs;
}

// The middle row's runs less the first and last, where the border joins them.
std::vector<ColourRun> middle_row_runs(const HarnessPicture::Picture &picture) {
	std::vector<ColourRun> runs = row_runs(picture, picture.height / 2);
	if(runs.size() >= 2) runs = std::vector<ColourRun>(runs.begin() + 1, runs.end() - 1);
	return runs;
}

// The colour index of each 16-pixel word column of the bars, as the shifter reads the words in `planes`
// planes: group g of four words holds plane p all ones where bit p of g is set.
std::vector<int> bar_indices(int planes) {
	std::vector<int> indices;
	for(int column = 0; column < 80 / planes; ++column) {
		int index = 0;
		for(int plane = 0; plane < planes; ++plane) {
			const int word = column * planes + plane;
			index |= ((word / 4 >> (word % 4)) & 1) << plane;
		}
		indices.push_back(index);
	}
	return indices;
}

TEST(AtariSTHarness, TheStandInTOSBarsInEachResolution) {
	auto rom = bus_test_rom();
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in TOS was not assembled";
	rom.resize(192 * 1024);
	TemporaryDirectory folder;
	folder.write("st/tos100.img", rom);
	const auto picture_at = [&](const char *seconds) {
		const auto png = folder / (std::string("st") + seconds + ".png");
		const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_atarist --system-dir '" +
		                            (folder / "st").string() + "' --seconds " + seconds + " --png '" + png.string() +
		                            "' > /dev/null 2>&1";
		EXPECT_EQ(std::system(command.c_str()), 0) << command;
		return HarnessPicture::read_png(png);
	};

	// Low resolution: twenty bars of colours 0..15, 0..3, the first joined to the border; all runs the
	// same width, each colour its own.
	const auto low = middle_row_runs(picture_at("1.0"));
	ASSERT_EQ(low.size(), size_t(19)) << "bars 1 to 19";
	const int bar = low[0].width; // 16 pixels of 320
	std::vector<uint32_t> palette(16);
	for(size_t index = 0; index < low.size(); ++index) {
		EXPECT_NEAR(low[index].width, bar, 1) << index;
		const int colour = int(index + 1) & 15;
		if(index + 1 < 16) {
			palette[size_t(colour)] = low[index].colour;
		} else {
			EXPECT_EQ(low[index].colour, colour ? palette[size_t(colour)] : palette[0]) << index;
		}
	}
	palette[0] = low[15].colour;
	for(size_t a = 0; a < 16; ++a)
		for(size_t b = a + 1; b < 16; ++b)
			EXPECT_NE(palette[a], palette[b]) << a << " and " << b;

	// Medium resolution, the same words: 40 columns of 16 pixels of 640 in the first four colours.
	std::vector<ColourRun> expected;
	for(const int index : bar_indices(2)) {
		if(!expected.empty() && expected.back().colour == palette[size_t(index)]) {
			expected.back().width += bar / 2;
		} else {
			expected.push_back({palette[size_t(index)], bar / 2});
		}
	}
	expected = std::vector<ColourRun>(expected.begin() + 1, expected.end() - 1);
	const auto medium = middle_row_runs(picture_at("1.5"));
	ASSERT_EQ(medium.size(), expected.size());
	for(size_t index = 0; index < medium.size(); ++index) {
		EXPECT_EQ(medium[index].colour, expected[index].colour) << index;
		EXPECT_NEAR(medium[index].width, expected[index].width, 2 + expected[index].width / 16) << index;
	}

	// High resolution: one plane of 640 pixels, 40 words a line, so that each line of the bars is two
	// lines here, its first 40 words and its last; a set bit black, a clear one white. The monochrome
	// picture has no border: each row is one of the two halves whole, edge to edge, its first word at the
	// left edge and its last at the right, every run of words ending where its last word does. Rows
	// about the middle show both halves.
	const auto high = picture_at("2.0");
	ASSERT_GT(high.width, 0);
	// Each run of words of a half: its colour and the number of words up to its end.
	struct WordRun {
		uint32_t colour;
		int end;
	};
	const auto half_runs = [](int half) {
		std::vector<WordRun> runs;
		for(int word = 0; word < 40; ++word) {
			const int index = half * 40 + word;
			const uint32_t colour = ((index / 4 >> (index % 4)) & 1) ? 0x000000 : 0xffffff;
			if(runs.empty() || runs.back().colour != colour) runs.push_back({colour, 0});
			runs.back().end = word + 1;
		}
		return runs;
	};
	bool seen[2] = {};
	for(int y = high.height / 2 - 4; y <= high.height / 2 + 4; ++y) {
		const auto runs = row_runs(high, y);
		for(const int half : {0, 1}) {
			const auto line = half_runs(half);
			if(runs.size() != line.size()) continue;
			bool matched = true;
			int end = 0;
			for(size_t index = 0; index < runs.size() && matched; ++index) {
				end += runs[index].width;
				matched =
				    runs[index].colour == line[index].colour && std::abs(end - line[index].end * high.width / 40) <= 2;
			}
			seen[half] |= matched;
		}
	}
	EXPECT_TRUE(seen[0]) << "the first 40 words, whole";
	EXPECT_TRUE(seen[1]) << "the last 40 words, whole";
	for(const ColourRun &run : row_runs(high, high.height / 2))
		EXPECT_TRUE(run.colour == 0x000000 || run.colour == 0xffffff) << std::hex << run.colour;
}
#endif

} // namespace
