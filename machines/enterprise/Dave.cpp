/*
 * Produces Dave's sound and its timer interrupts in two classes that share no state: each receives
 * the register writes and keeps the copy it needs. Audio queues its writes so that they take
 * effect in order with the samples; generate then calls step for each new state and level for its
 * loudness. TimedInterruptSource counts ticks in run_for, gathers interrupt bits and tells its
 * owner through get_next_sequence_point when it must next be run.
 */
#include "machines/enterprise/Dave.hpp"

#include "storage/RandomSource.hpp"

#include <algorithm>
#include <limits>

using namespace Enterprise::Dave;

namespace {

// A polynomial counter's seed: random, within the counter's width, and never zero, since a register of
// zeros would stay zero forever. A random source that keeps answering 0 gets a fixed seed.
template <typename IntT> IntT seed(int bits) {
	const uint32_t mask = (1u << bits) - 1;
	for(int attempt = 0; attempt < 32; ++attempt) {
		const uint32_t value = uint32_t(Storage::RandomSource::rand()) & mask;
		if(value) return IntT(value);
	}
	return IntT(1);
}

// Shifts right and, when a 1 drops out, folds the taps back in. With four bits and taps 0x0c, 1
// goes to 0x0c, 0x06, 0x03, 0x0d and on through all 15 non-zero values before repeating.
template <typename IntT> uint8_t step_counter(IntT &counter, IntT taps) {
	const uint8_t bit = counter & 1;
	counter = IntT((counter >> 1) ^ (bit ? taps : 0));
	return bit;
}

// Histories keep the newest bit lowest, so binary 10 at the bottom is a 1 followed by a 0.
bool fell(int output) { return (output & 3) == 2; }

} // namespace

Audio::Audio(Queue &queue) : queue_(queue) {
	poly4_ = seed<uint8_t>(4);
	poly5_ = seed<uint8_t>(5);
	poly7_ = seed<uint8_t>(7);
	poly9_ = seed<uint16_t>(9);
	poly11_ = seed<uint16_t>(11);
	poly15_ = seed<uint16_t>(15);
	poly17_ = seed<uint32_t>(17);
}

void Audio::write(uint16_t address, uint8_t value) {
	const auto reg = uint8_t(address & 0x1f);
	queue_.enqueue([this, reg, value] { apply(reg, value); });
}

void Audio::apply(uint8_t reg, uint8_t value) {
	switch(reg) {
	case 0:
	case 2:
	case 4: {
		// The period is twelve bits over two registers: 0x34 to register 0 and 0x12 to register 1
		// make 0x234, with distortion 1. The running count is left alone until it expires or sync
		// reloads it.
		auto &channel = channels_[reg >> 1];
		channel.reload = uint16_t((channel.reload & 0xf00) | value);
	} break;
	case 1:
	case 3:
	case 5: {
		auto &channel = channels_[reg >> 1];
		channel.reload = uint16_t((channel.reload & 0x0ff) | ((value & 0x0f) << 8));
		channel.distortion = (value >> 4) & 3;
		channel.high_pass = value & 0x40;
		channel.ring_modulate = value & 0x80;
	} break;
	case 6:
		noise_.clock_source = value & 3;
		noise_.polynomial = (value >> 2) & 3;
		noise_.swap_7bit = value & 0x10;
		noise_.low_pass = value & 0x20;
		noise_.high_pass = value & 0x40;
		noise_.ring_modulate = value & 0x80;
		break;
	case 7:
		for(int c = 0; c < 3; ++c)
			channels_[c].sync = value & (1 << c);
		direct_[0] = value & 0x08;
		direct_[1] = value & 0x10;
		break;
	case 8:
	case 9:
	case 10:
		channels_[reg - 8].amplitude[0] = value & 0x3f;
		break;
	case 11:
		noise_.amplitude[0] = value & 0x3f;
		break;
	case 12:
	case 13:
	case 14:
		channels_[reg - 12].amplitude[1] = value & 0x3f;
		break;
	case 15:
		noise_.amplitude[1] = value & 0x3f;
		break;
	case 31:
		divider_ = (value & 0x02) ? 3 : 2;
		break;
	default:
		break;
	}
}

int Audio::level(int side) const {
	// In direct mode channel 0's amplitude goes out as a plain level, whatever the tones are
	// doing. Otherwise four sources add up to at most 4 x 63 = 252 before the volume.
	if(direct_[side]) return channels_[0].amplitude[side];
	int total = noise_.final * noise_.amplitude[side];
	for(const auto &channel : channels_) {
		if(channel.output & 1) total += channel.amplitude[side];
	}
	return total;
}

// Each step is heard for `divider_` frames. A hold that the frames asked for cut short goes on into the next
// call, so that the sound does not depend on how the speaker divides its requests: it asks for frames up to
// every register write and every flush of the machine's audio, which come whenever they come.
void Audio::generate(size_t count, int16_t *target) {
	size_t written = 0;
	while(written < count) {
		if(hold_) {
			const size_t frames = std::min<size_t>(hold_, count - written);
			// Without a target nothing is stored, but the steps are still taken so that the state
			// keeps time.
			if(target) {
				const auto left = int16_t(level(0) * volume_);
				const auto right = int16_t(level(1) * volume_);
				for(size_t c = 0; c < frames; ++c) {
					target[(written + c) * 2] = left;
					target[(written + c) * 2 + 1] = right;
				}
			}
			written += frames;
			hold_ = uint8_t(hold_ - frames);
		}
		if(!hold_) {
			step();
			hold_ = divider_;
		}
	}
}

void Audio::get_samples(size_t count, int16_t *target) { generate(count, target); }

uint8_t Audio::step_long_counter() {
	uint8_t bit = 0;
	switch(noise_.polynomial) {
	case 0:
		bit = step_counter<uint32_t>(poly17_, 0x12000);
		break;
	case 1:
		bit = step_counter<uint16_t>(poly15_, 0x6000);
		break;
	case 2:
		bit = step_counter<uint16_t>(poly11_, 0x500);
		break;
	default:
		bit = step_counter<uint16_t>(poly9_, 0x110);
		break;
	}
	poly_bits_[0] = bit;
	return bit;
}

void Audio::step() {
	poly_bits_[1] = step_counter<uint8_t>(poly4_, 0x0c);
	poly_bits_[2] = step_counter<uint8_t>(poly5_, 0x14);
	poly_bits_[3] = step_counter<uint8_t>(poly7_, 0x60);
	// The noise is stepped last, so this is its bit from an earlier step. The 7-bit counter keeps
	// moving while it is replaced.
	if(noise_.swap_7bit) poly_bits_[3] = poly_bits_[0];

	// Channels are stepped in order, so a source earlier in the order is seen after its step and a later
	// one before it.
	static constexpr int high_pass_source[3] = {1, 2, 0};
	static constexpr int ring_source[3] = {2, 0, 1};
	for(int k = 0; k < 3; ++k) {
		auto &channel = channels_[k];
		const int previous = channel.output & 1;
		int bit;
		if(channel.sync) {
			channel.count = channel.reload;
			bit = 0;
		} else if(channel.count) {
			--channel.count;
			bit = previous;
		} else {
			// A count expires one step after reaching zero, so an output lasts reload + 1 steps:
			// reload 249 flips every 250 and makes a wave of 500.
			channel.count = channel.reload;
			bit = channel.distortion ? poly_bits_[channel.distortion] : !previous;
		}
		if(!channel.sync && channel.high_pass && fell(channels_[high_pass_source[k]].output)) bit = 0;
		if(channel.ring_modulate) bit = !(bit ^ (channels_[ring_source[k]].output & 1));
		channel.output = ((channel.output << 1) | bit) & 0xff;
	}

	const int previous = noise_.output & 1;
	int bit = previous;
	if(noise_.clock_source) {
		// The noise moves at each fall of the chosen channel or, with no source, on every fourth
		// step.
		if(fell(channels_[noise_.clock_source - 1].output)) bit = step_long_counter();
	} else if(noise_.quarter) {
		--noise_.quarter;
	} else {
		noise_.quarter = 3;
		bit = step_long_counter();
	}
	noise_.output = ((noise_.output << 1) | bit) & 0xff;
	if(noise_.low_pass && fell(noise_.output)) noise_.output = (noise_.output & ~1) | (channels_[2].output & 1);
	if(noise_.high_pass && fell(channels_[0].output)) noise_.output &= ~1;
	// Kept apart from the history, so that ring modulation changes what is heard but not the bits
	// later steps look back at.
	noise_.final = uint8_t(noise_.output & 1);
	if(noise_.ring_modulate) noise_.final = uint8_t(!(noise_.final ^ (channels_[1].output & 1)));
}

// MARK: - Timers.

void TimedInterruptSource::write(uint16_t address, uint8_t value) {
	switch(address & 0x1f) {
	case 0:
	case 2: {
		auto &channel = channels_[(address & 0x1f) >> 1];
		channel.reload = (channel.reload & 0xf00) | value;
	} break;
	case 1:
	case 3: {
		auto &channel = channels_[(address & 0x1f) >> 1];
		channel.reload = (channel.reload & 0x0ff) | ((value & 0x0f) << 8);
	} break;
	case 7:
		channels_[0].sync = value & 0x01;
		channels_[1].sync = value & 0x02;
		rate_ = (value >> 5) & 3;
		break;
	case 31:
		divider_ = (value & 0x02) ? 3 : 2;
		break;
	default:
		break;
	}
}

void TimedInterruptSource::raise_variable() {
	new_interrupts_ |= Interrupt::VariableFrequency;
	wave_ ^= 1;
}

void TimedInterruptSource::run_for(Cycles input_ticks) {
	const int64_t total = carried_ + input_ticks.as_integral();
	const auto ticks = int32_t(std::min<int64_t>(total / divider_, std::numeric_limits<int32_t>::max()));
	carried_ = total % divider_;
	if(!ticks) return;

	const int32_t old = one_second_;
	one_second_ = int32_t((int64_t(old) + ticks) % 500'000);
	// The counter spans two periods of 250,000, so a crossing shows as a changed quotient even at
	// the wrap: 499,999 to 0 goes from 1 to 0.
	if(old / 250'000 != one_second_ / 250'000) new_interrupts_ |= Interrupt::OneHz;

	if(rate_ < 2) {
		const int32_t period = rate_ ? 5000 : 250;
		if(old / period != one_second_ / period) raise_variable();
	}

	for(int c = 0; c < 2; ++c) {
		auto &channel = channels_[c];
		if(channel.sync) {
			channel.value = channel.reload;
			continue;
		}
		if(channel.value >= ticks) {
			channel.value -= ticks;
			continue;
		}
		// t is what remains after the first underflow. With value 1, reload 4 and 8 ticks, t is 6,
		// which makes 6 / 5 + 1 = 2 underflows and leaves 4 - 1 = 3.
		const int32_t t = ticks - channel.value - 1;
		const int32_t underflows = t / (channel.reload + 1) + 1;
		channel.value = channel.reload - t % (channel.reload + 1);
		// The interrupt comes as level falls from 1 to 0: one underflow is enough from 1, two are
		// needed from 0.
		if(rate_ == c + 2 && underflows + channel.level >= 2) raise_variable();
		channel.level ^= uint8_t(underflows & 1);
	}
}

Cycles TimedInterruptSource::get_next_sequence_point() const {
	int64_t ticks;
	switch(rate_) {
	case 0:
		// Both 250 and 5000 divide 250,000, so stopping at these points also catches the OneHz
		// boundary.
		ticks = 250 - one_second_ % 250;
		break;
	case 1:
		ticks = 5000 - one_second_ % 5000;
		break;
	default: {
		const auto &channel = channels_[rate_ - 2];
		// A low level has to rise before it can fall, which adds a full period: value 3 and reload
		// 4 give 4 + 5 = 9.
		ticks = channel.value + 1 + (channel.level ? 0 : channel.reload + 1);
		ticks = std::min<int64_t>(ticks, 250'000 - one_second_ % 250'000);
	} break;
	}
	// In input ticks, less those already carried towards the next divided one.
	return Cycles(std::max<int64_t>(ticks * divider_ - carried_, 1));
}
