#include "analyser/static/mastersystem/StaticAnalyser.hpp"

#include "analyser/static/mastersystem/Target.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <algorithm>
#include <cstring>

using namespace Analyser::Static;

namespace {

using Target = Sega::Target;

std::string last_path_element(const std::string &file_name) {
	const auto slash = file_name.rfind('/');
	return slash == std::string::npos ? file_name : file_name.substr(slash + 1);
}

// The extension as written: case matters, since ".sg" alone marks an SG-1000 cartridge.
std::string extension_of(const std::string &file_name) {
	const std::string element = last_path_element(file_name);
	if(element == "." || element == "..") return {};
	const auto dot = element.rfind('.');
	if(dot == std::string::npos || !dot) return {};
	return element.substr(dot);
}

// The region as the file's name gives it, for a cartridge whose header says only "export".
Target::Region region_from_name(const std::string &file_name) {
	std::string name = last_path_element(file_name);
	std::transform(name.begin(), name.end(), name.begin(),
	               [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
	if(name.find("(jp)") != std::string::npos) return Target::Region::Japan;
	if(name.find("(us)") != std::string::npos || name.find("(ntsc)") != std::string::npos) return Target::Region::USA;
	return Target::Region::Europe;
}

// Codemasters cartridges carry a header of their own just below Sega's at 0x7FF0: a byte in a known
// range, then a checksum and its complement, then six zero bytes.
bool has_codemasters_header(const std::vector<uint8_t> &data) {
	if(data.size() < 0x7ff0) return false;
	if(data[0x7fe3] < 0x87 || data[0x7fe3] > 0x95) return false;
	const uint16_t checksum = uint16_t(data[0x7fe6] | (data[0x7fe7] << 8));
	const uint16_t complement = uint16_t(data[0x7fe8] | (data[0x7fe9] << 8));
	if(complement != uint16_t(0x10000 - checksum)) return false;
	return std::all_of(data.begin() + 0x7fea, data.begin() + 0x7ff0, [](uint8_t byte) { return !byte; });
}

} // namespace

TargetList Analyser::Static::Sega::GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType,
                                              bool) {
	TargetList targets;
	if(media.cartridges.empty()) return targets;

	auto target = std::make_unique<Target>();
	target->model = Target::Model::MasterSystem;
	target->region = Target::Region::Japan;
	target->paging_scheme = Target::PagingScheme::Sega;

	if(extension_of(file_name) == ".sg") {
		target->model = Target::Model::SG1000;
	} else if(const auto &segments = media.cartridges.front()->get_segments(); !segments.empty()) {
		// The header sits at the end of the first 8, 16 or 32 KB. Cartridges shorter than a test's
		// bytes simply don't match it.
		const auto &data = segments.front().data;
		for(const size_t place : {0x1ff0, 0x3ff0, 0x7ff0}) {
			if(data.size() < place + 8 || std::memcmp(&data[place], "TMR SEGA", 8)) continue;

			// Region code 4 is export; the name decides where to.
			if(data.size() > place + 15 && (data[place + 15] >> 4) == 4) target->region = region_from_name(file_name);
			if(has_codemasters_header(data)) {
				target->paging_scheme = Target::PagingScheme::Codemasters;
				target->model = Target::Model::MasterSystem2;
			}
			break;
		}
	}

	target->media.cartridges = media.cartridges;
	targets.push_back(std::move(target));
	return targets;
}
