// A 1 MB Atari ST with a colour monitor running EmuTOS into a display that takes every pixel and shows
// none (what a host's display costs the machine, without a renderer's own cost), a blank floppy in drive
// A: it boots to the GEM desktop (about seven emulated seconds, not timed), and then idles there for 60
// emulated seconds (or as many as the argument gives), which are timed. Prints emulated seconds per
// second of CPU time for the desktop alone. Under callgrind (scripts/bench --instructions, which starts
// this bench with instrumentation off) only the desktop is counted.

#include "machines/atarist/AtariST.hpp"
#include "CPUTime.hpp"
#include "SinkScanTarget.hpp"
#include "analyser/static/atarist/Target.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/FAT12.hpp"
#include "tests/machines/atarist/Floppy720K.hpp"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// A blank double-sided 720 KB floppy as TOS formats it, so that TOS's reads of drive A succeed at once.
std::vector<uint8_t> blank_floppy() {
	std::vector<uint8_t> image(Floppy720KBytes);
	image[0] = 0x60;
	image[1] = 0x38;
	put_720k_boot_parameters(image);
	for(const size_t fat : {size_t(512), size_t(4 * 512)}) {
		image[fat] = 0xf9;
		image[fat + 1] = image[fat + 2] = 0xff;
	}
	return image;
}

} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
	const std::string path = std::string(VYBRM_TESTDATA) + "/roms/AtariST/etos192us.img";
	std::ifstream file(path, std::ios::binary);
	if(!file) {
		std::fprintf(stderr, "missing %s\n", path.c_str());
		return 1;
	}
	const std::vector<uint8_t> tos{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

	const auto floppy =
	    std::filesystem::temp_directory_path() / ("vybrm-bench-st-" + std::to_string(::getpid()) + ".st");
	{
		const auto image = blank_floppy();
		std::ofstream(floppy, std::ios::binary)
		    .write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
	}

	Analyser::Static::AtariST::Target target;
	target.memory_size = Analyser::Static::AtariST::Target::MemorySize::OneMegabyte;
	target.media.disks.push_back(
	    std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FAT12>>(floppy.string()));
	auto machine = Atari::ST::Machine::create(&target, [&](const ROM::Request &request) {
		ROM::Map map;
		map[request.name] = tos;
		return map;
	});
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());
	SinkScanTarget sink;
	dynamic_cast<MachineTypes::ScanProducer *>(machine.get())->set_scan_target(&sink);

	constexpr double frame = 0.02;
	const auto run = [&](double length) {
		double emulated = 0.0;
		for(; emulated < length; emulated += frame) {
			timed->run_for(frame);
			timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
		}
		return emulated;
	};
	run(10.0); // the boot, to the desktop and a little beyond

	CALLGRIND_START_INSTRUMENTATION;
	const double start = cpu_seconds();
	const double emulated = run(seconds);
	const double elapsed = cpu_seconds() - start;

	std::printf("atari st: %.1f emulated seconds at the desktop in %.2f CPU seconds: %.1f emulated seconds per CPU "
	            "second\n",
	            emulated, elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 8'021'247.0);
	dynamic_cast<MachineTypes::ScanProducer *>(machine.get())->set_scan_target(nullptr);
	machine.reset();
	std::error_code error;
	std::filesystem::remove(floppy, error);
	return 0;
}
