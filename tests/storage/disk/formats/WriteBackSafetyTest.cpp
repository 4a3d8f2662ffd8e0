/*
 * Checks how a changed disk image is saved: the file is replaced even when reached through a link,
 * its permissions are kept, and a save that the folder refuses throws and leaves the image alone.
 * formats() builds an image in memory for each format and pairs it with closures that hide its
 * class, so both tests run the same steps over them all. Each test writes the bytes to a fresh
 * directory, runs the closures on the path and then examines the file system. The writable check
 * is shared state, so the test that swaps it does so within a scope.
 */
#include "storage/disk/formats/AppleDSK.hpp"
#include "storage/disk/formats/CPCDSK.hpp"
#include "storage/disk/formats/D64.hpp"
#include "storage/disk/formats/FileReplacement.hpp"
#include "storage/disk/formats/HFE.hpp"
#include "storage/disk/formats/MSA.hpp"
#include "storage/disk/formats/OricMFMDSK.hpp"
#include "storage/disk/formats/SSD.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/DSKBuilder.hpp"
#include "storage/disk/OricMFMImages.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using Storage::Disk::HeadPosition;
using Storage::Disk::Track;
using Bytes = std::vector<uint8_t>;

namespace {

// Every format that saves writes into its file, opened and made to write one track back as it read it.
struct Format {
	const char *name;
	Bytes image;
	std::function<bool(const std::string &)> opens_read_only;
	std::function<void(const std::string &)> writes_a_track;
};

// Both closures open a new Image from the path on every call, so nothing stays open between them.
// The address is captured by value because the parameter is gone by the time the closure runs.
template <typename Image> Format format(const char *name, Bytes image, Track::Address address = {0, HeadPosition(0)}) {
	return Format{
	    name,
	    std::move(image),
	    [](const std::string &path) { return Image(path).get_is_read_only(); },
	    [address](const std::string &path) {
		    // Local to the closure, so it is destroyed before the caller looks at the file.
		    Image opened(path);
		    std::map<Track::Address, std::unique_ptr<Track>> tracks;
		    auto track = opened.get_track_at_position(address);
		    // A failure here returns from the closure only, not from the calling test, but it
		    // keeps a null track from reaching set_tracks.
		    ASSERT_TRUE(track) << "the image has a first track";
		    tracks.emplace(address, std::move(track));
		    opened.set_tracks(tracks);
	    },
	};
}

std::vector<Format> formats() {
	std::vector<DSKFixtures::TrackBlock> dsk_tracks(2);
	for(uint8_t track = 0; track < 2; track++) {
		dsk_tracks[track].track = track;
		for(uint8_t id = 0xc1; id <= 0xc9; id++)
			dsk_tracks[track].sectors.push_back(DSKFixtures::patterned_sector(track, 0, id));
	}
	std::vector<std::vector<std::vector<bool>>> hfe_tracks;
	for(int track = 0; track < 2; track++) {
		std::vector<TrackLevelImages::SectorLayout> sectors;
		for(int number = 1; number <= 9; number++)
			sectors.push_back(TrackLevelImages::sector_layout(track, 0, number, 2));
		hfe_tracks.push_back({TrackLevelImages::mfm_cells(sectors)});
	}

	// Two entries share the name real.dsk without clashing, as the tests make a new directory for
	// each format.
	return {
	    format<Storage::Disk::CPCDSK>("real.dsk", DSKFixtures::image(dsk_tracks, 2, 1, true)),
	    format<Storage::Disk::D64>("real.d64", Bytes(174'848)),
	    format<Storage::Disk::HFE>("real.hfe", TrackLevelImages::hfe(hfe_tracks, 1)),
	    format<Storage::Disk::MSA>("real.msa", TrackLevelImages::msa_plain(9, 0, 0, 2)),
	    format<Storage::Disk::OricMFMDSK>("real.dsk", OricMFMImages::image(1, 2, 1)),
	    format<Storage::Disk::SSD>("real.ssd", Bytes(40 * 10 * 256, 0xe5)),
	    format<Storage::Disk::AppleDSK>("real.do", AppleImageBuilder::dsk_image(16)),
	};
}

// stat follows symbolic links, so this gives the target's number. If it fails, the zeroed struct
// makes the result 0 and the test carries on with a failure recorded.
ino_t inode_of(const std::filesystem::path &path) {
	struct stat status {};
	EXPECT_EQ(stat(path.c_str(), &status), 0);
	return status.st_ino;
}

// Tests stand in for the permission check: the superuser, who runs CI, passes every real one.
struct ScopedWritableCheck {
	explicit ScopedWritableCheck(Storage::Disk::WritableCheck check) {
		Storage::Disk::set_writable_check(std::move(check));
	}
	// An empty function takes the replacement away even when the scope is left by an exception, so
	// later tests don't inherit it.
	~ScopedWritableCheck() { Storage::Disk::set_writable_check({}); }
};

} // namespace

TEST(WriteBackSafety, SavesGoThroughLinksKeepTheModeAndClearStaleTemporaries) {
	for(const auto &format : formats()) {
		SCOPED_TRACE(format.name);
		TemporaryDirectory directory;
		const auto real = directory.write(std::string("disks/") + format.name, format.image);
		std::filesystem::permissions(real, std::filesystem::perms(0640));
		const auto link = directory / "link";
		std::filesystem::create_symlink(real, link);
		// What a save left when the process died part way through it; opening the image clears it.
		const auto stale = directory.write(std::string("disks/.") + format.name + ".vybrm-Ab12Cd", {1, 2, 3});
		// Shares the dot and image name with the stale file but not the rest, so clearing by that
		// prefix alone would fail the test.
		const auto unrelated = directory.write(std::string("disks/.") + format.name + ".other", {4});
		const ino_t before = inode_of(real);

		format.writes_a_track(link.string());

		EXPECT_FALSE(std::filesystem::exists(stale));
		EXPECT_TRUE(std::filesystem::exists(unrelated));
		EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link is still a link";
		// Writing in place would keep the inode; a new file moved over the old one brings its own.
		EXPECT_NE(inode_of(real), before) << "the file the link names was replaced by the saved one";
		EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
		          std::filesystem::perms(0640));
		// The two entries are the image and the unrelated file; the link lies one folder up and
		// isn't counted.
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real.parent_path()), {}), 2)
		    << "no temporary file is left behind";
	}
}

TEST(WriteBackSafety, AnImageThatCanNeverBeSavedIsWriteProtected) {
	for(const auto &format : formats()) {
		SCOPED_TRACE(format.name);
		TemporaryDirectory directory;
		const auto path = directory.write(std::string("sealed/") + format.name, format.image);
		// The control case: with the usual check the image opens writable, so the change below
		// comes from the sealed folder alone.
		EXPECT_FALSE(format.opens_read_only(path.string()));
		{
			// The file may be written but not replaced: its folder is closed to new files.
			const ScopedWritableCheck sealed([folder = std::filesystem::canonical(path.parent_path()).string()](
			                                     const std::string &checked) { return checked != folder; });
			EXPECT_TRUE(format.opens_read_only(path.string()));
			EXPECT_THROW(format.writes_a_track(path.string()), std::exception)
			    << "a save the folder refuses is reported";
		}
		// Comparing every byte catches a save that altered the file before it threw.
		EXPECT_EQ(TemporaryDirectory::read(path), format.image) << "and the image is as it was";
	}
}
