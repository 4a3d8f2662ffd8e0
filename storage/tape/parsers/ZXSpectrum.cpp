#include "storage/tape/parsers/ZXSpectrum.hpp"

#include <cstring>
#include <type_traits>

namespace Storage::Tape::ZXSpectrum {

namespace {

// A pulse at least this long, seen while waiting to calibrate, is taken as the gap before a pilot.
constexpr float CalibrationGapLength = 3000.0f;

} // namespace

void Parser::WaveReader::set_thresholds(float too_long, float too_short, float pilot, float one) {
	too_long_threshold_ = too_long;
	too_short_threshold_ = too_short;
	pilot_threshold_ = pilot;
	one_threshold_ = one;
}

void Parser::set_cpc_thresholds(float bit_length) {
	// The CPC's firmware writes a pilot of about 4/3 of a 1 bit and 0 bits of half a 1 bit.
	const float too_long = 16.0f * bit_length / 9.0f;
	reader_.set_thresholds(too_long, bit_length / 2.0f, too_long, bit_length);
}

void Parser::set_cpc_read_speed(int speed) {
	// The firmware counts its read speed in units of about 14.35 T-states at the Spectrum's clock.
	set_cpc_thresholds(float(speed) * 14.35f);
}

void Parser::process_pulse(const Tape::Pulse &pulse) {
	if(calibration_state_ == CalibrationState::Calibrated) {
		push_wave(reader_.wave(pulse));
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

Parser::HeldRead Parser::start_held_read(const TapeSerialiser &serialiser) const {
	const auto held = serialiser.held_pulses();
	return HeldRead{held.data(), held.data(), held.data() + held.size(), reader_};
}

void Parser::finish_held_read(TapeSerialiser &serialiser, const HeldRead &read) {
	reader_ = read.reader;
	serialiser.take_held_pulses(size_t(read.pulse - read.begin));

	// A read at the end of the tape repeats the last symbol read: handing that symbol over the usual
	// way leaves it there.
	if(read.last != WaveReader::NoSymbol) {
		push_symbol(read.last);
		get_next_symbol(serialiser);
	}
}

template <typename TakeT> bool Parser::read_held_symbols(TapeSerialiser &serialiser, TakeT &&take) {
	if(calibration_state_ != CalibrationState::Calibrated) return false;

	HeldRead read = start_held_read(serialiser);
	const Tape::Pulse *after_last = read.pulse;
	while(read.pulse != read.end) {
		const SymbolType symbol = read.reader.pair(read.reader.wave(*read.pulse++));
		if(symbol == WaveReader::NoSymbol) continue;
		read.last = symbol;
		after_last = read.pulse;
		if(!take(symbol)) break;
	}
	finish_held_read(serialiser, read);
	return read.pulse != after_last;
}

const Storage::Tape::Tape::Pulse *Parser::WaveReader::pair_until(const Tape::Pulse *pulse, const Tape::Pulse *end,
                                                                 SymbolType wanted, SymbolType &last) {
	// Eight pulses at a time, with nothing tested per pulse: whether any of them made the symbol wanted
	// is gathered as a bit, and only if one did are they taken again one at a time to stop after it.
	const uint32_t wanted_bit = 1u << (uint32_t(wanted) & 7);
	WaveType waiting = waiting_;
	uint32_t last_made = uint32_t(last) & 7;
	while(end - pulse >= 8) {
		// The eight are found from a reference, which can't be null, and each is read as a copy of its
		// bytes, which has no alignment to test: the reads then need no test of their own.
		const auto *const group = reinterpret_cast<const unsigned char *>(&*pulse);
		static_assert(std::is_trivially_copyable_v<Tape::Pulse>, "a pulse is read as a copy of its bytes");
		const auto read = [group](size_t index) __attribute__((always_inline)) {
			Tape::Pulse next;
			std::memcpy(&next, group + index * sizeof(Tape::Pulse), sizeof(Tape::Pulse));
			return next;
		};
		WaveType group_waiting = waiting;
		uint32_t group_last = last_made, made = 0;
		const auto take = [&](const Tape::Pulse next) __attribute__((always_inline)) {
			const uint32_t place = step_place(group_waiting, wave(next));
			group_waiting = waiting_after(place);
			const uint32_t symbol = symbol_made(place);
			// No symbol is 7, the only number with its third bit set.
			const uint32_t is_symbol = (symbol >> 2) - 1;
			group_last ^= (group_last ^ symbol) & is_symbol;
			made |= 1u << symbol;
		};
		take(read(0));
		take(read(1));
		take(read(2));
		take(read(3));
		take(read(4));
		take(read(5));
		take(read(6));
		take(read(7));
		if(made & wanted_bit) break;
		waiting = group_waiting;
		last_made = group_last;
		pulse += 8;
	}
	waiting_ = waiting;
	last = symbol(last_made);
	while(pulse != end) {
		const SymbolType made = pair(wave(*pulse++));
		if(made == NoSymbol) continue;
		last = made;
		if(made == wanted) break;
	}
	return pulse;
}

bool Parser::skip_held_symbols(TapeSerialiser &serialiser, SymbolType wanted) {
	if(calibration_state_ != CalibrationState::Calibrated) return false;

	// Batch after batch: once the held pulses are read, the next pulse is taken alone, which brings the
	// next batch, as `get_next_symbol` would take it; the symbols between go nowhere but to `last`,
	// so they need not be handed over one at a time.
	HeldRead read = start_held_read(serialiser);
	while(true) {
		read.pulse = read.reader.pair_until(read.pulse, read.end, wanted, read.last);
		if(read.last == wanted) break;
		serialiser.take_held_pulses(size_t(read.pulse - read.begin));
		read.begin = read.pulse;
		if(serialiser.is_at_end()) break;
		if(const SymbolType symbol = read.reader.pair(read.reader.wave(serialiser.get_next_pulse()));
		   symbol != WaveReader::NoSymbol) {
			read.last = symbol;
			// Nothing is left of the batch before to take.
			if(symbol == wanted) break;
		}
		const auto held = serialiser.held_pulses();
		read.begin = read.pulse = held.data();
		read.end = held.data() + held.size();
	}
	finish_held_read(serialiser, read);
	// No symbol is read past the first that is wanted.
	return read.last == wanted;
}

void Parser::skip_to(TapeSerialiser &serialiser, SymbolType wanted) {
	while(!is_at_end(serialiser)) {
		if(get_next_symbol(serialiser) == wanted) return;
		// No symbol waits now, so what follows can be read in place.
		if(skip_held_symbols(serialiser, wanted)) return;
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

namespace {

// Bits gathered into a byte, most significant first; any symbol but a bit breaks the byte.
struct ByteAssembly {
	uint8_t byte = 0;
	int bits = 0;
	bool broken = false;

	// Answers whether `symbol` was a bit.
	bool take(SymbolType symbol) {
		if(symbol != SymbolType::Zero && symbol != SymbolType::One) {
			broken = true;
			return false;
		}
		byte = uint8_t((byte << 1) | (symbol == SymbolType::One ? 1 : 0));
		++bits;
		return true;
	}
};

} // namespace

std::optional<uint8_t> Parser::get_next_byte(TapeSerialiser &serialiser) {
	if(is_at_end(serialiser)) return std::nullopt;

	ByteAssembly assembly;
	const auto take_bit = [&](SymbolType symbol) { return assembly.take(symbol) && assembly.bits < 8; };
	while(take_bit(get_next_symbol(serialiser))) {
		// No symbol waits now, so the bits that follow can be read in place.
		read_held_symbols(serialiser, take_bit);
		if(assembly.broken || assembly.bits == 8) break;
	}
	if(assembly.broken) return std::nullopt;
	return assembly.byte;
}

std::vector<uint8_t> Parser::get_block_body(TapeSerialiser &serialiser) {
	// Byte after byte as `get_next_byte` reads them, with the bits of as many bytes as are held read
	// in place at once.
	std::vector<uint8_t> result;
	ByteAssembly assembly;
	const auto take_bit = [&](SymbolType symbol) {
		if(!assembly.take(symbol)) return false;
		if(assembly.bits == 8) {
			result.push_back(assembly.byte);
			assembly.bits = 0;
		}
		return true;
	};
	// Whether the next byte's read has begun: each byte's read starts by asking whether the tape has
	// ended, and pulses read in place after a byte, making no bit yet, were there to be read when it
	// asked; the tape may end after them, and then the byte is finished as any read at the end is.
	bool begun = false;
	while(assembly.bits || begun || !is_at_end(serialiser)) {
		if(!take_bit(get_next_symbol(serialiser))) break;
		begun = read_held_symbols(serialiser, take_bit);
		if(assembly.broken) break;
	}
	return result;
}

} // namespace Storage::Tape::ZXSpectrum
