#include "storage/tape/formats/OricTAP.hpp"

#include <bit>
#include <cstdio>
#include <sys/stat.h>

using namespace Storage::Tape;

namespace {

constexpr uint8_t SyncByte = 0x16;
constexpr uint8_t StartByte = 0x24;

// The ROM writes 259 words of lead-in, the last of them 0x24; the file's own lead-in is skipped.
constexpr int LeadInSyncs = 258;
// Between the header and the data: eight pulses of 100/4800 s.
constexpr int GapPulses = 8;
// The header's fixed part, before the name.
constexpr int HeaderBytes = 9;
// Real lead-ins are a few bytes; a file of nothing but syncs is no tape.
constexpr long MaximumLeadIn = 65536;

constexpr uint32_t ClockRate = 4800;

} // namespace

OricTAP::OricTAP(const std::string &file_name) : file_name_(file_name) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	if(!S_ISREG(file.stats().st_mode)) throw NotOricTAP;

	long syncs = 0;
	uint8_t byte = file.get8();
	while(byte == SyncByte && !file.eof() && syncs < MaximumLeadIn) {
		++syncs;
		byte = file.get8();
	}
	if(file.eof() || byte != StartByte || syncs < 3) throw NotOricTAP;

	// The header must be there in full.
	file.read(HeaderBytes);
	if(file.eof()) throw NotOricTAP;
}

std::unique_ptr<FormatSerialiser> OricTAP::format_serialiser() { return std::make_unique<Serialiser>(file_name_); }

OricTAP::Serialiser::Serialiser(const std::string &file_name) : file_(file_name, FileHolder::FileMode::Read) {
	reset();
}

void OricTAP::Serialiser::reset() {
	file_.seek(0, SEEK_SET);
	pulses_.clear();
	phase_ = next_phase_ = Phase::LeadIn;
	phase_counter_ = 0;
}

void OricTAP::Serialiser::queue_word() {
	if(next_phase_ != phase_) {
		phase_ = next_phase_;
		phase_counter_ = 0;
	}
	pulses_.clear();

	uint8_t byte = 0;
	switch(phase_) {
	case Phase::LeadIn:
		byte = phase_counter_ < LeadInSyncs ? SyncByte : StartByte;
		if(++phase_counter_ == LeadInSyncs + 1) {
			// Past the file's own syncs and its 0x24.
			while(file_.get8() == SyncByte && !file_.eof()) {
			}
			next_phase_ = Phase::Header;
		}
		break;

	case Phase::Header:
		byte = file_.get8();
		switch(phase_counter_) {
		case 4:
			data_end_address_ = uint16_t((data_end_address_ & 0x00ff) | (byte << 8));
			break;
		case 5:
			data_end_address_ = uint16_t((data_end_address_ & 0xff00) | byte);
			break;
		case 6:
			data_start_address_ = uint16_t((data_start_address_ & 0x00ff) | (byte << 8));
			break;
		case 7:
			data_start_address_ = uint16_t((data_start_address_ & 0xff00) | byte);
			break;
		default:
			break;
		}
		if(file_.eof()) {
			next_phase_ = Phase::End;
		} else if(!byte && phase_counter_ >= HeaderBytes) {
			next_phase_ = Phase::Gap; // The name's terminator.
		}
		++phase_counter_;
		break;

	case Phase::Gap:
		if(++phase_counter_ == GapPulses) next_phase_ = Phase::Data;
		pulses_.push_back(Tape::Pulse(phase_counter_ & 1 ? Tape::Pulse::Low : Tape::Pulse::High, Time(100, ClockRate)));
		return;

	case Phase::Data:
		byte = file_.get8();
		// The stated length is sent whatever it holds, but no further than the file goes: a header
		// that claims 64 KB from a few bytes doesn't become minutes of tape. After the stated length,
		// a sync begins the next file.
		if(file_.eof()) {
			next_phase_ = Phase::End;
		} else if(phase_counter_ >= int(data_end_address_) - int(data_start_address_) && byte == SyncByte) {
			next_phase_ = Phase::LeadIn;
		}
		++phase_counter_;
		break;

	case Phase::End:
		return;
	}

	// Each bit is a cycle: a short low, then a high that is short for a 1 and long for a 0.
	const uint16_t parity = std::popcount(byte) & 1;
	uint16_t word = uint16_t((byte << 1) | (parity << 9) | (7 << 10));
	for(size_t bit = 0; bit < WordPulses / 2; bit++) {
		pulses_.push_back(Tape::Pulse(Tape::Pulse::Low, Time(1, ClockRate)));
		pulses_.push_back(Tape::Pulse(Tape::Pulse::High, Time(word & 1 ? 1 : 2, ClockRate)));
		word >>= 1;
	}
}

Storage::Tape::Tape::Pulse OricTAP::Serialiser::get_next_pulse() {
	if(pulses_.empty()) queue_word();
	// After the last word, every pulse is a second of silence.
	if(pulses_.empty()) return Tape::Pulse(Tape::Pulse::Zero, Time(1, 1));
	return pulses_.take();
}

size_t OricTAP::Serialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	return take_buffered_pulses(*this, pulses_, pulses, count);
}
