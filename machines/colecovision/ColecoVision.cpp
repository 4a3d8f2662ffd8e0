/*
 * Builds the concrete machine behind the abstract interface, so callers need not include its
 * class.
 */
#include "machines/colecovision/ColecoVision.hpp"

#include "machines/colecovision/ConcreteMachine.hpp"

namespace Coleco::Vision {

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	// A missing BIOS throws from the constructor instead.
	if(!target) return nullptr;
	return std::make_unique<ConcreteMachine>(*target, rom_fetcher);
}

} // namespace Coleco::Vision
