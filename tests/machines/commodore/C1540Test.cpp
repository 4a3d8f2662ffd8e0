// The 1540/1541 drive: its own ROM run against a disk built here, read and written through the head
// electronics; the serial-bus wiring; the stepper; the sync detector and byte-ready signal.

#include "CommodoreROMs.hpp"
#include "D64Image.hpp"
#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "TimerLog.hpp"

#include "activity/Observer.hpp"
#include "machines/commodore/1540/C1540.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/encodings/CommodoreGCR.hpp"
#include "storage/disk/formats/D64.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using C1540Machine = Commodore::C1540::Machine;
using Commodore::C1540::Personality;

using D64Image::sectors_on_track;

// Decodes GCR bytes, five to each four.
std::vector<uint8_t> decode_gcr(const uint8_t *gcr, size_t count) {
	std::vector<uint8_t> result;
	uint64_t bits = 0;
	int bit_count = 0;
	for(size_t c = 0; c < count; c++) {
		bits = (bits << 8) | gcr[c];
		bit_count += 8;
		while(bit_count >= 10) {
			bit_count -= 10;
			result.push_back(
			    uint8_t(Storage::Encodings::CommodoreGCR::decode_ten_bits(int((bits >> bit_count) & 0x3ff))));
		}
	}
	return result;
}

// A drive whose head electronics a test can feed bit by bit.
class ExposedDrive : public C1540Machine {
public:
	using Machine::Machine;
	using Machine::process_input_bit;
	bool overflow() const { return registers().flags.overflow; }
	void enable_byte_ready(bool enabled) { drive_via_did_set_byte_ready_enable(drive_via_port_handler_, enabled); }
};

ROM::Map blank_drive_rom() {
	ROM::Map map;
	map[ROM::Name::Commodore1540] = std::vector<uint8_t>(16384, 0xea);
	return map;
}

} // namespace

TEST(C1540, RefusesToStartWithoutItsROM) {
	ROM::Map map;
	map[ROM::Name::Commodore1540] = std::vector<uint8_t>(16384, 0xea);
	EXPECT_THROW(C1540Machine(Personality::C1541, map), ROMMachine::Error);
	EXPECT_NO_THROW(C1540Machine(Personality::C1540, map));
	EXPECT_EQ(C1540Machine::rom_request(Personality::C1541).name, ROM::Name::Commodore1541);
}

// The whole read path: D64 to GCR track, the head's bit stream, the sync detector, byte ready on SO, the
// ROM's BVC loops; then the sector's bytes are decoded here and compared with the image. The head
// electronics keep pace with the processor's bus cycles however long the host's runs are: a GCR byte lasts
// 26 to 32 cycles, so runs of 40 cycles and more would lose bytes if the head were run only after each.
TEST(C1540, DriveROMReadsASectorOfTrack18ThroughTheHeadInRunsOfAnyLength) {
	const auto rom = CommodoreTestROMs::load("drive_read");
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the drive test ROM was not assembled (ca65 missing)";

	TemporaryDirectory folder;
	const auto path = folder.write("test.d64", D64Image::Image().bytes());
	ROM::Map map;
	map[ROM::Name::Commodore1541] = rom;

	std::vector<uint8_t> first_header, first_data;
	for(const int run : {1, 3, 40, 1'000, 20'000}) {
		SCOPED_TRACE("runs of " + std::to_string(run) + " cycles");
		C1540Machine drive(Personality::C1541, map);
		drive.set_disk(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::D64>>(path.string()));

		for(int cycle = 0; cycle < 2'000'000 && drive.ram()[0x10] != 0xa5; cycle += run)
			drive.run_for(Cycles(run));
		ASSERT_EQ(drive.ram()[0x10], 0xa5) << "no header and data block were read";

		EXPECT_EQ(drive.head_position(), Storage::Disk::HeadPosition(17));
		EXPECT_EQ(drive.ram()[0x20], 0xff);
		EXPECT_EQ(drive.ram()[0x21], 0xff);
		EXPECT_EQ(drive.ram()[0x22], 0xff);
		EXPECT_EQ(drive.ram()[0x23], 0x00) << "device-number bits";

		const auto header = decode_gcr(&drive.ram()[0x200], 10);
		ASSERT_EQ(header.size(), 8u);
		EXPECT_EQ(header[0], 0x08);
		EXPECT_EQ(header[3], 18) << "track";
		const int sector = header[2];
		ASSERT_LT(sector, sectors_on_track(18));
		EXPECT_EQ(header[1], uint8_t(header[2] ^ header[3] ^ header[4] ^ header[5])) << "header checksum";

		const auto data = decode_gcr(&drive.ram()[0x300], 325);
		ASSERT_EQ(data.size(), 260u);
		EXPECT_EQ(data[0], 0x07);
		uint8_t checksum = 0;
		for(int index = 0; index < 256; index++) {
			ASSERT_EQ(data[size_t(index) + 1], D64Image::filler(18, sector, index))
			    << "sector " << sector << " byte " << index;
			checksum ^= data[size_t(index) + 1];
		}
		EXPECT_EQ(data[257], checksum);

		// The same sector, met at the same moment, whatever the run length.
		if(first_header.empty()) {
			first_header = header;
			first_data = data;
		} else {
			EXPECT_EQ(header, first_header);
			EXPECT_EQ(data, first_data);
		}
	}
}

// The whole write path: the ROM encodes a data block into GCR as the DOS does, finds a header through the
// head, switches the head to write and hands it a sync mark and the block a byte at a time on byte ready;
// the drive splices what it wrote into the track, and the D64 decodes the track back into the file. The
// image comes out the same whatever the host's run length, with the sector met holding the bytes written
// and every other sector as it was (the same sector met, so the same image, as from runs of one cycle).
TEST(C1540, DriveROMWritesASectorThroughTheHeadInRunsOfAnyLength) {
	const auto rom = CommodoreTestROMs::load("drive_write");
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the drive test ROM was not assembled (ca65 missing)";
	ROM::Map map;
	map[ROM::Name::Commodore1541] = rom;
	const auto written = [](int index) { return uint8_t(index * 0x35 + 0x5c); };

	TemporaryDirectory folder;
	int first_sector = -1;
	for(const int run : {1, 3, 40, 1'000, 20'000}) {
		SCOPED_TRACE("runs of " + std::to_string(run) + " cycles");
		const auto path = folder.write("run" + std::to_string(run) + ".d64", D64Image::Image().bytes());
		int sector = -1;
		{
			auto disk = std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::D64>>(path.string());
			ASSERT_FALSE(disk->get_is_read_only());
			C1540Machine drive(Personality::C1541, map);
			drive.set_disk(disk);
			for(int index = 0; index < 256; index++)
				drive.ram()[size_t(0x500 + index)] = written(index);

			for(int cycle = 0; cycle < 1'000'000 && drive.ram()[0x10] != 0xa5; cycle += run)
				drive.run_for(Cycles(run));
			ASSERT_EQ(drive.ram()[0x10], 0xa5) << "the sector was not written";

			const auto header = decode_gcr(&drive.ram()[0x200], 10);
			ASSERT_EQ(header.size(), 8u);
			EXPECT_EQ(header[0], 0x08);
			EXPECT_EQ(header[3], 1) << "track";
			sector = header[2];
			ASSERT_LT(sector, sectors_on_track(1));
			if(first_sector < 0) first_sector = sector;
			EXPECT_EQ(sector, first_sector);
		} // The drive hands its written track to the image, which writes the file before it goes.

		auto image = TemporaryDirectory::read(path);
		ASSERT_EQ(image.size(), D64Image::Image().bytes().size());
		D64Image::Image expected;
		for(int index = 0; index < 256; index++)
			expected.sector(1, sector)[index] = written(index);
		for(size_t offset = 0; offset < image.size(); offset++)
			ASSERT_EQ(image[offset], expected.bytes()[offset])
			    << "track " << (offset < 21 * 256 ? "1" : "beyond 1") << " sector " << (offset / 256) % 21 << " byte "
			    << offset % 256 << " (sector " << sector << " written)";
	}
}

namespace {

// A host on the serial bus that records the lines as the drive leaves them.
class HostPort : public Commodore::Serial::Port {
public:
	void set_input(Commodore::Serial::Line line, Commodore::Serial::LineLevel level) override {
		levels[size_t(line)] = level;
	}
	std::array<Commodore::Serial::LineLevel, Commodore::Serial::LineCount> levels{};
};

} // namespace

// The drive as a whole in runs of any length: its processor, both VIAs counting behind it and interrupting,
// CA1 edges from the host's ATN and the head delivering bytes, all at once. Whatever the host's run length
// (ATN changing only between runs, at the same moments for all of them), the drive's RAM, in which its ROM
// logs every interrupt against its main loop's count, and its registers come out as they do from runs of a
// cycle.
TEST(C1540, RunsOfAnyLengthDoWhatSingleCyclesDo) {
	const auto rom = CommodoreTestROMs::load("drive_busy");
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the drive test ROM was not assembled (ca65 missing)";

	TemporaryDirectory folder;
	const auto path = folder.write("test.d64", D64Image::Image().bytes());
	ROM::Map map;
	map[ROM::Name::Commodore1540] = rom;

	constexpr int Total = 600'000, AttentionEvery = 60'000; // a multiple of every run length
	const auto run_drive = [&](int run) {
		auto drive = std::make_unique<C1540Machine>(Personality::C1540, map);
		drive->set_disk(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::D64>>(path.string()));
		Commodore::Serial::Bus bus;
		HostPort host;
		Commodore::Serial::attach_port_and_bus(&host, &bus);
		drive->set_serial_bus(bus);
		bool attention = false;
		for(int cycle = 0; cycle < Total; cycle += run) {
			drive->run_for(Cycles(run));
			if(!((cycle + run) % AttentionEvery)) {
				attention = !attention;
				host.set_output(Commodore::Serial::Line::Attention,
				                attention ? Commodore::Serial::LineLevel::Low : Commodore::Serial::LineLevel::High);
			}
		}
		return std::make_pair(drive->ram(), drive->registers());
	};

	// A named pair rather than a structured binding, which clang 14 lets no lambda capture.
	const auto single_cycles = run_drive(1);
	const auto &reference = single_cycles.first;
	const auto &registers = single_cycles.second;
	const auto word = [&](size_t address) { return reference[address] | (reference[address + 1] << 8); };
	EXPECT_GT(word(0x50), 1'000) << "timer 1 interrupts";
	EXPECT_EQ(reference[0x52], Total / AttentionEvery / 2) << "CA1 interrupts, one for each assertion of ATN";
	EXPECT_GT(word(0x54), 200) << "timer 2 interrupts";
	EXPECT_GT(word(0x44), 1'000) << "bytes from the head";

	for(const int run : {3, 40, 1'000, 20'000}) {
		SCOPED_TRACE("runs of " + std::to_string(run) + " cycles");
		const auto [ram, ran_registers] = run_drive(run);
		for(size_t address = 0; address < ram.size(); address++)
			ASSERT_EQ(ram[address], reference[address]) << "at " << std::hex << address;
		EXPECT_EQ(ran_registers.pc, registers.pc);
		EXPECT_EQ(ran_registers.a, registers.a);
		EXPECT_EQ(ran_registers.s, registers.s);
	}
}

namespace {

// The drive's LED and motor as an activity observer hears them, each change with the drive cycles run by the
// end of the host's run in which it came.
class ActivityLog final : public Activity::Observer {
public:
	struct Change {
		int64_t cycle;
		bool motor; // else the LED
		bool on;
		bool operator==(const Change &) const = default;
	};
	std::vector<Change> changes;
	int64_t now = 0;

	void set_led_status(std::string_view, bool lit) override { changes.push_back({now, false, lit}); }
	void set_drive_motor_status(std::string_view, bool on) override { changes.push_back({now, true, on}); }
};

} // namespace

// A job as the DOS does one: the motor on and the LED lit, the head read, then both off. The disk spins down
// for a second and the drive then reports itself idle, without the head being run meanwhile: in the cycle it
// does when run a cycle at a time, and in the run that holds that cycle whatever the host's run length, with
// the drive's RAM and registers (the bytes its job read, the count of its idle loop) the same throughout.
TEST(C1540, AfterAJobTheMotorRunsDownForASecondAndTheDriveGoesIdle) {
	const auto rom = CommodoreTestROMs::load("drive_motor");
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the drive test ROM was not assembled (ca65 missing)";
	TemporaryDirectory folder;
	const auto path = folder.write("test.d64", D64Image::Image().bytes());
	ROM::Map map;
	map[ROM::Name::Commodore1541] = rom;

	constexpr int64_t Total = 1'200'000; // a multiple of every run length
	std::vector<ActivityLog::Change> reference;
	std::array<uint8_t, 2048> reference_ram{};
	for(const int run : {1, 40, 20'000}) {
		SCOPED_TRACE("runs of " + std::to_string(run) + " cycles");
		C1540Machine drive(Personality::C1541, map);
		drive.set_disk(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::D64>>(path.string()));
		ActivityLog log;
		drive.set_activity_observer(&log);
		for(int64_t cycle = 0; cycle < Total; cycle += run) {
			log.now = cycle + run;
			drive.run_for(Cycles(run));
		}
		ASSERT_EQ(drive.ram()[0x44], 1) << "the job did not end";

		const auto &changes = log.changes;
		ASSERT_EQ(changes.size(), 6u);
		using Change = ActivityLog::Change;
		// As the observer is given: the LED out, the disk at rest.
		EXPECT_EQ(changes[0], (Change{0, false, false}));
		EXPECT_EQ(changes[1], (Change{0, true, false}));
		// The job: motor and LED on together, the LED out when it ends, the motor a second later.
		EXPECT_TRUE(changes[2].motor && changes[2].on);
		EXPECT_TRUE(!changes[3].motor && changes[3].on);
		EXPECT_EQ(changes[2].cycle, changes[3].cycle);
		EXPECT_TRUE(!changes[4].motor && !changes[4].on);
		EXPECT_TRUE(changes[5].motor && !changes[5].on);

		if(reference.empty()) {
			EXPECT_NEAR(double(changes[5].cycle - changes[4].cycle), 1'000'000.0, 1.0) << "a second of spin-down";
			reference = changes;
			reference_ram = drive.ram();
			continue;
		}
		for(size_t index = 2; index < changes.size(); index++) {
			EXPECT_LT(changes[index].cycle - run, reference[index].cycle) << "change " << index;
			EXPECT_GE(changes[index].cycle, reference[index].cycle) << "change " << index;
		}
		for(size_t address = 0; address < reference_ram.size(); address++)
			ASSERT_EQ(drive.ram()[address], reference_ram[address]) << "at " << std::hex << address;
	}
}

// The VIAs run behind the drive's processor only while they are sure to do nothing but count: with a main loop
// that never touches them, timer 1's interrupt still reaches the processor in the cycle the timer expires, so
// the handler always finds the counter the same few cycles past its reload (the interrupted instruction's
// remaining cycles, the interrupt sequence, PHA and the read), whatever the host's run length.
TEST(C1540, TimerInterruptsReachTheProcessorOnTimeWhileItLeavesTheVIAsAlone) {
	const auto rom = CommodoreTestROMs::load("drive_timer");
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the drive test ROM was not assembled (ca65 missing)";
	ROM::Map map;
	map[ROM::Name::Commodore1540] = rom;

	constexpr int Total = 1'000'000;
	for(const int run : {1, 40, 20'000}) {
		SCOPED_TRACE("runs of " + std::to_string(run) + " cycles");
		C1540Machine drive(Personality::C1540, map);
		for(int cycle = 0; cycle < Total; cycle += run)
			drive.run_for(Cycles(run));

		const auto &ram = drive.ram();
		TimerLog::expect_interrupts_on_time(ram, Total);
	}
}

// The serial-bus VIA: ATN is acknowledged by hardware, DATA and CLOCK outputs reach the bus, bus levels
// reach port B.
TEST(C1540, SerialBusWiring) {
	using Commodore::Serial::Line;
	using Commodore::Serial::LineLevel;
	ExposedDrive drive(Personality::C1540, blank_drive_rom());
	Commodore::Serial::Bus bus;
	HostPort host;
	Commodore::Serial::attach_port_and_bus(&host, &bus);
	drive.set_serial_bus(bus);
	auto &via = drive.serial_bus_via_handler();

	// Port B as a ROM leaves it: DATA, CLOCK and ATN acknowledge are outputs, all 0.
	via.set_port_output(MOS::MOS6522::Port::B, 0x00, 0x1a);
	EXPECT_EQ(host.levels[size_t(Line::Data)], LineLevel::High);

	// ATN asserted: DATA is pulled low at once, until the acknowledge output follows ATN.
	host.set_output(Line::Attention, LineLevel::Low);
	EXPECT_EQ(host.levels[size_t(Line::Data)], LineLevel::Low);
	EXPECT_EQ(drive.peek_serial_port_b() & 0x80, 0x80);
	via.set_port_output(MOS::MOS6522::Port::B, 0x10, 0x1a);
	EXPECT_EQ(host.levels[size_t(Line::Data)], LineLevel::High);

	// ATN released while still acknowledged: pulled low again until the ROM clears bit 4.
	host.set_output(Line::Attention, LineLevel::High);
	EXPECT_EQ(host.levels[size_t(Line::Data)], LineLevel::Low);
	via.set_port_output(MOS::MOS6522::Port::B, 0x00, 0x1a);
	EXPECT_EQ(host.levels[size_t(Line::Data)], LineLevel::High);

	// DATA and CLOCK outputs.
	via.set_port_output(MOS::MOS6522::Port::B, 0x0a, 0x1a);
	EXPECT_EQ(host.levels[size_t(Line::Data)], LineLevel::Low);
	EXPECT_EQ(host.levels[size_t(Line::Clock)], LineLevel::Low);
	EXPECT_EQ(drive.peek_serial_port_b() & 0x65, 0x05) << "its own outputs read back as asserted lines";
	via.set_port_output(MOS::MOS6522::Port::B, 0x00, 0x1a);
	host.set_output(Line::Clock, LineLevel::Low);
	EXPECT_EQ(drive.peek_serial_port_b() & 0x05, 0x04);
}

TEST(C1540, StepperPhasesMoveTheHeadByHalfTracks) {
	struct Case {
		std::vector<uint8_t> phases;
		int quarters; // from the starting position, track 10
	};
	const Case cases[] = {
	    {{0, 1, 2, 3, 0}, +8}, {{0, 3, 2, 1, 0}, -8}, {{0, 2}, -2}, {{0, 1, 0}, 0}, {{0, 1, 2, 1, 0}, 0},
	};
	for(const auto &test : cases) {
		ExposedDrive drive(Personality::C1540, blank_drive_rom());
		auto &via = drive.drive_via_handler();
		// Walk in to track 10 first: twenty half-tracks, ending at phase 0.
		via.set_port_output(MOS::MOS6522::Port::B, 0x00, 0x6f);
		for(int step = 1; step <= 20; step++)
			via.set_port_output(MOS::MOS6522::Port::B, uint8_t(step & 3), 0x6f);
		ASSERT_EQ(drive.head_position(), Storage::Disk::HeadPosition(10));
		for(const uint8_t phase : test.phases)
			via.set_port_output(MOS::MOS6522::Port::B, phase, 0x6f);
		EXPECT_EQ(drive.head_position().as_quarter(), 40 + test.quarters) << "case of " << test.phases.size();
	}
}

TEST(C1540, SyncMarksAndBytesFromTheHead) {
	ExposedDrive drive(Personality::C1540, blank_drive_rom());

	// With no disk: writable, no sync.
	EXPECT_EQ(drive.peek_drive_port_b() & 0x90, 0x90);

	const auto feed = [&](uint32_t bits, int count) {
		for(int bit = count - 1; bit >= 0; bit--)
			drive.process_input_bit(int((bits >> bit) & 1));
	};

	// Nine 1s are not a sync; the tenth is.
	feed(0x1ff, 9);
	EXPECT_EQ(drive.peek_drive_port_b() & 0x80, 0x80);
	feed(1, 1);
	EXPECT_EQ(drive.peek_drive_port_b() & 0x80, 0x00);

	// Byte ready disabled: the byte after the sync is assembled, but V stays clear.
	feed(0x52, 8);
	EXPECT_EQ(drive.peek_drive_port_b() & 0x80, 0x80);
	EXPECT_EQ(drive.drive_via_handler().get_port_input(MOS::MOS6522::Port::A), 0x52);
	EXPECT_FALSE(drive.overflow());

	// Enabled: the next byte sets V.
	drive.enable_byte_ready(true);
	feed(0x9b >> 1, 7);
	EXPECT_FALSE(drive.overflow());
	feed(0x9b & 1, 1);
	EXPECT_EQ(drive.drive_via_handler().get_port_input(MOS::MOS6522::Port::A), 0x9b);
	EXPECT_TRUE(drive.overflow());
}
