#include "components/DiskII/DiskII.hpp"

#include "TemporaryDirectory.hpp"
#include "components/DiskIISequencer.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/DiskFixtures.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/formats/AppleDSK.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

// The card is exercised as software would drive it, through its sixteen addresses, with a sequencer
// ROM of the test's own (DiskIISequencer.hpp): the real ROM is not ours to ship, and a small one whose
// logic is written out shows the card doing exactly what its ROM says and nothing more.

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace DiskIITest {

namespace {

using namespace AppleImageBuilder;
using namespace DiskIISequencer;
using Storage::Disk::HeadPosition;
using Preference = ClockingHint::Preference;

constexpr int ClockRate = 2'045'454;
constexpr int64_t Revolution = int64_t(ClockRate) * 60 / 295;

struct Address {
	int volume, track, sector;
};

// A card in a slot, driven as a program would drive it.
class Card : public DiskFixtures::FixedClockTest {
protected:
	Apple::DiskII card{ClockRate};

	void load_sequencer(bool first_layout = true) {
		const auto image = dumped(rom(), first_layout);
		ASSERT_EQ(image[0] == 0x18, first_layout);
		card.set_state_machine(image);
	}

	// Bytes as a polling loop sees them: a new byte whenever the register's top bit comes on. With
	// `program_pace` set, as a 1 MHz program's loop does instead: LDA then BPL, a look every seven
	// processor cycles (fourteen of the card's) until the top bit is on, then ten cycles storing the
	// byte before looking again, with no regard to whether the top bit went off in between.
	std::optional<uint8_t> next_byte(int64_t &budget) {
		if(program_pace) {
			while(budget > 0) {
				card.run_for(Cycles(14));
				budget -= 14;
				const int value = card.read_address(0xc);
				if(value & 0x80) {
					card.run_for(Cycles(20));
					budget -= 20;
					return uint8_t(value);
				}
			}
			return std::nullopt;
		}
		while(budget > 0) {
			card.run_for(Cycles(4));
			budget -= 4;
			const int value = card.read_address(0xc);
			const bool ready = value & 0x80;
			if(ready && !was_ready_) {
				was_ready_ = true;
				return uint8_t(value);
			}
			was_ready_ = ready;
		}
		return std::nullopt;
	}

	bool find(std::initializer_list<uint8_t> mark, int64_t &budget) {
		std::vector<uint8_t> recent;
		while(const auto byte = next_byte(budget)) {
			recent.push_back(*byte);
			if(recent.size() > mark.size()) recent.erase(recent.begin());
			if(std::equal(recent.begin(), recent.end(), mark.begin(), mark.end())) return true;
		}
		return false;
	}

	// The next address field within `revolutions`, as a 4-and-4 decoder reads it.
	std::optional<Address> next_address(double revolutions = 1.5) {
		int64_t budget = int64_t(double(Revolution) * revolutions);
		if(!find({0xd5, 0xaa, 0x96}, budget)) return std::nullopt;
		int values[4];
		for(auto &value : values) {
			const auto odd = next_byte(budget), even = next_byte(budget);
			if(!odd || !even) return std::nullopt;
			value = ((*odd << 1) | 1) & *even;
		}
		EXPECT_EQ(values[3], values[0] ^ values[1] ^ values[2]) << "address field checksum";
		return Address{values[0], values[1], values[2]};
	}

	std::optional<Address> find_sector(int sector) {
		for(int attempts = 0; attempts < 20; attempts++) {
			const auto address = next_address();
			if(!address) return std::nullopt;
			if(address->sector == sector) return address;
		}
		return std::nullopt;
	}

	// `count` disk bytes as read.
	std::vector<uint8_t> read_bytes(size_t count) {
		int64_t budget = Revolution;
		std::vector<uint8_t> bytes;
		while(bytes.size() < count) {
			const auto byte = next_byte(budget);
			if(!byte) break;
			bytes.push_back(*byte);
		}
		return bytes;
	}

	// Half a track outwards per magnet, each on then off in turn.
	void step_out(int half_tracks) {
		for(int step = 0; step < half_tracks; step++) {
			phase_ = (phase_ + 1) & 3;
			card.read_address(phase_ * 2 + 1);
			card.run_for(Cycles(ClockRate / 100));
			card.read_address(phase_ * 2);
		}
	}

	// One byte written, its bit on the bus, loaded with Q6 on during one cell, then shifted out.
	void write_byte(uint8_t value, int cells = 8) {
		card.set_data_input(value);
		card.read_address(0xd);
		card.run_for(Cycles(8));
		card.read_address(0xc);
		card.run_for(Cycles(cells * 8 - 8));
	}

	// The data field after the address field just found, nibble for nibble as the image encodes it.
	void expect_data_field(const Bytes &image, int track, int sector) {
		const auto expected = Storage::Encodings::AppleGCR::six_and_two_data_bytes(
		    dsk_sector(image, 16, track, Storage::Disk::AppleDSK::logical_sectors(false)[size_t(sector)]).data());
		int64_t budget = Revolution / 10;
		ASSERT_TRUE(find({0xd5, 0xaa, 0xad}, budget));
		EXPECT_EQ(read_bytes(346), std::vector<uint8_t>(expected.begin() + 3, expected.end()));
	}

	int head_quarter() const { return card.drive(0).get_head_position().as_quarter(); }

	bool program_pace = false;

private:
	bool was_ready_ = false;
	int phase_ = 0;
};

std::shared_ptr<Storage::Disk::Disk> open_dsk(const std::filesystem::path &path) {
	return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::AppleDSK>>(path.string());
}

// Gives each card the sequencer and a copy of one 16-sector image in drive 1; answers the copies.
std::vector<std::shared_ptr<Storage::Disk::Disk>> load_copies(TemporaryDirectory &directory,
                                                              std::initializer_list<Apple::DiskII *> cards) {
	const Bytes image = dsk_image(16);
	std::vector<std::shared_ptr<Storage::Disk::Disk>> disks;
	for(auto *const each : cards) {
		disks.push_back(open_dsk(directory.write("copy" + std::to_string(disks.size()) + ".dsk", image)));
		each->set_state_machine(dumped(rom(), true));
		each->set_disk(disks.back(), 0);
	}
	return disks;
}

} // namespace

class CardWithEitherDump : public Card, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(DiskII, CardWithEitherDump, ::testing::Bool(),
                         [](const auto &test) { return test.param ? "FirstDumpLayout" : "SecondDumpLayout"; });

// A program's view of a disk: motor on, drive 1, the head stepped to track 17, the address field of
// sector 5 found and its data field read, nibble for nibble as the image encodes it.
TEST_P(CardWithEitherDump, StepsFindsAnAddressFieldAndReadsASector) {
	load_sequencer(GetParam());
	TemporaryDirectory directory;
	const Bytes image = dsk_image(16);
	card.set_disk(open_dsk(directory.write("disk.dsk", image)), 0);

	card.read_address(0x9);
	card.read_address(0xa);
	card.read_address(0xe);
	card.read_address(0xc);
	EXPECT_TRUE(card.drive(0).get_motor_on());

	const auto first = next_address();
	ASSERT_TRUE(first);
	EXPECT_EQ(first->volume, 254);
	EXPECT_EQ(first->track, 0);

	step_out(34);
	EXPECT_EQ(head_quarter(), 17 * 4);
	const auto address = find_sector(5);
	ASSERT_TRUE(address);
	EXPECT_EQ(address->track, 17);

	expect_data_field(image, 17, 5);
}

// A finished byte stays in the register until the bit after the next byte's leading 1 comes, about two
// bit cells, so a program's seven-cycle polling loop sees every byte of a data field, whatever bits end
// one byte and begin the next. A register cleared at the next byte's first pulse, one cell after it
// filled, would slip past the loop.
TEST_F(Card, AProgramsPollingLoopSeesEveryByte) {
	load_sequencer();
	program_pace = true;
	TemporaryDirectory directory;
	const Bytes image = dsk_image(16);
	card.set_disk(open_dsk(directory.write("disk.dsk", image)), 0);
	card.read_address(0x9);
	card.read_address(0xe);
	card.read_address(0xc);

	for(const int sector : {0, 5, 11}) {
		SCOPED_TRACE(sector);
		const auto address = find_sector(sector);
		ASSERT_TRUE(address);
		EXPECT_EQ(address->track, 0);
		expect_data_field(image, 0, sector);
	}
}

// Writing as a program would: after sector 5's address field, Q7 on and a data field shifted out a
// byte at a time with the sequence's top bit toggling for each 1. The field reads back through the card,
// decodes from the track the drive stored, and reaches the image file.
TEST_F(Card, WritesADataFieldThatReadsBack) {
	load_sequencer();
	TemporaryDirectory directory;
	const Bytes image = dsk_image(16);
	const auto path = directory.write("disk.dsk", image);
	auto disk = open_dsk(path);
	card.set_disk(disk, 0);
	card.read_address(0x9);
	card.read_address(0xc);
	step_out(6);

	ASSERT_TRUE(find_sector(5));
	int64_t budget = 200;
	ASSERT_TRUE(find({0xde, 0xaa}, budget));

	Bytes contents(256);
	for(int index = 0; index < 256; index++)
		contents[size_t(index)] = uint8_t(index * 5 + 1);
	const auto field = Storage::Encodings::AppleGCR::six_and_two_data_bytes(contents.data());

	card.read_address(0xd);
	card.run_for(Cycles(16));
	EXPECT_EQ(card.read_address(0xe), 0x00) << "a writable disk senses as unprotected";
	card.set_data_input(0xff);
	card.read_address(0xf);
	EXPECT_EQ(card.get_clocking_preference(), Preference::RealTime);
	for(int sync = 0; sync < 5; sync++)
		write_byte(0xff, 10);
	for(const uint8_t byte : field)
		write_byte(byte);
	card.read_address(0xe);
	card.read_address(0xc);
	EXPECT_NE(card.get_clocking_preference(), Preference::RealTime);

	ASSERT_TRUE(find_sector(5));
	budget = Revolution / 10;
	ASSERT_TRUE(find({0xd5, 0xaa, 0xad}, budget));
	EXPECT_EQ(read_bytes(346), std::vector<uint8_t>(field.begin() + 3, field.end()));

	// The drive stored the track; every sector of it decodes, sector 5 with the new contents.
	const auto track = disk->get_track_at_position(Storage::Disk::Track::Address(0, HeadPosition(3)));
	const auto sectors = Storage::Encodings::AppleGCR::sectors_from_segment(
	    Storage::Disk::serialise_track(*track, Storage::Time(1, 50000)));
	int found = 0;
	for(const auto &[position, sector] : sectors) {
		if(sector.address.sector == 5) {
			EXPECT_EQ(sector.data, contents);
		}
		++found;
	}
	EXPECT_EQ(found, 16);

	// And the file gets it once the disk is let go.
	card.set_disk(nullptr, 0);
	disk.reset();
	const Bytes written = TemporaryDirectory::read(path);
	EXPECT_EQ(dsk_sector(written, 16, 3, Storage::Disk::AppleDSK::logical_sectors(false)[5]), contents);
	EXPECT_EQ(dsk_sector(written, 16, 3, 0), dsk_sector(image, 16, 3, 0));
}

// The same write to a protected disk: the card senses the protection and shifts the field out all the
// same, but the drive's write circuit is held off, so sector 5 reads back as it was and nothing is stored.
TEST_F(Card, AWriteToAProtectedDiskLeavesItAsItWas) {
	load_sequencer();
	TemporaryDirectory directory;
	const Bytes image = dsk_image(16);
	const Storage::Disk::Track::Address track_0(0, HeadPosition(0));
	auto disk = std::make_shared<DiskFixtures::MemoryDisk>();
	disk->read_only = true;
	disk->tracks[track_0] = open_dsk(directory.write("disk.dsk", image))->get_track_at_position(track_0);
	card.set_disk(disk, 0);
	card.read_address(0x9);
	card.read_address(0xc);

	ASSERT_TRUE(find_sector(5));
	int64_t budget = 200;
	ASSERT_TRUE(find({0xde, 0xaa}, budget));
	card.read_address(0xd);
	card.run_for(Cycles(16));
	EXPECT_EQ(card.read_address(0xe), 0xff) << "a protected disk senses as protected";

	const Bytes contents(256, 0x5a);
	card.set_data_input(0xff);
	card.read_address(0xf);
	for(int sync = 0; sync < 5; sync++)
		write_byte(0xff, 10);
	for(const uint8_t byte : Storage::Encodings::AppleGCR::six_and_two_data_bytes(contents.data()))
		write_byte(byte);
	card.read_address(0xe);
	card.read_address(0xc);

	const auto original = Storage::Encodings::AppleGCR::six_and_two_data_bytes(
	    dsk_sector(image, 16, 0, Storage::Disk::AppleDSK::logical_sectors(false)[5]).data());
	ASSERT_TRUE(find_sector(5));
	budget = Revolution / 10;
	ASSERT_TRUE(find({0xd5, 0xaa, 0xad}, budget));
	EXPECT_EQ(read_bytes(346), std::vector<uint8_t>(original.begin() + 3, original.end()));
	EXPECT_FALSE(disk->has_written());
}

// A disk changed in the middle of a write keeps what was written to it; the rest of the write goes
// onto the disk that replaced it.
TEST_F(Card, ADiskChangedMidWriteKeepsWhatWasWrittenToIt) {
	load_sequencer();
	TemporaryDirectory directory;
	const Bytes image = dsk_image(16);
	const auto first = open_dsk(directory.write("first.dsk", image));
	const auto second = open_dsk(directory.write("second.dsk", image));
	card.set_disk(first, 0);
	card.read_address(0x9);
	card.read_address(0xc);
	card.set_data_input(0xff);
	card.read_address(0xd);
	card.read_address(0xf);
	for(int sync = 0; sync < 40; sync++)
		write_byte(0xff, 10);

	card.set_disk(second, 0);
	EXPECT_TRUE(first->has_written());
	EXPECT_FALSE(second->has_written());

	for(int sync = 0; sync < 40; sync++)
		write_byte(0xff, 10);
	card.read_address(0xe);
	EXPECT_TRUE(second->has_written());
}

// Magnet n pulls the rotor to position 2n of eight; two neighbours hold it between them.
TEST_F(Card, StepperMagnetsMoveTheHeadInQuarterTracks) {
	struct Case {
		const char *name;
		std::vector<int> switches;
		int quarter;
	};
	const Case cases[] = {
	    {"magnet 0 at the rotor", {1}, 0},
	    {"magnets 0 and 1", {1, 3}, 1},
	    {"then magnet 0 off", {1, 3, 0}, 2},
	    {"all off: no move", {1, 3, 0, 2}, 2},
	    {"a switch that changes nothing", {3, 3, 3}, 2},
	    {"magnets 1, 2, 3, 0 in turn", {3, 2, 5, 4, 7, 6, 1, 0}, 8},
	    {"magnets 1 and 2 together", {3, 5}, 3},
	    {"magnet 2, opposite the rotor", {5}, 4},
	    {"three magnets", {3, 5, 7}, 4},
	    {"back against the stop", {7, 6, 5}, 0},
	    {"out and back", {3, 2, 5, 4, 3}, 2},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Apple::DiskII fresh{ClockRate};
		for(const int address : test.switches)
			EXPECT_EQ(fresh.read_address(address), (address & 1) ? -1 : 0);
		EXPECT_EQ(fresh.drive(0).get_head_position().as_quarter(), test.quarter);
	}
}

// The two drives: flux reaches the card from the selected one only, the motor follows the selection,
// and each registers with an activity observer under its own name.
TEST_F(Card, OnlyTheSelectedDriveIsRead) {
	struct Observer : public Activity::Observer {
		std::vector<std::string> drives, leds;
		void register_drive(std::string_view name) override { drives.emplace_back(name); }
		void register_led(std::string_view name, uint8_t) override { leds.emplace_back(name); }
	} observer;
	card.set_activity_observer(&observer);
	EXPECT_EQ(observer.drives, (std::vector<std::string>{"Drive 1", "Drive 2"}));
	EXPECT_EQ(observer.leds, observer.drives);

	load_sequencer();
	TemporaryDirectory directory;
	card.set_disk(open_dsk(directory.write("disk.dsk", dsk_image(16))), 1);
	card.read_address(0x9);
	card.read_address(0xc);

	EXPECT_FALSE(next_address(1.2));
	card.read_address(0xb);
	EXPECT_FALSE(card.drive(0).get_motor_on());
	EXPECT_TRUE(card.drive(1).get_motor_on());
	EXPECT_TRUE(next_address());
	card.read_address(0xa);
	EXPECT_FALSE(card.drive(1).get_motor_on());
	EXPECT_FALSE(next_address(1.2));
}

// Q6 on, Q7 off: the protect sense shifts into the register until it is full of it; then nothing can
// change and the card asks not to be clocked. Magnet 1 on, or a protected disk, senses as protected.
TEST_F(Card, SensingWriteProtection) {
	load_sequencer();
	auto protected_disk = std::make_shared<DiskFixtures::MemoryDisk>();
	protected_disk->read_only = true;
	auto writable_disk = std::make_shared<DiskFixtures::MemoryDisk>();

	struct Case {
		const char *name;
		std::shared_ptr<DiskFixtures::MemoryDisk> disk;
		bool magnet_1;
		int sense;
	};
	const Case cases[] = {
	    {"a writable disk", writable_disk, false, 0x00},
	    {"a protected disk", protected_disk, false, 0xff},
	    {"magnet 1 on", writable_disk, true, 0xff},
	    {"no disk", nullptr, false, 0xff},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		card.set_disk(test.disk, 0);
		card.read_address(test.magnet_1 ? 3 : 2);
		card.read_address(0xd);
		card.run_for(Cycles(9));
		EXPECT_EQ(card.read_address(0xe), test.sense);
		EXPECT_EQ(card.get_clocking_preference(), Preference::None);
		EXPECT_EQ(card.read_address(0xf), -1);
		EXPECT_EQ(card.get_clocking_preference(), Preference::RealTime);
		card.read_address(0xe);
		card.read_address(0xc);
	}
}

// The motor stays on for a second of the card's clock after the motor-off switch, and the motor-on
// switch within that second keeps it on. The second counts whatever the sequencer is doing: left sensing
// write protection with a full register, the card keeps asking to be clocked until the second is up, and
// the disk keeps turning.
TEST_F(Card, TheMotorGoesOffASecondAfterTheSwitch) {
	load_sequencer();
	TemporaryDirectory directory;
	card.set_disk(open_dsk(directory.write("disk.dsk", dsk_image(16))), 0);

	card.read_address(0x9);
	EXPECT_EQ(card.read_address(0x8), 0);
	card.run_for(Cycles(ClockRate));
	EXPECT_TRUE(card.drive(0).get_motor_on());
	card.run_for(Cycles(1));
	EXPECT_FALSE(card.drive(0).get_motor_on());
	EXPECT_FALSE(card.motor_is_enabled());

	card.read_address(0x9);
	card.read_address(0x8);
	card.run_for(Cycles(ClockRate / 2));
	card.read_address(0x9);
	card.run_for(Cycles(ClockRate));
	EXPECT_TRUE(card.drive(0).get_motor_on());

	// Sensing, then the motor-off switch: the card, though idle, still wants the time.
	card.read_address(0xd);
	card.run_for(Cycles(16));
	card.read_address(0x8);
	EXPECT_EQ(card.get_clocking_preference(), Preference::JustInTime);
	const float angle = card.drive(0).get_time_into_track();
	card.run_for(Cycles(ClockRate / 10));
	EXPECT_NE(card.drive(0).get_time_into_track(), angle) << "the disk stopped turning while the card sensed";
	for(int slice = 1; slice < 10; slice++)
		card.run_for(Cycles(ClockRate / 10));
	EXPECT_TRUE(card.drive(0).get_motor_on());
	card.run_for(Cycles(20));
	EXPECT_FALSE(card.drive(0).get_motor_on());
	EXPECT_EQ(card.get_clocking_preference(), Preference::None);
}

// The second runs out on its own cycle however the time is given: run in one lump, the drive starts its
// spin-down where it would have a cycle at a time, and so the disk comes to rest at the same point.
TEST_F(Card, TheMotorGoesOffOnItsOwnCycleWithinALump) {
	TemporaryDirectory directory;
	Apple::DiskII &lump = card, stepped(ClockRate);
	const auto disks = load_copies(directory, {&lump, &stepped});
	Apple::DiskII *const cards[] = {&lump, &stepped};
	for(auto *const each : cards) {
		each->read_address(0x9);
		each->read_address(0xc);
		each->read_address(0x8);
	}

	// Three seconds: the card's second, the drive's second of spinning down, and one at rest.
	constexpr int64_t Total = 3 * int64_t(ClockRate), Window = 2000;
	lump.run_for(Cycles(Total));
	stepped.run_for(Cycles(ClockRate - Window / 2));
	for(int cycle = 0; cycle < Window; ++cycle)
		stepped.run_for(Cycles(1));
	stepped.run_for(Cycles(Total - ClockRate - Window / 2));

	for(auto *const each : cards) {
		EXPECT_FALSE(each->motor_is_enabled());
		EXPECT_EQ(each->drive(0).get_clocking_preference(), Preference::None) << "the disk has come to rest";
	}
	EXPECT_EQ(lump.drive(0).get_time_into_track(), stepped.drive(0).get_time_into_track());
	EXPECT_EQ(lump.read_address(0xc), stepped.read_address(0xc));
}

// At power-on no pulse is being seen: a card with no disk, reading with its motor off, settles and
// asks not to be clocked.
TEST_F(Card, AnEmptyCardAtRestAsksNotToBeClocked) {
	load_sequencer();
	card.read_address(0xc);
	card.run_for(Cycles(200));
	EXPECT_EQ(card.get_clocking_preference(), Preference::None);
	EXPECT_EQ(card.read_address(0xc), 0);
}

// A sequencer image shorter than the ROM is padded with zeroes (a clear, whatever the address), not
// read beyond; a longer one is read only as far as the ROM goes.
// Each of the sixteen action codes, under every alias, does to the register what it says: a ROM that
// loads the bus in sequence 0, takes the action in sequence 1 and then holds, with the bus changed after
// the load so that a second load shows. With no disk the drive reads as protected, so a right shift takes
// a 1 in at the top.
TEST_F(Card, EveryActionCodeWorksTheRegister) {
	constexpr uint8_t first = 0xa5, second = 0x3c;
	const uint8_t results[16] = {
	    0,     0,    0,    0,      0,     0,    0,    0, // Clear.
	    first, 0x4a, 0xd2, second, first, 0x4b, 0xd2, second,
	};
	for(uint8_t action = 0; action < 16; ++action) {
		std::array<uint8_t, 256> table;
		for(size_t address = 0; address < table.size(); ++address) {
			const size_t sequence = address >> 4;
			table[address] = sequence == 0 ? uint8_t(0x10 | Load) : sequence == 1 ? uint8_t(0x20 | action) : 0x28;
		}
		Apple::DiskII fresh(ClockRate);
		fresh.set_state_machine(dumped(table, true));
		fresh.set_data_input(first);
		fresh.run_for(Cycles(1));
		fresh.set_data_input(second);
		fresh.run_for(Cycles(9));
		EXPECT_EQ(fresh.data_register(), results[action]) << int(action);
	}
}

TEST_F(Card, ShortSequencerImagesArePadded) {
	TemporaryDirectory directory;
	card.set_disk(open_dsk(directory.write("disk.dsk", dsk_image(16))), 0);
	card.read_address(0x9);
	struct Case {
		std::vector<uint8_t> image;
		int register_value;
	};
	const Case cases[] = {
	    {{}, 0x00},
	    {{0x18}, 0x00},
	    {std::vector<uint8_t>(255, ShiftLeft1), 0xff}, // Shifts 1s in wherever it was given a byte.
	};
	for(const auto &test : cases) {
		card.set_state_machine(test.image);
		card.run_for(Cycles(Revolution / 8));
		EXPECT_EQ(card.read_address(0xc), test.register_value) << test.image.size() << " bytes";
	}

	auto longer = dumped(rom(), true);
	longer.resize(4096, 0x0d);
	card.set_state_machine(longer);
	int64_t budget = Revolution;
	EXPECT_TRUE(find({0xd5, 0xaa, 0x96}, budget));
}

// Two cards given the same accesses, one its time in lumps and the other a cycle at a time, their
// registers compared (read with Q6 off) after every lump.
struct Twins {
	Apple::DiskII &lumps, &single;
	int compared = 0;

	void access(int address, uint8_t bus = 0) {
		for(auto *const each : {&lumps, &single}) {
			each->set_data_input(bus);
			each->read_address(address);
		}
	}

	// Runs both for `lump` cycles, `times` times.
	void run(int64_t lump, int times) {
		for(int time = 0; time < times && !::testing::Test::HasFailure(); ++time) {
			lumps.run_for(Cycles(lump));
			for(int64_t cycle = 0; cycle < lump; ++cycle)
				single.run_for(Cycles(1));
			EXPECT_EQ(lumps.read_address(0xc), single.read_address(0xc)) << "after lump " << time << " of " << lump;
			++compared;
		}
	}

	// Both drives of both cards are where the other card's are, to the cycle.
	void expect_drives_alike() const {
		for(int drive = 0; drive < 2; ++drive) {
			EXPECT_EQ(lumps.drive(drive).get_time_into_track(), single.drive(drive).get_time_into_track()) << drive;
			EXPECT_EQ(lumps.drive(drive).get_clocking_preference(), single.drive(drive).get_clocking_preference())
			    << drive;
		}
		EXPECT_EQ(lumps.get_clocking_preference(), single.get_clocking_preference());
	}
};

// Time given to the card in lumps or a cycle at a time makes no difference: the register reads the same
// after every lump, through reading, stepping and a write of more than a revolution (which goes onto the
// track a revolution at a time), and the two disks end up with the same track.
TEST_F(Card, LumpsOfTimeActAsSingleCyclesDo) {
	TemporaryDirectory directory;
	Apple::DiskII single(ClockRate);
	const auto disks = load_copies(directory, {&card, &single});
	Twins twins{card, single};

	// Reading track 0, then stepping to track 1 a magnet at a time and reading there.
	twins.access(0x9);
	twins.access(0xc);
	twins.run(37, 3000);
	for(const int magnet : {1, 2}) {
		twins.access(magnet * 2 + 1);
		twins.run(1000, 20);
		twins.access(magnet * 2);
	}
	twins.run(97, 500);
	ASSERT_EQ(card.drive(0).get_head_position(), HeadPosition(1));

	// Syncs written for a revolution and a quarter, loaded a byte at a time.
	twins.access(0xd, 0xff);
	twins.access(0xf, 0xff);
	for(int sync = 0; sync < 6400; ++sync) {
		twins.access(0xd, 0xff);
		twins.run(8, 1);
		twins.access(0xc);
		twins.run(72, 1);
	}
	twins.access(0xe);
	twins.run(61, 2000);
	EXPECT_GT(twins.compared, 10000);
	twins.expect_drives_alike();

	const auto cells = [](const std::shared_ptr<Storage::Disk::Disk> &disk) {
		const auto track = disk->get_track_at_position(Storage::Disk::Track::Address(0, HeadPosition(1)));
		return Storage::Disk::serialise_track(*track, Storage::Time(1, 3'200'000)).data;
	};
	EXPECT_TRUE(disks[0]->has_written());
	EXPECT_TRUE(cells(disks[0]) == cells(disks[1]));
}

// The same with both drives turning: a drive deselected spins down for a second while the other is read,
// is selected again before it stops and read while the other spins down, then left until it stops
// (within a lump, on the cycle it would stop one cycle at a time); then write protection is
// sensed (the register fills and the sequencer rests while the drives turn on), and the motor goes off.
TEST_F(Card, LumpsOfTimeActAsSingleCyclesDoWithBothDrivesTurning) {
	TemporaryDirectory directory;
	Apple::DiskII single(ClockRate);
	const auto disks = load_copies(directory, {&card, &single});
	const Bytes image = dsk_image(16);
	for(auto *const each : {&card, &single})
		each->set_disk(open_dsk(directory.write("second" + std::to_string(size_t(each == &single)) + ".dsk", image)),
		               1);
	Twins twins{card, single};

	twins.access(0x9);
	twins.access(0xc);
	twins.run(53, 400);
	twins.access(0xb);
	twins.run(41, 600);
	ASSERT_EQ(card.drive(0).get_clocking_preference(), Preference::JustInTime) << "drive 1 still spins down";
	twins.access(0xa);
	twins.run(29, 800);
	ASSERT_EQ(card.drive(1).get_clocking_preference(), Preference::JustInTime) << "drive 2 still spins down";
	twins.expect_drives_alike();

	// Drive 1 deselected again, until it has come to rest within a lump.
	twins.access(0xb);
	twins.run(40'927, 51);
	ASSERT_EQ(card.drive(0).get_clocking_preference(), Preference::None) << "drive 1 has stopped";
	twins.expect_drives_alike();
	twins.access(0xa);
	twins.run(37, 400);

	twins.access(0xd);
	twins.run(7, 50);
	twins.access(0x3);
	twins.run(13, 50);
	twins.access(0x2);
	twins.access(0xc);
	twins.access(0x8);
	twins.run(31, 800);
	twins.expect_drives_alike();
}

// The write signal reaches the head every cycle Q7 is on, whatever the register holds: a sequencer that
// shifts the protect sense in while it writes (as a ROM may) fills the register in a cycle, yet its
// toggling goes on going down as transitions, one a cycle here, the same given time in lumps or a
// cycle at a time.
TEST_F(Card, AWriteGoesOnWithTheRegisterFullOfProtectSense) {
	auto table = rom();
	for(size_t address = 0; address < table.size(); ++address) {
		if((address & 0x0c) == 0x0c) table[address] = uint8_t((((address >> 4) ^ 8) << 4) | ShiftRight);
	}
	// Both made here, after the fixture has fixed the clock, so that their drives fill the blank
	// track's long gaps with the same noise.
	Apple::DiskII lumps(ClockRate), single(ClockRate);
	std::vector<std::shared_ptr<DiskFixtures::MemoryDisk>> disks;
	for(auto *const each : {&lumps, &single}) {
		disks.push_back(std::make_shared<DiskFixtures::MemoryDisk>());
		each->set_state_machine(dumped(table, true));
		each->set_disk(disks.back(), 0);
	}
	Twins twins{lumps, single};
	twins.access(0x9);
	twins.access(0xd);
	twins.access(0xf);
	// Run with Q6 left on: the twins' own comparison reads with Q6 off.
	for(int lump = 0; lump < 10; ++lump) {
		lumps.run_for(Cycles(100));
		for(int cycle = 0; cycle < 100; ++cycle)
			single.run_for(Cycles(1));
	}
	twins.access(0xe);
	twins.run(53, 10);

	const Storage::Disk::Track::Address track_0(0, HeadPosition(0));
	const auto ones = [&](size_t disk) {
		const auto *const track = dynamic_cast<Storage::Disk::PCMTrack *>(disks[disk]->tracks.at(track_0).get());
		const auto &cells = track->event_sources().front().segment().data;
		return std::count(cells.begin(), cells.end(), true);
	};
	ASSERT_TRUE(disks[0]->has_written());
	ASSERT_TRUE(disks[1]->has_written());
	EXPECT_EQ(ones(0), 1000);
	EXPECT_EQ(ones(1), 1000);
	twins.expect_drives_alike();
}

// Sequencer ROMs of random bytes take every action under every alias, fill the register with the
// protect sense on any cycle of a lump, and toggle the write signal as often as every cycle; the accesses,
// also random, write, step, change drives and switch the motor off while the other drive still turns.
// Given time in lumps or a cycle at a time, each pair of cards keeps the same register throughout and
// leaves the same written tracks on its disks.
TEST_F(Card, LumpsOfTimeActAsSingleCyclesDoWhateverTheSequencer) {
	for(uint32_t seed = 1; seed <= 8; ++seed) {
		SCOPED_TRACE(seed);
		std::mt19937 random(seed);
		TemporaryDirectory directory;
		Apple::DiskII lumps(ClockRate), single(ClockRate);
		auto disks = load_copies(directory, {&lumps, &single});
		std::vector<uint8_t> sequencer(256);
		for(auto &byte : sequencer)
			byte = uint8_t(random());
		const Bytes image = dsk_image(16);
		for(auto *const each : {&lumps, &single}) {
			each->set_state_machine(sequencer);
			disks.push_back(open_dsk(directory.write("second" + std::to_string(disks.size()) + ".dsk", image)));
			each->set_disk(disks.back(), 1);
		}

		int lumps_run = 0;
		for(auto *const each : {&lumps, &single})
			each->read_address(0x9);
		for(int access = 0; access < 60 && !HasFailure(); ++access) {
			// Writes and drive changes more often than one access in sixteen.
			const int choice = int(random() % 20);
			const int address = choice >= 16 ? (choice == 16 ? 0xb : choice == 17 ? 0xa : 0xf) : choice;
			const auto bus = uint8_t(random());
			for(auto *const each : {&lumps, &single}) {
				each->set_data_input(bus);
				each->read_address(address);
			}
			const int64_t lump = 1 + int64_t(random() % 400);
			for(int time = 0; time < 4; ++time, ++lumps_run) {
				lumps.run_for(Cycles(lump));
				for(int64_t cycle = 0; cycle < lump; ++cycle)
					single.run_for(Cycles(1));
				ASSERT_EQ(lumps.data_register(), single.data_register()) << "access " << access << " to " << address;
			}
		}
		Twins{lumps, single}.expect_drives_alike();
		for(auto *const each : {&lumps, &single}) {
			each->set_disk(nullptr, 0);
			each->set_disk(nullptr, 1);
		}

		// Whatever was written, the same on each card's copy of the disk.
		for(size_t disk = 0; disk < 4; disk += 2) {
			for(int quarter = 0; quarter < 160; ++quarter) {
				const Storage::Disk::Track::Address address(0, HeadPosition::quarter_tracks(quarter));
				const auto *const written =
				    dynamic_cast<Storage::Disk::PCMTrack *>(disks[disk]->get_track_at_position(address).get());
				const auto *const twin =
				    dynamic_cast<Storage::Disk::PCMTrack *>(disks[disk + 1]->get_track_at_position(address).get());
				ASSERT_EQ(!written, !twin);
				if(!written) continue;
				ASSERT_EQ(written->is_resampled_clone(), twin->is_resampled_clone()) << quarter;
				if(written->is_resampled_clone()) {
					EXPECT_TRUE(written->event_sources().front().segment().data ==
					            twin->event_sources().front().segment().data)
					    << quarter;
				}
			}
		}
		EXPECT_TRUE(disks[0]->has_written() || disks[2]->has_written());
	}
}

// A card at rest, its register full of the protect sense, while the drive spins down and stops within a
// lump: the disk turns up to the cycle it stops on, as it does given the time a cycle at a time, and so
// is where it would be when the motor starts it again.
TEST_F(Card, ADiskStoppingWhileTheCardRestsTurnsToItsLastCycle) {
	TemporaryDirectory directory;
	Apple::DiskII lumps(ClockRate), single(ClockRate);
	load_copies(directory, {&lumps, &single});
	Twins twins{lumps, single};
	twins.access(0x9);
	twins.access(0xd);
	for(auto *const each : {&lumps, &single})
		each->run_for(Cycles(1000));
	twins.access(0x8);
	lumps.run_for(Cycles(2 * ClockRate + 12'345));
	for(int cycle = 0; cycle < 2 * ClockRate + 12'345; ++cycle)
		single.run_for(Cycles(1));
	ASSERT_EQ(lumps.drive(0).get_clocking_preference(), Preference::None) << "the disk has stopped";
	twins.expect_drives_alike();
}

} // namespace DiskIITest
