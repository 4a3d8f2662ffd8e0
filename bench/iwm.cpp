// The IWM reading an 800K disk track by track, as a Macintosh's disk driver does: fast cells (2 µs at
// 7,833,600 Hz), each side of each track in turn read for a revolution, the data register polled every
// 16 clocks, as tightly as a 68000's polling loop reaches it. The disk is a raw dump opened as media
// analysis opens it, so its tracks are the format's own. Prints emulated seconds per CPU second and the
// bytes seen; under callgrind, divide the instruction count by the cycles printed.
//
// The argument is the emulated seconds to read for (10 by default).

#include "components/IWM/IWM.hpp"
#include "CPUTime.hpp"
#include "components/IWM/DoubleDensityDrive.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/MacintoshIMG.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int ClockRate = 7'833'600;
constexpr int64_t Poll = 16;

// An 800K dump of recognisable sectors, written to a scratch file.
std::string make_image() {
	char name[] = "/tmp/vybrm-bench-iwm-XXXXXX";
	const int descriptor = mkstemp(name);
	if(descriptor < 0) return {};
	std::vector<uint8_t> image(819'200, 0);
	for(size_t index = 1024; index < image.size(); ++index)
		image[index] = uint8_t(index * 7 + (index >> 9));
	const bool written = write(descriptor, image.data(), image.size()) == ssize_t(image.size());
	close(descriptor);
	return written ? std::string(name) : std::string();
}

} // namespace

int main(int argc, char **argv) {
	const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
	const std::string file = make_image();
	if(file.empty()) {
		std::fprintf(stderr, "could not write the disk image\n");
		return 1;
	}

	{
		Apple::IWM iwm(ClockRate);
		Apple::Macintosh::DoubleDensityDrive drive(ClockRate, true);
		iwm.set_drive(0, &drive);
		drive.set_disk(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::MacintoshIMG>>(file));

		// The drive's registers are SEL CA2 CA1 CA0; a command is a strobe of LSTRB.
		const auto set_register = [&](int address) {
			iwm.set_select(address & 8);
			iwm.read(0x0 | (address & 1));
			iwm.read(0x2 | ((address >> 1) & 1));
			iwm.read(0x4 | ((address >> 2) & 1));
		};
		const auto strobe = [&](int address) {
			set_register(address);
			iwm.read(0x7);
			iwm.read(0x6);
		};
		const auto sense = [&](int address) {
			set_register(address);
			iwm.read(0xd);
			const bool value = iwm.read(0xe) & 0x80;
			iwm.read(0xc);
			return value;
		};

		// Mode 0x1f: fast cells, motor off at once; then ENABLE, and the drive's motor.
		iwm.read(0xd);
		iwm.write(0xf, 0x1f);
		iwm.read(0xe);
		iwm.read(0xc);
		iwm.read(0x9);
		strobe(0b0010);

		const int64_t total = int64_t(seconds) * ClockRate;
		int64_t cycle = 0;
		size_t bytes = 0;
		int track = 0, head = 0;
		const double start = cpu_seconds();
		while(cycle < total) {
			sense(head ? 0b1100 : 0b0100);
			const float rpm = Apple::Macintosh::DoubleDensityDrive::ZoneSpeeds[std::min(track / 16, 4)];
			const int64_t revolution = std::min(int64_t(double(ClockRate) * 60.0 / double(rpm)), total - cycle);
			for(int64_t elapsed = 0; elapsed < revolution; elapsed += Poll) {
				iwm.run_for(Cycles(Poll));
				bytes += iwm.read(0xc) >> 7;
			}
			cycle += revolution;

			// The next side, or the next track in.
			head ^= 1;
			if(!head) {
				track = (track + 1) % 80;
				strobe(track ? 0b0000 : 0b0100);
				if(track) {
					strobe(0b0001);
				} else {
					for(int step = 0; step < 79; ++step)
						strobe(0b0001);
				}
			}
		}
		const double elapsed = cpu_seconds() - start;
		std::printf("IWM reading 800K: %d emulated seconds in %.3f s CPU (%.0fx real time); %zu bytes seen, "
		            "on track %d at the end\n",
		            seconds, elapsed, double(seconds) / elapsed, bytes, track);
		std::printf("emulated cycles: %lld\n", static_cast<long long>(total));
		iwm.set_drive(0, nullptr);
	}
	std::remove(file.c_str());
	return 0;
}
