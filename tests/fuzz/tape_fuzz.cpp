// Tapes played through their parsers: the first byte of each input chooses the format (its remainder by
// the number of extensions) and the parser (bit 0 of the quotient: the Spectrum's ROM parser, or the
// ZX80/81's); the rest is the file. Each tape found is played into a cassette port, as a machine would,
// and read by the parser, as loaders and fast loaders would. Both parsers read every format; choosing
// one per input halves the work per input and leaves the pairing to mutation.
//
// The work per input follows its length, as it would for a real cassette: a tape of N bytes holds a
// few lead-in tones and, for each byte, at most the pulses of its densest encoding. Block formats can
// claim far more (a five-byte pure tone is 65,535 pulses), but a few thousand pulses of one tone teach
// the parsers nothing the first few hundred did not, and time spent there is time not spent on other
// inputs.

#include "analyser/static/StaticAnalyser.hpp"
#include "storage/tape/BudgetedTape.hpp"
#include "storage/tape/Tape.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "storage/tape/parsers/ZX8081.hpp"
#include "storage/tape/parsers/ZXSpectrum.hpp"

#include "FuzzFiles.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

const char *const extensions[] = {".tzx", ".csw", ".tap", ".p", ".o", ".cdt", ".tsx", ".81"};

constexpr int ClockRate = 3'500'000;

// A header block's pilot and the start of what follows it, then what the bytes can encode; never more
// than the 60,000 pulses of a header and the start of its data block.
constexpr uint64_t LeadInPulses = 8'192;
constexpr uint64_t PulsesPerByte = 64;
constexpr uint64_t MostPulses = 60'000;

// A millisecond of signal per byte, after a hundredth of a second, up to a tenth of a second: the
// player's own work is per pulse, and its pulses are bounded too.
constexpr int64_t LeadInCycles = ClockRate / 100;
constexpr int64_t CyclesPerByte = ClockRate / 1000;
constexpr int64_t MostCycles = ClockRate / 10;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if(!size) return 0;
	const std::string file = FuzzFiles::write(extensions[data[0] % std::size(extensions)], data + 1, size - 1);
	const bool reads_as_zx8081 = (data[0] / std::size(extensions)) & 1;
	const uint64_t pulses = std::min(MostPulses, LeadInPulses + PulsesPerByte * size);
	const int64_t cycles = std::min(MostCycles, LeadInCycles + CyclesPerByte * int64_t(size));

	const auto media = Analyser::Static::GetMedia(file);
	for(const auto &tape : media.tapes) {
		Storage::Tape::BinaryTapePlayer player(ClockRate);
		player.set_tape(std::make_shared<Storage::Tape::BudgetedTape>(tape, pulses), ~TargetPlatform::IntType(0));
		player.set_motor_control(true);
		player.run_for(Cycles(cycles));

		const auto serialiser = tape->limited_serialiser(pulses);
		if(reads_as_zx8081) {
			Storage::Tape::ZX8081::Parser zx8081;
			while(zx8081.find_next_file(*serialiser)) {
			}
		} else {
			Storage::Tape::ZXSpectrum::Parser spectrum(Storage::Tape::ZXSpectrum::MachineType::ZXSpectrum);
			while(spectrum.find_block(*serialiser)) {
				spectrum.get_block_body(*serialiser);
			}
		}
	}
	return 0;
}
