// Tapes played through their parsers: the first byte of each input chooses the format, the rest is the
// file. Each tape found is played into a cassette port for a few frames' worth of time, as a machine
// would, and read by the Spectrum and ZX80/81 ROM parsers for a bounded number of pulses, as loaders
// and fast loaders would.

#include "analyser/static/StaticAnalyser.hpp"
#include "storage/tape/Tape.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "storage/tape/parsers/ZX8081.hpp"
#include "storage/tape/parsers/ZXSpectrum.hpp"

#include "FuzzFile.hpp"

#include <cstdint>
#include <string>

namespace {

const char *const extensions[] = {".tzx", ".csw", ".tap", ".p", ".o", ".cdt", ".tsx", ".81"};

// Enough for a header block and the start of what follows it, and few enough to keep each run quick.
constexpr uint64_t PulsesRead = 60'000;
constexpr int ClockRate = 3'500'000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if(!size) return 0;
	const std::string file = FuzzFile::write(extensions[data[0] % std::size(extensions)], data + 1, size - 1);

	const auto media = Analyser::Static::GetMedia(file);
	for(const auto &tape : media.tapes) {
		// Playback: a tenth of a second of emulated time, however the file's pulses are shaped.
		Storage::Tape::BinaryTapePlayer player(ClockRate);
		player.set_tape(tape, ~TargetPlatform::IntType(0));
		player.set_motor_control(true);
		player.run_for(Cycles(ClockRate / 10));

		auto serialiser = tape->limited_serialiser(PulsesRead);
		Storage::Tape::ZXSpectrum::Parser spectrum(Storage::Tape::ZXSpectrum::MachineType::ZXSpectrum);
		while(spectrum.find_block(*serialiser)) {
			spectrum.get_block_body(*serialiser);
		}

		serialiser->reset();
		Storage::Tape::ZX8081::Parser zx8081;
		while(!serialiser->is_at_end()) {
			zx8081.get_next_file(*serialiser);
		}
	}
	return 0;
}
