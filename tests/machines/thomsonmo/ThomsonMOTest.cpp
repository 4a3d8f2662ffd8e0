// The MO5 running a small system ROM written here as 6809 bytes: it paints both halves of video RAM
// through the system PIA's page select, sets the border, enables the frame interrupt and, in the
// interrupt handler, scans one key and counts frames. The picture is read back from the CRT.

#include "ThomsonFixture.hpp"

#include "components/RasterCapture.hpp"
#include "machines/MachineForTarget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

using namespace ThomsonTest;

namespace {

using MO5 = Thomson::MO::ConcreteMachine<false, false>;

// The test ROM: 16 KB at 0xC000, code at 0xF000.
std::vector<uint8_t> test_rom() {
	std::vector<uint8_t> rom(0x4000, 0xff);
	const std::vector<uint8_t> code = {
	    0x10, 0xce, 0x9f, 0xf0, // F000 LDS #$9FF0
	    0x86, 0x5f,             // F004 LDA #$5F
	    0xb7, 0xa7, 0xc0,       // F006 STA $A7C0    DDRA: page select, border and cassette out are outputs
	    0x86, 0x04,             // F009 LDA #$04
	    0xb7, 0xa7, 0xc2,       // F00B STA $A7C2    CRA: port register
	    0x86, 0x00,             // F00E LDA #$00
	    0xb7, 0xa7, 0xc0,       // F010 STA $A7C0    colour half at 0x0000, border 0
	    0x8e, 0x00, 0x00,       // F013 LDX #$0000
	    0x86, 0x21,             // F016 LDA #$21     ink 2 (green) on paper 1 (red)
	    0xa7, 0x80,             // F018 STA ,X+
	    0x8c, 0x1f, 0x40,       // F01A CMPX #$1F40
	    0x26, 0xf9,             // F01D BNE $F018
	    0x86, 0x09,             // F01F LDA #$09
	    0xb7, 0xa7, 0xc0,       // F021 STA $A7C0    pixel half, border 4 (blue)
	    0x8e, 0x00, 0x00,       // F024 LDX #$0000
	    0x86, 0xaa,             // F027 LDA #$AA     top half: alternate ink and paper
	    0xa7, 0x80,             // F029 STA ,X+
	    0x8c, 0x0f, 0xa0,       // F02B CMPX #$0FA0  (100 lines of 40 bytes)
	    0x26, 0xf9,             // F02E BNE $F029
	    0x86, 0x0f,             // F030 LDA #$0F     bottom half: paper then ink
	    0xa7, 0x80,             // F032 STA ,X+
	    0x8c, 0x1f, 0x40,       // F034 CMPX #$1F40
	    0x26, 0xf9,             // F037 BNE $F032
	    0x7f, 0x20, 0x01,       // F039 CLR $2001    frame count
	    0x86, 0x7f,             // F03C LDA #$7F
	    0xb7, 0xa7, 0xc1,       // F03E STA $A7C1    DDRB: buzzer and key line out, key sense in
	    0x86, 0x05,             // F041 LDA #$05
	    0xb7, 0xa7, 0xc3,       // F043 STA $A7C3    CRB: port register, interrupt on the frame pulse's rise
	    0x1c, 0xef,             // F046 ANDCC #$EF
	    0x20, 0xfe,             // F048 BRA $F048
	                            // IRQ:
	    0x86, 0x69,             // F04A LDA #$69     key 0x34 (ENTER), buzzer on
	    0xb7, 0xa7, 0xc1,       // F04C STA $A7C1
	    0xb6, 0xa7, 0xc1,       // F04F LDA $A7C1    bit 7 low while the key is down; clears the flag
	    0x84, 0x80,             // F052 ANDA #$80
	    0xb7, 0x20, 0x02,       // F054 STA $2002
	    0x7c, 0x20, 0x01,       // F057 INC $2001
	    0x3b,                   // F05A RTI
	};
	std::copy(code.begin(), code.end(), rom.begin() + 0x3000);
	rom[0x3ff8] = 0xf0, rom[0x3ff9] = 0x4a; // IRQ
	rom[0x3ffe] = 0xf0, rom[0x3fff] = 0x00; // reset
	return rom;
}

std::unique_ptr<MO5> make_mo5() {
	Target target;
	target.model = Target::Model::MO5v11;
	return std::make_unique<MO5>(target, fetcher(test_rom()));
}

void collect_names(const ROM::Request &request, std::vector<ROM::Name> &names) {
	if(request.name != ROM::Name::None) names.push_back(request.name);
	for(const auto &child : request.children)
		collect_names(child, names);
}

uint8_t peek(MO5 &machine, uint16_t address) { return machine.memory_map().read(address); }

} // namespace

TEST(ThomsonMO5, BootsTheTestROMToAKnownScreen) {
	auto machine = make_mo5();
	RasterCapture capture;
	machine->set_scan_target(&capture);
	machine->run_for(1.0);
	machine->flush_output(MachineTypes::TimedMachine::Output::Video);

	// The two fills take about a fifth of a second; then one frame interrupt per 19,968-cycle frame.
	const int frames = peek(*machine, 0x2001);
	EXPECT_GE(frames, 38);
	EXPECT_LE(frames, 42);
	machine->run_for_cycles(Cycles(10 * Thomson::Video::CyclesPerFrame));
	EXPECT_EQ(peek(*machine, 0x2001), frames + 10);
	EXPECT_EQ(peek(*machine, 0x2002), 0x80) << "no key is down";

	const uint32_t green = Thomson::Video::sample(0, 15, 0), red = Thomson::Video::sample(15, 5, 5),
	               blue = Thomson::Video::sample(5, 5, 15);
	const auto area = capture.data_area();
	ASSERT_EQ(area.size(), 200u);
	// The capture keeps one sample per cycle: each column's first pixel, its byte's bit 7.
	for(size_t row = 0; row < 200; row++) {
		SCOPED_TRACE(row);
		ASSERT_EQ(area[row].size(), 40u);
		for(const auto value : area[row])
			ASSERT_EQ(value, row < 100 ? green : red);
	}
	EXPECT_EQ(capture.level_values(), std::vector<uint32_t>{blue});

	// The video RAM, read back through each page select.
	auto &video = machine->video();
	EXPECT_EQ(video.mode(), 0x20);
	EXPECT_EQ(peek(*machine, 0x0000), 0xaa);
	EXPECT_EQ(peek(*machine, 0x1f3f), 0x0f);
}

TEST(ThomsonMO5, TheFrameInterruptHandlerReadsTheSelectedKey) {
	auto machine = make_mo5();
	machine->run_for(0.3);
	EXPECT_EQ(peek(*machine, 0x2002), 0x80);
	EXPECT_EQ(machine->key_line(), 0x34);

	// Another key than the one scanned changes nothing; ENTER reads as down.
	machine->set_key_state(0x20, true);
	machine->run_for(0.05);
	EXPECT_EQ(peek(*machine, 0x2002), 0x80);
	machine->set_key_state(0x34, true);
	machine->run_for(0.05);
	EXPECT_EQ(peek(*machine, 0x2002), 0x00);
	machine->clear_all_keys();
	machine->run_for(0.05);
	EXPECT_EQ(peek(*machine, 0x2002), 0x80);

	// Host keys reach the matrix through the MO5 layout.
	auto *const mapper = machine->get_keyboard_mapper();
	using Key = Inputs::Keyboard::Key;
	EXPECT_EQ(mapper->mapped_key_for_key(Key::Enter), 0x34);
	EXPECT_EQ(mapper->mapped_key_for_key(Key::M), 0x1a);
	EXPECT_EQ(mapper->mapped_key_for_key(Key::Semicolon), 0x1a);
	EXPECT_EQ(mapper->mapped_key_for_key(Key::F1), MachineTypes::MappedKeyboardMachine::KeyNotMapped);
	EXPECT_EQ(mapper->mapped_key_for_key(Key::Delete), MachineTypes::MappedKeyboardMachine::KeyNotMapped);
}

TEST(ThomsonMO5, BuzzerGatesTheSoundLevel) {
	Target target;
	target.model = Target::Model::MO5v1;
	MO5 machine(target, fetcher(test_rom()));
	// Straight after construction both PIA ports publish 0xFF: the buzzer is on at full level.
	EXPECT_TRUE(machine.buzzer());
	EXPECT_EQ(machine.dac_output(), 63);
	// Once the ROM makes port B an output its bit 0 is low, so the buzzer is off; the frame handler then
	// writes it high again.
	machine.run_for_cycles(Cycles(0x33000));
	EXPECT_FALSE(machine.buzzer());
	EXPECT_EQ(machine.dac_output(), 0);
	machine.run_for_cycles(Cycles(Thomson::Video::CyclesPerFrame));
	EXPECT_TRUE(machine.buzzer());
	EXPECT_EQ(machine.dac_output(), 63);
}

TEST(ThomsonMO5, MemoryMapAndIOPage) {
	auto machine = make_mo5();
	auto &map = machine->memory_map();
	// ROM and unmapped areas ignore writes; 0xA000-0xAFFF and 0xB000-0xBFFF read 0xFF without a cartridge.
	map.write(0xf000, 0x00);
	EXPECT_EQ(map.read(0xf000), 0x10);
	EXPECT_EQ(map.read(0xc000), 0xff);
	EXPECT_EQ(map.read(0xa000), 0xff);
	EXPECT_EQ(map.read(0xb000), 0xff);
	map.write(0x9fff, 0x12);
	EXPECT_EQ(map.read(0x9fff), 0x12);

	// A cartridge takes 0xB000-0xEFFF, a bank at a time; 0xF000 up stays the system ROM.
	std::vector<uint8_t> cartridge(0x8000 + 100);
	for(size_t bank = 0; bank < 3; bank++) {
		std::fill_n(cartridge.begin() + ptrdiff_t(bank * 0x4000),
		            std::min<size_t>(0x4000, cartridge.size() - bank * 0x4000), uint8_t(0xc0 + bank));
	}
	map.set_cartridge(cartridge);
	EXPECT_EQ(map.read(0xb000), 0xc0);
	EXPECT_EQ(map.read(0xefff), 0xc0);
	EXPECT_EQ(map.read(0xf000), 0x10);
	map.set_cartridge_bank(0x05);
	EXPECT_EQ(map.read(0xb000), 0xc1);
	map.observe_read(0xbffe);
	EXPECT_EQ(map.read(0xb000), 0xc2);
	EXPECT_EQ(map.read(0xb064), 0x00) << "past the image's end: zero-filled to the whole bank";
	map.observe_read(0xbfff);
	EXPECT_EQ(map.read(0xb000), 0xff) << "a bank wholly past the image reads as open bus";
	// A reset leaves the MO5's cartridge in view, at bank 0.
	map.reset();
	EXPECT_EQ(map.read(0xb000), 0xc0);

	// A short image is zero-filled to one bank, which has no bank latch: reads of 0xBFFC-0xBFFF leave it.
	map.set_cartridge(std::vector<uint8_t>(0x800, 0x99));
	EXPECT_EQ(map.read(0xb7ff), 0x99);
	EXPECT_EQ(map.read(0xb800), 0x00);
	EXPECT_EQ(map.read(0xefff), 0x00);
	map.observe_read(0xbffd);
	EXPECT_EQ(map.read(0xb000), 0x99);
	map.set_cartridge_bank(1);
	EXPECT_EQ(map.read(0xb000), 0xff) << "bank 1 starts beyond the image";
	map.set_cartridge_bank(0);
	EXPECT_EQ(map.read(0xb000), 0x99);

	// Page select: the same address reaches the other half of video RAM.
	map.set_video_page(0);
	map.write(0x0010, 0x77);
	map.set_video_page(1);
	EXPECT_NE(map.video_ram()[0x2010], 0x77);
	EXPECT_EQ(map.video_ram()[0x0010], 0x77);
}

TEST(ThomsonVideo, TimingBeamStatusAndPalette) {
	std::vector<uint8_t> ram(0x4000, 0);
	Thomson::Video video(ram.data() + 0x2000, ram.data());
	// Bring the raster to the top of the frame.
	video.run_for(Cycles(Thomson::Video::CyclesPerFrame - video.frame_position()));
	ASSERT_EQ(video.frame_position(), 0);
	EXPECT_EQ(video.get_next_sequence_point().as<int>(), 16384);

	struct BeamCase {
		int position;
		uint8_t status;
	};
	for(const auto &[position, status] : std::vector<BeamCase>{
	        {0, 0x01}, {14, 0xa1}, {53, 0xa1}, {54, 0x81}, {64, 0x81}, {12789, 0xa1}, {12790, 0x01}, {19967, 0x01}}) {
		video.run_for(Cycles((position - video.frame_position() + Thomson::Video::CyclesPerFrame) %
		                     Thomson::Video::CyclesPerFrame));
		EXPECT_EQ(video.get_beam_status(), status) << position;
	}

	video.run_for(Cycles(1));
	video.run_for(Cycles(16384));
	EXPECT_TRUE(video.get_frame_pulse());
	EXPECT_EQ(video.get_next_sequence_point().as<int>(), 8);
	video.run_for(Cycles(8));
	EXPECT_FALSE(video.get_frame_pulse());
	EXPECT_EQ(video.get_next_sequence_point().as<int>(), 19960);
	video.run_for(Cycles(19968 - 16392 + 64));
	EXPECT_EQ(video.video_address(), 40);

	// Palette pairs: red and green from the even byte, blue from the odd one's low nibble.
	video.set_palette_address(0x22);
	EXPECT_EQ(video.get_palette_address(), 2);
	video.write_palette(0x5f);
	video.write_palette(0xf5);
	EXPECT_EQ(video.palette(1), Thomson::Video::sample(15, 5, 5));
	video.set_palette_address(2);
	EXPECT_EQ(video.read_palette(), 0x5f);
	EXPECT_EQ(video.read_palette(), 0xf5);
	video.set_border_colour(0x1f);
	EXPECT_EQ(video.border_colour(), video.palette(15));
	video.set_palette_address(31);
	video.write_palette(0x00);
	EXPECT_EQ(video.get_palette_address(), 0);
	EXPECT_EQ(video.border_colour(), Thomson::Video::sample(15, 10, 0)) << "the border follows its entry";
}

// The machine skips bringing the video up to date before a write to video RAM that the video would not read
// in the time it owes; the forecast must name exactly the bytes the raster fetches in that time. Checked at
// random raster positions, over windows from none to more than a frame, against the raster stepped a cycle
// at a time.
TEST(ThomsonVideo, FetchForecastNamesTheBytesTheRasterReads) {
	std::vector<uint8_t> ram(0x4000, 0);
	Thomson::Video video(ram.data() + 0x2000, ram.data());
	uint32_t noise = 2024;
	const auto random = [&](uint32_t range) {
		noise = noise * 1664525 + 1013904223;
		return (noise >> 8) % range;
	};
	for(int trial = 0; trial < 120; trial++) {
		video.run_for(Cycles(int(random(Thomson::Video::CyclesPerFrame))));
		const int window = trial % 4 == 0 ? int(random(64)) : int(random(Thomson::Video::CyclesPerFrame + 400));
		std::vector<bool> forecast(0x2000);
		for(uint16_t offset = 0; offset < 0x2000; offset++)
			forecast[offset] = video.fetches_within(offset, window);
		std::vector<bool> fetched(0x2000);
		for(int cycle = 0; cycle < window; cycle++) {
			const uint16_t before = video.video_address();
			video.run_for(Cycles(1));
			if(video.video_address() == uint16_t(before + 1)) fetched[before & 0x1fff] = true;
		}
		for(uint16_t offset = 0; offset < 0x2000; offset++) {
			ASSERT_EQ(forecast[offset], fetched[offset])
			    << "offset " << offset << ", window " << window << ", trial " << trial;
		}
	}
}

TEST(ThomsonMO, FactoryBuildsEachModelAndAsksForItsROMs) {
	struct Case {
		Target::Model model;
		Target::Floppy floppy;
		std::vector<ROM::Name> requested;
	};
	const std::vector<Case> cases = {
	    {Target::Model::MO5v11, Target::Floppy::None, {ROM::Name::ThomsonMO5v11}},
	    {Target::Model::Prodest128,
	     Target::Floppy::CD90_640,
	     {ROM::Name::ThomsonProdest128, ROM::Name::ThomsonCD90640}},
	};
	for(const auto &test : cases) {
		Target target;
		target.model = test.model;
		target.floppy = test.floppy;
		std::vector<ROM::Name> requested;
		const auto image = test.model >= Target::Model::MO6v1 ? std::vector<uint8_t>(65536, 0x12) : test_rom();
		const auto inner = fetcher(image, true);
		auto machine = Thomson::MO::Machine::create(&target, [&](const ROM::Request &request) {
			collect_names(request, requested);
			return inner(request);
		});
		EXPECT_NE(machine, nullptr);
		std::sort(requested.begin(), requested.end());
		EXPECT_EQ(requested, test.requested);
	}

	// A disk interface without its ROM is a missing ROM; the same model without one builds.
	Target target;
	target.model = Target::Model::MO5v1;
	target.floppy = Target::Floppy::CD90_640;
	EXPECT_THROW(Thomson::MO::Machine::create(&target, fetcher(test_rom(), false)), ROMMachine::Error);
	target.floppy = Target::Floppy::None;
	EXPECT_NE(Thomson::MO::Machine::create(&target, fetcher(test_rom(), false)), nullptr);

	// A model value outside the six builds nothing rather than asking for some other ROM.
	target.model = Target::Model(6);
	EXPECT_EQ(Thomson::MO::Machine::create(&target, fetcher(test_rom())), nullptr);

	// The machine factory reaches the family.
	Target mo5;
	mo5.model = Target::Model::MO5v1;
	Machine::Error error = Machine::Error::None;
	const auto dynamic = Machine::create_for_target(&mo5, fetcher(test_rom()), &error);
	EXPECT_NE(dynamic, nullptr);
	EXPECT_EQ(error, Machine::Error::None);
}

// The board's devices are only caught up when the processor could see them move. A program that keeps
// inverting the bytes the raster reads, with long internal stretches (MUL) between its accesses, that
// records the beam status as it goes, and in its frame interrupt where the loop stood and the status then,
// must leave the same memory, registers and picture whether the machine is run in one call or in runs of
// any length as when it is run a cycle at a time, which brings everything up to date after every
// instruction.
TEST(ThomsonMO5, DevicesCaughtUpOnDemandMatchThoseCaughtUpEveryInstruction) {
	std::vector<uint8_t> rom(0x4000, 0xff);
	const std::vector<uint8_t> code = {
	    0x10, 0xce, 0x9f, 0xf0, // F000 LDS #$9FF0
	    0x86, 0x7f,             // F004 LDA #$7F
	    0xb7, 0xa7, 0xc1,       // F006 STA $A7C1    DDRB
	    0x86, 0x05,             // F009 LDA #$05
	    0xb7, 0xa7, 0xc3,       // F00B STA $A7C3    CRB: port register, interrupt on the frame pulse
	    0x7f, 0x20, 0x01,       // F00E CLR $2001    interrupt count
	    0x1c, 0xef,             // F011 ANDCC #$EF
	    0x8e, 0x00, 0x00,       // F013 LDX #$0000
	    0x63, 0x80,             // F016 COM ,X+      pixel half: the bytes the raster reads
	    0xb6, 0xa7, 0xe7,       // F018 LDA $A7E7    the beam status as the loop goes
	    0xa7, 0x89, 0x3f, 0xff, // F01B STA $3FFF,X  at 0x4000 on
	    0x12,                   // F01F NOP
	    0x12,                   // F020 NOP
	    0x12,                   // F021 NOP
	    0xc6, 0x3d,             // F022 LDB #$3D
	    0x3d,                   // F024 MUL          eleven cycles, nine of them internal
	    0x8c, 0x1f, 0x40,       // F025 CMPX #$1F40
	    0x26, 0xec,             // F028 BNE $F016
	    0x20, 0xe7,             // F02A BRA $F013
	                            // IRQ:
	    0xb6, 0xa7, 0xc1,       // F02C LDA $A7C1    clears the flag
	    0xf6, 0x20, 0x01,       // F02F LDB $2001
	    0xce, 0x30, 0x00,       // F032 LDU #$3000
	    0x58,                   // F035 ASLB
	    0xaf, 0xc5,             // F036 STX B,U      where the loop stood
	    0xb6, 0xa7, 0xe7,       // F038 LDA $A7E7    the beam status
	    0x33, 0xc8, 0x40,       // F03B LEAU $40,U
	    0xa7, 0xc5,             // F03E STA B,U      at 0x3040 on
	    0x7c, 0x20, 0x01,       // F040 INC $2001
	    0x3b,                   // F043 RTI
	};
	std::copy(code.begin(), code.end(), rom.begin() + 0x3000);
	rom[0x3ff8] = 0xf0, rom[0x3ff9] = 0x2c;
	rom[0x3ffe] = 0xf0, rom[0x3fff] = 0x00;

	Target target;
	target.model = Target::Model::MO5v11;
	constexpr int cycles = 6 * Thomson::Video::CyclesPerFrame + 777;
	const auto machine = [&](int run) {
		auto mo5 = std::make_unique<MO5>(target, fetcher(rom));
		// Power-on memory is random; every machine starts from the same.
		std::fill_n(mo5->memory_map().ram(), 0x20000, uint8_t(0));
		std::fill_n(mo5->memory_map().video_ram(), 0x4000, uint8_t(0x35));
		auto capture = std::make_unique<RasterCapture>();
		mo5->set_scan_target(capture.get());
		for(int left = cycles; left > 0; left -= run)
			mo5->run_for_cycles(Cycles(std::min(left, run)));
		mo5->flush_output(MachineTypes::TimedMachine::Output::Video);
		return std::make_pair(std::move(mo5), std::move(capture));
	};

	const auto [stepped, stepped_capture] = machine(1);
	EXPECT_GE(peek(*stepped, 0x2001), 5);
	EXPECT_EQ(peek(*stepped, 0x3040) & 0x01, 0x01) << "the handler read the beam status";
	std::set<uint8_t> statuses;
	for(uint16_t address = 0x4000; address < 0x4000 + 0x1f40; address++)
		statuses.insert(peek(*stepped, address));
	statuses.erase(0x00); // not reached yet
	EXPECT_EQ(statuses, (std::set<uint8_t>{0x01, 0x81, 0xa1})) << "the loop saw the beam in border and display";
	ASSERT_EQ(stepped_capture->data_area().size(), 200u);
	for(const int run : {3, 40, 1'000, 20'000, cycles}) {
		SCOPED_TRACE("runs of " + std::to_string(run) + " cycles");
		const auto [ran, capture] = machine(run);
		EXPECT_EQ(peek(*ran, 0x2001), peek(*stepped, 0x2001));
		for(uint16_t address = 0x3000; address < 0x3010; address++)
			EXPECT_EQ(peek(*ran, address), peek(*stepped, address)) << "interrupt record at " << address;
		for(uint16_t address = 0x3040; address < 0x3050; address++)
			EXPECT_EQ(peek(*ran, address), peek(*stepped, address)) << "beam status at " << address;
		for(uint16_t address = 0x4000; address < 0x4000 + 0x1f40; address++)
			ASSERT_EQ(peek(*ran, address), peek(*stepped, address)) << "the loop's beam status at " << address;
		EXPECT_TRUE(std::equal(ran->memory_map().ram(), ran->memory_map().ram() + 0x8000, stepped->memory_map().ram()));
		EXPECT_TRUE(std::equal(ran->memory_map().video_ram(), ran->memory_map().video_ram() + 0x4000,
		                       stepped->memory_map().video_ram()));
		const auto &a = ran->processor().registers(), &b = stepped->processor().registers();
		EXPECT_EQ(a.pc, b.pc);
		EXPECT_EQ(a.x, b.x);
		EXPECT_EQ(a.s, b.s);
		EXPECT_EQ(a.d, b.d);
		EXPECT_EQ(a.cc(), b.cc());
		EXPECT_EQ(ran->video().frame_position(), stepped->video().frame_position());
		EXPECT_EQ(capture->data_area(), stepped_capture->data_area());
	}
}
