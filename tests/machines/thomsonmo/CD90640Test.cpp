// The CD90-640 floppy interface: an MO5 whose interface ROM, written here as 6809 bytes, selects a
// drive, restores, seeks and reads one sector into RAM by polling the WD1770's status register, from
// Thomson sector images and SAP archives built in the test.

#include "machines/thomsonmo/ConcreteMachine.hpp"

#include "../../TemporaryDirectory.hpp"
#include "ThomsonROMs.hpp"
#include "storage/disk/formats/FD.hpp"
#include "storage/disk/formats/SAP.hpp"
#include "utility/CRC.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Target = ThomsonROMs::Target;
using Op = CPU::MC6809::BusOperation;
using MO5Disk = Thomson::MO::ConcreteMachine<true, false>;
using MO5 = Thomson::MO::ConcreteMachine<false, false>;

// The interface ROM: 1984 bytes at 0xA000. It reads the sector into 0x2100 onwards or, when asked to
// write, writes it from there.
std::vector<uint8_t> disk_rom(uint8_t control, uint8_t track, uint8_t sector, bool write = false) {
	std::vector<uint8_t> rom(1984, 0xff);
	const std::vector<uint8_t> code = {
	    0x10, 0xce, 0x9f, 0xf0, // A000 LDS #$9FF0
	    0x86, control,          // A004 LDA #control  side, drive, density
	    0xb7, 0xa7, 0xd8,       // A006 STA $A7D8
	    0x86, 0x00,             // A009 LDA #$00      RESTORE, spinning up first
	    0xb7, 0xa7, 0xd0,       // A00B STA $A7D0
	    0x8d, 0x2d,             // A00E BSR WAIT
	    0x86, track,            // A010 LDA #track
	    0xb7, 0xa7, 0xd3,       // A012 STA $A7D3     data register: the seek's target
	    0x86, 0x10,             // A015 LDA #$10      SEEK
	    0xb7, 0xa7, 0xd0,       // A017 STA $A7D0
	    0x8d, 0x21,             // A01A BSR WAIT
	    0x86, sector,           // A01C LDA #sector
	    0xb7, 0xa7, 0xd2,       // A01E STA $A7D2
	    0x8e, 0x21, 0x00,       // A021 LDX #$2100
	    0x86, 0x80,             // A024 LDA #$80      READ SECTOR
	    0xb7, 0xa7, 0xd0,       // A026 STA $A7D0
	                            // LOOP:
	    0xb6, 0xa7, 0xd0,       // A029 LDA $A7D0     status: nothing interrupts, so poll DRQ and busy
	    0x85, 0x02,             // A02C BITA #$02
	    0x27, 0x07,             // A02E BEQ NODRQ
	    0xf6, 0xa7, 0xd3,       // A030 LDB $A7D3
	    0xe7, 0x80,             // A033 STB ,X+
	    0x20, 0xf2,             // A035 BRA LOOP
	                            // NODRQ:
	    0x85, 0x01,             // A037 BITA #$01
	    0x26, 0xee,             // A039 BNE LOOP
	    0x20, 0x08,             // A03B BRA DONE
	                            // WAIT:
	    0xb6, 0xa7, 0xd0,       // A03D LDA $A7D0
	    0x85, 0x01,             // A040 BITA #$01
	    0x26, 0xf9,             // A042 BNE WAIT
	    0x39,                   // A044 RTS
	                            // DONE:
	    0xb7, 0x20, 0x00,       // A045 STA $2000     the final status
	    0xbf, 0x20, 0x02,       // A048 STX $2002     where the bytes ended
	    0x7c, 0x20, 0x01,       // A04B INC $2001
	    0x20, 0xfe,             // A04E BRA *
	};
	std::copy(code.begin(), code.end(), rom.begin());
	if(write) {
		rom[0x25] = 0xa0; // WRITE SECTOR
		const std::vector<uint8_t> store = {
		    0xe6, 0x80,       // A030 LDB ,X+
		    0xf7, 0xa7, 0xd3, // A032 STB $A7D3
		};
		std::copy(store.begin(), store.end(), rom.begin() + 0x30);
	}
	rom.back() = 0xee; // 0xA7BF
	return rom;
}

// The system ROM jumps into the interface ROM.
ROMMachine::ROMFetcher interface_fetcher(const std::vector<uint8_t> &interface_rom) {
	return ThomsonROMs::rom_fetcher(ThomsonROMs::system_rom({0x7e, 0xa0, 0x00}), interface_rom); // F000 JMP $A000
}

// Every byte says where it is.
uint8_t pattern(int side, int track, int sector, size_t index) {
	return uint8_t(side * 0x80 + track * 7 + sector * 13 + int(index));
}

// A sector image: sixteen 256-byte sectors a track, all of side 0 then all of side 1.
std::vector<uint8_t> fd_image(int sides, int tracks) {
	std::vector<uint8_t> image;
	for(int side = 0; side < sides; side++) {
		for(int track = 0; track < tracks; track++) {
			for(int sector = 1; sector <= 16; sector++) {
				for(size_t index = 0; index < 256; index++)
					image.push_back(pattern(side, track, sector, index));
			}
		}
	}
	return image;
}

// A SAP archive: format 1 holds 80 tracks of 256-byte sectors, format 2 40 tracks of 128.
std::vector<uint8_t> sap_image(uint8_t format) {
	const std::string signature = "SYSTEME D'ARCHIVAGE PUKALL S.A.P.";
	std::vector<uint8_t> image(66, 0);
	image[0] = format;
	std::copy(signature.begin(), signature.end(), image.begin() + 1);

	const size_t size = format == 1 ? 256 : 128;
	const int tracks = format == 1 ? 80 : 40;
	for(int track = 0; track < tracks; track++) {
		for(int sector = 1; sector <= 16; sector++) {
			const std::vector<uint8_t> header = {format, 0, uint8_t(track), uint8_t(sector)};
			CRC::Generator<uint16_t, 0x8408, 0xffff, 0x0000, true> crc;
			crc.add(header);
			image.insert(image.end(), header.begin(), header.end());
			for(size_t index = 0; index < size; index++) {
				const uint8_t byte = pattern(0, track, sector, index);
				crc.add(byte);
				image.push_back(byte ^ 0xb3);
			}
			image.push_back(uint8_t(crc.get_value() >> 8));
			image.push_back(uint8_t(crc.get_value()));
		}
	}
	return image;
}

uint8_t bus_read(auto &machine, uint16_t address) {
	uint8_t value = 0;
	machine.template perform_bus_operation<Op::Read>(address, value);
	return value;
}
void bus_write(auto &machine, uint16_t address, uint8_t value) {
	machine.template perform_bus_operation<Op::Write>(address, value);
}

} // namespace

TEST(ThomsonCD90640, InterfaceROMReadsASectorFromEachKindOfImage) {
	TemporaryDirectory directory;
	struct Case {
		std::string name;
		std::function<std::shared_ptr<Storage::Disk::Disk>(const std::string &)> open;
		std::vector<uint8_t> image;
		size_t drive;
		uint8_t control;
		int side, track, sector;
		size_t bytes_read;
		uint8_t status;
	};
	const auto fd = [](const std::string &path) {
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FD>>(path);
	};
	const auto sap = [](const std::string &path) {
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::SAP>>(path);
	};
	const std::vector<Case> cases = {
	    {"single.fd", fd, fd_image(1, 40), 0, 0x02, 0, 20, 5, 256, 0x80},
	    {"double.fd", fd, fd_image(2, 80), 1, 0x05, 1, 61, 16, 256, 0x80},
	    {"drive-zero-wins.fd", fd, fd_image(1, 80), 0, 0x06, 0, 79, 1, 256, 0x80},
	    {"format1.sap", sap, sap_image(1), 0, 0x02, 0, 3, 9, 256, 0x80},
	    {"format2.sap", sap, sap_image(2), 1, 0x04, 0, 39, 2, 128, 0x80},
	    // Bit 7 asks for single density, where a double-density disk has no sector to find.
	    {"single-density.fd", fd, fd_image(1, 40), 0, 0x82, 0, 2, 3, 0, 0x90},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto disk = test.open(directory.write(test.name, test.image).string());
		MO5Disk machine(ThomsonROMs::mo5(Target::Floppy::CD90_640),
		                interface_fetcher(disk_rom(test.control, uint8_t(test.track), uint8_t(test.sector))));
		machine.cd90_640().set_disk(disk, test.drive);
		machine.memory_map().write(0x2001, 0); // RAM powers up holding anything

		// Six revolutions of spin-up, then the seek at 6 ms a step, then the sector (or five
		// revolutions of looking for it).
		for(int tenth = 0; tenth < 50 && !machine.memory_map().read(0x2001); tenth++)
			machine.run_for(0.1);
		ASSERT_EQ(machine.memory_map().read(0x2001), 1) << "the ROM never finished";

		// Motor on, no error; every byte of the sector arrived, in order.
		EXPECT_EQ(machine.memory_map().read(0x2000), test.status);
		const uint16_t end = uint16_t((machine.memory_map().read(0x2002) << 8) | machine.memory_map().read(0x2003));
		EXPECT_EQ(end, 0x2100 + test.bytes_read);
		for(size_t index = 0; index < test.bytes_read; index++) {
			ASSERT_EQ(machine.memory_map().read(uint16_t(0x2100 + index)),
			          pattern(test.side, test.track, test.sector, index))
			    << index;
		}

		// The 1770's motor output drives both motors, whichever drive is selected.
		EXPECT_TRUE(machine.cd90_640().get_drive(0).get_motor_on());
		EXPECT_TRUE(machine.cd90_640().get_drive(1).get_motor_on());
		EXPECT_EQ(bus_read(machine, 0xa7d8), test.control);
	}
}

TEST(ThomsonCD90640, InterfaceROMWritesASectorBackToTheImage) {
	TemporaryDirectory directory;
	const auto original = fd_image(2, 80);
	const auto path = directory.write("disk.fd", original).string();
	auto disk = std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FD>>(path);
	{
		// Side 1 of drive 1, track 33, sector 7.
		MO5Disk machine(ThomsonROMs::mo5(Target::Floppy::CD90_640), interface_fetcher(disk_rom(0x05, 33, 7, true)));
		machine.cd90_640().set_disk(disk, 1);
		machine.memory_map().write(0x2001, 0);
		for(uint16_t index = 0; index < 256; index++)
			machine.memory_map().write(uint16_t(0x2100 + index), uint8_t(0xff - index));

		for(int tenth = 0; tenth < 50 && !machine.memory_map().read(0x2001); tenth++)
			machine.run_for(0.1);
		ASSERT_EQ(machine.memory_map().read(0x2001), 1) << "the ROM never finished";
		EXPECT_EQ(machine.memory_map().read(0x2000), 0x80) << "no error, not write-protected";
		EXPECT_EQ(machine.memory_map().read(0x2002), 0x22) << "all 256 bytes taken";
		EXPECT_EQ(machine.memory_map().read(0x2003), 0x00);

		// Taking the disk out writes its changed track back.
		machine.cd90_640().set_disk(nullptr, 1);
	}
	disk.reset();

	const auto written = TemporaryDirectory::read(path);
	ASSERT_EQ(written.size(), original.size());
	const size_t sector_start = ((80 + 33) * 16 + 6) * 256;
	for(size_t offset = 0; offset < written.size(); offset++) {
		const bool in_sector = offset >= sector_start && offset < sector_start + 256;
		ASSERT_EQ(written[offset], in_sector ? uint8_t(0xff - (offset - sector_start)) : original[offset]) << offset;
	}
}

TEST(ThomsonCD90640, ControlRegisterSelectsDriveSideAndDensity) {
	Thomson::CD90_640 interface;
	// Before any write: single density, no drive, and a register that says so.
	EXPECT_EQ(interface.get_control_register(), 0x80);
	EXPECT_NE(&interface.get_drive(), &interface.get_drive(0));
	EXPECT_NE(&interface.get_drive(), &interface.get_drive(1));

	struct Case {
		uint8_t value;
		int drive; // -1: none
	};
	for(const auto &[value, drive] :
	    std::vector<Case>{{0x06, 0}, {0x04, 1}, {0x02, 0}, {0x00, -1}, {0x81, -1}, {0x05, 1}}) {
		SCOPED_TRACE(int(value));
		interface.set_control_register(value);
		EXPECT_EQ(interface.get_control_register(), value);
		if(drive < 0) {
			EXPECT_NE(&interface.get_drive(), &interface.get_drive(0));
			EXPECT_NE(&interface.get_drive(), &interface.get_drive(1));
		} else {
			EXPECT_EQ(&interface.get_drive(), &interface.get_drive(size_t(drive)));
		}
	}
	interface.set_control_register(0x79);
	EXPECT_EQ(interface.get_control_register(), 0x79) << "unused bits read back";
}

TEST(ThomsonCD90640, IOPageAndROMWithAndWithoutTheInterface) {
	const auto rom = disk_rom(0x02, 0, 1);
	MO5Disk with(ThomsonROMs::mo5(Target::Floppy::CD90_640), interface_fetcher(rom));
	EXPECT_EQ(bus_read(with, 0xa000), 0x10);
	EXPECT_EQ(bus_read(with, 0xa7bf), 0xee);
	EXPECT_EQ(bus_read(with, 0xa800), 0xff) << "past the ROM image";
	EXPECT_EQ(bus_read(with, 0xafff), 0xff);
	bus_write(with, 0xa000, 0x00);
	EXPECT_EQ(bus_read(with, 0xa000), 0x10);

	// Registers: track and sector as written, the control register, and nothing at 0xA7D4 or 0xA7D9.
	bus_write(with, 0xa7d1, 0x27);
	bus_write(with, 0xa7d2, 0x0c);
	bus_write(with, 0xa7d8, 0x79);
	EXPECT_EQ(bus_read(with, 0xa7d1), 0x27);
	EXPECT_EQ(bus_read(with, 0xa7d2), 0x0c);
	EXPECT_EQ(bus_read(with, 0xa7d8), 0x79);
	EXPECT_EQ(bus_read(with, 0xa7d4), 0xff);
	EXPECT_EQ(bus_read(with, 0xa7d9), 0xff);

	MO5 without(ThomsonROMs::mo5(Target::Floppy::None), interface_fetcher(rom));
	EXPECT_EQ(bus_read(without, 0xa000), 0xff);
	bus_write(without, 0xa7d1, 0x27);
	EXPECT_EQ(bus_read(without, 0xa7d1), 0xff);
	bus_write(without, 0xa7d8, 0x04);
	EXPECT_EQ(bus_read(without, 0xa7d8), 0xff);
	EXPECT_EQ(without.cd90_640().get_control_register(), 0x80) << "untouched";
}

TEST(ThomsonCD90640, MediaGoToTheDrivesInOrder) {
	TemporaryDirectory directory;
	const auto path = directory.write("disk.fd", fd_image(1, 40)).string();
	Analyser::Static::Media media;
	for(int c = 0; c < 3; c++)
		media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FD>>(path));

	MO5Disk machine(ThomsonROMs::mo5(Target::Floppy::CD90_640), interface_fetcher(disk_rom(0x02, 0, 1)));
	EXPECT_TRUE(machine.insert_media(media));
	EXPECT_TRUE(machine.cd90_640().get_drive(0).has_disk());
	EXPECT_TRUE(machine.cd90_640().get_drive(1).has_disk());

	// The drives report under their own names, after the tape.
	struct Names : Activity::Observer {
		std::vector<std::string> leds, drives;
		void register_led(std::string_view name, uint8_t) override { leds.emplace_back(name); }
		void register_drive(std::string_view name) override { drives.emplace_back(name); }
	} names;
	machine.set_activity_observer(&names);
	EXPECT_EQ(names.leds, (std::vector<std::string>{"Tape motor", "Drive 1", "Drive 2"}));
	EXPECT_EQ(names.drives, (std::vector<std::string>{"Drive 1", "Drive 2"}));

	// Without the interface, disks aren't taken.
	MO5 plain(ThomsonROMs::mo5(Target::Floppy::None), interface_fetcher(disk_rom(0x02, 0, 1)));
	EXPECT_FALSE(plain.insert_media(media));
}
