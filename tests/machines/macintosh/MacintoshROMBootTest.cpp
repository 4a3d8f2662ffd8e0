// Each model on its own ROM, which only its user can supply (roms/Macintosh in the shared test data, under
// the catalogue's file names): with no disk it must come to the disk-request screen, a still picture that
// is neither blank nor solid, and stay there. The Plus must also find a bare HFS volume on SCSI.

#include "tests/machines/macintosh/HFSVolume.hpp"
#include "tests/machines/macintosh/MacintoshFixture.hpp"

#include "analyser/static/StaticAnalyser.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"
#include "tests/TestInputs.hpp"
#include "tests/machines/PictureCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace MacintoshTest;

template <Model model> void boots_to_disk_request(const char *file) {
	const auto folder = std::filesystem::path(VYBRM_TESTDATA) / "roms" / "Macintosh";
	const auto rom = read_file(folder / file);
	if(rom.empty()) VYBRM_SKIP_WITHOUT_USER_ROM() << "no " << file << " in " << folder.string();

	Fixture<model> fixture(rom);
	ASSERT_TRUE(fixture.machine);
	PixelRuns::Capture<uint8_t> capture;
	fixture.machine->set_scan_target(&capture);
	fixture.run_seconds(5.0);
	const auto first = capture.frame;
	fixture.run_seconds(1.0);
	ASSERT_EQ(capture.frame.size(), 342u);
	EXPECT_EQ(capture.frame, first) << "a still picture";

	size_t white = 0, total = 0;
	for(const auto &row : capture.frame) {
		ASSERT_EQ(row.size(), 512u);
		white += size_t(std::count_if(row.begin(), row.end(), [](uint8_t sample) { return sample != 0; }));
		total += row.size();
	}
	EXPECT_GT(white, total / 10) << "not black";
	EXPECT_LT(white, total * 9 / 10) << "not white";
}

TEST(MacintoshROMBoot, Mac128kAsksForADisk) { boots_to_disk_request<Model::Mac128k>("mac128k.rom"); }
TEST(MacintoshROMBoot, Mac512kAsksForADisk) { boots_to_disk_request<Model::Mac512k>("mac512k.rom"); }
TEST(MacintoshROMBoot, Mac512keAsksForADisk) { boots_to_disk_request<Model::Mac512ke>("macplus.rom"); }
TEST(MacintoshROMBoot, PlusAsksForADisk) { boots_to_disk_request<Model::MacPlus>("macplus.rom"); }

// A hard disk that notes every block read from it, as the SCSI target asks for them.
class RecordingDisk final : public Storage::MassStorage::MassStorageDevice {
public:
	explicit RecordingDisk(std::shared_ptr<Storage::MassStorage::MassStorageDevice> disk) : disk_(std::move(disk)) {}

	size_t get_block_size() const override { return disk_->get_block_size(); }
	size_t get_number_of_blocks() const override { return disk_->get_number_of_blocks(); }
	std::vector<uint8_t> get_block(size_t address) override {
		reads.insert(address);
		return disk_->get_block(address);
	}
	void set_block(size_t address, const std::vector<uint8_t> &block) override { disk_->set_block(address, block); }
	Storage::MassStorage::Encodings::Macintosh::Volume *get_volume() override { return disk_->get_volume(); }

	std::set<size_t> reads;

private:
	std::shared_ptr<Storage::MassStorage::MassStorageDevice> disk_;
};

// A bare volume with no system on it: the ROM reads its driver descriptor map and loads the driver from
// the blocks it names; the driver looks up the HFS partition in the map; then the volume's own blocks
// (its boot blocks first) are read through the driver.
TEST(MacintoshROMBoot, PlusFindsABareVolumeOnSCSI) {
	const auto folder = std::filesystem::path(VYBRM_TESTDATA) / "roms" / "Macintosh";
	const auto rom = read_file(folder / "macplus.rom");
	if(rom.empty()) VYBRM_SKIP_WITHOUT_USER_ROM() << "no macplus.rom in " << folder.string();
	if(!have_hformat()) {
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "hfsutils (Debian package hfsutils) is needed to make the volume";
	}

	TemporaryDirectory directory;
	const auto volume = bare_hfs_volume(directory);
	ASSERT_FALSE(volume.empty()) << "hformat could not make the volume";
	auto media = Analyser::Static::GetMedia(directory.write("hard.hfv", volume).string());
	ASSERT_EQ(media.mass_storage_devices.size(), 1u);
	const auto disk = std::make_shared<RecordingDisk>(media.mass_storage_devices.front());
	media.mass_storage_devices.front() = disk;

	Fixture<Model::MacPlus> fixture(rom, media);
	ASSERT_TRUE(fixture.machine);
	fixture.run_seconds(10.0);
	EXPECT_TRUE(disk->reads.contains(0)) << "the driver descriptor map";
	EXPECT_TRUE(disk->reads.contains(64)) << "the driver's first block";
	EXPECT_TRUE(disk->reads.contains(1)) << "the partition map, by the driver";
	EXPECT_TRUE(disk->reads.contains(74)) << "the volume's boot blocks";
}

} // namespace
