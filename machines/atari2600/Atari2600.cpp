#include "machines/atari2600/Atari2600.hpp"

#include "analyser/static/atari2600/Target.hpp"
#include "machines/atari2600/Cartridges/Cartridge.hpp"
#include "machines/atari2600/Cartridges/Pitfall2.hpp"
#include "machines/atari2600/ConcreteMachine.hpp"
#include "storage/cartridge/Cartridge.hpp"

namespace Atari2600 {

namespace {

using PagingModel = Analyser::Static::Atari2600::Target::PagingModel;

template <typename Scheme> std::unique_ptr<Bus> bus(const std::vector<uint8_t> &image) {
	return std::make_unique<Cartridge::Cartridge<Scheme>>(image);
}

// The console completed by the cartridge the target names: one processor instantiation per paging scheme.
// The Super Chip's RAM sits only on Atari's own schemes. A model the enumeration lacks is taken as unpaged.
std::unique_ptr<Bus> bus_for(PagingModel model, bool uses_superchip, const std::vector<uint8_t> &image) {
	namespace C = Cartridge;
	switch(model) {
	case PagingModel::CommaVid:
		return bus<C::CommaVid>(image);
	case PagingModel::Atari8k:
		return uses_superchip ? bus<C::Atari8kSuperChip>(image) : bus<C::Atari8k>(image);
	case PagingModel::Atari16k:
		return uses_superchip ? bus<C::Atari16kSuperChip>(image) : bus<C::Atari16k>(image);
	case PagingModel::Atari32k:
		return uses_superchip ? bus<C::Atari32kSuperChip>(image) : bus<C::Atari32k>(image);
	case PagingModel::ActivisionStack:
		return bus<C::ActivisionStack>(image);
	case PagingModel::ParkerBros:
		return bus<C::ParkerBros>(image);
	case PagingModel::Tigervision:
		return bus<C::Tigervision>(image);
	case PagingModel::CBSRamPlus:
		return bus<C::CBSRAMPlus>(image);
	case PagingModel::MNetwork:
		return bus<C::MNetwork>(image);
	case PagingModel::MegaBoy:
		return bus<C::MegaBoy>(image);
	case PagingModel::Pitfall2:
		return bus<C::Pitfall2>(image);
	default:
		return bus<C::Unpaged>(image);
	}
}

} // namespace

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target, const ROMMachine::ROMFetcher &) {
	if(!target || target->media.cartridges.empty() || !target->media.cartridges.front()) return nullptr;
	const auto &segments = target->media.cartridges.front()->get_segments();
	if(segments.empty() || segments.front().data.empty()) return nullptr;

	// A target that is not the 2600's own carries no paging model: its cartridge is taken as unpaged.
	const auto *const atari_target = dynamic_cast<const Analyser::Static::Atari2600::Target *>(target);
	const PagingModel model = atari_target ? atari_target->paging_model : PagingModel::None;
	const bool uses_superchip = atari_target && atari_target->uses_superchip;
	return std::make_unique<ConcreteMachine>(bus_for(model, uses_superchip, segments.front().data));
}

} // namespace Atari2600
