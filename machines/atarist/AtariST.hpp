#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/FamilyInterface.hpp"
#include "machines/KeyboardMachine.hpp"

namespace Atari::ST {

// The Atari ST. Built by `create`; everything else reaches it through the interfaces its handle hands out.
class Machine : public MachineTypes::FamilyInterface {
public:
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// The keys hosts ask for by purpose, as this machine's keyboard answers them (its keyboard mapper's
	// named_keys): code 336 is on F12.
	static constexpr MachineTypes::NamedKeys named_keys =
	    MachineTypes::NamedKeys::with({{336, Inputs::Keyboard::Key::F12}});

	using Options = Configurable::DisplayOptions<Configurable::Display::RGB, Configurable::Display::RGB,
	                                             Configurable::Display::CompositeColour>;
};

} // namespace Atari::ST
