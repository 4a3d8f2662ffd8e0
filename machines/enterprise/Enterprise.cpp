/*
 * Picks at run time, from the target's model and DOS, which of six compile-time variants of
 * ConcreteMachine to build, and hands it back as a Machine.
 */
#include "machines/enterprise/ConcreteMachine.hpp"

namespace Enterprise {

// Instantiates each pairing of model and DOS flag that make_machine can ask for.
template class ConcreteMachine<Model::Enterprise64, false>;
template class ConcreteMachine<Model::Enterprise64, true>;
template class ConcreteMachine<Model::Enterprise128, false>;
template class ConcreteMachine<Model::Enterprise128, true>;
template class ConcreteMachine<Model::Enterprise256, false>;
template class ConcreteMachine<Model::Enterprise256, true>;

namespace {

template <Model model>
std::unique_ptr<Machine> make_machine(const Analyser::Static::Enterprise::Target &target,
                                      const ROMMachine::ROMFetcher &rom_fetcher) {
	using DOS = Analyser::Static::Enterprise::Target::DOS;
	// The flag is a template argument, so the run-time choice needs a branch for each value.
	if(target.dos == DOS::None) return std::make_unique<ConcreteMachine<model, false>>(target, rom_fetcher);
	return std::make_unique<ConcreteMachine<model, true>>(target, rom_fetcher);
}

} // namespace

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const enterprise = dynamic_cast<const Analyser::Static::Enterprise::Target *>(target);
	// A target of another type, or a null one, fails the cast and yields no machine.
	if(!enterprise) return nullptr;

	// Both speeds build the same machine: it runs at 6 MHz.
	switch(enterprise->model) {
	case Model::Enterprise64:
		return make_machine<Model::Enterprise64>(*enterprise, rom_fetcher);
	case Model::Enterprise128:
		return make_machine<Model::Enterprise128>(*enterprise, rom_fetcher);
	default:
		return make_machine<Model::Enterprise256>(*enterprise, rom_fetcher);
	}
}

} // namespace Enterprise
