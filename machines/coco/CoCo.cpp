#include "machines/coco/ConcreteMachine.hpp"

namespace Tandy::CoCo {

namespace {

// The ROM request: BASIC by model and version, Extended BASIC optional unless Disk BASIC needs it.
ROM::Request rom_request(const Analyser::Static::TandyCoCo::Target &target, bool has_disk_drive) {
	using Target = Analyser::Static::TandyCoCo::Target;
	using Name = ROM::Name;

	if(target.model == Target::Model::Dragon) {
		if(target.memory_size == Target::MemorySize::SixtyFourKB) {
			return ROM::Request(Name::Dragon64ROM1) && ROM::Request(Name::Dragon64ROM2);
		}
		return ROM::Request(Name::Dragon32BASIC);
	}

	ROM::Request colour_basic;
	switch(target.rom_version) {
	case Target::ROMVersion::V10:
		colour_basic = ROM::Request(Name::CoCoColourBASIC10);
		break;
	case Target::ROMVersion::V11:
		colour_basic = ROM::Request(Name::CoCoColourBASIC11);
		break;
	case Target::ROMVersion::V12:
		colour_basic = ROM::Request(Name::CoCoColourBASIC12);
		break;
	case Target::ROMVersion::V13:
		colour_basic = ROM::Request(Name::CoCoColourBASIC13);
		break;
	case Target::ROMVersion::V11OrAbove:
		colour_basic = ROM::Request(Name::CoCoColourBASIC11) || ROM::Request(Name::CoCoColourBASIC12);
		break;
	default:
		colour_basic = ROM::Request(Name::CoCoColourBASIC11) || ROM::Request(Name::CoCoColourBASIC12) ||
		               ROM::Request(Name::CoCoColourBASIC10);
		break;
	}

	const ROM::Request extended_basic =
	    ROM::Request(Name::CoCoExtendedBASIC10) || ROM::Request(Name::CoCoExtendedBASIC11);
	if(!has_disk_drive) return extended_basic.make_optional() && colour_basic;

	const ROM::Request disk_basic = ROM::Request(Name::CoCoDiskBASIC10) || ROM::Request(Name::CoCoDiskBASIC11) ||
	                                ROM::Request(Name::CoCoDiskBASIC21);
	return extended_basic && disk_basic && colour_basic;
}

// The first of `names` that the map holds.
const std::vector<uint8_t> *first_of(const ROM::Map &map, std::initializer_list<ROM::Name> names) {
	for(const auto name : names) {
		if(const auto found = map.find(name); found != map.end()) return &found->second;
	}
	return nullptr;
}

} // namespace

template <bool is_dragon, bool has_disk_drive>
void ConcreteMachine<is_dragon, has_disk_drive>::install_roms(const Target &target,
                                                              const ROMMachine::ROMFetcher &rom_fetcher) {
	using Name = ROM::Name;
	const ROM::Request request = rom_request(target, has_disk_drive);
	auto roms = rom_fetcher(request);
	if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

	// Bank 0: BASIC ends at the bank's end (an 8 KB Colour BASIC at 0xA000), Extended BASIC at its start.
	auto &rom = sam_.rom();
	rom.fill(0xff);
	const auto copy_to_end = [](const std::vector<uint8_t> &image, uint8_t *bank) {
		const size_t size = std::min<size_t>(image.size(), 0x4000);
		std::copy_n(image.end() - ptrdiff_t(size), size, bank + 0x4000 - size);
	};
	if(const auto *basic =
	       first_of(roms, {Name::Dragon64ROM1, Name::Dragon32BASIC, Name::CoCoColourBASIC13, Name::CoCoColourBASIC12,
	                       Name::CoCoColourBASIC11, Name::CoCoColourBASIC10})) {
		copy_to_end(*basic, rom.data());
	}
	if(const auto *extended = first_of(roms, {Name::CoCoExtendedBASIC11, Name::CoCoExtendedBASIC10})) {
		std::copy_n(extended->begin(), std::min<size_t>(extended->size(), 0x2000), rom.begin());
	}

	// Bank 1: the Dragon 64's second ROM, or else a copy of bank 0 so that P1 changes nothing.
	if(const auto *second = first_of(roms, {Name::Dragon64ROM2})) {
		std::fill(rom.begin() + 0x4000, rom.end(), 0xff);
		copy_to_end(*second, rom.data() + 0x4000);
	} else {
		std::copy_n(rom.begin(), 0x4000, rom.begin() + 0x4000);
	}

	if(const auto *disk = first_of(roms, {Name::CoCoDiskBASIC21, Name::CoCoDiskBASIC11, Name::CoCoDiskBASIC10})) {
		sam_.set_cartridge(*disk);
	}
	sam_.update_memory_map();
}

// Stands in for the ROM's half-wave timer: measures, in tape clock cycles, the time to the end of the next
// half-wave at the level the ROM is waiting for, leaves it where the ROM keeps it, and returns.
template <bool is_dragon, bool has_disk_drive>
void ConcreteMachine<is_dragon, has_disk_drive>::measure_tape_half_wave() {
	bool level = read_pages_[0][0x0084] != 0;
	int64_t total = 0;

	// A tape that has ended no longer changes level, so each wait also ends with the tape.
	const auto wait_while_not = [&](bool awaited) {
		while(tape_player_.get_input() != awaited && !tape_player_.is_at_end()) {
			total += tape_player_.get_cycles_until_next_event();
			tape_player_.complete_input_pulse();
		}
	};
	wait_while_not(level);
	level = !level;
	wait_while_not(level);

	write_pages_[0][0x0083] = uint8_t(total / 56);
}

template class ConcreteMachine<false, false>;
template class ConcreteMachine<false, true>;
template class ConcreteMachine<true, false>;
template class ConcreteMachine<true, true>;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const coco_target = dynamic_cast<const Analyser::Static::TandyCoCo::Target *>(target);
	if(!coco_target) return nullptr;

	const bool dragon = coco_target->model == Analyser::Static::TandyCoCo::Target::Model::Dragon;
	if(dragon) {
		if(coco_target->has_disk_drive) return std::make_unique<ConcreteMachine<true, true>>(*coco_target, rom_fetcher);
		return std::make_unique<ConcreteMachine<true, false>>(*coco_target, rom_fetcher);
	}
	if(coco_target->has_disk_drive) return std::make_unique<ConcreteMachine<false, true>>(*coco_target, rom_fetcher);
	return std::make_unique<ConcreteMachine<false, false>>(*coco_target, rom_fetcher);
}

} // namespace Tandy::CoCo
