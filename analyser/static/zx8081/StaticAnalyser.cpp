#include "analyser/static/zx8081/StaticAnalyser.hpp"

#include "analyser/static/zx8081/Target.hpp"
#include "storage/tape/parsers/ZX8081.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

using namespace Analyser::Static;

namespace {

constexpr TargetPlatform::IntType ZX80 = 0x0800'0000;
constexpr TargetPlatform::IntType ZX81 = 0x1000'0000;

} // namespace

TargetList ZX8081::GetTargets(const Media &media, const std::string &file_name,
                              TargetPlatform::IntType potential_platforms, bool) {
	TargetList targets;
	if(media.tapes.empty()) return targets;

	// Only the first program decides, and it is looked for within what a real recording of the file's
	// length could hold: a bit is a gap and up to nine waves of two pulses. A program is the machine's
	// memory saved from 0x4009 on, under 48KB with the largest RAM pack.
	constexpr uint64_t PulsesPerByte = 8 * 19;
	constexpr uint64_t LongestProgram = 48 * 1024;
	std::error_code error;
	const uintmax_t file_bytes = std::filesystem::file_size(file_name, error);
	auto serialiser = media.tapes.front()->limited_serialiser(
	    Storage::Tape::analysis_pulse_budget(LongestProgram, PulsesPerByte, error ? 0 : file_bytes));
	Storage::Tape::ZX8081::Parser parser;
	const auto file = parser.find_next_file(*serialiser);
	if(!file) return targets;

	auto target = std::make_unique<Target>();
	// The file's extension says which machine when it can; otherwise the program itself does.
	switch(potential_platforms & (ZX80 | ZX81)) {
	case ZX80:
		target->is_ZX81 = false;
		break;
	case ZX81:
		target->is_ZX81 = true;
		break;
	default:
		target->is_ZX81 = file->is_zx81;
		break;
	}

	// An unexpanded machine has 1KB of RAM; a longer program needs the 16KB pack.
	target->memory_model = file->data.size() > 1024 ? Target::MemoryModel::SixteenKB : Target::MemoryModel::Unexpanded;
	target->media.tapes = media.tapes;

	// LOAD with an empty name on the ZX81 (J, then two quotes); on the ZX80, LOAD alone (W).
	target->load_command = target->is_ZX81 ? L"J\"\"\n" : L"W\n";

	targets.push_back(std::move(target));
	return targets;
}
