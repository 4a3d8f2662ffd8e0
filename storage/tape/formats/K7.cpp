#include "storage/tape/formats/K7.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <sys/stat.h>

using namespace Storage::Tape;

namespace {

// The lead-in before the first byte of the file, and the gap after each block, in bytes of 0x01.
constexpr int LeadInBytes = 10;
constexpr int GapBytes = 50;
constexpr uint8_t GapByte = 0x01;

// Every block begins 0x3C 0x5A, then a type byte and a length byte that counts itself and the type.
constexpr uint16_t BlockSync = 0x3c5a;

// MO: 1200 baud, a 0 one half-wave of 1/1200 s and a 1 two of 1/2400 s.
constexpr Storage::Time MOLong(1, 1200);
constexpr Storage::Time MOShort(1, 2400);

// TO: a 0 is five cycles of 4.5 kHz and a 1 seven of 6.3 kHz, both 70/63000 s long.
constexpr Storage::Time TOZeroHalf(7, 63000);
constexpr Storage::Time TOOneHalf(5, 63000);

} // namespace

K7::K7(const std::string &file_name) : file_name_(file_name) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	if(!S_ISREG(file.stats().st_mode) || file.stats().st_size <= 0) throw NotK7;
}

std::unique_ptr<FormatSerialiser> K7::format_serialiser() { return std::make_unique<Serialiser>(file_name_); }

K7::Serialiser::Serialiser(const std::string &file_name) : file_(file_name, FileHolder::FileMode::Read) {}

void K7::Serialiser::reset() {
	// The level carries on from where it was: readers look only at its changes.
	file_.seek(0, SEEK_SET);
	framing_ = {};
	clear();
	set_is_at_end(false);
}

template <typename ReadT> uint8_t K7Detail::Framing::next_byte(ReadT &&read) {
	switch(state_) {
	case State::LeadIn:
		if(++counter_ == LeadInBytes) state_ = State::Copying;
		return GapByte;

	case State::Copying: {
		const uint8_t byte = read();
		last_two_bytes_ = uint16_t((last_two_bytes_ << 8) | byte);
		if(last_two_bytes_ == BlockSync) {
			state_ = State::TypeAndLength;
			counter_ = 0;
		}
		return byte;
	}

	case State::TypeAndLength: {
		const uint8_t byte = read();
		if(++counter_ == 2) {
			// The length counts the type and itself, so 1 means 255 further bytes and the checksum.
			state_ = State::Body;
			counter_ = ((byte - 2) & 0xff) + 1;
		}
		return byte;
	}

	case State::Body: {
		const uint8_t byte = read();
		if(!--counter_) {
			state_ = State::Gap;
			counter_ = GapBytes;
		}
		return byte;
	}

	case State::Gap:
		if(!--counter_) state_ = State::Copying;
		return GapByte;
	}
	return GapByte;
}

std::vector<uint8_t> K7::played_bytes(size_t limit) const {
	// Every byte played takes at most one from the file, so no more than `limit` of those are wanted.
	FileHolder file(file_name_, FileHolder::FileMode::Read);
	const auto size = uint64_t(std::max<off_t>(file.stats().st_size, 0));
	const std::vector<uint8_t> contents = file.read(size_t(std::min<uint64_t>(size, limit)));

	// As the serialiser plays them: the read that first runs past the end gives 0xFF, and ends the tape.
	K7Detail::Framing framing;
	std::vector<uint8_t> bytes;
	size_t next = 0;
	bool past_end = false;
	const auto read = [&] {
		if(next < contents.size()) return contents[next++];
		past_end = true;
		return uint8_t(0xff);
	};
	while(bytes.size() < limit && !past_end)
		bytes.push_back(framing.next_byte(read));
	return bytes;
}

void K7::Serialiser::push_next_pulses() {
	// The read that first runs past the end still gives its byte (0xFF); only the next call stops.
	if(file_.eof()) {
		set_is_at_end(true);
		return;
	}

	const uint8_t byte = framing_.next_byte([this] { return file_.get8(); });
	if(platforms_ == TargetPlatform::ThomsonTO) {
		push_to_byte(byte);
	} else {
		push_mo_byte(byte);
	}
}

namespace {

// Each byte's MO half-waves, from either starting level: every bit starts by changing the level, and a 1
// changes it again halfway through.
struct MOByte {
	Tape::Pulse pulses[16];
	size_t count = 0;
};
const std::array<std::array<MOByte, 256>, 2> &mo_bytes() {
	static const auto table = [] {
		std::array<std::array<MOByte, 256>, 2> bytes{};
		for(int start = 0; start < 2; start++) {
			for(unsigned value = 0; value < 256; value++) {
				auto &entry = bytes[size_t(start)][value];
				int level = start;
				const auto pulse = [&](Storage::Time length) {
					entry.pulses[entry.count++] = Tape::Pulse(Tape::Pulse::Type(level), length);
				};
				for(int bit = 7; bit >= 0; bit--) {
					level ^= 1;
					if((value >> bit) & 1) {
						pulse(MOShort);
						level ^= 1;
						pulse(MOShort);
					} else {
						pulse(MOLong);
					}
				}
			}
		}
		return bytes;
	}();
	return table;
}

} // namespace

void K7::Serialiser::push_mo_byte(uint8_t byte) {
	const auto &entry = mo_bytes()[size_t(output_level_)][byte];
	append(entry.pulses, entry.count);
	// Eight changes and one more for each 1.
	output_level_ ^= std::popcount(byte) & 1;
}

void K7::Serialiser::push_to_byte(uint8_t byte) {
	const auto bit = [this](bool one) {
		const Time half = one ? TOOneHalf : TOZeroHalf;
		for(int cycle = 0; cycle < (one ? 7 : 5); cycle++) {
			emplace_back(Tape::Pulse::Low, half);
			emplace_back(Tape::Pulse::High, half);
		}
	};

	bit(false);
	for(int index = 0; index < 8; index++)
		bit((byte >> index) & 1);
	bit(true);
	bit(true);
}
