// Writes the Apple II tests' own Disk II media for the harness: the sequencer ROM as dumped from a card,
// from the controller tests' logic (components/DiskIISequencer.hpp), and a 140 KB DOS-order disk whose
// track 0 sector 0 is the boot sector given.
//
// test_media SEQUENCER_OUT BOOT_SECTOR DISK_OUT

#include "components/DiskIISequencer.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char **argv) {
	if(argc != 4) {
		std::fprintf(stderr, "usage: %s SEQUENCER_OUT BOOT_SECTOR DISK_OUT\n", argv[0]);
		return 1;
	}
	const auto sequencer = DiskIISequencer::dumped(DiskIISequencer::rom(), true);
	std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char *>(sequencer.data()), 256);

	std::ifstream boot(argv[2], std::ios::binary);
	std::vector<char> disk((std::istreambuf_iterator<char>(boot)), std::istreambuf_iterator<char>());
	if(disk.empty() || disk.size() > 256) {
		std::fprintf(stderr, "%s: the boot sector must be 1 to 256 bytes\n", argv[2]);
		return 1;
	}
	disk.resize(35 * 16 * 256, 0);
	std::ofstream(argv[3], std::ios::binary).write(disk.data(), std::streamsize(disk.size()));
	return 0;
}
