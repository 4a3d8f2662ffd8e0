// Disks read as a floppy controller reads them. The first byte of each input chooses the format (its
// remainder by the number of extensions) and which track is read (its quotient: bit 0 the side, bit 1 the
// cylinder, 0 or 1); the rest is the file. The track under the head is built, run through the data
// separator and decoded into sectors in both densities, as the controllers' parsers do when a machine
// reads it. Tracks the image doesn't hold, past its last cylinder or side, are not asked for.
//
// Each input reads one track: building and separating a track is most of the work, and which track is
// read is as open to mutation as the image itself, so the search reaches every track without paying
// for all of them on every input.

#include "analyser/static/StaticAnalyser.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"

#include "FuzzFiles.hpp"

#include <cstdint>
#include <string>

namespace {

const char *const extensions[] = {".dsk", ".img", ".ima", ".st", ".adf", ".adl", ".ssd", ".dsd", ".fd"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if(!size) return 0;
	const size_t format = data[0] % std::size(extensions);
	const unsigned choice = data[0] / std::size(extensions);
	const int head = choice & 1;
	const int track = (choice >> 1) & 1;

	const std::string file = FuzzFiles::write(extensions[format], data + 1, size - 1);
	const auto media = Analyser::Static::GetMedia(file);
	for(const auto &disk : media.disks) {
		if(head >= disk->get_head_count() || track >= disk->get_maximum_head_position().as_int()) continue;
		for(const auto density : {Storage::Encodings::MFM::Density::Single, Storage::Encodings::MFM::Density::Double}) {
			Storage::Encodings::MFM::Parser parser(density, disk);
			parser.sectors_on_track(head, track);
		}
	}
	return 0;
}
