// A double-density disk read for ten emulated seconds through a drive, the MFM controller and its
// shifter, clocked in instruction-sized steps as a machine would; then one track built and parsed
// back a thousand times, as media analysis and write-back do.

#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/controller/MFMController.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"

#include <chrono>
#include <cstdio>

namespace {

// The controller, its drive and the timed loop all use this rate, so cycles divided by it give
// emulated seconds.
constexpr int ClockRate = 8'000'000;

// Hands back the same track for every address, so the head's position has no effect on what is
// read. It reports itself read-only and drops writes, which keeps the data identical on each turn.
class OneTrackDisk final : public Storage::Disk::Disk {
public:
	explicit OneTrackDisk(std::shared_ptr<Storage::Disk::Track> track) : track_(std::move(track)) {}
	Storage::Disk::HeadPosition get_maximum_head_position() override { return Storage::Disk::HeadPosition(1); }
	int get_head_count() override { return 1; }
	std::shared_ptr<Storage::Disk::Track> get_track_at_position(Storage::Disk::Track::Address) override {
		return track_;
	}
	void set_track_at_position(Storage::Disk::Track::Address, const std::shared_ptr<Storage::Disk::Track> &) override {}
	void flush_tracks() override {}
	bool get_is_read_only() override { return true; }
	bool tracks_differ(Storage::Disk::Track::Address, Storage::Disk::Track::Address) override { return false; }
	bool represents(const std::string &) override { return false; }
	bool has_written() override { return false; }

private:
	std::shared_ptr<Storage::Disk::Track> track_;
};

class CountingController final : public Storage::Disk::MFMController {
public:
	// The drive is added before it is selected, and drive() then returns the selected one. It
	// turns at 300 rpm, which is five turns a second, and has one head to match the disk.
	CountingController() : MFMController(Cycles(ClockRate)) {
		emplace_drive(ClockRate, 300, 1);
		set_drive(1);
		set_is_double_density(true);
	}
	Storage::Disk::Drive &drive() { return get_drive(); }
	size_t ids = 0, bytes = 0;

private:
	// Events arrive as bit flags, so one call may carry several; those without a token are dropped
	// before the latest token is read.
	void process_event(int event) override {
		if(!(event & int(Event::Token))) return;
		const auto token = get_latest_token();
		if(token.type == Storage::Encodings::MFM::Shifter::Token::ID) ++ids;
		if(token.type == Storage::Encodings::MFM::Shifter::Token::Byte) ++bytes;
	}
};

// Sectors are numbered from 1, and size code 2 means 128 << 2 = 512 bytes, so it must agree with
// the sample length. Each sector has its own fill byte: the ninth holds 8 * 17 = 136.
std::vector<Storage::Encodings::MFM::Sector> nine_sectors() {
	std::vector<Storage::Encodings::MFM::Sector> sectors(9, Storage::Encodings::MFM::Sector{});
	for(uint8_t c = 0; c < 9; c++) {
		sectors[c].address = {0, 0, uint8_t(c + 1)};
		sectors[c].size = 2;
		sectors[c].samples.emplace_back(512, uint8_t(c * 17));
	}
	return sectors;
}

} // namespace

int main() {
	using Clock = std::chrono::steady_clock;
	const auto sectors = nine_sectors();

	{
		const std::shared_ptr<Storage::Disk::Track> track =
		    Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors);
		CountingController controller;
		controller.drive().set_disk(std::make_shared<OneTrackDisk>(track));
		controller.drive().set_motor_on(true);

		constexpr int seconds = 10;
		const auto start = Clock::now();
		// Each step of 32 cycles is 4 µs at 8 MHz, so ten seconds take 2,500,000 calls.
		for(int64_t cycle = 0; cycle < int64_t(seconds) * ClockRate; cycle += 32)
			controller.run_for(Cycles(32));
		const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
		// Ten seconds is 50 turns, so nine sectors a turn give about 450 ID marks; a much lower
		// count means the read failed and the timing is meaningless.
		std::printf("MFM read: %d emulated seconds in %.3f s (%.0fx real time); %zu ID marks, %zu bytes\n", seconds,
		            elapsed, seconds / elapsed, controller.ids, controller.bytes);
	}

	{
		constexpr int tracks = 1000;
		size_t found = 0;
		const auto start = Clock::now();
		for(int c = 0; c < tracks; c++) {
			// The track is rebuilt inside the loop so that encoding is timed along with parsing.
			const auto track =
			    Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors);
			found += Storage::Encodings::MFM::sectors_from_segment(
			             Storage::Disk::serialise_track(*track, Storage::Time(1, 100000)), true)
			             .size();
		}
		const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
		// A full parse finds 9 sectors a pass, 9,000 in all. Elapsed seconds become µs a track:
		// 0.5 s would print 500.
		std::printf("MFM build and parse: %.1f µs a track (%zu sectors found)\n", elapsed * 1e6 / tracks, found);
	}
	return 0;
}
