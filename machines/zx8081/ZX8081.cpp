/*
 * Turns the target's run-time model flag into a template argument, so each machine is compiled for
 * one model.
 */
#include "machines/zx8081/ZX8081.hpp"

#include "machines/zx8081/ConcreteMachine.hpp"

namespace Sinclair::ZX8081 {

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	// A null target, or another machine's, gives null here.
	const auto *const zx_target = dynamic_cast<const Analyser::Static::ZX8081::Target *>(target);
	if(!zx_target) return nullptr;

	if(zx_target->is_ZX81) return std::make_unique<ConcreteMachine<true>>(*zx_target, rom_fetcher);
	return std::make_unique<ConcreteMachine<false>>(*zx_target, rom_fetcher);
}

// Explicit instantiation compiles every non-template member, called or not.
template class ConcreteMachine<true>;
template class ConcreteMachine<false>;

} // namespace Sinclair::ZX8081
