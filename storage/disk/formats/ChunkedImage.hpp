#pragma once

#include "storage/disk/formats/FileRange.hpp"
#include "storage/disk/formats/ImageFile.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

// The container that WOZ and MOOF images share: eight bytes of signature, the CRC-32 (zlib's) of
// everything after the twelve-byte header, then chunks to the end of the file, each a four-character
// identifier, a little-endian 32-bit size and that many bytes of data.
namespace Storage::Disk::ChunkedImage {

constexpr size_t HeaderSize = 12;

// Whether the header's CRC is that of the rest of the file; the file is read a piece at a time.
bool crc_matches(ImageFile &file);

// Calls visit(identifier, data offset, data size) for each chunk in turn until the file ends, however
// far a chunk's size says it reaches.
template <typename Visit> void for_each_chunk(ImageFile &file, Visit &&visit) {
	const uint64_t size = file.size();
	for(uint64_t offset = HeaderSize; offset + 8 <= size;) {
		const auto header = file.read(size_t(offset), 8);
		const uint32_t length = little_endian(&header[4], 4);
		visit(std::string_view(reinterpret_cast<const char *>(header.data()), 4), offset + 8, length);
		offset += 8 + uint64_t(length);
	}
}

} // namespace Storage::Disk::ChunkedImage
