#include "storage/tape/formats/CSW.hpp"

#include "storage/FileHolder.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace Storage::Tape;

namespace {

// Inflates a zlib stream, growing the output as needed but never past `limit`, so that a small file
// can't claim gigabytes; a damaged or over-long stream gives whatever inflated before that point.
std::vector<uint8_t> inflate_bounded(const std::vector<uint8_t> &source, size_t limit) {
	std::vector<uint8_t> result;
	if(source.empty() || source.size() > std::numeric_limits<uInt>::max()) return result;

	z_stream stream{};
	if(inflateInit(&stream) != Z_OK) return result;
	stream.next_in = const_cast<Bytef *>(source.data());
	stream.avail_in = uInt(source.size());

	size_t produced = 0;
	while(produced < limit) {
		if(produced == result.size()) {
			result.resize(std::min(limit, std::max(source.size() * 2, result.size() * 2)));
		}
		const size_t room = result.size() - produced;
		stream.next_out = result.data() + produced;
		stream.avail_out = uInt(room);
		const int status = inflate(&stream, Z_NO_FLUSH);
		produced += room - stream.avail_out;
		if(status != Z_OK) break; // The end of the stream, or damage.
	}
	inflateEnd(&stream);
	result.resize(produced);
	return result;
}

} // namespace

CSW::CSW(const std::string &file_name) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	const long size = long(file.stats().st_size);
	if(size < 32) throw NotCSW;
	if(!file.check_signature("Compressed Square Wave")) throw NotCSW;
	if(file.get8() != 0x1a) throw NotCSW;

	const uint8_t major = file.get8();
	const uint8_t minor = file.get8();
	if(major < 1 || major > 2 || minor > 1) throw NotCSW;

	CompressionType compression = CompressionType::RLE;
	if(major == 1) {
		sampling_rate_ = file.get_le<uint16_t>();
		if(file.get8() != 1) throw NotCSW;
		initial_pulse_type_ = (file.get8() & 1) ? Tape::Pulse::High : Tape::Pulse::Low;
		file.seek(32, SEEK_SET);
	} else {
		sampling_rate_ = file.get_le<uint32_t>();
		file.seek(4, SEEK_CUR); // The total pulse count, which the data implies anyway.
		switch(file.get8()) {
		case 1:
			compression = CompressionType::RLE;
			break;
		case 2:
			compression = CompressionType::ZRLE;
			break;
		default:
			throw NotCSW;
		}
		initial_pulse_type_ = (file.get8() & 1) ? Tape::Pulse::High : Tape::Pulse::Low;
		const uint8_t extension_length = file.get8();
		if(size < 52 + extension_length) throw NotCSW;
		file.seek(52 + extension_length, SEEK_SET);
	}
	// A rate of 0 would make every pulse infinitely long.
	if(!sampling_rate_) throw NotCSW;

	const long position = file.tell();
	if(position < 0 || position > size) throw NotCSW;
	set_data(file.read(std::min(size_t(size - position), MaximumInflatedSize)), compression, MaximumInflatedSize);
}

CSW::CSW(std::vector<uint8_t> data, CompressionType compression, bool initial_level, uint32_t sampling_rate,
         size_t inflation_limit)
    : initial_pulse_type_(initial_level ? Tape::Pulse::High : Tape::Pulse::Low),
      sampling_rate_(sampling_rate ? sampling_rate : 1) {
	set_data(std::move(data), compression, inflation_limit);
}

void CSW::set_data(std::vector<uint8_t> data, CompressionType compression, size_t inflation_limit) {
	if(compression == CompressionType::RLE) {
		data_ = std::move(data);
		if(data_.size() > inflation_limit) data_.resize(inflation_limit);
	} else {
		data_ = inflate_bounded(data, inflation_limit);
	}
}

std::unique_ptr<FormatSerialiser> CSW::format_serialiser() {
	return std::make_unique<Serialiser>(data_, initial_pulse_type_, sampling_rate_);
}

Storage::Tape::Tape::Pulse CSW::Serialiser::get_next_pulse() {
	uint32_t length = 0;
	// A long run of no samples passes no time: it and the run after it are one run at the level before.
	while(!length) {
		pulse_type_ = pulse_type_ == Tape::Pulse::High ? Tape::Pulse::Low : Tape::Pulse::High;
		length = next_run();
	}
	return Tape::Pulse(pulse_type_, Time(length, sampling_rate_));
}

uint32_t CSW::Serialiser::next_run() {
	uint32_t length = 255;
	if(position_ < data_.size()) {
		length = data_[position_];
		++position_;
		if(!length) {
			// A long run: a 32-bit count follows.
			if(data_.size() - position_ >= 4) {
				length = uint32_t(data_[position_]) | (uint32_t(data_[position_ + 1]) << 8) |
				         (uint32_t(data_[position_ + 2]) << 16) | (uint32_t(data_[position_ + 3]) << 24);
				position_ += 4;
			} else {
				length = 0xffff;
			}
		}
	}
	return length;
}

size_t CSW::Serialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	// Short runs, one byte each, are nearly all of a recording: a stretch of them, up to the next long
	// run, is read here directly, the level alternating between High and Low; a long run goes the
	// general way.
	static_assert((Tape::Pulse::High ^ 1) == Tape::Pulse::Low && (Tape::Pulse::Low ^ 1) == Tape::Pulse::High);
	const uint8_t *const data = data_.data();
	const size_t size = data_.size();
	size_t taken = 0;
	while(taken < count && position_ < size) {
		const size_t stretch = std::min(count - taken, size - position_);
		const uint8_t *const runs = data + position_;
		Tape::Pulse *const out = pulses + taken;
		size_t index = 0;
		while(index < stretch && runs[index]) {
			pulse_type_ = Tape::Pulse::Type(pulse_type_ ^ 1);
			out[index] = Tape::Pulse(pulse_type_, Time(runs[index], sampling_rate_));
			++index;
		}
		position_ += index;
		taken += index;
		if(index < stretch) pulses[taken++] = get_next_pulse();
	}
	return taken;
}
