/*
 * Turns the options of a run-time target into one of the compile-time machine variants, so that
 * the choice of disc interface, SID and second processor costs nothing on each bus access. The
 * second processor is chosen first, then the other two fittings together.
 */
#include "machines/bbcmicro/BBCMicro.hpp"

#include "machines/bbcmicro/ConcreteMachine.hpp"

namespace BBCMicro {

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const bbc_target = dynamic_cast<const Analyser::Static::Acorn::BBCMicroTarget *>(target);
	// A null target, or one for another machine, ends here with null; missing ROMs instead throw
	// from the machine's constructor.
	if(!bbc_target) return nullptr;
	using Tube = Acorn::Tube::TubeProcessor;
	// A second processor alone leaves this false, though the constructor still places the DFS ROM
	// for it.
	const bool has_1770 = bbc_target->has_1770dfs || bbc_target->has_adfs;
	const auto build = [&]<Tube tube>() -> std::unique_ptr<Machine> {
		// Bit 1 is the 1770, bit 0 the SID: ADFS with a SID gives 2 | 1 = 3.
		switch((has_1770 ? 2 : 0) | (bbc_target->has_beebsid ? 1 : 0)) {
		default:
			return std::make_unique<ConcreteMachine<false, false, tube>>(*bbc_target, rom_fetcher);
		case 1:
			return std::make_unique<ConcreteMachine<false, true, tube>>(*bbc_target, rom_fetcher);
		case 2:
			return std::make_unique<ConcreteMachine<true, false, tube>>(*bbc_target, rom_fetcher);
		case 3:
			return std::make_unique<ConcreteMachine<true, true, tube>>(*bbc_target, rom_fetcher);
		}
	};
	switch(bbc_target->tube_processor) {
	case Tube::None:
		return build.template operator()<Tube::None>();
	case Tube::WDC65C02:
		return build.template operator()<Tube::WDC65C02>();
	case Tube::Z80:
		return build.template operator()<Tube::Z80>();
	}
	// Reached only by a value outside the enumerators above.
	return nullptr;
}

// All twelve variants: each second processor (or none), with or without the 1770 and the SID.
#define BBCMICRO_VARIANTS(tube)                                                                                        \
	template class ConcreteMachine<false, false, tube>;                                                                \
	template class ConcreteMachine<false, true, tube>;                                                                 \
	template class ConcreteMachine<true, false, tube>;                                                                 \
	template class ConcreteMachine<true, true, tube>;
BBCMICRO_VARIANTS(Acorn::Tube::TubeProcessor::None)
BBCMICRO_VARIANTS(Acorn::Tube::TubeProcessor::WDC65C02)
BBCMICRO_VARIANTS(Acorn::Tube::TubeProcessor::Z80)
#undef BBCMICRO_VARIANTS

} // namespace BBCMicro
