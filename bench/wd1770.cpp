// The Acorn 1770 interface reading sectors as a filing system does, clocked in the small steps a
// processor's bus handler uses: a host polls DRQ every 32 controller cycles (4 µs) and runs one
// multi-sector read after another over an MFM disk. Prints emulated seconds per second of CPU time
// and the cost of an idle controller whose disk has stopped. Under callgrind, divide the
// instruction count by the cycles printed for instructions per emulated cycle.

#include "components/AcornFloppy/Floppy1770.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int ClockRate = 8'000'000;
constexpr int64_t HostStep = 32;

double cpu_seconds() {
	timespec now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Nine 512-byte MFM sectors on track 0, nothing elsewhere.
struct NineSectorImage : Storage::Disk::DiskImage {
	Storage::Disk::HeadPosition get_maximum_head_position() { return Storage::Disk::HeadPosition(1); }
	int get_head_count() { return 1; }
	bool get_is_read_only() { return true; }
	bool represents(const std::string &) { return false; }
	std::unique_ptr<Storage::Disk::Track> get_track_at_position(Storage::Disk::Track::Address) {
		std::vector<Storage::Encodings::MFM::Sector> sectors(9);
		for(uint8_t c = 0; c < 9; c++) {
			sectors[c].address = {0, 0, uint8_t(c + 1)};
			sectors[c].size = 2;
			sectors[c].samples.emplace_back(512, uint8_t(c * 17));
		}
		return Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors);
	}
};

} // namespace

int main() {
	Acorn::Floppy::Floppy1770 fdc;
	fdc.set_disk(std::make_shared<Storage::Disk::DiskImageHolder<NineSectorImage>>(), 0);
	fdc.set_control_register(0x01);

	// Reading: each command reads all nine sectors, then the host stops it.
	constexpr int seconds = 10;
	size_t bytes = 0, commands = 0;
	double start = cpu_seconds();
	bool running = false;
	size_t command_bytes = 0;
	for(int64_t cycle = 0; cycle < int64_t(seconds) * ClockRate; cycle += HostStep) {
		if(!running) {
			fdc.write(2, 1);
			fdc.write(0, 0x90);
			running = true;
			command_bytes = 0;
			++commands;
		}
		fdc.run_for(Cycles(HostStep));
		if(fdc.get_data_request_line()) {
			fdc.read(3);
			++bytes;
			if(++command_bytes == 9 * 512) fdc.write(0, 0xd0);
		}
		if(fdc.get_interrupt_request_line()) {
			fdc.read(0);
			running = false;
		}
	}
	double elapsed = cpu_seconds() - start;
	std::printf("1770 sector reads: %d emulated seconds (%lld cycles) in %.3f s CPU (%.0fx real time); %zu commands, "
	            "%zu bytes\n",
	            seconds, static_cast<long long>(seconds) * ClockRate, elapsed, seconds / elapsed, commands, bytes);

	// Idle: the motor goes off nine index holes after the last command and the disk stops a second
	// later; from then on a machine may skip the controller entirely, and this is what it costs if not.
	start = cpu_seconds();
	for(int64_t cycle = 0; cycle < int64_t(seconds) * ClockRate; cycle += HostStep)
		fdc.run_for(Cycles(HostStep));
	elapsed = cpu_seconds() - start;
	std::printf("1770 idle: %d emulated seconds in %.3f s CPU (%.0fx real time); clocking %s\n", seconds, elapsed,
	            seconds / elapsed,
	            fdc.get_clocking_preference() == ClockingHint::Preference::None ? "not needed" : "needed");
	return 0;
}
