// Disks read as a floppy controller reads them: the first byte of each input chooses the format, the rest
// is the file. Every disk found has the tracks under its first cylinders built and decoded into sectors,
// in both densities, as the controllers' parsers do when a machine reads them.

#include "analyser/static/StaticAnalyser.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"

#include "FuzzFile.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

const char *const extensions[] = {".dsk", ".img", ".ima", ".st", ".adf", ".adl", ".ssd", ".dsd", ".fd"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if(!size) return 0;
	const std::string file = FuzzFile::write(extensions[data[0] % std::size(extensions)], data + 1, size - 1);

	const auto media = Analyser::Static::GetMedia(file);
	for(const auto &disk : media.disks) {
		const int tracks = std::min(disk->get_maximum_head_position().as_int(), 2);
		const int heads = std::min(disk->get_head_count(), 2);
		for(const auto density : {Storage::Encodings::MFM::Density::Single, Storage::Encodings::MFM::Density::Double}) {
			Storage::Encodings::MFM::Parser parser(density, disk);
			for(int head = 0; head < heads; head++) {
				for(int track = 0; track < tracks; track++) {
					parser.sectors_on_track(head, track);
				}
			}
		}
	}
	return 0;
}
