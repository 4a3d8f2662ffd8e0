// The Commodore media against arbitrary input. The first byte chooses the format:
//   0  a D64: a 35-track image, blank but for a directory sector with no entries, patched by the rest
//      of the input in records of a track, a sector and up to 256 bytes;
//   1  a G64, 2 a Commodore TAP, 3 a program file: the rest of the input is the file.
// Each goes through media analysis; every disk has some tracks built, and a G64's tracks are written
// into a D64 (so that arbitrary bits meet the D64's decoder). Analysis already reads every tape to its
// end (or a side of a long cassette) as the Vic-20 hears it; the tape is then played once more as heard
// by every machine at once, for as many pulses as the input's bytes could hold (a few lead-in tones
// and, per byte, the pulses of its densest encoding): replaying it whole would only repeat analysis.

#include "FuzzFiles.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/formats/D64.hpp"
#include "storage/tape/Tape.hpp"
#include "utility/Log.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A header's lead-in and the start of what follows it, then the pulses of a byte at the ROM's rate
// (a word marker, eight bits and parity, each two waves of two pulses); never more than a side of a
// long cassette.
constexpr uint64_t LeadInPulses = 8'192;
constexpr uint64_t PulsesPerByte = 40;
constexpr uint64_t MostPulses = 1'000'000;

size_t sector_offset(int track, int sector) {
	size_t offset = 0;
	for(int t = 1; t < track; t++)
		offset += size_t(t < 18 ? 21 : t < 25 ? 19 : t < 31 ? 18 : 17) * 256;
	return offset + size_t(sector) * 256;
}

std::vector<uint8_t> d64_from(const uint8_t *data, size_t size) {
	std::vector<uint8_t> image(174'848, 0);
	image[sector_offset(18, 1) + 1] = 0xff;
	image[sector_offset(18, 0)] = 18;
	image[sector_offset(18, 0) + 1] = 1;
	while(size >= 2) {
		const int track = 1 + data[0] % 35, sector = data[1] % 21;
		data += 2;
		size -= 2;
		const size_t length = std::min<size_t>(size, 256);
		const size_t offset = sector_offset(track, sector);
		for(size_t c = 0; c < length && offset + c < image.size(); c++)
			image[offset + c] = data[c];
		data += length;
		size -= length;
	}
	return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	FuzzFiles::silence_log();
	if(!size) return 0;

	static const char *const extensions[] = {".d64", ".g64", ".tap", ".prg"};
	const size_t format = data[0] % std::size(extensions);
	const auto file = FuzzFiles::folder() / (std::string("input") + extensions[format]);
	{
		std::ofstream stream(file, std::ios::binary | std::ios::trunc);
		if(format == 0) {
			const auto image = d64_from(data + 1, size - 1);
			stream.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
		} else {
			stream.write(reinterpret_cast<const char *>(data + 1), std::streamsize(size - 1));
		}
	}

	// The media analysed are the ones played below: a track built for analysis is not built twice.
	const auto analysis = Analyser::Static::Analyse(file.string());
	const auto &media = analysis.media;
	using Storage::Disk::HeadPosition;
	using Storage::Disk::Track;
	for(const auto &disk : media.disks) {
		std::map<Track::Address, std::unique_ptr<Track>> tracks;
		for(const int position : {0, 2, 68, 70, 71, 138, 140, 166}) {
			const Track::Address address(0, HeadPosition::quarter_tracks(position));
			const auto track = disk->get_track_at_position(address);
			// Owned before it reaches the map: a second track at a whole track already held isn't taken.
			if(track && format == 1) {
				tracks.emplace(Track::Address(0, HeadPosition(position / 4)), std::unique_ptr<Track>(track->clone()));
			}
		}
		if(!tracks.empty()) {
			static const auto scratch = [] {
				const auto path = FuzzFiles::folder() / "scratch.d64";
				std::ofstream(path, std::ios::binary).write(std::string(174'848, '\0').data(), 174'848);
				return path;
			}();
			Storage::Disk::D64(scratch.string()).set_tracks(tracks);
		}
	}
	const uint64_t pulses = std::min(MostPulses, LeadInPulses + PulsesPerByte * size);
	for(const auto &tape : media.tapes) {
		// Taken a batch at a time, as a player does: the same pulses as one at a time.
		const auto serialiser = tape->limited_serialiser(pulses);
		while(!serialiser->is_at_end()) {
			const size_t held = serialiser->held_pulses().size();
			if(held) {
				serialiser->take_held_pulses(held);
			} else {
				serialiser->get_next_pulse();
			}
		}
	}
	return 0;
}
