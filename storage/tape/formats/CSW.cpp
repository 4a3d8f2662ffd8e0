#include "storage/tape/formats/CSW.hpp"

#include "storage/FileHolder.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace Storage::Tape;

namespace {

// The run lengths inflated at a time: enough that refilling costs little against playing them.
constexpr size_t WindowSize = 64 * 1024;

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
	data_ = std::move(data);
	compression_ = compression;
	inflation_limit_ = inflation_limit;
	if(compression == CompressionType::RLE && data_.size() > inflation_limit) data_.resize(inflation_limit);
}

std::unique_ptr<FormatSerialiser> CSW::format_serialiser() { return std::make_unique<Serialiser>(*this); }

// MARK: - Run lengths.

struct CSW::RunLengths::Inflater {
	z_stream stream{};
	bool open = false;

	~Inflater() {
		if(open) inflateEnd(&stream);
	}
};

CSW::RunLengths::RunLengths(const std::vector<uint8_t> &data, CompressionType compression, size_t limit)
    : data_(data), compressed_(compression == CompressionType::ZRLE), limit_(limit) {
	if(compressed_) {
		window_.resize(WindowSize);
		inflater_ = std::make_unique<Inflater>();
	}
	rewind();
}

CSW::RunLengths::~RunLengths() = default;

void CSW::RunLengths::rewind() {
	position_ = 0;
	if(!compressed_) {
		bytes_ = data_.data();
		size_ = std::min(data_.size(), limit_);
		exhausted_ = true;
		return;
	}

	bytes_ = window_.data();
	size_ = 0;
	inflated_ = 0;
	exhausted_ = true;
	// A stream zlib can't be handed whole holds nothing; so does one it can't start on.
	if(data_.empty() || data_.size() > std::numeric_limits<uInt>::max()) return;
	auto &stream = inflater_->stream;
	if(inflater_->open) {
		if(inflateReset(&stream) != Z_OK) return;
	} else {
		stream = z_stream{};
		if(inflateInit(&stream) != Z_OK) return;
		inflater_->open = true;
	}
	stream.next_in = const_cast<Bytef *>(data_.data());
	stream.avail_in = uInt(data_.size());
	exhausted_ = false;
	available();
}

std::span<const uint8_t> CSW::RunLengths::available(size_t wanted) {
	if(size_ - position_ < wanted && !exhausted_) {
		// Keep what is unread, and inflate after it until the window is full, the stream ends or is
		// damaged, or the limit is reached.
		std::memmove(window_.data(), window_.data() + position_, size_ - position_);
		size_ -= position_;
		position_ = 0;
		auto &stream = inflater_->stream;
		while(!exhausted_ && size_ < window_.size()) {
			const size_t room = std::min(window_.size() - size_, limit_ - inflated_);
			if(!room) {
				exhausted_ = true;
				break;
			}
			stream.next_out = window_.data() + size_;
			stream.avail_out = uInt(room);
			const int status = inflate(&stream, Z_NO_FLUSH);
			const size_t produced = room - stream.avail_out;
			size_ += produced;
			inflated_ += produced;
			if(status != Z_OK) exhausted_ = true;
		}
	}
	return {bytes_ + position_, size_ - position_};
}

void CSW::RunLengths::advance(size_t count) {
	position_ += count;
	// Refilled at once when emptied, so that the end is known as soon as it is reached.
	if(position_ == size_) available();
}

// MARK: - Pulses.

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
	// Each byte is read before advancing past it, as an advance may refill the window.
	const auto bytes = runs_.available();
	if(bytes.empty()) return 255;
	if(const uint8_t length = bytes[0]; length) {
		runs_.advance(1);
		return length;
	}

	// A long run: a 32-bit count follows, if the recording holds one.
	const auto counted = runs_.available(5);
	if(counted.size() < 5) {
		runs_.advance(1);
		return 0xffff;
	}
	const uint32_t length = uint32_t(counted[1]) | (uint32_t(counted[2]) << 8) | (uint32_t(counted[3]) << 16) |
	                        (uint32_t(counted[4]) << 24);
	runs_.advance(5);
	return length;
}

size_t CSW::Serialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	// Short runs, one byte each, are nearly all of a recording: a stretch of them, up to the next long
	// run, is read here directly, the level alternating between High and Low; a long run goes the
	// general way.
	static_assert((Tape::Pulse::High ^ 1) == Tape::Pulse::Low && (Tape::Pulse::Low ^ 1) == Tape::Pulse::High);
	size_t taken = 0;
	while(taken < count) {
		const auto runs = runs_.available();
		if(runs.empty()) break;
		const size_t stretch = std::min(count - taken, runs.size());
		Tape::Pulse *const out = pulses + taken;
		size_t index = 0;
		while(index < stretch && runs[index]) {
			pulse_type_ = Tape::Pulse::Type(pulse_type_ ^ 1);
			out[index] = Tape::Pulse(pulse_type_, Time(runs[index], sampling_rate_));
			++index;
		}
		runs_.advance(index);
		taken += index;
		if(index < stretch) pulses[taken++] = get_next_pulse();
	}
	return taken;
}
