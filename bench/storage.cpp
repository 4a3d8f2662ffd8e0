// How fast a disk controller reads a spinning disk, and a tape player plays a tape, when clocked in
// the small steps a processor's bus handler uses: emulated seconds per second of CPU time.

#include "storage/disk/Controller.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/tape/TapePlayer.hpp"

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

namespace {

double cpu_seconds() {
	timespec now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

using namespace Storage::Disk;

// A double-density disk's worth of flux: 100,000 cells of 2 µs a revolution, a transition every
// two to four cells.
class DenseDisk : public Disk {
public:
	DenseDisk() {
		std::vector<bool> cells(100'000, false);
		unsigned noise = 1;
		for(size_t cell = 0; cell < cells.size();) {
			cells[cell] = true;
			noise = noise * 1103515245u + 12345u;
			cell += 2 + ((noise >> 16) % 3);
		}
		track_ = std::make_shared<PCMTrack>(PCMSegment(Storage::Time(1, 1), cells));
	}
	HeadPosition get_maximum_head_position() override { return HeadPosition(80); }
	int get_head_count() override { return 1; }
	std::shared_ptr<Track> get_track_at_position(Track::Address) override { return track_; }
	void set_track_at_position(Track::Address, const std::shared_ptr<Track> &) override {}
	void flush_tracks() override {}
	bool get_is_read_only() override { return true; }
	bool tracks_differ(Track::Address, Track::Address) override { return false; }
	bool represents(const std::string &) override { return false; }
	bool has_written() override { return false; }

private:
	std::shared_ptr<Track> track_;
};

class CountingController : public Controller {
public:
	CountingController() : Controller(Cycles(8'000'000)) {
		emplace_drive(8'000'000, 300, 1);
		set_drive(1);
		set_expected_bit_length(Storage::Time(1, 500'000));
	}
	size_t ones = 0, bits = 0;

protected:
	void process_input_bit(int value) override {
		ones += size_t(value);
		++bits;
	}
	void process_index_hole() override {}
};

class CountingPlayer : public Storage::Tape::TapePlayer {
public:
	using TapePlayer::TapePlayer;
	size_t pulses = 0;

protected:
	void process_input_pulse(const Storage::Tape::Tape::Pulse &) override { ++pulses; }
};

// Endless 1200 Hz and 2400 Hz cycles, as a Kansas City Standard tape would give.
class ToneTape : public Storage::Tape::Tape {
	class Serialiser : public Storage::Tape::FormatSerialiser {
		Pulse get_next_pulse() override {
			++count_;
			return Pulse((count_ & 1) ? Pulse::High : Pulse::Low, Storage::Time(1, (count_ & 8) ? 4800 : 2400));
		}
		void reset() override { count_ = 0; }
		bool is_at_end() const override { return false; }
		unsigned count_ = 0;
	};

public:
	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>();
	}
};

} // namespace

int main() {
	constexpr int seconds = 20;
	constexpr int step = 4; // Cycles a typical instruction takes.

	{
		CountingController controller;
		controller.get_drive().set_disk(std::make_shared<DenseDisk>());
		controller.get_drive().set_motor_on(true);
		const double start = cpu_seconds();
		for(int64_t cycle = 0; cycle < int64_t(seconds) * 8'000'000; cycle += step)
			controller.run_for(Cycles(step));
		const double elapsed = cpu_seconds() - start;
		std::printf(
		    "disk controller, 8 MHz in %d-cycle steps: %.1f emulated seconds per CPU second (%zu bits, %zu ones)\n",
		    step, double(seconds) / elapsed, controller.bits, controller.ones);
	}

	{
		CountingPlayer player(3'500'000);
		player.set_tape(std::make_shared<ToneTape>(), ~0u);
		const double start = cpu_seconds();
		for(int64_t cycle = 0; cycle < int64_t(seconds) * 3'500'000; cycle += step)
			player.run_for(Cycles(step));
		const double elapsed = cpu_seconds() - start;
		std::printf("tape player, 3.5 MHz in %d-cycle steps: %.1f emulated seconds per CPU second (%zu pulses)\n", step,
		            double(seconds) / elapsed, player.pulses);
	}
}
