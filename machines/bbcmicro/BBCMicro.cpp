#include "machines/bbcmicro/BBCMicro.hpp"

#include "machines/bbcmicro/ConcreteMachine.hpp"

namespace BBCMicro {

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const bbc_target = dynamic_cast<const Analyser::Static::Acorn::BBCMicroTarget *>(target);
	if(!bbc_target) return nullptr;
	// The second processors are not fitted yet: a target asking for one gets no machine.
	if(bbc_target->tube_processor != Analyser::Static::Acorn::BBCMicroTarget::TubeProcessor::None) return nullptr;
	if(bbc_target->has_1770dfs || bbc_target->has_adfs) {
		return std::make_unique<ConcreteMachine<true>>(*bbc_target, rom_fetcher);
	}
	return std::make_unique<ConcreteMachine<false>>(*bbc_target, rom_fetcher);
}

template class ConcreteMachine<true>;
template class ConcreteMachine<false>;

} // namespace BBCMicro
