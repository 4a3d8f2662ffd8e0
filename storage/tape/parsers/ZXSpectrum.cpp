#include "storage/tape/parsers/ZXSpectrum.hpp"

using namespace Storage::Tape::ZXSpectrum;

namespace {

constexpr float TStatesPerSecond = 3'500'000.0f;

// A pulse at least this long, seen while waiting to calibrate, is taken as the gap before a pilot.
constexpr float CalibrationGapLength = 3000.0f;

} // namespace

void Parser::set_cpc_thresholds(float bit_length) {
	// The CPC's firmware writes a pilot of about 4/3 of a 1 bit and 0 bits of half a 1 bit.
	one_threshold_ = bit_length;
	too_long_threshold_ = 16.0f * bit_length / 9.0f;
	too_short_threshold_ = bit_length / 2.0f;
	pilot_threshold_ = too_long_threshold_;
	has_measured_ = false;
}

void Parser::set_cpc_read_speed(int speed) {
	// The firmware counts its read speed in units of about 14.35 T-states at the Spectrum's clock.
	set_cpc_thresholds(float(speed) * 14.35f);
}

WaveType Parser::calibrated_wave(const Tape::Pulse &pulse) {
	if(pulse.type == Tape::Pulse::Zero) return WaveType::Unrecognised;
	if(has_measured_ && pulse.length.length == measured_length_.length &&
	   pulse.length.clock_rate == measured_length_.clock_rate) {
		return measured_wave_;
	}

	const float t = pulse.length.as_float() * TStatesPerSecond;
	WaveType wave = WaveType::Zero;
	if(t >= too_long_threshold_ || t <= too_short_threshold_) {
		wave = WaveType::Unrecognised;
	} else if(t >= pilot_threshold_) {
		wave = WaveType::Pilot;
	} else if(t > one_threshold_) {
		wave = WaveType::One;
	}
	measured_length_ = pulse.length;
	measured_wave_ = wave;
	has_measured_ = true;
	return wave;
}

void Parser::process_pulse(const Tape::Pulse &pulse) {
	if(calibration_state_ == CalibrationState::Calibrated) {
		push_wave(calibrated_wave(pulse));
		return;
	}
	if(pulse.type == Tape::Pulse::Zero) {
		push_wave(WaveType::Unrecognised);
		return;
	}

	const float t = pulse.length.as_float() * TStatesPerSecond;
	switch(calibration_state_) {
	case CalibrationState::Calibrated:
		break;

	case CalibrationState::WaitingForGap:
		if(t >= CalibrationGapLength) calibration_state_ = CalibrationState::WaitingForEndOfGap;
		break;

	case CalibrationState::WaitingForEndOfGap:
		if(t >= CalibrationGapLength) break;
		samples_[0] = t;
		sample_count_ = 1;
		calibration_state_ = CalibrationState::Sampling;
		check_samples();
		break;

	case CalibrationState::Sampling:
		samples_[sample_count_] = t;
		++sample_count_;
		check_samples();
		break;
	}
}

void Parser::check_samples() {
	float sum = 0.0f;
	for(size_t c = 0; c < sample_count_; c++)
		sum += samples_[c];
	const float mean = sum / float(sample_count_);

	// Pilot pulses are all alike; anything 10% off the mean so far isn't a pilot.
	for(size_t c = 0; c < sample_count_; c++) {
		if(0.9f * mean > samples_[c] || samples_[c] > 1.1f * mean) {
			calibration_state_ = CalibrationState::WaitingForGap;
			return;
		}
	}

	if(sample_count_ < std::size(samples_)) return;
	calibration_state_ = CalibrationState::Calibrated;
	push_wave(WaveType::Pilot);
	push_wave(WaveType::Pilot);
	if(machine_type_ == MachineType::AmstradCPC) {
		set_cpc_thresholds(0.75f * mean);
	}
}

void Parser::push_wave(WaveType wave) {
	if(const auto symbol = pair_wave(wave)) push_symbol(*symbol);
}

std::optional<SymbolType> Parser::pair_wave(WaveType wave) {
	const auto is_bit = [](WaveType type) { return type == WaveType::Zero || type == WaveType::One; };
	const auto symbol_alone = [](WaveType type) {
		return type == WaveType::Pilot ? SymbolType::Pilot : SymbolType::Gap;
	};

	if(!waiting_wave_) {
		// A bit's first wave waits for its second; a pilot wave or an unrecognised one is a symbol alone.
		if(is_bit(wave)) {
			waiting_wave_ = wave;
			return std::nullopt;
		}
		return symbol_alone(wave);
	}

	const WaveType first = *waiting_wave_;
	if(!is_bit(first)) {
		waiting_wave_ = wave;
		return symbol_alone(first);
	}
	if(wave == first) {
		// A bit is two equal waves.
		waiting_wave_.reset();
		return first == WaveType::Zero ? SymbolType::Zero : SymbolType::One;
	}
	// A mismatched pair is a break in the signal, and the second wave may yet start a proper pair.
	waiting_wave_ = wave;
	return SymbolType::Gap;
}

template <typename TakeT> void Parser::read_held_symbols(TapeSerialiser &serialiser, TakeT &&take) {
	if(calibration_state_ != CalibrationState::Calibrated) return;

	const auto held = serialiser.held_pulses();
	size_t used = 0;
	std::optional<SymbolType> last;
	while(used < held.size()) {
		const auto symbol = pair_wave(calibrated_wave(held[used++]));
		if(!symbol) continue;
		last = symbol;
		if(!take(*symbol)) break;
	}
	serialiser.take_held_pulses(used);

	// A read at the end of the tape repeats the last symbol read: handing that symbol over the usual
	// way leaves it there.
	if(last) {
		push_symbol(*last);
		get_next_symbol(serialiser);
	}
}

void Parser::skip_to(TapeSerialiser &serialiser, SymbolType wanted) {
	while(!is_at_end(serialiser)) {
		if(get_next_symbol(serialiser) == wanted) return;

		// No symbol waits now, so what follows can be read in place.
		bool found = false;
		read_held_symbols(serialiser, [&](SymbolType symbol) {
			found = symbol == wanted;
			return !found;
		});
		if(found) return;
	}
}

std::optional<uint8_t> Parser::find_block(TapeSerialiser &serialiser) {
	// The CPC records each block at its own speed, so measure every pilot afresh.
	if(machine_type_ != MachineType::ZXSpectrum) {
		calibration_state_ = CalibrationState::WaitingForGap;
	}

	skip_to(serialiser, SymbolType::Pilot);
	// The sync is the first 0 bit after the pilot.
	skip_to(serialiser, SymbolType::Zero);
	if(is_at_end(serialiser)) return std::nullopt;
	return get_next_byte(serialiser);
}

std::optional<uint8_t> Parser::get_next_byte(TapeSerialiser &serialiser) {
	if(is_at_end(serialiser)) return std::nullopt;

	uint8_t result = 0;
	int bits = 0;
	bool is_byte = true;
	const auto take_bit = [&](SymbolType symbol) {
		if(symbol != SymbolType::Zero && symbol != SymbolType::One) {
			is_byte = false;
			return false;
		}
		result = uint8_t((result << 1) | (symbol == SymbolType::One ? 1 : 0));
		return ++bits < 8;
	};
	while(take_bit(get_next_symbol(serialiser))) {
		// No symbol waits now, so the bits that follow can be read in place.
		read_held_symbols(serialiser, take_bit);
		if(!is_byte || bits == 8) break;
	}
	if(!is_byte) return std::nullopt;
	return result;
}

std::vector<uint8_t> Parser::get_block_body(TapeSerialiser &serialiser) {
	std::vector<uint8_t> result;
	while(const auto byte = get_next_byte(serialiser)) {
		result.push_back(*byte);
	}
	return result;
}
