// The cores the library offers, in the order of the catalogue. Each core's rows (its media bays, the ROM
// files it looks for, its options and how they make its target) live with its family, beside the
// family's target: analyser/static/<family>/Core.cpp. Every text there is shown to users by the host or
// matched by the session (bay ids, option keys and values), so each is kept exactly as hosts and saved
// settings know it. Order matters throughout: it is the order of the catalogue, of each options schema
// and of each session's bays.

#include "plugin/CoreCatalogueData.hpp"

#include "analyser/static/Cores.hpp"

namespace vy_brm {

const CoreDefinition *const core_definitions[CoreCount] = {
    &cores::electron,   &cores::cpc,          &cores::apple2, &cores::apple2gs, &cores::atari2600,  &cores::atarist,
    &cores::bbcmicro,   &cores::colecovision, &cores::plus4,  &cores::vic20,    &cores::enterprise, &cores::macintosh,
    &cores::msx,        &cores::oric,         &cores::sms,    &cores::zx8081,   &cores::zxspectrum, &cores::coco,
    &cores::thomson_mo, &cores::archimedes,   &cores::amiga,
};

} // namespace vy_brm
