#include "storage/tape/formats/UEF.hpp"

#include "utility/Log.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Storage::Tape;

namespace {

constexpr uint64_t FirstChunk = 12;

// Pulses queued per slice of a long chunk: enough to keep the queue's overhead small, few enough that a
// chunk claiming a minute of tone never holds it all at once.
constexpr size_t ChunkSliceSize = 1024;

// Sixteen halves a bit at the most: two cycles of a 1, four times over at 300 baud.
constexpr size_t MostPulsesPerBit = 16;

// A slice ends once it holds `ChunkSliceSize` pulses, so it can overrun by one unit: a bit, or a byte as the
// MOS frames it (the dummy byte after a 0x0111 chunk's first tone may follow a bit of tone). A 0x0104
// packet can be far longer; the queue grows to hold one when its chunk begins.
constexpr size_t QueueCapacity = ChunkSliceSize + MostPulsesPerBit + 10 * MostPulsesPerBit;

// The whole stream, inflated if it is gzip-compressed (zlib's reader passes a plain file through), up to
// the size limit; throws NotUEF unless it begins with a UEF header of a known version.
std::vector<uint8_t> read_tape(const std::string &file_name) {
	const gzFile file = gzopen(file_name.c_str(), "rb");
	if(!file) throw UEF::NotUEF;
	struct Closer {
		gzFile file;
		~Closer() { gzclose(file); }
	} closer{file};

	std::vector<uint8_t> data(FirstChunk);
	if(gzread(file, data.data(), unsigned(data.size())) != int(data.size())) throw UEF::NotUEF;
	if(std::memcmp(data.data(), "UEF File!", 10)) throw UEF::NotUEF;
	const uint8_t minor = data[10], major = data[11];
	if(major != 0 || minor > 10) throw UEF::NotUEF;

	constexpr size_t Step = 64 * 1024;
	while(data.size() < UEF::MaximumInflatedSize) {
		const size_t start = data.size();
		const size_t wanted = std::min(Step, UEF::MaximumInflatedSize - start);
		data.resize(start + wanted);
		const int read = gzread(file, data.data() + start, unsigned(wanted));
		data.resize(start + (read > 0 ? size_t(read) : 0));
		// Short reads come only at the end of the stream, or at damage, after which nothing more is read.
		if(read < int(wanted)) break;
	}
	if(data.size() == UEF::MaximumInflatedSize) {
		uint8_t beyond;
		if(gzread(file, &beyond, 1) == 1) {
			Log::warning("UEF %s is longer than %zu bytes; the tape ends there", file_name.c_str(),
			             UEF::MaximumInflatedSize);
		}
	}
	data.shrink_to_fit();
	return data;
}

} // namespace

UEF::UEF(const std::string &file_name) {
	auto data = std::make_shared<std::vector<uint8_t>>(read_tape(file_name));

	// Only the machine chunk matters here; when there are several, the last decides.
	for(uint64_t offset = FirstChunk; data->size() - offset >= 6;) {
		const auto at = [&](uint64_t index) { return uint32_t((*data)[index]); };
		const uint32_t id = at(offset) | at(offset + 1) << 8;
		const uint32_t length = at(offset + 2) | at(offset + 3) << 8 | at(offset + 4) << 16 | at(offset + 5) << 24;
		if(id == 0x0005 && offset + 6 < data->size()) {
			const uint8_t machine = (*data)[offset + 6];
			// The low nibble says which keyboard layout the tape expects; it changes nothing here.
			if(machine < 0x50) {
				constexpr TargetPlatform::IntType machines[] = {
				    TargetPlatform::BBCModelA, TargetPlatform::AcornElectron, TargetPlatform::BBCModelB,
				    TargetPlatform::BBCMaster, TargetPlatform::AcornAtom,
				};
				platforms_ = machines[machine >> 4];
			}
		}
		offset += 6 + uint64_t(length);
		if(offset > data->size()) break;
	}
	data_ = std::move(data);
}

TargetPlatform::IntType UEF::target_platforms() { return platforms_; }

std::unique_ptr<FormatSerialiser> UEF::format_serialiser() { return std::make_unique<Serialiser>(data_); }

UEF::Serialiser::Player::Player(std::shared_ptr<const std::vector<uint8_t>> data)
    : data_(std::move(data)), queue_(QueueCapacity) {
	shape_bits();
}

// MARK: - Reading the tape's bytes.

uint8_t UEF::Serialiser::Player::byte(uint64_t offset) const { return offset < data_->size() ? (*data_)[offset] : 0; }

uint32_t UEF::Serialiser::Player::little_endian(uint64_t offset, int bytes) const {
	uint32_t result = 0;
	for(int c = 0; c < bytes; c++)
		result |= uint32_t(byte(offset + uint64_t(c))) << (8 * c);
	return result;
}

uint64_t UEF::Serialiser::Player::bytes_from(uint64_t offset) const {
	return offset < data_->size() ? data_->size() - offset : 0;
}

// An IEEE single-precision value taken apart field by field, as UEF writers store it; the encodings of
// zero and of subnormals get the implicit leading one like any other.
float UEF::Serialiser::Player::float_at(uint64_t offset) const {
	const uint32_t b0 = byte(offset), b1 = byte(offset + 1), b2 = byte(offset + 2), b3 = byte(offset + 3);
	const double mantissa = double((b2 << 16 | b1 << 8 | b0) | 0x800000) / double(1 << 23);
	const int exponent = int((b3 * 2 + b2 / 128) & 0xff) - 127;
	const double value = std::ldexp(mantissa, exponent);
	return float((b3 & 0x80) ? -value : value);
}

// MARK: - Pulses.

// A 1 is two cycles of the higher tone, a 0 one of the lower, each four times as long at 300 baud.
void UEF::Serialiser::Player::shape_bits() {
	for(int bit = 0; bit < 2; bit++) {
		const int cycles = (bit ? 2 : 1) * (is_300_baud_ ? 4 : 1);
		const Time half(bit ? 1 : 2, base_frequency_ * 4);
		for(int c = 0; c < cycles; c++) {
			bit_pulses_[bit][2 * c] = Tape::Pulse(Tape::Pulse::Low, half);
			bit_pulses_[bit][2 * c + 1] = Tape::Pulse(Tape::Pulse::High, half);
		}
		bit_pulse_count_[bit] = size_t(cycles) * 2;
	}
}

// Most of a tape's pulses come from here: each bit's cycles are copied into the queue whole.
void UEF::Serialiser::Player::queue_bit(int bit) {
	std::copy_n(bit_pulses_[bit], bit_pulse_count_[bit], queue_.data() + queued_);
	queued_ += bit_pulse_count_[bit];
}

// A run of one bit, as tones and a packet's padding are: the first copy, then what is queued so far
// copied onwards, doubling each time.
void UEF::Serialiser::Player::queue_bits(int bit, size_t count) {
	if(!count) return;
	Tape::Pulse *const start = queue_.data() + queued_;
	std::copy_n(bit_pulses_[bit], bit_pulse_count_[bit], start);
	const size_t total = bit_pulse_count_[bit] * count;
	repeat_pulses(start, bit_pulse_count_[bit], total);
	queued_ += total;
}

// A byte as the MOS frames it: a 0 start bit, eight data bits least significant first, a 1 stop bit.
void UEF::Serialiser::Player::queue_implicit_byte(uint8_t value) {
	queue_bit(0);
	for(int bit = 0; bit < 8; bit++)
		queue_bit((value >> bit) & 1);
	queue_bit(1);
}

// A byte in the packet format of a 0x0104 chunk. Parity covers all eight bits, however many are sent.
void UEF::Serialiser::Player::queue_defined_byte(uint8_t value) {
	queue_bit(0);
	for(int bit = 0; bit < bits_per_packet_ && bit < 8; bit++)
		queue_bit((value >> bit) & 1);
	queue_bits(0, size_t(std::max(bits_per_packet_ - 8, 0)));
	const int parity = __builtin_parity(value);
	if(parity_ == 'E') queue_bit(parity);
	if(parity_ == 'O') queue_bit(parity ^ 1);
	queue_bits(1, size_t(stop_bits_));
}

// One cycle of a protection sequence, whose bits are packed most significant first; the marked first
// and last cycles are half cycles, so the signal's phase flips across the sequence.
void UEF::Serialiser::Player::queue_security_cycle(uint64_t index) {
	const int bit = (byte(cursor_ + index / 8) >> (7 - index % 8)) & 1;
	const Time half(bit ? 1 : 2, base_frequency_ * 4);
	if(!index && first_cycle_is_half_) {
		queue(Tape::Pulse::High, half);
		return;
	}
	if(index == count_ - 1 && last_cycle_is_half_) {
		queue(Tape::Pulse::Low, half);
		return;
	}
	queue(Tape::Pulse::Low, half);
	queue(Tape::Pulse::High, half);
}

// A gap of no length would be a pulse that takes no time; it is dropped.
void UEF::Serialiser::Player::queue_gap(Time length) {
	if(length.length) queue(Tape::Pulse::Zero, length);
}

// MARK: - Chunks.

void UEF::Serialiser::Player::reset() {
	next_chunk_ = FirstChunk;
	playing_ = Playing::Nothing;
	is_at_end_ = false;
	queued_ = next_ = 0;
}

// Every pulse queued has a length: the halves of cycles are fractions of a base frequency of at least
// 1Hz, and gaps of no length are dropped before they get here.
void UEF::Serialiser::Player::queue(Tape::Pulse::Type type, Time length) {
	queue_[queued_++] = Tape::Pulse(type, length);
}

void UEF::Serialiser::Player::push_next_pulses() {
	// Chunks that add nothing are passed over in the same call.
	queued_ = next_ = 0;
	while(!queued_) {
		if(playing_ == Playing::Nothing) {
			if(!begin_chunk()) {
				is_at_end_ = true;
				return;
			}
		} else if(continue_chunk()) {
			playing_ = Playing::Nothing;
		}
	}
}

Tape::Pulse UEF::Serialiser::Player::get_next_pulse() {
	if(is_at_end_) return Silence;
	if(next_ == queued_) {
		push_next_pulses();
		if(is_at_end_) return Silence;
	}
	return queue_[next_++];
}

size_t UEF::Serialiser::Player::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	size_t taken = 0;
	while(taken < count && !is_at_end_) {
		if(next_ == queued_) {
			// Finding the end gives the silence that a single pulse taken there would be.
			push_next_pulses();
			if(is_at_end_) pulses[taken++] = Silence;
			continue;
		}
		// A run of queued pulses: none of them can bring the end.
		const size_t run = std::min(count - taken, queued_ - next_);
		std::copy_n(queue_.data() + next_, run, pulses + taken);
		next_ += run;
		taken += run;
	}
	return taken;
}

bool UEF::Serialiser::Player::begin_chunk() {
	if(bytes_from(next_chunk_) < 6) return false;
	const uint32_t id = little_endian(next_chunk_, 2);
	const uint32_t length = little_endian(next_chunk_ + 2, 4);
	const uint64_t body = next_chunk_ + 6;

	// The next chunk follows this one's stated length, however much of the body a handler reads. Bodies
	// are read as their layouts say; variable-length parts stop at the end of the tape's bytes.
	next_chunk_ = body + length;
	cursor_ = body;
	index_ = 0;
	count_ = 0;
	dummy_byte_pending_ = false;

	switch(id) {
	default:
		break; // Metadata, and chunks for other purposes.

	case 0x0100: // Bytes as the MOS frames them.
		playing_ = Playing::ImplicitBytes;
		count_ = std::min<uint64_t>(length, bytes_from(body));
		break;

	case 0x0102: { // Raw bits; the count includes the eight of the first byte, which says how many to drop.
		const uint64_t dropped = byte(body);
		const uint64_t bits = uint64_t(length) * 8;
		playing_ = Playing::ExplicitBits;
		cursor_ = body + 1;
		count_ = std::min(bits > dropped ? bits - dropped : 0, bytes_from(cursor_) * 8);
	} break;

	case 0x0104: // Bytes in a stated packet format.
		if(length < 3) break;
		playing_ = Playing::DefinedBytes;
		bits_per_packet_ = byte(body);
		parity_ = char(byte(body + 1));
		stop_bits_ = byte(body + 2);
		cursor_ = body + 3;
		count_ = std::min<uint64_t>(length - 3, bytes_from(cursor_));
		// Room for a slice and a packet: a start bit, the data bits, a parity bit and the stop bits.
		queue_.resize(
		    std::max(queue_.size(), ChunkSliceSize + size_t(2 + bits_per_packet_ + stop_bits_) * MostPulsesPerBit));
		break;

	case 0x0110: // Carrier tone.
		playing_ = Playing::Carrier;
		count_ = little_endian(body, 2);
		break;

	case 0x0111: // Carrier tone, a dummy byte 0xAA and more tone.
		playing_ = Playing::Carrier;
		count_ = little_endian(body, 2);
		dummy_byte_pending_ = true;
		carrier_after_dummy_ = little_endian(body + 2, 2);
		break;

	case 0x0112: // A gap in cycles of the base frequency.
		queue_gap(Time(little_endian(body, 2), base_frequency_));
		break;

	case 0x0113: { // A new base frequency, if it gives pulse lengths that can be held.
		const double frequency = std::round(double(float_at(body)));
		if(frequency >= 1.0 && frequency <= double(UINT32_MAX / 4)) {
			base_frequency_ = uint32_t(frequency);
			shape_bits();
		}
	} break;

	case 0x0114: // Protection cycles.
		playing_ = Playing::SecurityCycles;
		first_cycle_is_half_ = byte(body + 3) == 'P';
		last_cycle_is_half_ = byte(body + 4) == 'P';
		cursor_ = body + 5;
		count_ = std::min<uint64_t>(little_endian(body, 3), bytes_from(cursor_) * 8);
		// A single cycle marked as the first is the first, whatever the last marker says.
		if(count_ == 1 && first_cycle_is_half_) last_cycle_is_half_ = false;
		break;

	case 0x0116: { // A gap in seconds; one too long to be held is held as long as can be.
		const double seconds = double(float_at(body));
		if(!(seconds > 0.0)) break;
		const double ticks = std::trunc(seconds * 4'000'000.0);
		queue_gap(Time(ticks >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(ticks), 4'000'000));
	} break;

	case 0x0117: // The data rate: 300 baud, or anything else meaning 1200.
		is_300_baud_ = little_endian(body, 2) == 300;
		shape_bits();
		break;
	}
	return true;
}

bool UEF::Serialiser::Player::continue_chunk() {
	const auto room = [&] { return index_ < count_ && queued_ < ChunkSliceSize; };
	switch(playing_) {
	case Playing::Nothing:
		return true;

	case Playing::ImplicitBytes:
		for(; room(); ++index_)
			queue_implicit_byte(byte(cursor_ + index_));
		break;

	case Playing::ExplicitBits:
		for(; room(); ++index_)
			queue_bit((byte(cursor_ + index_ / 8) >> (index_ % 8)) & 1);
		break;

	case Playing::DefinedBytes:
		for(; room(); ++index_)
			queue_defined_byte(byte(cursor_ + index_));
		break;

	case Playing::SecurityCycles:
		for(; room(); ++index_)
			queue_security_cycle(index_);
		break;

	case Playing::Carrier:
		if(room()) {
			// Whole bits until the slice is full, or the tone ends.
			const size_t per_bit = bit_pulse_count_[1];
			const size_t bits = std::min<uint64_t>(count_ - index_, (ChunkSliceSize - queued_ + per_bit - 1) / per_bit);
			queue_bits(1, bits);
			index_ += bits;
		}
		if(index_ == count_ && dummy_byte_pending_) {
			queue_implicit_byte(0xaa);
			dummy_byte_pending_ = false;
			index_ = 0;
			count_ = carrier_after_dummy_;
		}
		break;
	}
	return index_ >= count_ && !dummy_byte_pending_;
}
