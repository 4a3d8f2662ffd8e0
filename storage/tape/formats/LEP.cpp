#include "storage/tape/formats/LEP.hpp"

#include <cstdio>
#include <sys/stat.h>

using namespace Storage::Tape;

namespace {

constexpr uint32_t ClockRate = 20000;
constexpr uint32_t LevelHeldLength = 127;

} // namespace

LEP::LEP(const std::string &file_name) : file_name_(file_name) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	if(!S_ISREG(file.stats().st_mode) || file.stats().st_size <= 0) throw NotLEP;
}

std::unique_ptr<FormatSerialiser> LEP::format_serialiser() { return std::make_unique<Serialiser>(file_name_); }

LEP::Serialiser::Serialiser(const std::string &file_name) : file_(file_name, FileHolder::FileMode::Read) {}

void LEP::Serialiser::reset() {
	file_.seek(0, SEEK_SET);
	at_end_ = false;
}

Storage::Tape::Tape::Pulse LEP::Serialiser::get_next_pulse() {
	// Past the end, the byte read is 0xFF: one more short low half-wave.
	const uint8_t byte = file_.get8();
	at_end_ = file_.eof();

	if(!byte) return Tape::Pulse(level_, Time(LevelHeldLength, ClockRate));

	level_ = (byte & 0x80) ? Tape::Pulse::Low : Tape::Pulse::High;
	const int magnitude = int8_t(byte) < 0 ? -int(int8_t(byte)) : int(byte);
	return Tape::Pulse(level_, Time(uint32_t(magnitude), ClockRate));
}

size_t LEP::Serialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) { return take_pulses(*this, pulses, count); }
