#include "components/68901/MFP68901.hpp"

#include <algorithm>
#include <bit>
#include <limits>

using namespace Motorola::MFP68901;

namespace {

// The GPIP pins' channels: 0..3 as numbered, 4 and 5 at 6 and 7, 6 and 7 at 14 and 15.
int gpip_channels(uint8_t pins) { return (pins & 0x0f) | ((pins & 0x30) << 2) | ((pins & 0xc0) << 8); }

// The prescales of control values 1..7 (and 9..15 for pulse-width mode).
constexpr int Prescales[8] = {1, 4, 10, 16, 50, 64, 100, 200};

} // namespace

// MARK: - Registers.

uint8_t MFP68901::read(int address) {
	const auto byte_of = [address](int word) { return uint8_t((address & 1) ? word >> 8 : word); };
	switch(address & 0x1f) {
	case 0x00:
		return uint8_t((gpip_output_ & data_direction_) | (gpip_input_ & ~data_direction_));
	case 0x01:
		return active_edge_;
	case 0x02:
		return data_direction_;
	case 0x03:
	case 0x04:
		return byte_of(enable_);
	case 0x05:
	case 0x06:
		return byte_of(pending_);
	case 0x07:
	case 0x08:
		return byte_of(in_service_);
	case 0x09:
	case 0x0a:
		return byte_of(mask_);
	case 0x0b:
		return vector_;
	case 0x0c:
		return timer_a_control_;
	case 0x0d:
		return timer_b_control_;
	case 0x0e:
		return timer_cd_control_;
	case 0x0f:
	case 0x10:
	case 0x11:
	case 0x12:
		return timers_[size_t((address & 0x1f) - 0x0f)].value;
	default:
		return 0;
	}
}

void MFP68901::write(int address, uint8_t value) {
	// The A register of a pair (odd address) is channels 15..8, the B register channels 7..0.
	const int shift = (address & 1) ? 8 : 0;
	const int keep = 0xff << (8 - shift);
	const int placed = value << shift;

	switch(address & 0x1f) {
	case 0x00:
		gpip_output_ = value;
		break;
	case 0x01:
		active_edge_ = value;
		detect_edges();
		break;
	case 0x02:
		data_direction_ = value;
		detect_edges();
		break;
	case 0x03:
	case 0x04:
		// Disabling a channel also forgets that it was pending.
		enable_ = (enable_ & keep) | placed;
		pending_ &= enable_;
		update_interrupt_line();
		break;
	case 0x05:
	case 0x06:
		pending_ &= keep | placed;
		update_interrupt_line();
		break;
	case 0x07:
	case 0x08:
		in_service_ &= keep | placed;
		update_interrupt_line();
		break;
	case 0x09:
	case 0x0a:
		mask_ = (mask_ & keep) | placed;
		update_interrupt_line();
		break;
	case 0x0b:
		vector_ = value;
		if(value & 0x08) return;
		// Automatic end of interrupt: nothing stays in service.
		in_service_ = 0;
		update_interrupt_line();
		break;
	case 0x0c:
	case 0x0d: {
		const int timer = (address & 0x1f) - 0x0c;
		(timer ? timer_b_control_ : timer_a_control_) = value;
		const int nibble = value & 0x0f;
		const TimerMode mode = nibble == 0   ? TimerMode::Stopped
		                       : nibble == 8 ? TimerMode::EventCount
		                       : nibble < 8  ? TimerMode::Delay
		                                     : TimerMode::PulseWidth;
		set_timer_mode(timer, mode, Prescales[nibble & 7], value & 0x10);
	} break;
	case 0x0e: {
		timer_cd_control_ = value;
		const auto mode_of = [](int field) { return field ? TimerMode::Delay : TimerMode::Stopped; };
		set_timer_mode(2, mode_of((value >> 4) & 7), Prescales[(value >> 4) & 7], false);
		set_timer_mode(3, mode_of(value & 7), Prescales[value & 7], false);
	} break;
	case 0x0f:
	case 0x10:
	case 0x11:
	case 0x12: {
		// The data register holds the reload; a running counter carries on from where it is.
		Timer &timer = timers_[size_t((address & 0x1f) - 0x0f)];
		timer.reload = value;
		if(timer.mode == TimerMode::Stopped) timer.value = value;
	} break;
	default:
		// The USART.
		return;
	}
	notify_clocking_observer();
}

void MFP68901::set_timer_mode(int index, TimerMode mode, int prescale, bool reset) {
	Timer &timer = timers_[size_t(index)];
	timer.mode = mode;
	if(reset) {
		timer.prescale_count = 0;
		timer.value = timer.reload;
	} else {
		// Keeps the time to the next step as it was.
		timer.prescale_count += prescale - timer.prescale;
	}
	timer.prescale = prescale;
}

// MARK: - Time.

void MFP68901::run_for(HalfCycles time) {
	const int64_t total = time.as_integral() + half_cycle_carry_;
	half_cycle_carry_ = total & 1;
	const int cycles = int(std::clamp<int64_t>(total >> 1, 0, std::numeric_limits<int32_t>::max()));
	if(!cycles) return;

	for(int index = 0; index < 4; index++) {
		Timer &timer = timers_[size_t(index)];
		if(timer.mode != TimerMode::Delay && timer.mode != TimerMode::PulseWidth) continue;

		// The count may exceed what an int holds only after a prescale change; the steps are bounded
		// by the cycles run.
		const int64_t count = int64_t(timer.prescale_count) + cycles;
		const int64_t steps = count / timer.prescale;
		if(steps > 0) {
			timer.prescale_count = int(count % timer.prescale);
			decrement_timer(index, int(steps));
		} else {
			timer.prescale_count = int(count);
		}
	}
}

HalfCycles MFP68901::get_next_sequence_point() const {
	int64_t cycles = std::numeric_limits<int64_t>::max();
	for(int index = 0; index < 4; index++) {
		if(!timer_is_running(index)) continue;
		const Timer &timer = timers_[size_t(index)];
		const int64_t steps = timer.value ? timer.value : 256;
		cycles = std::min(cycles, std::max<int64_t>(1, steps * timer.prescale - timer.prescale_count));
	}
	if(cycles == std::numeric_limits<int64_t>::max()) return HalfCycles::max();
	return HalfCycles(cycles * 2 - half_cycle_carry_);
}

void MFP68901::decrement_timer(int index, int steps) {
	Timer &timer = timers_[size_t(index)];
	while(steps) {
		if(steps < timer.value) {
			timer.value = uint8_t(timer.value - steps);
			return;
		}
		if(!timer.value) {
			// A counter of 0 is 256 steps from expiry: the first step takes it to 255.
			timer.value = 255;
			--steps;
			continue;
		}

		steps -= timer.value;
		timer.value = timer.mode == TimerMode::PulseWidth ? 0 : timer.reload;
		raise(1 << TimerChannel[size_t(index)]);

		// Steps beyond whole periods need not be taken one period at a time.
		if(timer.mode != TimerMode::PulseWidth && steps > 512) {
			const int period = timer.reload ? timer.reload : 256;
			steps -= ((steps - 256) / period) * period;
		}
	}
}

void MFP68901::set_timer_event_input(bool value) {
	Timer &timer = timers_[1];
	if(value == timer.event_input) return;
	timer.event_input = value;

	const bool rising_counts = active_edge_ & 0x08;
	if(timer.mode == TimerMode::EventCount && value == rising_counts) decrement_timer(1, 1);
}

ClockingHint::Preference MFP68901::get_clocking_preference() const {
	for(int index = 0; index < 4; index++) {
		if(timer_is_running(index)) return ClockingHint::Preference::RealTime;
	}
	return ClockingHint::Preference::JustInTime;
}

// MARK: - GPIP.

void MFP68901::set_port_input(uint8_t value) {
	gpip_input_ = value;
	detect_edges();
}

void MFP68901::detect_edges() {
	// A pin interrupts when its level, as AER sees it, goes from 1 to 0: a falling edge with its AER
	// bit clear, a rising one with it set. Changing AER or DDR can therefore make an edge by itself.
	const uint8_t levels = uint8_t((gpip_input_ & ~data_direction_) ^ active_edge_);
	const uint8_t transitions = uint8_t(edge_state_ & ~levels);
	edge_state_ = levels;
	if(transitions) raise(gpip_channels(transitions));
}

// MARK: - Interrupts.

void MFP68901::raise(int channels) {
	// A disabled channel latches nothing.
	pending_ |= enable_ & channels;
	update_interrupt_line();
}

void MFP68901::update_interrupt_line() {
	const int requests = pending_ & mask_;
	bool line = requests != 0;
	if(line && (vector_ & 0x08)) {
		// In S mode a channel in service holds off every channel below it, but not itself.
		const int highest = std::bit_width(unsigned(requests)) - 1;
		line = !(in_service_ >> (highest + 1));
	}
	if(line == interrupt_line_) return;
	interrupt_line_ = line;
	if(interrupt_delegate_) interrupt_delegate_->mfp68901_did_change_interrupt_status(this);
}

int MFP68901::acknowledge_interrupt() {
	const int requests = pending_ & mask_;
	if(!requests) return 256;

	const int channel = std::bit_width(unsigned(requests)) - 1;
	pending_ &= ~(1 << channel);
	if(vector_ & 0x08) in_service_ |= 1 << channel;
	update_interrupt_line();
	return (vector_ & 0xf0) | channel;
}
