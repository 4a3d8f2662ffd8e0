#pragma once

#include <cstdint>

// The marks of IBM-style FM and MFM recordings, and the CRC values a controller presets on meeting them.
//
// A mark is a byte recorded with clock bits missing, so that no run of ordinary data can look like
// it. In FM the whole clocked mark is one sixteen-bit pattern; in MFM three syncs (0xA1 with a clock
// missing, or 0xC2 before an index mark) precede an ordinarily recorded mark byte.
namespace Storage::Encodings::MFM {

// FM: 0xFC, 0xFE, 0xFB and 0xF8 with clock 0xD7 (0xC7 for the index mark).
constexpr uint16_t FMIndexAddressMark = 0xf77a;
constexpr uint16_t FMIDAddressMark = 0xf57e;
constexpr uint16_t FMDataAddressMark = 0xf56f;
constexpr uint16_t FMDeletedDataAddressMark = 0xf56a;

// MFM: 0xA1 and 0xC2 each with one clock bit missing.
constexpr uint16_t MFMSync = 0x4489;
constexpr uint16_t MFMIndexSync = 0x5224;

constexpr uint8_t IndexAddressByte = 0xfc;
constexpr uint8_t IDAddressByte = 0xfe;
constexpr uint8_t DataAddressByte = 0xfb;
constexpr uint8_t DeletedDataAddressByte = 0xf8;

// The CRC of each mark's bytes, from 0xFFFF: three 0xA1s in MFM, the mark byte alone in FM.
constexpr uint16_t MFMPostSyncCRCValue = 0xcdb4;
constexpr uint16_t FMIndexCRCValue = 0xcf63;
constexpr uint16_t FMIDCRCValue = 0xef21;
constexpr uint16_t FMDataCRCValue = 0xbf84;
constexpr uint16_t FMDeletedDataCRCValue = 0x8fe7;

// Spreads a byte's bits to the even positions of a sixteen-bit cell pattern: bit k to bit 2k.
constexpr uint16_t spread_bits(uint8_t value) {
	uint16_t result = value;
	result = (result | (result << 4)) & 0x0f0f;
	result = (result | (result << 2)) & 0x3333;
	result = (result | (result << 1)) & 0x5555;
	return result;
}

// Gathers the even positions of a sixteen-bit cell pattern back into a byte.
constexpr uint8_t gather_bits(uint16_t cells) {
	uint16_t result = cells & 0x5555;
	result = (result | (result >> 1)) & 0x3333;
	result = (result | (result >> 2)) & 0x0f0f;
	result = (result | (result >> 4)) & 0x00ff;
	return uint8_t(result);
}

// The cells of a byte in FM: every clock bit set.
constexpr uint16_t fm_cells(uint8_t value) { return uint16_t(0xaaaa | spread_bits(value)); }

// The cells of a byte in MFM: a clock bit only between two zero data bits; previous_cell is the last
// cell recorded before the byte.
constexpr uint16_t mfm_cells(uint8_t value, int previous_cell) {
	const unsigned data = spread_bits(value);
	const unsigned neighbours = (data << 1) | (data >> 1) | (unsigned(previous_cell & 1) << 15);
	return uint16_t(data | (~neighbours & 0xaaaa));
}

static_assert(mfm_cells(0x4e, 0) == 0x9254, "0x4E after a zero data bit");
static_assert(mfm_cells(IndexAddressByte, MFMIndexSync) == 0x5552, "the MFM index mark byte");
static_assert(mfm_cells(0xa1, 0) == 0x44a9 && (mfm_cells(0xa1, 0) & ~0x0020) == MFMSync,
              "a sync is 0xA1 less one clock");
static_assert(gather_bits(fm_cells(0xc7)) == 0xc7, "gathering undoes spreading");

} // namespace Storage::Encodings::MFM
