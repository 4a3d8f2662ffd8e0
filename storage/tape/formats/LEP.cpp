/*
 * Checks that a recording is a non-empty regular file, then plays it by turning each byte into one
 * pulse. Bytes reach both pulse getters through a shared buffer, and the level carries over from
 * one pulse to the next.
 */
#include "storage/tape/formats/LEP.hpp"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

using namespace Storage::Tape;

LEP::LEP(const std::string &file_name) : file_name_(file_name) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	if(!S_ISREG(file.stats().st_mode) || file.stats().st_size <= 0) throw NotLEP;
}

std::unique_ptr<FormatSerialiser> LEP::format_serialiser() { return std::make_unique<Serialiser>(file_name_); }

LEP::Serialiser::Serialiser(const std::string &file_name) : file_(file_name, FileHolder::FileMode::Read) {}

void LEP::Serialiser::reset() {
	file_.seek(0, SEEK_SET);
	// Equal positions mark the buffer as empty, so the next pulse reads from the rewound file and
	// not from bytes left over.
	next_ = held_ = 0;
	at_end_ = false;
	// A rewound tape starts again at the level it first started at.
	level_ = Tape::Pulse::High;
}

const std::array<Storage::Tape::Tape::Pulse, 256> &LEP::Serialiser::pulses() {
	static const auto table = [] {
		std::array<Tape::Pulse, 256> pulses{};
		// Entry 0 stays unset because its level depends on the pulse before; pulse() handles that
		// byte without the table.
		for(unsigned byte = 1; byte < 256; byte++) {
			// Widening to int before negating lets 0x80 give 128; 0x85 is -123, so a low of
			// 123/20000 s.
			const int magnitude = int8_t(byte) < 0 ? -int(int8_t(byte)) : int(byte);
			pulses[byte] =
			    Tape::Pulse((byte & 0x80) ? Tape::Pulse::Low : Tape::Pulse::High, Time(uint32_t(magnitude), ClockRate));
		}
		return pulses;
	}();
	return table;
}

bool LEP::Serialiser::refill() {
	next_ = 0;
	held_ = file_.read(buffer_, sizeof(buffer_));
	return held_;
}

Storage::Tape::Tape::Pulse LEP::Serialiser::get_next_pulse() {
	if(next_ == held_ && !refill()) {
		// Past the end, the byte read is 0xFF: one more short low half-wave.
		at_end_ = true;
		return pulse(0xff);
	}
	return pulse(buffer_[next_++]);
}

size_t LEP::Serialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	size_t taken = 0;
	while(taken < count && !at_end_) {
		if(next_ == held_ && !refill()) {
			// The failed refill left both positions at 0, so this call tries again, sets at_end_
			// and gives the closing pulse.
			pulses[taken++] = get_next_pulse();
			break;
		}
		const size_t run = std::min(count - taken, held_ - next_);
		// Must run in file order, as pulse() updates the level that a later zero byte holds.
		for(size_t index = 0; index < run; index++)
			pulses[taken + index] = pulse(buffer_[next_ + index]);
		next_ += run;
		taken += run;
	}
	return taken;
}
