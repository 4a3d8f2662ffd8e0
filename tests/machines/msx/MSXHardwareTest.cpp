// The machine's hardware as programs see it: a stand-in BIOS runs tables of port and memory operations
// and records what it reads, for the slots, the cartridge mappers, the keyboard, the PSG's joystick port,
// the MSX 2's memory mapper and clock.

#include "MSXFixture.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/formats/MSXCAS.hpp"

using namespace MSXTest;

namespace {

using CartridgeType = Analyser::Static::MSX::Cartridge::Type;

// 128 KB in which every byte of 8 KB bank n holds n.
std::vector<uint8_t> banked_image(size_t size = 128 * 1024) {
	std::vector<uint8_t> image(size);
	for(size_t c = 0; c < image.size(); ++c)
		image[c] = uint8_t(c >> 13);
	return image;
}

Analyser::Static::Media with_cartridge(const std::vector<uint8_t> &image, CartridgeType type, int64_t start = 0x4000) {
	Analyser::Static::Media media;
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(start, start + int64_t(image.size()), image);
	media.cartridges.push_back(std::make_shared<Analyser::Static::MSX::Cartridge>(segments, type));
	return media;
}

template <Model model> auto machine_with(const Analyser::Static::Media &media) {
	Target target;
	target.media = media;
	return make_machine<model>(test_roms(), target);
}

struct MapperCase {
	const char *name;
	CartridgeType type;
	std::vector<Step> steps;
	float confidence; // After the steps, all made by code outside the BIOS.
	const char *description;
};

} // namespace

TEST(MSXMappers, CartridgesSwitchBanksAndScoreTheirWrites) {
	const std::vector<MapperCase> cases = {
	    {"Konami",
	     CartridgeType::Konami,
	     {read_mem(0x4000, 0), read_mem(0x6000, 1), read_mem(0x8000, 2), read_mem(0xa000, 3),
	      mem(0x6000, 5, 0x6000, 5),  // hit
	      mem(0x8123, 6, 0x8000, 6),  // equivocal, but switches all the same
	      mem(0xa000, 17, 0xa000, 1), // hit; bank numbers wrap round the 16 banks
	      mem(0x4000, 9, 0x4000, 0)}, // miss: no register for 0x4000
	     4.0f / 7.0f,
	     "MSX:K"},
	    {"Konami with SCC",
	     CartridgeType::KonamiWithSCC,
	     {mem(0x5000, 4, 0x4000, 4), mem(0x7000, 5, 0x6000, 5), mem(0xb7ff, 6, 0xa000, 6), // equivocal
	      mem(0x9000, 0x3f, 0x8000, 0xff), // the SCC replaces the window; ROM no longer reads
	      mem(0x9800, 0x42, 0x9800, 0x42), // its waveform memory
	      mem(0x9000, 0x3e, 0x8000, 14),   // bank 0x3e, wrapped; the SCC goes
	      mem(0x9800, 0x11, 0x9800, 14)},  // a miss that reaches nothing
	     // From one hit and one miss: six register hits, the SCC read, an equivocal write (while hits lead),
	     // and misses for the read of 0x8000 and the last write to 0x9800.
	     8.0f / 12.0f,
	     "MSX:KSCC"},
	    {"ASCII 8 KB",
	     CartridgeType::ASCII8kb,
	     {mem(0x60ff, 7, 0x4000, 7), mem(0x6800, 8, 0x6000, 8), mem(0x7001, 9, 0x8000, 9), mem(0x7800, 10, 0xa000, 10),
	      mem(0x5000, 1, 0x4000, 7)},
	     5.0f / 8.0f,
	     "MSX:A8"},
	    {"ASCII 16 KB",
	     CartridgeType::ASCII16kb,
	     {mem(0x67ff, 3, 0x4000, 6), read_mem(0x6000, 7), mem(0x77ff, 2, 0x8000, 4), read_mem(0xa000, 5),
	      mem(0x6800, 1, 0x4000, 6)},
	     // The equivocal write comes while hits do not lead, so it counts nothing.
	     2.0f / 4.0f,
	     "MSX:A16"},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		auto machine = machine_with<Model::MSX1>(with_cartridge(banked_image(), test.type));
		const auto verdict = run_table(*machine, test.steps);
		ASSERT_TRUE(verdict.finished);
		EXPECT_EQ(verdict.mismatches, 0) << describe(test.steps, verdict);
		EXPECT_NEAR(machine->get_confidence(), test.confidence, 1e-5);
		EXPECT_EQ(machine->type_description(), test.description);
		if(test.type == CartridgeType::KonamiWithSCC) {
			EXPECT_EQ(machine->scc().read(0x9800), 0x42); // the write while disabled reached nothing
		}
	}
}

TEST(MSXMappers, OddImagesArePaddedAndPlainCartridgesKeepTheMapper) {
	// 20 KB: the last page of the image is padded, never read beyond.
	auto machine = machine_with<Model::MSX1>(with_cartridge(banked_image(20 * 1024), CartridgeType::Konami));
	const std::vector<Step> steps = {mem(0x8000, 2, 0x8000, 2), read_mem(0x9000, 0xff), mem(0x8000, 3, 0x8000, 0)};
	const auto verdict = run_table(*machine, steps);
	EXPECT_EQ(verdict.mismatches, 0) << describe(steps, verdict);

	// A cartridge without a mapper replaces the image but leaves the handler in place.
	machine->insert_media(with_cartridge(std::vector<uint8_t>(0x4000, 0x99), CartridgeType::None));
	EXPECT_EQ(machine->type_description(), "MSX:K");
	EXPECT_EQ(machine->peek(0x4000), 0x99);

	auto empty = machine_with<Model::MSX1>(with_cartridge({}, CartridgeType::ASCII8kb));
	const std::vector<Step> empty_steps = {mem(0x6000, 3, 0x4000, 0xff)};
	EXPECT_EQ(run_table(*empty, empty_steps).mismatches, 0);
}

TEST(MSXSlots, PrimaryAndSecondarySlotRegisters) {
	const std::vector<Step> steps = {
	    out_in(0xa8, 0xc3, 0xa8, 0xc3),  // page 0 to slot 3, pages 1 and 2 to slot 0
	    mem(0xffff, 0x01, 0xffff, 0xfe), // page 0 to sub-slot 1; the register reads back inverted
	    read_mem(0x0000, 0x5b),          // the sub-ROM
	    read_mem(0x4000, 0xe7),          // slot 0 in page 1: the BIOS's second half
	    mem(0xffff, 0x02, 0x0000, 0x3c), // sub-slot 2: MSX-MUSIC's ROM
	    mem(0xffff, 0x03, 0x0000, 0xff), // sub-slot 3: nothing
	    mem(0xffff, 0x00, 0x0000, 0x00), // sub-slot 0: RAM
	    mem(0x0000, 0x77, 0x0000, 0x77), out(0xa8, 0xd4), read_mem(0x0000, 0xc3), // the BIOS again
	};
	auto bios = test_bios();
	bios.resize(0x8000);
	bios[0x4000] = 0xe7;
	ROM::Map roms = test_roms();
	roms[ROM::Name::MSX2GenericBIOS] = bios;
	auto machine = make_machine<Model::MSX2, true>(roms);
	const auto verdict = run_table(*machine, steps);
	ASSERT_TRUE(verdict.finished);
	EXPECT_EQ(verdict.mismatches, 0) << describe(steps, verdict);
	EXPECT_EQ(machine->primary_slot(3).subslot(0).source()[0], 0x77);
}

TEST(MSXSlots, MSX1HasNoSecondaryRegister) {
	auto machine = make_machine<Model::MSX1>(test_roms());
	const std::vector<Step> steps = {mem(0xffff, 0xa5, 0xffff, 0xa5), read_mem(0x8000, 0xff)};
	const auto verdict = run_table(*machine, steps);
	EXPECT_EQ(verdict.mismatches, 0) << describe(steps, verdict);
}

TEST(MSX2, MemoryMapperAndClockThroughTheirPorts) {
	auto machine = make_machine<Model::MSX2>(test_roms());
	const std::vector<Step> steps = {
	    in(0xfc, 0x00),
	    in(0xfe, 0x00),  // zero after power-on, though pages show segments 0 to 3
	    out(0xa8, 0xf4), // page 2 to slot 3
	    out_in(0xfe, 5, 0xfe, 5),
	    mem(0x8000, 0x5a, 0x8000, 0x5a),
	    out(0xfe, 6),
	    read_mem(0x8000, 0x00),
	    out(0xfe, 31),
	    mem(0xbfff, 0x31, 0xbfff, 0x31), // the last byte of the last segment
	    out(0xfe, 32),
	    mem(0x8000, 0x12, 0x8000, 0xff), // beyond the RAM: nothing there
	    out(0xfe, 5),
	    read_mem(0x8000, 0x5a),
	    out(0xfe, 2), // as it was
	    out(0xb4, 13),
	    out(0xb5, 0x02), // the clock's RAM bank
	    out(0xb4, 5),
	    out(0xb5, 0x07),
	    out_in(0xb4, 5, 0xb5, 0xf7), // nibbles read with the high four bits set
	};
	const auto verdict = run_table(*machine, steps);
	ASSERT_TRUE(verdict.finished);
	EXPECT_EQ(verdict.mismatches, 0) << describe(steps, verdict);
	const auto &ram = machine->primary_slot(3).subslot(0).source();
	EXPECT_EQ(ram[0x14000], 0x5a);
	EXPECT_EQ(ram[0x7ffff], 0x31);
}

TEST(MSXPorts, KeyboardMatrixPPIAndJoystick) {
	auto machine = make_machine<Model::MSX1>(test_roms());
	using Key = Inputs::Keyboard::Key;
	auto &keyboard = machine->get_keyboard();
	keyboard.set_key_pressed(Key::Up, 0, true, false);
	keyboard.set_key_pressed(Key::LeftShift, 0, true, false);
	keyboard.set_key_pressed(Key::RightShift, 0, true, false);
	keyboard.set_key_pressed(Key::RightShift, 0, false, false); // the shared SHIFT goes with either
	keyboard.set_key_pressed(Key::F8, 0, true, false);
	keyboard.set_key_pressed(Key::A, 0, true, false);

	auto &stick = *machine->get_joysticks()[0];
	stick.set_input(Inputs::Joystick::Input(Inputs::Joystick::Input::Up), true);
	stick.set_input(Inputs::Joystick::Input(Inputs::Joystick::Input::Fire, 1), true);
	stick.set_input(Inputs::Joystick::Input(Inputs::Joystick::Input::Fire, 2), true); // no such button

	const std::vector<Step> steps = {
	    out_in(0xab, 0x82, 0xab, 0x82), // port B an input
	    out_in(0xaa, 0x08, 0xa9, 0xdd), // line 8: HOME (from F8) and up
	    out_in(0xaa, 0x06, 0xa9, 0xff), // line 6: SHIFT released with the right Shift key
	    out_in(0xaa, 0x02, 0xa9, 0xbf), // line 2: A
	    out_in(0xaa, 0x0c, 0xa9, 0xff), // line 12 has no keys
	    out_in(0xab, 0x92, 0xa8, 0xff), // port A an input: reads 0xFF and leaves the paging alone
	    out_in(0xab, 0x82, 0xa8, 0xd4), // an output again: the latch is applied and read
	    out(0xa0, 14),
	    in(0xa2, 0xff), // after power-on port B reads 0xFF: joystick 2, nothing held
	    out(0xa0, 7),
	    out(0xa1, 0x80), // port B an output
	    out(0xa0, 15),
	    out(0xa1, 0x00), // joystick 1
	    out(0xa0, 14),
	    in(0xa2, 0xde), // up and the second button; bits 6 and 7 high without a tape
	};
	const auto verdict = run_table(*machine, steps);
	ASSERT_TRUE(verdict.finished);
	EXPECT_EQ(verdict.mismatches, 0) << describe(steps, verdict);
}

TEST(MSXTape, CASLoadsThroughTheBIOSTrap) {
	TemporaryDirectory folder;
	const std::vector<uint8_t> header = {0x1f, 0xa6, 0xde, 0xba, 0xcc, 0x13, 0x7d, 0x74};
	std::vector<uint8_t> cas = header;
	const std::vector<uint8_t> payload = {0xd0, 0xd0, 0xd0, 0xd0, 0xd0, 0xd0, 0xd0, 0xd0,
	                                      0xd0, 0xd0, 'T',  'R',  'A',  'P',  ' ',  '!'};
	cas.insert(cas.end(), payload.begin(), payload.end());
	cas.insert(cas.end(), header.begin(), header.end());
	cas.insert(cas.end(), 16, 0x55);
	const auto path = folder.write("trap.cas", cas);

	for(const bool accelerate : {true, false}) {
		SCOPED_TRACE(accelerate);
		Target target;
		target.media.tapes.push_back(std::make_shared<Storage::Tape::MSXCAS>(path.string()));
		auto machine = make_machine<Model::MSX1>(test_roms(), target);
		auto options = machine->get_options();
		static_cast<MSX::Machine::Options *>(options.get())->quick_load = accelerate;
		machine->set_options(options);
		machine->ram(0xe003) = 1;
		machine->run_for(0.1);

		if(accelerate) {
			ASSERT_EQ(machine->ram(0xe000), 0xaa);
			for(size_t c = 0; c < payload.size(); ++c)
				EXPECT_EQ(machine->ram(uint16_t(0xe100 + c)), payload[c]) << c;
			EXPECT_NE(machine->ram(0xfca4), 0); // the speed measured from the header tone
		} else {
			// The stand-in's own routines answer failure.
			EXPECT_EQ(machine->ram(0xe000), 0xee);
		}
	}
}
