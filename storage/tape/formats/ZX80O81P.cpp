/*
 * Loads a ZX80 or ZX81 program file whole and turns its bytes into tape pulses on demand. The
 * constructor settles the platform and rejects unrecognised data; serialisers then read that same
 * vector. Playback runs from an opening silence through the bytes to a closing one, with one
 * byte's pulses queued at a time. Taking pulses and skipping bytes move the same data pointer.
 */
#include "storage/tape/formats/ZX80O81P.hpp"

#include "storage/FileHolder.hpp"
#include "storage/data/ZX8081.hpp"

#include <algorithm>

using namespace Storage::Tape;

namespace {

std::string lower_case_extension(const std::string &file_name) {
	const auto dot = file_name.find_last_of('.');
	if(dot == std::string::npos) return {};
	std::string extension = file_name.substr(dot);
	std::transform(extension.begin(), extension.end(), extension.begin(),
	               [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
	return extension;
}

} // namespace

ZX80O81P::ZX80O81P(const std::string &file_name) {
	Storage::FileHolder file(file_name, Storage::FileHolder::FileMode::Read);
	data_ = file.read(size_t(file.stats().st_size));

	const std::string extension = lower_case_extension(file_name);
	if(extension == ".p" || extension == ".81") {
		// Done before the check below, so that the bytes validated are the bytes played.
		data_.insert(data_.begin(), 0x80);
		target_platform_ = TargetPlatform::ZX81;
	} else if(extension == ".80" || extension == ".o") {
		target_platform_ = TargetPlatform::ZX80;
	}

	if(!Storage::Data::ZX8081::file_from_data(data_)) throw NotZX80O81P;
}

std::unique_ptr<FormatSerialiser> ZX80O81P::format_serialiser() { return std::make_unique<Serialiser>(data_); }

namespace {

// The ROMs write each bit as a 1.3ms gap and then 4 (for a 0) or 9 (for a 1) pulses of 150us high and
// 150us low, most significant bit first; a second of quiet comes before and after.
constexpr Tape::Pulse QuietSecond(Tape::Pulse::Low, Storage::Time(1, 1));
constexpr Tape::Pulse Gap = ZX8081ByteProducer::BitGap;
constexpr Tape::Pulse High = ZX8081ByteProducer::PulseHigh;
constexpr Tape::Pulse Low = ZX8081ByteProducer::PulseLow;

} // namespace

void ZX80O81P::Serialiser::reset() {
	data_pointer_ = 0;
	pulses_.clear();
	has_beginning_ = is_past_end_ = false;
}

bool ZX80O81P::Serialiser::is_at_end() const {
	return data_pointer_ == data_.size() && pulses_.empty() && is_past_end_;
}

// For example, 0x80 queues 19 pulses for its 1 and 9 for each of its seven 0s, 82 in all.
void ZX80O81P::Serialiser::queue_byte(uint8_t byte) {
	pulses_.clear();
	for(int bit = 7; bit >= 0; bit--) {
		pulses_.push_back(Gap);
		for(int wave = (byte >> bit) & 1 ? 9 : 4; wave; wave--) {
			pulses_.push_back(High);
			pulses_.push_back(Low);
		}
	}
}

Storage::Tape::Tape::Pulse ZX80O81P::Serialiser::get_next_pulse() {
	if(!pulses_.empty()) return pulses_.take();

	if(!has_beginning_) {
		has_beginning_ = true;
		// With no bytes, this one silence is both lead-in and ending.
		if(data_.empty()) is_past_end_ = true;
		return QuietSecond;
	}
	if(data_pointer_ == data_.size()) {
		is_past_end_ = true;
		return QuietSecond;
	}
	queue_byte(data_[data_pointer_++]);
	return pulses_.take();
}

size_t ZX80O81P::Serialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	size_t taken = 0;
	if(pulses_.empty()) {
		if(!count || is_at_end()) return 0;
		pulses[taken++] = get_next_pulse();
		// A queue still empty here means the pulse was a silence; it goes out alone, so a caller
		// can consult bytes_ahead before the first byte starts.
		if(pulses_.empty()) return taken;
	}
	// With room for 50, an 82-pulse byte goes out as 50 and then 32.
	const size_t run = std::min(count - taken, pulses_.queued - pulses_.next);
	std::copy_n(pulses_.pulses + pulses_.next, run, pulses + taken);
	pulses_.next += run;
	return taken + run;
}

std::span<const uint8_t> ZX80O81P::Serialiser::bytes_ahead() const {
	if(!has_beginning_ || !pulses_.empty()) return {};
	return std::span<const uint8_t>(data_).subspan(data_pointer_);
}

// The clamp keeps the pointer from passing the size, which the end tests compare by equality.
// Skipping everything still leaves the closing silence to play.
void ZX80O81P::Serialiser::skip_bytes(size_t count) { data_pointer_ += std::min(count, data_.size() - data_pointer_); }
