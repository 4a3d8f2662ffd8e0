#include "analyser/static/acorn/Tape.hpp"

#include "storage/tape/BudgetedTape.hpp"
#include "storage/tape/Tape.hpp"
#include "storage/tape/formats/UEF.hpp"
#include "storage/tape/parsers/Acorn.hpp"

#include <algorithm>
#include <optional>

using namespace Analyser::Static::Acorn;

namespace {

using Storage::Tape::TapeSerialiser;
using Parser = Storage::Tape::Acorn::Parser;

// Block flag bits.
constexpr uint8_t LastBlock = 0x80;
constexpr uint8_t EmptyBlock = 0x40;
constexpr uint8_t Protected = 0x01;

// Reads up to the next block's sync byte: ten 1 bits of carrier, then a 0 start bit, 0x2A least
// significant bit first and a 1 stop bit.
void find_block(Parser &parser, TapeSerialiser &serialiser) {
	int window = 0;
	parser.seek(serialiser, window, 0x3ff);
	parser.seek(serialiser, window, 0x254);
}

// The stored CRC, most significant byte first, against the one computed over the bytes before it.
bool crc_matches(Parser &parser, TapeSerialiser &serialiser) {
	const uint16_t computed = parser.get_crc();
	const int high = parser.get_next_byte(serialiser) & 0xff;
	const int low = parser.get_next_byte(serialiser) & 0xff;
	return computed == uint16_t((high << 8) | low);
}

// The next block whose header checks out and whose bytes all framed, or nothing for one that didn't.
std::optional<File::Chunk> next_block(Parser &parser, TapeSerialiser &serialiser) {
	find_block(parser, serialiser);
	parser.reset_crc();
	parser.reset_error_flag();

	File::Chunk chunk;
	// The name ends at a zero byte or after ten bytes; a byte that doesn't frame is kept as 0xFF.
	for(int index = 0; index < 10 && !parser.is_at_end(serialiser); index++) {
		const int byte = parser.get_next_byte(serialiser);
		if(!byte) break;
		chunk.name.push_back(char(byte < 0 ? 0xff : byte));
	}

	chunk.load_address = parser.get_next_word(serialiser);
	chunk.execution_address = parser.get_next_word(serialiser);
	chunk.block_number = uint16_t(parser.get_next_short(serialiser));
	chunk.block_length = uint16_t(parser.get_next_short(serialiser));
	chunk.block_flag = uint8_t(parser.get_next_byte(serialiser));
	chunk.next_address = parser.get_next_word(serialiser);

	chunk.header_crc_matched = crc_matches(parser, serialiser);
	if(!chunk.header_crc_matched) return std::nullopt;

	if(!chunk.block_length || (chunk.block_flag & EmptyBlock)) {
		chunk.data_crc_matched = true;
	} else {
		parser.reset_crc();
		for(int index = 0; index < chunk.block_length; index++) {
			chunk.data.push_back(uint8_t(parser.get_next_byte(serialiser)));
		}
		chunk.data_crc_matched = crc_matches(parser, serialiser);
	}

	// A bad data CRC alone leaves the block in: the analyser looks at its bytes, not their exactness.
	if(parser.get_error_flag()) return std::nullopt;
	return chunk;
}

} // namespace

std::vector<File> Analyser::Static::Acorn::files_from_tape(TapeSerialiser &serialiser, size_t most_files) {
	Parser parser;
	std::vector<File> files;
	File file;
	const auto finish = [&] {
		const auto &first = file.chunks.front();
		file.name = first.name;
		file.load_address = first.load_address;
		file.execution_address = first.execution_address;
		if(file.chunks.back().block_flag & Protected) file.flags |= File::ExecuteOnly;
		for(const auto &chunk : file.chunks)
			file.data.insert(file.data.end(), chunk.data.begin(), chunk.data.end());
		files.push_back(std::move(file));
		file = File();
	};

	// Files are assembled as their blocks arrive, so that reading can stop once enough are complete.
	while(files.size() < most_files && !serialiser.is_at_end()) {
		auto block = next_block(parser, serialiser);
		if(!block) continue;

		// A file interrupted by another block number isn't complete; that block may begin the next file.
		if(!file.chunks.empty() && block->block_number != uint16_t(file.chunks.size())) file.chunks.clear();

		// A file starts at block 0.
		if(file.chunks.empty() && block->block_number) continue;
		file.chunks.push_back(std::move(*block));
		if(file.chunks.back().block_flag & LastBlock) finish();
	}

	// A file that runs out of blocks is complete.
	if(files.size() < most_files && !file.chunks.empty()) finish();
	return files;
}

std::unique_ptr<TapeSerialiser> Analyser::Static::Acorn::analysis_serialiser(Storage::Tape::Tape &tape,
                                                                             uint64_t file_bytes) {
	// A 300-baud byte is ten bits of up to eight cycles each, two pulses a cycle.
	constexpr uint64_t PulsesPerByte = 10 * 8 * 2;

	// The longest first file: the 32KB of a BBC Micro or an Electron in one file, its blocks' headers and
	// the carrier between them adding under a quarter as much again.
	constexpr uint64_t LongestFirstFile = 40 * 1024;

	// A UEF is measured by its inflated bytes, which its chunks are read from, but by no more than sixteen
	// times its file: recorded data deflates by a few times, whereas a stream of repeated bytes inflates a
	// thousandfold, so that a file of a few kilobytes would otherwise buy hours of listening.
	constexpr uint64_t MostInflation = 16;
	if(const auto *const uef = Storage::Tape::format_as<Storage::Tape::UEF>(tape)) {
		const uint64_t inflated = uef->inflated_size();
		file_bytes = file_bytes ? std::min(inflated, file_bytes * MostInflation) : inflated;
	}
	return tape.limited_serialiser(Storage::Tape::analysis_pulse_budget(LongestFirstFile, PulsesPerByte, file_bytes));
}
