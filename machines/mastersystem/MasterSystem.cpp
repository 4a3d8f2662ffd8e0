/*
 * Picks the machine class from the model in the analysed target, turning a run-time value into a
 * template argument, so each model gets its own ConcreteMachine type behind the common Machine
 * pointer.
 */
#include "machines/mastersystem/MasterSystem.hpp"

#include "machines/mastersystem/ConcreteMachine.hpp"

namespace Sega::MasterSystem {

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	// A null target, or one of another type, casts to null and yields no machine.
	const auto *const sega_target = dynamic_cast<const Target *>(target);
	if(!sega_target) return nullptr;

	switch(sega_target->model) {
	case Target::Model::MasterSystem:
		return std::make_unique<ConcreteMachine<Target::Model::MasterSystem>>(*sega_target, rom_fetcher);
	case Target::Model::MasterSystem2:
		return std::make_unique<ConcreteMachine<Target::Model::MasterSystem2>>(*sega_target, rom_fetcher);
	// Any model not named above is built as an SG1000.
	default:
		return std::make_unique<ConcreteMachine<Target::Model::SG1000>>(*sega_target, rom_fetcher);
	}
}

// Explicit instantiation compiles every non-template member here, even those create never uses.
template class ConcreteMachine<Target::Model::SG1000>;
template class ConcreteMachine<Target::Model::MasterSystem>;
template class ConcreteMachine<Target::Model::MasterSystem2>;

} // namespace Sega::MasterSystem
