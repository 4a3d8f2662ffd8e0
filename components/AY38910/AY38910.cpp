/*
 * Emulates the sound chip in two halves. `AY38910` decodes the control lines, keeps registers for
 * reading back and serves the two ports; `AY38910SampleSource` holds the tone, noise and envelope
 * generators. Writes to registers below 14 cross to the audio half through the task queue, so each
 * half keeps its own copy. Whatever alters the audio state ends in `evaluate_output`, which
 * recomputes the current level.
 */
#include "components/AY38910/AY38910.hpp"

#include <algorithm>

namespace GI::AY38910 {

namespace {

// Divisors from full scale to each of the 32 levels: the square root of 2 raised to (31 - level) / 3.18,
// about 0.947 dB a step, as measured on the chip.
constexpr float level_divisors[32] = {
    29.328136f, 26.299814f, 23.584187f, 21.148966f, 18.965202f, 17.006922f, 15.250847f, 13.676097f,
    12.26395f,  10.997618f, 9.862043f,  8.843723f,  7.930551f,  7.11167f,   6.3773446f, 5.718842f,
    5.1283345f, 4.5988007f, 4.1239448f, 3.6981208f, 3.3162656f, 2.9738398f, 2.6667714f, 2.39141f,
    2.1444814f, 1.9230498f, 1.7244825f, 1.5464184f, 1.3867407f, 1.2435508f, 1.115146f,  1.0f,
};

// What a read returns of each register: the bits the register implements.
constexpr uint8_t read_masks[16] = {
    0xff, 0x0f, 0xff, 0x0f, 0xff, 0x0f, 0x1f, 0xff, 0x1f, 0x1f, 0x1f, 0xff, 0xff, 0x0f, 0xff, 0xff,
};

} // namespace

// MARK: - Audio side.

template <bool stereo>
AY38910SampleSource<stereo>::AY38910SampleSource(Personality personality, Queue &task_queue) : task_queue_(task_queue) {
	// Each shape is two ramps of 32 steps: the first falls or rises by the attack bit; then, per the
	// continue, alternate and hold bits, the level drops to zero, holds, repeats or turns round.
	for(int shape = 0; shape < 16; shape++) {
		auto &levels = envelope_shapes_[size_t(shape)];
		int &loop = envelope_loop_positions_[size_t(shape)];
		for(int p = 0; p < 64; p++) {
			const int ramp = p & 31;
			const bool second = p >= 32;
			int level = 0;
			// 63 is the default, so the last level is held; the repeating shapes set 0 to go back
			// to the start.
			loop = 63;
			switch(shape) {
			default: // 0..3, 9: fall, then silence
				level = second ? 0 : 31 - p;
				break;
			case 4:
			case 5:
			case 6:
			case 7:
			case 15: // rise, then silence
				level = second ? 0 : p;
				break;
			case 8: // falling sawtooth
				level = 31 - ramp;
				loop = 0;
				break;
			case 10: // falling triangle
				level = second ? ramp : 31 - ramp;
				loop = 0;
				break;
			case 11: // fall, then hold at full
				level = second ? 31 : 31 - p;
				break;
			case 12: // rising sawtooth
				level = ramp;
				loop = 0;
				break;
			case 13: // rise, then hold at full
				level = second ? 31 : p;
				break;
			case 14: // rising triangle
				level = second ? 31 - ramp : ramp;
				loop = 0;
				break;
			}
			levels[size_t(p)] = level;
		}
	}

	envelope_position_mask_ = personality == Personality::AY38910 ? 1 : 0;
	// A zero range makes every volume zero, so the output is silent until a range is set.
	set_sample_volume_range(0);
}

template <bool stereo> void AY38910SampleSource<stereo>::set_sample_volume_range(int16_t range) {
	// Each channel gets a third of the range, so that all three at full level still fit in it.
	const float full_channel = float(range) / 3.0f;
	// Subtracting the quietest level's value lets the scale start from zero. With a range of 30000
	// a channel has 10000 and the floor is 340, so level 1 becomes 40 and level 31 becomes 9660.
	const int floor_level = int(full_channel / level_divisors[0]);
	volumes_[0] = 0;
	for(size_t level = 1; level < 32; level++) {
		volumes_[level] = int(full_channel / level_divisors[level]) - floor_level;
	}
	evaluate_output();
}

template <bool stereo>
void AY38910SampleSource<stereo>::set_output_mixing(float a_left, float b_left, float c_left, float a_right,
                                                    float b_right, float c_right) requires stereo {
	// Clamping comes first because converting an out-of-range float to uint8_t is undefined. 0.5
	// becomes 127 and 1.0 becomes 255.
	const auto weight = [](float value) { return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
	// Reordered from the parameters' all-left, all-right order to left and right pairs by channel,
	// so even indices are left, as `evaluate_output` expects.
	const std::array<uint8_t, 6> weights = {
	    weight(a_left), weight(a_right), weight(b_left), weight(b_right), weight(c_left), weight(c_right),
	};
	// The weights are captured by value and stored inside the task, in order with the queued
	// register writes.
	task_queue_.enqueue([this, weights] {
		mixing_weights_ = weights;
		evaluate_output();
	});
}

template <bool stereo> void AY38910SampleSource<stereo>::queue_register_write(int reg, uint8_t value) {
	task_queue_.enqueue([this, reg, value] { apply_register(reg, value); });
}

template <bool stereo> void AY38910SampleSource<stereo>::queue_reset() {
	task_queue_.enqueue([this] { apply_reset(); });
}

template <bool stereo> void AY38910SampleSource<stereo>::queue_power_on() {
	task_queue_.enqueue([this] { apply_power_on(); });
}

template <bool stereo> void AY38910SampleSource<stereo>::apply_register(int reg, uint8_t value) {
	switch(reg) {
	case 0:
	case 2:
	case 4: {
		// Registers come in pairs for each channel, low byte then high nibble: 0x34 in register 0
		// and 0x12 in register 1 make a period of 0x234. Each write keeps the other half.
		int &period = tone_periods_[size_t(reg >> 1)];
		period = (period & 0xf00) | value;
	} break;
	case 1:
	case 3:
	case 5: {
		int &period = tone_periods_[size_t(reg >> 1)];
		period = (period & 0xff) | ((value & 0xf) << 8);
	} break;
	case 6:
		noise_period_ = value & 0x1f;
		break;
	case 11:
		envelope_period_ = (envelope_period_ & 0xff00) | value;
		break;
	case 12:
		envelope_period_ = (envelope_period_ & 0xff) | (value << 8);
		break;
	case 13:
		// Any write restarts the envelope, even with the shape already in use; the divider runs on.
		envelope_position_ = 0;
		// Masked because the stored value later indexes the sixteen envelope loop positions.
		value &= 0xf;
		break;
	default:
		break;
	}
	// Registers 7 to 10 are not decoded here; `evaluate_output` reads the mixer and amplitudes
	// straight from this copy.
	output_registers_[size_t(reg)] = value;
	evaluate_output();
}

template <bool stereo> void AY38910SampleSource<stereo>::apply_reset() {
	output_registers_.fill(0);
	evaluate_output();
}

template <bool stereo> void AY38910SampleSource<stereo>::apply_power_on() {
	output_registers_.fill(0);
	tone_periods_.fill(0);
	tone_counters_.fill(0);
	tone_outputs_.fill(0);
	noise_period_ = noise_counter_ = noise_output_ = 0;
	noise_shift_register_ = 0xffff;
	envelope_period_ = envelope_divider_ = envelope_position_ = 0;
	sample_phase_ = 0;
	evaluate_output();
}

template <bool stereo> void AY38910SampleSource<stereo>::advance_by(size_t steps) {
	if(!steps) return;
	for(size_t channel = 0; channel < 3; channel++) {
		// Only the parity of the expiries matters: an even number of flips within the batch leaves
		// the tone output as it was.
		if(count_down(tone_counters_[channel], reload(tone_periods_[channel]), steps) & 1) {
			tone_outputs_[channel] ^= 1;
		}
	}
	// Unlike a tone, the noise cannot be reduced to a parity, so each expiry performs one shift.
	for(size_t shifts = count_down(noise_counter_, noise_reload(noise_period_), steps); shifts; --shifts)
		shift_noise();

	// The envelope climbs to position 63 and from there goes round to its loop position: 63 holds, 0
	// repeats the second ramp's 32 steps and the first's.
	const size_t moves = count_down(envelope_divider_, reload(envelope_period_), steps);
	if(moves) {
		const size_t position = size_t(envelope_position_) + moves;
		if(position < 64) {
			envelope_position_ = int(position);
		} else {
			const size_t loop = size_t(envelope_loop_positions_[output_registers_[13]]);
			// With loop 0, position 70 wraps to 6. With loop 63 the modulus is 1, so any position
			// past the end lands on 63.
			envelope_position_ = int(loop + (position - 64) % (64 - loop));
		}
	}
	// Evaluated once after all the steps, so the result is the level at the end of the batch.
	evaluate_output();
}

template <bool stereo> void AY38910SampleSource<stereo>::evaluate_output() {
	const int mixer = output_registers_[7];
	int amplitudes[3];
	for(int channel = 0; channel < 3; channel++) {
		// A set mixer bit forces its source to 1, and the two sources are then ANDed. With mixer
		// 0x3e channel 0 follows its tone alone, while channels 1 and 2 have both sources disabled
		// and hold a steady level at their amplitude. The final mask discards the other mixer
		// bits.
		const bool sounds =
		    ((tone_outputs_[size_t(channel)] | (mixer >> channel)) & (noise_output_ | (mixer >> (channel + 3)))) & 1;
		amplitudes[channel] = sounds ? volumes_[size_t(amplitude_level(output_registers_[size_t(8 + channel)]))] : 0;
	}

	if constexpr(stereo) {
		const auto &w = mixing_weights_;
		// Weights are fractions of 256, so the largest, 255, passes slightly less than the full
		// amplitude.
		output_volume_[0] = int16_t((amplitudes[0] * w[0] + amplitudes[1] * w[2] + amplitudes[2] * w[4]) >> 8);
		output_volume_[1] = int16_t((amplitudes[0] * w[1] + amplitudes[1] * w[3] + amplitudes[2] * w[5]) >> 8);
	} else {
		output_volume_ = int16_t(amplitudes[0] + amplitudes[1] + amplitudes[2]);
	}
}

// MARK: - Bus side.

template <bool stereo> void AY38910<stereo>::set_control_lines(ControlLines lines) {
	// The output rests at 0xff; only the read case replaces it.
	data_output_ = 0xff;
	switch(int(lines) & 7) {
	case BC1:
	case BDIR:
	case BDIR | BC2 | BC1:
		control_state_ = BusState::LatchAddress;
		// The whole byte is latched. A value above 15 selects no register: writes are then dropped
		// and reads give 0xff.
		selected_register_ = data_input_;
		break;
	case BC2 | BC1:
		control_state_ = BusState::Read;
		refresh_read();
		break;
	case BDIR | BC2:
		control_state_ = BusState::Write;
		// Acts at once on the data already present; `set_data_input` repeats the write if the data
		// changes while the lines still say write, so either may be set first.
		set_register_value(data_input_);
		break;
	default:
		control_state_ = BusState::Inactive;
		break;
	}
}

template <bool stereo> void AY38910<stereo>::set_data_input(uint8_t value) {
	data_input_ = value;
	data_output_ = 0xff;
	switch(control_state_) {
	case BusState::Write:
		set_register_value(value);
		break;
	case BusState::Read:
		refresh_read();
		break;
	case BusState::LatchAddress:
		selected_register_ = value;
		break;
	case BusState::Inactive:
		break;
	}
}

template <bool stereo> void AY38910<stereo>::refresh_read() {
	data_output_ =
	    selected_register_ > 15 ? 0xff : registers_[size_t(selected_register_)] & read_masks[selected_register_];
}

template <bool stereo> uint8_t AY38910<stereo>::get_data_output() {
	// Ports are sampled at each call and not when the read began, because their inputs can change
	// while the lines stay put.
	if(control_state_ != BusState::Read || (selected_register_ != 14 && selected_register_ != 15)) {
		return data_output_;
	}

	// A port set as output reads back what it drives, pulled down by whatever the machine drives.
	const bool port_b = selected_register_ == 15;
	const uint8_t input = port_handler_ ? port_handler_->get_port_input(port_b) : 0xff;
	const uint8_t direction_bit = port_b ? 0x80 : 0x40;
	// With 0x0f in the register and 0x3c arriving, an output port reads 0x0c and an input port
	// 0x3c.
	return (registers_[7] & direction_bit) ? uint8_t(input & registers_[size_t(selected_register_)]) : input;
}

template <bool stereo> void AY38910<stereo>::set_register_value(uint8_t value) {
	if(selected_register_ > 15) return;
	const int reg = selected_register_;
	// Registers 14 and 15 are the ports and have no part in the sound, so they stay on this side.
	if(reg < 14) this->queue_register_write(reg, value);

	if(!port_handler_) {
		registers_[size_t(reg)] = value;
		return;
	}

	if(reg == 7) {
		const uint8_t changes = registers_[7] ^ value;
		// Stored before the ports are updated, since `update_port_output` takes the direction from
		// here; a port whose direction bit is unchanged is not notified.
		registers_[7] = value;
		if(changes & 0x80) update_port_output(true);
		if(changes & 0x40) update_port_output(false);
		return;
	}

	registers_[size_t(reg)] = value;
	update_port_output(reg == 15);
}

template <bool stereo> void AY38910<stereo>::update_port_output(bool port_b) {
	const uint8_t direction_bit = port_b ? 0x80 : 0x40;
	// A port set as input drives nothing, which the handler sees as 0xff. The handler must not be
	// null here; each caller has checked it.
	const uint8_t output = (registers_[7] & direction_bit) ? registers_[port_b ? 15 : 14] : 0xff;
	port_handler_->set_port_output(port_b, output);
}

template <bool stereo> void AY38910<stereo>::set_port_handler(PortHandler *handler) {
	port_handler_ = handler;
	// A new handler is told both ports' present state at once, without waiting for the next write.
	if(handler) {
		update_port_output(true);
		update_port_output(false);
	}
}

template <bool stereo> void AY38910<stereo>::set_reset(bool active) {
	// Acts on the change to active only: holding reset, or releasing it, clears nothing further.
	if(active == reset_active_) return;
	reset_active_ = active;
	if(!active) return;

	selected_register_ = 0;
	registers_.fill(0);
	this->queue_reset();
}

template <bool stereo> void AY38910<stereo>::power_on() {
	reset_active_ = false;
	selected_register_ = 0;
	registers_.fill(0);
	control_state_ = BusState::Inactive;
	data_input_ = 0;
	data_output_ = 0xff;
	this->queue_power_on();
	// Register 7 is now zero, making both ports inputs, so the handler receives 0xff for each.
	if(port_handler_) {
		update_port_output(true);
		update_port_output(false);
	}
}

// The template members are defined in this source file, so the mono and stereo forms must be
// instantiated here for other code to link to them.
template class AY38910SampleSource<false>;
template class AY38910SampleSource<true>;
template class AY38910<false>;
template class AY38910<true>;

} // namespace GI::AY38910
