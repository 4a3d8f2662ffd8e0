#include "machines/zxspectrum/ConcreteMachine.hpp"

namespace Sinclair::ZXSpectrum {

template <Model model> bool ConcreteMachine<model>::load_tape_block() {
	// Fast loading needs the Spectrum tape parser, which has not joined this build yet: the ROM loads
	// in emulated time.
	return false;
}

template class ConcreteMachine<Model::SixteenK>;
template class ConcreteMachine<Model::FortyEightK>;
template class ConcreteMachine<Model::OneTwoEightK>;
template class ConcreteMachine<Model::Plus2>;
template class ConcreteMachine<Model::Plus2a>;
template class ConcreteMachine<Model::Plus3>;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const spectrum_target = dynamic_cast<const Analyser::Static::ZXSpectrum::Target *>(target);
	if(!spectrum_target) return nullptr;

	switch(spectrum_target->model) {
	case Model::SixteenK:
		return std::make_unique<ConcreteMachine<Model::SixteenK>>(*spectrum_target, rom_fetcher);
	case Model::FortyEightK:
		return std::make_unique<ConcreteMachine<Model::FortyEightK>>(*spectrum_target, rom_fetcher);
	case Model::OneTwoEightK:
		return std::make_unique<ConcreteMachine<Model::OneTwoEightK>>(*spectrum_target, rom_fetcher);
	case Model::Plus2:
		return std::make_unique<ConcreteMachine<Model::Plus2>>(*spectrum_target, rom_fetcher);
	case Model::Plus2a:
		return std::make_unique<ConcreteMachine<Model::Plus2a>>(*spectrum_target, rom_fetcher);
	case Model::Plus3:
		return std::make_unique<ConcreteMachine<Model::Plus3>>(*spectrum_target, rom_fetcher);
	default:
		return nullptr;
	}
}

} // namespace Sinclair::ZXSpectrum
