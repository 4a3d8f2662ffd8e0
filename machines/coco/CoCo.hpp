#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/FamilyInterface.hpp"
#include "machines/KeyboardMachine.hpp"

namespace Tandy::CoCo {

// The Tandy Color Computer and the Dragon. Built by `create`; everything else reaches it through the interfaces its
// handle hands out.
class Machine : public MachineTypes::FamilyInterface {
public:
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// The keys hosts ask for by purpose, as this machine's keyboard answers them (its keyboard mapper's
	// named_keys): code 341 is on Escape.
	static constexpr MachineTypes::NamedKeys named_keys =
	    MachineTypes::NamedKeys::with({{341, Inputs::Keyboard::Key::Escape}});

	using Options = Configurable::DisplayQuickLoadOptions<Configurable::Display::CompositeColour, false>;
};

} // namespace Tandy::CoCo
