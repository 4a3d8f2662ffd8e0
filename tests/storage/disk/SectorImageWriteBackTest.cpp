#include "DriveClock.hpp"
#include "TemporaryDirectory.hpp"
#include "storage/FileHolder.hpp"
#include "storage/RandomSource.hpp"
#include "storage/disk/Controller.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/controller/MFMController.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace Storage::Disk;
using namespace Storage::Encodings::MFM;

namespace {

using namespace DriveClock;

constexpr int SectorsPerTrack = 9;
constexpr size_t SectorSize = 512;
constexpr size_t TrackSize = SectorsPerTrack * SectorSize;

// A one-sided, two-track image of nine 512-byte MFM sectors a track, numbered from 1: the shape of
// the common sector-dump formats, with their write-back through the sector parser.
class SectorDump : public DiskImage {
public:
	explicit SectorDump(const std::string &file_name) : file_(file_name) {}

	HeadPosition get_maximum_head_position() { return HeadPosition(2); }
	int get_head_count() { return 1; }
	bool get_is_read_only() { return file_.get_is_known_read_only(); }
	bool represents(const std::string &name) { return name == file_.name(); }
	std::string image_path() { return file_.name(); }

	std::unique_ptr<Track> get_track_at_position(Track::Address address) {
		std::vector<uint8_t> contents;
		{
			std::lock_guard lock(file_.get_file_access_mutex());
			file_.seek(long(address.position.as_int() * TrackSize), SEEK_SET);
			contents = file_.read(TrackSize);
		}
		if(contents.size() < TrackSize) return nullptr;

		std::vector<Sector> sectors(SectorsPerTrack);
		for(int c = 0; c < SectorsPerTrack; c++) {
			sectors[size_t(c)].address = {uint8_t(address.position.as_int()), 0, uint8_t(c + 1)};
			sectors[size_t(c)].size = 2;
			sectors[size_t(c)].samples.emplace_back(contents.begin() + ptrdiff_t(size_t(c) * SectorSize),
			                                        contents.begin() + ptrdiff_t(size_t(c + 1) * SectorSize));
		}
		return TrackWithSectors(Density::Double, sectors);
	}

	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
		for(const auto &[address, track] : tracks) {
			std::vector<uint8_t> contents(TrackSize, 0xff);
			const auto sectors = sectors_from_segment(serialise_track(*track, Storage::Time(1, 100000)), true);
			for(const auto &[position, sector] : sectors) {
				if(sector.address.sector < 1 || sector.address.sector > SectorsPerTrack || sector.samples.empty())
					continue;
				if(sector.samples[0].size() != SectorSize) continue;
				std::copy(sector.samples[0].begin(), sector.samples[0].end(),
				          contents.begin() + ptrdiff_t(size_t(sector.address.sector - 1) * SectorSize));
			}
			std::lock_guard lock(file_.get_file_access_mutex());
			file_.seek(long(address.position.as_int() * TrackSize), SEEK_SET);
			file_.write(contents);
		}
		file_.flush();
	}

private:
	Storage::FileHolder file_;
};

// Rewrites every sector of the track under the head with a new pattern, the way a format command
// records a track: from the index hole, in one pass.
class Formatter final : public MFMController {
public:
	Formatter() : MFMController(Cycles(ClockRate)) {
		emplace_drive(ClockRate, 300, 1);
		set_drive(1);
		set_is_double_density(true);
	}

	Drive &drive() { return get_drive(); }

	void format(uint8_t track, uint8_t pattern) {
		track_ = track;
		pattern_ = pattern;
		awaiting_index_ = true;
		done_ = false;
		run_for(Cycles(3 * ClockRate / 5));
	}

	bool done() const { return done_; }

private:
	void process_event(int event) override {
		if((event & int(Event::IndexHole)) && awaiting_index_) {
			awaiting_index_ = false;
			set_data_mode(Writing);
			begin_writing(true, false);
			write_start_of_track();
			for(uint8_t sector = 1; sector <= SectorsPerTrack; sector++) {
				write_id_joiner();
				write_byte(track_);
				write_byte(0);
				write_byte(sector);
				write_byte(2);
				write_crc();
				write_id_data_joiner(false, false);
				for(size_t c = 0; c < SectorSize; c++)
					write_byte(uint8_t(pattern_ + sector + c));
				write_crc();
				write_n_bytes(40, 0x4e);
			}
		}
		if((event & int(Event::DataWritten)) && !awaiting_index_ && !done_) {
			end_writing();
			set_data_mode(Scanning);
			done_ = true;
		}
	}

	uint8_t track_ = 0, pattern_ = 0;
	bool awaiting_index_ = false;
	bool done_ = false;
};

} // namespace

TEST(DiskImageHolderThreaded, TracksWrittenByAControllerReachTheImageFile) {
	TemporaryDirectory folder;
	std::vector<uint8_t> original(2 * TrackSize);
	for(size_t c = 0; c < original.size(); c++)
		original[c] = uint8_t(c / SectorSize);
	const auto image = folder.write("image.img", original);

	{
		auto disk = std::make_shared<DiskImageHolder<SectorDump>>(image.string());
		Formatter formatter;
		formatter.drive().set_disk(disk);
		formatter.drive().set_motor_on(true);
		formatter.drive().step(HeadPosition(1));
		formatter.format(1, 0x40);
		ASSERT_TRUE(formatter.done());
		EXPECT_TRUE(disk->has_written());

		// The motor's spin-down flushes the disk; the write-back runs on the holder's worker while
		// the emulation goes on.
		formatter.drive().set_motor_on(false);
		formatter.run_for(Cycles(ClockRate + 1000));
	}

	const auto contents = TemporaryDirectory::read(image);
	ASSERT_EQ(contents.size(), original.size());
	EXPECT_TRUE(std::equal(original.begin(), original.begin() + TrackSize, contents.begin())) << "track 0 untouched";
	for(uint8_t sector = 1; sector <= SectorsPerTrack; sector++) {
		for(size_t c = 0; c < SectorSize; c++) {
			const size_t offset = TrackSize + size_t(sector - 1) * SectorSize + c;
			ASSERT_EQ(contents[offset], uint8_t(0x40 + sector + c)) << "sector " << int(sector) << " byte " << c;
		}
	}

	// And the image reads back through a new holder and the sector parser.
	auto reopened = std::make_shared<DiskImageHolder<SectorDump>>(image.string());
	Parser parser(reopened);
	const auto *sector = parser.sector(0, 1, 9);
	ASSERT_NE(sector, nullptr);
	EXPECT_EQ(sector->samples[0][0], uint8_t(0x40 + 9));
	EXPECT_EQ(parser.sector(0, 0, 1)->samples[0], std::vector<uint8_t>(SectorSize, 0));
}

namespace {

// Counts draws from the storage random source, by the thread that made them, for as long as it lives.
std::thread::id emulation_thread;
std::atomic<int> emulation_draws = 0, other_draws = 0;
int counting_rand() {
	++(std::this_thread::get_id() == emulation_thread ? emulation_draws : other_draws);
	return std::rand();
}
struct CountedDraws {
	CountedDraws() {
		emulation_thread = std::this_thread::get_id();
		emulation_draws = other_draws = 0;
		Storage::RandomSource::set_rand(&counting_rand);
	}
	~CountedDraws() { Storage::RandomSource::set_rand(nullptr); }
};

} // namespace

// The save runs on the holder's worker while the emulation thread goes on, and that thread draws from the
// same random source (weak cells; with the C library's sequence behind it, the next machine's power-on
// memory). Tracks without weak cells draw nothing, wherever they are copied and read: otherwise what the
// emulation thread drew next would depend on when the scheduler ran the save.
TEST(DiskImageHolderThreaded, SavingATrackWithoutWeakCellsDrawsNothingAtRandom) {
	TemporaryDirectory folder;
	const auto image = folder.write("image.img", std::vector<uint8_t>(2 * TrackSize, 0xe5));
	const CountedDraws draws;
	{
		auto disk = std::make_shared<DiskImageHolder<SectorDump>>(image.string());
		Formatter formatter;
		formatter.drive().set_disk(disk);
		formatter.drive().set_motor_on(true);
		formatter.format(0, 0x20);
		ASSERT_TRUE(formatter.done());
		formatter.drive().set_motor_on(false);
		formatter.run_for(Cycles(ClockRate + 1000));
	} // The holder waits here for its save.

	EXPECT_EQ(TemporaryDirectory::read(image)[5], uint8_t(0x20 + 1 + 5)) << "the track was saved";
	EXPECT_EQ(other_draws.load(), 0) << "draws on the save's worker";
	EXPECT_EQ(emulation_draws.load(), 0) << "draws on the emulation thread";
}
