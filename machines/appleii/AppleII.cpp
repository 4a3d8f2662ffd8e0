/*
 * Turns a runtime target description into one of eight compile-time builds of the machine, four
 * models each with or without a Mockingboard. `create` checks the target's type and picks the
 * sound flag, then the helper picks the model.
 */
#include "machines/appleii/AppleII.hpp"

#include "machines/appleii/ConcreteMachine.hpp"

namespace Apple::II {

namespace {

using Target = Analyser::Static::AppleII::Target;

template <bool has_mockingboard>
std::unique_ptr<Machine> machine(const Target &target, const ROMMachine::ROMFetcher &rom_fetcher) {
	switch(target.model) {
	case Model::II:
		return std::make_unique<ConcreteMachine<Model::II, has_mockingboard>>(target, rom_fetcher);
	case Model::IIplus:
		return std::make_unique<ConcreteMachine<Model::IIplus, has_mockingboard>>(target, rom_fetcher);
	case Model::IIe:
		return std::make_unique<ConcreteMachine<Model::IIe, has_mockingboard>>(target, rom_fetcher);
	case Model::EnhancedIIe:
		return std::make_unique<ConcreteMachine<Model::EnhancedIIe, has_mockingboard>>(target, rom_fetcher);
	default:
		// A model without a case here yields null, so callers must check the result.
		return nullptr;
	}
}

} // namespace

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	// The cast also gives null for a null target, so both cases end in the return below.
	const auto *const apple_target = dynamic_cast<const Target *>(target);
	if(!apple_target) return nullptr;
	return apple_target->has_mockingboard ? machine<true>(*apple_target, rom_fetcher)
	                                      : machine<false>(*apple_target, rom_fetcher);
}

} // namespace Apple::II
