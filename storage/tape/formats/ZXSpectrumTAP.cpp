#include "storage/tape/formats/ZXSpectrumTAP.hpp"

#include "storage/tape/formats/ZXSpectrumClock.hpp"

#include <cstdio>

using namespace Storage::Tape;

namespace {

// The ROM's timings, in T-states of the Spectrum's 3.5MHz clock.
constexpr uint32_t PilotPulse = 2168;
constexpr uint32_t Sync1Pulse = 667;
constexpr uint32_t Sync2Pulse = 735;
constexpr uint32_t ZeroPulse = 855;
constexpr uint32_t OnePulse = 1710;
// Header blocks get a pilot about five seconds long, data blocks about two.
constexpr int32_t HeaderPilotCount = 8063;
constexpr int32_t DataPilotCount = 3223;

} // namespace

ZXSpectrumTAP::ZXSpectrumTAP(const std::string &file_name) : file_name_(file_name) {
	FileHolder file(file_name, FileHolder::FileMode::ReadWrite);
	const long size = long(file.stats().st_size);

	// Check that the blocks chain to exactly the end of the file.
	while(file.tell() != size) {
		const uint16_t length = file.get_le<uint16_t>();
		if(file.eof()) throw NotZXSpectrumTAP;
		if(file.tell() + length > size) throw NotZXSpectrumTAP;
		file.seek(length, SEEK_CUR);
	}
}

std::unique_ptr<FormatSerialiser> ZXSpectrumTAP::format_serialiser() {
	return std::make_unique<Serialiser>(file_name_);
}

ZXSpectrumTAP::Serialiser::Serialiser(const std::string &file_name) : file_(file_name, FileHolder::FileMode::Read) {
	file_size_ = long(file_.stats().st_size);
	reset();
}

bool ZXSpectrumTAP::Serialiser::file_is_exhausted() const { return file_.tell() >= file_size_ || file_.eof(); }

void ZXSpectrumTAP::Serialiser::start_block() {
	distance_into_phase_ = 0;
	bytes_sent_ = 0;

	// A block of no bytes has no flag byte and nothing to play; pass over it rather than read the
	// next block's length as its flag.
	do {
		if(file_is_exhausted()) {
			phase_ = Phase::Gap;
			return;
		}
		block_length_ = file_.get_le<uint16_t>();
	} while(!block_length_);

	block_type_ = data_byte_ = file_.get8();
	phase_ = Phase::Pilot;
}

void ZXSpectrumTAP::Serialiser::reset() {
	file_.seek(0, SEEK_SET);
	start_block();
	// A tape of no blocks has nothing to play, and is over at once.
	trailing_gap_fetched_ = phase_ == Phase::Gap;
}

// The tape is over only once the silence after its last block has been handed out: a player stops
// at the end, and the last data pulse must still finish, with its edge, for the loader to see it.
bool ZXSpectrumTAP::Serialiser::is_at_end() const { return trailing_gap_fetched_; }

Storage::Tape::Tape::Pulse ZXSpectrumTAP::Serialiser::get_next_pulse() {
	// Pulses alternate in level, each phase starting low.
	const Tape::Pulse::Type level = (distance_into_phase_ & 1) ? Tape::Pulse::High : Tape::Pulse::Low;
	uint32_t length = 0;

	switch(phase_) {
	case Phase::Pilot: {
		const int32_t pilot_count = block_type_ ? DataPilotCount : HeaderPilotCount;
		++distance_into_phase_;
		if(distance_into_phase_ < pilot_count) {
			length = PilotPulse;
		} else if(distance_into_phase_ == pilot_count) {
			length = Sync1Pulse;
		} else {
			length = Sync2Pulse;
			phase_ = Phase::Data;
			distance_into_phase_ = 0;
		}
	} break;

	case Phase::Data:
		length = (data_byte_ & 0x80) ? OnePulse : ZeroPulse;
		++distance_into_phase_;
		if(!(distance_into_phase_ & 1)) data_byte_ = uint8_t(data_byte_ << 1);
		if(distance_into_phase_ == 16) {
			distance_into_phase_ = 0;
			++bytes_sent_;
			if(bytes_sent_ < block_length_) {
				data_byte_ = file_.get8();
			} else if(block_type_) {
				phase_ = Phase::Gap;
			} else {
				// The ROM loads a header's data block straight after it, with no pause.
				start_block();
			}
		}
		break;

	case Phase::Gap:
		if(file_is_exhausted()) {
			trailing_gap_fetched_ = true;
		} else {
			start_block();
		}
		return Tape::Pulse(Tape::Pulse::Zero, Time(1, 1));
	}

	return Tape::Pulse(level, Time(length, ZXSpectrumClockRate));
}

size_t ZXSpectrumTAP::Serialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	return take_pulses(*this, pulses, count);
}
