/*
 * Instantiates the four forms of ConcreteMachine, whose first flag stands for a CD90-640 and
 * second for the MO6 family, and turns the target's run-time settings into a choice of one.
 */
#include "machines/thomsonmo/ConcreteMachine.hpp"

namespace Thomson::MO {

template class ConcreteMachine<false, false>;
template class ConcreteMachine<false, true>;
template class ConcreteMachine<true, false>;
template class ConcreteMachine<true, true>;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	using Target = Analyser::Static::Thomson::MOTarget;
	// A null target also gives null here, so it builds nothing.
	const auto *const mo_target = dynamic_cast<const Target *>(target);
	if(!mo_target) return nullptr;

	// The model picks the ROM by its position in the catalogue, so a value outside the six builds nothing.
	const int model = int(mo_target->model);
	if(model < int(Target::Model::MO5v1) || model > int(Target::Model::Prodest128)) return nullptr;
	// Relies on the enumerators' order: every model from MO6v1 up to the Prodest 128 takes the MO6
	// form.
	const bool is_mo6 = model >= int(Target::Model::MO6v1);
	const bool has_cd90_640 = mo_target->floppy != Target::Floppy::None;
	if(has_cd90_640) {
		if(is_mo6) return std::make_unique<ConcreteMachine<true, true>>(*mo_target, rom_fetcher);
		return std::make_unique<ConcreteMachine<true, false>>(*mo_target, rom_fetcher);
	}
	if(is_mo6) return std::make_unique<ConcreteMachine<false, true>>(*mo_target, rom_fetcher);
	return std::make_unique<ConcreteMachine<false, false>>(*mo_target, rom_fetcher);
}

} // namespace Thomson::MO
