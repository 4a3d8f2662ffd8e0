/*
 * Drives the CoCo and Dragon machine directly through its bus, without a processor program except
 * in the typing test, and checks what each access returns or costs. ROM images are filled with a
 * single tag byte, so one peek tells which image is mapped at an address. The helpers build a
 * target, a fetcher and a machine; tests then write to SAM and PIA addresses and observe the
 * effect through later reads. Order matters within a test, because register writes and the clock
 * phase carry over from one line to the next. The disk controller is tested alone, by its control
 * register, its chip registers and its NMI and HALT lines.
 */
#include "tests/machines/coco/CoCoFixture.hpp"

#include "TemporaryDirectory.hpp"
#include "machines/MachineForTarget.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "storage/tape/formats/CoCoCAS.hpp"

#include <string>
#include <vector>

namespace {

using namespace CoCoTest;
using Op = CPU::MC6809::BusOperation;
using Name = ROM::Name;

// An image whose every byte is `tag`, so that where it lands can be read back.
std::vector<uint8_t> tagged(size_t size, uint8_t tag) { return std::vector<uint8_t>(size, tag); }

// Returns every image it was given, whatever the request asks for, so a ROM left out of the map is
// simply absent and the machine has to decide whether it can do without it. The map is captured by
// value, so the fetcher stays valid after the caller's temporary is gone.
ROMMachine::ROMFetcher supplying(std::map<Name, std::vector<uint8_t>> roms) {
	return [roms](const ROM::Request &) {
		ROM::Map map;
		for(const auto &[name, image] : roms)
			map[name] = image;
		return map;
	};
}

Target make_target(Target::Model model, bool has_disk, Target::ROMVersion version = Target::ROMVersion::Any,
                   Target::MemorySize memory = Target::MemorySize::SixtyFourKB) {
	Target target;
	target.model = model;
	target.has_disk_drive = has_disk;
	target.rom_version = version;
	target.memory_size = memory;
	return target;
}

// The template arguments and the target describe the same hardware twice and nothing here ties
// them together, so callers must pass a matching pair: make<true, false> goes with a Dragon target
// that has no disk drive.
template <bool is_dragon, bool has_disk>
std::unique_ptr<Tandy::CoCo::ConcreteMachine<is_dragon, has_disk>> make(const Target &target,
                                                                        const ROMMachine::ROMFetcher &fetcher) {
	return std::make_unique<Tandy::CoCo::ConcreteMachine<is_dragon, has_disk>>(target, fetcher);
}

template <typename MachineT> void write(MachineT &machine, uint16_t address, uint8_t value) {
	machine.template perform_bus_operation<Op::Write>(address, value);
}
// The value starts as 0xee, so a read that nothing answers comes back as 0xee. That tells it apart
// from an empty ROM area, which reads as 0xff.
template <typename MachineT> uint8_t read(MachineT &machine, uint16_t address) {
	uint8_t value = 0xee;
	machine.template perform_bus_operation<Op::Read>(address, value);
	return value;
}

// MARK: - ROMs.

TEST(CoCoMachine, ColourBASICVersionsAreChosenNewestFirstWithinWhatTheTargetAllows) {
	struct Case {
		Target::ROMVersion version;
		std::vector<Name> supplied;
		int installed; // the tag seen at 0xA000, or -1 for missing ROMs
	};
	// V11OrAbove is a floor and V11 an exact demand: 1.0 alone fails the first, and 1.2 alone
	// fails the second although it is newer. With Any, 1.1 and 1.2 together give tag 0x12.
	const Case cases[] = {
	    {Target::ROMVersion::V11OrAbove, {Name::CoCoColourBASIC10}, -1},
	    {Target::ROMVersion::Any, {Name::CoCoColourBASIC10}, 0x10},
	    {Target::ROMVersion::Any, {Name::CoCoColourBASIC11, Name::CoCoColourBASIC12}, 0x12},
	    {Target::ROMVersion::V13, {Name::CoCoColourBASIC13, Name::CoCoColourBASIC10}, 0x13},
	    {Target::ROMVersion::V11, {Name::CoCoColourBASIC12}, -1},
	};
	const std::map<Name, uint8_t> tags = {{Name::CoCoColourBASIC10, 0x10},
	                                      {Name::CoCoColourBASIC11, 0x11},
	                                      {Name::CoCoColourBASIC12, 0x12},
	                                      {Name::CoCoColourBASIC13, 0x13}};
	for(const Case &test : cases) {
		std::map<Name, std::vector<uint8_t>> roms;
		for(const Name name : test.supplied)
			roms[name] = tagged(8192, tags.at(name));
		const Target target = make_target(Target::Model::TandyCoCo, false, test.version);
		if(test.installed < 0) {
			// The extra parentheses are needed because the comma between the template arguments
			// would otherwise split the macro's argument in two.
			EXPECT_THROW((make<false, false>(target, supplying(roms))), ROMMachine::Error);
			continue;
		}
		auto machine = make<false, false>(target, supplying(roms));
		EXPECT_EQ(machine->peek(0xa000), test.installed);
		// Without Extended BASIC its half of the bank is empty, in both banks.
		EXPECT_EQ(machine->peek(0x8000), 0xff);
		// The address alone sets the bit; the data is irrelevant. The 8 KB image fills 0xA000 to
		// 0xBFFF, so the next two checks look at its last byte and at the last byte of the empty
		// half below it.
		write(*machine, 0xffd5, 0); // P1
		EXPECT_EQ(machine->peek(0xbfff), test.installed);
		EXPECT_EQ(machine->peek(0x9fff), 0xff);
	}
}

TEST(CoCoMachine, DiskInterfaceNeedsExtendedBASICAndMapsDiskBASICAtC000) {
	const Target target = make_target(Target::Model::TandyCoCo, true);
	// Colour BASIC and Disk BASIC are both present here, so the missing Extended BASIC is the sole
	// cause of the error.
	EXPECT_THROW((make<false, true>(target, supplying({{Name::CoCoColourBASIC11, tagged(8192, 0x11)},
	                                                   {Name::CoCoDiskBASIC11, tagged(8192, 0xd1)}}))),
	             ROMMachine::Error);

	auto machine = make<false, true>(target, supplying({{Name::CoCoColourBASIC11, tagged(8192, 0x11)},
	                                                    {Name::CoCoExtendedBASIC10, tagged(8192, 0xe0)},
	                                                    {Name::CoCoDiskBASIC11, tagged(8192, 0xd1)}}));
	EXPECT_EQ(machine->peek(0x8000), 0xe0);
	EXPECT_EQ(machine->peek(0xa000), 0x11);
	EXPECT_EQ(machine->peek(0xc000), 0xd1);
	// 8192 bytes from 0xC000 end at 0xDFFF, so this is the last byte of the image and the next
	// address must read as empty.
	EXPECT_EQ(machine->peek(0xdfff), 0xd1);
	EXPECT_EQ(machine->peek(0xe000), 0xff);
}

TEST(CoCoMachine, DragonROMsByMemorySize) {
	// The default memory size is 64 KB, which is what makes the machine ask for the two Dragon 64
	// images; the 32 KB target below gets by with one.
	const Target dragon64 = make_target(Target::Model::Dragon, false);
	EXPECT_THROW((make<true, false>(dragon64, supplying({{Name::Dragon64ROM1, tagged(16384, 0x64)}}))),
	             ROMMachine::Error);
	auto machine64 = make<true, false>(
	    dragon64, supplying({{Name::Dragon64ROM1, tagged(16384, 0x64)}, {Name::Dragon64ROM2, tagged(16384, 0x65)}}));
	EXPECT_EQ(machine64->peek(0x8000), 0x64);
	// P1 brings in the second image over the same addresses, so the tag at 0x8000 changes from
	// 0x64 to 0x65.
	write(*machine64, 0xffd5, 0);
	EXPECT_EQ(machine64->peek(0x8000), 0x65);

	const Target dragon32 =
	    make_target(Target::Model::Dragon, false, Target::ROMVersion::Any, Target::MemorySize::ThirtyTwoKB);
	auto machine32 = make<true, false>(dragon32, supplying({{Name::Dragon32BASIC, tagged(16384, 0x32)}}));
	write(*machine32, 0xffd5, 0);
	EXPECT_EQ(machine32->peek(0x8000), 0x32) << "bank 1 is a copy of bank 0";
	EXPECT_EQ(read(*machine32, 0xfffe), 0x32) << "vectors follow the bank";
}

TEST(CoCoMachine, CartridgesArePaddedToWholePagesAndRefusedAbove16K) {
	auto machine = make<false, false>(make_target(Target::Model::TandyCoCo, false),
	                                  supplying({{Name::CoCoColourBASIC11, tagged(8192, 0x11)}}));
	// The segment's end is exclusive. The end is computed in 64 bits because the largest sizes
	// used here pass 16 bits: 0xC000 + 0x4001 is 0x10001.
	const auto cartridge = [](size_t size) {
		Analyser::Static::Media media;
		media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(
		    std::vector<Storage::Cartridge::Cartridge::Segment>{{0xc000, int64_t(0xc000 + size), tagged(size, 0xca)}}));
		return media;
	};

	EXPECT_TRUE(machine->insert_media(cartridge(0x1000)));
	EXPECT_EQ(machine->peek(0xcfff), 0xca);
	EXPECT_EQ(machine->peek(0xd000), 0xff);
	EXPECT_EQ(machine->peek(0xe000), 0xff);

	// One byte over 16 KB. The refusal has to come before the mapping is touched, or the 4 KB
	// cartridge checked next would be lost.
	EXPECT_FALSE(machine->insert_media(cartridge(0x4001)));
	EXPECT_EQ(machine->peek(0xcfff), 0xca) << "the previous cartridge stays";
	EXPECT_EQ(machine->peek(0xe000), 0xff);

	EXPECT_TRUE(machine->insert_media(cartridge(0x4000)));
	// A 16 KB image reaches 0xFFFF on paper, but 0xFEFF is the last address where it can be seen.
	// From 0xFF00 the I/O page takes over, and 0xFF40 leaves the preset 0xee untouched.
	EXPECT_EQ(read(*machine, 0xfeff), 0xca);
	EXPECT_EQ(read(*machine, 0xff40), 0xee) << "the I/O page belongs to the bus";
}

// MARK: - SAM.

TEST(CoCoMachine, CycleLengthsFollowTheSAMRate) {
	auto machine = make<false, false>(make_target(Target::Model::TandyCoCo, false),
	                                  supplying({{Name::CoCoColourBASIC11, tagged(8192, 0x11)}}));
	uint8_t value = 0;
	// The bus operation is a template argument, so it is passed as an integral_constant and
	// recovered from the parameter's type. The figure returned counts clocks beyond the first: 0
	// for a fast cycle, 1 for a slow one, 2 for a slow one that first waits for phase.
	const auto cost = [&](auto operation, uint16_t address) {
		return machine->template perform_bus_operation<decltype(operation)::value>(address, value).as_integral();
	};
	using ReadOp = std::integral_constant<Op, Op::Read>;
	using IdleOp = std::integral_constant<Op, Op::Idle>;

	// Slow: two clocks from phase 0.
	EXPECT_EQ(cost(ReadOp{}, 0x1000), 1);
	EXPECT_EQ(cost(IdleOp{}, 0xffff), 1);

	// Address-dependent: ROM and I/O fast, RAM slow, internal cycles fast. A fast cycle leaves the phase
	// at 1, so the next slow one waits a further clock.
	write(*machine, 0xffd7, 0x55); // R0: rate 1, whatever the data
	EXPECT_EQ(cost(ReadOp{}, 0xa000), 0);
	EXPECT_EQ(cost(ReadOp{}, 0x1000), 2);
	EXPECT_EQ(cost(IdleOp{}, 0x1000), 0);
	EXPECT_EQ(cost(ReadOp{}, 0xff00), 0);
	// The idle cycle and the I/O read were both fast, so the phase went from 0 to 1 and back to 0.
	// This slow access therefore has no extra wait and costs 1 rather than 2.
	EXPECT_EQ(cost(ReadOp{}, 0x1000), 1);

	// The all-RAM map makes every access slow.
	write(*machine, 0xffdf, 0);
	// The write to 0xFFDF was itself a fast I/O cycle and left the phase at 1, hence 2 and not 1.
	EXPECT_EQ(cost(ReadOp{}, 0xa000), 2);

	// R0 is still set from above, so setting R1 makes the rate 3. The all-RAM map is still on too,
	// which shows that this rate overrides its slow accesses.
	write(*machine, 0xffd9, 0); // rate 3
	EXPECT_EQ(cost(ReadOp{}, 0x1000), 0);
	EXPECT_EQ(cost(ReadOp{}, 0xa000), 0);
}

TEST(CoCoMachine, TheAllRAMMapAndPage1AsMemorySizeAllows) {
	// 64 KB: TY maps RAM everywhere below the I/O page, vectors included.
	auto big = make<false, false>(make_target(Target::Model::TandyCoCo, false),
	                              supplying({{Name::CoCoColourBASIC11, tagged(8192, 0x11)}}));
	write(*big, 0xffdf, 0);
	write(*big, 0x8000, 0x42);
	// Vector fetches at the top of memory are answered from the top of the 0x8000 to 0xBFFF area,
	// so a byte stored at 0xBFFE is read back at 0xFFFE.
	write(*big, 0xbffe, 0x43);
	EXPECT_EQ(read(*big, 0x8000), 0x42);
	EXPECT_EQ(read(*big, 0xfffe), 0x43);
	// Clearing TY brings the ROM map back. There is no Extended BASIC, so 0x8000 reads as empty
	// instead of the 0x42 just stored in RAM.
	write(*big, 0xffde, 0);
	EXPECT_EQ(read(*big, 0x8000), 0xff);

	// 32 KB: TY is ignored, and P1 leaves RAM where it is.
	auto small = make<false, false>(
	    make_target(Target::Model::TandyCoCo, false, Target::ROMVersion::Any, Target::MemorySize::ThirtyTwoKB),
	    supplying({{Name::CoCoColourBASIC11, tagged(8192, 0x11)}}));
	// Stored before either SAM bit is written, so that the last check can show the same RAM is
	// still at address 0 afterwards.
	write(*small, 0x0000, 0x99);
	write(*small, 0xffdf, 0);
	write(*small, 0xffd5, 0);
	EXPECT_EQ(read(*small, 0xa000), 0x11);
	EXPECT_EQ(read(*small, 0x0000), 0x99);
}

TEST(CoCoMachine, UnhandledIOAddressesAreLoggedQuietlyAndChangeNothing) {
	auto machine = make<false, false>(make_target(Target::Model::TandyCoCo, false),
	                                  supplying({{Name::CoCoColourBASIC11, tagged(8192, 0x11)}}));
	std::vector<std::string> lines;
	// The sink refers to the local vector, so it must be removed before the test ends. Each line
	// arrives as a view and is copied into a string to outlive the call.
	Log::set_sink([&](Log::Priority priority, std::string_view line) {
		EXPECT_EQ(priority, Log::Priority::Debug);
		lines.emplace_back(line);
	});
	write(*machine, 0xff41, 0x12);
	EXPECT_EQ(read(*machine, 0xffc0), 0xee) << "the SAM's registers are write-only";
	EXPECT_EQ(read(*machine, 0xff50), 0xee);
	for(int repeat = 0; repeat < 100; repeat++)
		read(*machine, 0xff50);
	Log::set_sink({});

	// An assertion rather than an expectation, because lines[0] is used below. In all 103 accesses
	// were made, and fewer than 20 lines may come of them.
	ASSERT_GE(lines.size(), 2u);
	EXPECT_LT(lines.size(), 20u) << "a guest can ask at will, so the log is rate-limited";
	EXPECT_NE(lines[0].find("ff41"), std::string::npos);
}

// MARK: - Keyboard, joysticks, sound.

TEST(CoCoMachine, DragonKeysMoveRowsAndShiftsShareOneKey) {
	auto dragon = make<true, false>(
	    make_target(Target::Model::Dragon, false, Target::ROMVersion::Any, Target::MemorySize::ThirtyTwoKB),
	    supplying({{Name::Dragon32BASIC, tagged(16384, 0x32)}}));
	auto coco = make<false, false>(make_target(Target::Model::TandyCoCo, false),
	                               supplying({{Name::CoCoColourBASIC11, tagged(8192, 0x11)}}));
	Tandy::CoCo::Keyboard::KeyboardMapper mapper;
	const uint16_t zero = mapper.mapped_key_for_key(Inputs::Keyboard::Key::k0);

	dragon->set_key_state(zero, true);
	// A pressed key is a 0 bit. The same mapped key clears bit 0 on the Dragon (0xfe, row 0) and
	// bit 4 on the CoCo (0xef, row 4). columns_by_row is the same matrix turned round, indexed by
	// row with a bit per column.
	EXPECT_EQ(dragon->rows_by_column()[0], 0xfe);
	EXPECT_EQ(dragon->columns_by_row()[0], 0xfe);
	coco->set_key_state(zero, true);
	EXPECT_EQ(coco->rows_by_column()[0], 0xef);
	EXPECT_EQ(coco->columns_by_row()[4], 0xfe);

	EXPECT_EQ(mapper.mapped_key_for_key(Inputs::Keyboard::Key::LeftShift),
	          mapper.mapped_key_for_key(Inputs::Keyboard::Key::RightShift));
	EXPECT_EQ(mapper.mapped_key_for_key(Inputs::Keyboard::Key::Backspace),
	          mapper.mapped_key_for_key(Inputs::Keyboard::Key::Left));
	EXPECT_EQ(mapper.mapped_key_for_key(Inputs::Keyboard::Key::F1), MachineTypes::MappedKeyboardMachine::KeyNotMapped);

	// None of these characters can be typed, the backspace character included, even though the
	// host's Backspace key maps to Left.
	for(const char32_t character : {U'[', U']', U'^', U'_', U'\t', U'\b'})
		EXPECT_FALSE(coco->can_type(character));
	Tandy::CoCo::Keyboard::CharacterMapper characters;
	// A capital is Shift followed by the letter and a small letter is the key alone. The shift has
	// to come first so that it is already down when the letter arrives.
	const auto upper = characters.sequence_for(U'Q');
	ASSERT_EQ(upper.size(), 2u);
	EXPECT_EQ(upper[0], Tandy::CoCo::Keyboard::KeyShift);
	EXPECT_EQ(characters.sequence_for(U'q').size(), 1u);
	EXPECT_EQ(characters.sequence_for(U'?')[1], Tandy::CoCo::Keyboard::key(7, 5));
}

TEST(CoCoMachine, SoundSourceFollowsThePIALines) {
	auto machine = make<false, false>(make_target(Target::Model::TandyCoCo, false),
	                                  supplying({{Name::CoCoColourBASIC11, tagged(8192, 0x11)}}));
	write(*machine, 0xff20, 0xfc); // DDRA: DAC out
	// Bit 2 of the control register chooses what 0xFF20 reaches: clear, the direction register, as
	// in the line above; set, the output register, as in the line below. Without this write the
	// DAC level would land in the direction register.
	write(*machine, 0xff21, 0x04);
	// The DAC uses the top six bits, so 0x80 is 0x80 >> 2 = 32.
	write(*machine, 0xff20, 0x80); // DAC level 32
	EXPECT_EQ(machine->dac_output(), 0);
	write(*machine, 0xff23, 0x3c); // CB2 high: sound on, source 0 is the DAC
	EXPECT_EQ(machine->dac_output(), 32);
	write(*machine, 0xff01, 0x3c); // PIA 0 CA2 high: another source, silent here
	EXPECT_EQ(machine->dac_output(), 0);
	write(*machine, 0xff01, 0x34);
	write(*machine, 0xff22, 0x02); // DDRB bit 1
	write(*machine, 0xff23, 0x34); // sound off, and port B selected
	write(*machine, 0xff22, 0x02); // the single-bit sound
	EXPECT_EQ(machine->dac_output(), 48);
}

// MARK: - Tape.

TEST(CoCoMachine, TheFastLoaderReturnsAtTheEndOfTheTape) {
	// Declared first so that it is destroyed last, after the target and the machine that use the
	// tape file in it.
	TemporaryDirectory folder;
	// Sixteen leader bytes, then sync 0x3C, type 0x01, length 0x01, the data byte 0x42 and the
	// checksum, 0x01 + 0x01 + 0x42 = 0x44.
	std::vector<uint8_t> cas(16, 0x55);
	for(const uint8_t byte : {0x3c, 0x01, 0x01, 0x42, 0x44})
		cas.push_back(byte);
	Target target = make_target(Target::Model::TandyCoCo, false);
	target.media.tapes.push_back(std::make_shared<Storage::Tape::CoCoCAS>(folder.write("t.cas", cas).string()));
	auto machine = make<false, false>(target, supplying({{Name::CoCoColourBASIC11, tagged(8192, 0x11)}}));

	uint8_t value = 0;
	machine->template perform_bus_operation<Op::ReadOpcode>(0xa75d, value);
	EXPECT_EQ(value, 0x11) << "the motor is off: the ROM's own byte";

	write(*machine, 0xff21, 0x3c); // motor on
	int calls = 0;
	while(!machine->tape_player().is_at_end() && calls < 100'000) {
		// With the motor on, an opcode fetch at this address is answered with 0x39, RTS, in place
		// of the ROM's byte, so the calling program gets straight back. The count is capped so
		// that a tape that never reports its end fails the test instead of hanging it.
		machine->template perform_bus_operation<Op::ReadOpcode>(0xa75d, value);
		EXPECT_EQ(value, 0x39);
		calls++;
	}
	EXPECT_LT(calls, 100'000);
	// Once the tape has ended, the routine still returns, having measured nothing more.
	for(int repeat = 0; repeat < 3; repeat++) {
		machine->template perform_bus_operation<Op::ReadOpcode>(0xa75d, value);
		EXPECT_EQ(value, 0x39);
	}
}

// MARK: - The factory.

TEST(CoCoMachine, TheFactoryBuildsEachVariant) {
	for(const auto model : {Target::Model::TandyCoCo, Target::Model::Dragon}) {
		for(const bool disk : {false, true}) {
			auto target = std::make_unique<Target>(make_target(model, disk));
			// Preset to None, so the success check below holds whether or not the factory writes
			// to it when all goes well.
			Machine::Error error = Machine::Error::None;
			auto machine =
			    Machine::create_for_target(target.get(), fetcher_for(std::vector<uint8_t>(8192, 0x12)), &error);
			if(model == Target::Model::Dragon) {
				EXPECT_EQ(error, Machine::Error::MissingROMs) << "no Dragon 64 ROMs were given";
				continue;
			}
			EXPECT_EQ(error, Machine::Error::None);
			EXPECT_TRUE(machine);
		}
	}
}

} // namespace

namespace {

// MARK: - The disk interface.

TEST(CoCoDiskController, DriveSelectBitsAndTheNMIAndHALTGates) {
	Tandy::CoCo::DiskController controller;
	struct Case {
		uint8_t value;
		int drive; // -1: none
	};
	// Bits 0x01, 0x02, 0x04 and 0x40 stand for drives 0 to 3. When several are set the lowest
	// drive wins: 0x46 gives drive 1 and 0x44 drive 2.
	const Case cases[] = {
	    {0x00, -1}, {0x01, 0}, {0x02, 1}, {0x04, 2}, {0x40, 3}, {0x47, 0}, {0x46, 1}, {0x44, 2}, {0x10, -1},
	};
	for(const Case &test : cases) {
		controller.set_control_register(test.value);
		// Identity is compared by address. With nothing selected the controller still returns a
		// drive, but not one of the four, so found stays at -1.
		const Storage::Disk::Drive *const selected = &controller.get_drive();
		int found = -1;
		for(size_t drive = 0; drive < 4; drive++) {
			if(selected == &controller.get_drive(drive)) found = int(drive);
		}
		EXPECT_EQ(found, test.drive) << int(test.value);
	}

	// The motor bit reaches every drive, selected or not.
	controller.set_control_register(0x09);
	for(size_t drive = 0; drive < 4; drive++)
		EXPECT_TRUE(controller.get_drive(drive).get_motor_on()) << drive;

	// The chip comes up with INTRQ clear: the first control write raises no NMI, and halt mode holds
	// until DRQ. INTRQ (here from a force interrupt) ends halt mode and in double density is NMI; halt
	// mode cannot begin while it stands. Reading the status clears it.
	controller.set_control_register(0xa0);
	// 0xA0 is halt mode (0x80) with double density (0x20).
	EXPECT_FALSE(controller.get_nmi_line());
	EXPECT_TRUE(controller.get_halt_line());
	controller.write(0, 0xd0);
	EXPECT_TRUE(controller.get_nmi_line());
	EXPECT_FALSE(controller.get_halt_line());
	// Drops double density while INTRQ still stands, so NMI falls, and the halt bit has no effect
	// yet.
	controller.set_control_register(0x80);
	EXPECT_FALSE(controller.get_nmi_line());
	EXPECT_FALSE(controller.get_halt_line());
	// The read is made for its side effect. The same 0xA0 as at the start then gives the same
	// result again, NMI clear and HALT held, which it could not do with INTRQ standing.
	controller.read(0);
	controller.set_control_register(0xa0);
	EXPECT_FALSE(controller.get_nmi_line());
	EXPECT_TRUE(controller.get_halt_line());
}

// A sector read from a drive with no disk: the 1773 finds the drive not ready and ends the command at
// once, so the ROM's halted transfer loop is let go by NMI rather than held for good, and the status
// says why.
TEST(CoCoDiskController, AnEmptyDriveAnswersNotReadyToASectorRead) {
	Tandy::CoCo::DiskController controller;
	controller.set_control_register(0x29); // drive 0, motor on, double density
	controller.run_for(Cycles(8'000'000));
	// Chip registers: 1 is the track, 2 the sector and 0 the command when written or the status
	// when read. Track and sector go in before the command that uses them.
	controller.write(1, 0);
	controller.write(2, 1);
	controller.write(0, 0x80);
	controller.set_control_register(0xa9); // and halt mode, as the ROM's transfer loop begins
	controller.run_for(Cycles(64));
	// Both lines are checked before the status is read, because that read clears INTRQ and would
	// take NMI down with it.
	EXPECT_FALSE(controller.get_halt_line());
	EXPECT_TRUE(controller.get_nmi_line());
	EXPECT_EQ(controller.read(0), 0x80) << "not ready, and idle";
}

// MARK: - Typing.

TEST(CoCoMachine, TypingWaitsForTheResetThenPressesKeys) {
	// A ROM that spins: BRA *.
	std::vector<uint8_t> rom(8192, 0xff);
	// The offset 0xFE is -2, counted from 0xA002, so the branch lands on itself at 0xA000.
	rom[0] = 0x20;
	rom[1] = 0xfe;
	// The reset vector is fetched from 0xFFFE, which shows the image's offset 0x1FFE. It is stored
	// high byte first, giving 0xA000.
	rom[0x1ffe] = 0xa0;
	rom[0x1fff] = 0x00;
	auto machine =
	    make<false, false>(make_target(Target::Model::TandyCoCo, false), supplying({{Name::CoCoColourBASIC11, rom}}));
	// 5,500,000 half cycles are 2,750,000 cycles, about 1.54 seconds at 17,898 cycles per 10 ms.
	EXPECT_EQ(machine->get_typer_delay(U"x"), HalfCycles(5'500'000));
	machine->type_string(U"Q");

	// Shift, then Q (column 1, row 2), somewhere after the reset delay of about 1.54 seconds.
	bool shift_seen = false, q_seen = false;
	double first_key = 0.0;
	for(int slice = 0; slice < 250; slice++) {
		machine->run_for_cycles(Cycles(17'898)); // 10 ms
		// A pressed key reads as 0, hence the negation: Shift is column 7, row 6 (0x40).
		const bool shift = !(machine->rows_by_column()[7] & 0x40);
		const bool q = !(machine->rows_by_column()[1] & 0x04);
		// Here 0.0 means no key seen yet. The time kept is the start of the slice, so a key at
		// 1.537 seconds is recorded as 1.53; the bounds below leave room for that.
		if((shift || q) && first_key == 0.0) first_key = slice * 0.01;
		shift_seen |= shift;
		// Q counts only while Shift is down as well; without it the guest would see a small
		// letter.
		q_seen |= q && shift;
	}
	EXPECT_TRUE(shift_seen);
	EXPECT_TRUE(q_seen);
	EXPECT_GT(first_key, 1.5);
	EXPECT_LT(first_key, 1.7);
	// Once the reset wait is over, further typing may start at once.
	EXPECT_EQ(machine->get_typer_delay(U"x"), HalfCycles(0));
}

} // namespace
