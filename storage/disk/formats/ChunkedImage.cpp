/*
 * Carries one running CRC-32 across bounded reads, then compares it with the header's.
 */
#include "storage/disk/formats/ChunkedImage.hpp"

#include <zlib.h>

#include <algorithm>

bool Storage::Disk::ChunkedImage::crc_matches(ImageFile &file) {
	const size_t size = file.size();
	if(size < HeaderSize) return false;

	uLong crc = crc32(0, nullptr, 0);
	constexpr size_t Piece = 65536;
	// With nothing past the header the loop never runs, and only a stated CRC of zero matches.
	for(size_t offset = HeaderSize; offset < size; offset += Piece) {
		const auto piece = file.read(offset, std::min(Piece, size - offset));
		crc = crc32(crc, piece.data(), uInt(piece.size()));
	}
	const auto stated = file.read(8, 4);
	return uint32_t(crc) == little_endian(stated.data(), 4);
}
