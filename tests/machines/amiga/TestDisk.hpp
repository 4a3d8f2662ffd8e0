#pragma once

// The disk the stand-in Kickstart reads: an ADF whose every byte holds 0x20 plus its sector's number on
// its track; and the same disk as the flux-level image a floppy emulator keeps.

#include "TemporaryDirectory.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/formats/AmigaADF.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace AmigaTest {

inline std::filesystem::path test_adf(const TemporaryDirectory &folder) {
	std::vector<uint8_t> image(901120);
	for(size_t offset = 0; offset < image.size(); ++offset)
		image[offset] = uint8_t(0x20 + (offset / 512) % 11);
	return folder.write("test.adf", image);
}

// An HFE of every track's cells as the ADF's own tracks lay them out, one revolution each.
inline std::filesystem::path test_hfe(const TemporaryDirectory &folder) {
	Storage::Disk::AmigaADF adf(test_adf(folder).string());
	std::vector<std::vector<std::vector<bool>>> tracks(80);
	for(int track = 0; track < 80; ++track) {
		for(int head = 0; head < 2; ++head) {
			const auto cells = adf.get_track_at_position({head, Storage::Disk::HeadPosition(track)});
			const auto &pcm = dynamic_cast<const Storage::Disk::PCMTrack &>(*cells);
			tracks[size_t(track)].push_back(pcm.event_sources().front().segment().data);
		}
	}
	return folder.write("test.hfe", TrackLevelImages::hfe(tracks, 2));
}

} // namespace AmigaTest
