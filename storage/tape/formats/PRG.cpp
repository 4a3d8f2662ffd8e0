#include "storage/tape/formats/PRG.hpp"

#include "storage/FileHolder.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>

using namespace Storage::Tape;

namespace {

// Each block copy starts with this many leader tokens; the tape as a whole with more.
constexpr int BlockLeaderTokens = 5000;
constexpr int TapeLeaderTokens = 20000;

// Tokens per byte: a word marker, eight data bits and a parity bit.
constexpr int TokensPerByte = 10;

// A header copy is nine countdown bytes, the type, 191 data bytes and a check byte.
constexpr int HeaderCopyBytes = 9 + 1 + 191 + 1;

// Silence lasts 5ms a pulse.
constexpr uint32_t SilenceLength = 5000;

// The second half of a wave whose first half is `pulse`.
constexpr Tape::Pulse high(Tape::Pulse pulse) {
	if(pulse.type == Tape::Pulse::Low) pulse.type = Tape::Pulse::High;
	return pulse;
}

} // namespace

PRG::PRG(const std::string &file_name) : file_name_(file_name) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	const auto size = file.stats().st_size;
	if(size < 3 || size > 65537) throw NotPRG;

	load_address_ = file.get_le<uint16_t>();
	length_ = uint16_t(size - 2);
	if(uint32_t(load_address_) + length_ > 0xffff) throw NotPRG;
}

std::unique_ptr<FormatSerialiser> PRG::format_serialiser() {
	return std::make_unique<Serialiser>(file_name_, load_address_, length_);
}

PRG::Recording::Recording(const std::string &file_name, uint16_t load_address, uint16_t length)
    : load_address_(load_address) {
	// The program as it was when the tape was opened; anything since cut off reads as 0xff.
	FileHolder file(file_name, FileHolder::FileMode::Read);
	file.seek(2, SEEK_SET);
	program_ = file.read(length);
	program_.resize(length, 0xff);

	set_target_platforms(0);
	reset();
}

void PRG::Recording::set_target_platforms(TargetPlatform::IntType platforms) {
	// The Plus/4's ROM records at a slower rate than the Vic-20's.
	if(platforms & TargetPlatform::Plus4) {
		leader_length_ = 240;
		short_length_ = 240;
		medium_length_ = 480;
		long_length_ = 960;
	} else {
		leader_length_ = 179;
		short_length_ = 169;
		medium_length_ = 247;
		long_length_ = 328;
	}
}

void PRG::Recording::reset() {
	bit_phase_ = 3;
	file_phase_ = FilePhase::HeaderLeader;
	phase_offset_ = 0;
	copy_mask_ = 0x80;
	check_digit_ = 0;
}

Tape::Pulse PRG::Recording::get_next_pulse() {
	bit_phase_ = (bit_phase_ + 1) & 3;
	if(!bit_phase_) get_next_output_token();
	return pulse(bit_phase_);
}

Tape::Pulse PRG::Recording::pulse(int bit_phase) const {
	// Every token but silence is two waves of a low and a high pulse each.
	const bool first_wave = bit_phase < 2;
	uint32_t length = 0;
	switch(output_token_) {
	case Token::Leader:
		length = leader_length_;
		break;
	case Token::Zero:
		length = first_wave ? short_length_ : medium_length_;
		break;
	case Token::One:
		length = first_wave ? medium_length_ : short_length_;
		break;
	case Token::WordMarker:
		length = first_wave ? long_length_ : medium_length_;
		break;
	case Token::EndOfBlockMarker:
		length = first_wave ? long_length_ : short_length_;
		break;
	case Token::Silence:
		return Tape::Pulse(Tape::Pulse::Zero, Time(SilenceLength, 1'000'000));
	}
	return Tape::Pulse((bit_phase & 1) ? Tape::Pulse::High : Tape::Pulse::Low, Time(length, 1'000'000));
}

uint8_t PRG::Recording::header_byte(int index) const {
	const uint16_t end_address = uint16_t(load_address_ + program_.size());
	switch(index) {
	case 9:
		return 3; // A program not to be relocated.
	case 10:
		return uint8_t(load_address_);
	case 11:
		return uint8_t(load_address_ >> 8);
	case 12:
		return uint8_t(end_address);
	case 13:
		return uint8_t(end_address >> 8);
	case 14:
		return 'P';
	case 15:
		return 'R';
	case 16:
		return 'G';
	default:
		return 0x20;
	}
}

int PRG::Recording::leader_tokens_ahead() const {
	switch(file_phase_) {
	case FilePhase::HeaderLeader:
		return TapeLeaderTokens - phase_offset_;
	case FilePhase::Header:
	case FilePhase::Data:
		return phase_offset_ < BlockLeaderTokens ? BlockLeaderTokens - phase_offset_ : 0;
	default:
		return 0;
	}
}

void PRG::Recording::get_next_output_token() {
	const int offset = phase_offset_;
	switch(file_phase_) {
	case FilePhase::HeaderLeader:
		output_token_ = Token::Leader;
		if(++phase_offset_ == TapeLeaderTokens) {
			file_phase_ = FilePhase::Header;
			phase_offset_ = 0;
		}
		return;

	case FilePhase::HeaderDataGap:
		output_token_ = Token::Silence;
		file_phase_ = FilePhase::Data;
		return;

	case FilePhase::AtEnd:
		output_token_ = Token::Silence;
		return;

	case FilePhase::Header:
	case FilePhase::Data:
		break;
	}

	if(offset < BlockLeaderTokens) {
		output_token_ = Token::Leader;
		++phase_offset_;
		return;
	}

	const int token = offset - BlockLeaderTokens;
	const int byte_index = token / TokensPerByte;
	const int bit_index = token % TokensPerByte;

	if(!bit_index) {
		const bool is_header = file_phase_ == FilePhase::Header;
		const bool block_is_over =
		    is_header ? byte_index == HeaderCopyBytes : byte_index == 9 + int(program_.size()) + 1;
		if(block_is_over) {
			output_token_ = Token::EndOfBlockMarker;
			phase_offset_ = 0;
			const bool was_repeat = !copy_mask_;
			copy_mask_ ^= 0x80;
			if(was_repeat) file_phase_ = is_header ? FilePhase::HeaderDataGap : FilePhase::AtEnd;
			return;
		}

		output_token_ = Token::WordMarker;
		++phase_offset_;
		if(byte_index < 9) {
			output_byte_ = uint8_t((9 - byte_index) | copy_mask_);
			return;
		}
		if(is_header) {
			if(byte_index == 9) check_digit_ = 0;
			output_byte_ = byte_index == HeaderCopyBytes - 1 ? check_digit_ : header_byte(byte_index);
		} else {
			const size_t data_index = size_t(byte_index - 9);
			output_byte_ = data_index < program_.size() ? program_[data_index] : check_digit_;
		}
		check_digit_ ^= output_byte_;
		return;
	}

	++phase_offset_;
	if(bit_index <= 8) {
		output_token_ = (output_byte_ >> (bit_index - 1)) & 1 ? Token::One : Token::Zero;
	} else {
		// Odd parity: the nine bits hold an odd number of ones.
		output_token_ = (std::popcount(output_byte_) & 1) ? Token::Zero : Token::One;
	}
}

size_t PRG::Recording::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	// A token's four pulses at a time where they fit: the tape can end only between tokens, and most of it
	// is leader, so this is the common case.
	size_t taken = 0;
	while(taken < count && !is_at_end()) {
		if(bit_phase_ != 3 || count - taken < 4) {
			pulses[taken++] = get_next_pulse();
		} else if(const int leader = leader_tokens_ahead()) {
			// A run of leader tokens, all alike: a token's pulses, repeated.
			const int tokens = std::min(leader, int((count - taken) / 4));
			output_token_ = Token::Leader;
			// One token written out, then copied onto the rest in doubling runs: a bulk copy costs far
			// less than a store per pulse.
			Tape::Pulse *const run = pulses + taken;
			const size_t run_length = size_t(tokens) * 4;
			run[0] = run[2] = pulse(0);
			run[1] = run[3] = high(run[0]);
			repeat_pulses(run, 4, run_length);
			taken += run_length;
			phase_offset_ += tokens;
			if(file_phase_ == FilePhase::HeaderLeader && phase_offset_ == TapeLeaderTokens) {
				file_phase_ = FilePhase::Header;
				phase_offset_ = 0;
			}
		} else {
			// Two waves, each a low pulse and a high one as long; or four pulses of silence.
			get_next_output_token();
			const Tape::Pulse first = pulse(0), second = pulse(2);
			pulses[taken] = first;
			pulses[taken + 1] = high(first);
			pulses[taken + 2] = second;
			pulses[taken + 3] = high(second);
			taken += 4;

			// A word marker is always followed by its byte's eight bits and parity, nothing between them
			// and no end to the tape; where the batch has room, they go in together.
			if(output_token_ == Token::WordMarker && count - taken >= 36) {
				const Tape::Pulse short_wave = Tape::Pulse(Tape::Pulse::Low, Time(short_length_, 1'000'000));
				const Tape::Pulse medium_wave = Tape::Pulse(Tape::Pulse::Low, Time(medium_length_, 1'000'000));
				// Odd parity: the nine bits hold an odd number of ones.
				const unsigned bits = output_byte_ | unsigned(!(std::popcount(output_byte_) & 1)) << 8;
				for(int bit = 0; bit < 9; ++bit) {
					const bool one = (bits >> bit) & 1;
					const Tape::Pulse wave_one = one ? medium_wave : short_wave;
					const Tape::Pulse wave_two = one ? short_wave : medium_wave;
					pulses[taken] = wave_one;
					pulses[taken + 1] = high(wave_one);
					pulses[taken + 2] = wave_two;
					pulses[taken + 3] = high(wave_two);
					taken += 4;
				}
				phase_offset_ += 9;
				output_token_ = (bits >> 8) ? Token::One : Token::Zero;
			}
		}
	}
	return taken;
}
