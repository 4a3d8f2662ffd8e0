#include "storage/tape/formats/CommodoreTAP.hpp"

#include <cstdio>

using namespace Storage::Tape;

namespace {

constexpr long HeaderLength = 20;

} // namespace

CommodoreTAP::CommodoreTAP(const std::string &file_name) : file_name_(file_name) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	if(file.stats().st_size < HeaderLength) throw NotCommodoreTAP;

	if(!file.check_signature("C64-TAPE-RAW")) {
		file.seek(0, SEEK_SET);
		if(!file.check_signature("C16-TAPE-RAW")) throw NotCommodoreTAP;
	}

	const uint8_t version = file.get8();
	if(version > 2) throw NotCommodoreTAP;
	half_waves_ = version == 2;
	updated_layout_ = version != 0;

	platform_byte_ = file.get8();
	const bool is_pal = !file.get8();

	// Values count cycles of the recording machine's processor clock, as the header names it: the C64's
	// (985,248 Hz PAL, 1,022,727 NTSC), the Vic-20's (a quarter of the PAL colour subcarrier, 1,108,405 Hz;
	// NTSC as the C64) or the C16 and Plus/4's. A full wave is played as two pulses of half its
	// length each: the clock is doubled. The C16 and Plus/4's half-wave recordings are played as they stand;
	// the other machines' clocks are doubled whatever the layout.
	switch(platform_byte_) {
	case 1:
		clock_rate_ = (is_pal ? 1'108'405 : 1'022'727) * 2;
		break;
	case 2:
		clock_rate_ = is_pal ? 886'722 : 894'886;
		if(!half_waves_) clock_rate_ *= 2;
		break;
	default:
		clock_rate_ = (is_pal ? 985'248 : 1'022'727) * 2;
		break;
	}
}

std::unique_ptr<FormatSerialiser> CommodoreTAP::format_serialiser() {
	return std::make_unique<Serialiser>(file_name_, clock_rate_, half_waves_, updated_layout_);
}

TargetPlatform::IntType CommodoreTAP::target_platforms() {
	switch(platform_byte_) {
	case 0:
		return TargetPlatform::Commodore64;
	case 1:
		return TargetPlatform::Vic20;
	case 2:
		return TargetPlatform::Plus4;
	default:
		return TargetPlatform::Commodore;
	}
}

CommodoreTAP::Serialiser::Serialiser(const std::string &file_name, uint32_t clock_rate, bool half_waves,
                                     bool updated_layout)
    : clock_rate_(clock_rate), half_waves_(half_waves), updated_layout_(updated_layout) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	const long size = long(file.stats().st_size);
	if(size > HeaderLength && file.seek(HeaderLength, SEEK_SET)) values_ = file.read(size_t(size - HeaderLength));
	reset();
}

bool CommodoreTAP::Serialiser::is_at_end() const {
	if(is_at_end_) return true;
	const bool wave_is_half_played = !half_waves_ && current_pulse_.type == Tape::Pulse::Low;
	return !wave_is_half_played && position_ >= values_.size();
}

void CommodoreTAP::Serialiser::reset() {
	position_ = 0;
	current_pulse_ = Tape::Pulse(Tape::Pulse::High, Time(0, clock_rate_));
	is_at_end_ = false;
}

void CommodoreTAP::Serialiser::end() {
	is_at_end_ = true;
	current_pulse_ = Tape::Pulse(Tape::Pulse::Zero, Time(clock_rate_, clock_rate_));
}

bool CommodoreTAP::Serialiser::read_value(uint32_t &cycles) {
	if(position_ >= values_.size()) return false;
	const uint8_t byte = values_[position_++];
	if(byte) {
		cycles = uint32_t(byte) * 8;
		return true;
	}
	if(!updated_layout_) {
		cycles = 0;
		return true;
	}

	// A count cut short by the end of the file is no value.
	if(values_.size() - position_ < 3) {
		position_ = values_.size();
		return false;
	}
	const uint8_t *const count = &values_[position_];
	position_ += 3;
	cycles = uint32_t(count[0] | (count[1] << 8) | (count[2] << 16));
	return true;
}

Tape::Pulse CommodoreTAP::Serialiser::get_next_pulse() {
	if(is_at_end_) return current_pulse_;

	if(!half_waves_ && current_pulse_.type == Tape::Pulse::Low) {
		// The second half of the wave.
		current_pulse_.type = Tape::Pulse::High;
		return current_pulse_;
	}

	// A value of no length would pass no time at all while the player consumed it; it is dropped. A
	// half wave of no length still changes the level, so the pulses either side of it, being at one
	// level, join into one stretch; a full wave of none leaves the level as it was.
	Tape::Pulse::Type type = current_pulse_.type;
	uint32_t cycles = 0;
	while(true) {
		if(!read_value(cycles)) {
			end();
			return current_pulse_;
		}
		if(half_waves_) type = type == Tape::Pulse::Low ? Tape::Pulse::High : Tape::Pulse::Low;
		if(cycles) break;
	}

	current_pulse_ = Tape::Pulse(half_waves_ ? type : Tape::Pulse::Low, Time(cycles, clock_rate_));
	return current_pulse_;
}

size_t CommodoreTAP::Serialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	return take_pulses(*this, pulses, count);
}
