#pragma once

#include "concurrency/AsyncTaskQueue.hpp"
#include "reflection/Struct.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The General Instrument AY-3-8910/8912 programmable sound generator and Yamaha's YM2149F: three
// square-wave tone channels, a noise generator, one envelope generator shared by the channels, two
// 8-bit I/O ports and a bus interface driven by the BDIR, BC2 and BC1 lines.
//
// The chip keeps two copies of its registers. The bus side, on the emulation thread, keeps the register
// file that reads return and that the port handler sees; every write to a sound register (0 to 13) is
// also queued as a closure on the machine's audio queue, where it reaches the audio-side copy in order
// with the speaker's requests for samples. Only the audio side makes sound, and only the queue's
// worker ever touches it.
namespace GI::AY38910 {

enum class Personality {
	// 16 envelope levels: each level is held for two of the envelope's 32 steps per ramp.
	AY38910 = 0,
	// 32 envelope levels.
	YM2149F = 1,
};

// The bus-control inputs, as a bit set.
enum ControlLines : int {
	BC1 = 1,
	BC2 = 2,
	BDIR = 4,
};

// The machine's view of the two I/O ports.
class PortHandler {
public:
	virtual ~PortHandler() = default;

	// What the machine drives onto a port; an unconnected port reads as all ones.
	virtual uint8_t get_port_input([[maybe_unused]] bool port_b) { return 0xff; }

	// What the chip drives onto a port: its output register when the port is an output, else 0xff.
	// Called on every write that could change it, whether or not it did.
	virtual void set_port_output([[maybe_unused]] bool port_b, [[maybe_unused]] uint8_t value) {}
};

// The audio side: generators, tables and the sample-source protocol that a pull speaker drives. All of
// it runs on the audio queue's worker, except construction.
template <bool stereo> class AY38910SampleSource {
public:
	static constexpr bool is_stereo = stereo;
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	// One output frame: a level, or a left/right pair.
	using Frame = std::conditional_t<stereo, std::array<int16_t, 2>, int16_t>;

	AY38910SampleSource(Personality personality, Queue &task_queue);

	// MARK: - Sample source, on the audio worker.

	// Rebuilds the volume table so that one channel at full volume reaches range / 3, and re-evaluates
	// the output. It reads and writes the tables that the worker generates from, so it must be called
	// on the worker (the pull speaker hands volume changes over there) or before audio starts.
	void set_sample_volume_range(int16_t range);

	void get_samples(size_t count, int16_t *target) {
		run(count, [&target](const Frame &frame) {
			if constexpr(stereo) {
				target[0] = frame[0];
				target[1] = frame[1];
				target += 2;
			} else {
				*target++ = frame;
			}
		});
	}

	void mix_samples(size_t count, int16_t *target) {
		run(count, [&target](const Frame &frame) {
			if constexpr(stereo) {
				target[0] = int16_t(target[0] + frame[0]);
				target[1] = int16_t(target[1] + frame[1]);
				target += 2;
			} else {
				*target = int16_t(*target + frame);
				++target;
			}
		});
	}

	// Moves on by `count` frames as `get_samples` would, without making them: the generators are taken
	// through every step at once, each counter by how many times it runs out in that many steps.
	void skip_samples(size_t count) {
		const size_t finishing = std::min(size_t(4 - sample_phase_), count);
		sample_phase_ += int(finishing);
		count -= finishing;
		if(sample_phase_ < 4) return;
		advance_by(1 + count / 4);
		sample_phase_ = int(count % 4);
	}

	// True when the three channel amplitude registers are all zero, so the chip is certainly silent.
	bool is_zero_level() const { return !(output_registers_[8] | output_registers_[9] | output_registers_[10]); }

	// True, with the level, when the output cannot change before the next register write: each channel is
	// silent, or has its tone and noise both off and a level that does not move (a fixed amplitude, or the
	// envelope holding at the end of a shape that holds). Only a mono chip says so.
	bool constant_level(int16_t &level) const {
		if constexpr(stereo) {
			(void)level;
			return false;
		} else {
			const int mixer = output_registers_[7];
			const bool envelope_holds =
			    envelope_loop_positions_[output_registers_[13]] == 63 && envelope_position_ >= 32;
			for(int channel = 0; channel < 3; channel++) {
				const int amplitude = output_registers_[size_t(8 + channel)];
				if((amplitude & 0x10) && !envelope_holds) return false;
				if(!volumes_[size_t(amplitude_level(amplitude))]) continue;
				if(((mixer >> channel) & (mixer >> (channel + 3)) & 1) == 0) return false;
			}
			level = output_volume_;
			return true;
		}
	}

	// One generator step: tone, noise and envelope counters, then the output if any of them moved.
	void advance() {
		bool changed = false;
		for(int channel = 0; channel < 3; channel++) {
			if(tone_counters_[channel]) {
				--tone_counters_[channel];
			} else {
				tone_outputs_[channel] ^= 1;
				tone_counters_[channel] = reload(tone_periods_[channel]);
				changed = true;
			}
		}

		if(noise_counter_) {
			--noise_counter_;
		} else {
			shift_noise();
			noise_counter_ = noise_reload(noise_period_);
			changed = true;
		}

		if(envelope_divider_) {
			--envelope_divider_;
		} else {
			envelope_divider_ = reload(envelope_period_);
			++envelope_position_;
			if(envelope_position_ == 64) {
				envelope_position_ = envelope_loop_positions_[output_registers_[13]];
			}
			changed = true;
		}

		// With all three amplitudes at zero the output is silence whatever the generators hold, and it was
		// evaluated so when the last of them was written.
		if(changed && !is_zero_level()) evaluate_output();
	}

	// `steps` generator steps at once, ending where as many calls of `advance` would.
	void advance_by(size_t steps);

	// The current output frame, as last evaluated.
	Frame level() const { return output_volume_; }

	// Stereo only: each weight, 0 to 1, of a channel on a side. Queued, since the weights belong to
	// the audio side.
	void set_output_mixing(float a_left, float b_left, float c_left, float a_right, float b_right,
	                       float c_right) requires stereo;

protected:
	// Bus-side requests, applied in order on the worker.
	void queue_register_write(int reg, uint8_t value);
	void queue_reset();
	void queue_power_on();

	Queue &task_queue_;

private:
	// A counter reloaded with this runs for 2 × period steps before it fires again. The datasheet gives
	// a tone of clock / (16 × period), which is a flip every 2 × period steps of four clock cycles; a
	// period of 0 behaves as 1.
	static int reload(int period) { return (period ? period : 1) * 2 - 1; }
	// The datasheet gives the noise generator clock / (16 × period) too, but as the rate at which its
	// shift register moves, one bit per 16 × period clock cycles: a shift every 4 × period steps, half
	// the rate at which a tone of the same period changes level.
	static int noise_reload(int period) { return (period ? period : 1) * 4 - 1; }
	// Runs a counter that is reloaded with `reload_value` whenever it is stepped at zero through `steps`
	// steps; returns how many times it was reloaded.
	static size_t count_down(int &counter, int reload_value, size_t steps) {
		if(steps <= size_t(counter)) {
			counter -= int(steps);
			return 0;
		}
		const size_t after = steps - size_t(counter) - 1;
		const size_t cycle = size_t(reload_value) + 1;
		counter = reload_value - int(after % cycle);
		return 1 + after / cycle;
	}
	void shift_noise() {
		noise_output_ ^= noise_shift_register_ & 1;
		noise_shift_register_ =
		    (noise_shift_register_ >> 1) | (((noise_shift_register_ ^ (noise_shift_register_ >> 3)) & 1) << 16);
	}
	// The 5-bit level an amplitude register asks for, the envelope's own where it selects the envelope.
	int amplitude_level(int amplitude) const {
		const int fixed = amplitude & 0xf;
		return (amplitude & 0x10)
		           ? envelope_shapes_[output_registers_[13]][size_t(envelope_position_ | envelope_position_mask_)]
		           : (fixed ? fixed * 2 + 1 : 0);
	}

	// Each level is held for four frames; `sample_phase_` counts those of the current level already
	// produced, across calls. The generators step as soon as a level's four frames are out, so a
	// register written between requests acts on the level that follows.
	template <typename Emit> void run(size_t count, Emit emit) {
		while(sample_phase_ < 4 && count) {
			emit(output_volume_);
			++sample_phase_;
			--count;
		}
		if(sample_phase_ < 4) return;

		advance();
		for(; count >= 4; count -= 4) {
			const Frame frame = output_volume_;
			emit(frame);
			emit(frame);
			emit(frame);
			emit(frame);
			advance();
		}
		for(size_t c = 0; c < count; c++)
			emit(output_volume_);
		sample_phase_ = int(count);
	}

	void apply_register(int reg, uint8_t value);
	void apply_reset();
	void apply_power_on();
	void evaluate_output();

	// MARK: - Audio-side registers and generators.
	std::array<uint8_t, 16> output_registers_{};

	std::array<int, 3> tone_periods_{};
	std::array<int, 3> tone_counters_{};
	std::array<int, 3> tone_outputs_{};

	int noise_period_ = 0;
	int noise_counter_ = 0;
	int noise_shift_register_ = 0xffff; // 17 bits
	int noise_output_ = 0;

	int envelope_period_ = 0;
	int envelope_divider_ = 0;
	int envelope_position_ = 0;      // 0 to 63: the first ramp, then the second
	int envelope_position_mask_ = 0; // the AY-3-8910 reads its shapes at odd positions only

	// MARK: - Tables.
	std::array<std::array<int, 64>, 16> envelope_shapes_{}; // level 0 to 31 by shape and position
	std::array<int, 16> envelope_loop_positions_{};         // the position after 63: 63 holds, 0 repeats
	std::array<int, 32> volumes_{};                         // amplitude of each 5-bit level

	// MARK: - Output.
	Frame output_volume_{};
	std::array<uint8_t, 6> mixing_weights_{255, 255, 255, 255, 255, 255}; // A left, A right, B left, …
	int sample_phase_ = 0;
};

// The whole chip: the bus interface, register file and ports on the emulation thread, above the audio
// side that the speaker pulls from.
template <bool stereo> class AY38910 : public AY38910SampleSource<stereo> {
public:
	using Queue = typename AY38910SampleSource<stereo>::Queue;

	AY38910(Personality personality, Queue &task_queue) : AY38910SampleSource<stereo>(personality, task_queue) {}

	// MARK: - Bus.

	// Sets the bus state from BDIR, BC2 and BC1.
	void set_control_lines(ControlLines lines);
	// Places a byte on the data bus; it is latched, written or refreshes the read as the state asks.
	void set_data_input(uint8_t value);
	// The byte the chip drives onto the data bus: 0xff unless it is being read.
	uint8_t get_data_output();

	// Direct register access, as a snapshot loader needs.
	void select_register(uint8_t reg) { selected_register_ = reg; }
	void set_register_value(uint8_t value);

	// Side-effect-free looks at the bus-side register file.
	uint8_t peek_register(int reg) const { return registers_[size_t(reg & 15)]; }
	uint8_t get_selected_register() const { return uint8_t(selected_register_); }

	// MARK: - Ports.

	// Output register 14 (port A) or 15 (port B), whatever the port's direction.
	uint8_t get_port_output(bool port_b) const { return registers_[port_b ? 15 : 14]; }
	// Stores the handler; a non-null one is told at once what both ports drive, port B first.
	void set_port_handler(PortHandler *handler);

	// MARK: - Reset.

	// A rising level clears the register file on both sides; counters and the envelope are untouched.
	void set_reset(bool active);

	// Returns both sides to how the chip is built: the register file clear with register 0 selected, and
	// the tone, noise and envelope generators at their starting points, as the reset pin does not.
	void power_on();

private:
	enum class BusState { Inactive, LatchAddress, Read, Write };

	void refresh_read();
	void update_port_output(bool port_b);

	bool reset_active_ = false;
	int selected_register_ = 0; // any byte; above 15 selects nothing
	std::array<uint8_t, 16> registers_{};

	BusState control_state_ = BusState::Inactive;
	uint8_t data_input_ = 0;
	uint8_t data_output_ = 0xff;

	PortHandler *port_handler_ = nullptr;
};

// The chip's saved registers, as snapshots carry them: "registers" and "selected_register".
struct State : public Reflection::StructImpl<State> {
	uint8_t registers[16]{};
	uint8_t selected_register = 0;

	State() { declare_fields_once(); }

	// Captures the bus-side register file and the selected register.
	template <bool stereo> explicit State(const AY38910<stereo> &chip) : State() {
		for(int reg = 0; reg < 16; reg++)
			registers[reg] = chip.peek_register(reg);
		selected_register = chip.get_selected_register();
	}

	// Writes every register through the chip's ordinary path, so both sides and the ports follow, then
	// restores the selection.
	template <bool stereo> void apply(AY38910<stereo> &chip) const {
		for(int reg = 0; reg < 16; reg++) {
			chip.select_register(uint8_t(reg));
			chip.set_register_value(registers[reg]);
		}
		chip.select_register(selected_register);
	}

private:
	friend Reflection::StructImpl<State>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(registers, "registers");
		declare.declare_field(selected_register, "selected_register");
	}
};

extern template class AY38910SampleSource<false>;
extern template class AY38910SampleSource<true>;
extern template class AY38910<false>;
extern template class AY38910<true>;

} // namespace GI::AY38910
