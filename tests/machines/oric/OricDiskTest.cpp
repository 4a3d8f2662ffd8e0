// The Oric's four disk interfaces. Each reads a sector through a stand-in boot ROM (diskrom/*.s): the
// Microdisc, Jasmin and BD-500 from an Oric MFM disk image, the Pravetz 8D from an Apple GCR disk. Their
// registers and memory paging are then checked on the bus, cycle by cycle, against small ROM images.

#include "TestInputs.hpp"
#include "machines/oric/ConcreteMachine.hpp"

#include "machines/MachineForTarget.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"
#include "storage/disk/formats/OricMFMDSK.hpp"
#include "tests/TemporaryDirectory.hpp"
#include "tests/components/DiskIISequencer.hpp"
#include "tests/storage/disk/DiskFixtures.hpp"
#include "tests/storage/disk/OricMFMImages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Target = Analyser::Static::Oric::Target;
using Interface = Target::DiskInterface;
using Bytes = std::vector<uint8_t>;
using Operation = CPU::MOS6502Esque::BusOperation;

Bytes read_file(const std::string &path) {
	std::ifstream file(path, std::ios::binary);
	return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The assembled stand-in ROMs, by name; empty when they were not built.
Bytes assembled(const std::string &name) {
#ifdef VYBRM_ORIC_DISK_ROMS
	return read_file(std::string(VYBRM_ORIC_DISK_ROMS) + "/" + name + ".rom");
#else
	(void)name;
	return {};
#endif
}

Bytes test_basic() {
#ifdef VYBRM_ORIC_TEST_ROM
	return read_file(VYBRM_ORIC_TEST_ROM);
#else
	return {};
#endif
}

#define REQUIRE_ROMS()                                                                                                 \
	if(test_basic().size() != 16384 || assembled("microdisc").size() != 8192)                                          \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test ROMs were not assembled (is cc65 installed?)"

// A ROM of `size` bytes ending at 0xFFFF whose every vector leads to a JMP to itself at its first byte,
// filled beyond that with a pattern, so that each byte read shows where it came from.
Bytes idle_rom(size_t size, uint8_t seed) {
	Bytes rom(size);
	for(size_t c = 0; c < size; ++c)
		rom[c] = uint8_t(c * 7 + seed);
	const uint16_t start = uint16_t(0x10000 - size);
	rom[0] = 0x4c;
	rom[1] = uint8_t(start);
	rom[2] = uint8_t(start >> 8);
	for(size_t vector = size - 6; vector < size; vector += 2) {
		rom[vector] = uint8_t(start);
		rom[vector + 1] = uint8_t(start >> 8);
	}
	return rom;
}

// Every ROM any build asks for.
struct ROMSet {
	Bytes basic, microdisc, jasmin, bd500, eight_dos;

	static ROMSet idle() {
		return {idle_rom(16384, 0x10), idle_rom(8192, 0x20), idle_rom(2048, 0x30), idle_rom(8192, 0x40),
		        idle_rom(512, 0x50)};
	}
	static ROMSet boot() {
		return {test_basic(), assembled("microdisc"), assembled("jasmin"), assembled("bd500"), assembled("8dos")};
	}

	ROMMachine::ROMFetcher fetcher() const {
		return [roms = *this](const ROM::Request &) {
			ROM::Map map;
			for(const auto name : {ROM::Name::OricBASIC10, ROM::Name::OricBASIC11, ROM::Name::PravetzBASIC})
				map[name] = roms.basic;
			map[ROM::Name::OricMicrodisc] = roms.microdisc;
			map[ROM::Name::OricJasmin] = roms.jasmin;
			map[ROM::Name::OricByteDrive500] = roms.bd500;
			map[ROM::Name::Oric8DOSBoot] = roms.eight_dos;
			map[ROM::Name::DiskIIStateMachine16Sector] = DiskIISequencer::dumped(DiskIISequencer::rom(), true);
			return map;
		};
	}
};

using ProcessorType = CPU::MOS6502Esque::Type;

Target target_for(Interface interface, ProcessorType processor = ProcessorType::MOS6502) {
	Target target;
	target.disk_interface = interface;
	target.processor = processor == ProcessorType::WDC65816 ? Target::Processor::WDC65816 : Target::Processor::MOS6502;
	if(interface == Interface::Pravetz) target.rom = Target::ROM::Pravetz;
	return target;
}

// Builds through the factory, with the processor given, and reaches the build the target asks for.
template <Interface interface, ProcessorType processor = ProcessorType::MOS6502>
std::unique_ptr<Oric::ConcreteMachine<interface, processor>> build(const Target &target, const ROMSet &roms) {
	auto machine = Oric::Machine::create(&target, roms.fetcher());
	auto *const concrete = dynamic_cast<Oric::ConcreteMachine<interface, processor> *>(machine.get());
	EXPECT_NE(concrete, nullptr) << "the factory built another interface or processor";
	if(!concrete) return nullptr;
	machine.release();
	return std::unique_ptr<Oric::ConcreteMachine<interface, processor>>(concrete);
}

// Single bus cycles, as the processor would make them.
template <typename Machine> uint8_t peek(Machine &machine, uint16_t address, uint8_t floating = 0x5a) {
	uint8_t value = floating;
	machine.perform_bus_cycle(Operation::Read, address, &value);
	return value;
}
template <typename Machine> void poke(Machine &machine, uint16_t address, uint8_t value) {
	machine.perform_bus_cycle(Operation::Write, address, &value);
}

// Runs in slices of 10 ms until `done` or the time is up; answers whether `done` came.
template <typename Machine, typename Done> bool run_until(Machine &machine, double seconds, Done done) {
	for(int slice = 0; slice < int(seconds * 100.0); ++slice) {
		if(done()) return true;
		machine.run_for(0.01);
	}
	return done();
}

std::shared_ptr<Storage::Disk::Disk> oric_disk(const TemporaryDirectory &directory) {
	const auto path = directory.write("disk.dsk", OricMFMImages::image(2, 4, 1));
	return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::OricMFMDSK>>(path.string());
}

// What the WD1770-family boot ROM leaves: the sector, its status, the byte count, the track, the marker.
template <typename Machine> void expect_sector_read(const Machine &machine) {
	const auto &ram = machine.ram();
	EXPECT_EQ(ram[0x0503], 0xaa) << "the boot ROM did not finish";
	EXPECT_EQ(ram[0x0500] & 0x1c, 0) << "record not found, CRC error or lost data";
	EXPECT_EQ(ram[0x0501], 0) << "bytes transferred";
	EXPECT_EQ(ram[0x0502], 2) << "track after the seek";
	const Bytes expected = OricMFMImages::sector_contents(0, 2, 5);
	EXPECT_EQ(Bytes(ram.begin() + 0x400, ram.begin() + 0x500), expected);
}

// Records the LEDs and drives a machine registers, and the last state of each LED.
struct ActivityLog : public Activity::Observer {
	std::set<std::string> leds, drives;
	std::map<std::string, bool> lit;
	void register_led(std::string_view name, uint8_t) override { leds.emplace(name); }
	void register_drive(std::string_view name) override { drives.emplace(name); }
	void set_led_status(std::string_view name, bool on) override { lit[std::string(name)] = on; }
};

} // namespace

// MARK: - Whole programs: a sector read through each interface's boot ROM.

// The Microdisc and the BD-500 start in their own ROM at power-on; it reads the sector at once. The
// Microdisc's head loads just under a second after the read asks for it; the BD-500's once the drive is
// ready. Either LED is lit by then.
template <Interface interface, ProcessorType processor> void boot_from_interface_rom(const std::string &led) {
	TemporaryDirectory directory;
	auto target = target_for(interface, processor);
	target.media.disks.push_back(oric_disk(directory));
	auto machine = build<interface, processor>(target, ROMSet::boot());
	ASSERT_TRUE(machine);
	ActivityLog log;
	machine->set_activity_observer(&log);
	EXPECT_EQ(log.leds, std::set<std::string>{led});
	EXPECT_TRUE(log.drives.empty());

	if constexpr(interface == Interface::BD500) {
		for(size_t drive = 0; drive < 4; ++drive)
			EXPECT_EQ(machine->bd500().get_drive(drive).get_input_clock_rate(), 9'000'000);
	}

	ASSERT_TRUE(run_until(*machine, 4.0, [&] { return machine->ram()[0x0503] == 0xaa; }));
	expect_sector_read(*machine);
	EXPECT_TRUE(log.lit[led]);
}

// The BD-500's controller and drives run at nine cycles to the processor's one, and its data separator
// times cells from that clock.
TEST(OricDiskBoot, TheMicrodiscAndBD500BootFromTheirROMsAndReadASector) {
	REQUIRE_ROMS();
	{
		SCOPED_TRACE("Microdisc");
		boot_from_interface_rom<Interface::Microdisc, ProcessorType::MOS6502>("Microdisc");
	}
	{
		SCOPED_TRACE("BD-500");
		boot_from_interface_rom<Interface::BD500, ProcessorType::MOS6502>("BD-500");
	}
	{
		SCOPED_TRACE("Microdisc, 65816");
		boot_from_interface_rom<Interface::Microdisc, ProcessorType::WDC65816>("Microdisc");
	}
}

// The Jasmin starts in BASIC; its boot button, or the machine by itself three seconds after power-on
// (as the media analysis asks for Jasmin disks), pages its ROM in and resets the processor into it.
template <ProcessorType processor> void boot_the_jasmin() {
	for(const bool autoboot : {false, true}) {
		SCOPED_TRACE(autoboot ? "automatic start" : "boot button");
		TemporaryDirectory directory;
		auto target = target_for(Interface::Jasmin, processor);
		target.media.disks.push_back(oric_disk(directory));
		target.autoboot_jasmin = autoboot;
		auto machine = build<Interface::Jasmin, processor>(target, ROMSet::boot());
		ASSERT_TRUE(machine);
		ActivityLog log;
		machine->set_activity_observer(&log);
		EXPECT_EQ(log.lit["Jasmin"], false);

		machine->run_for(0.3);
		EXPECT_NE(machine->ram()[0x0210], 0) << "BASIC runs first";
		EXPECT_EQ(machine->jasmin().get_top_memory(), Oric::DiskController::TopMemory::BasicROM);
		if(!autoboot) {
			const auto f1 = machine->get_keyboard_mapper()->mapped_key_for_key(Inputs::Keyboard::Key::F1);
			machine->set_key_state(f1, true);
			machine->set_key_state(f1, false);
		}
		ASSERT_TRUE(run_until(*machine, 6.0, [&] { return machine->ram()[0x0503] == 0xaa; }));
		expect_sector_read(*machine);
		EXPECT_EQ(machine->jasmin().get_top_memory(), Oric::DiskController::TopMemory::InterfaceROM);
		EXPECT_TRUE(log.lit["Jasmin"]) << "the motor output lights the LED";
	}
}

TEST(OricDiskBoot, TheJasminBootsByItsButtonOrByItselfAndReadsASector) {
	REQUIRE_ROMS();
	boot_the_jasmin<ProcessorType::MOS6502>();
	SCOPED_TRACE("65816");
	boot_the_jasmin<ProcessorType::WDC65816>();
}

namespace {

// The contents of physical sector s of the Apple disk below.
Bytes apple_sector(int sector) {
	Bytes bytes(256);
	for(size_t c = 0; c < 256; ++c)
		bytes[c] = uint8_t(c * 3 + 6 + size_t(sector) * 40);
	return bytes;
}

// An Apple II track 0 of eight sectors as a formatter lays it down: eight-bit disk bytes, with
// ten-bit sync bytes (0xFF and two zero bits) in the gaps, so that a reader falls into step with the
// bytes before each field. One revolution is 50,000 cells of 4 us.
std::shared_ptr<Storage::Disk::Disk> apple_disk() {
	std::vector<bool> bits;
	const auto put = [&](uint8_t byte) {
		for(int bit = 7; bit >= 0; --bit)
			bits.push_back((byte >> bit) & 1);
	};
	const auto sync = [&](int count) {
		for(int c = 0; c < count; ++c) {
			put(0xff);
			bits.push_back(false);
			bits.push_back(false);
		}
	};
	sync(64);
	for(int sector = 0; sector < 8; ++sector) {
		const Bytes contents = apple_sector(sector);
		for(const uint8_t byte : Storage::Encodings::AppleGCR::header_bytes(254, 0, uint8_t(sector)))
			put(byte);
		sync(6);
		for(const uint8_t byte : Storage::Encodings::AppleGCR::six_and_two_data_bytes(contents.data()))
			put(byte);
		sync(20);
	}
	while(bits.size() < 50'000)
		sync(1);
	bits.resize(50'000);

	auto disk = std::make_shared<DiskFixtures::MemoryDisk>();
	disk->tracks[Storage::Disk::Track::Address(0, Storage::Disk::HeadPosition(0))] =
	    std::make_shared<Storage::Disk::PCMTrack>(Storage::Disk::PCMSegment(Storage::Time(1, 50'000), bits));
	return disk;
}

} // namespace

// The stand-in Pravetz BASIC calls the boot ROM, whose two halves each run a part, then reads physical
// sector 3 of track 0 through the Disk II's switches and decodes it.
template <ProcessorType processor> void read_with_the_pravetz() {
	ROMSet roms = ROMSet::boot();
	roms.basic = assembled("pravetz");
	auto target = target_for(Interface::Pravetz, processor);
	target.media.disks.push_back(apple_disk());
	auto machine = build<Interface::Pravetz, processor>(target, roms);
	ASSERT_TRUE(machine);
	ActivityLog log;
	machine->set_activity_observer(&log);
	EXPECT_EQ(log.drives, (std::set<std::string>{"Drive 1", "Drive 2"}));

	ASSERT_TRUE(run_until(*machine, 3.0, [&] { return machine->ram()[0x0500] == 0xaa; }));
	const auto &ram = machine->ram();
	EXPECT_EQ(ram[0x0504], 0x11) << "first half of the boot ROM";
	EXPECT_EQ(ram[0x0505], 0x22) << "second half of the boot ROM";
	EXPECT_EQ(ram[0x0501], 0) << "data field checksum";
	EXPECT_EQ(ram[0x0502], 0) << "track";
	EXPECT_EQ(ram[0x0503], 254) << "volume";
	EXPECT_EQ(Bytes(ram.begin() + 0x400, ram.begin() + 0x500), apple_sector(3));
}

TEST(OricDiskBoot, ThePravetz8DReadsASectorFromAnAppleDiskThroughTheDiskII) {
	REQUIRE_ROMS();
	read_with_the_pravetz<ProcessorType::MOS6502>();
	SCOPED_TRACE("65816");
	read_with_the_pravetz<ProcessorType::WDC65816>();
}

// MARK: - Registers and paging, on the bus, with ROMs that show where each byte comes from.

namespace {

// Where a byte at the top of memory comes from.
enum class Source { RAM, BASIC, Disk };

// What 0xC000 and 0xE000 (or the Jasmin's 0xF800) read: the RAM holds `ram_c000` and `ram_top` there.
template <typename Machine>
void expect_map(Machine &machine, const ROMSet &roms, const Bytes &disk_rom, uint16_t top, Source c000, Source high,
                uint8_t ram_c000, uint8_t ram_top) {
	const auto expected = [&](uint16_t address, Source source, uint8_t ram) {
		switch(source) {
		case Source::BASIC:
			return roms.basic[address - 0xc000];
		case Source::Disk:
			return disk_rom[address - (0x10000 - disk_rom.size())];
		default:
			return ram;
		}
	};
	EXPECT_EQ(peek(machine, 0xc000), expected(0xc000, c000, ram_c000));
	EXPECT_EQ(peek(machine, top), expected(top, high, ram_top));
}

// Whether the controller works with drive `index` (or, with -1, with none of its four).
bool selects(Oric::DiskController &controller, int index) {
	for(size_t drive = 0; drive < 4; ++drive)
		if(&controller.get_drive() == &controller.get_drive(drive)) return int(drive) == index;
	return index < 0;
}

} // namespace

TEST(OricMicrodisc, ControlRegisterPagingStatusBytesAndInterrupt) {
	const ROMSet roms = ROMSet::idle();
	auto machine = build<Interface::Microdisc>(target_for(Interface::Microdisc), roms);
	ASSERT_TRUE(machine);

	// Power-on: its ROM at 0xE000 over RAM at 0xC000; its reset vector is the one the processor takes.
	EXPECT_EQ(peek(*machine, 0xfffc), roms.microdisc[0x1ffc]);
	poke(*machine, 0xc000, 0x12);
	EXPECT_EQ(peek(*machine, 0xc000), 0x12);

	// The 1793 starts with INTRQ clear, so enabling the interrupt raises nothing. INTRQ from a force
	// interrupt is shown at 0x0314 but kept from the processor until enabled.
	EXPECT_EQ(peek(*machine, 0x0314), 0xff);
	EXPECT_EQ(peek(*machine, 0x0318), 0xff);
	poke(*machine, 0x0314, 0x01);
	EXPECT_FALSE(machine->irq_line());
	poke(*machine, 0x0314, 0x00);
	poke(*machine, 0x0310, 0xd0);
	EXPECT_EQ(peek(*machine, 0x0314), 0x7f);
	EXPECT_FALSE(machine->irq_line());
	poke(*machine, 0x0314, 0x01);
	EXPECT_TRUE(machine->irq_line());
	poke(*machine, 0x0314, 0x00);
	EXPECT_FALSE(machine->irq_line());
	EXPECT_EQ(peek(*machine, 0x0314), 0x7f);
	poke(*machine, 0x0314, 0x01);
	EXPECT_TRUE(machine->irq_line());
	peek(*machine, 0x0310); // the status register: clears INTRQ
	EXPECT_FALSE(machine->irq_line());
	EXPECT_EQ(peek(*machine, 0x0314), 0xff);

	poke(*machine, 0x0314, 0x80);
	poke(*machine, 0xe000, 0x77);
	const struct {
		uint8_t control;
		Source c000, e000;
	} cases[] = {
	    {0x02, Source::BASIC, Source::BASIC}, {0x82, Source::BASIC, Source::BASIC}, {0x00, Source::RAM, Source::Disk},
	    {0x80, Source::RAM, Source::RAM},     {0x00, Source::RAM, Source::Disk},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.control));
		poke(*machine, 0x0314, test.control);
		expect_map(*machine, roms, roms.microdisc, 0xe000, test.c000, test.e000, 0x12, 0x77);
	}
	// A write into the paged ROM does not reach the RAM beneath.
	poke(*machine, 0xe000, 0x99);
	poke(*machine, 0x0314, 0x80);
	EXPECT_EQ(peek(*machine, 0xe000), 0x77);

	for(const int drive : {1, 2, 3, 0}) {
		poke(*machine, 0x0314, uint8_t(drive << 5));
		EXPECT_TRUE(selects(machine->microdisc(), drive)) << drive;
	}

	// The VIA answers 0x0300..0x030F only; nothing answers 0x031C..0x03FF.
	poke(*machine, 0x0302, 0xa5);
	EXPECT_EQ(peek(*machine, 0x0302), 0xa5);
	EXPECT_EQ(peek(*machine, 0x0312, 0x5a), 0x00) << "the 1793's sector register";
	EXPECT_EQ(peek(*machine, 0x031c, 0x5a), 0x5a);
	EXPECT_EQ(peek(*machine, 0x03ff, 0x5a), 0x5a);
}

// The board reports the head loaded 7,653,333 controller cycles (956,667 processor cycles) after the
// 1793 asks for it, and unloads it as soon as the request ends; the LED shows the request.
TEST(OricMicrodisc, HeadLoadTiming) {
	TemporaryDirectory directory;
	auto target = target_for(Interface::Microdisc);
	target.media.disks.push_back(oric_disk(directory));
	auto machine = build<Interface::Microdisc>(target, ROMSet::idle());
	ASSERT_TRUE(machine);
	ActivityLog log;
	machine->set_activity_observer(&log);
	EXPECT_FALSE(log.lit["Microdisc"]);

	// Once after power-on, with nothing asked for, the delay runs out.
	machine->run_for_cycles(Cycles(956'666));
	EXPECT_FALSE(machine->microdisc().get_head_loaded());
	machine->run_for_cycles(Cycles(1));
	EXPECT_TRUE(machine->microdisc().get_head_loaded());

	// A restore that loads the head; fifteen idle revolutions later the 1793 lets it go.
	poke(*machine, 0x0310, 0x08);
	EXPECT_TRUE(log.lit["Microdisc"]);
	EXPECT_TRUE(machine->microdisc().get_drive(3).get_motor_on()) << "every motor runs with the request";
	machine->run_for(4.0);
	EXPECT_FALSE(log.lit["Microdisc"]);
	EXPECT_FALSE(machine->microdisc().get_head_loaded());
	EXPECT_FALSE(machine->microdisc().get_drive(0).get_motor_on());

	// A read asks again: the head is reported loaded by the 956,667th cycle, counting the one that asked.
	poke(*machine, 0x0312, 1);
	poke(*machine, 0x0310, 0x80);
	EXPECT_TRUE(log.lit["Microdisc"]);
	machine->run_for_cycles(Cycles(956'665));
	EXPECT_FALSE(machine->microdisc().get_head_loaded());
	machine->run_for_cycles(Cycles(1));
	EXPECT_TRUE(machine->microdisc().get_head_loaded());
}

TEST(OricJasmin, LatchesPagingAndDriveSelect) {
	const ROMSet roms = ROMSet::idle();
	auto machine = build<Interface::Jasmin>(target_for(Interface::Jasmin), roms);
	ASSERT_TRUE(machine);

	EXPECT_EQ(peek(*machine, 0xfffc), roms.basic[0x3ffc]) << "BASIC at power-on";
	const struct {
		uint16_t latch;
		uint8_t value;
		Source c000, f800;
	} cases[] = {
	    {0x03fb, 0x01, Source::RAM, Source::Disk},    {0x03fa, 0x01, Source::RAM, Source::RAM},
	    {0x03fb, 0xfe, Source::RAM, Source::RAM}, // only bit 0 counts: ROM enabled again, overlay still wins
	    {0x03fa, 0x00, Source::BASIC, Source::BASIC}, {0x03fb, 0xff, Source::RAM, Source::Disk},
	};
	poke(*machine, 0x03fa, 1);
	poke(*machine, 0xc000, 0x12);
	poke(*machine, 0xf800, 0x77);
	poke(*machine, 0x03fa, 0);
	for(const auto &test : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << test.latch << " := " << int(test.value));
		poke(*machine, test.latch, test.value);
		expect_map(*machine, roms, roms.jasmin, 0xf800, test.c000, test.f800, 0x12, 0x77);
	}

	// The latch addresses read back as the 1770's registers.
	poke(*machine, 0x03f6, 0x42);
	EXPECT_EQ(peek(*machine, 0x03fa), 0x42);
	EXPECT_EQ(peek(*machine, 0x03fe), 0x42);
	EXPECT_EQ(peek(*machine, 0x0310, 0x5a), 0x5a);
	EXPECT_EQ(peek(*machine, 0x03f3, 0x5a), 0x5a);

	// The lowest set latch is the drive worked with; none set selects none.
	EXPECT_TRUE(selects(machine->jasmin(), -1));
	poke(*machine, 0x03fe, 1);
	poke(*machine, 0x03fd, 1);
	EXPECT_TRUE(selects(machine->jasmin(), 1));
	poke(*machine, 0x03fd, 0);
	EXPECT_TRUE(selects(machine->jasmin(), 2));
}

// The Jasmin's DRQ, not its INTRQ, is the processor's IRQ; reading the data register at a mirror clears it.
TEST(OricJasmin, DataRequestIsTheInterrupt) {
	TemporaryDirectory directory;
	auto target = target_for(Interface::Jasmin);
	target.media.disks.push_back(oric_disk(directory));
	auto machine = build<Interface::Jasmin>(target, ROMSet::idle());
	ASSERT_TRUE(machine);

	poke(*machine, 0x03fc, 1);
	peek(*machine, 0x03f4);
	EXPECT_FALSE(machine->irq_line());
	poke(*machine, 0x03f6, 1);
	poke(*machine, 0x03f4, 0x80); // read sector 1 of track 0
	int cycles = 0;
	while(!machine->jasmin().get_data_request_line() && cycles < 3'000'000) {
		machine->run_for_cycles(Cycles(4));
		cycles += 4;
	}
	ASSERT_TRUE(machine->jasmin().get_data_request_line());
	EXPECT_TRUE(machine->irq_line());
	EXPECT_EQ(peek(*machine, 0x03ff), OricMFMImages::sector_contents(0, 0, 1)[0]);
	EXPECT_FALSE(machine->irq_line());
}

// Three seconds after power-on the machine presses the Jasmin's boot button itself, if asked to.
TEST(OricJasmin, AutomaticStartComesAtTheThreeMillionthCycle) {
	const ROMSet roms = ROMSet::idle();
	auto target = target_for(Interface::Jasmin);
	target.autoboot_jasmin = true;
	auto machine = build<Interface::Jasmin>(target, roms);
	ASSERT_TRUE(machine);
	machine->run_for_cycles(Cycles(2'999'999));
	EXPECT_EQ(machine->jasmin().get_top_memory(), Oric::DiskController::TopMemory::BasicROM);
	machine->run_for_cycles(Cycles(1));
	EXPECT_EQ(machine->jasmin().get_top_memory(), Oric::DiskController::TopMemory::InterfaceROM);
	EXPECT_EQ(machine->ram_limit(), 0xf7ff);
}

// Without a Jasmin its button still restarts the processor, and pages nothing.
TEST(OricJasmin, TheBootButtonWithoutAJasminRestartsTheProcessor) {
	REQUIRE_ROMS();
	Oric::ConcreteMachine<> machine(Target(), ROMSet::boot().fetcher());
	machine.run_for(0.5);
	ASSERT_GT(machine.ram()[0x0220], 30) << "timer interrupts counted since the test ROM started";
	const auto f1 = machine.get_keyboard_mapper()->mapped_key_for_key(Inputs::Keyboard::Key::F1);
	machine.set_key_state(f1, true);
	machine.run_for(0.1);
	machine.set_key_state(f1, false);
	EXPECT_LT(machine.ram()[0x0220], 15) << "the test ROM started again";
	EXPECT_EQ(machine.ram_limit(), 0xbfff);
}

TEST(OricBD500, SwitchesByAccessStatusPortAndDriveSelect) {
	const ROMSet roms = ROMSet::idle();
	auto machine = build<Interface::BD500>(target_for(Interface::BD500), roms);
	ASSERT_TRUE(machine);

	EXPECT_EQ(peek(*machine, 0xfffc), roms.bd500[0x1ffc]);
	poke(*machine, 0xc000, 0x12);
	// The 1793's INTRQ, clear at power-on and here raised by a force interrupt, shows in bit 6 of the
	// status port until the status is read.
	EXPECT_EQ(peek(*machine, 0x0312), 0x00);
	poke(*machine, 0x0320, 0xd0);
	EXPECT_EQ(peek(*machine, 0x0312), 0x40);
	poke(*machine, 0x0312, 0x00);
	EXPECT_EQ(peek(*machine, 0x0312), 0x40);
	EXPECT_FALSE(machine->irq_line()) << "INTRQ is not wired to the processor";
	peek(*machine, 0x0320);
	EXPECT_EQ(peek(*machine, 0x0312), 0x00);

	peek(*machine, 0x0314);
	poke(*machine, 0xe000, 0x77);
	const struct {
		bool read;
		uint16_t address;
		Source c000, e000;
	} cases[] = {
	    {false, 0x0313, Source::RAM, Source::Disk},   {false, 0x0317, Source::BASIC, Source::BASIC},
	    {true, 0x0311, Source::RAM, Source::Disk},    {true, 0x0314, Source::RAM, Source::RAM},
	    {false, 0x0317, Source::RAM, Source::RAM},    {true, 0x0313, Source::BASIC, Source::BASIC},
	    {true, 0x0315, Source::BASIC, Source::BASIC}, {false, 0x0311, Source::RAM, Source::Disk},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(testing::Message() << (test.read ? "read " : "write ") << std::hex << test.address);
		if(test.read) {
			EXPECT_EQ(peek(*machine, test.address), 0xff);
		} else {
			poke(*machine, test.address, 0x00);
		}
		expect_map(*machine, roms, roms.bd500, 0xe000, test.c000, test.e000, 0x12, 0x77);
	}

	const struct {
		uint8_t value;
		int drive;
	} selections[] = {{0x25, 0}, {0x40, 1}, {0x80, 2}, {0xc0, 3}, {0x60, -1}, {0xe0, -1}, {0x1f, -1}, {0xa0, -1}};
	for(const auto &test : selections) {
		poke(*machine, 0x031a, test.value);
		EXPECT_TRUE(selects(machine->bd500(), test.drive)) << int(test.value);
	}

	// The VIA is not mirrored above 0x030F; the window answers 0xFF where it has no register.
	poke(*machine, 0x0302, 0xa5);
	EXPECT_EQ(peek(*machine, 0x0302), 0xa5);
	EXPECT_EQ(peek(*machine, 0x0385, 0x5a), 0xff);
}

TEST(OricPravetz, LatchPagesBASICAndTheBootROMHalves) {
	const ROMSet roms = ROMSet::idle();
	auto machine = build<Interface::Pravetz>(target_for(Interface::Pravetz), roms);
	ASSERT_TRUE(machine);

	EXPECT_EQ(peek(*machine, 0xc000), roms.basic[0]);
	EXPECT_EQ(peek(*machine, 0x0320), roms.eight_dos[0x20]);
	const struct {
		uint16_t latch;
		bool basic;
		size_t half;
	} cases[] = {
	    {0x0381, false, 0}, {0x0380, true, 0}, {0x0383, false, 256}, {0x0382, true, 256}, {0x0380, true, 0},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << test.latch);
		poke(*machine, test.latch, 0xa5);
		if(!test.basic) poke(*machine, 0xc000, 0x12);
		EXPECT_EQ(peek(*machine, 0xc000), test.basic ? roms.basic[0] : 0x12);
		EXPECT_EQ(peek(*machine, 0x0320), roms.eight_dos[test.half + 0x20]);
		EXPECT_EQ(peek(*machine, 0x03ff), roms.eight_dos[test.half + 0xff]);
		// Reading the latch addresses changes nothing; writing elsewhere in the ROM window neither.
		EXPECT_EQ(peek(*machine, 0x0383), roms.eight_dos[test.half + 0x83]);
		poke(*machine, 0x0384, 0x00);
		EXPECT_EQ(peek(*machine, 0x0320), roms.eight_dos[test.half + 0x20]);
	}

	// The Disk II's odd addresses drive nothing onto the bus; the VIA stops at 0x030F.
	EXPECT_EQ(peek(*machine, 0x0311, 0x5a), 0x5a);
	poke(*machine, 0x0302, 0xa5);
	EXPECT_EQ(peek(*machine, 0x0302), 0xa5);
	EXPECT_NE(peek(*machine, 0x0312, 0xa5), 0xa5) << "the Disk II's data register, not the VIA";
}

// MARK: - Media and ROMs.

namespace {

template <Interface interface> void expect_drives_filled(size_t drives) {
	auto machine = build<interface>(target_for(interface), ROMSet::idle());
	ASSERT_TRUE(machine);
	Analyser::Static::Media media;
	EXPECT_FALSE(machine->insert_media(media));
	for(int c = 0; c < 5; ++c)
		media.disks.push_back(std::make_shared<DiskFixtures::MemoryDisk>());
	EXPECT_TRUE(machine->insert_media(media));
	for(size_t drive = 0; drive < drives; ++drive) {
		const Storage::Disk::Disk *held;
		if constexpr(interface == Interface::Pravetz) {
			held = machine->diskii().peek().drive(int(drive)).get_disk();
		} else if constexpr(interface == Interface::Microdisc) {
			held = machine->microdisc().get_drive(drive).get_disk();
		} else {
			held = machine->bd500().get_drive(drive).get_disk();
		}
		EXPECT_EQ(held, media.disks[drive].get()) << "drive " << drive;
	}
}

} // namespace

TEST(OricDiskMedia, DisksFillTheDrivesInOrderAndTheRestAreIgnored) {
	{
		SCOPED_TRACE("Microdisc");
		expect_drives_filled<Interface::Microdisc>(4);
	}
	{
		SCOPED_TRACE("BD-500");
		expect_drives_filled<Interface::BD500>(4);
	}
	{
		SCOPED_TRACE("Pravetz 8D");
		expect_drives_filled<Interface::Pravetz>(2);
	}
	// Without an interface, disks are not taken.
	Oric::ConcreteMachine<> machine(Target(), ROMSet::idle().fetcher());
	Analyser::Static::Media media;
	media.disks.push_back(std::make_shared<DiskFixtures::MemoryDisk>());
	EXPECT_FALSE(machine.insert_media(media));
}

TEST(OricDiskMedia, EachInterfaceNeedsItsROMs) {
	const struct {
		Interface interface;
		ROM::Name missing;
	} cases[] = {
	    {Interface::Microdisc, ROM::Name::OricMicrodisc},
	    {Interface::Jasmin, ROM::Name::OricJasmin},
	    {Interface::BD500, ROM::Name::OricByteDrive500},
	    {Interface::Pravetz, ROM::Name::Oric8DOSBoot},
	    {Interface::Pravetz, ROM::Name::DiskIIStateMachine16Sector},
	};
	const auto all = ROMSet::idle().fetcher();
	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.missing));
		const auto target = target_for(test.interface);
		const ROMMachine::ROMFetcher without = [&](const ROM::Request &request) {
			auto map = all(request);
			map.erase(test.missing);
			return map;
		};
		EXPECT_THROW(Oric::Machine::create(&target, without), ROMMachine::Error);
		EXPECT_NE(Oric::Machine::create(&target, all), nullptr);
	}
	// The plain build asks for none of them.
	const ROMMachine::ROMFetcher basic_only = [](const ROM::Request &) {
		return ROM::Map{{ROM::Name::OricBASIC11, idle_rom(16384, 0)}};
	};
	const Target plain;
	EXPECT_NE(Oric::Machine::create(&plain, basic_only), nullptr);
}
