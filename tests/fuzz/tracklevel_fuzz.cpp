// Track-level disk images against arbitrary files: the first byte of each input chooses the format (its
// remainder by the number of formats) and one more track to build (its quotient), the rest is the file.
// The image is opened as media gathering opens it, its first three tracks, its last and the chosen one
// are built on each side, and, for one input in sixteen as its second byte says, the formats that write
// have a track written back (the costly part: a new file is synced to the disk).
//
// Building a track is most of the work, and a small file can claim eighty tracks of little but gaps:
// building every track it claims would spend the search on the same gaps over and over. The track the
// first byte chooses puts any of the first 32 within reach of mutation.
//
// With VYBRM_FUZZ_SEEDS naming a folder, a small valid image of each format is written there first.

#include "storage/disk/formats/TrackLevelImages.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/AmigaADF.hpp"
#include "storage/disk/formats/DMK.hpp"
#include "storage/disk/formats/HFE.hpp"
#include "storage/disk/formats/IMD.hpp"
#include "storage/disk/formats/IPF.hpp"
#include "storage/disk/formats/JFD.hpp"
#include "storage/disk/formats/MSA.hpp"
#include "storage/disk/formats/STX.hpp"
#include "utility/Log.hpp"

#include "FuzzFiles.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace Storage::Disk;
using namespace TrackLevelImages;

void write(const std::filesystem::path &path, const uint8_t *data, size_t size) {
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

template <typename T> void exercise(const std::string &path, int chosen_track, bool write_back) {
	std::shared_ptr<Disk> disk;
	try {
		disk = std::make_shared<DiskImageHolder<T>>(path);
	} catch(...) {
		return;
	}

	const int tracks = disk->get_maximum_head_position().as_int();
	for(int head = 0; head < std::min(disk->get_head_count(), 2); head++) {
		for(const int track : {0, 1, 2, tracks - 1, chosen_track}) {
			if(track < tracks) disk->get_track_at_position(Track::Address(head, HeadPosition(track)));
		}
	}

	if(write_back) {
		const Track::Address address(0, HeadPosition(0));
		if(const auto track = disk->get_track_at_position(address)) {
			disk->set_track_at_position(address, std::shared_ptr<Track>(track->clone()));
			disk->flush_tracks();
		}
	}
}

struct Format {
	const char *extension;
	void (*exercise)(const std::string &, int, bool);
	Bytes (*seed)();
};

const Format formats[] = {
    {".msa", exercise<MSA>, [] { return msa_plain(9, 1, 0, 1); }},
    {".stx", exercise<STX>,
     [] {
	     STXTrack track;
	     const auto raw = raw_track({sector_layout(0, 0, 1, 2), sector_layout(0, 0, 2, 1)}, true, 1200);
	     track.has_image = true;
	     track.image = raw.bytes;
	     track.sectors = {stx_sector(sector_layout(0, 0, 1, 2), raw, 0), stx_sector(sector_layout(0, 0, 2, 1), raw, 1)};
	     track.sectors[0].flags |= 0x81;
	     track.sectors[0].fuzzy_mask.assign(512, 0x01);
	     track.sectors[0].timing.assign(32, 130);
	     return stx(2, {track});
     }},
    {".ipf", exercise<IPF>,
     [] {
	     IPFBlock block;
	     block.gap_stream = ipf_element(1, 64);
	     block.data_stream = ipf_element(2, 4);
	     append(block.data_stream, {0xa1, 0xfe, 0x00, 0x01});
	     return ipf({block});
     }},
    {".dmk", exercise<DMK>,
     [] { return dmk(1, 1024, 0x10, {dmk_track({sector_layout(0, 0, 1, 1)}, true, 1024 - 128)}); }},
    {".imd", exercise<IMD>,
     [] {
	     auto sectors = imd_sectors(0, 0, 2, 1);
	     sectors.push_back({3, 4, {0xe5}});
	     return imd({imd_record(5, 0, 0xc0, 1, sectors, {0, 0, 0}, {0, 0, 0})});
     }},
    {".jfd", exercise<JFD>,
     [] {
	     std::vector<std::array<JFDTrack, 2>> tracks(1);
	     tracks[0][0].sectors.push_back({0x31, 1, 0xff, Bytes(128, 0xe5)});
	     return jfd(tracks);
     }},
    {".hfe", exercise<HFE>, [] { return hfe({{std::vector<bool>(4096, true)}}, 1); }},
    {".adf", exercise<AmigaADF>, [] { return Bytes(901120, 0); }},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	Log::set_sink([](Log::Priority, std::string_view) {});
	const char *const seeds = std::getenv("VYBRM_FUZZ_SEEDS");
	if(seeds && *seeds) {
		for(size_t index = 0; index < std::size(formats); index++) {
			Bytes seed = {uint8_t(index)};
			append(seed, formats[index].seed());
			write(std::filesystem::path(seeds) / (std::string("seed") + formats[index].extension), seed.data(),
			      seed.size());
		}
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if(size < 2) return 0;
	const auto &format = formats[data[0] % std::size(formats)];
	const std::string file = FuzzFiles::write(format.extension, data + 1, size - 1);
	format.exercise(file, data[0] / int(std::size(formats)), !(data[1] & 0x0f));
	return 0;
}
