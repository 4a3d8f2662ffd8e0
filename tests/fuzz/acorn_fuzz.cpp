// The Acorn media against arbitrary input. The first byte chooses the format: 0 a UEF tape (plain or
// gzip-compressed), 1 a DFS disc, 2 a double-sided DFS disc, 3 an ADFS disc, 4 an ADFS hard disc, 5 a
// sideways ROM; the rest is the file. Each goes through media analysis, which reads tapes block by block
// through the Acorn tape parser and discs through their catalogues; every tape is then also played, for a
// number of pulses bounded by the file's length, into the bit shifter that the Electron's cassette interface uses.
// With VYBRM_FUZZ_SEEDS naming a folder, a small valid file of each format is written there first.

#include "FuzzFiles.hpp"
#include "analyser/acorn/AcornDiscs.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "storage/tape/AcornTapes.hpp"
#include "storage/tape/Tape.hpp"
#include "storage/tape/parsers/Acorn.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const char *const extensions[] = {".uef", ".ssd", ".dsd", ".adf", ".dat", ".rom"};

// What a tape of the input's length can hold: lead-in tones, then at most 40 pulses a byte (ten bits
// of 1200 baud, four pulses each), with room to spare; never more than about two minutes of signal.
constexpr uint64_t LeadInPulses = 8'192;
constexpr uint64_t PulsesPerByte = 64;
constexpr uint64_t MostPulses = 600'000;

struct BitCounter final : public Storage::Tape::Acorn::Shifter::Delegate {
	uint64_t bits = 0;
	void acorn_shifter_output_bit(int) override { ++bits; }
};

std::vector<uint8_t> seed(size_t format) {
	using namespace AcornDiscs;
	AcornTapes::Block block;
	block.data = basic_program();
	ADFSDisc adfs;
	adfs.files = {{"Prog", basic_program()}};
	switch(format) {
	case 0:
		return AcornTapes::uef_of({block});
	case 1:
	case 2:
		return dfs_image("SEED", {{"MENU", basic_program()}}, 0, 2);
	case 3:
	case 4:
		return adfs.image();
	default: {
		std::vector<uint8_t> rom(16384, 0);
		const uint8_t header[] = {0x4c, 0x00, 0x80, 0x4c, 0x00, 0x80, 0x82, 0x08, 0x00, '(', 'C', ')'};
		std::copy(std::begin(header), std::end(header), rom.begin());
		return rom;
	}
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	const char *const seeds = std::getenv("VYBRM_FUZZ_SEEDS");
	if(seeds && *seeds) {
		for(size_t index = 0; index < std::size(extensions); index++) {
			std::vector<uint8_t> bytes{uint8_t(index)};
			const auto body = seed(index);
			bytes.insert(bytes.end(), body.begin(), body.end());
			std::ofstream stream(std::filesystem::path(seeds) / ("seed" + std::to_string(index)), std::ios::binary);
			stream.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
		}
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if(!size) return 0;
	const std::string file = FuzzFiles::write(extensions[data[0] % std::size(extensions)], data + 1, size - 1);

	const auto analysis = Analyser::Static::Analyse(file);
	for(const auto &tape : analysis.media.tapes) {
		auto serialiser = tape->limited_serialiser(std::min(MostPulses, LeadInPulses + PulsesPerByte * size));
		Storage::Tape::Acorn::Shifter shifter;
		BitCounter counter;
		shifter.set_delegate(&counter);
		// The pulses the cursor holds ready go to the shifter together, as many as a pulse at a time.
		while(!serialiser->is_at_end()) {
			const auto held = serialiser->held_pulses();
			if(held.empty()) {
				shifter.process_pulse(serialiser->get_next_pulse());
				continue;
			}
			shifter.process_pulses(held);
			serialiser->take_held_pulses(held.size());
		}
	}
	return 0;
}
