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
}

void Parser::set_cpc_read_speed(int speed) {
	// The firmware counts its read speed in units of about 14.35 T-states at the Spectrum's clock.
	set_cpc_thresholds(float(speed) * 14.35f);
}

void Parser::process_pulse(const Tape::Pulse &pulse) {
	if(pulse.type == Tape::Pulse::Zero) {
		push_wave(WaveType::Unrecognised);
		return;
	}

	const float t = pulse.length.as_float() * TStatesPerSecond;
	switch(calibration_state_) {
	case CalibrationState::Calibrated:
		if(t >= too_long_threshold_ || t <= too_short_threshold_) {
			push_wave(WaveType::Unrecognised);
		} else if(t >= pilot_threshold_) {
			push_wave(WaveType::Pilot);
		} else if(t > one_threshold_) {
			push_wave(WaveType::One);
		} else {
			push_wave(WaveType::Zero);
		}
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
	const auto is_bit = [](WaveType type) { return type == WaveType::Zero || type == WaveType::One; };
	const auto symbol_alone = [](WaveType type) {
		return type == WaveType::Pilot ? SymbolType::Pilot : SymbolType::Gap;
	};

	if(!waiting_wave_) {
		// A bit's first wave waits for its second; a pilot wave or an unrecognised one is a symbol alone.
		if(is_bit(wave)) {
			waiting_wave_ = wave;
		} else {
			push_symbol(symbol_alone(wave));
		}
		return;
	}

	const WaveType first = *waiting_wave_;
	if(!is_bit(first)) {
		push_symbol(symbol_alone(first));
		waiting_wave_ = wave;
	} else if(wave == first) {
		// A bit is two equal waves.
		push_symbol(first == WaveType::Zero ? SymbolType::Zero : SymbolType::One);
		waiting_wave_.reset();
	} else {
		// A mismatched pair is a break in the signal, and the second wave may yet start a proper pair.
		push_symbol(SymbolType::Gap);
		waiting_wave_ = wave;
	}
}

std::optional<uint8_t> Parser::find_block(TapeSerialiser &serialiser) {
	// The CPC records each block at its own speed, so measure every pilot afresh.
	if(machine_type_ != MachineType::ZXSpectrum) {
		calibration_state_ = CalibrationState::WaitingForGap;
	}

	while(!is_at_end(serialiser)) {
		if(get_next_symbol(serialiser) == SymbolType::Pilot) break;
	}
	// The sync is the first 0 bit after the pilot.
	while(!is_at_end(serialiser)) {
		if(get_next_symbol(serialiser) == SymbolType::Zero) break;
	}
	if(is_at_end(serialiser)) return std::nullopt;
	return get_next_byte(serialiser);
}

std::optional<uint8_t> Parser::get_next_byte(TapeSerialiser &serialiser) {
	if(is_at_end(serialiser)) return std::nullopt;

	uint8_t result = 0;
	for(int bit = 0; bit < 8; bit++) {
		const SymbolType symbol = get_next_symbol(serialiser);
		if(symbol != SymbolType::Zero && symbol != SymbolType::One) return std::nullopt;
		result = uint8_t((result << 1) | (symbol == SymbolType::One ? 1 : 0));
	}
	return result;
}

std::vector<uint8_t> Parser::get_block_body(TapeSerialiser &serialiser) {
	std::vector<uint8_t> result;
	while(const auto byte = get_next_byte(serialiser)) {
		result.push_back(*byte);
	}
	return result;
}
