// The machine around the board: its run loop's pacing and interrupt acceptance, the factory's refusals,
// ROM placement and random RAM, the display option and the switches, media in the drives and the key
// mapper's codes.

#include "PCFixture.hpp"
#include "TestInputs.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/PCBooter.hpp"
#include "utility/MemoryFill.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>

using namespace PCTest;

namespace {

using PCCompatible::VideoAdaptor;
using XT = PCCompatible::ConcreteMachine<PCCompatible::Model::XT, VideoAdaptor::CGA>;
using TurboXT = PCCompatible::ConcreteMachine<PCCompatible::Model::TurboXT, VideoAdaptor::CGA>;
using MDAXT = PCCompatible::ConcreteMachine<PCCompatible::Model::XT, VideoAdaptor::MDA>;

// An 8 KB ROM in GLaBIOS's place whose reset vector jumps to `program` at FE00:0000.
std::vector<uint8_t> rom_with(const std::vector<uint8_t> &program) {
	std::vector<uint8_t> rom(8192, 0x90);
	std::copy(program.begin(), program.end(), rom.begin());
	const uint8_t reset[] = {0xea, 0x00, 0x00, 0x00, 0xfe}; // jmp far FE00:0000
	std::copy(std::begin(reset), std::end(reset), rom.begin() + 0x1ff0);
	return rom;
}

ROMMachine::ROMFetcher fetcher_for(const std::vector<uint8_t> &rom) {
	return [rom](const ROM::Request &) {
		ROM::Map roms;
		roms[ROM::Name::PCCompatibleGLaBIOS] = rom;
		roms[ROM::Name::PCCompatibleGLaTICK] = std::vector<uint8_t>(2048, 0xa5);
		roms[ROM::Name::PCCompatibleCGAFont] = std::vector<uint8_t>(2048);
		roms[ROM::Name::PCCompatibleMDAFont] = std::vector<uint8_t>(3584);
		return roms;
	};
}

template <typename MachineT>
std::unique_ptr<MachineT> make(const std::vector<uint8_t> &program,
                               const Analyser::Static::PCCompatible::Target &pc = {}) {
	return std::make_unique<MachineT>(pc, fetcher_for(rom_with(program)));
}

// Two machines of a kind, with the same power-on RAM, the fonts of the tests and `rom` in GLaBIOS's place:
// one run in a single call, the other a step of its run loop per call (three timer clocks on the XT, one
// on the turbo XT). Each call ends with the adaptor caught up, so the second draws as an adaptor that kept
// pace with the processor; the first must draw the very same frames.
template <typename MachineT> void expect_frames_as_stepped(const std::vector<uint8_t> &rom, int clocks_per_step) {
	const ROMMachine::ROMFetcher fetcher = [&rom](const ROM::Request &) {
		ROM::Map roms;
		roms[ROM::Name::PCCompatibleGLaBIOS] = rom;
		roms[ROM::Name::PCCompatibleGLaTICK] = std::vector<uint8_t>(2048, 0xff);
		roms[ROM::Name::PCCompatibleCGAFont] = test_font(8);
		roms[ROM::Name::PCCompatibleMDAFont] = test_font(14);
		return roms;
	};
	RasterCapture whole_capture, stepped_capture;
	Memory::seed_random(1);
	MachineT whole(Analyser::Static::PCCompatible::Target{}, fetcher);
	Memory::seed_random(1);
	MachineT stepped(Analyser::Static::PCCompatible::Target{}, fetcher);
	whole.set_scan_target(&whole_capture);
	stepped.set_scan_target(&stepped_capture);

	constexpr int clocks = 3 * 80000; // a fifth of a second: a dozen frames
	whole.run_for_cycles(Cycles(clocks));
	for(int clock = 0; clock < clocks; clock += clocks_per_step)
		stepped.run_for_cycles(Cycles(clocks_per_step));

	ASSERT_EQ(whole_capture.frames.size(), RasterCapture::KeptFrames);
	ASSERT_EQ(stepped_capture.frames.size(), RasterCapture::KeptFrames);
	std::set<std::vector<uint32_t>> lines;
	for(size_t frame = 0; frame < RasterCapture::KeptFrames; ++frame) {
		const auto &a = whole_capture.frames[frame], &b = stepped_capture.frames[frame];
		ASSERT_EQ(a.size(), b.size()) << "frame " << frame;
		for(size_t line = 0; line < a.size(); ++line) {
			ASSERT_EQ(a[line].size(), b[line].size()) << "frame " << frame << ", line " << line;
			std::vector<uint32_t> values;
			for(size_t x = 0; x < a[line].size(); ++x) {
				ASSERT_TRUE(a[line][x].value == b[line][x].value && a[line][x].kind == b[line][x].kind)
				    << "frame " << frame << ", line " << line << ", sample " << x;
				values.push_back(a[line][x].value);
			}
			lines.insert(values);
		}
	}
	// The screen changed under the beam: the glyph rows of many passes' characters were drawn.
	EXPECT_GT(lines.size(), 50u);
}

} // namespace

// The adaptors draw only when something could tell the difference: before their ports are touched, before
// the memory they show is written, and at the end of each run. A program that changes screen memory,
// border, character rate and status polling without a pause draws frames that match, sample for sample,
// those of an adaptor that catches up after every step.
TEST(PCMachine, TheAdaptorDrawsAsIfItKeptPace) {
#ifndef VYBRM_PC_ROMS
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test ROMs need nasm";
#else
	const auto rom = read_file(std::filesystem::path(VYBRM_PC_ROMS) / "busyscreen.rom");
	ASSERT_EQ(rom.size(), 8192u);
	{
		SCOPED_TRACE("XT with CGA");
		expect_frames_as_stepped<XT>(rom, 3);
	}
	{
		SCOPED_TRACE("turbo XT with CGA");
		expect_frames_as_stepped<TurboXT>(rom, 1);
	}
	{
		SCOPED_TRACE("XT with MDA");
		expect_frames_as_stepped<MDAXT>(rom, 3);
	}
#endif
}

TEST(PCMachine, RunLoopPacing) {
	// inc ax, over and over.
	auto xt = make<XT>(std::vector<uint8_t>(64, 0x40));
	auto &registers = xt->context().registers;
	xt->run_for_cycles(Cycles(2));
	EXPECT_EQ(registers.cs(), 0xffff) << "two timer clocks are less than an XT step";
	xt->run_for_cycles(Cycles(1));
	EXPECT_EQ(registers.cs(), 0xfe00);
	EXPECT_EQ(registers.ip(), 0);
	xt->run_for_cycles(Cycles(30));
	EXPECT_EQ(registers.ax(), 10) << "one instruction per three clocks";

	// The longest run the XT takes, on top of two clocks carried (through volatiles, so that it is
	// worked out as the run loop works it, not folded by the compiler).
	volatile int carried = 2, longest = INT_MAX;
	const auto split = PCCompatible::thirds_of_a_run(carried, longest);
	EXPECT_EQ(split.steps, (int64_t(INT_MAX) + 2) / 3);
	EXPECT_EQ(split.carried, (int64_t(INT_MAX) + 2) % 3);

	auto turbo = make<TurboXT>(std::vector<uint8_t>(64, 0x40));
	turbo->run_for_cycles(Cycles(10));
	EXPECT_EQ(turbo->context().registers.ax(), 19) << "two instructions per clock";

	// HLT with interrupts off: the second instruction of the pair does not run, and none runs again,
	// while the timer keeps counting.
	auto halting = make<TurboXT>({0xb0, 0x34, 0xe6, 0x43, 0xe6, 0x40, 0xe6, 0x40, 0xf4, 0x40}); // timer, hlt, inc ax
	halting->run_for_cycles(Cycles(5));
	EXPECT_TRUE(halting->halted());
	EXPECT_EQ(halting->context().registers.ax() & 0xff00, 0x0000);
	const uint16_t counter = halting->board().pit.counter(0);
	halting->run_for_cycles(Cycles(100));
	EXPECT_EQ(halting->context().registers.ax(), 0x34);
	EXPECT_NE(halting->board().pit.counter(0), counter);
}

TEST(PCMachine, ARepeatedStringResumesAfterEachInterrupt) {
#ifndef VYBRM_PC_ROMS
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test ROMs need nasm";
#else
	for(const bool turbo : {false, true}) {
		SCOPED_TRACE(turbo ? "turbo XT" : "XT");
		const auto rom = read_file(std::filesystem::path(VYBRM_PC_ROMS) / "repstring.rom");
		ASSERT_EQ(rom.size(), 8192u);
		std::unique_ptr<XT> xt;
		std::unique_ptr<TurboXT> turbo_xt;
		uint8_t *memory;
		if(turbo) {
			turbo_xt = std::make_unique<TurboXT>(Analyser::Static::PCCompatible::Target{}, fetcher_for(rom));
			turbo_xt->run_for_cycles(Cycles(200000));
			memory = turbo_xt->memory();
			EXPECT_TRUE(turbo_xt->halted());
		} else {
			xt = std::make_unique<XT>(Analyser::Static::PCCompatible::Target{}, fetcher_for(rom));
			xt->run_for_cycles(Cycles(600000));
			memory = xt->memory();
			EXPECT_TRUE(xt->halted());
		}
		const auto word = [memory](uint32_t address) { return memory[address] | (memory[address + 1] << 8); };
		EXPECT_GT(word(0x600), 100) << "the timer interrupted the string many times";
		EXPECT_EQ(word(0x602), 0) << "CX";
		EXPECT_EQ(word(0x604), 0x8000) << "DI";
		EXPECT_EQ(std::count(memory + 0x20000, memory + 0x28000, 0x77), 0x8000);
		EXPECT_NE(memory[0x28000], 0x77);
	}
#endif
}

TEST(PCMachine, ROMsAndRAM) {
	// mov ax, 0xFE00; mov ds, ax; mov byte [0], 0x5A; hlt
	const std::vector<uint8_t> program = {0xb8, 0x00, 0xfe, 0x8e, 0xd8, 0xc6, 0x06, 0x00, 0x00, 0x5a, 0xf4};
	auto first = make<XT>(program);
	auto second = make<XT>(program);
	EXPECT_EQ(first->memory()[0xd0000], 0xa5) << "the option ROM at 0xD0000";
	EXPECT_EQ(first->memory()[0xffff0], 0xea) << "the BIOS ends at the top of the megabyte";
	EXPECT_FALSE(std::equal(first->memory() + 0x10000, first->memory() + 0x10100, second->memory() + 0x10000))
	    << "RAM powers on random";

	first->run_for_cycles(Cycles(30));
	EXPECT_EQ(first->memory()[0xfe000], 0x5a) << "ROM is not write-protected";

	// Through the factory: no AT until its processor is bound, and missing ROMs are refused by name.
	TemporaryDirectory empty;
	vy_brm::RomIndex index;
	vy_brm::BRMSession::build_rom_index(index, empty.root().string(), 1);
	std::vector<std::string> missing;
	::Machine::Error error = ::Machine::Error::None;
	const auto turbo = target(Model::TurboXT, Adaptor::CGA);
	EXPECT_EQ(::Machine::create_for_target(&turbo, vy_brm::make_rom_fetcher(index, missing), &error), nullptr);
	EXPECT_EQ(error, ::Machine::Error::MissingROMs);
	EXPECT_FALSE(missing.empty());
	const auto at = target(Model::AT, Adaptor::CGA);
	EXPECT_EQ(::Machine::create_for_target(&at, fetcher_for(rom_with({})), &error), nullptr);
	EXPECT_NE(error, ::Machine::Error::None);
}

TEST(PCMachine, DisplayOptionAndSwitches) {
	const auto display = [](MachineTypes::TimedMachine &machine) {
		const auto options = dynamic_cast<Configurable::Device &>(machine).get_options();
		return dynamic_cast<const PCCompatible::Machine::Options &>(*options).output;
	};
	auto cga = make<XT>({});
	EXPECT_EQ(display(*cga), Configurable::Display::RGB);
	auto options = cga->get_options();
	dynamic_cast<PCCompatible::Machine::Options &>(*options).output = Configurable::Display::CompositeColour;
	cga->set_options(options);
	EXPECT_EQ(cga->get_display_type(), Outputs::Display::DisplayType::CompositeColour);
	EXPECT_EQ(display(*cga), Configurable::Display::CompositeColour);
	EXPECT_EQ(cga->board().ppi_handler.switches(), 0x5d) << "composite asks for 40 columns";

	auto mda = make<MDAXT>({});
	mda->set_options(options);
	EXPECT_EQ(mda->get_display_type(), Outputs::Display::DisplayType::RGB);
	EXPECT_EQ(display(*mda), Configurable::Display::RGB);
	EXPECT_EQ(mda->board().ppi_handler.switches(), 0x7d);
}

TEST(PCMachine, MediaFillTheDrivesInOrder) {
	TemporaryDirectory directory;
	const auto disk = [&](const std::string &name) {
		const auto path = directory.write(name, std::vector<uint8_t>(368640));
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::PCBooter>>(path.string());
	};
	auto xt = make<XT>({});
	auto &io = xt->context().io;
	// Recalibrate then Sense Drive Status: bit 5 shows a disk in the drive.
	const auto has_disk = [&](uint8_t drive) {
		io.out(0x3f5, 0x07);
		io.out(0x3f5, drive);
		io.out(0x3f5, 0x08);
		io.in(0x3f5);
		io.in(0x3f5);
		io.out(0x3f5, 0x04);
		io.out(0x3f5, drive);
		return bool(io.in(0x3f5) & 0x20);
	};

	Analyser::Static::Media five;
	for(int count = 0; count < 5; ++count)
		five.disks.push_back(disk("disk" + std::to_string(count) + ".img"));
	EXPECT_TRUE(xt->insert_media(five));
	for(uint8_t drive = 0; drive < 4; ++drive)
		EXPECT_TRUE(has_disk(drive)) << int(drive);

	xt->eject_media({MachineTypes::MediaSlot::Kind::Disk, 1});
	EXPECT_FALSE(has_disk(1));
	EXPECT_TRUE(has_disk(0));
	EXPECT_TRUE(xt->insert_media(Analyser::Static::Media{}));
	EXPECT_TRUE(has_disk(0)) << "inserting nothing empties nothing";
}

TEST(PCMachine, KeyMapperAndScanCodes) {
	using Key = Inputs::Keyboard::Key;
	constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	PCCompatible::KeyboardMapper mapper;
	for(const auto &[key, code] : std::vector<std::pair<Key, uint16_t>>{
	        {Key::Escape, 0x01},
	        {Key::A, 0x1e},
	        {Key::Up, 0x48},
	        {Key::Keypad8, 0x48},
	        {Key::RightControl, 0x1d},
	        {Key::RightAlt, 0x38},
	        {Key::F11, 0x57},
	        {Key::F12, 0x58},
	        {Key::Enter, 0x1c},
	        {Key::KeypadEnter, None},
	        {Key::Insert, None},
	        {Key::PageDown, None},
	        {Key::Keypad0, 0x52},
	        {Key::KeypadDecimalPoint, 0x53},
	        {Key::Hash, None},
	        {Key::KeypadEquals, None},
	        {Key::Help, None},
	        {Key::Backslash, 0x2b},
	        {Key::KeypadAsterisk, 0x37},
	        {Key::CapsLock, 0x3a},
	    }) {
		EXPECT_EQ(mapper.mapped_key_for_key(key), code) << int(key);
	}

	// A press and release of A through the host keyboard reach the keyboard's queue as 0x1E, 0x9E.
	auto xt = make<XT>({});
	auto &io = xt->context().io;
	io.out(0x63, 0x99);
	io.out(0x61, 0x0c);
	io.out(0x61, 0x4c);
	xt->run_for_cycles(Cycles(60));
	EXPECT_EQ(io.in(0x60), 0xaa);
	auto &keyboard = xt->get_keyboard();
	keyboard.set_key_pressed(Key::A, 'a', true, false);
	keyboard.set_key_pressed(Key::A, 'a', true, true);
	keyboard.set_key_pressed(Key::A, 'a', false, false);
	keyboard.set_key_pressed(Key::Insert, 0, true, false);
	EXPECT_EQ(io.in(0x60), 0x1e);
	EXPECT_EQ(io.in(0x60), 0x1e) << "the host's repeat is another press";
	EXPECT_EQ(io.in(0x60), 0x9e);
	EXPECT_EQ(io.in(0x60), 0x00);
}
