#include "storage/disk/encodings/MFM/Encoder.hpp"

#include "storage/disk/encodings/MFM/Constants.hpp"

using namespace Storage::Encodings::MFM;

namespace {

class MFMEncoder final : public Encoder {
public:
	using Encoder::Encoder;

	void add_byte(uint8_t input, uint8_t fuzzy_mask) override {
		crc_generator_.add(input);
		output_short(mfm_cells(input, last_output_), spread_bits(fuzzy_mask));
	}

	void add_index_address_mark() override {
		for(int c = 0; c < 3; c++) output_short(MFMIndexSync, 0);
		add_byte(IndexAddressByte, 0);
	}
	void add_ID_address_mark() override { add_mark(IDAddressByte); }
	void add_data_address_mark() override { add_mark(DataAddressByte); }
	void add_deleted_data_address_mark() override { add_mark(DeletedDataAddressByte); }

	void output_short(uint16_t value, uint16_t fuzzy_mask) override {
		last_output_ = value;
		Encoder::output_short(value, fuzzy_mask);
	}

private:
	void add_mark(uint8_t mark) {
		for(int c = 0; c < 3; c++) output_short(MFMSync, 0);
		crc_generator_.set_value(MFMPostSyncCRCValue);
		add_byte(mark, 0);
	}

	// The cells most recently recorded; the last decides the first clock of the next byte.
	uint16_t last_output_ = 0;
};

class FMEncoder final : public Encoder {
public:
	using Encoder::Encoder;

	void add_byte(uint8_t input, uint8_t fuzzy_mask) override {
		crc_generator_.add(input);
		output_short(fm_cells(input), spread_bits(fuzzy_mask));
	}

	void add_index_address_mark() override { add_mark(FMIndexAddressMark, FMIndexCRCValue); }
	void add_ID_address_mark() override { add_mark(FMIDAddressMark, FMIDCRCValue); }
	void add_data_address_mark() override { add_mark(FMDataAddressMark, FMDataCRCValue); }
	void add_deleted_data_address_mark() override { add_mark(FMDeletedDataAddressMark, FMDeletedDataCRCValue); }

private:
	void add_mark(uint16_t cells, uint16_t crc) {
		crc_generator_.set_value(crc);
		output_short(cells, 0);
	}
};

}  // namespace

Encoder::Encoder(std::vector<bool> &target, std::vector<bool> *fuzzy_target) :
	target_(&target), fuzzy_target_(fuzzy_target) {}

void Encoder::set_target(std::vector<bool> *target, std::vector<bool> *fuzzy_target) {
	target_ = target;
	fuzzy_target_ = fuzzy_target;
}

void Encoder::output_short(uint16_t value, uint16_t fuzzy_mask) {
	if(!fuzzy_mask) {
		for(int bit = 15; bit >= 0; bit--) target_->push_back((value >> bit) & 1);
		return;
	}

	// The fuzzy vector only grows once there is something fuzzy to record; bring it level first.
	if(fuzzy_target_ && fuzzy_target_->size() < target_->size()) {
		fuzzy_target_->resize(target_->size(), false);
	}
	for(int bit = 15; bit >= 0; bit--) {
		const bool is_fuzzy = (fuzzy_mask >> bit) & 1;
		target_->push_back(!is_fuzzy && ((value >> bit) & 1));
		if(fuzzy_target_) fuzzy_target_->push_back(is_fuzzy);
	}
}

void Encoder::add_crc(bool incorrectly) {
	const uint16_t crc = crc_generator_.get_value();
	add_byte(uint8_t(crc >> 8), 0);
	add_byte(uint8_t((crc & 0xff) ^ (incorrectly ? 1 : 0)), 0);
}

std::unique_ptr<Encoder> Storage::Encodings::MFM::GetMFMEncoder(std::vector<bool> &target, std::vector<bool> *fuzzy_target) {
	return std::make_unique<MFMEncoder>(target, fuzzy_target);
}

std::unique_ptr<Encoder> Storage::Encodings::MFM::GetFMEncoder(std::vector<bool> &target, std::vector<bool> *fuzzy_target) {
	return std::make_unique<FMEncoder>(target, fuzzy_target);
}
