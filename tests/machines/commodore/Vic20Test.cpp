// The Vic-20 over a stand-in kernel: booting to a known screen, the raster against the processor, the
// memory map, the I/O decode, the keyboard and typing, Restore, cartridges and the tape traps.

#include "ProgramTape.hpp"
#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "TimerLog.hpp"
#include "Vic20Fixture.hpp"

#include "machines/MachineForTarget.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "storage/tape/CommodoreSignal.hpp"
#include "storage/tape/formats/CSW.hpp"
#include "storage/tape/formats/CommodoreTAP.hpp"
#include "storage/tape/formats/PRG.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

using namespace Vic20Test;

namespace {

#define REQUIRE_ROMS()                                                                                                 \
	if(!have_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled (ca65 missing)"

void run_seconds(Commodore::Vic20::ConcreteMachine &machine, double seconds) {
	machine.run_for_cycles(Cycles(int64_t(machine.clock_rate() * seconds)));
	machine.flush_output(MachineTypes::TimedMachine::Output::Video);
}

std::vector<uint8_t> screen_codes(const Commodore::Vic20::ConcreteMachine &machine, uint16_t address, size_t count) {
	return {machine.ram().begin() + address, machine.ram().begin() + address + long(count)};
}

} // namespace

// MARK: - Boot and raster.

struct VideoSystemCase {
	Region region;
	double clock_rate;
	int cycles_per_line;
	int lines_per_field;
};

class Vic20VideoSystems : public ::testing::TestWithParam<VideoSystemCase> {};

TEST_P(Vic20VideoSystems, BootsToItsScreenWithTheRasterTimedAgainstTheProcessor) {
	REQUIRE_ROMS();
	const auto &expected = GetParam();
	auto machine = make(target_for(expected.region));
	EXPECT_EQ(machine->clock_rate(), expected.clock_rate);
	run_seconds(*machine, 0.5);

	// The kernel's picture: HELLO in screen codes, blue characters.
	EXPECT_EQ(screen_codes(*machine, 0x1e00, 6), (std::vector<uint8_t>{8, 5, 12, 12, 15, 0x20}));
	EXPECT_EQ(machine->colour_ram()[0x200], 6);

	// 256 samples of register 4 (the line halved), 14 cycles apart: the mean distance between changes is
	// two lines.
	const auto samples = screen_codes(*machine, 0x1000, 256);
	int first = -1, last = -1, changes = 0;
	for(int index = 1; index < 256; index++) {
		if(samples[size_t(index)] == samples[size_t(index) - 1]) continue;
		EXPECT_EQ(uint8_t(samples[size_t(index)] - samples[size_t(index) - 1]), 1) << "at sample " << index;
		if(first < 0) first = index;
		last = index;
		++changes;
	}
	ASSERT_GT(changes, 10);
	const double cycles_per_pair = double(last - first) * 14.0 / double(changes - 1);
	EXPECT_NEAR(cycles_per_pair, 2.0 * expected.cycles_per_line, 1.0);

	// A whole field, as passes of a 12-cycle loop (13 when its counter's high byte moves).
	const int passes = machine->ram()[0x10] | (machine->ram()[0x11] << 8);
	const int field_cycles = passes * 12 + (passes >> 8);
	EXPECT_NEAR(field_cycles, expected.cycles_per_line * expected.lines_per_field, 24);

	// The CRT is fed the same field.
	EXPECT_NEAR(machine->get_scan_status().field_duration, double(expected.cycles_per_line * expected.lines_per_field),
	            double(expected.cycles_per_line));
}

INSTANTIATE_TEST_SUITE_P(Regions, Vic20VideoSystems,
                         ::testing::Values(VideoSystemCase{Region::European, 1'108'404.0, 71, 312},
                                           VideoSystemCase{Region::American, 1'022'727.0, 65, 261},
                                           VideoSystemCase{Region::Japanese, 1'022'727.0, 65, 261},
                                           VideoSystemCase{Region::Swedish, 1'108'404.0, 71, 312}));

// MARK: - Memory.

struct ExpansionCase {
	const char *name;
	bool bank0, bank1, bank2, bank3, bank5;
};

class Vic20Expansions : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(Vic20Expansions, RAMAppearsOnlyWhereFitted) {
	REQUIRE_ROMS();
	const auto &expansion = GetParam();
	Target target;
	target.enabled_ram.bank0 = expansion.bank0;
	target.enabled_ram.bank1 = expansion.bank1;
	target.enabled_ram.bank2 = expansion.bank2;
	target.enabled_ram.bank3 = expansion.bank3;
	target.enabled_ram.bank5 = expansion.bank5;
	auto machine = make(target);

	struct Block {
		uint16_t start, end;
		bool fitted;
	};
	const Block blocks[] = {
	    {0x0000, 0x03ff, true},
	    {0x0400, 0x0fff, expansion.bank0},
	    {0x1000, 0x1fff, true},
	    {0x2000, 0x3fff, expansion.bank1},
	    {0x4000, 0x5fff, expansion.bank2},
	    {0x6000, 0x7fff, expansion.bank3},
	    {0xa000, 0xbfff, expansion.bank5},
	};
	for(const auto &block : blocks) {
		for(const uint16_t address : {block.start, uint16_t(block.start + 0x155), block.end}) {
			bus_write(*machine, address, 0x5a);
			EXPECT_EQ(bus_read(*machine, address), block.fitted ? 0x5a : 0xff)
			    << expansion.name << " at " << std::hex << address;
		}
	}

	// ROM stays ROM; the colour RAM keeps whole bytes.
	const uint8_t kernel_byte = bus_read(*machine, 0xfffc);
	bus_write(*machine, 0xfffc, uint8_t(~kernel_byte));
	EXPECT_EQ(bus_read(*machine, 0xfffc), kernel_byte);
	bus_write(*machine, 0x8008, 0x77);
	EXPECT_EQ(bus_read(*machine, 0x8008), 0x01) << "character ROM";
	bus_write(*machine, 0x9400, 0xa7);
	EXPECT_EQ(bus_read(*machine, 0x9400), 0xa7);
	EXPECT_EQ(bus_read(*machine, 0x9800), 0xff);
}

INSTANTIATE_TEST_SUITE_P(Maps, Vic20Expansions,
                         ::testing::Values(ExpansionCase{"unexpanded", false, false, false, false, false},
                                           ExpansionCase{"3K", true, false, false, false, false},
                                           ExpansionCase{"8K", false, true, false, false, false},
                                           ExpansionCase{"16K", false, true, true, false, false},
                                           ExpansionCase{"24K", false, true, true, true, false},
                                           ExpansionCase{"35K", true, true, true, true, true},
                                           ExpansionCase{"bank 5 alone", false, false, false, false, true}));

TEST(Vic20, IODecodeSelectsByAddressBits) {
	REQUIRE_ROMS();
	auto machine = make(Target());

	bus_write(*machine, 0x9001, 0xf3); // 6560 register 1 alone
	bus_write(*machine, 0x9113, 0xff); // user-port VIA: port A all outputs
	bus_write(*machine, 0x9111, 0x3c); // ... driving 0x3c
	bus_write(*machine, 0x9122, 0xff); // keyboard VIA: port B all outputs
	bus_write(*machine, 0x9120, 0xf0); // ... driving 0xf0
	EXPECT_EQ(bus_read(*machine, 0x9001), 0xf3);
	EXPECT_EQ(bus_read(*machine, 0x9011), 0xf3 & 0x3c) << "6560 register 1 AND user-port VIA port A";
	EXPECT_EQ(bus_read(*machine, 0x9130), 0xf0) << "both VIAs' port B: inputs 0xff AND 0xf0";
	EXPECT_EQ(bus_read(*machine, 0x9101), 0xff) << "bit 8 set and neither VIA";
	EXPECT_EQ(bus_read(*machine, 0x9111), 0x3c);

	// A write selecting both VIAs reaches both.
	bus_write(*machine, 0x9133, 0x55);
	EXPECT_EQ(bus_read(*machine, 0x9113), 0x55);
	EXPECT_EQ(bus_read(*machine, 0x9123), 0x55);
}

TEST(Vic20, CartridgeReadsOverBankFiveRAMWhichStillTakesWrites) {
	REQUIRE_ROMS();
	Target target;
	target.enabled_ram.bank5 = true;
	std::vector<uint8_t> image(3000);
	for(size_t index = 0; index < image.size(); index++)
		image[index] = uint8_t(index * 7);
	target.media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(
	    std::vector<Storage::Cartridge::Cartridge::Segment>{{0xa000, 0xa000 + 3000, image}}));
	auto machine = make(target);

	EXPECT_EQ(bus_read(*machine, 0xa005), uint8_t(5 * 7));
	bus_write(*machine, 0xa005, 0x99);
	EXPECT_EQ(bus_read(*machine, 0xa005), uint8_t(5 * 7));
	EXPECT_EQ(machine->ram()[0xa005], 0x99);

	// Two whole KB of the image are mapped; the rest of the area is the RAM beneath.
	EXPECT_EQ(bus_read(*machine, 0xa7ff), uint8_t(0x7ff * 7));
	bus_write(*machine, 0xa805, 0x42);
	EXPECT_EQ(bus_read(*machine, 0xa805), 0x42);
}

// MARK: - Keyboard, typing and Restore.

TEST(Vic20, TypedTextReachesTheKernelsKeyboardScan) {
	REQUIRE_ROMS();
	Target target;
	target.load_command = L"Hello, 1A";
	auto machine = make(target);
	run_seconds(*machine, 1.0);
	// ',' and '1' as their own keys; 'H' and 'A' through the lower-case letters.
	EXPECT_EQ(screen_codes(*machine, 0x1e16, 9), (std::vector<uint8_t>{8, 5, 12, 12, 15, 0x2c, 0x20, 0x31, 1}));
	EXPECT_EQ(machine->key_columns(), (std::array<uint8_t, 8>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
}

TEST(Vic20, KeyboardMapping) {
	REQUIRE_ROMS();
	auto machine = make(Target());
	auto &keyboard = machine->get_keyboard();
	using K = Inputs::Keyboard::Key;

	// Holding Right while Left comes and goes: Left is shift + cursor right, and its release lets both go.
	keyboard.set_key_pressed(K::Right, 0, true, false);
	EXPECT_EQ(machine->key_columns()[2], 0x7f);
	keyboard.set_key_pressed(K::Left, 0, true, false);
	EXPECT_EQ(machine->key_columns()[2], 0x7f);
	EXPECT_EQ(machine->key_columns()[3], 0xfd);
	keyboard.set_key_pressed(K::Left, 0, false, false);
	EXPECT_EQ(machine->key_columns()[2], 0xff);
	EXPECT_EQ(machine->key_columns()[3], 0xff);
	keyboard.set_key_pressed(K::Right, 0, false, false);

	const Commodore::Vic20::KeyboardMapper mapper;
	EXPECT_EQ(mapper.mapped_key_for_key(K::Hash), Commodore::Vic20::KeyUpArrow);
	EXPECT_EQ(mapper.mapped_key_for_key(K::F10), Commodore::Vic20::KeyUpArrow);
	EXPECT_EQ(mapper.mapped_key_for_key(K::Backslash), Commodore::Vic20::KeyRestore);
	EXPECT_EQ(mapper.mapped_key_for_key(K::CapsLock), MachineTypes::MappedKeyboardMachine::KeyNotMapped);
	EXPECT_EQ(mapper.mapped_key_for_key(K::Insert), MachineTypes::MappedKeyboardMachine::KeyNotMapped);

	const Commodore::Vic20::CharacterMapper characters;
	EXPECT_EQ(std::vector<uint16_t>(characters.sequence_for(U'A').begin(), characters.sequence_for(U'A').end()),
	          std::vector<uint16_t>{Commodore::Vic20::KeyA});
	EXPECT_EQ(characters.sequence_for(U'£').size(), 1u);
	EXPECT_EQ(characters.sequence_for(U'£')[0], Commodore::Vic20::KeyPound);
	EXPECT_EQ(characters.sequence_for(U'?').size(), 2u);
	EXPECT_TRUE(characters.sequence_for(U'{').empty());
	EXPECT_FALSE(machine->can_type(U'{'));
	EXPECT_TRUE(machine->can_type(U'A'));
}

TEST(Vic20, RestoreRaisesCA1OfTheUserPortVIAAndOneNMI) {
	REQUIRE_ROMS();
	for(const bool positive_edge : {false, true}) {
		auto machine = make(Target());
		run_seconds(*machine, 0.3);
		bus_write(*machine, 0x911c, positive_edge ? 0x01 : 0x00); // PCR
		bus_write(*machine, 0x911e, 0x82);                        // enable CA1
		const uint8_t nmis = machine->ram()[0x13];

		machine->set_key_state(Commodore::Vic20::KeyRestore, true);
		EXPECT_EQ(machine->user_port_via_interrupt_flags() & 0x02, positive_edge ? 0x00 : 0x02)
		    << (positive_edge ? "positive" : "negative");
		machine->set_key_state(Commodore::Vic20::KeyRestore, false);
		EXPECT_EQ(machine->user_port_via_interrupt_flags() & 0x02, 0x02);

		machine->run_for_cycles(Cycles(100));
		EXPECT_EQ(machine->ram()[0x13], uint8_t(nmis + 1)) << "one NMI taken";
	}
}

// MARK: - The tape traps.

namespace {

// Where the stand-in kernel's tape code ends up: a header read and tested, none found, and the caller of
// a data read given back control.
constexpr uint16_t HeaderFound = 0xf7ba, NoHeader = 0xf7bd, DataReadReturned = 0xf900;

// Runs the kernel to its keyboard loop, then puts the processor at the header search with the tape playing.
void start_header_read(Commodore::Vic20::ConcreteMachine &machine, uint16_t buffer) {
	run_seconds(machine, 0.3);
	machine.set_fast_loading_for_testing(true);
	machine.tape().set_motor_control(true);
	machine.ram()[0xb2] = uint8_t(buffer);
	machine.ram()[0xb3] = uint8_t(buffer >> 8);
	machine.ram()[0x90] = 0xff;
	machine.registers().pc = 0xf7af;
}

} // namespace

TEST(Vic20, HeaderTrapWritesTheTapeHeaderIntoTheBuffer) {
	REQUIRE_ROMS();
	TemporaryDirectory folder;
	Target target;
	target.media.tapes.push_back(program_tape(folder, 0x1001, {1, 2, 3, 4}));
	auto machine = make(target);
	start_header_read(*machine, 0x033c);
	machine->registers().flags.carry = 1; // as the kernel may come with it: the trap gives the read's answer
	machine->run_for_cycles(Cycles(50));

	EXPECT_EQ(machine->ram()[0x033c], 3) << "a program to load where it says";
	EXPECT_EQ(machine->ram()[0x033d], 0x01);
	EXPECT_EQ(machine->ram()[0x033e], 0x10);
	EXPECT_EQ(machine->ram()[0x90], 0);
	EXPECT_EQ(machine->registers().pc, HeaderFound) << "the call was skipped and its test passed";
}

TEST(Vic20, HeaderTrapWithABufferAddressInROMWritesNothingOutsideRAM) {
	REQUIRE_ROMS();
	TemporaryDirectory folder;
	for(const uint16_t buffer : {uint16_t(0xffc0), uint16_t(0x9000), uint16_t(0xbff0)}) {
		Target target;
		target.enabled_ram.bank5 = true;
		target.media.tapes.push_back(program_tape(folder, 0x1001, {1, 2, 3, 4}));
		auto machine = make(target);
		start_header_read(*machine, buffer);
		const auto before = machine->ram();
		machine->run_for_cycles(Cycles(50));

		EXPECT_EQ(machine->peek(0xfffc), 0x00) << "the kernel is untouched";
		for(uint16_t address = 0; address < 0x10; address++)
			EXPECT_EQ(machine->ram()[address], before[address]) << "nothing wraps round to page zero";
		for(uint16_t address = 0x9000; address < 0x9400; address++)
			ASSERT_EQ(machine->ram()[address], before[address]) << "nothing is stored behind the I/O";
		if(buffer == 0xbff0) {
			// Bank 5 is RAM: the header's first sixteen bytes land there.
			EXPECT_EQ(machine->ram()[0xbff0], 3);
		}
		EXPECT_EQ(machine->registers().pc, HeaderFound);
	}
}

TEST(Vic20, HeaderTrapWithNoHeaderLeftLeavesTheTapeWhereItWas) {
	REQUIRE_ROMS();
	TemporaryDirectory folder;
	Target target;
	target.media.tapes.push_back(program_tape(folder, 0x1001, {1, 2, 3, 4}));
	auto machine = make(target);

	// Past the header and its copy: no further header.
	start_header_read(*machine, 0x033c);
	machine->run_for_cycles(Cycles(50));
	auto *const serialiser = machine->tape().get_serialiser();
	ASSERT_NE(serialiser, nullptr);
	Storage::Tape::Commodore::Parser parser(TargetPlatform::Vic20);
	ASSERT_TRUE(parser.get_next_data(*serialiser));
	const uint64_t offset = serialiser->get_offset();

	machine->ram()[0x033c] = 0xee;
	machine->ram()[0x90] = 0xff;
	machine->registers().pc = 0xf7af;
	machine->registers().flags.carry = 0;
	machine->run_for_cycles(Cycles(50));
	EXPECT_EQ(serialiser->get_offset(), offset);
	EXPECT_EQ(machine->ram()[0x033c], 0xee);
	EXPECT_EQ(machine->ram()[0x90], 0);
	EXPECT_EQ(machine->registers().pc, NoHeader) << "the kernel hears that the read failed";
}

namespace {

// Past the header, puts the processor at the data read, to load from `start` up to `end`.
void start_data_read(Commodore::Vic20::ConcreteMachine &machine, uint16_t start, uint16_t end) {
	start_header_read(machine, 0x033c);
	machine.run_for_cycles(Cycles(50));
	machine.ram()[0xc1] = uint8_t(start);
	machine.ram()[0xc2] = uint8_t(start >> 8);
	machine.ram()[0xae] = uint8_t(end);
	machine.ram()[0xaf] = uint8_t(end >> 8);
	machine.ram()[0x90] = 0;
	machine.registers().pc = 0xf8f0;
}

} // namespace

TEST(Vic20, DataTrapStopsOneByteBeforeTheEndAddress) {
	REQUIRE_ROMS();
	TemporaryDirectory folder;
	Target target;
	std::vector<uint8_t> body(40);
	for(size_t index = 0; index < body.size(); index++)
		body[index] = uint8_t(0x80 + index);
	target.media.tapes.push_back(program_tape(folder, 0x1100, body));
	auto machine = make(target);

	// Start 0x1200, end 0x1210: sixteen bytes of the forty.
	start_data_read(*machine, 0x1200, 0x1210);
	machine->ram()[0x1210] = 0x55;
	machine->run_for_cycles(Cycles(200));

	EXPECT_EQ(machine->ram()[0x1200], 0x80);
	EXPECT_EQ(machine->ram()[0x120f], 0x8f);
	EXPECT_EQ(machine->ram()[0x1210], 0x55);
	EXPECT_EQ(machine->ram()[0x90], 0x40);
	EXPECT_EQ(machine->registers().pc, DataReadReturned);
}

// The trap goes on through the kernel's end of a block read, which keeps the flags with a PHP and gives them
// back with the PLP before its RTS: its caller is returned to with the stack as it called and the flags of
// a read that succeeded, interrupts enabled.
TEST(Vic20, DataTrapReturnsToTheCallerWithItsStackAndTheFlagsOfASuccessfulRead) {
	REQUIRE_ROMS();
	TemporaryDirectory folder;
	Target target;
	target.media.tapes.push_back(program_tape(folder, 0x1100, std::vector<uint8_t>(40, 0x5a)));
	auto machine = make(target);
	start_data_read(*machine, 0x1100, 0x1128);
	machine->ram()[0x33] = 0;
	machine->run_for_cycles(Cycles(200));

	ASSERT_EQ(machine->registers().pc, DataReadReturned) << "the caller was returned to";
	EXPECT_EQ(machine->ram()[0x1127], 0x5a);
	EXPECT_EQ(machine->ram()[0x33], 1) << "the end of the read ran once, from its start";
	EXPECT_EQ(machine->ram()[0x32], machine->ram()[0x30]) << "the stack pointer as at the call";
	const uint8_t flags = machine->ram()[0x31];
	EXPECT_EQ(flags & 0x01, 0) << "carry clear: the read succeeded";
	EXPECT_EQ(flags & 0x04, 0) << "interrupts enabled";
	EXPECT_EQ(flags & 0x08, 0) << "decimal mode off";
}

TEST(Vic20, DataTrapStopsAtTheTopOfMemoryRatherThanWrapping) {
	REQUIRE_ROMS();
	TemporaryDirectory folder;
	Target target;
	target.media.tapes.push_back(program_tape(folder, 0x1100, std::vector<uint8_t>(40, 0xa5)));
	auto machine = make(target);

	// Start 0xFFF8, end 0x0010: an end below the start, which would otherwise take the load round into
	// page zero.
	start_data_read(*machine, 0xfff8, 0x0010);
	const auto before = machine->ram();
	machine->run_for_cycles(Cycles(200));

	for(uint16_t address = 0; address < 0x20; address++) {
		if(address == 0x90) continue;
		EXPECT_EQ(machine->ram()[address], before[address]) << "page zero at " << address;
	}
	EXPECT_EQ(machine->ram()[0x90], 0x40);
	EXPECT_EQ(machine->registers().pc, DataReadReturned);
}

// Both traps, over recordings of a real Vic-20 at the lengths its ROM records: a TAP file, its values in the
// Vic-20's own cycles, and a CSW sampled from one at 44.1 kHz, its lengths a sample out by turns; on a PAL and
// an NTSC machine.
TEST(Vic20, TrapsLoadRecordingsOfARealVic20) {
	REQUIRE_ROMS();
	TemporaryDirectory folder;
	std::vector<uint8_t> body(40);
	for(size_t index = 0; index < body.size(); index++)
		body[index] = uint8_t(0x3c + index * 5);
	TapeFixtures::CommodoreSignal signal;
	signal.lengths = TapeFixtures::CommodoreSignal::Vic20Recording;
	signal.leader(500);
	signal.program(0x1100, body, "GAME");

	for(const auto &[csw, region] : {std::pair{false, Region::European}, std::pair{true, Region::European},
	                                 std::pair{false, Region::American}, std::pair{true, Region::American}}) {
		SCOPED_TRACE(std::string(csw ? "a CSW" : "a TAP file") +
		             (region == Region::American ? " on an NTSC machine" : " on a PAL machine"));
		Target target = target_for(region);
		if(csw) {
			target.media.tapes.push_back(std::make_shared<Storage::Tape::CSW>(
			    folder.write("game.csw", TapeFixtures::commodore_csw(signal.pulses)).string()));
		} else {
			target.media.tapes.push_back(std::make_shared<Storage::Tape::CommodoreTAP>(
			    folder.write("game.tap", TapeFixtures::commodore_tap(signal.pulses, 1)).string()));
		}
		auto machine = make(target);
		start_data_read(*machine, 0x1100, 0x1128);
		EXPECT_EQ(machine->ram()[0x033c], 1) << "a program to load where the computer says";
		EXPECT_EQ(machine->ram()[0x033d], 0x00);
		EXPECT_EQ(machine->ram()[0x033e], 0x11);
		machine->run_for_cycles(Cycles(200));

		EXPECT_EQ(screen_codes(*machine, 0x1100, body.size()), body);
		EXPECT_EQ(machine->registers().pc, DataReadReturned);
	}
}

// A cassette deck turns at its own speed, whatever the computer's crystal: a recording of a real Vic-20 reaches
// the keyboard VIA's CA1 in real time on a PAL and an NTSC machine alike, so that each machine's kernel, timing
// the waves with its own VIA, measures them at their real length in its own cycles (a 313 microsecond wave
// is some 347 cycles of a PAL machine and 320 of an NTSC one). The stand-in kernel logs timer 2 at each falling
// edge; the leader's waves, 312 microseconds in the recording (310.4 in the TAP file's values, which count
// eight cycles of the recording machine at a time), are measured over 200 of them.
TEST(Vic20, TapesReachTheVIAInRealTimeOnPALAndNTSCMachines) {
	if(CommodoreTestROMs::load("kernal_tape").empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in kernel was not assembled (ca65 missing)";
	TemporaryDirectory folder;
	TapeFixtures::CommodoreSignal signal;
	signal.lengths = TapeFixtures::CommodoreSignal::Vic20Recording;
	signal.leader(150);
	const auto tap = folder.write("leader.tap", TapeFixtures::commodore_tap(signal.pulses, 1));
	const auto csw = folder.write("leader.csw", TapeFixtures::commodore_csw(signal.pulses));
	constexpr double TAPWave = 43.0 * 8.0 / 1'108'405.0, RecordedWave = 312e-6;

	struct Case {
		Region region;
		bool is_csw;
		double wave; // seconds
	};
	for(const Case test : {Case{Region::European, false, TAPWave}, Case{Region::European, true, RecordedWave},
	                       Case{Region::American, false, TAPWave}, Case{Region::American, true, RecordedWave}}) {
		SCOPED_TRACE(std::string(test.is_csw ? "a CSW" : "a TAP file") +
		             (test.region == Region::American ? " on an NTSC machine" : " on a PAL machine"));
		Target target = target_for(test.region);
		if(test.is_csw) {
			target.media.tapes.push_back(std::make_shared<Storage::Tape::CSW>(csw.string()));
		} else {
			target.media.tapes.push_back(std::make_shared<Storage::Tape::CommodoreTAP>(tap.string()));
		}
		auto machine = make(target, fetcher("kernal_tape"));
		machine->run_for_cycles(Cycles(120'000));

		// Timer 2's readings, the high byte put right where the low byte passed zero between the two reads.
		const auto &ram = machine->ram();
		ASSERT_EQ(ram[0x40], 0xff) << "every edge logged";
		const auto reading = [&](size_t entry) {
			const uint8_t low = ram[0x200 + entry];
			const uint8_t high = uint8_t(ram[0x300 + entry] + (low < 4 ? 1 : 0));
			return uint16_t(low | (high << 8));
		};
		constexpr size_t First = 20, Waves = 200;
		double cycles = 0.0;
		for(size_t entry = First; entry < First + Waves; entry++)
			cycles += double(uint16_t(reading(entry) - reading(entry + 1)));
		EXPECT_NEAR(cycles / Waves, test.wave * machine->clock_rate(), 0.5);
	}
}

// MARK: - The VIAs behind the processor.

// The VIAs run behind the processor only while they are sure to do nothing but count: with a main loop that
// never touches them, the keyboard VIA's timer 1 still interrupts in the cycle it expires, so the handler
// always finds the counter the same few cycles past its reload (the interrupted instruction's remaining
// cycles, the interrupt sequence, PHA and the read), whatever the host's run length.
TEST(Vic20, TimerInterruptsReachTheProcessorOnTimeWhileItLeavesTheVIAsAlone) {
	if(CommodoreTestROMs::load("kernal_timer").empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in kernel was not assembled (ca65 missing)";

	constexpr int Total = 1'000'000;
	for(const int run : {1, 40, 20'000}) {
		SCOPED_TRACE("runs of " + std::to_string(run) + " cycles");
		auto machine = make(target_for(Region::European), fetcher("kernal_timer"));
		for(int cycle = 0; cycle < Total; cycle += run)
			machine->run_for_cycles(Cycles(run));

		const auto &ram = machine->ram();
		TimerLog::expect_interrupts_on_time(ram, Total);
	}
}

// MARK: - The factory.

TEST(Vic20, TheFactoryBuildsItOrReportsMissingROMs) {
	REQUIRE_ROMS();
	Target target;
	::Machine::Error error;
	auto machine = ::Machine::create_for_target(&target, fetcher(), &error);
	ASSERT_TRUE(machine);
	EXPECT_EQ(error, ::Machine::Error::None);
	EXPECT_EQ(machine->timed_machine()->type_description(), "Vic20");

	target.has_c1540 = true;
	machine = ::Machine::create_for_target(&target, fetcher(), &error);
	EXPECT_FALSE(machine);
	EXPECT_EQ(error, ::Machine::Error::MissingROMs) << "no drive ROM";
}

// MARK: - Joystick and options.

TEST(Vic20, JoystickReachesBothVIAs) {
	REQUIRE_ROMS();
	auto machine = make(Target());
	auto &joystick = *machine->get_joysticks()[0];
	using Input = Inputs::Joystick::Input;
	bus_write(*machine, 0x9113, 0x00); // user-port VIA port A: all inputs
	bus_write(*machine, 0x9122, 0x00); // keyboard VIA port B: all inputs

	struct Case {
		Input::Type input;
		uint16_t address;
		uint8_t bit;
	};
	const Case cases[] = {
	    {Input::Up, 0x911f, 0x04},   {Input::Down, 0x911f, 0x08},  {Input::Left, 0x911f, 0x10},
	    {Input::Fire, 0x911f, 0x20}, {Input::Right, 0x9120, 0x80},
	};
	for(const auto &test : cases) {
		joystick.set_input(Input(test.input), true);
		EXPECT_EQ(bus_read(*machine, test.address) & test.bit, 0) << int(test.input);
		joystick.set_input(Input(test.input), false);
		EXPECT_EQ(bus_read(*machine, test.address) & test.bit, test.bit) << int(test.input);
	}
}

TEST(Vic20, OptionsRoundTrip) {
	REQUIRE_ROMS();
	auto machine = make(Target());
	auto options = machine->get_options();
	auto *const vic_options = dynamic_cast<Commodore::Vic20::Machine::Options *>(options.get());
	ASSERT_NE(vic_options, nullptr);
	EXPECT_FALSE(vic_options->quick_load) << "fast loading is off until options are applied";

	vic_options->quick_load = true;
	vic_options->output = Configurable::Display::CompositeColour;
	machine->set_options(options);
	const auto again = machine->get_options();
	auto *const read_back = dynamic_cast<Commodore::Vic20::Machine::Options *>(again.get());
	ASSERT_NE(read_back, nullptr);
	EXPECT_TRUE(read_back->quick_load);
	EXPECT_EQ(read_back->output, Configurable::Display::CompositeColour);
}
