#include "storage/disk/DiskImage.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/FileHolder.hpp"
#include "utility/Log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace Storage::Disk;

namespace {

// A track that carries a number, so that copies can be told apart from originals and from each other.
class TaggedTrack final : public Track {
public:
	explicit TaggedTrack(int tag) : tag(tag) {}
	Event get_next_event() override { return Event{Event::Type::IndexHole, Storage::Time(1, 1)}; }
	float seek_to(float) override { return 0.0f; }
	Track *clone() const override { return new TaggedTrack(tag); }

	int tag;
};

int tag_of(const Track *track) {
	const auto tagged = dynamic_cast<const TaggedTrack *>(track);
	return tagged ? tagged->tag : -1;
}

// What the fake format saw, shared with the test so that it can be read after the holder has gone.
struct FormatLog {
	std::map<Track::Address, int> reads;
	std::vector<std::vector<std::pair<Track::Address, int>>> write_backs;
	std::atomic<bool> write_back_finished = false;
	std::atomic<int> write_back_delay_ms = 0;
	std::atomic<bool> fail_halfway = false;
};

// A two-sided, 40-track image with one byte per track in a file: the track's tag, or 0 where the
// image holds no track.
class FakeFormat : public DiskImage {
public:
	FakeFormat(const std::string &file_name, FormatLog &log, bool read_only = false)
	    : file_(file_name, Storage::FileHolder::FileMode::ReadWrite), log_(log), read_only_(read_only) {}

	HeadPosition get_maximum_head_position() { return HeadPosition(40); }
	int get_head_count() { return 2; }
	bool get_is_read_only() { return read_only_; }
	bool represents(const std::string &name) { return name == file_.name(); }
	std::string image_path() { return file_.name(); }

	std::unique_ptr<Track> get_track_at_position(Track::Address address) {
		++log_.reads[address];
		std::lock_guard lock(file_.get_file_access_mutex());
		file_.seek(offset(address), SEEK_SET);
		const int tag = file_.get8();
		if(file_.eof() || !tag) return nullptr;
		return std::make_unique<TaggedTrack>(tag);
	}

	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
		std::this_thread::sleep_for(std::chrono::milliseconds(log_.write_back_delay_ms));
		std::vector<std::pair<Track::Address, int>> seen;
		size_t written = 0;
		for(const auto &[address, track] : tracks) {
			seen.emplace_back(address, tag_of(track.get()));
			if(log_.fail_halfway && written == tracks.size() / 2) {
				file_.flush();
				log_.write_backs.push_back(seen);
				throw std::runtime_error("device full");
			}
			std::lock_guard lock(file_.get_file_access_mutex());
			file_.ensure_is_at_least_length(offset(address));
			file_.seek(offset(address), SEEK_SET);
			file_.put8(uint8_t(tag_of(track.get())));
			++written;
		}
		file_.flush();
		log_.write_backs.push_back(seen);
		log_.write_back_finished = true;
	}

private:
	static long offset(Track::Address address) { return address.head * 160 + address.position.as_quarter(); }

	Storage::FileHolder file_;
	FormatLog &log_;
	bool read_only_;
};

// A format that, like the NIB and SAP images, holds whole tracks only.
class WholeTrackFormat : public FakeFormat {
public:
	using FakeFormat::FakeFormat;
	Track::Address whole_track_address(Track::Address address) {
		return {address.head, HeadPosition::quarter_tracks(address.position.as_quarter() & ~3)};
	}
};

std::filesystem::path image_with_tracks(const TemporaryDirectory &folder) {
	std::vector<uint8_t> contents(320, 0);
	contents[0] = 10;       // Head 0, position 0.
	contents[4] = 11;       // Head 0, position 4.
	contents[160 + 8] = 12; // Head 1, position 8.
	return folder.write("image.fake", contents);
}

// Addresses in quarter tracks, as drives step.
Track::Address Address(int head, int quarters) { return Track::Address(head, HeadPosition::quarter_tracks(quarters)); }

} // namespace

TEST(DiskImageHolder, ReadsAreRangeCheckedAndCached) {
	TemporaryDirectory folder;
	FormatLog log;
	DiskImageHolder<FakeFormat> holder(image_with_tracks(folder).string(), log);

	EXPECT_EQ(holder.get_track_at_position(Address(2, 0)), nullptr);
	EXPECT_EQ(holder.get_track_at_position(Address(0, 160)), nullptr);
	EXPECT_EQ(holder.get_track_at_position(Address(-1, 0)), nullptr);
	EXPECT_TRUE(log.reads.empty()) << "the format isn't asked outside the image";

	const auto first = holder.get_track_at_position(Address(0, 4));
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(tag_of(first.get()), 11);
	EXPECT_EQ(holder.get_track_at_position(Address(0, 4)), first);
	EXPECT_EQ(log.reads[Address(0, 4)], 1);

	// No track there: asked again every time.
	EXPECT_EQ(holder.get_track_at_position(Address(0, 8)), nullptr);
	EXPECT_EQ(holder.get_track_at_position(Address(0, 8)), nullptr);
	EXPECT_EQ(log.reads[Address(0, 8)], 2);

	EXPECT_FALSE(holder.has_written());
	EXPECT_EQ(holder.target_platforms(), 0xffffffffu);
	EXPECT_FALSE(holder.tracks_differ(Address(0, 4), Address(0, 4)));
	EXPECT_TRUE(holder.tracks_differ(Address(0, 4), Address(0, 5)));
	EXPECT_TRUE(holder.represents((folder / "image.fake").string()));
}

TEST(DiskImageHolder, ReadOnlyImagesDropStores) {
	TemporaryDirectory folder;
	FormatLog log;
	DiskImageHolder<FakeFormat> holder(image_with_tracks(folder).string(), log, true);
	const auto original = holder.get_track_at_position(Address(0, 0));

	holder.set_track_at_position(Address(0, 0), std::make_shared<TaggedTrack>(99));
	holder.flush_tracks();
	EXPECT_FALSE(holder.has_written());
	EXPECT_EQ(holder.get_track_at_position(Address(0, 0)), original);
	EXPECT_TRUE(log.write_backs.empty());
}

TEST(DiskImageHolder, WholeTrackFormatsReadWholeTracks) {
	TemporaryDirectory folder;
	FormatLog log;
	{
		DiskImageHolder<WholeTrackFormat> holder(image_with_tracks(folder).string(), log);

		const auto track = holder.get_track_at_position(Address(0, 5));
		EXPECT_EQ(tag_of(track.get()), 11);
		EXPECT_EQ(holder.get_track_at_position(Address(0, 4)), track);
		EXPECT_EQ(log.reads.size(), 1u);
		EXPECT_EQ(log.reads.begin()->first, (Address(0, 4)));

		// A store between tracks goes to the whole track, so that it reads back where it was written,
		// and the later of two stores to one track is the one written back.
		holder.set_track_at_position(Address(0, 4), std::make_shared<TaggedTrack>(49));
		const auto stored = std::make_shared<TaggedTrack>(50);
		holder.set_track_at_position(Address(0, 5), stored);
		EXPECT_EQ(holder.get_track_at_position(Address(0, 5)), stored);
		EXPECT_EQ(holder.get_track_at_position(Address(0, 6)), stored);
		holder.flush_tracks();
	} // The holder waits for its write-back as it goes.
	ASSERT_EQ(log.write_backs.size(), 1u);
	EXPECT_EQ(log.write_backs[0], (std::vector<std::pair<Track::Address, int>>{{Address(0, 4), 50}}));
}

TEST(DiskImageHolderThreaded, WriteBackOrderCopiesAndContents) {
	TemporaryDirectory folder;
	const auto image = image_with_tracks(folder);
	FormatLog log;
	{
		DiskImageHolder<FakeFormat> holder(image.string(), log);
		holder.flush_tracks(); // Nothing stored: nothing written.

		const auto stored = std::make_shared<TaggedTrack>(20);
		holder.set_track_at_position(Address(1, 8), std::make_shared<TaggedTrack>(21));
		holder.set_track_at_position(Address(0, 12), std::make_shared<TaggedTrack>(22));
		holder.set_track_at_position(Address(0, 4), std::make_shared<TaggedTrack>(19));
		holder.set_track_at_position(Address(0, 4), stored); // The later of two stores counts.
		holder.set_track_at_position(Address(0, 200), std::make_shared<TaggedTrack>(23)); // Beyond the last track.
		EXPECT_TRUE(holder.has_written());
		EXPECT_EQ(holder.get_track_at_position(Address(0, 4)), stored);
		EXPECT_EQ(holder.get_track_at_position(Address(0, 200)), nullptr);

		holder.flush_tracks();
		holder.flush_tracks(); // Nothing new: nothing written.

		// The copy already handed over is unaffected by a later change to the track.
		stored->tag = 30;
		holder.set_track_at_position(Address(0, 4), stored);
		holder.flush_tracks();

		// Stored but never flushed: discarded with the holder.
		holder.set_track_at_position(Address(1, 0), std::make_shared<TaggedTrack>(40));
	}

	ASSERT_EQ(log.write_backs.size(), 2u);
	EXPECT_EQ(log.write_backs[0],
	          (std::vector<std::pair<Track::Address, int>>{
	              {Address(0, 4), 20}, {Address(0, 12), 22}, {Address(0, 200), 23}, {Address(1, 8), 21}}));
	EXPECT_EQ(log.write_backs[1], (std::vector<std::pair<Track::Address, int>>{{Address(0, 4), 30}}));

	// Read back through a new holder: the file holds what was flushed.
	FormatLog second_log;
	DiskImageHolder<FakeFormat> reopened(image.string(), second_log);
	EXPECT_EQ(tag_of(reopened.get_track_at_position(Address(0, 0)).get()), 10);
	EXPECT_EQ(tag_of(reopened.get_track_at_position(Address(0, 4)).get()), 30);
	EXPECT_EQ(tag_of(reopened.get_track_at_position(Address(0, 12)).get()), 22);
	EXPECT_EQ(tag_of(reopened.get_track_at_position(Address(1, 8)).get()), 21);
	EXPECT_EQ(reopened.get_track_at_position(Address(1, 0)), nullptr);
	EXPECT_EQ(TemporaryDirectory::read(image).size(), 320u);
}

TEST(DiskImageHolderThreaded, DestructionWaitsForAPendingWrite) {
	TemporaryDirectory folder;
	FormatLog log;
	log.write_back_delay_ms = 200;

	// The last reference is dropped here, on this thread, while the write is still under way.
	auto holder = std::make_shared<DiskImageHolder<FakeFormat>>(image_with_tracks(folder).string(), log);
	holder->set_track_at_position(Address(0, 0), std::make_shared<TaggedTrack>(77));
	holder->flush_tracks();
	EXPECT_FALSE(log.write_back_finished);
	holder.reset();
	EXPECT_TRUE(log.write_back_finished);
	EXPECT_EQ(TemporaryDirectory::read(folder / "image.fake")[0], 77);
}

TEST(DiskImageHolderThreaded, AFailedWriteKeepsTheOldContentsAndIsLogged) {
	TemporaryDirectory folder;
	const auto image = image_with_tracks(folder);
	const auto before = TemporaryDirectory::read(image);

	std::vector<std::string> lines;
	Log::set_sink([&](Log::Priority priority, std::string_view text) {
		if(priority == Log::Priority::Error) lines.emplace_back(text);
	});

	FormatLog log;
	log.fail_halfway = true;
	{
		DiskImageHolder<FakeFormat> holder(image.string(), log);
		for(int position = 0; position < 8; position++) {
			holder.set_track_at_position(Address(0, position), std::make_shared<TaggedTrack>(60 + position));
		}
		holder.flush_tracks();
	}
	Log::set_sink({});

	ASSERT_EQ(log.write_backs.size(), 1u);
	EXPECT_EQ(log.write_backs[0].size(), 5u) << "the write did get halfway";
	EXPECT_EQ(TemporaryDirectory::read(image), before);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_NE(lines[0].find("device full"), std::string::npos) << lines[0];
}
