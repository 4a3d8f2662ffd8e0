#pragma once

#include "analyser/static/mastersystem/Target.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"

#include <filesystem>
#include <string>

namespace Analyser::Static::Sega {

// The BIOS a Master System of `region` starts from: the Japanese machines have one of their own.
constexpr ROM::Name bios_for(Target::Region region) {
	return region == Target::Region::Japan ? ROM::Name::MasterSystemJapaneseBIOS : ROM::Name::MasterSystemWesternBIOS;
}

} // namespace Analyser::Static::Sega

namespace vy_brm {

// Whether a file bears the header of a Master System cartridge. Raw dumps of other consoles' cartridges
// share its extensions; a Master System cartridge names itself.
bool has_master_system_header(const std::filesystem::path &file, bool strict = true, std::string *error = nullptr);

// Whether the console `target` describes has something to run with no cartridge in its slot: a Master
// System runs its BIOS, when `fetcher` finds it; the SG-1000 has no BIOS and so nothing.
bool master_system_runs_without_cartridge(const Analyser::Static::Target &target,
                                          const ROMMachine::ROMFetcher &fetcher);

} // namespace vy_brm
