/*
 * Walks an Oric tape from one synchronisation to the next and turns each header and the data
 * behind it into a File. The parser reports the speed of each file, and the rest of that file is
 * read at that speed, strictly in tape order with nothing rewound. A candidate that fails a check
 * is dropped, and the search goes on from wherever reading stopped.
 */
#include "analyser/static/oric/Tape.hpp"

#include "storage/tape/parsers/Oric.hpp"

using namespace Analyser::Static::Oric;

namespace {

constexpr int SyncByte = 0x16;
constexpr int StartByte = 0x24;
constexpr size_t MaximumName = 16;

} // namespace

std::vector<File> Analyser::Static::Oric::GetFiles(Storage::Tape::TapeSerialiser &serialiser) {
	std::vector<File> files;
	Storage::Tape::Oric::Parser parser;

	while(!serialiser.is_at_end()) {
		const bool fast = parser.sync_and_get_encoding_speed(serialiser);
		const auto next = [&] { return parser.get_next_byte(serialiser, fast); };

		// At least two more syncs, then the start byte.
		const int first = next(), second = next();
		if(first != SyncByte || second != SyncByte) continue;
		int byte = next();
		while(byte == SyncByte && !serialiser.is_at_end())
			byte = next();
		if(byte != StartByte) continue;

		File file;
		next();
		next();
		const int data_type = next();
		const int launch_type = next();
		file.data_type = data_type == 0x00   ? File::ProgramType::BASIC
		                 : data_type == 0x80 ? File::ProgramType::MachineCode
		                                     : File::ProgramType::None;
		file.launch_type = launch_type == 0x80   ? File::ProgramType::BASIC
		                   : launch_type == 0xc7 ? File::ProgramType::MachineCode
		                                         : File::ProgramType::None;
		// Both addresses come high byte first, the end before the start: 0x05 then 0xff gives
		// 0x05ff.
		const int end_high = next(), end_low = next();
		const int start_high = next(), start_low = next();
		file.ending_address = uint16_t(((end_high & 0xff) << 8) | (end_low & 0xff));
		file.starting_address = uint16_t(((start_high & 0xff) << 8) | (start_low & 0xff));
		next();

		// A zero byte or a failed read, which is negative, ends the name early.
		while(file.name.size() < MaximumName) {
			const int character = next();
			if(character <= 0) break;
			file.name.push_back(char(character));
		}

		// A header whose end lies below its start states no length that can be read.
		const int length = int(file.ending_address) - int(file.starting_address) + 1;
		// The end address is inclusive, so 0x0500 to 0x05ff makes 256 bytes.
		if(length < 0) continue;
		file.data.reserve(size_t(length));
		for(int index = 0; index < length && !serialiser.is_at_end(); index++) {
			// A byte that can't be read is stored as 0xff, so the bytes after it keep their
			// offsets.
			const int data = next();
			file.data.push_back(data < 0 ? 0xff : uint8_t(data));
		}

		if(!serialiser.is_at_end()) files.push_back(std::move(file));
	}
	return files;
}
