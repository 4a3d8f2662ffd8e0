// Apple II disk images, the Disk II analyser and the Disk II card against arbitrary input.
//
// The first byte chooses the format; the rest is shaped into a file that gets past the format's first
// checks, so that the search spends its time inside the formats: a sector dump is cut or padded to its
// exact size, a nibble image has every byte's top bit set, and a WOZ file has its CRC put right. Each
// image is analysed (which decodes track 0 of the first disk) and has tracks built at whole and quarter
// positions, the furthest of them decoded too. The analysis and the rest share one opening of the file,
// so its tracks are built once. Where the first
// byte's top bit is set, a track is also written back; where bit 6 is, the image is read by a Disk II
// card whose sequencer ROM and soft-switch accesses come from the input too. (Both write tracks at the
// drive's fine resolution, which is slow under the sanitizers, so not every input does them.)

#include "FuzzFiles.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "components/DiskII/DiskII.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"
#include "utility/Log.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<uint8_t> shaped(uint8_t format, const uint8_t *data, size_t size, std::string &extension) {
	std::vector<uint8_t> file(data, data + size);
	switch((format & 0x3f) % 5) {
	case 0:
		extension = ".dsk";
		file.resize(143360, 0);
		break;
	case 1:
		extension = ".po";
		file.resize(143360, 0);
		break;
	case 2:
		extension = ".do";
		file.resize(116480, 0);
		break;
	case 3:
		extension = ".nib";
		file.resize(232960, 0xff);
		for(auto &byte : file)
			byte |= 0x80;
		break;
	default:
		extension = ".woz";
		if(file.size() >= 12) {
			const auto crc = uint32_t(crc32(0, file.data() + 12, uInt(file.size() - 12)));
			for(int c = 0; c < 4; c++)
				file[size_t(8 + c)] = uint8_t(crc >> (8 * c));
		}
		break;
	}
	return file;
}

void exercise_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, bool write_back) {
	using Storage::Disk::HeadPosition;
	using Storage::Disk::Track;

	const int quarters = std::min(disk->get_maximum_head_position().as_quarter(), 320);
	std::shared_ptr<Track> some_track;
	for(int head = 0; head < disk->get_head_count() && head < 2; head++) {
		for(const int quarter : {0, 1, 2, 3, 4, 68, 139, 159, 319}) {
			if(quarter >= quarters) continue;
			const auto track = disk->get_track_at_position(Track::Address(head, HeadPosition::quarter_tracks(quarter)));
			if(track) some_track = track;
		}
	}
	if(!some_track) return;
	Storage::Encodings::AppleGCR::sectors_from_segment(
	    Storage::Disk::serialise_track(*some_track, Storage::Time(1, 50000)));
	if(!write_back) return;

	// Written back through the format, where it writes.
	disk->set_track_at_position(Track::Address(0, HeadPosition(1)), std::shared_ptr<Track>(some_track->clone()));
	disk->flush_tracks();
}

void exercise_card(const std::shared_ptr<Storage::Disk::Disk> &disk, const uint8_t *data, size_t size) {
	Apple::DiskII card(2'045'454);
	card.set_state_machine(std::vector<uint8_t>(data, data + std::min<size_t>(size, 256)));
	card.set_disk(disk, 0);
	card.read_address(0x9);

	// Then pairs of bytes: a soft switch (with the next byte on the bus) and a run of up to 2,040 cycles.
	for(size_t index = 256; index + 1 < size && index < 256 + 64; index += 2) {
		card.set_data_input(data[index + 1]);
		card.read_address(data[index]);
		card.run_for(Cycles(int(data[index] >> 4) * 128 + data[index + 1] % 8));
	}
	card.set_disk(nullptr, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	FuzzFiles::silence_log();
	if(!size) return 0;

	std::string extension;
	const auto contents = shaped(data[0], data + 1, size - 1, extension);
	const auto file = FuzzFiles::folder() / ("input" + extension);
	{
		std::ofstream stream(file, std::ios::binary | std::ios::trunc);
		stream.write(reinterpret_cast<const char *>(contents.data()), std::streamsize(contents.size()));
	}

	const auto analysis = Analyser::Static::Analyse(file.string());
	const auto &media = analysis.media;
	for(const auto &disk : media.disks)
		exercise_disk(disk, data[0] & 0x80);
	if(!media.disks.empty() && (data[0] & 0x40)) exercise_card(media.disks.front(), data + 1, size - 1);
	return 0;
}
