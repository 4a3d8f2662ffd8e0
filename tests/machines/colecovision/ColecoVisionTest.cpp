// The ColecoVision: its memory map and cartridge banking, the Super Game Module's switches, the
// controller ports and the bus's wait states, checked cycle by cycle; then a stand-in BIOS starting a
// test cartridge that draws, plays and reads the controllers. The audio worker starts a thread.

#include "machines/colecovision/ConcreteMachine.hpp"

#include "machines/MachineForTarget.hpp"
#include "tests/machines/cartridges/CartridgeFixture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

using namespace CartridgeTest;
using Coleco::Vision::ConcreteMachine;
using Op = CPU::Z80::MachineCycle;

namespace {

// A BIOS of its own address's low byte everywhere, for the memory-map tests.
ROMMachine::ROMFetcher bios_bytes(std::vector<uint8_t> bios = {}) {
	if(bios.empty()) {
		bios.resize(8192);
		std::iota(bios.begin(), bios.end(), uint8_t(0));
	}
	return [bios](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::ColecoVisionBIOS] = bios;
		return map;
	};
}

// A cartridge whose every 16 KB bank is filled with that bank's number plus one.
std::vector<uint8_t> banked_image(size_t size) {
	std::vector<uint8_t> image(size);
	for(size_t c = 0; c < size; ++c)
		image[c] = uint8_t(c / 0x4000 + 1);
	return image;
}

std::unique_ptr<ConcreteMachine> make_machine(const std::vector<uint8_t> *cartridge,
                                              const ROMMachine::ROMFetcher &fetcher = bios_bytes()) {
	Analyser::Static::Target target(Analyser::Machine::ColecoVision);
	if(cartridge) target.media = media_holding(*cartridge);
	return std::make_unique<ConcreteMachine>(target, fetcher);
}

} // namespace

TEST(ColecoVisionMemory, CartridgeSizesAndBanking) {
	struct Case {
		size_t size;
		std::vector<std::pair<uint16_t, uint8_t>> reads; // In order: reads of 0xFFC0 up select banks.
	};
	const Case cases[] = {
	    {0, {{0x8000, 0xff}, {0xffff, 0xff}}},
	    {0x2000, {{0x8000, 1}, {0x9fff, 1}, {0xa000, 0xff}, {0xc000, 0xff}}},
	    {0x4000, {{0xbfff, 1}, {0xc000, 0xff}}},
	    {0x8000, {{0x8000, 1}, {0xc000, 2}, {0xffc0, 2}, {0xc000, 2}}},
	    // 40 KB is taken as 48 KB: its fixed last bank holds its last 8 KB, then zeros.
	    {0xa000, {{0x8000, 3}, {0x9fff, 3}, {0xa000, 0}, {0xc000, 1}}},
	    // 64 KB: the last bank fixed, the first selectable; 0xFFC5 selects bank 5 modulo 4.
	    {0x10000, {{0x8000, 4}, {0xc000, 1}, {0xffc1, 2}, {0xc000, 2}, {0xffc3, 4}, {0xffc5, 2}, {0xc000, 2}}},
	};
	for(const auto &test : cases) {
		const auto image = banked_image(test.size);
		auto machine = make_machine(test.size ? &image : nullptr);
		for(const auto &[address, expected] : test.reads) {
			EXPECT_EQ(read(*machine, address), expected) << "size " << test.size << " address " << std::hex << address;
		}
	}

	// Writes to 0xFFC0 up select banks too, on a banked cartridge only.
	const auto image = banked_image(0x10000);
	auto banked = make_machine(&image);
	write(*banked, 0xffc2, 0);
	EXPECT_EQ(read(*banked, 0xc000), 3);
	const auto small = banked_image(0x8000);
	auto fixed = make_machine(&small);
	write(*fixed, 0xffc0, 0);
	EXPECT_EQ(read(*fixed, 0xc000), 2);
}

TEST(ColecoVisionMemory, RAMAndTheSuperGameModule) {
	auto machine = make_machine(nullptr);

	// 1 KB, eight times over 0x6000-0x7FFF; nothing at 0x2000-0x5FFF; the BIOS is read-only.
	write(*machine, 0x6000, 0x12);
	EXPECT_EQ(read(*machine, 0x6400), 0x12);
	EXPECT_EQ(read(*machine, 0x7c00), 0x12);
	EXPECT_EQ(read(*machine, 0x2000), 0xff);
	write(*machine, 0x0010, 0x99);
	EXPECT_EQ(read(*machine, 0x0010), 0x10);

	// Expansion RAM over 0x2000-0x7FFF hides the console's RAM, which keeps its contents.
	out(*machine, 0x53, 0x01);
	write(*machine, 0x2000, 0x34);
	write(*machine, 0x6000, 0x56);
	EXPECT_EQ(read(*machine, 0x2000), 0x34);
	EXPECT_EQ(read(*machine, 0x6000), 0x56);
	write(*machine, 0x6400, 0x78); // Not mirrored.
	EXPECT_EQ(read(*machine, 0x6000), 0x56);
	out(*machine, 0x53, 0x00);
	EXPECT_EQ(read(*machine, 0x6000), 0x12);
	EXPECT_EQ(read(*machine, 0x2000), 0xff);

	// Expansion RAM over the BIOS: bit 1 of port 0x7F clear.
	out(*machine, 0x7f, 0x00);
	write(*machine, 0x0010, 0x99);
	EXPECT_EQ(read(*machine, 0x0010), 0x99);
	out(*machine, 0x7f, 0x02);
	EXPECT_EQ(read(*machine, 0x0010), 0x10);
}

TEST(ColecoVisionPorts, ControllersKeypadAndDecoding) {
	auto machine = make_machine(nullptr);
	auto &one = machine->joystick(0);
	auto &two = machine->joystick(1);
	using Input = Inputs::Joystick::Input;

	EXPECT_EQ(in(*machine, 0xfc), 0xff);
	out(*machine, 0x80, 0x00);
	EXPECT_EQ(in(*machine, 0xfc), 0x7f);
	one.set_input(Input('5'), true);
	EXPECT_EQ(in(*machine, 0xfc), 0x73);
	one.set_input(Input(Input::Fire, 1), true);
	EXPECT_EQ(in(*machine, 0xfc), 0x33);

	// Releasing any key clears the code, whatever else is held.
	one.set_input(Input('1'), true);
	one.set_input(Input('2'), true);
	one.set_input(Input('2'), false);
	EXPECT_EQ(in(*machine, 0xfc) & 0x0f, 0x0f);

	// Stick mode; the second controller at odd pairs; the upper address byte ignored.
	out(*machine, 0xc0, 0x00);
	one.set_input(Input(Input::Left), true);
	one.set_input(Input(Input::Fire, 0), true);
	two.set_input(Input(Input::Down), true);
	EXPECT_EQ(in(*machine, 0xfc), 0xb7);
	EXPECT_EQ(in(*machine, 0x12e0), 0xb7);
	EXPECT_EQ(in(*machine, 0xff), 0xfb);
	EXPECT_EQ(in(*machine, 0xd2), 0xff);
}

TEST(ColecoVisionBus, WaitStates) {
	auto machine = make_machine(nullptr);
	uint16_t address = 0xff;
	uint8_t value = 0x9f;
	CPU::Z80::MachineCycle cycle;
	cycle.address = &address;
	cycle.value = &value;
	cycle.length = HalfCycles(8);

	// The SN76489 holds the bus for 32 cycles in all: 31 more than the port's own.
	cycle.operation = Op::PortWrite;
	EXPECT_EQ(machine->perform_bus_cycle(cycle), HalfCycles(62));
	address = 0xdf;
	EXPECT_EQ(machine->perform_bus_cycle(cycle), HalfCycles(0));
	// Every M1 has a wait state of its own.
	cycle.operation = Op::OpcodeFetch;
	EXPECT_EQ(machine->perform_bus_cycle(cycle), HalfCycles(2));
	cycle.operation = Op::MemoryRead;
	EXPECT_EQ(machine->perform_bus_cycle(cycle), HalfCycles(0));
}

TEST(ColecoVisionMachine, NeedsItsBIOS) {
	Analyser::Static::Target target(Analyser::Machine::ColecoVision);
	const ROMMachine::ROMFetcher none = [](const ROM::Request &) { return ROM::Map{}; };
	EXPECT_THROW(Coleco::Vision::Machine::create(&target, none), ROMMachine::Error);

	Machine::Error error = Machine::Error::None;
	EXPECT_EQ(Machine::create_for_target(&target, none, &error), nullptr);
	EXPECT_EQ(error, Machine::Error::MissingROMs);
}

TEST(ColecoVisionMachine, ConfidenceFallsOnAReturnToZero) {
	// JP 0 from the BIOS: a program that comes back to the reset address.
	std::vector<uint8_t> bios(8192, 0x00);
	bios[0] = 0xc3;
	auto machine = make_machine(nullptr, bios_bytes(bios));
	EXPECT_FLOAT_EQ(machine->get_confidence(), 0.5f);
	machine->run_for_cycles(Cycles(100));
	EXPECT_FLOAT_EQ(machine->get_confidence(), 0.0f);
}

// MARK: - Whole programs.

namespace {

constexpr uint32_t White = TI::TMS::TMS9918<TI::TMS::Personality::TMS9918A>::palette_entry(15);
constexpr uint32_t Blue = TI::TMS::TMS9918<TI::TMS::Personality::TMS9918A>::palette_entry(4);

// The test picture read back a character cell at a time: the number of the test pattern each cell
// shows (0 blank, 1 solid, 2 left half, 3 checker), '?' for anything else.
std::vector<std::string> cells(const std::vector<std::vector<uint32_t>> &frame) {
	static constexpr uint8_t patterns[4][2] = {{0x00, 0x00}, {0xff, 0xff}, {0xf0, 0xf0}, {0xaa, 0x55}};
	std::vector<std::string> rows;
	if(frame.size() != 192) return rows;
	for(size_t row = 0; row < 24; ++row) {
		std::string text;
		for(size_t column = 0; column < 32; ++column) {
			char found = '?';
			for(int pattern = 0; pattern < 4 && found == '?'; ++pattern) {
				bool same = true;
				for(size_t y = 0; y < 8; ++y) {
					for(size_t x = 0; x < 8; ++x) {
						const auto &line = frame[row * 8 + y];
						if(line.size() != 256) return {};
						const bool set = patterns[pattern][y & 1] & (0x80 >> x);
						same &= line[column * 8 + x] == (set ? White : Blue);
					}
				}
				if(same) found = char('0' + pattern);
			}
			text.push_back(found);
		}
		rows.push_back(std::move(text));
	}
	return rows;
}

std::string expected_row(size_t row) {
	std::string text;
	for(size_t column = 0; column < 32; ++column)
		text.push_back(char('0' + ((row + column) & 3)));
	return text;
}

std::string bits(uint8_t value) {
	std::string text;
	for(int bit = 7; bit >= 0; --bit)
		text.push_back((value >> bit) & 1 ? '1' : '0');
	return text;
}

ROMMachine::ROMFetcher test_bios() { return bios_bytes(read_cartridge("coleco_bios.bin")); }

} // namespace

TEST(ColecoVisionProgram, BIOSStartsTheCartridgeWhichDrawsAndReadsTheControllers) {
	SKIP_WITHOUT_CARTRIDGES();
	const auto cartridge = read_cartridge("coleco_cartridge.col");
	auto machine = make_machine(&cartridge, test_bios());
	PictureCapture capture;
	machine->set_scan_target(&capture);

	using Input = Inputs::Joystick::Input;
	machine->joystick(0).set_input(Input(Input::Up), true);
	machine->joystick(0).set_input(Input(Input::Fire, 0), true);
	machine->joystick(0).set_input(Input('5'), true);
	machine->joystick(1).set_input(Input(Input::Right), true);
	machine->joystick(1).set_input(Input(Input::Fire, 1), true);

	// One NMI a frame, each a fresh edge once the handler has read the status.
	auto &ram = machine->ram();
	machine->run_for(0.5);
	const int frames_before = ram[0] | (ram[1] << 8);
	EXPECT_GT(frames_before, 0);
	machine->run_for(1.0);
	machine->flush_output(MachineTypes::TimedMachine::Output::Video);
	const int frames = (ram[0] | (ram[1] << 8)) - frames_before;
	EXPECT_GE(frames, 59);
	EXPECT_LE(frames, 61);
	EXPECT_EQ(ram[2], 0xbe);
	EXPECT_EQ(ram[3], 0x73);
	EXPECT_EQ(ram[4], 0xfd);
	EXPECT_EQ(ram[5], 0x3f);

	// The Super Game Module's RAM held a byte while on and read 0xFF once off; its AY read back.
	EXPECT_EQ(ram[0x10], 0x5a);
	EXPECT_EQ(ram[0x11], 0xff);
	EXPECT_EQ(ram[0x12], 0x40);

	const auto picture = cells(capture.frame);
	ASSERT_EQ(picture.size(), 24u) << "no 256 x 192 picture captured";
	for(size_t row = 0; row < 23; ++row)
		EXPECT_EQ(picture[row], expected_row(row)) << "row " << row;
	EXPECT_EQ(picture[23], bits(0xbe) + bits(0x73) + bits(0xfd) + bits(0x3f));
	machine->set_scan_target(nullptr);
}

TEST(ColecoVisionProgram, TheBIOSRunsAloneWithoutACartridge) {
	SKIP_WITHOUT_CARTRIDGES();
	auto machine = make_machine(nullptr, test_bios());
	machine->run_for(0.1);
	EXPECT_TRUE(machine->processor().get_halt_output());
	EXPECT_FLOAT_EQ(machine->get_confidence(), 0.5f);
}

TEST(ColecoVisionProgramThreaded, BothSoundChipsAreHeard) {
	SKIP_WITHOUT_CARTRIDGES();
	const auto cartridge = read_cartridge("coleco_cartridge.col");
	const auto peak_of = [&](const std::vector<uint8_t> *image) {
		auto machine = make_machine(image, test_bios());
		PeakMeter meter;
		auto *const speaker = machine->get_speaker();
		speaker->set_output_rate(44100.0f, 512, false);
		speaker->set_delegate(&meter);
		for(int frame = 0; frame < 30; ++frame) {
			machine->run_for(1.0 / 60.0);
			machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
		}
		machine.reset();
		return std::pair{meter.peak(), meter.blocks()};
	};
	const auto [quiet, quiet_blocks] = peak_of(nullptr);
	const auto [loud, loud_blocks] = peak_of(&cartridge);
	EXPECT_GT(quiet_blocks, 10);
	EXPECT_GT(loud_blocks, 10);
	EXPECT_GT(loud, quiet + 1000);
}

// Both sound chips sink current, so their tones sit above zero; the console puts out sound centred on it.
TEST(ColecoVisionProgramThreaded, SoundIsCentredOnZero) {
	SKIP_WITHOUT_CARTRIDGES();
	const auto cartridge = read_cartridge("coleco_cartridge.col");
	expect_centred(record_sound(make_machine(&cartridge, test_bios()), 1.5));
}
