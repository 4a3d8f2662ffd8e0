#include "machines/archimedes/Archimedes.hpp"

#include "machines/archimedes/ConcreteMachine.hpp"

#include "rom/ROMCatalogue.hpp"

#include <algorithm>
#include <array>

using namespace Archimedes;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const archimedes_target = dynamic_cast<const Analyser::Static::Acorn::ArchimedesTarget *>(target);
	if(!archimedes_target) return nullptr;
	return std::make_unique<ConcreteMachine>(*archimedes_target, rom_fetcher);
}

namespace {

// The operating system's catalogue entry by the target's choice; anything unknown gets RISC OS 3.11.
ROM::Name rom_name(Analyser::Static::Acorn::ArchimedesTarget::ROMVersion version) {
	using Version = Analyser::Static::Acorn::ArchimedesTarget::ROMVersion;
	switch(version) {
	case Version::Arthur030:
		return ROM::Name::AcornArthur030;
	case Version::RISCOS200:
		return ROM::Name::AcornRISCOS200;
	case Version::RISCOS319:
		return ROM::Name::AcornRISCOS319;
	default:
		return ROM::Name::AcornRISCOS311;
	}
}

} // namespace

ConcreteMachine::ConcreteMachine(const Analyser::Static::Acorn::ArchimedesTarget &target,
                                 const ROMMachine::ROMFetcher &rom_fetcher) {
	set_clock_rate(ClockRate);

	const ROM::Request request(rom_name(target.rom_version));
	auto roms = rom_fetcher(request);
	if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

	// The ROM area is 2 MB; the 512 KB operating systems answer four times over in it, as on the
	// board, where the ROMs decode fewer address lines. An image of a size that doesn't repeat evenly
	// is not one the board could hold: the area then stays empty.
	const std::vector<uint8_t> &image = roms.begin()->second;
	if(!image.empty() && Memory::ROMSize % image.size() == 0) {
		memory().set_rom(image);
	} else {
		memory().set_rom(std::vector<uint8_t>(Memory::ROMSize, 0));
	}

	insert_media(target.media);
	if(!target.media.disks.empty()) launcher_.arm(target.main_program);

	// Address 0 reads the ROM until the first high-ROM read, so the reset vector comes from it.
	executor_.refill_pipeline();
}

ConcreteMachine::~ConcreteMachine() = default;

// MARK: - Time.

void ConcreteMachine::run_cycles(int64_t cycles) {
	const int64_t budget = std::clamp<int64_t>(int64_t(cycle_budget_) + cycles, std::numeric_limits<int32_t>::min(),
	                                           std::numeric_limits<int32_t>::max());
	cycle_budget_ = int32_t(budget);
	if(cycle_budget_ <= 0) return;

	known_steady_ = false;
	if(runs_fast_family()) {
		// Told not to leave steps out, the ticks need not look for a polling loop at all.
		if(skips_polling_) {
			run_family<true, MacroTicks::Fast2, MacroTicks::Fast3, MacroTicks::Fast4, MacroTicks::Fast6>();
		} else {
			run_family<false, MacroTicks::Fast2, MacroTicks::Fast3, MacroTicks::Fast4, MacroTicks::Fast6>();
		}
	} else {
		run_family<false, MacroTicks::Standard2, MacroTicks::Standard3, MacroTicks::Standard4, MacroTicks::Standard6>();
	}
	// The video runs behind between its line ends; what it owes is drawn before the run ends.
	io().video().catch_up();
}

void ConcreteMachine::run_for_cycles(Cycles cycles) {
	int64_t remaining = cycles.as_integral();
	auto &actions = launcher_.actions();
	if(actions.empty() || remaining <= 0) {
		run_cycles(remaining);
		return;
	}

	// Slices end at each 480,000-cycle boundary of the launcher's own clock; after each, the action at
	// the front of the queue takes one step.
	const int64_t total = launch_phase_ + remaining;
	int64_t slice_limit = LaunchStepCycles - launch_phase_;
	launch_phase_ = total % LaunchStepCycles;
	for(int64_t boundaries = total / LaunchStepCycles; boundaries > 0; --boundaries) {
		const int64_t slice = std::min(slice_limit, remaining);
		run_cycles(slice);
		perform_launch_step(slice);
		remaining -= slice;
		slice_limit = LaunchStepCycles;
	}
	run_cycles(remaining);
}

void ConcreteMachine::finish_launch_action() {
	auto &actions = launcher_.actions();
	if(!actions.empty()) actions.erase(actions.begin());
	launch_wait_ = 0;
}

void ConcreteMachine::perform_launch_step(int64_t slice) {
	auto &actions = launcher_.actions();
	if(actions.empty()) return;
	const LaunchAction action = actions.front();

	switch(action.type) {
	case LaunchAction::Type::MoveTo: {
		// The pointer is the hardware cursor: it is only somewhere once the display runs and the cursor
		// is on it.
		const auto place = io().video().cursor_place();
		if(!place.dma_enabled || unsigned(place.vertical_cursor_start) >= unsigned(place.vertical_cursor_end) ||
		   unsigned(place.horizontal_cursor_start) >= 2u * unsigned(place.horizontal_cycle)) {
			return;
		}

		// The picture starts a few ticks after the display start, by colour depth (the FIFO's delay).
		// The target comes from guest memory and may be anywhere in 32 bits: the distances are worked
		// out in 64, where nothing overflows, and each step is at most 24 on either axis.
		static constexpr std::array<int64_t, 4> delays = {9, 5, 3, 2};
		const int64_t delay = delays[size_t(place.colour_depth & 3)];
		int64_t dx = int64_t(action.a) + 2 * (int64_t(place.horizontal_display_start) + delay) -
		             int64_t(place.horizontal_cursor_start) - 26;
		int64_t dy = int64_t(place.vertical_display_start) + int64_t(action.b) - int64_t(place.vertical_cursor_start);
		const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
		if(adx <= 1 && ady <= 1) {
			finish_launch_action();
			return;
		}

		// At most 24 a step on the longer axis, the other scaled to keep the direction.
		if(ady > 24 || adx > 24) {
			if(ady > adx) {
				dx = (dx * 24 + ady / 2) / ady;
				dy = std::clamp<int64_t>(dy, -24, 24);
			} else {
				dy = (dy * 24 + adx / 2) / adx;
				dx = std::clamp<int64_t>(dx, -24, 24);
			}
		}
		get_mouse().move(int(dx), int(dy));
	} break;

	case LaunchAction::Type::SetButton:
		get_mouse().set_button_pressed(action.a, (action.b & 0xff) != 0);
		finish_launch_action();
		break;

	case LaunchAction::Type::Wait:
		launch_wait_ = int32_t(std::min<int64_t>(int64_t(launch_wait_) + slice, std::numeric_limits<int32_t>::max()));
		if(launch_wait_ >= action.a) finish_launch_action();
		break;
	}
}

// MARK: - Media.

bool ConcreteMachine::insert_media(const Analyser::Static::Media &media) {
	// One drive is fitted: the disk meant for drive 0 goes in, and those for drives that aren't there
	// go nowhere.
	media.for_each_disk([&](size_t drive, const auto &disk) {
		if(drive == 0) io().set_disc(disk);
	});
	return true;
}

void ConcreteMachine::eject_media(MediaSlot slot) {
	if(slot.kind == MediaSlot::Kind::Disk && slot.index == 0) io().set_disc(nullptr);
}

// MARK: - Options.

std::unique_ptr<Reflection::Struct> ConcreteMachine::get_options() {
	auto options = std::make_unique<Options>();
	options->quick_load = accelerate_media_loading_;
	return options;
}

void ConcreteMachine::set_options(const std::unique_ptr<Reflection::Struct> &str) {
	const auto *const options = dynamic_cast<const Options *>(str.get());
	if(!options) return;
	accelerate_media_loading_ = options->quick_load;
}
