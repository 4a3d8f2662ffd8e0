#include "analyser/static/thomsonmo/StaticAnalyser.hpp"

#include "analyser/static/thomsonmo/Target.hpp"
#include "storage/tape/BudgetedTape.hpp"
#include "storage/tape/formats/K7.hpp"
#include "storage/tape/parsers/Thomson.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

using namespace Analyser::Static;
using MOTarget = Thomson::MOTarget;

namespace {

// Only the first file (or block) decides. A byte is eight bits of at most two half-waves, and the longest
// first file fills an MO6's 64KB with its blocks' framing; a LEP recording makes the same half-waves as
// the signal it holds. Listening goes no further than a real tape holds up to that file's end.
constexpr uint64_t PulseBudget = Storage::Tape::analysis_pulse_budget(72 * 1024, 16);

// Titles that run only on the MO5, found by text in the first file's data.
constexpr std::string_view MO5Titles[] = {"PULSAR II", "ELIMINATOR"};

const wchar_t *const LoadMachineCode = L"LOADM\"\",,R";

bool contains(const std::vector<uint8_t> &data, std::string_view text) {
	return std::search(data.begin(), data.end(), text.begin(), text.end(),
	                   [](uint8_t byte, char c) { return byte == uint8_t(c); }) != data.end();
}

// Reads the tape's first file (or, lacking one, its first block) from `source`, which gives the
// parser's files and blocks in turn: the command that loads it, and whether the software needs the MO5.
template <typename SourceT> bool inspect(SourceT &source, MOTarget &target) {
	while(!source.is_at_end()) {
		const auto file = source.get_file();
		if(!file) continue;

		target.load_command = file->type == 0 ? L"RUN\"" : LoadMachineCode;
		for(const auto title : MO5Titles) {
			if(contains(file->data, title)) {
				target.model = MOTarget::Model::MO5v11;
				break;
			}
		}
		return true;
	}

	// No file header, but maybe a block of a program saved without one.
	source.reset();
	if(source.get_block()) {
		target.load_command = LoadMachineCode;
		return true;
	}
	return false;
}

using Storage::Tape::Thomson::Parser;
using Storage::Tape::Thomson::RecordedBits;

// The parser on a tape's pulses.
struct PulseSource {
	Parser parser;
	Storage::Tape::TapeSerialiser &serialiser;

	bool is_at_end() const { return serialiser.is_at_end(); }
	void reset() { serialiser.reset(); }
	auto get_file() { return parser.get_file(serialiser); }
	auto get_block() { return parser.get_block(serialiser); }
};

// The parser on the bits a recording's bytes make.
struct RecordedSource {
	Parser parser;
	RecordedBits bits;

	bool is_at_end() const { return bits.is_at_end(); }
	void reset() { bits.reset(); }
	auto get_file() { return parser.get_file(bits); }
	auto get_block() { return parser.get_block(bits); }
};

bool inspect_tape(const std::shared_ptr<Storage::Tape::Tape> &tape, MOTarget &target) {
	Storage::Tape::BudgetedTape budgeted(tape, PulseBudget);
	constexpr auto Level = Storage::Tape::Tape::Pulse::Low;

	// A ".k7" file plays its bytes' bits as MO half-waves, which the parser reads back as those bits
	// whenever the bit length it measures from the tape's start lies between a short half-wave and a long
	// one: then they are read from the bytes instead, saving the making and measuring of every pulse.
	using Storage::Tape::K7;
	uint64_t budget = PulseBudget;
	if(const auto *const k7 = Storage::Tape::format_as<K7>(*tape, budget)) {
		const int bit_length = Parser(Level).find_bit_length(*budgeted.serialiser());
		if(Parser::reads_half_waves_as_bits(bit_length, K7::MOLongHalfWave, K7::MOShortHalfWave)) {
			// Each byte is at least eight half-waves, so no more bytes than this can be heard.
			const size_t most_bytes = size_t(std::min<uint64_t>(budget / 8 + 1, SIZE_MAX));
			RecordedSource source{Parser(Level), RecordedBits(k7->played_bytes(most_bytes), budget)};
			return inspect(source, target);
		}
	}

	const auto serialiser = budgeted.serialiser();
	PulseSource source{Parser(Level), *serialiser};
	return inspect(source, target);
}

} // namespace

bool Analyser::Static::Thomson::IsMOCartridge(const std::vector<uint8_t> &segment) {
	constexpr size_t BankSize = 16384;
	if(segment.empty() || segment.size() % BankSize) return false;

	const uint16_t reset = uint16_t((segment[0x3ffe] << 8) | segment[0x3fff]);
	if(reset < 0xb000 || reset > 0xefe0) return false;

	for(size_t offset = 0x3fe0; offset <= 0x3ff2; offset++) {
		if(segment[offset] == 0x04) return true;
		if(segment[offset] >= 0x80) return false;
	}
	return segment[0x3ff3] == 0x04;
}

TargetList Analyser::Static::Thomson::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType,
                                                 bool is_confident) {
	auto target = std::make_unique<MOTarget>();

	if(!media.tapes.empty() && inspect_tape(media.tapes.front(), *target)) {
		target->media.tapes = media.tapes;

		// Past the MO5, the start-up menu wants option 2 (BASIC) first.
		if(target->model > MOTarget::Model::MO5v11)
			target->load_command = L"2" + std::wstring(16, L' ') + target->load_command;
		target->load_command += L"\n";
	}

	if(!media.disks.empty()) {
		target->floppy = MOTarget::Floppy::CD90_640;
		target->media.disks = media.disks;
		target->load_command = L"2";
	}

	if(target->media.empty() && is_confident) target->media = media;
	if(!target->media.cartridges.empty()) target->model = MOTarget::Model::MO5v11;

	TargetList targets;
	if(!target->media.empty()) targets.push_back(std::move(target));
	return targets;
}
