#include "storage/disk/encodings/MFM/SegmentParser.hpp"

#include "storage/disk/encodings/MFM/Shifter.hpp"

#include <optional>

using namespace Storage::Encodings::MFM;

std::map<size_t, Sector> Storage::Encodings::MFM::sectors_from_bits(const Storage::Disk::BitString &bits,
                                                                    bool is_double_density) {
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

	// Cells are taken a word at a time, most significant first.
	uint64_t word = 0;
	while(bit_count < bits.size()) {
		if(!(bit_count & 63)) word = bits.words()[bit_count >> 6];
		shifter.add_input_bit(int(word >> 63));
		word <<= 1;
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
