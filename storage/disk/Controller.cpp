#include "storage/disk/Controller.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <limits>

using namespace Storage::Disk;

namespace {

// The loop runs at a common high clock so that a bit spans some hundreds of loop clocks whatever the
// controller's own clock is; drive cycles are scaled up by a whole multiplier to reach it.
constexpr Cycles::IntType LoopClockRate = 128'000'000;

int clamped_clock_rate(Cycles clock_rate) {
	return int(std::clamp<Cycles::IntType>(clock_rate.as_integral(), 1, INT_MAX));
}

} // namespace

Controller::Controller(Cycles clock_rate)
    : clock_rate_multiplier_(LoopClockRate / std::max<Cycles::IntType>(clock_rate.as_integral(), 1)),
      clock_rate_(clock_rate_multiplier_ * clock_rate.as_integral()), pll_(this),
      empty_drive_(clamped_clock_rate(clock_rate), 1, 1), drive_(&empty_drive_) {
	empty_drive_.set_clocking_hint_observer(this);
	set_expected_bit_length(Time(1, 1));
}

Controller::~Controller() {
	// Drives go in the reverse of the order they were added; each flushes its disk.
	while(!drives_.empty())
		drives_.pop_back();
}

void Controller::run_for(Cycles cycles) {
	for(auto &drive : drives_)
		drive->run_for(cycles);
	empty_drive_.run_for(cycles);
}

ClockingHint::Preference Controller::get_clocking_preference() const {
	bool needs_clocking = empty_drive_.get_clocking_preference() != ClockingHint::Preference::None;
	for(const auto &drive : drives_) {
		needs_clocking |= drive->get_clocking_preference() != ClockingHint::Preference::None;
	}
	return needs_clocking ? ClockingHint::Preference::RealTime : ClockingHint::Preference::None;
}

Cycles::IntType Controller::get_cycles_of_silence() const {
	auto silence = std::numeric_limits<Cycles::IntType>::max();
	const auto until_stopped = [&silence](const Drive &drive) {
		if(const auto cycles = drive.get_cycles_until_disk_stops()) silence = std::min(silence, cycles - 1);
	};
	for(const auto &drive : drives_)
		until_stopped(*drive);
	until_stopped(empty_drive_);

	if(drive_->get_clocking_preference() != ClockingHint::Preference::None) {
		if(drive_->has_disk()) return 0;
		silence = std::min(silence, drive_->get_cycles_until_next_event() - 1);
	}
	return std::max<Cycles::IntType>(silence, 0);
}

Cycles::IntType Controller::get_cycles_until_next_bit() const {
	if(!is_reading_) return 1;
	const auto window_clocks = std::max<int64_t>(pll_.window_length() - pll_.phase(), 0);
	const auto window = (window_clocks + clock_rate_multiplier_ - 1) / clock_rate_multiplier_;
	return std::max<Cycles::IntType>(1, std::min<Cycles::IntType>(window, drive_->get_cycles_until_next_event()));
}

void Controller::clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference) {
	notify_clocking_observer();
}

void Controller::set_drive(int drive_mask) {
	if(drive_mask == drive_selection_mask_) return;
	const auto former_preference = get_clocking_preference();

	drive_->set_event_delegate(nullptr);
	if(!drive_mask) {
		drive_ = &empty_drive_;
	} else {
		// A mask naming no fitted drive selects none.
		const auto index = size_t(std::countr_zero(unsigned(drive_mask)));
		drive_ = index < drives_.size() ? drives_[index].get() : &empty_drive_;
	}
	drive_->set_event_delegate(this);
	drive_selection_mask_ = drive_mask;

	if(get_clocking_preference() != former_preference) notify_clocking_observer();
}

void Controller::set_expected_bit_length(Time bit_length) {
	bit_length_ = bit_length;
	bit_length_.simplify();

	Time clocks_per_bit = Time::reduced(uint64_t(bit_length_.length) * uint32_t(clock_rate_), bit_length_.clock_rate);
	clocks_per_bit.simplify();

	// A zero or immense bit length would leave the loop without a usable window.
	const int64_t clocks = clocks_per_bit.clock_rate ? int64_t(clocks_per_bit.length / clocks_per_bit.clock_rate) : 1;
	pll_.set_clocks_per_bit(int(std::clamp<int64_t>(clocks, 1, INT_MAX)));
}

void Controller::begin_writing(bool clamp_to_index_hole, bool synthesise_initial_writing_events) {
	is_reading_ = false;
	drive_->begin_writing(bit_length_, clamp_to_index_hole, synthesise_initial_writing_events);
}

void Controller::end_writing() {
	if(is_reading_) return;
	is_reading_ = true;
	drive_->end_writing();
}

void Controller::digital_phase_locked_loop_output_bit(int value) {
	if(is_reading_) process_input_bit(value);
}

void Controller::digital_phase_locked_loop_output_zeros(int64_t count) {
	if(is_reading_) process_input_zeros(count);
}

void Controller::process_input_zeros(int64_t count) {
	for(int64_t c = 0; c < count && is_reading_; ++c)
		process_input_bit(0);
}

void Controller::process_event(const Drive::Event &event) {
	switch(event.type) {
	case Track::Event::Type::IndexHole:
		process_index_hole();
		break;
	case Track::Event::Type::FluxTransition:
		// The loop keeps correcting its window while writing, though no bit is passed on then.
		pll_.add_pulse();
		break;
	}
}

void Controller::advance(Cycles cycles) {
	if(is_reading_) pll_.run_for(cycles.as_integral() * clock_rate_multiplier_);
}
