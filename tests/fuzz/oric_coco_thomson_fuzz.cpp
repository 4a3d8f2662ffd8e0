// The Oric, Tandy CoCo and Thomson media against arbitrary input. The first byte chooses the format (its
// remainder by six) and what is done with it (its quotient):
//   0  an Oric tape, 2 a CoCo CAS tape, 3 a Thomson K7 tape, 4 a LEP recording, 5 a SAP disk: the rest
//      of the input is the file;
//   1  an Oric MFM_DISK image: the next three bytes choose its sides, tracks and layout, for a header
//      that passes, and the rest follows the header as track records (as many or as few as there are).
// Each goes through media analysis, and every disk has its first tracks built. With an even quotient,
// an MFM_DISK's tracks are then written back into a copy of it (so that arbitrary tracks meet its
// encoder). Every tape is played, for as many pulses as its bytes could hold, into one of the three
// machines' tape decoders: the quotient's remainder by three counts on from the format's own machine
// (the Oric's for a TAP, the CoCo's for a CAS, the Thomson's for a K7 or LEP), so a quotient of 0 reads
// each tape as its own machine would.
//
// Choosing one decoder, and writing back or not, per input rather than doing all of it every time
// divides the work per input (a track's write-back costs as much as its analysis; each decoder plays
// the tape to its end) and leaves the pairings to mutation: every pairing stays one byte away. When
// the media include an Oric tape, analysis has already read every tape with the Oric's decoder, to its
// end; reading them with it again would repeat the same work on a prefix of the same pulses, so that
// pairing is left to analysis.

#include "FuzzFiles.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/coco/StaticAnalyser.hpp"
#include "analyser/static/oric/Tape.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/formats/OricMFMDSK.hpp"
#include "storage/tape/BudgetedTape.hpp"
#include "storage/tape/Tape.hpp"
#include "storage/tape/formats/OricTAP.hpp"
#include "storage/tape/parsers/Thomson.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> mfm_disk_from(const uint8_t *data, size_t size) {
	std::vector<uint8_t> image(256, 0);
	const char signature[] = "MFM_DISK";
	std::copy(signature, signature + 8, image.begin());
	const auto word = [&](size_t offset, uint32_t value) {
		for(int c = 0; c < 4; c++)
			image[offset + size_t(c)] = uint8_t(value >> (c * 8));
	};
	const uint8_t heads = size > 0 ? data[0] : 0, tracks = size > 1 ? data[1] : 0, layout = size > 2 ? data[2] : 0;
	word(8, 1 + heads % 2);
	word(12, 1 + tracks % 84);
	word(16, 1 + layout % 2);
	const size_t skipped = std::min<size_t>(size, 3);
	image.insert(image.end(), data + skipped, data + size);
	return image;
}

// A serialiser over the tape that stops after as many pulses as the input's bytes could hold: a few
// lead-in tones and, per byte, the pulses of the slowest of the three machines' encodings (the
// Oric's, at sixteen pulses a bit with start, parity and stop bits); never more than a side of a long
// cassette. Block formats can claim far more signal than their bytes (a K7 or CAS leader of any
// length), but past that many pulses a parser only sees more of the same.
std::unique_ptr<Storage::Tape::TapeSerialiser> bounded(const std::shared_ptr<Storage::Tape::Tape> &tape,
                                                       size_t input_size) {
	constexpr uint64_t LeadInPulses = 8'192, PulsesPerByte = 256, MostPulses = 1'000'000;
	return Storage::Tape::BudgetedTape(tape, std::min(MostPulses, LeadInPulses + PulsesPerByte * input_size))
	    .serialiser();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	FuzzFiles::silence_log();
	if(!size) return 0;

	static const char *const extensions[] = {".tap", ".dsk", ".cas", ".k7", ".lep", ".sap"};
	const size_t format = data[0] % std::size(extensions);
	const size_t choice = data[0] / std::size(extensions);
	const auto file = FuzzFiles::folder() / (std::string("input") + extensions[format]);
	{
		std::ofstream stream(file, std::ios::binary | std::ios::trunc);
		const auto contents =
		    format == 1 ? mfm_disk_from(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);
		stream.write(reinterpret_cast<const char *>(contents.data()), std::streamsize(contents.size()));
	}

	// The media analysed are the ones played below: a track built for analysis is not built twice.
	const auto analysis = Analyser::Static::Analyse(file.string());
	const auto &media = analysis.media;
	using Storage::Disk::HeadPosition;
	using Storage::Disk::Track;
	for(const auto &disk : media.disks) {
		std::map<Track::Address, std::unique_ptr<Track>> tracks;
		for(int head = 0; head < disk->get_head_count() && head < 2; head++) {
			for(const int position : {0, 1, 2, 79, 80, 84}) {
				const Track::Address address(head, HeadPosition(position));
				if(const auto track = disk->get_track_at_position(address)) tracks.emplace(address, track->clone());
			}
		}
		if(format == 1 && !(choice & 1) && !tracks.empty()) {
			const auto scratch = FuzzFiles::folder() / "scratch.dsk";
			std::filesystem::copy_file(file, scratch, std::filesystem::copy_options::overwrite_existing);
			try {
				Storage::Disk::OricMFMDSK(scratch.string()).set_tracks(tracks);
			} catch(const std::runtime_error &) {
				// A failed write is reported to the machine; the copy is left as it was.
			}
		}
	}

	enum Decoder { Oric, CoCo, Thomson };
	const size_t own = format == 0 ? Oric : format == 2 ? CoCo : Thomson;
	const auto decoder = Decoder((own + choice) % 3);
	const bool read_by_analysis =
	    decoder == Oric && std::any_of(media.tapes.begin(), media.tapes.end(), [](const auto &tape) {
		    return dynamic_cast<const Storage::Tape::OricTAP *>(tape.get()) != nullptr;
	    });
	if(read_by_analysis) return 0;
	for(const auto &tape : media.tapes) {
		const auto serialiser = bounded(tape, size);
		switch(decoder) {
		case Oric:
			Analyser::Static::Oric::GetFiles(*serialiser);
			break;
		case CoCo:
			while(!serialiser->is_at_end())
				Analyser::Static::TandyCoCo::get_next_block(*serialiser);
			break;
		case Thomson: {
			Storage::Tape::Thomson::Parser parser(Storage::Tape::Tape::Pulse::Low);
			while(!serialiser->is_at_end())
				parser.get_block(*serialiser);
		} break;
		}
	}
	return 0;
}
