// The Disk II card reading a 16-sector disk as a program does, clocked in the small steps a processor's
// bus handler uses: the host polls the data register every 4 card cycles (2 µs) with the motor on.
// Prints emulated seconds per second of CPU time, and the cost of a card sensing write protection
// (saturated, so it does no work) and of one whose drives have stopped. Under callgrind, divide the
// instruction count by the cycles printed for instructions per emulated cycle.

#include "components/DiskII/DiskII.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"
#include "tests/components/DiskIISequencer.hpp"

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int ClockRate = 2'045'454;
constexpr int64_t HostStep = 4;

double cpu_seconds() {
	timespec now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Sixteen 6-and-2 sectors on every track.
struct SixteenSectorImage : Storage::Disk::DiskImage {
	Storage::Disk::HeadPosition get_maximum_head_position() { return Storage::Disk::HeadPosition(35); }
	int get_head_count() { return 1; }
	bool get_is_read_only() { return true; }
	bool represents(const std::string &) { return false; }
	std::unique_ptr<Storage::Disk::Track> get_track_at_position(Storage::Disk::Track::Address address) {
		namespace AppleGCR = Storage::Encodings::AppleGCR;
		Storage::Disk::PCMSegment segment = AppleGCR::six_and_two_sync(24);
		for(uint8_t sector = 0; sector < 16; sector++) {
			const std::vector<uint8_t> data(256, uint8_t(sector * 17));
			segment += AppleGCR::header(254, uint8_t(address.position.as_int()), sector);
			segment += AppleGCR::six_and_two_sync(7);
			segment += AppleGCR::six_and_two_data(data.data());
			segment += AppleGCR::six_and_two_sync(20);
		}
		return std::make_unique<Storage::Disk::PCMTrack>(segment);
	}
};

template <typename Step> void measure(const char *name, Apple::DiskII &card, int seconds, Step step) {
	const double start = cpu_seconds();
	size_t bytes = 0;
	bool was_ready = false;
	for(int64_t cycle = 0; cycle < int64_t(seconds) * ClockRate; cycle += HostStep) {
		card.run_for(Cycles(HostStep));
		const int value = step();
		const bool ready = value & 0x80;
		bytes += ready && !was_ready;
		was_ready = ready;
	}
	const double elapsed = cpu_seconds() - start;
	std::printf("%s: %d emulated seconds (%lld cycles) in %.3f s CPU (%.0fx real time); %zu bytes seen\n", name,
	            seconds, static_cast<long long>(seconds) * ClockRate, elapsed, seconds / elapsed, bytes);
}

} // namespace

int main() {
	Apple::DiskII card(ClockRate);
	card.set_state_machine(DiskIISequencer::dumped(DiskIISequencer::rom(), true));
	card.set_disk(std::make_shared<Storage::Disk::DiskImageHolder<SixteenSectorImage>>(), 0);
	card.read_address(0x9);

	measure("Disk II reading", card, 10, [&] { return card.read_address(0xc); });

	// Sensing write protection: the register fills and the card has nothing left to do, though the
	// drive spins on.
	card.read_address(0xd);
	measure("Disk II sensing write protection", card, 10, [&] { return card.read_address(0xe); });

	// Motor off: a second later the card lets it go, a second after that the disk stops.
	card.read_address(0xc);
	card.read_address(0x8);
	for(int64_t cycle = 0; cycle < 3 * ClockRate; cycle += HostStep)
		card.run_for(Cycles(HostStep));
	measure("Disk II idle", card, 10, [&] { return card.read_address(0xc); });
	return 0;
}
