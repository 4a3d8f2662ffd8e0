#include "TestInputs.hpp"
#include "analyser/static/commodore/Disk.hpp"

#include "CommodoreDiskImages.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/D64.hpp"
#include "storage/disk/formats/G64.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Analyser::Static::Commodore;
using namespace CommodoreDiskImages;

namespace {

std::shared_ptr<Storage::Disk::Disk> open_disk(const std::filesystem::path &path) {
	if(path.extension() == ".g64")
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::G64>>(path.string());
	return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::D64>>(path.string());
}

std::vector<File> files_of(const TemporaryDirectory &directory, const std::string &name, const Bytes &image) {
	return GetFiles(open_disk(directory.write(name, image)));
}

std::vector<std::wstring> names_of(const std::vector<File> &files) {
	std::vector<std::wstring> names;
	for(const auto &file : files) {
		auto name = file.name;
		name.erase(name.find_last_not_of(L' ') + 1);
		names.push_back(name);
	}
	return names;
}

class CommodoreDirectory : public ::testing::Test {
protected:
	void SetUp() override {
		if(!have_cc1541())
			VYBRM_SKIP_WITHOUT_TEST_INPUT() << "cc1541 (Debian package cc1541) is needed to make the disks";
	}
	TemporaryDirectory directory;
};

} // namespace

// Files written by the disk tool read back from the recorded signal, from the image and from the
// G64 the tool writes beside it: names, types, load addresses and contents. One file lies on the
// outer zone's tracks, from 31 on, where bits are longest.
TEST_F(CommodoreDirectory, FilesReadBackFromTheRecording) {
	struct Source {
		std::string name, options;
		Bytes file;
		File::Type type;
	};
	const std::vector<Source> sources = {
	    {"hello", "", program(0x1001, 600), File::RelocatableProgram},
	    {"big", "", program(0x1201, 30000, 1), File::RelocatableProgram},
	    {"data", "-T SEQ", program(0x4142, 300, 2), File::DataSequence},
	    {"tool", "-T USR", program(0x1234, 40, 3), File::User},
	    {"outer", "-r 31", program(0x2000, 5000, 4), File::RelocatableProgram},
	    {"three", "", program(0x3000, 252 + 254 + 63, 5), File::RelocatableProgram}, // The last sector holds 63 bytes.
	    {"one", "", program(0x3100, 13, 6), File::RelocatableProgram},
	};
	std::string arguments = "-n 'test disk' -g disk.g64";
	for(const auto &source : sources) {
		directory.write(source.name + ".bin", source.file);
		arguments += " " + source.options + " -f " + source.name + " -w " + source.name + ".bin";
	}
	ASSERT_TRUE(make_image(directory, arguments, "disk.d64"));

	for(const char *image : {"disk.d64", "disk.g64"}) {
		SCOPED_TRACE(image);
		const auto files = GetFiles(open_disk(directory / image));
		ASSERT_EQ(files.size(), sources.size());
		for(size_t c = 0; c < files.size(); c++) {
			const auto &file = files[c];
			const auto &source = sources[c];
			SCOPED_TRACE(source.name);
			std::wstring name(source.name.begin(), source.name.end());
			for(auto &character : name)
				character = wchar_t(towupper(wint_t(character)));
			name.resize(16, L' ');
			EXPECT_EQ(file.name, name);
			EXPECT_EQ(file.raw_name.size(), 16u);
			EXPECT_EQ(file.raw_name.back(), 0xa0);
			EXPECT_EQ(file.type, source.type);
			EXPECT_EQ(file.starting_address, source.file[0] | (source.file[1] << 8));
			EXPECT_EQ(file.ending_address, file.starting_address + source.file.size() - 2);
			EXPECT_EQ(file.data, Bytes(source.file.begin() + 2, source.file.end()));
		}
	}
}

// What each kind of directory entry gives.
TEST_F(CommodoreDirectory, EntriesOfEachKind) {
	std::string arguments;
	for(int c = 0; c < 6; c++) {
		directory.write("file.bin", program(0x1001, 100));
		arguments += " -f file" + std::to_string(c) + " -N -w file.bin";
	}
	ASSERT_TRUE(make_image(directory, arguments, "disk.d64"));
	Bytes image = TemporaryDirectory::read(directory / "disk.d64");

	image[entry_offset(image, 0) + 2] = 0x00; // Scratched.
	image[entry_offset(image, 1) + 2] = 0x84; // Relative.
	image[entry_offset(image, 2) + 2] = 0x02; // A program never closed.
	const size_t empty = entry_offset(image, 3), lost = entry_offset(image, 4);
	image[empty + 3] = 0; // No blocks and no first track: listed without contents.
	image[empty + 30] = image[empty + 31] = 0;
	image[lost + 30] = image[lost + 31] = 0; // No blocks, but a first track: not listed.

	const auto files = files_of(directory, "kinds.d64", image);
	EXPECT_EQ(names_of(files), (std::vector<std::wstring>{L"FILE2", L"FILE3", L"FILE5"}));
	ASSERT_EQ(files.size(), 3u);
	EXPECT_EQ(files[0].data.size(), 100u);
	EXPECT_TRUE(files[1].data.empty());
	EXPECT_EQ(files[1].starting_address, 0);
	EXPECT_EQ(files[1].ending_address, 0);
}

// Chains that loop or lead off the disk end where they go wrong; the walk always ends.
TEST_F(CommodoreDirectory, BrokenChains) {
	std::string arguments;
	for(int c = 0; c < 10; c++) {
		directory.write("file" + std::to_string(c) + ".bin", program(0x1001, 600, uint8_t(c)));
		arguments += " -f file" + std::to_string(c) + " -w file" + std::to_string(c) + ".bin";
	}
	ASSERT_TRUE(make_image(directory, arguments, "disk.d64"));
	const Bytes image = TemporaryDirectory::read(directory / "disk.d64");
	const auto directory_sectors = chain(image, 18, 1);
	ASSERT_EQ(directory_sectors.size(), 2u);

	const auto first_sector_of = [&](size_t entry) {
		const size_t offset = entry_offset(image, entry);
		return std::pair<int, int>{image[offset + 3], image[offset + 4]};
	};
	const auto link_at = [](Bytes bytes, std::pair<int, int> sector, int to_track, int to_sector) {
		const size_t offset = sector_offset(sector.first, sector.second);
		bytes[offset] = uint8_t(to_track);
		bytes[offset + 1] = uint8_t(to_sector);
		return bytes;
	};
	const auto chain_of = [&](size_t entry) {
		const auto start = first_sector_of(entry);
		return chain(image, start.first, start.second);
	};

	std::vector<std::wstring> all, without_3;
	for(int c = 0; c < 10; c++) {
		all.push_back(L"FILE" + std::to_wstring(c));
		if(c != 3) without_3.push_back(all.back());
	}
	const std::vector<std::wstring> first_eight(all.begin(), all.begin() + 8);

	struct Case {
		const char *name;
		Bytes image;
		std::vector<std::wstring> names;
	};
	const Case cases[] = {
	    {"the directory leads back to its start", link_at(image, directory_sectors[1], 18, 1), all},
	    {"the directory leads back to itself", link_at(image, directory_sectors[0], 18, 1), first_eight},
	    {"the directory leads off the disk", link_at(image, directory_sectors[0], 70, 0), first_eight},
	    {"the directory leads to a sector the track can't hold", link_at(image, directory_sectors[0], 18, 19),
	     first_eight},
	    {"a file leads back to its start", link_at(image, chain_of(3)[1], chain_of(3)[0].first, chain_of(3)[0].second),
	     without_3},
	    {"a file leads off the disk", link_at(image, chain_of(3)[1], 36, 0), without_3},
	    {"a file leads to a sector the track can't hold", link_at(image, chain_of(3)[0], 1, 21), without_3},
	    {"no directory", Bytes(image.size()), {}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_EQ(names_of(files_of(directory, "broken.d64", test.image)), test.names);
	}
}

// A track that a G64 doesn't hold has no sectors: a file that starts there is lost, while the directory
// and a file on a track beside the missing ones still read.
TEST_F(CommodoreDirectory, TracksTheImageLacksHoldNoSectors) {
	directory.write("near.bin", program(0x1001, 600));
	directory.write("outer.bin", program(0x2000, 600, 4));
	ASSERT_TRUE(make_image(directory, "-n 'test disk' -g disk.g64 -r 5 -f near -w near.bin -r 31 -f outer -w outer.bin",
	                       "disk.d64"));
	ASSERT_EQ(names_of(GetFiles(open_disk(directory / "disk.g64"))), (std::vector<std::wstring>{L"NEAR", L"OUTER"}));

	// The half-track offsets follow the 12-byte header; whole track t is half-track 2(t - 1). Tracks
	// 17 and 19 hold nothing, but lie either side of the directory.
	Bytes image = TemporaryDirectory::read(directory / "disk.g64");
	for(const int track : {17, 19, 31}) {
		std::fill_n(image.begin() + std::ptrdiff_t(12 + 8 * (track - 1)), 4, uint8_t(0));
	}
	EXPECT_EQ(names_of(files_of(directory, "lacking.g64", image)), std::vector<std::wstring>{L"NEAR"});
}

// A directory whose entries all name one long file can't make the reader collect more than the disk holds.
TEST_F(CommodoreDirectory, SharedChainsReadNoMoreThanTheDiskHolds) {
	directory.write("long.bin", program(0x1001, 250 * 254));
	std::string arguments = "-f long -w long.bin";
	for(int c = 0; c < 15; c++)
		arguments += " -f copy" + std::to_string(c) + " -l long";
	ASSERT_TRUE(make_image(directory, arguments, "disk.d64"));

	const auto files = GetFiles(open_disk(directory / "disk.d64"));
	ASSERT_FALSE(files.empty());
	size_t total = 0;
	for(const auto &file : files) {
		EXPECT_EQ(file.data.size(), 250u * 254);
		total += file.data.size();
	}
	EXPECT_LE(total, 683u * 254);
	EXPECT_LT(files.size(), 16u);
}
