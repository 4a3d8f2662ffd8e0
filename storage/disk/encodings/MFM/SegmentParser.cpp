#include "storage/disk/encodings/MFM/SegmentParser.hpp"

#include "storage/disk/encodings/MFM/Shifter.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <utility>

using namespace Storage::Encodings::MFM;

namespace {

using Storage::Disk::BitString;

// Bit 63 - i of the result is set where the sixteen cells ending at cell `first + i` are `mark`, given
// the 79 cells from `first - 15` as `high` and `low`, the 64 from `first + 49`. Window cell j of the
// 64 windows lies in `high` shifted left by j; each cell of the mark is compared at once for all 64.
// Unrolled at compile time, as it runs for every word of cells between fields.
template <uint16_t mark, size_t... j>
uint64_t windows_matching(uint64_t high, uint64_t low, std::index_sequence<j...>) {
	const auto column = [&](size_t shift) { return shift ? (high << shift) | (low >> (64 - shift)) : high; };
	return ((((mark >> (15 - j)) & 1) ? column(j) : ~column(j)) & ...);
}

// The index of the first cell at or after `from` that completes sixteen cells a shifter obeying syncs
// would take as one of `marks`, or `bits.size()` if none does. `from` is at least 15, so that every
// window lies within the cells.
template <uint16_t... marks> size_t next_mark(const BitString &bits, size_t from) {
	const size_t size = bits.size();
	for(size_t first = from; first < size; first += 64) {
		const uint64_t high = bits.bits_at(first - 15, 64);
		const uint64_t low = bits.bits_at(first + 49, 64);
		const uint64_t found = (windows_matching<marks>(high, low, std::make_index_sequence<16>()) | ...);
		if(found) return std::min(size, first + size_t(std::countl_zero(found)));
	}
	return size;
}

size_t next_mark(const BitString &bits, size_t from, bool is_mfm) {
	return is_mfm ? next_mark<MFMSync, MFMIndexSync>(bits, from)
	              : next_mark<FMIndexAddressMark, FMIDAddressMark, FMDataAddressMark, FMDeletedDataAddressMark>(bits,
	                                                                                                            from);
}

// Takes the shifter on from the cell `bit_count` to the cell `next`, if that lies ahead, as though it had
// been given every cell between; the caller has made sure they hold nothing it needs to see.
void pass_over_to(Shifter &shifter, const BitString &bits, size_t &bit_count, size_t next) {
	if(next <= bit_count) return;
	shifter.skip_cells(uint32_t(bits.bits_at(next - 16, 16)), next - bit_count);
	bit_count = next;
}

template <bool pass_over> std::map<size_t, Sector> sectors(const BitString &bits, bool is_double_density) {
	std::map<size_t, Sector> result;
	Shifter shifter;
	shifter.set_is_mfm(is_double_density);
	shifter.set_should_obey_syncs(true);

	std::optional<Sector> sector;
	size_t sector_key = 0;
	bool is_reading = false;
	size_t position = 0;
	size_t data_length = 0;
	size_t bit_count = 0;

	// Between fields nothing matters until the next mark, and within one nothing until the next byte;
	// unless every cell is to be taken, those up to either are passed over in one step. Syncs are obeyed exactly when
	// no field is being read. The first sixteen cells go one at a time, as the shifter starts out holding zeros.
	const size_t size = bits.size();
	while(bit_count < size) {
		if(pass_over && is_reading && position >= 4 && bit_count >= 16) {
			// A data field's bytes complete every sixteen cells; all but its last are taken straight
			// from the cells, leaving the shifter as if it had reported each.
			const size_t first = bit_count + 15 - size_t(shifter.bits_since_token());
			const size_t available = first < size ? (size - 1 - first) / 16 + 1 : 0;
			const size_t count = std::min(data_length + 3 - position, available);
			if(count) {
				auto &sample = sector->samples.empty() ? sector->samples.emplace_back() : sector->samples[0];
				sample.reserve(data_length);
				const size_t start = sample.size();
				sample.resize(start + count);
				uint8_t *const bytes = sample.data() + start;
				// Four bytes' cells to a load.
				size_t byte = 0;
				for(; byte + 4 <= count; byte += 4) {
					const uint64_t cells = bits.bits_at(first - 15 + 16 * byte, 64);
					bytes[byte] = gather_bits(uint16_t(cells >> 48));
					bytes[byte + 1] = gather_bits(uint16_t(cells >> 32));
					bytes[byte + 2] = gather_bits(uint16_t(cells >> 16));
					bytes[byte + 3] = gather_bits(uint16_t(cells));
				}
				for(; byte < count; ++byte)
					bytes[byte] = gather_bits(uint16_t(bits.bits_at(first - 15 + 16 * byte, 16)));
				position += count;

				const size_t last = first + 16 * (count - 1);
				shifter.skip_cells(uint32_t(bits.bits_at(last - 15, 16)), last + 1 - bit_count);
				bit_count = last + 1;
				continue;
			}
		}
		if(pass_over && bit_count >= 16 && !shifter.is_awaiting_marker_value()) {
			const size_t next = is_reading ? bit_count + 15 - size_t(shifter.bits_since_token())
			                               : next_mark(bits, bit_count, is_double_density);
			pass_over_to(shifter, bits, bit_count, next);
			if(bit_count >= size) break;
		}
		shifter.add_input_bit(bits[bit_count]);
		++bit_count;

		switch(shifter.get_token()) {
		case Shifter::Token::ID:
			sector.emplace();
			sector_key = bit_count;
			position = 0;
			is_reading = true;
			shifter.set_should_obey_syncs(false);
			break;

		case Shifter::Token::Data:
		case Shifter::Token::DeletedData:
			if(!sector) break;
			shifter.set_should_obey_syncs(false);
			sector->is_deleted = shifter.get_token() == Shifter::Token::DeletedData;
			is_reading = true;
			break;

		case Shifter::Token::Byte:
			if(!is_reading) break;
			switch(position) {
			case 0:
				sector->address.track = shifter.get_byte();
				break;
			case 1:
				sector->address.side = shifter.get_byte();
				break;
			case 2:
				sector->address.sector = shifter.get_byte();
				break;
			case 3:
				sector->size = shifter.get_byte();
				data_length = size_t(128) << (sector->size & 7);
				shifter.set_should_obey_syncs(true);
				is_reading = false;
				break;
			default:
				if(sector->samples.empty()) sector->samples.emplace_back();
				sector->samples[0].push_back(shifter.get_byte());
				if(position == data_length + 3) {
					result.emplace(sector_key, std::move(*sector));
					shifter.set_should_obey_syncs(true);
					sector.reset();
					is_reading = false;
				}
				break;
			}
			++position;
			break;

		default:
			break;
		}
	}

	return result;
}

} // namespace

std::vector<std::pair<Shifter::Token, uint8_t>> Storage::Encodings::MFM::tokens_from_bits(const BitString &bits,
                                                                                          bool is_mfm) {
	std::vector<std::pair<Shifter::Token, uint8_t>> tokens;
	tokens.reserve(bits.size() / 16 + 1); // A byte every sixteen cells, most often all there is.
	Shifter shifter;
	shifter.set_is_mfm(is_mfm);
	shifter.set_should_obey_syncs(true);

	// As in sectors() above: the first sixteen cells, and those while a mark's value byte is awaited, go one
	// at a time; otherwise every byte up to the next mark is gathered straight from the cells.
	const size_t size = bits.size();
	size_t bit_count = 0;
	while(bit_count < size) {
		if(bit_count >= 16 && !shifter.is_awaiting_marker_value()) {
			const size_t mark = next_mark(bits, bit_count, is_mfm);
			for(size_t last = bit_count + 15 - size_t(shifter.bits_since_token()); last < mark; last += 16)
				tokens.emplace_back(Shifter::Token::Byte, gather_bits(uint16_t(bits.bits_at(last - 15, 16))));
			pass_over_to(shifter, bits, bit_count, mark);
			if(bit_count >= size) break;
		}
		shifter.add_input_bit(bits[bit_count]);
		++bit_count;
		if(shifter.get_token() != Shifter::Token::None) tokens.emplace_back(shifter.get_token(), shifter.get_byte());
	}
	return tokens;
}

bool Storage::Encodings::MFM::has_marks(const BitString &bits, bool is_mfm) {
	// A fresh shifter holds zeros, so the windows ending in the first sixteen cells are sought among
	// sixteen zeros and those cells; the rest lie within the cells.
	BitString start(16, false);
	start.append(bits, 0, std::min<size_t>(bits.size(), 16));
	return next_mark(start, 16, is_mfm) < start.size() ||
	       (bits.size() > 16 && next_mark(bits, 16, is_mfm) < bits.size());
}

std::map<size_t, Sector> Storage::Encodings::MFM::sectors_from_bits(const BitString &bits, bool is_double_density) {
	return sectors<true>(bits, is_double_density);
}

std::map<size_t, Sector> Storage::Encodings::MFM::sectors_from_bits_cell_by_cell(const BitString &bits,
                                                                                 bool is_double_density) {
	return sectors<false>(bits, is_double_density);
}
