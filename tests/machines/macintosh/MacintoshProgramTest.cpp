// The stand-in ROM of roms/mactest.s run on each model: it leaves the overlay, draws into both screen
// buffers, plays its sound buffer, counts interrupts, talks to the clock and the keyboard, takes mouse
// interrupts from the SCC and reads raw bytes from a disk through the IWM.

#include "tests/machines/macintosh/HFSVolume.hpp"
#include "tests/machines/macintosh/MacintoshFixture.hpp"

#include "analyser/static/StaticAnalyser.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"
#include "tests/TemporaryDirectory.hpp"
#include "tests/TestInputs.hpp"
#include "tests/machines/PictureCapture.hpp"
#include "tests/storage/disk/MacintoshImageBuilder.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using namespace MacintoshTest;

template <Model model> using ModelConstant = std::integral_constant<Model, model>;

template <typename ModelT> class MacintoshProgramTest : public testing::Test {
protected:
	static constexpr Model model = ModelT::value;
	static constexpr bool is_800k = model == Model::Mac512ke || model == Model::MacPlus;
	static constexpr uint32_t ram_size = Apple::Macintosh::traits_for(model).ram_size;

	TemporaryDirectory directory;
	std::vector<uint8_t> image = MacintoshImageBuilder::raw_image(is_800k ? MacintoshImageBuilder::DoubleSided
	                                                                      : MacintoshImageBuilder::SingleSided);
	std::unique_ptr<Fixture<model>> fixture;
	PixelRuns::Capture<uint8_t> capture;

	void SetUp() override {
		const auto rom = test_rom();
		if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in Macintosh ROM was not assembled";
		const auto media = Analyser::Static::GetMedia(directory.write("disk.img", image).string());
		ASSERT_EQ(media.disks.size(), 1u);
		fixture = std::make_unique<Fixture<model>>(rom, media);
		ASSERT_TRUE(fixture->machine);
		fixture->machine->set_scan_target(&capture);
		fixture->machine->clock().set_seconds(0xa1b2c3d4);
		ASSERT_TRUE(fixture->run_until(Results::Done, 0xd0de, 5.0)) << "the stand-in ROM did not finish";
	}

	// The picture the video should make of the buffer `below` bytes under the top of RAM: a set bit is black.
	std::vector<std::vector<uint8_t>> expected_picture(uint32_t below) const {
		std::vector<std::vector<uint8_t>> rows;
		const uint32_t base = ram_size - below;
		for(uint32_t line = 0; line < 342; ++line) {
			std::vector<uint8_t> row;
			for(uint32_t column = 0; column < 32; ++column) {
				const uint16_t word = fixture->word(base + line * 64 + column * 2);
				for(int bit = 15; bit >= 0; --bit)
					row.push_back((word >> bit) & 1 ? 0 : uint8_t(1 << (bit & 7)));
			}
			rows.push_back(row);
		}
		return rows;
	}
};

using Models = testing::Types<ModelConstant<Model::Mac128k>, ModelConstant<Model::Mac512k>,
                              ModelConstant<Model::Mac512ke>, ModelConstant<Model::MacPlus>>;
TYPED_TEST_SUITE(MacintoshProgramTest, Models);

TYPED_TEST(MacintoshProgramTest, FindsItsRAMAndShowsBothScreenBuffers) {
	auto &f = *this->fixture;
	EXPECT_EQ(f.long_word(Results::RAMTop), this->ram_size);

	// The ROM swaps buffers every 64 frames; in four seconds each must be shown whole.
	const auto main = this->expected_picture(0x5900);
	const auto alternate = this->expected_picture(0xd900);
	ASSERT_NE(main, alternate);
	bool saw_main = false, saw_alternate = false;
	for(int frame = 0; frame < 240; ++frame) {
		f.run_frame();
		saw_main |= this->capture.frame == main;
		saw_alternate |= this->capture.frame == alternate;
	}
	EXPECT_TRUE(saw_main);
	EXPECT_TRUE(saw_alternate);
}

TYPED_TEST(MacintoshProgramTest, CountsVerticalBlanksAndTimerInterruptsAtLevelOne) {
	auto &f = *this->fixture;
	const uint32_t vbl = f.long_word(Results::VBLCount);
	const uint32_t timer = f.long_word(Results::TimerCount);
	f.run_seconds(4.0);
	// 60.15 frames a second; timer 1 free-running over 7,834 cycles of the 783,360 Hz E clock: 100 Hz.
	EXPECT_NEAR(double(f.long_word(Results::VBLCount) - vbl), 4.0 * 7'833'600.0 / 260'480.0 * 2.0, 2.0);
	EXPECT_NEAR(double(f.long_word(Results::TimerCount) - timer), 400.0, 2.0);
}

TYPED_TEST(MacintoshProgramTest, PlaysItsSoundBuffer) {
	auto &f = *this->fixture;
	f.run_seconds(0.1);
	const auto level = f.machine->audio().sample_level();
	EXPECT_TRUE(level == 0x40 || level == 0xc0) << int(level);
	EXPECT_EQ(f.machine->audio().volume_multiplier(), 7 * 18) << "volume 7, sound on";
}

TYPED_TEST(MacintoshProgramTest, TalksToTheClock) {
	auto &f = *this->fixture;
	EXPECT_EQ(f.word(Results::PRAMValue), 0xa5);
	EXPECT_EQ(f.machine->clock().parameter_ram(8), 0xa5);
	EXPECT_EQ(f.long_word(Results::Seconds), 0xa1b2c3d4u);
	// The ROM then set the seconds, which go on counting.
	const uint32_t set = f.machine->clock().seconds();
	EXPECT_GE(set, 0x12345678u);
	EXPECT_LE(set, 0x12345678u + 5);
	f.run_seconds(3.0);
	EXPECT_NEAR(double(f.machine->clock().seconds() - set), 3.0, 1.0);
}

TYPED_TEST(MacintoshProgramTest, HearsTheKeyboard) {
	auto &f = *this->fixture;
	EXPECT_EQ(f.word(Results::ModelNumber), 0x13);
	using Key = Inputs::Keyboard::Key;
	auto &keyboard = f.machine->get_keyboard();
	for(const Key key : {Key::A, Key::Keypad7}) {
		keyboard.set_key_pressed(key, 0, true, false);
		f.run_seconds(0.2);
		keyboard.set_key_pressed(key, 0, false, false);
		f.run_seconds(0.2);
	}
	f.run_seconds(0.5);
	ASSERT_EQ(f.word(Results::KeyCount), 6);
	const std::vector<uint8_t> expected = {0x01, 0x81, 0x79, 0x33, 0x79, 0xb3};
	std::vector<uint8_t> keys;
	for(uint32_t index = 0; index < 6; ++index)
		keys.push_back(f.byte(Results::Keys + index));
	EXPECT_EQ(keys, expected);
}

TYPED_TEST(MacintoshProgramTest, SeesMouseMotionAsSCCInterrupts) {
	auto &f = *this->fixture;
	EXPECT_EQ(f.long_word(Results::SCCCount), 0u);
	f.machine->get_mouse().move(4, -3);
	f.run_seconds(0.1);
	// Four steps on x and three on y, each a change of DCD on its channel.
	EXPECT_GE(f.long_word(Results::SCCCount), 4u);
	EXPECT_LE(f.long_word(Results::SCCCount), 7u);
	EXPECT_FALSE(f.machine->scc().get_interrupt_line()) << "each was answered";
}

TYPED_TEST(MacintoshProgramTest, ReadsASectorThroughTheIWM) {
	auto &f = *this->fixture;
	ASSERT_EQ(f.word(Results::DiskCount), 12000);
	std::vector<bool> bits;
	for(uint32_t index = 0; index < 12000; ++index) {
		const uint8_t value = f.byte(Results::DiskBytes + index);
		for(int bit = 7; bit >= 0; --bit)
			bits.push_back((value >> bit) & 1);
	}
	int whole = 0;
	for(const auto &[position, sector] : Storage::Encodings::AppleGCR::sectors_from_bits(bits)) {
		if(sector.has_data_checksum_error || sector.has_header_checksum_error || sector.data.size() != 524) continue;
		SCOPED_TRACE(testing::Message() << "sector " << int(sector.address.sector));
		EXPECT_EQ(sector.address.track, 0);
		EXPECT_FALSE(sector.address.is_side_two);
		const size_t logical = sector.address.sector;
		const std::vector<uint8_t> expected(this->image.begin() + ptrdiff_t(logical * 512),
		                                    this->image.begin() + ptrdiff_t(logical * 512 + 512));
		EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sector.data.begin() + 12));
		++whole;
	}
	EXPECT_GE(whole, 10) << "about a revolution of track 0";
}

// The Plus reads block 0 of a `.dsk` hard disk at SCSI ID 6 through its 5380, writes block 2 and reads it
// back; the write reaches the file. (The disk has no partition map, so block 2 is the block written.)
TEST(MacintoshSCSI, PlusReadsAndWritesAHardDiskThroughThe5380) {
	const auto rom = test_rom();
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in Macintosh ROM was not assembled";

	TemporaryDirectory directory;
	std::vector<uint8_t> hard_disk(64 * 512);
	for(size_t index = 0; index < hard_disk.size(); ++index)
		hard_disk[index] = uint8_t(index * 7 + (index >> 9));
	// A driver descriptor map's signature and block size: what makes a `.dsk` a hard disk.
	hard_disk[0] = 'E';
	hard_disk[1] = 'R';
	hard_disk[2] = 0x02;
	hard_disk[3] = 0x00;
	const auto path = directory.write("hard.dsk", hard_disk);
	auto media = Analyser::Static::GetMedia(
	    directory.write("disk.img", MacintoshImageBuilder::raw_image(MacintoshImageBuilder::DoubleSided)).string());
	media += Analyser::Static::GetMedia(path.string());
	ASSERT_EQ(media.mass_storage_devices.size(), 1u);

	Fixture<Model::MacPlus> fixture(rom, media);
	ASSERT_TRUE(fixture.machine);
	ASSERT_TRUE(fixture.run_until(Results::Done, 0xd0de, 8.0));
	EXPECT_EQ(fixture.word(Results::SCSIStatus), 0);
	EXPECT_EQ(fixture.word(Results::SCSIStatus + 2), 0);
	EXPECT_EQ(fixture.word(Results::SCSIStatus + 4), 0);
	for(uint32_t index = 0; index < 512; ++index) {
		ASSERT_EQ(fixture.byte(Results::SCSIRead0 + index), hard_disk[index]) << "block 0, byte " << index;
		ASSERT_EQ(fixture.byte(Results::SCSIRead2 + index), uint8_t(index ^ 0x5a)) << "block 2, byte " << index;
	}

	fixture.handle.reset();
	const auto written = TemporaryDirectory::read(path);
	ASSERT_EQ(written.size(), hard_disk.size());
	for(size_t index = 0; index < 512; ++index)
		ASSERT_EQ(written[1024 + index], uint8_t(index ^ 0x5a));
	EXPECT_TRUE(std::equal(written.begin(), written.begin() + 1024, hard_disk.begin()));
}

uint32_t be32(const std::vector<uint8_t> &bytes, size_t offset) {
	return uint32_t(bytes[offset] << 24 | bytes[offset + 1] << 16 | bytes[offset + 2] << 8 | bytes[offset + 3]);
}

// A bare HFS volume on the Plus, through the stand-in ROM and the 5380: block 0 is a driver descriptor
// map naming one driver, blocks 1 to 3 the partition map, the driver read from the blocks the map names
// has the size and checksum its entry gives and, installed and called, reads and writes the volume
// through the SCSI Manager; and blocks the program writes in the HFS partition, by itself and through
// the driver, land in the file at their places in the volume and are there when the file is opened again.
TEST(MacintoshSCSI, PlusFindsABareVolumeBehindAPartitionMap) {
	const auto rom = test_rom();
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in Macintosh ROM was not assembled";
	if(!have_hformat()) {
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "hfsutils (Debian package hfsutils) is needed to make the volume";
	}

	TemporaryDirectory directory;
	const auto volume = bare_hfs_volume(directory);
	ASSERT_FALSE(volume.empty()) << "hformat could not make the volume";
	const auto path = directory.write("hard.hfv", volume);
	// The program reads a floppy first.
	auto media = Analyser::Static::GetMedia(
	    directory.write("disk.img", MacintoshImageBuilder::raw_image(MacintoshImageBuilder::DoubleSided)).string());
	media += Analyser::Static::GetMedia(path.string());
	ASSERT_EQ(media.mass_storage_devices.size(), 1u);

	std::vector<uint8_t> map, driver;
	{
		Fixture<Model::MacPlus> fixture(rom, media);
		ASSERT_TRUE(fixture.machine);
		ASSERT_TRUE(fixture.run_until(Results::Done, 0xd0de, 8.0));
		for(const uint32_t status : {Results::SCSIStatus, Results::SCSIStatus + 2, Results::SCSIStatus + 4,
		                             Results::SCSIMapStatus, Results::SCSIMapStatus + 2}) {
			EXPECT_EQ(fixture.word(status), 0) << "command status at " << std::hex << status;
		}
		for(uint32_t index = 0; index < 3 * 512; ++index)
			map.push_back(fixture.byte(Results::SCSIMap + index));
		for(uint32_t index = 0; index < 10 * 512; ++index)
			driver.push_back(fixture.byte(Results::SCSIDriver + index));

		EXPECT_EQ(fixture.byte(Results::SCSIRead0), 'E');
		EXPECT_EQ(fixture.byte(Results::SCSIRead0 + 1), 'R');
		EXPECT_EQ(fixture.long_word(Results::SCSIRead0 + 4), 2048u + 74u) << "blocks";
		EXPECT_EQ(fixture.word(Results::SCSIRead0 + 16), 1) << "drivers";
		EXPECT_EQ(fixture.long_word(Results::SCSIRead0 + 18), 64u) << "the driver's first block";
		EXPECT_EQ(fixture.word(Results::SCSIRead0 + 22), 10) << "and its length";

		// The third block of the HFS partition, the volume's master directory block, was overwritten.
		EXPECT_EQ(fixture.long_word(Results::SCSIWritten), 74u + 2u);
		for(uint32_t index = 0; index < 512; ++index)
			ASSERT_EQ(fixture.byte(Results::SCSIRead2 + index), uint8_t(index ^ 0x5a)) << "byte " << index;

		// Before that, the driver: a copy of it installed by the program with the disk's SCSI ID, then
		// called through its header as the Device Manager would call it.
		namespace Driver = Results::Driver;
		EXPECT_EQ(fixture.word(Driver::UnknownTrap), 0) << "a trap or SCSI Manager call the program lacks";
		ASSERT_EQ(int16_t(fixture.word(Driver::Install)), 0) << "the driver's install entry";
		EXPECT_EQ(fixture.word(Driver::Installs), 1);
		EXPECT_EQ(int16_t(fixture.word(Driver::Installs + 2)), -39) << "unit 32 + 6";
		const uint32_t control_entry = fixture.long_word(fixture.long_word(Driver::UnitTable + 38 * 4));
		const uint32_t header = fixture.long_word(control_entry);
		EXPECT_GT(header, Driver::Copy);
		EXPECT_LT(header, Driver::Copy + 512);
		EXPECT_EQ(fixture.word(control_entry + 4), fixture.word(header) | 0x20) << "its flags, opened";

		// A drive numbered after the one already queued, for the whole partition, and a disk-inserted event.
		EXPECT_EQ(fixture.long_word(Driver::Added), 9u << 16 | 0xffd9u);
		const uint32_t drive = fixture.long_word(Driver::Added + 4);
		EXPECT_EQ(fixture.long_word(drive - 4), 0x0008'0100u) << "writable, fixed, installed";
		EXPECT_EQ(fixture.word(drive + 4), 1) << "qType: the size in two words";
		EXPECT_EQ(fixture.word(drive + 6), 9);
		EXPECT_EQ(fixture.word(drive + 8), 0xffd9);
		EXPECT_EQ(fixture.word(drive + 12), 2048) << "dQDrvSz";
		EXPECT_EQ(fixture.word(drive + 14), 0) << "dQDrvSz2";
		EXPECT_EQ(fixture.word(Driver::Posted), 7) << "diskEvt";
		EXPECT_EQ(fixture.long_word(Driver::Posted + 2), 9u);

		// Prime: the volume's boot blocks and master directory block; two blocks written and read back; a
		// read that runs past the partition refused; and every call not made immediate ended in IODone.
		EXPECT_EQ(int16_t(fixture.word(Driver::Read)), 0);
		EXPECT_EQ(fixture.long_word(Driver::Read + 2), Driver::ReadBlocks * 512) << "ioActCount";
		EXPECT_EQ(fixture.long_word(Driver::Read + 6), Driver::ReadBlocks * 512) << "dCtlPosition";
		for(uint32_t index = 0; index < Driver::ReadBlocks * 512; ++index)
			ASSERT_EQ(fixture.byte(Driver::ReadBuffer + index), volume[index]) << "byte " << index;
		EXPECT_EQ(int16_t(fixture.word(Driver::Write)), 0);
		EXPECT_EQ(fixture.long_word(Driver::Write + 2), 1024u);
		EXPECT_EQ(int16_t(fixture.word(Driver::ReadBack)), 0);
		for(uint32_t index = 0; index < 1024; ++index)
			ASSERT_EQ(fixture.byte(Driver::ReadBackBuffer + index), Driver::pattern(index)) << "byte " << index;
		EXPECT_EQ(int16_t(fixture.word(Driver::OutOfRange)), -50) << "paramErr";
		EXPECT_EQ(fixture.word(Driver::IODone), 4) << "with a1 the device control entry";

		// Status: the drive's flags and its queue element.
		EXPECT_EQ(int16_t(fixture.word(Driver::Status)), 0);
		const uint32_t status = Driver::ParameterBlock + 28;
		EXPECT_EQ(fixture.word(status), 0) << "track";
		EXPECT_EQ(fixture.long_word(status + 2), 0x0008'0100u);
		EXPECT_EQ(fixture.word(status + 10), 1) << "qType";
		EXPECT_EQ(fixture.word(status + 12), 9) << "dQDrive";
		EXPECT_EQ(fixture.word(status + 14), 0xffd9) << "dQRefNum";
	}

	const char *const types[] = {"Apple_HFS", "Apple_partition_map", "Apple_Driver"};
	for(size_t entry = 0; entry < 3; ++entry) {
		SCOPED_TRACE(types[entry]);
		EXPECT_EQ(map[entry * 512], 'P');
		EXPECT_EQ(map[entry * 512 + 1], 'M');
		EXPECT_STREQ(reinterpret_cast<const char *>(&map[entry * 512 + 48]), types[entry]);
	}
	EXPECT_EQ(be32(map, 8), 74u) << "the volume starts after the driver";
	EXPECT_EQ(be32(map, 12), 2048u);

	const uint32_t driver_size = be32(map, 2 * 512 + 96);
	ASSERT_GT(driver_size, 0u);
	ASSERT_LE(driver_size, driver.size());
	uint16_t checksum = 0;
	for(uint32_t index = 0; index < driver_size; ++index) {
		checksum = uint16_t(checksum + driver[index]);
		checksum = uint16_t(checksum << 1 | checksum >> 15);
	}
	EXPECT_EQ(be32(map, 2 * 512 + 116), checksum);

	const auto written = TemporaryDirectory::read(path);
	ASSERT_EQ(written.size(), volume.size());
	for(size_t index = 0; index < 512; ++index)
		ASSERT_EQ(written[1024 + index], uint8_t(index ^ 0x5a)) << "byte " << index;
	const size_t through_driver = Results::Driver::WrittenBlock * 512;
	for(size_t index = 0; index < 1024; ++index)
		ASSERT_EQ(written[through_driver + index], Results::Driver::pattern(uint32_t(index))) << "byte " << index;
	EXPECT_TRUE(std::equal(written.begin(), written.begin() + 1024, volume.begin()));
	EXPECT_TRUE(std::equal(written.begin() + 1536, written.begin() + ptrdiff_t(through_driver), volume.begin() + 1536));
	EXPECT_TRUE(std::equal(written.begin() + ptrdiff_t(through_driver) + 1024, written.end(),
	                       volume.begin() + ptrdiff_t(through_driver) + 1024));

	// Opened again, the volume holds what was written.
	const auto reopened = Analyser::Static::GetMedia(path.string());
	ASSERT_EQ(reopened.mass_storage_devices.size(), 1u);
	const auto block = reopened.mass_storage_devices.front()->get_block(74 + 2);
	ASSERT_EQ(block.size(), 512u);
	for(size_t index = 0; index < 512; ++index)
		ASSERT_EQ(block[index], uint8_t(index ^ 0x5a));
}

} // namespace
