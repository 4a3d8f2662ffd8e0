#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/FamilyInterface.hpp"
#include "machines/KeyboardMachine.hpp"

namespace Sega::MasterSystem {

// The SG-1000, Master System and Master System II. Built by `create`; everything else reaches it through the interfaces
// its handle hands out.
class Machine : public MachineTypes::FamilyInterface {
public:
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// The keys hosts ask for by purpose, as this machine's keyboard answers them (its keyboard mapper's
	// named_keys): joystick control 8, the front-panel button, is the keyboard's Enter.
	static constexpr MachineTypes::NamedKeys named_keys =
	    MachineTypes::NamedKeys::with({}, Inputs::Keyboard::Key::Enter);

	using Options = Configurable::DisplayOptions<Configurable::Display::RGB>;
};

} // namespace Sega::MasterSystem
