#include "storage/disk/formats/AmigaADF.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Constants.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/formats/FileRange.hpp"

#include <filesystem>

using namespace Storage::Disk;

namespace {

constexpr long ImageSize = 901120;
constexpr int AmigaSectorsPerTrack = 11;
constexpr size_t AmigaSectorSize = 512;
constexpr size_t TrackSize = AmigaSectorsPerTrack * AmigaSectorSize;

// The Amiga records each byte pair's odd bits, then its even bits, so that the data can be decoded by
// the Blitter with shifts and masks: odd(a, b) holds bits 7, 5, 3, 1 of a then of b; even(a, b) bits 6, 4, 2, 0.
constexpr uint8_t odd_bits(uint8_t value) {
	return uint8_t(((value >> 4) & 8) | ((value >> 3) & 4) | ((value >> 2) & 2) | ((value >> 1) & 1));
}
constexpr uint8_t odd(uint8_t a, uint8_t b) { return uint8_t((odd_bits(a) << 4) | odd_bits(b)); }
constexpr uint8_t even(uint8_t a, uint8_t b) { return odd(uint8_t(a << 1), uint8_t(b << 1)); }
static_assert(odd(0xff, 0x51) == 0xf0 && even(0xff, 0x51) == 0xfd, "the header bytes of track 81");
static_assert(odd(3, 8) == 0x12 && even(3, 8) == 0x10, "sector 3's place in the header");

// Every run of 2N bytes is stored as its N odd bytes followed by its N even ones.
std::vector<uint8_t> split(const uint8_t *bytes, size_t size) {
	std::vector<uint8_t> result(size);
	for(size_t index = 0; index < size / 2; index++) {
		result[index] = odd(bytes[index * 2], bytes[index * 2 + 1]);
		result[size / 2 + index] = even(bytes[index * 2], bytes[index * 2 + 1]);
	}
	return result;
}

// Bytes at even and odd positions XORed apart, as two longwords' worth: 0, 0, A, B.
std::vector<uint8_t> checksum(const std::vector<uint8_t> &bytes) {
	uint8_t a = 0, b = 0;
	for(size_t index = 0; index < bytes.size(); index += 2) {
		a ^= bytes[index];
		if(index + 1 < bytes.size()) b ^= bytes[index + 1];
	}
	return {0, 0, a, b};
}

} // namespace

AmigaADF::AmigaADF(const std::string &file_name) : file_(file_name) {
	refuse_larger_than(ImageSize, uintmax_t(file_.stats().st_size), "Amiga disk", false);
	if(file_.stats().st_size != ImageSize) throw Error::InvalidFormat;
}

bool AmigaADF::represents(const std::string &file_name) const {
	return std::filesystem::path(file_name) == std::filesystem::path(file_.name());
}

std::unique_ptr<Track> AmigaADF::get_track_at_position(Track::Address address) {
	const int track = address.position.as_int() * 2 + address.head;
	std::vector<uint8_t> contents;
	{
		std::lock_guard lock(file_.get_file_access_mutex());
		contents = bytes_at(file_, uint64_t(std::max(track, 0)) * TrackSize, TrackSize);
	}

	PCMSegment segment;
	segment.data.reserve(102400);
	const auto encoder = Storage::Encodings::MFM::GetMFMEncoder(segment.data);
	const auto add = [&](const std::vector<uint8_t> &bytes) { encoder->add_bytes(bytes.data(), bytes.size()); };

	for(int sector = 0; sector < AmigaSectorsPerTrack; sector++) {
		encoder->add_bytes(2, 0x00);
		encoder->output_short(Storage::Encodings::MFM::MFMSync);
		encoder->output_short(Storage::Encodings::MFM::MFMSync);

		const uint8_t format = 0xff, remaining = uint8_t(AmigaSectorsPerTrack - sector);
		const std::vector<uint8_t> header = {odd(format, uint8_t(track)), odd(uint8_t(sector), remaining),
		                                     even(format, uint8_t(track)), even(uint8_t(sector), remaining)};
		add(header);
		encoder->add_bytes(16, 0x00);

		const auto data = split(&contents[size_t(sector) * AmigaSectorSize], AmigaSectorSize);
		add(checksum(header));
		add(checksum(data));
		add(data);
	}
	encoder->add_bytes(415, 0xff);
	return std::make_unique<PCMTrack>(segment);
}
