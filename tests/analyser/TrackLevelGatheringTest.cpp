#include "TemporaryDirectory.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include "analyser/static/StaticAnalyser.hpp"
#include "storage/disk/Disk.hpp"

#include <gtest/gtest.h>

using namespace Analyser::Static;
using namespace TrackLevelImages;
namespace TP = TargetPlatform;

TEST(MediaGathering, TrackLevelImagesByExtension) {
	const auto hfe_image = hfe({{mfm_cells({sector_layout(0, 0, 1, 2)}), mfm_cells({sector_layout(0, 1, 1, 2)})}}, 2);
	STXTrack stx_track;
	stx_track.has_descriptors = false;
	stx_track.plain_sectors = 9;
	const auto dmk_image = dmk(40, 6400, 0, {dmk_track({sector_layout(0, 0, 1, 2)}, true, 6400 - 128)});
	std::vector<std::array<JFDTrack, 2>> jfd_tracks(1);
	jfd_tracks[0][0].sectors.push_back({3, 0, 0xff, Bytes(1024, 0)});
	const std::vector<IPFBlock> gap = {IPFBlock{1000, {}, 0, 0x4e4e4e4e, {}}};

	const struct {
		const char *name;
		const char *file_name;
		Bytes contents;
		size_t disks;
		TP::IntType platforms;
	} cases[] = {
	    {"an HFE image", "disk.hfe", hfe_image, 1, 0x24281e4f},
	    {"an upper-case HFE name", "DISK.HFE", hfe_image, 1, 0x24281e4f},
	    {"an IPF naming the Amiga", "disk.ipf", ipf(gap, {1, 0, 0, 0}), 1, TP::Amiga},
	    {"an IPF naming the ST and the Amiga", "disk.ipf", ipf(gap, {2, 1, 0, 0}), 1, TP::AtariST | TP::Amiga},
	    {"an IPF naming no machine known", "disk.ipf", ipf(gap, {0, 3, 0, 0}), 1, 0x2000010c},
	    {"not an IPF", "disk.ipf", Bytes(100, 0), 0, 0},
	    {"an MSA image", "disk.msa", msa_plain(9, 0, 0, 1), 1, TP::AtariST},
	    {"an STX image", "disk.stx", stx(2, {stx_track}), 1, TP::AtariST},
	    {"a DMK image", "disk.dmk", dmk_image, 1, TP::MSX},
	    {"an IMD image", "disk.imd", imd({imd_record(5, 0, 0, 2, imd_sectors(0, 0, 9, 2))}), 1, TP::PCCompatible},
	    {"a JFD image", "disk.jfd", jfd(jfd_tracks), 1, TP::Archimedes},
	    {"an Amiga ADF", "disk.adf", Bytes(901120, 0), 1, TP::Amiga},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto path = folder.write(test.file_name, test.contents).string();
		TP::IntType platforms = 0;
		const Media media = GetMediaAndPlatforms(path, platforms);
		EXPECT_EQ(media.disks.size(), test.disks);
		EXPECT_EQ(platforms, test.platforms);
		for(const auto &disk : media.disks) {
			EXPECT_NE(disk->get_track_at_position(Storage::Disk::Track::Address(0, Storage::Disk::HeadPosition(0))),
			          nullptr);
		}
	}
}
