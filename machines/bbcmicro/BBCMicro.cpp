#include "machines/bbcmicro/BBCMicro.hpp"

#include "machines/bbcmicro/ConcreteMachine.hpp"

namespace BBCMicro {

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const bbc_target = dynamic_cast<const Analyser::Static::Acorn::BBCMicroTarget *>(target);
	if(!bbc_target) return nullptr;
	// The second processors are not fitted yet: a target asking for one gets no machine.
	if(bbc_target->tube_processor != Analyser::Static::Acorn::BBCMicroTarget::TubeProcessor::None) return nullptr;
	const bool has_1770 = bbc_target->has_1770dfs || bbc_target->has_adfs;
	switch((has_1770 ? 2 : 0) | (bbc_target->has_beebsid ? 1 : 0)) {
	default:
		return std::make_unique<ConcreteMachine<false, false>>(*bbc_target, rom_fetcher);
	case 1:
		return std::make_unique<ConcreteMachine<false, true>>(*bbc_target, rom_fetcher);
	case 2:
		return std::make_unique<ConcreteMachine<true, false>>(*bbc_target, rom_fetcher);
	case 3:
		return std::make_unique<ConcreteMachine<true, true>>(*bbc_target, rom_fetcher);
	}
}

template class ConcreteMachine<false, false>;
template class ConcreteMachine<false, true>;
template class ConcreteMachine<true, false>;
template class ConcreteMachine<true, true>;

} // namespace BBCMicro
