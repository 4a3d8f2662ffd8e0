#include "analyser/static/colecovision/StaticAnalyser.hpp"

#include "storage/cartridge/Cartridge.hpp"

#include <algorithm>
#include <bit>

using namespace Analyser::Static;

namespace {

// 32767/32768: above anything that ranks at an even guess.
constexpr float Confidence = std::bit_cast<float>(uint32_t(0x3f7ffe00));
static_assert(Confidence == 1.0f - 1.0f / 32768.0f);

constexpr size_t PageSize = 0x2000;

// The cartridge as the machine takes it, or null if it doesn't look like one.
std::shared_ptr<Storage::Cartridge::Cartridge> reshaped(const Storage::Cartridge::Cartridge &cartridge) {
	const auto &segments = cartridge.get_segments();
	if(segments.size() != 1) return nullptr;
	const auto &data = segments.front().data;
	const size_t size = data.size();

	// The BIOS looks for 0xAA 0x55 (show the title screen) or 0x55 0xAA (skip it) at 0x8000; a
	// mega-cartridge keeps its fixed page, with that header, in its last 16 KB. Images too short to hold
	// the two bytes are not cartridges.
	const size_t header = size < 0xa000 ? 0 : size - 0x4000;
	if(size < header + 2) return nullptr;
	const uint8_t b0 = data[header], b1 = data[header + 1];
	const bool has_marker = b0 == 0x55 || b0 == 0xaa || b1 == 0xaa || b1 == 0x55;
	if(!has_marker || b0 == b1) return nullptr;

	// 32 KB followed by a few stray bytes is a 32 KB cartridge; anything else fills whole pages.
	const size_t new_size =
	    (size >= 0x8000 && size - 0x8000 < 512) ? 0x8000 : (size + PageSize - 1) / PageSize * PageSize;
	std::vector<uint8_t> bytes(data.begin(), data.begin() + std::ptrdiff_t(std::min(size, new_size)));
	bytes.resize(new_size, 0);

	std::vector<Storage::Cartridge::Cartridge::Segment> result;
	result.emplace_back(0x8000, 0x8000 + int64_t(new_size), std::move(bytes));
	return std::make_shared<Storage::Cartridge::Cartridge>(std::move(result));
}

} // namespace

TargetList Analyser::Static::ColecoVision::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType,
                                                      bool is_confident) {
	auto target = std::make_unique<Target>(Analyser::Machine::ColecoVision);
	target->confidence = Confidence;

	if(is_confident) {
		target->media = media;
	} else {
		for(const auto &cartridge : media.cartridges) {
			if(auto cartridge_as_loaded = reshaped(*cartridge)) {
				target->media.cartridges.push_back(std::move(cartridge_as_loaded));
			}
		}
	}

	TargetList targets;
	if(!target->media.empty()) targets.push_back(std::move(target));
	return targets;
}
