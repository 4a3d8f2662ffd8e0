#pragma once

// A 35-track D64 image made in the test: every sector filled from its track and sector numbers unless
// given contents of its own.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace D64Image {

constexpr int sectors_on_track(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

inline uint8_t filler(int track, int sector, int index) { return uint8_t(track * 13 + sector * 7 + index * 3); }

class Image {
public:
	Image() {
		for(int track = 1; track <= 35; track++)
			for(int sector = 0; sector < sectors_on_track(track); sector++)
				for(int index = 0; index < 256; index++)
					bytes_.push_back(filler(track, sector, index));
	}

	uint8_t *sector(int track, int sector) {
		size_t offset = 0;
		for(int t = 1; t < track; t++)
			offset += size_t(sectors_on_track(t)) * 256;
		return &bytes_[offset + size_t(sector) * 256];
	}

	const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
	std::vector<uint8_t> bytes_;
};

} // namespace D64Image
