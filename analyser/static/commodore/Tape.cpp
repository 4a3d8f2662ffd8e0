#include "analyser/static/commodore/Tape.hpp"

#include "storage/tape/Tape.hpp"
#include "storage/tape/parsers/Commodore.hpp"

using namespace Analyser::Static::Commodore;

namespace {

// A byte is a start marker and nine bits of two waves each, two pulses a wave, and every block is
// recorded twice; the longest first file is a Plus/4 program of under 64KB. Listening goes no further
// than a real tape holds up to that file's end: a file after such a first one is beyond it.
constexpr uint64_t PulsesPerByte = 2 * 20 * 2;
constexpr uint64_t LongestFirstFile = 64 * 1024;
constexpr uint64_t PulseBudget = Storage::Tape::analysis_pulse_budget(LongestFirstFile, PulsesPerByte);

File file_from(const Storage::Tape::Commodore::Header &header, File::Type type) {
	File file;
	file.name = header.name;
	file.raw_name = header.raw_name;
	file.starting_address = header.starting_address;
	file.ending_address = header.ending_address;
	file.type = type;
	return file;
}

} // namespace

std::unique_ptr<Storage::Tape::TapeSerialiser>
Analyser::Static::Commodore::analysis_serialiser(Storage::Tape::Tape &tape, TargetPlatform::Type platform) {
	// A program file plays at the rate of the machine it is played to, so each machine's pass hears it
	// as that machine would.
	return tape.limited_serialiser(PulseBudget, platform);
}

std::vector<File> Analyser::Static::Commodore::GetFiles(Storage::Tape::TapeSerialiser &serialiser,
                                                        TargetPlatform::Type platform) {
	using Header = Storage::Tape::Commodore::Header;
	Storage::Tape::Commodore::Parser parser(platform);
	std::vector<File> files;

	auto header = parser.get_next_header(serialiser);
	while(!serialiser.is_at_end()) {
		if(!header) {
			header = parser.get_next_header(serialiser);
			continue;
		}

		switch(header->type) {
		case Header::RelocatableProgram:
		case Header::NonRelocatableProgram:
			if(const auto data = parser.get_next_data(serialiser)) {
				File file =
				    file_from(*header, header->type == Header::RelocatableProgram ? File::RelocatableProgram
				                                                                  : File::NonRelocatableProgram);
				file.data = data->data;
				files.push_back(std::move(file));
			}
			header = parser.get_next_header(serialiser);
			break;

		case Header::DataSequenceHeader: {
			// The data follow in blocks of their own, up to the next header of any other kind.
			File file = file_from(*header, File::DataSequence);
			file.data = header->data;
			header.reset();
			while(!serialiser.is_at_end()) {
				header = parser.get_next_header(serialiser);
				if(!header) continue;
				if(header->type != Header::DataBlock) break;
				file.data.insert(file.data.end(), header->data.begin(), header->data.end());
				header.reset();
			}
			files.push_back(std::move(file));
		} break;

		default:
			header = parser.get_next_header(serialiser);
			break;
		}
	}
	return files;
}
