#include "storage/tape/formats/MSXCAS.hpp"

#include "storage/FileHolder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

using namespace Storage::Tape;

namespace {

constexpr std::array<uint8_t, 8> BlockHeader = {0x1f, 0xa6, 0xde, 0xba, 0xcc, 0x13, 0x7d, 0x74};

// The ten bytes after a block header that make it the first block of a file, and the kind of file.
enum class FileType { None, Binary = 0xd0, BASIC = 0xd3, ASCII = 0xea };

// The BIOS's recording, in units of 1/9600 s: a 4800 Hz tone of one-unit half cycles; a 0 bit is one
// 2400 Hz cycle, a 1 bit two 4800 Hz cycles.
constexpr uint32_t Rate = MSXCAS::Rate;
constexpr size_t LongHeaderCycles = 31744; // 6.61 s
constexpr size_t ShortHeaderCycles = 7936; // 1.65 s
constexpr size_t BitsPerByte = 11;         // start, eight data, two stop

// The file's bytes and a reading position that, like a file's, stops at the end.
class Reader {
public:
	explicit Reader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

	size_t size() const { return bytes_.size(); }

	// Up to `count` bytes from `position`, fewer when the file ends first.
	std::vector<uint8_t> read(size_t position, size_t count) const {
		if(position >= bytes_.size()) return {};
		const size_t available = std::min(count, bytes_.size() - position);
		return {bytes_.begin() + std::ptrdiff_t(position), bytes_.begin() + std::ptrdiff_t(position + available)};
	}

	// A little-endian word at `position`, or nothing when fewer than two bytes remain.
	bool word(size_t position, uint16_t &value) const {
		if(position >= bytes_.size() || bytes_.size() - position < 2) return false;
		value = uint16_t(bytes_[position] | (bytes_[position + 1] << 8));
		return true;
	}

	// The first position from `from` on that holds `value`, or the file's size if none does.
	size_t find(uint8_t value, size_t from) const {
		if(from >= bytes_.size()) return bytes_.size();
		const void *const found = std::memchr(bytes_.data() + from, value, bytes_.size() - from);
		return found ? size_t(static_cast<const uint8_t *>(found) - bytes_.data()) : bytes_.size();
	}

	// Appends the bytes from `begin` up to `end` to `target`.
	void append(std::vector<uint8_t> &target, size_t begin, size_t end) const {
		target.insert(target.end(), bytes_.begin() + std::ptrdiff_t(begin), bytes_.begin() + std::ptrdiff_t(end));
	}

	bool is_header(size_t position) const {
		return position < bytes_.size() && bytes_.size() - position >= BlockHeader.size() &&
		       std::equal(BlockHeader.begin(), BlockHeader.end(), bytes_.begin() + std::ptrdiff_t(position));
	}

	uint8_t operator[](size_t position) const { return bytes_[position]; }

private:
	std::vector<uint8_t> bytes_;
};

// Each byte's pulses, as the bits of a block play them: a 0 cell is one cycle of two-unit pulses, a 1
// cell two of one-unit pulses, every cycle starting high.
constexpr size_t MostPulsesPerByte = 2 + 10 * 4;
struct MSXBytePulses {
	Tape::Pulse pulses[MostPulsesPerByte];
	size_t count = 0;
	size_t start[BitsPerByte]{};       // the first pulse of each cell
	uint8_t cell[MostPulsesPerByte]{}; // the cell of each pulse
};
const std::array<MSXBytePulses, 256> &msx_byte_pulses() {
	static const auto table = [] {
		std::array<MSXBytePulses, 256> bytes{};
		for(unsigned value = 0; value < 256; value++) {
			auto &entry = bytes[value];
			const unsigned cells = value << 1 | 0x600;
			for(size_t cell = 0; cell < BitsPerByte; cell++) {
				const bool one = (cells >> cell) & 1;
				entry.start[cell] = entry.count;
				for(int c = 0; c < (one ? 4 : 2); c++) {
					entry.cell[entry.count] = uint8_t(cell);
					entry.pulses[entry.count++] =
					    Tape::Pulse(c & 1 ? Tape::Pulse::Low : Tape::Pulse::High, Storage::Time(one ? 1 : 2, Rate));
				}
			}
		}
		return bytes;
	}();
	return table;
}

// The bits set in `count` bytes from `bytes`, eight bytes to a word.
uint64_t count_ones(const uint8_t *bytes, size_t count) {
	uint64_t ones = 0;
	size_t index = 0;
	for(; index + 8 <= count; index += 8) {
		uint64_t word;
		std::memcpy(&word, bytes + index, sizeof(word));
		ones += uint64_t(std::popcount(word));
	}
	for(; index < count; index++)
		ones += uint64_t(std::popcount(bytes[index]));
	return ones;
}

FileType marker(const std::vector<uint8_t> &ten) {
	if(ten.size() < 10 || !std::all_of(ten.begin(), ten.end(), [&](uint8_t byte) { return byte == ten[0]; })) {
		return FileType::None;
	}
	switch(ten[0]) {
	case 0xd0:
		return FileType::Binary;
	case 0xd3:
		return FileType::BASIC;
	case 0xea:
		return FileType::ASCII;
	default:
		return FileType::None;
	}
}

} // namespace

MSXCAS::MSXCAS(const std::string &file_name) {
	Reader file = [&] {
		FileHolder holder(file_name, FileHolder::FileMode::Read);
		const auto size = holder.stats().st_size;
		if(size < 0 || size > MaximumSize) throw NotMSXCAS;
		return Reader(holder.read(size_t(size)));
	}();

	// Blocks are found by their header anywhere in the file, at any alignment. Every byte that doesn't
	// begin a header belongs to the block before it: the padding that CAS files carry between blocks
	// ends up there, as do bytes past what a block's own length accounts for.
	FileType file_being_read = FileType::None;
	size_t position = 0;
	while(file.size() - std::min(position, file.size()) >= BlockHeader.size()) {
		if(!file.is_header(position)) {
			// Take the bytes up to the next that might begin a header. The search goes in steps of a
			// header's length and stops at a step with less than a header left: the last few bytes of a
			// file belong to no block unless a step takes them.
			const size_t steps_end =
			    position + (file.size() - BlockHeader.size() - position) / BlockHeader.size() * BlockHeader.size() +
			    BlockHeader.size();
			const size_t next = std::min(file.find(BlockHeader[0], position + 1), steps_end);
			if(!blocks_.empty()) file.append(blocks_.back().data, position, next);
			position = next;
			continue;
		}

		const size_t body = position + BlockHeader.size();
		const auto leader = file.read(body, 10);
		if(leader.size() < 10) break;
		const FileType type = marker(leader);

		const auto add_block = [&](size_t count, bool starts_file) {
			Block block;
			block.silence_before = starts_file && !blocks_.empty();
			block.long_header = starts_file;
			block.data = file.read(body, count);
			position = body + block.data.size();
			blocks_.push_back(std::move(block));
		};

		switch(file_being_read) {
		case FileType::None:
			if(type != FileType::None) {
				// The marker and the six-byte name.
				add_block(16, true);
				file_being_read = type;
			} else {
				// A block that is no part of a known file: its own length says how long it is.
				uint16_t length = 0;
				file.word(body, length);
				add_block(size_t(length) + 2, false);
			}
			break;

		case FileType::ASCII:
			if(type != FileType::None) {
				// The next file begins at this header.
				file_being_read = FileType::None;
			} else {
				add_block(256, false);
			}
			break;

		case FileType::Binary: {
			// Start, end and execution address, then the memory from start to end inclusive.
			uint16_t start = 0, end = 0;
			file.word(body, start);
			file.word(body + 2, end);
			const int length = int(end) - int(start) + 7;
			if(length < 0) throw NotMSXCAS;
			add_block(size_t(length), false);
			file_being_read = FileType::None;
		} break;

		case FileType::BASIC: {
			// A chain of lines, each starting with the address of the next, from 0x8001 until a zero
			// link or one that doesn't move forward. Each step reads two bytes, so the walk is bounded
			// by the file.
			size_t cursor = body;
			uint16_t link = 0x8001;
			while(true) {
				uint16_t next = 0;
				if(!file.word(cursor, next)) {
					// A lone last byte is read; a position already past the end stays there.
					cursor = std::max(cursor, file.size());
					break;
				}
				cursor += 2;
				if(!next || next < link + 2) break;
				cursor += size_t(next - link - 2);
				link = next;
			}
			add_block(cursor - body - 1, false);
			file_being_read = FileType::None;
		} break;
		}
	}

	if(blocks_.empty()) throw NotMSXCAS;
}

std::unique_ptr<FormatSerialiser> MSXCAS::format_serialiser() { return std::make_unique<Serialiser>(blocks_); }

void MSXCAS::Serialiser::reset() {
	block_ = 0;
	phase_ = Phase::Header;
	bit_counter_ = pulse_counter_ = 0;
}

void MSXCAS::Serialiser::next_block() {
	++block_;
	bit_counter_ = pulse_counter_ = 0;
	if(block_ == blocks_.size()) {
		phase_ = Phase::End;
	} else {
		phase_ = blocks_[block_].silence_before ? Phase::Gap : Phase::Header;
	}
}

Storage::Tape::Tape::Pulse MSXCAS::Serialiser::get_next_pulse() {
	// Each phase plays whole cycles starting high, so pulses alternate throughout.
	const auto pulse = [this](uint32_t units) {
		const auto type = (pulse_counter_ & 1) ? Tape::Pulse::Low : Tape::Pulse::High;
		++pulse_counter_;
		return Tape::Pulse(type, Storage::Time(units, Rate));
	};

	switch(phase_) {
	case Phase::Header: {
		const auto result =
		    Tape::Pulse((pulse_counter_ & 1) ? Tape::Pulse::Low : Tape::Pulse::High, Storage::Time(1, Rate));
		advance_tone(1);
		return result;
	}

	case Phase::Bytes: {
		const auto &data = blocks_[block_].data;
		const size_t bit_in_byte = bit_counter_ % BitsPerByte;
		const bool one = bit_in_byte == 0   ? false
		                 : bit_in_byte <= 8 ? (data[bit_counter_ / BitsPerByte] >> (bit_in_byte - 1)) & 1
		                                    : true;
		const auto result = pulse(one ? 1 : 2);
		if(pulse_counter_ == (one ? 4 : 2)) {
			pulse_counter_ = 0;
			++bit_counter_;
			if(bit_counter_ == data.size() * BitsPerByte) next_block();
		}
		return result;
	}

	case Phase::Gap:
		phase_ = Phase::Header;
		return Tape::Pulse(Tape::Pulse::Zero, Storage::Time(Rate, Rate));

	case Phase::End:
		break;
	}
	return Tape::Pulse(Tape::Pulse::Zero, Storage::Time(Rate, Rate));
}

size_t MSXCAS::Serialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	constexpr auto flip = [](Tape::Pulse::Type type) {
		return type == Tape::Pulse::High ? Tape::Pulse::Low : Tape::Pulse::High;
	};
	size_t taken = 0;
	while(taken < count && phase_ != Phase::End) {
		if(phase_ == Phase::Header) {
			// As much of the tone as fits.
			Tape::Pulse pulse;
			const auto tone = size_t(std::min<uint64_t>(tone_ahead(pulse), count - taken));
			for(size_t c = 0; c < tone; c++) {
				pulses[taken + c] = pulse;
				pulse.type = flip(pulse.type);
			}
			advance_tone(tone);
			taken += tone;
			continue;
		}

		if(phase_ == Phase::Bytes) {
			// Each byte's pulses from the table, as much of them as fits.
			const auto &data = blocks_[block_].data;
			const auto &table = msx_byte_pulses();
			while(taken < count) {
				const size_t byte = bit_counter_ / BitsPerByte;
				const auto &entry = table[data[byte]];
				const size_t from = entry.start[bit_counter_ % BitsPerByte] + pulse_counter_;
				const size_t copied = std::min(entry.count - from, count - taken);
				std::copy_n(entry.pulses + from, copied, pulses + taken);
				taken += copied;

				const size_t to = from + copied;
				if(to < entry.count) {
					const size_t cell = entry.cell[to];
					bit_counter_ = byte * BitsPerByte + cell;
					pulse_counter_ = to - entry.start[cell];
					break;
				}
				bit_counter_ = (byte + 1) * BitsPerByte;
				pulse_counter_ = 0;
				if(byte + 1 == data.size()) {
					next_block();
					break;
				}
			}
			continue;
		}
		pulses[taken++] = get_next_pulse();
	}
	return taken;
}

uint64_t MSXCAS::Serialiser::tone_pulses() const {
	return 2 * (blocks_[block_].long_header ? LongHeaderCycles : ShortHeaderCycles);
}

// The tone's cycles start high; a block's bytes follow it, or with none the next block does.
void MSXCAS::Serialiser::advance_tone(uint64_t count) {
	const uint64_t played = 2 * bit_counter_ + pulse_counter_ + count;
	if(played < tone_pulses()) {
		bit_counter_ = size_t(played >> 1);
		pulse_counter_ = size_t(played & 1);
		return;
	}
	phase_ = Phase::Bytes;
	bit_counter_ = pulse_counter_ = 0;
	if(blocks_[block_].data.empty()) next_block();
}

uint64_t MSXCAS::Serialiser::tone_ahead(Tape::Pulse &next) const {
	if(phase_ != Phase::Header) return 0;
	next = Tape::Pulse((pulse_counter_ & 1) ? Tape::Pulse::Low : Tape::Pulse::High, Storage::Time(1, Rate));
	return tone_pulses() - (2 * bit_counter_ + pulse_counter_);
}

void MSXCAS::Serialiser::skip_tone(uint64_t count) {
	if(phase_ == Phase::Header && count) advance_tone(count);
}

size_t MSXCAS::Serialiser::final_run_bit() const {
	// A byte's cells are a 0 start bit, its bits from the least significant and two 1 stop bits: the
	// last byte's last 0 cell is the start bit or its most significant 0 bit.
	const auto &data = blocks_[block_].data;
	const int leading_ones = std::countl_one(data.back());
	return (data.size() - 1) * BitsPerByte + size_t(9 - leading_ones);
}

MSXCAS::Serialiser::Stretch MSXCAS::Serialiser::stretch_ahead() const {
	Stretch stretch;
	if(phase_ != Phase::Bytes) return stretch;
	// The block's bytes up to its last run of 1 cells, which may run on into the next block's tone. A 0
	// cell is two two-unit pulses, a 1 four one-unit pulses: no run is longer than the ten 1 cells of a
	// byte's top bits and stop bits, nor shorter than a cell. The last run before the final one, of 0
	// cells, is to be whole.
	const size_t end = final_run_bit();
	if(bit_counter_ + 1 >= end) return stretch;

	const auto &data = blocks_[block_].data;
	// The 1 cells of `byte` from cell `first` up to cell `last`.
	const auto ones_in = [&](size_t byte, size_t first, size_t last) {
		const unsigned cells = unsigned(data[byte]) << 1 | 0x600;
		return uint64_t(std::popcount(cells & ((1u << last) - (1u << first))));
	};
	const size_t first_byte = bit_counter_ / BitsPerByte, last_byte = (end - 1) / BitsPerByte;
	uint64_t ones;
	if(first_byte == last_byte) {
		ones = ones_in(first_byte, bit_counter_ % BitsPerByte, end - last_byte * BitsPerByte);
	} else {
		// The bytes between the first and the last are whole: their bits and two stop bits each.
		ones = ones_in(first_byte, bit_counter_ % BitsPerByte, BitsPerByte) +
		       ones_in(last_byte, 0, end - last_byte * BitsPerByte) + 2 * uint64_t(last_byte - first_byte - 1) +
		       count_ones(data.data() + first_byte + 1, last_byte - first_byte - 1);
	}
	stretch.pulses = 2 * uint64_t(end - bit_counter_) + 2 * ones - pulse_counter_;
	stretch.first_type = (pulse_counter_ & 1) ? Tape::Pulse::Low : Tape::Pulse::High;
	stretch.lengths[0] = Storage::Time(1, Rate);
	stretch.lengths[1] = Storage::Time(2, Rate);
	stretch.longest_run = 40;
	return stretch;
}

void MSXCAS::Serialiser::skip_stretch() {
	if(phase_ != Phase::Bytes) return;
	const size_t end = final_run_bit();
	if(bit_counter_ + 1 >= end) return;
	bit_counter_ = end;
	pulse_counter_ = 0;
}
