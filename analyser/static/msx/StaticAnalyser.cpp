#include "analyser/static/msx/StaticAnalyser.hpp"

#include "analyser/static/disassembler/AddressMapper.hpp"
#include "analyser/static/disassembler/Z80.hpp"
#include "analyser/static/msx/Cartridge.hpp"
#include "analyser/static/msx/Tape.hpp"
#include "analyser/static/msx/Target.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>

using namespace Analyser::Static;

namespace {

using CartridgeType = MSX::Cartridge::Type;
using Segment = Storage::Cartridge::Cartridge::Segment;

constexpr size_t PageSize = 8192;

std::unique_ptr<MSX::Target> make_target() {
	auto target = std::make_unique<MSX::Target>();
	target->has_disk_drive = false;
	target->has_msx_music = true;
	target->model = MSX::Target::Model::MSX2;
	target->region = MSX::Target::Region::USA;
	target->confidence = 0.5f;
	return target;
}

struct Guess {
	CartridgeType type;
	float confidence;
};

// A mega-ROM pages its banks by storing to fixed addresses, which differ by mapper; its start-up code,
// in the first page, shows which it uses. A mapper that takes 60% or more of those stores is proposed
// alone; otherwise every one is.
std::vector<Guess> guess_mappers(const std::vector<uint8_t> &data, uint16_t start_address) {
	const std::vector<uint8_t> first_page(data.begin(), data.begin() + PageSize);
	const auto mapper = Disassembler::OffsetMapper(start_address);
	const uint16_t entry = uint16_t(data[2] | (data[3] << 8));
	const auto disassembly =
	    Disassembler::DisassembleZ80(first_page, mapper, {entry}, Disassembler::Approach::Exhaustive);

	std::map<uint16_t, int> stores;
	for(const auto &instruction : disassembly.instructions) {
		using Instruction = Disassembler::InstructionZ80;
		if(instruction.operation == Instruction::Operation::LD && instruction.source == Instruction::Location::A &&
		   instruction.destination == Instruction::Location::Absolute) {
			++stores[uint16_t(instruction.operand)];
		}
	}
	const auto count = [&](std::initializer_list<uint16_t> addresses) {
		int total = 0;
		for(const auto address : addresses)
			total += stores[address];
		return total;
	};

	struct Sum {
		CartridgeType type;
		int stores;
	};
	const std::array<Sum, 4> sums = {{
	    {CartridgeType::ASCII8kb, count({0x6000, 0x6800, 0x7000, 0x7800})},
	    {CartridgeType::ASCII16kb, count({0x6000, 0x7000, 0x77ff})},
	    {CartridgeType::Konami, count({0x6000, 0x8000, 0xa000})},
	    {CartridgeType::KonamiWithSCC, count({0x5000, 0x7000, 0x9000, 0xb000})},
	}};
	int total = 0;
	for(const auto &sum : sums)
		total += sum.stores;

	// Start-up code that pages nothing at a known address leaves nothing to divide by: every mapper is
	// then equally likely, and none is favoured.
	const auto holds_majority = [&](const Sum &sum) { return total && (5 * sum.stores) / (3 * total); };
	std::vector<Guess> guesses;
	for(const auto &sum : sums) {
		const bool rival_holds_majority = std::any_of(
		    sums.begin(), sums.end(), [&](const Sum &rival) { return &rival != &sum && holds_majority(rival); });
		if(rival_holds_majority) continue;
		guesses.push_back({sum.type, total ? float(sum.stores) / float(total) : 0.0f});
	}
	return guesses;
}

void add_cartridge_targets(const Storage::Cartridge::Cartridge &cartridge, TargetList &targets) {
	const auto &segments = cartridge.get_segments();
	if(segments.size() != 1) return;
	const auto &data = segments.front().data;
	const size_t size = data.size();

	// Whole pages of 8 KB, plus at most a 64-byte header that some dumps carry.
	if(size < PageSize || size % PageSize > 64) return;

	// The BIOS looks for "AB" at the start of each 16 KB page; a cartridge is found from 0x4000 or,
	// when it carries its own page 0, from 0.
	uint16_t start_address = 0;
	if(data[0] == 'A' && data[1] == 'B') {
		start_address = 0x4000;
	} else if(size >= 32768 && data[0x4000] == 'A' && data[0x4001] == 'B') {
		start_address = 0;
	} else {
		return;
	}

	std::vector<Guess> guesses;
	if(size <= 0xc000) {
		guesses.push_back({CartridgeType::None, 1.0f});
	} else {
		guesses = guess_mappers(data, start_address);
	}

	const size_t whole_pages = size - size % PageSize;
	for(const auto &guess : guesses) {
		auto target = make_target();
		target->confidence = guess.confidence;
		target->model = size <= 0xbfff ? MSX::Target::Model::MSX1 : MSX::Target::Model::MSX2;

		std::vector<Segment> kept;
		kept.emplace_back(start_address, int64_t(start_address) + int64_t(whole_pages),
		                  std::vector<uint8_t>(data.begin(), data.begin() + std::ptrdiff_t(whole_pages)));
		if(guess.type == CartridgeType::None) {
			target->media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::move(kept)));
		} else {
			target->media.cartridges.push_back(std::make_shared<MSX::Cartridge>(std::move(kept), guess.type));
		}
		targets.push_back(std::move(target));
	}
}

} // namespace

TargetList Analyser::Static::MSX::GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType,
                                             bool) {
	TargetList targets;
	for(const auto &cartridge : media.cartridges)
		add_cartridge_targets(*cartridge, targets);

	// Tapes and disks share one target; the last tape with files says what to type, which its first file
	// decides, so listening stops there. Nor is a tape listened to for longer than its file, or a real
	// first file, could hold: a few bytes of block headers can claim hours of tone.
	std::error_code error;
	const uintmax_t file_bytes = std::filesystem::file_size(file_name, error);
	const uint64_t budget =
	    Storage::Tape::analysis_pulse_budget(LongestFirstFile, PulsesPerByte, error ? 0 : file_bytes);
	auto target = make_target();
	for(const auto &tape : media.tapes) {
		const auto files = GetFiles(tape, budget, 1);
		if(files.empty()) continue;

		switch(files.front().type) {
		case File::Type::Binary:
			target->load_command = L"BLOAD\"CAS:\",R\r";
			break;
		case File::Type::TokenisedBASIC:
			target->load_command = L"CLOAD\rRUN\r";
			break;
		case File::Type::ASCII:
			target->load_command = L"RUN\"CAS:\r";
			break;
		}
		target->media.tapes.push_back(tape);
	}
	if(!target->media.tapes.empty()) target->region = MSX::Target::Region::Europe;

	target->media.disks = media.disks;
	target->has_disk_drive = !media.disks.empty();
	if(!target->media.empty()) targets.push_back(std::move(target));
	return targets;
}
