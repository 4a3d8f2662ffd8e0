#include "machines/oric/Oric.hpp"

#include "machines/oric/ConcreteMachine.hpp"

namespace Oric {

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const oric_target = dynamic_cast<const Analyser::Static::Oric::Target *>(target);
	if(!oric_target || oric_target->processor != Analyser::Static::Oric::Target::Processor::MOS6502) return nullptr;
	return std::make_unique<ConcreteMachine>(*oric_target, rom_fetcher);
}

} // namespace Oric
