#include "machines/bbcmicro/BBCMicro.hpp"

#include "machines/bbcmicro/ConcreteMachine.hpp"

namespace BBCMicro {

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const bbc_target = dynamic_cast<const Analyser::Static::Acorn::BBCMicroTarget *>(target);
	if(!bbc_target) return nullptr;
	using Tube = Acorn::Tube::TubeProcessor;
	const bool has_1770 = bbc_target->has_1770dfs || bbc_target->has_adfs;
	const auto build = [&]<Tube tube>() -> std::unique_ptr<Machine> {
		if(has_1770) return std::make_unique<ConcreteMachine<true, tube>>(*bbc_target, rom_fetcher);
		return std::make_unique<ConcreteMachine<false, tube>>(*bbc_target, rom_fetcher);
	};
	switch(bbc_target->tube_processor) {
	case Tube::None:
		return build.template operator()<Tube::None>();
	case Tube::WDC65C02:
		return build.template operator()<Tube::WDC65C02>();
	case Tube::Z80:
		return build.template operator()<Tube::Z80>();
	}
	return nullptr;
}

template class ConcreteMachine<true>;
template class ConcreteMachine<false>;
template class ConcreteMachine<true, Acorn::Tube::TubeProcessor::WDC65C02>;
template class ConcreteMachine<false, Acorn::Tube::TubeProcessor::WDC65C02>;
template class ConcreteMachine<true, Acorn::Tube::TubeProcessor::Z80>;
template class ConcreteMachine<false, Acorn::Tube::TubeProcessor::Z80>;

} // namespace BBCMicro
