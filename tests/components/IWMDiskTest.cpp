#include "IWMDiskReader.hpp"

#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "components/IWM/DiskIIDrive.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/DiskFixtures.hpp"
#include "storage/disk/MacintoshImageBuilder.hpp"
#include "storage/disk/formats/AppleDSK.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Disk images read, and written, through an IWM and its drives, each image opened as media analysis
// opens it: every sector of every track read back as a disk driver reads it and compared with the file.

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace IWMDiskTest {

using namespace MacintoshImageBuilder;
using Storage::Encodings::AppleGCR::Sector;

constexpr int MacintoshClock = 7'833'600;

bool have_hfsutils() { return std::system("command -v hformat > /dev/null 2>&1") == 0; }

// An 800K HFS volume made by hformat, with a file of recognisable bytes copied onto it so that its
// sectors are not mostly blank; empty if hfsutils failed. hfsutils keeps its idea of the current volume
// in a file in the home folder, so that is the scratch folder here.
Bytes hfs_volume(const TemporaryDirectory &directory) {
	const auto image = directory / "hfs.img";
	Bytes pattern(300'000);
	for(size_t index = 0; index < pattern.size(); ++index)
		pattern[index] = uint8_t(index * 7 + (index >> 9));
	directory.write("pattern.bin", pattern);
	directory.write("hfs.img", Bytes(DoubleSided, 0));
	const std::string home = "HOME='" + directory.root().string() + "' ";
	const std::string command = "cd '" + directory.root().string() + "' && " + home + "hformat -l 'Test Disk' hfs.img" +
	                            " > /dev/null 2>&1 && " + home + "hmount hfs.img > /dev/null 2>&1 && " + home +
	                            "hcopy -r pattern.bin :Pattern > /dev/null 2>&1 && " + home +
	                            "humount > /dev/null 2>&1";
	if(std::system(command.c_str())) return {};
	return TemporaryDirectory::read(image);
}

// A disk as media analysis finds it in the file.
std::shared_ptr<Storage::Disk::Disk> disk_in(const std::filesystem::path &file) {
	const auto media = Analyser::Static::GetMedia(file.string());
	return media.disks.empty() ? nullptr : media.disks.front();
}

// Reads every track of both sides (or the one) through the IWM and checks each sector against the
// dump it came from, and its tags against `tags` (zero where there are none).
void read_whole_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, const Bytes &data, const Bytes &tags,
                     uint8_t format) {
	const bool two_sided = data.size() == DoubleSided;
	IWMDiskReader reader(MacintoshClock, two_sided);
	reader.start(disk);

	const int heads = two_sided ? 2 : 1;
	for(int track = 0; track < 80; ++track) {
		reader.seek(track);
		const auto [before, count] = Storage::Encodings::AppleGCR::Macintosh::sectors_in_track(track);
		for(int head = 0; head < heads; ++head) {
			SCOPED_TRACE(testing::Message() << "track " << track << " side " << head);
			reader.select_head(head);
			const auto sectors = reader.read_sectors();
			ASSERT_EQ(sectors.size(), size_t(count));
			for(const auto &[number, sector] : sectors) {
				ASSERT_FALSE(sector.has_data_checksum_error || sector.has_header_checksum_error) << "sector " << number;
				EXPECT_EQ(sector.address.track, track);
				EXPECT_EQ(sector.address.is_side_two, head == 1);
				EXPECT_EQ(sector.address.volume, format);

				const size_t logical = size_t(heads * before + count * head + number);
				ASSERT_EQ(sector.data.size(), 524u);
				const Bytes expected(data.begin() + ptrdiff_t(logical * 512),
				                     data.begin() + ptrdiff_t(logical * 512 + 512));
				ASSERT_TRUE(std::equal(expected.begin(), expected.end(), sector.data.begin() + 12))
				    << "sector " << number;
				const Bytes expected_tags = tags.empty() ? Bytes(12, 0)
				                                         : Bytes(tags.begin() + ptrdiff_t(logical * 12),
				                                                 tags.begin() + ptrdiff_t(logical * 12 + 12));
				ASSERT_TRUE(std::equal(expected_tags.begin(), expected_tags.end(), sector.data.begin()))
				    << "sector " << number;
			}
		}
	}
}

class IWMDiskTest : public DiskFixtures::FixedClockTest {
protected:
	TemporaryDirectory directory;

	// Reads the dump bare, in a DiskCopy image with tags and in a 2MG container.
	void read_every_kind(const Bytes &data) {
		const bool two_sided = data.size() == DoubleSided;
		const uint8_t format = two_sided ? 0x22 : 0x02;
		const Bytes tags = tags_for(data.size() / 512);

		DiskCopy diskcopy;
		diskcopy.data = data;
		diskcopy.tags = tags;
		diskcopy.encoding = two_sided ? 1 : 0;
		diskcopy.format = format;

		struct Kind {
			const char *name;
			Bytes file;
			const Bytes &tags;
		};
		const Bytes none;
		const Kind kinds[] = {
		    {"disk.img", data, none},
		    {"disk.image", diskcopy.file(), tags},
		    {"disk.2mg", two_mg(data), none},
		};
		for(const auto &kind : kinds) {
			SCOPED_TRACE(kind.name);
			const auto disk = disk_in(directory.write(kind.name, kind.file));
			ASSERT_TRUE(disk);
			EXPECT_EQ(disk->get_head_count(), two_sided ? 2 : 1);
			read_whole_disk(disk, data, kind.tags, format);
		}
	}
};

TEST_F(IWMDiskTest, ReadsAnHFSVolumeOf800KInEveryKindOfImage) {
	if(!have_hfsutils())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "hfsutils (Debian package hfsutils) is needed to make the volume";
	const Bytes volume = hfs_volume(directory);
	ASSERT_EQ(volume.size(), DoubleSided) << "hformat could not make the volume";
	ASSERT_EQ(volume[1024], 'B');
	ASSERT_EQ(volume[1025], 'D');
	read_every_kind(volume);
}

TEST_F(IWMDiskTest, ReadsA400KDumpInEveryKindOfImage) {
	// hformat makes nothing smaller than 800K: the single-sided disk is a dump of the test's own.
	read_every_kind(raw_image(SingleSided));
}

TEST_F(IWMDiskTest, ASectorWrittenThroughTheIWMLandsInTheDiskCopyFile) {
	DiskCopy diskcopy;
	diskcopy.data = raw_image(DoubleSided);
	diskcopy.tags = tags_for(DoubleSided / 512);
	const auto file = directory.write("disk.image", diskcopy.file());

	// Track 20 is in the second zone, of 11 sectors; before it are 16 tracks of 12 sectors a side and 4
	// of 11, 236 in all, so sector 5 of side 1 is logical 2 × 236 + 11 + 5.
	constexpr int Track = 20, Head = 1, Sector = 5;
	constexpr size_t Logical = 2 * 236 + 11 + 5;
	Bytes contents(524);
	for(size_t index = 0; index < contents.size(); ++index)
		contents[index] = uint8_t(0x3c ^ index ^ (index >> 3));

	{
		auto disk = disk_in(file);
		ASSERT_TRUE(disk);
		IWMDiskReader reader(MacintoshClock, true);
		reader.start(disk);
		reader.seek(Track);
		reader.select_head(Head);
		ASSERT_TRUE(reader.find_header(Sector));

		// Syncs as the Macintosh writes them (ten-cell groups packed into bytes), then the field.
		const uint8_t syncs[] = {0xff, 0x3f, 0xcf, 0xf3, 0xfc, 0xff};
		const auto field = Storage::Encodings::AppleGCR::Macintosh::data_bytes(Sector, contents.data());
		Bytes bytes(std::size(syncs) + field.size() + 1, 0xff);
		std::copy(std::begin(syncs), std::end(syncs), bytes.begin());
		std::copy(field.begin(), field.end(), bytes.begin() + std::size(syncs));
		reader.write(bytes);

		// The head reads back what it wrote.
		const auto sectors = reader.read_sectors();
		ASSERT_EQ(sectors.count(Sector), 1u);
		EXPECT_EQ(sectors.at(Sector).data, contents);

		// Ejecting stores the track; the disk's last owner going waits for its write-back.
		reader.strobe(0b0111);
	}

	const Bytes written = TemporaryDirectory::read(file);
	ASSERT_EQ(written.size(), diskcopy.file().size());
	const Bytes stored(written.begin() + ptrdiff_t(84 + Logical * 512),
	                   written.begin() + ptrdiff_t(84 + Logical * 512 + 512));
	EXPECT_TRUE(std::equal(stored.begin(), stored.end(), contents.begin() + 12));
	const size_t tags_at = 84 + DoubleSided + Logical * 12;
	EXPECT_TRUE(std::equal(contents.begin(), contents.begin() + 12, written.begin() + ptrdiff_t(tags_at)));

	// Nothing else changed, and the checksums are those of what the file now holds.
	Bytes expected = diskcopy.file();
	std::copy_n(contents.begin() + 12, 512, expected.begin() + ptrdiff_t(84 + Logical * 512));
	std::copy_n(contents.begin(), 12, expected.begin() + ptrdiff_t(tags_at));
	EXPECT_TRUE(std::equal(written.begin() + 84, written.end(), expected.begin() + 84));
	EXPECT_EQ(get_be(written, 72), diskcopy_checksum(written.data() + 84, DoubleSided));
	EXPECT_EQ(get_be(written, 76),
	          diskcopy_checksum(written.data() + 84 + DoubleSided + 12, DoubleSided / 512 * 12 - 12));
}

TEST_F(IWMDiskTest, MOOFBitAndFluxTracksReadAlike) {
	// One track of twelve sectors, stored on side 0 as bits and on side 1 as flux at 2 µs a cell.
	const auto bits = macintosh_track(0, 12, [](int sector) {
		Bytes contents(524);
		for(size_t index = 0; index < contents.size(); ++index)
			contents[index] = uint8_t(sector * 31 + index * 5);
		return contents;
	});
	MacintoshImageBuilder::MOOF image;
	image.track_map[0] = 0;
	image.flux_map.assign(160, 0xff);
	image.flux_map[1] = 1;
	const Bytes flux_bytes = flux(bits, 16);
	image.tracks = {{pack_bits(bits), uint32_t(bits.size())}, {flux_bytes, uint32_t(flux_bytes.size())}};
	const auto disk = disk_in(directory.write("disk.moof", image.file()));
	ASSERT_TRUE(disk);

	IWMDiskReader reader(MacintoshClock, true);
	reader.start(disk);
	reader.select_head(0);
	const auto from_bits = reader.read_sectors();
	reader.select_head(1);
	const auto from_flux = reader.read_sectors();

	ASSERT_EQ(from_bits.size(), 12u);
	ASSERT_EQ(from_flux.size(), 12u);
	for(int sector = 0; sector < 12; ++sector) {
		EXPECT_FALSE(from_flux.at(sector).has_data_checksum_error);
		EXPECT_EQ(from_bits.at(sector).data, from_flux.at(sector).data) << "sector " << sector;
	}
}

TEST_F(IWMDiskTest, ZoneChangeStepsTheSpeed) {
	// The tachometer gives 60 pulses a revolution; counted over a fifth of a second at tracks 15 and 16.
	const auto disk = disk_in(directory.write("disk.img", raw_image(DoubleSided)));
	ASSERT_TRUE(disk);
	IWMDiskReader reader(MacintoshClock, true);
	reader.start(disk);

	const auto measured_rpm = [&] {
		reader.set_register(0b1011);
		reader.iwm.read(0xd);
		bool last = reader.iwm.read(0xe) & 0x80;
		int edges = 0;
		constexpr int64_t Span = MacintoshClock / 5;
		for(int64_t cycle = 0; cycle < Span; cycle += 64) {
			reader.iwm.run_for(Cycles(64));
			const bool level = reader.iwm.read(0xe) & 0x80;
			edges += level != last;
			last = level;
		}
		reader.iwm.read(0xc);
		return float(edges) / 120.0f * 5.0f * 60.0f;
	};

	reader.seek(15);
	EXPECT_NEAR(measured_rpm(), 393.3807f, 3.0f);
	reader.seek(16);
	EXPECT_NEAR(measured_rpm(), 429.1723f, 3.0f);
	reader.seek(79);
	EXPECT_NEAR(measured_rpm(), 590.1098f, 3.0f);
}

TEST_F(IWMDiskTest, ReadsA525InchDiskThroughTheDiskIIDrive) {
	// The IIgs's IWM at 7,159,090 Hz in slow mode (28 clocks, 3.9 µs cells) and a 5.25-inch drive.
	constexpr int Clock = 7'159'090;
	const Bytes image = AppleImageBuilder::dsk_image(16);
	const auto disk = disk_in(directory.write("disk.dsk", image));
	ASSERT_TRUE(disk);

	Apple::IWM iwm(Clock);
	Apple::Disk::DiskIIDrive drive(Clock);
	iwm.set_drive(0, &drive);
	drive.set_disk(disk);
	iwm.read(0x9);
	EXPECT_TRUE(drive.get_motor_on());

	// Out to track 2 a phase at a time: each next magnet on, then the last off.
	iwm.read(0x1);
	int phase = 0;
	for(int step = 0; step < 4; ++step) {
		const int next = (phase + 1) & 3;
		iwm.read(next * 2 + 1);
		iwm.read(phase * 2);
		phase = next;
	}
	iwm.read(phase * 2);
	EXPECT_EQ(drive.get_head_position(), Storage::Disk::HeadPosition(2));

	std::vector<bool> bits;
	for(int64_t cycle = 0; cycle < int64_t(Clock) / 4; cycle += 64) {
		iwm.run_for(Cycles(64));
		const uint8_t value = iwm.read(0xc);
		if(!(value & 0x80)) continue;
		for(int bit = 7; bit >= 0; --bit)
			bits.push_back((value >> bit) & 1);
	}
	const auto logical = Storage::Disk::AppleDSK::logical_sectors(false);
	std::map<int, Sector> sectors;
	for(const auto &[position, sector] : Storage::Encodings::AppleGCR::sectors_from_bits(bits))
		sectors.emplace(sector.address.sector, sector);
	ASSERT_EQ(sectors.size(), 16u);
	for(const auto &[number, sector] : sectors) {
		EXPECT_EQ(sector.address.track, 2);
		EXPECT_EQ(sector.data, AppleImageBuilder::dsk_sector(image, 16, 2, logical[size_t(number)]))
		    << "sector " << number;
	}
	iwm.set_drive(0, nullptr);
}

} // namespace IWMDiskTest
