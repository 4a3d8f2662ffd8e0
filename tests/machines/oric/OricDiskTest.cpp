// The Oric's four disk interfaces. Each reads a sector through a stand-in boot ROM (diskrom/*.s): the
// Microdisc, Jasmin and BD-500 from an Oric MFM disk image, the Pravetz 8D from an Apple GCR disk. Their
// registers and memory paging are then checked on the bus, cycle by cycle, against small ROM images.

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
	GTEST_SKIP() << "the test ROMs were not assembled (is cc65 installed?)"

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

Target target_for(Interface interface) {
	Target target;
	target.disk_interface = interface;
	if(interface == Interface::Pravetz) target.rom = Target::ROM::Pravetz;
	return target;
}

// Builds through the factory and reaches the build the target asks for.
template <Interface interface>
std::unique_ptr<Oric::ConcreteMachine<interface>> build(const Target &target, const ROMSet &roms) {
	auto machine = Oric::Machine::create(&target, roms.fetcher());
	auto *const concrete = dynamic_cast<Oric::ConcreteMachine<interface> *>(machine.get());
	EXPECT_NE(concrete, nullptr) << "the factory built another interface";
	if(!concrete) return nullptr;
	machine.release();
	return std::unique_ptr<Oric::ConcreteMachine<interface>>(concrete);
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
template <Interface interface> void boot_from_interface_rom(const std::string &led) {
	TemporaryDirectory directory;
	auto target = target_for(interface);
	target.media.disks.push_back(oric_disk(directory));
	auto machine = build<interface>(target, ROMSet::boot());
	ASSERT_TRUE(machine);
	ActivityLog log;
	machine->set_activity_observer(&log);
	EXPECT_EQ(log.leds, std::set<std::string>{led});
	EXPECT_TRUE(log.drives.empty());

	ASSERT_TRUE(run_until(*machine, 4.0, [&] { return machine->ram()[0x0503] == 0xaa; }));
	expect_sector_read(*machine);
	EXPECT_TRUE(log.lit[led]);
}

TEST(OricDiskBoot, TheMicrodiscAndBD500BootFromTheirROMsAndReadASector) {
	REQUIRE_ROMS();
	{
		SCOPED_TRACE("Microdisc");
		boot_from_interface_rom<Interface::Microdisc>("Microdisc");
	}
	{
		SCOPED_TRACE("BD-500");
		boot_from_interface_rom<Interface::BD500>("BD-500");
	}
}

// The Jasmin starts in BASIC; its boot button, or the machine by itself three seconds after power-on
// (as the media analysis asks for Jasmin disks), pages its ROM in and resets the processor into it.
TEST(OricDiskBoot, TheJasminBootsByItsButtonOrByItselfAndReadsASector) {
	REQUIRE_ROMS();
	for(const bool autoboot : {false, true}) {
		SCOPED_TRACE(autoboot ? "automatic start" : "boot button");
		TemporaryDirectory directory;
		auto target = target_for(Interface::Jasmin);
		target.media.disks.push_back(oric_disk(directory));
		target.autoboot_jasmin = autoboot;
		auto machine = build<Interface::Jasmin>(target, ROMSet::boot());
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

namespace {

// The contents of physical sector s of the Apple disk below.
Bytes apple_sector(int sector) {
	Bytes bytes(256);
	for(size_t c = 0; c < 256; ++c)
		bytes[c] = uint8_t(c * 3 + 6 + size_t(sector) * 40);
	return bytes;
}

// An Apple II track 0 of eight sectors, each disk byte followed by two zero bits: the test's sequencer
// holds a finished byte only until the next one bit, and the two spare bit cells give a processor at
// 1 MHz the time to see each byte in a seven-cycle polling loop. One revolution is 50,000 cells of 4 us.
// Sector 3 is chosen so that its data field never holds 0xAC: the two zeros it ends in, with the two
// spare ones, would make a flux gap long enough for the drive to fill with noise.
std::shared_ptr<Storage::Disk::Disk> apple_disk() {
	std::vector<bool> bits;
	const auto put = [&](uint8_t byte) {
		for(int bit = 7; bit >= 0; --bit)
			bits.push_back((byte >> bit) & 1);
		bits.push_back(false);
		bits.push_back(false);
	};
	for(int c = 0; c < 64; ++c)
		put(0xff);
	for(int sector = 0; sector < 8; ++sector) {
		const Bytes contents = apple_sector(sector);
		for(const uint8_t byte : Storage::Encodings::AppleGCR::header_bytes(254, 0, uint8_t(sector)))
			put(byte);
		for(int c = 0; c < 6; ++c)
			put(0xff);
		const auto field = Storage::Encodings::AppleGCR::six_and_two_data_bytes(contents.data());
		if(sector == 3) {
			EXPECT_EQ(std::count(field.begin(), field.end(), 0xac), 0);
		}
		for(const uint8_t byte : field)
			put(byte);
		for(int c = 0; c < 20; ++c)
			put(0xff);
	}
	while(bits.size() < 50'000)
		put(0xff);
	bits.resize(50'000);

	auto disk = std::make_shared<DiskFixtures::MemoryDisk>();
	disk->tracks[Storage::Disk::Track::Address(0, Storage::Disk::HeadPosition(0))] =
	    std::make_shared<Storage::Disk::PCMTrack>(Storage::Disk::PCMSegment(Storage::Time(1, 50'000), bits));
	return disk;
}

} // namespace

// The stand-in Pravetz BASIC calls the boot ROM, whose two halves each run a part, then reads physical
// sector 3 of track 0 through the Disk II's switches and decodes it.
TEST(OricDiskBoot, ThePravetz8DReadsASectorFromAnAppleDiskThroughTheDiskII) {
	REQUIRE_ROMS();
	ROMSet roms = ROMSet::boot();
	roms.basic = assembled("pravetz");
	auto target = target_for(Interface::Pravetz);
	target.media.disks.push_back(apple_disk());
	auto machine = build<Interface::Pravetz>(target, roms);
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
