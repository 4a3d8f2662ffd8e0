#pragma once

// Media analysis against arbitrary files, for the targets that share the formats out between them: the
// first byte of each input chooses the extension the file is given (its remainder by the number of
// extensions the target has), the rest is its contents. Every format reader the extension reaches sees
// the file, and each disk found has its first tracks recorded, as a drive would ask for them; each hard
// disk has its first blocks read. No reading of a tape hears more than TapePulseCap pulses.

#include "FuzzFiles.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"
#include "storage/disk/Disk.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace AnalyserFuzz {

// Every machine's analyser listens to a tape within a budget of its own, up to 2^24 pulses, which a few
// kilobytes of compressed signal can fill: each input would cost a dozen readings of millions of pulses.
// The cap bounds every reading at enough for the first files of a real tape: an MSX file's 6.6 s header
// tone (63,488 pulses), its name block and the next block's 1.65 s tone (15,872); a Commodore's 10 s
// leader (about 54,000) and the two copies of its header block (about 17,000); an Acorn's 5 s carrier
// (24,000) and its first blocks; a Spectrum's 8,063-pulse header pilot and its data block. Of 9,639 tapes
// that fuzzing grew, 5 are analysed differently under this cap: MSX tapes whose file follows other blocks,
// each a few bytes claiming seconds of header tone. Under half of it, 15 of the 2,446 tapes of one
// long run lose their MSX or Spectrum files; twice it keeps 3 of the 5, for 1.2 to 1.8 times the time.
constexpr uint64_t TapePulseCap = uint64_t(1) << 17;

inline int analyse(std::span<const char *const> extensions, const uint8_t *data, size_t size) {
	if(!size) return 0;
	const std::string file = FuzzFiles::write(extensions[data[0] % extensions.size()], data + 1, size - 1);

	// One analysis gives both the targets and the media they were found on: the file is read once.
	const auto analysis = Analyser::Static::Analyse(file, TapePulseCap);
	const auto &media = analysis.media;
	// Hard disks: the first blocks, the last and the first past the end, as an initiator might ask.
	for(const auto &device : media.mass_storage_devices) {
		const size_t blocks = device->get_number_of_blocks();
		for(size_t block = 0; block < 4 && block < blocks; block++)
			device->get_block(block);
		device->get_block(blocks ? blocks - 1 : 0);
		device->get_block(blocks);
	}
	for(const auto &disk : media.disks) {
		const int tracks = std::min(disk->get_maximum_head_position().as_int(), 3);
		for(int head = 0; head < disk->get_head_count() && head < 2; head++) {
			for(int track = 0; track < tracks; track++) {
				disk->get_track_at_position(Storage::Disk::Track::Address(head, Storage::Disk::HeadPosition(track)));
			}
		}
	}
	return 0;
}

} // namespace AnalyserFuzz
