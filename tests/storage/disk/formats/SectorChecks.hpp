#pragma once

#include "storage/disk/formats/TrackLevelImages.hpp"

#include "storage/disk/Disk.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"

#include <gtest/gtest.h>

#include <string>

// The segments a track read from a track-level image is made of.
inline const std::vector<Storage::Disk::PCMSegmentEventSource> &segments_of(const Storage::Disk::Track &track) {
	return static_cast<const Storage::Disk::PCMTrack &>(track).event_sources();
}

// The sectors a controller at that density finds on one track, against those recorded there. A sector
// whose ID field has no data field after it isn't reported by the controller.
inline void expect_sectors(Storage::Disk::Disk &disk, Storage::Encodings::MFM::Density density, int head, int track,
                           const std::vector<TrackLevelImages::SectorLayout> &layouts) {
	SCOPED_TRACE("head " + std::to_string(head) + " track " + std::to_string(track));
	Storage::Encodings::MFM::Parser parser(density, &disk);
	for(const auto &layout : layouts) {
		const auto *const sector = parser.sector(head, track, layout.number);
		if(layout.data.empty()) {
			EXPECT_EQ(sector, nullptr) << "sector " << int(layout.number);
			continue;
		}
		ASSERT_NE(sector, nullptr) << "sector " << int(layout.number);
		EXPECT_EQ(sector->address.track, layout.track);
		EXPECT_EQ(sector->address.side, layout.side);
		EXPECT_EQ(sector->size, layout.size);
		EXPECT_EQ(sector->is_deleted, layout.deleted);
		ASSERT_FALSE(sector->samples.empty()) << "sector " << int(layout.number);
		EXPECT_EQ(sector->samples[0], layout.data) << "sector " << int(layout.number);
	}
}
