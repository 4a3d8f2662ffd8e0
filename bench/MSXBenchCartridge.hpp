#pragma once

// The MSX benches' cartridge: a 128 KB Konami SCC mega-ROM whose code at 0x4010 loops writing video memory
// and its bank register (ld a,(0e000h) / inc a / ld (0e000h),a / out (98h),a / ld (9000h),a / jr back).

#include "analyser/static/msx/Cartridge.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

// The cartridge's bytes, as a ROM file of it holds them.
inline std::vector<uint8_t> msx_bench_cartridge_image() {
	std::vector<uint8_t> image(128 * 1024, 0x00);
	const uint8_t header[] = {'A', 'B', 0x10, 0x40};
	const uint8_t code[] = {0x3a, 0x00, 0xe0, 0x3c, 0x32, 0x00, 0xe0, 0xd3, 0x98, 0x32, 0x00, 0x90, 0x18, 0xf2};
	std::copy(std::begin(header), std::end(header), image.begin());
	std::copy(std::begin(code), std::end(code), image.begin() + 0x10);
	return image;
}

inline std::shared_ptr<Analyser::Static::MSX::Cartridge> msx_bench_cartridge() {
	const auto image = msx_bench_cartridge_image();
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0x4000, 0x4000 + int64_t(image.size()), image);
	return std::make_shared<Analyser::Static::MSX::Cartridge>(segments,
	                                                          Analyser::Static::MSX::Cartridge::Type::KonamiWithSCC);
}
