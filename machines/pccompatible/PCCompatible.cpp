/*
 * Turns the model and adaptor named at run time into one of six ConcreteMachine instantiations,
 * with create picking the model and the helper template the adaptor.
 */
#include "machines/pccompatible/PCCompatible.hpp"

#include "machines/pccompatible/ConcreteMachine.hpp"

namespace PCCompatible {

namespace {

using Target = Analyser::Static::PCCompatible::Target;

template <Model model> std::unique_ptr<Machine> machine(const Target &target, const ROMMachine::ROMFetcher &fetcher) {
	switch(target.adaptor) {
	case Target::VideoAdaptor::MDA:
		return std::make_unique<ConcreteMachine<model, VideoAdaptor::MDA>>(target, fetcher);
	case Target::VideoAdaptor::CGA:
		return std::make_unique<ConcreteMachine<model, VideoAdaptor::CGA>>(target, fetcher);
	// An adaptor without a case yields null, as an unmatched model does in create, so callers must
	// check the result.
	default:
		return nullptr;
	}
}

} // namespace

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	// The pointer cast gives null both for a null target and for one of another type.
	const auto *const pc_target = dynamic_cast<const Target *>(target);
	if(!pc_target) return nullptr;
	switch(pc_target->model) {
	case Model::XT:
		return machine<Model::XT>(*pc_target, rom_fetcher);
	case Model::TurboXT:
		return machine<Model::TurboXT>(*pc_target, rom_fetcher);
	case Model::AT:
		return machine<Model::AT>(*pc_target, rom_fetcher);
	default:
		return nullptr;
	}
}

} // namespace PCCompatible
