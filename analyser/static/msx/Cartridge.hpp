#pragma once

#include "storage/cartridge/Cartridge.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace Analyser::Static::MSX {

// A cartridge that media analysis found to need a mapper: the machine recognises it by its type and
// pages it through that scheme's slot handler. Cartridges that need none are plain ones.
class Cartridge final : public Storage::Cartridge::Cartridge {
public:
	enum class Type : int32_t {
		None = 0,
		Konami = 1,
		KonamiWithSCC = 2,
		ASCII8kb = 3,
		ASCII16kb = 4,
	};
	const Type type;

	Cartridge(std::vector<Segment> segments, Type type)
	    : Storage::Cartridge::Cartridge(std::move(segments)), type(type) {}
};

} // namespace Analyser::Static::MSX
