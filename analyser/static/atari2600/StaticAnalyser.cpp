// A 2600 cartridge's paging scheme is seen in what its code touches: most schemes switch banks when the
// program accesses fixed addresses at the top of the cartridge's 4 KB window (the hotspots), so the
// code of the bank that is present at power-on is disassembled from its vectors and its accesses
// counted. The image's size narrows the candidates first.

#include "analyser/static/atari2600/StaticAnalyser.hpp"

#include "analyser/static/atari2600/Target.hpp"
#include "analyser/static/disassembler/Disassembler6502.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <algorithm>
#include <optional>
#include <set>

using namespace Analyser::Static;

namespace {

using Target = Atari2600::Target;
using PagingModel = Target::PagingModel;
using Disassembler::Disassembly6502;
using Instruction = Disassembler::Instruction6502;

constexpr size_t WindowSize = 4096;

uint16_t word(const std::vector<uint8_t> &bytes, size_t offset) {
	return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

// A 2 KB cartridge sits at 0x1800 in its window, mirrored through the address space. CommaVid's
// cartridges carry RAM that the program writes through pointers.
PagingModel paging_for_2k(const std::vector<uint8_t> &image) {
	const auto entry = [&](size_t offset) { return uint16_t(((image[offset + 1] & 0x1f) << 8) | image[offset]); };
	const uint16_t reset = entry(0x7fc), interrupt = entry(0x7fe);
	if(reset < 0x1800 || interrupt < 0x1800) return PagingModel::None;

	const auto disassembly = Disassembler::Disassemble6502(
	    image, [](uint16_t address) { return size_t(int(address & 0x1fff) - 0x1800); }, {reset, interrupt});
	const bool stores_through_pointers =
	    std::any_of(disassembly.instructions.begin(), disassembly.instructions.end(), [](const auto &decoded) {
		    const auto &instruction = decoded.second;
		    return instruction.operation == Instruction::Operation::STA &&
		           (instruction.addressing_mode == Instruction::AddressingMode::Indirect ||
		            instruction.addressing_mode == Instruction::AddressingMode::IndexedIndirectX ||
		            instruction.addressing_mode == Instruction::AddressingMode::IndirectIndexedY);
	    });
	return stores_through_pointers ? PagingModel::CommaVid : PagingModel::None;
}

// The code of the last 4 KB, which holds the vectors at power-on; the cartridge answers only while A12
// is set. Disassembled only when a rule asks.
class LastWindow {
public:
	explicit LastWindow(const std::vector<uint8_t> &image) : image_(image) {}

	const Disassembly6502 &disassembly() {
		if(!disassembly_) {
			const std::vector<uint8_t> window(image_.end() - WindowSize, image_.end());
			const uint16_t reset = word(image_, image_.size() - 4), interrupt = word(image_, image_.size() - 2);
			disassembly_ = Disassembler::Disassemble6502(
			    window, [](uint16_t address) { return (address & 0x1000) ? size_t(address & 0x0fff) : WindowSize; },
			    {reset, interrupt});
		}
		return *disassembly_;
	}

	// The distinct addresses inside the image that the code reads, writes or modifies and that satisfy
	// `test`.
	template <typename Test> size_t internal_accesses(Test test) {
		const auto &found = disassembly();
		std::set<uint16_t> accesses = found.internal_writes;
		accesses.insert(found.internal_reads.begin(), found.internal_reads.end());
		accesses.insert(found.internal_modifies.begin(), found.internal_modifies.end());
		return size_t(std::count_if(accesses.begin(), accesses.end(), test));
	}

	bool writes(uint16_t address) { return disassembly().external_writes.count(address); }

private:
	const std::vector<uint8_t> &image_;
	std::optional<Disassembly6502> disassembly_;
};

PagingModel paging_for_8k(const std::vector<uint8_t> &image, LastWindow &window) {
	// Activision's cartridges start in their first bank, whose vectors both point at 0xF000, and begin
	// with SEI.
	static constexpr uint8_t first_bank_vectors[] = {0x00, 0xf0, 0x00, 0xf0};
	const auto has_first_bank_vectors = [&](size_t offset) {
		return std::equal(std::begin(first_bank_vectors), std::end(first_bank_vectors),
		                  image.begin() + ptrdiff_t(offset));
	};
	if(has_first_bank_vectors(0xffc) && !has_first_bank_vectors(0x1ffc) && image[0] == 0x78) {
		return PagingModel::ActivisionStack;
	}

	// Atari's 8 KB scheme switches at 0x1FF8 and 0x1FF9; Parker Brothers' at 0x1FE0 to 0x1FF7;
	// Tigervision's by writes to 0x3F.
	const size_t f8 = window.internal_accesses([](uint16_t address) { return (address & 0x1ffe) == 0x1ff8; });
	const size_t parker_brothers = window.internal_accesses(
	    [](uint16_t address) { return (address & 0x1fff) >= 0x1fe0 && (address & 0x1fff) <= 0x1ff7; });
	const auto &external_writes = window.disassembly().external_writes;
	const size_t tigervision = size_t(std::count_if(external_writes.begin(), external_writes.end(),
	                                                [](uint16_t address) { return (address & 0x1fff) == 0x3f; }));
	if(parker_brothers > f8) return PagingModel::ParkerBros;
	if(tigervision > f8) return PagingModel::Tigervision;
	return PagingModel::Atari8k;
}

PagingModel paging_for_16k(LastWindow &window) {
	// Atari's 16 KB scheme switches at 0x1FF6 to 0x1FF9; M-Network's at 0x1FE0 to 0x1FE7 and 0x1FE8 to
	// 0x1FEB, within a wider span.
	const auto in = [](uint16_t low, uint16_t high) {
		return [low, high](uint16_t address) { return (address & 0x1fff) >= low && (address & 0x1fff) <= high; };
	};
	const size_t f6 = window.internal_accesses(in(0x1ff6, 0x1ff9));
	const size_t m_network = window.internal_accesses(in(0x1fe0, 0x1ffa));
	return m_network > f6 ? PagingModel::MNetwork : PagingModel::Atari16k;
}

void determine_paging(const std::vector<uint8_t> &image, Target &target) {
	if(image.size() == 2048) {
		target.paging_model = paging_for_2k(image);
		return;
	}

	LastWindow window(image);
	switch(image.size()) {
	case 8192:
		target.paging_model = paging_for_8k(image, window);
		break;
	case 10495:
		target.paging_model = PagingModel::Pitfall2;
		break;
	case 12288:
		target.paging_model = PagingModel::CBSRamPlus;
		break;
	case 16384:
		target.paging_model = paging_for_16k(window);
		break;
	case 32768:
		target.paging_model = PagingModel::Atari32k;
		break;
	case 65536:
		target.paging_model = window.writes(0x3f) ? PagingModel::Tigervision : PagingModel::MegaBoy;
		break;
	default:
		break;
	}
	// CBS RAM Plus and M-Network cartridges carry RAM of their own schemes.
	if(target.paging_model == PagingModel::CBSRamPlus || target.paging_model == PagingModel::MNetwork) return;

	// The superchip's RAM is written at 0x1000 to 0x107F and read back at 0x1080 to 0x10FF, so a dump
	// shows the same unwritten bytes in both halves. An image too short to hold both has none.
	target.uses_superchip = image.size() >= 256 && std::equal(image.begin(), image.begin() + 128, image.begin() + 128);

	// Tigervision's scheme fits cartridges of other sizes too.
	if(target.paging_model == PagingModel::None && image.size() > WindowSize && window.writes(0x3f)) {
		target.paging_model = PagingModel::Tigervision;
	}
}

} // namespace

TargetList Analyser::Static::Atari2600::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType,
                                                   bool) {
	auto target = std::make_unique<Target>();
	target->confidence = 0.5f;
	target->media.cartridges = media.cartridges;

	if(!media.cartridges.empty() && media.cartridges.front()->get_segments().size() == 1) {
		determine_paging(media.cartridges.front()->get_segments().front().data, *target);
	}

	TargetList targets;
	targets.push_back(std::move(target));
	return targets;
}
