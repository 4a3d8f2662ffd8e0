// Apple II and 3.5-inch Apple disk images, the Disk II analyser, the Disk II card and the IWM against
// arbitrary input.
//
// The first byte chooses the format; the rest is shaped into a file that gets past the format's first
// checks, so that the search spends its time inside the formats: a sector dump is cut or padded to its
// exact size, a nibble image has every byte's top bit set, a WOZ or MOOF file has its CRC put right, a
// DiskCopy image has a name length and signature word it can be read with and sizes that fit the file,
// and a 2MG file a header it is taken with, promising a 3.5-inch disk's worth whatever follows. Each
// image is analysed (which decodes track 0 of the first disk) and has tracks built at whole and quarter
// positions, the furthest of them decoded too. The analysis and the rest share one opening of the file,
// so its tracks are built once. Where the first byte's top bit is set, a track is also written back;
// where bit 6 is, the image is read by a Disk II card (a 5.25-inch disk) or an IWM with a 3.5-inch
// drive (anything larger) whose soft-switch accesses, and the card's sequencer ROM, come from the input
// too. The controller writes only where bit 5 is set as well as 6, one input in four: elsewhere its
// write switch (Q7) stays off, whatever the accesses say.
//
// The work follows the input's size. A sector dump or nibble image is padded out to a whole disk, but
// the tracks wholly in the padding are blank ones like any other: of those only track 0 (every quarter
// position round it) is built, and a track beyond it only where the input reaches it. So the tracks
// built and decoded are the ones the input wrote. WOZ, MOOF, DiskCopy and 2MG tracks are bounded by the
// bytes the file has. The track the analysis decoded is not decoded again. Building and decoding a track
// of some 51,000 cells is what most inputs cost. The controller, when it writes to an image that takes
// writes (a sector dump, nibble image, DiskCopy or 2MG; WOZ and MOOF files are read-only, and their
// drive drops the write as a protected disk's would), has the drive resample the track at its fine
// resolution of 3,200,000 cells, and the format then decodes that track to write it back, which costs
// about as much again as the rest of the input: so not every controller writes.
//
// With VYBRM_FUZZ_SEEDS naming a folder, a small valid image of each format, and inputs that drive the
// card through reading, stepping and writing with a working sequencer ROM, are written there first.

#include "FuzzFiles.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "components/DiskII/DiskII.hpp"
#include "components/DiskIISequencer.hpp"
#include "components/IWM/DoubleDensityDrive.hpp"
#include "components/IWM/IWM.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/MacintoshImageBuilder.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"
#include "storage/encodings/GCRBits.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace AppleGCR = Storage::Encodings::AppleGCR;
using Bytes = std::vector<uint8_t>;

struct Shaped {
	Bytes file;
	std::string extension;
	// The file's bytes to a track, for formats padded out to a whole disk; 0 for the others.
	size_t track_bytes = 0;
};

// The CRC of a WOZ or MOOF file put right: that of everything after its twelve-byte header.
void put_crc(Bytes &file) {
	if(file.size() < 12) return;
	const auto crc = uint32_t(crc32(0, file.data() + 12, uInt(file.size() - 12)));
	for(int c = 0; c < 4; c++)
		file[size_t(8 + c)] = uint8_t(crc >> (8 * c));
}

Shaped shaped(uint8_t format, const uint8_t *data, size_t size) {
	Shaped result{Bytes(data, data + size), {}, 0};
	Bytes &file = result.file;
	switch((format & 0x3f) % 8) {
	case 0:
		result.extension = ".dsk";
		result.track_bytes = 16 * 256;
		file.resize(143360, 0);
		break;
	case 1:
		result.extension = ".po";
		result.track_bytes = 16 * 256;
		file.resize(143360, 0);
		break;
	case 2:
		result.extension = ".do";
		result.track_bytes = 13 * 256;
		file.resize(116480, 0);
		break;
	case 3:
		result.extension = ".nib";
		result.track_bytes = 6656;
		for(auto &byte : file)
			byte |= 0x80;
		file.resize(232960, 0xff);
		break;
	case 4:
		result.extension = ".woz";
		put_crc(file);
		break;
	case 5:
		// A DiskCopy image: the name length and signature word right, the data and tags as the input's
		// bytes divide, each size as the header states it but no larger than what follows.
		result.extension = ".image";
		file.resize(std::max<size_t>(file.size(), 84), 0);
		{
			using MacintoshImageBuilder::get_be;
			using MacintoshImageBuilder::put_be;
			file[0] = uint8_t(file[0] % 64 + 1);
			file[82] = 0x01;
			file[83] = 0x00;
			const size_t available = file.size() - 84;
			const size_t data_size = std::max<size_t>(1, std::min<size_t>(get_be(file, 64), available));
			put_be(file, 64, uint32_t(data_size), 4);
			put_be(file, 68, uint32_t(std::min<size_t>(get_be(file, 68), available - std::min(data_size, available))),
			       4);
		}
		break;
	case 6:
		// A 2MG container whose header promises a 3.5-inch disk (or, with bit 0 of its version byte,
		// whatever length it gives), however much follows.
		result.extension = ".2mg";
		file.resize(std::max<size_t>(file.size(), 64), 0);
		{
			using MacintoshImageBuilder::put_le;
			const bool own_length = file[10] & 1;
			std::memcpy(file.data(), "2IMG", 4);
			put_le(file, 8, 64, 2);
			put_le(file, 10, 1, 2);
			put_le(file, 12, 1, 4);
			put_le(file, 24, 64, 4);
			if(!own_length) put_le(file, 28, (file[29] & 1) ? 819'200 : 409'600, 4);
			file.push_back(0);
		}
		break;
	default:
		result.extension = ".moof";
		put_crc(file);
		break;
	}
	return result;
}

// `input_size` is the number of bytes of the file that came from the input.
void exercise_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, bool is_first, const Shaped &image,
                   size_t input_size, bool write_back) {
	using Storage::Disk::HeadPosition;
	using Storage::Disk::Track;

	const int quarters = std::min(disk->get_maximum_head_position().as_quarter(), 320);
	const auto reached = [&](int quarter) {
		return quarter < 4 || !image.track_bytes || size_t(quarter / 4) * image.track_bytes < input_size;
	};
	std::shared_ptr<Track> some_track;
	for(int head = 0; head < disk->get_head_count() && head < 2; head++) {
		for(const int quarter : {0, 1, 2, 3, 4, 68, 139, 159, 319}) {
			if(quarter >= quarters || !reached(quarter)) continue;
			const auto track = disk->get_track_at_position(Track::Address(head, HeadPosition::quarter_tracks(quarter)));
			if(track) some_track = track;
		}
	}
	if(!some_track) return;

	// The analysis has decoded track 0 of the first disk already, if it is a 5.25-inch one.
	const bool analysed =
	    is_first && quarters <= 160 && some_track == disk->get_track_at_position(Track::Address(0, HeadPosition()));
	if(!analysed) AppleGCR::sectors_from_segment(Storage::Disk::serialise_track(*some_track, Storage::Time(1, 50000)));
	if(!write_back) return;

	// Written back through the format, where it writes.
	disk->set_track_at_position(Track::Address(0, HeadPosition(1)), std::shared_ptr<Track>(some_track->clone()));
	disk->flush_tracks();
}

void exercise_card(const std::shared_ptr<Storage::Disk::Disk> &disk, const uint8_t *data, size_t size, bool may_write) {
	Apple::DiskII card(2'045'454);
	card.set_state_machine(std::vector<uint8_t>(data, data + std::min<size_t>(size, 256)));
	card.set_disk(disk, 0);
	card.read_address(0x9);

	// Then pairs of bytes: a soft switch (with the next byte on the bus) and a run of up to 2,040 cycles.
	// Without writes, the Q7 switch (14 off, 15 on) is only ever turned off.
	for(size_t index = 256; index + 1 < size && index < 256 + 64; index += 2) {
		const int address = data[index] & 0xf;
		card.set_data_input(data[index + 1]);
		card.read_address(address == 0xf && !may_write ? 0xe : address);
		card.run_for(Cycles(int(data[index] >> 4) * 128 + data[index + 1] % 8));
	}
	card.set_disk(nullptr, 0);
}

// A 3.5-inch disk read by an IWM, as exercise_card reads a 5.25-inch one: pairs of bytes, an access to
// one of the IWM's addresses (a write of the second byte where it is odd) and a run of up to 2,040
// clocks. Without writes, Q7 (addresses 14 and 15) is only ever turned off.
void exercise_iwm(const std::shared_ptr<Storage::Disk::Disk> &disk, const uint8_t *data, size_t size, bool may_write) {
	Apple::IWM iwm(7'833'600);
	Apple::Macintosh::DoubleDensityDrive drive(7'833'600, disk->get_head_count() > 1);
	iwm.set_drive(0, &drive);
	drive.set_disk(disk);
	iwm.read(0x9);
	for(size_t index = 0; index + 1 < size && index < 96; index += 2) {
		int address = data[index] & 0xf;
		if(address == 0xf && !may_write) address = 0xe;
		if(data[index + 1] & 0x80) {
			iwm.write(address, data[index + 1]);
		} else {
			iwm.read(address);
		}
		iwm.set_select(data[index + 1] & 0x40);
		iwm.run_for(Cycles(int(data[index] >> 4) * 128 + data[index + 1] % 8));
	}
	iwm.set_drive(0, nullptr);
	drive.set_disk(nullptr);
}

// MARK: - Seeds.

// A track as a Disk II formatter leaves it, its sectors holding AppleImageBuilder's pattern.
std::vector<bool> formatted_track(int track) {
	GCRBits bits;
	bits.sync(24);
	for(int sector = 0; sector < 16; sector++) {
		Bytes contents(256);
		for(int index = 0; index < 256; index++)
			contents[size_t(index)] = AppleImageBuilder::sector_byte(track, sector, index);
		bits.bytes(AppleGCR::header_bytes(254, uint8_t(track), uint8_t(sector)))
		    .sync(7)
		    .bytes(AppleGCR::six_and_two_data_bytes(contents.data()))
		    .sync(20);
	}
	return bits.bits;
}

// A 3.5-inch track of one Macintosh sector.
std::vector<bool> macintosh_track() {
	Bytes contents(524);
	for(size_t index = 0; index < contents.size(); index++)
		contents[index] = uint8_t(index * 7);
	GCRBits bits;
	bits.sync(40).bytes(AppleGCR::Macintosh::header_bytes(0x22, 0, 0, false)).sync(5);
	bits.bytes(AppleGCR::Macintosh::data_bytes(0, contents.data())).sync(40);
	return bits.bits;
}

// Soft-switch accesses for the card, as exercise_card takes them, all 32 of them: motor on; read for a
// while; step out a track and back, a magnet at a time; write a few bytes, loading each from the bus;
// select the second drive and back; motor off, and read on while the motor runs down.
Bytes card_script() {
	// An access to `address` that then runs for `runs` × 128 cycles, with `value` on the bus.
	const auto access = [](int address, int runs, uint8_t value) {
		return Bytes{uint8_t((runs << 4) | address), value};
	};
	return AppleImageBuilder::join({
	    access(0x9, 0, 0),    access(0xe, 0, 0),    access(0xc, 15, 0), access(0xc, 15, 0),   access(0x3, 4, 0),
	    access(0x2, 0, 0),    access(0x5, 4, 0),    access(0x4, 15, 0), access(0xc, 15, 0),   access(0x3, 4, 0),
	    access(0x2, 0, 0),    access(0x1, 4, 0),    access(0x0, 15, 0), access(0xc, 15, 0),   access(0xd, 0, 0xff),
	    access(0xf, 2, 0xff), access(0xd, 1, 0xd5), access(0xc, 1, 0),  access(0xd, 1, 0xaa), access(0xc, 1, 0),
	    access(0xd, 1, 0x96), access(0xc, 2, 0),    access(0xe, 4, 0),  access(0xb, 4, 0),    access(0xa, 15, 0),
	    access(0xc, 15, 0),   access(0x8, 15, 0),   access(0xc, 15, 0), access(0xc, 15, 0),   access(0xc, 15, 0),
	    access(0xc, 15, 0),   access(0xc, 15, 0),
	});
}

std::vector<std::pair<std::string, Bytes>> seeds() {
	using namespace AppleImageBuilder;
	const Bytes dsk = dsk_image(16), do13 = dsk_image(13);
	const Bytes two_tracks_16(dsk.begin(), dsk.begin() + 2 * 4096);
	const Bytes two_tracks_13(do13.begin(), do13.begin() + 2 * 3328);

	const auto sectors = [](int track) {
		return [track](int sector) {
			Bytes contents(256);
			for(int index = 0; index < 256; index++)
				contents[size_t(index)] = sector_byte(track, sector, index);
			return contents;
		};
	};
	const Bytes nib = join({nib_track(0, sectors(0)), nib_track(1, sectors(1))});

	// WOZ2: quarters 0 and 1 are track 0, 3 to 5 track 1. WOZ1 likewise, its tracks in fixed records.
	std::array<uint8_t, 160> map;
	map.fill(0xff);
	map[0] = map[1] = 0;
	map[3] = map[4] = map[5] = 1;
	const std::vector<std::vector<bool>> tracks = {formatted_track(0), formatted_track(1)};
	const Bytes woz2 = woz_file(2, join({info_chunk(2, 1), tmap_chunk(map), woz2_tracks(tracks)}));
	const Bytes woz1 = woz_file(1, join({info_chunk(1, 1), tmap_chunk(map),
	                                     chunk("TRKS", join({woz1_track(tracks[0], uint16_t(tracks[0].size())),
	                                                         woz1_track(tracks[1], uint16_t(tracks[1].size()))}))}));

	// A 3.5-inch WOZ2 maps track and side: entry 0 is track 0 of side one.
	std::array<uint8_t, 160> map35;
	map35.fill(0xff);
	map35[0] = 0;
	const Bytes woz35 = woz_file(2, join({info_chunk(2, 2), tmap_chunk(map35), woz2_tracks({macintosh_track()})}));

	// The card reads a disk whose first sector is its sequencer ROM, followed by the accesses above.
	Bytes card = DiskIISequencer::dumped(DiskIISequencer::rom(), true);
	const Bytes script = card_script();
	card.insert(card.end(), script.begin(), script.end());

	// 3.5-inch images of two tracks: a DiskCopy image of 48 sectors (tracks 0 and 1, both sides) with
	// tags, the same sectors in a 2MG container, and a MOOF file with a bit track and a flux track.
	namespace Mac = MacintoshImageBuilder;
	Mac::DiskCopy small;
	small.data = Mac::raw_image(48 * 512);
	small.tags = Mac::tags_for(48);
	const Bytes diskcopy = small.file();
	const Bytes two_mg = Mac::two_mg(small.data, 819'200);
	const auto contents = [](int sector) { return Bytes(524, uint8_t(sector * 9)); };
	const auto mac_bits = Mac::macintosh_track(0, 12, contents);
	Mac::MOOF moof_image;
	moof_image.track_map[0] = 0;
	moof_image.flux_map.assign(160, 0xff);
	moof_image.flux_map[1] = 1;
	const Bytes mac_flux = Mac::flux(mac_bits, 16);
	moof_image.tracks = {{Mac::pack_bits(mac_bits), uint32_t(mac_bits.size())}, {mac_flux, uint32_t(mac_flux.size())}};
	const Bytes moof = moof_image.file();
	// The IWM reads the DiskCopy image: motor on, fast mode, the drive's motor strobed on, reading; then
	// sensing, a byte loaded, and a write of a few bytes until it underruns. Pairs as exercise_iwm takes
	// them, after the image (whose sizes are stated, so what follows is not read as part of it).
	Bytes iwm_script = {
	    0x08, 0x00, 0x0d, 0x00, 0x0f, 0x9f, 0x0e, 0x00, 0x0c, 0x00, 0x09, 0x00, 0x02, 0x00, 0x03, 0x00,
	    0x07, 0x00, 0x06, 0x00, 0x02, 0x00, 0xfc, 0x00, 0xfc, 0x00, 0xfc, 0x00, 0x0d, 0x00, 0x0f, 0xff,
	    0x1c, 0x00, 0x1d, 0xd5, 0x1c, 0x00, 0x1d, 0xaa, 0x4c, 0x00, 0x0e, 0x00, 0xfc, 0x00,
	};
	// Padded at its start, with accesses that change nothing, to the length exercise_iwm takes.
	while(iwm_script.size() < 96)
		iwm_script.insert(iwm_script.begin(), {0x0c, 0x00});
	const Bytes diskcopy_script = join({diskcopy, iwm_script});

	const auto with_format = [](uint8_t format, const Bytes &body) {
		Bytes input{format};
		input.insert(input.end(), body.begin(), body.end());
		return input;
	};
	return {
	    {"dsk", with_format(0, two_tracks_16)},
	    {"po", with_format(1, two_tracks_16)},
	    {"do", with_format(2, two_tracks_13)},
	    {"nib", with_format(3, nib)},
	    {"woz1", with_format(4, woz1)},
	    {"woz2", with_format(4, woz2)},
	    {"woz35", with_format(4, woz35)},
	    {"dsk-write-back", with_format(0x80, two_tracks_16)},
	    {"card", with_format(0x40, card)},
	    {"card-write", with_format(0xf0, card)},
	    {"card-nib-write", with_format(0xf3, join({card, Bytes(6656 - card.size(), 0xff)}))},
	    {"diskcopy", with_format(5, diskcopy)},
	    {"diskcopy-iwm-write", with_format(0xe5, diskcopy_script)},
	    {"2mg", with_format(6, two_mg)},
	    {"moof", with_format(7, moof)},
	    {"moof-iwm", with_format(0x47, moof)},
	};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	const char *const folder = std::getenv("VYBRM_FUZZ_SEEDS");
	if(folder && *folder) {
		for(const auto &[name, bytes] : seeds()) {
			std::ofstream stream(std::filesystem::path(folder) / name, std::ios::binary);
			stream.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
		}
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if(!size) return 0;

	const auto image = shaped(data[0], data + 1, size - 1);
	const std::string file = FuzzFiles::write(image.extension, image.file.data(), image.file.size());

	const auto analysis = Analyser::Static::Analyse(file);
	const auto &media = analysis.media;
	for(const auto &disk : media.disks)
		exercise_disk(disk, disk == media.disks.front(), image, size - 1, data[0] & 0x80);
	if(!media.disks.empty() && (data[0] & 0x40)) {
		const auto &disk = media.disks.front();
		const bool may_write = (data[0] & 0x60) == 0x60;
		if(disk->get_maximum_head_position().as_int() > 40) {
			// The controller's script is the input's last bytes, which a 3.5-inch image's own sizes
			// leave out of the disk.
			const size_t script = std::min<size_t>(size - 1, 96);
			exercise_iwm(disk, data + size - script, script, may_write);
		} else {
			exercise_card(disk, data + 1, size - 1, may_write);
		}
	}
	return 0;
}
