#include "machines/oric/Oric.hpp"

#include "machines/oric/ConcreteMachine.hpp"

namespace Oric {

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const oric_target = dynamic_cast<const Analyser::Static::Oric::Target *>(target);
	if(!oric_target || oric_target->processor != Analyser::Static::Oric::Target::Processor::MOS6502) return nullptr;
	switch(oric_target->disk_interface) {
	case DiskInterface::Microdisc:
		return std::make_unique<ConcreteMachine<DiskInterface::Microdisc>>(*oric_target, rom_fetcher);
	case DiskInterface::Pravetz:
		return std::make_unique<ConcreteMachine<DiskInterface::Pravetz>>(*oric_target, rom_fetcher);
	case DiskInterface::Jasmin:
		return std::make_unique<ConcreteMachine<DiskInterface::Jasmin>>(*oric_target, rom_fetcher);
	case DiskInterface::BD500:
		return std::make_unique<ConcreteMachine<DiskInterface::BD500>>(*oric_target, rom_fetcher);
	default:
		return std::make_unique<ConcreteMachine<DiskInterface::None>>(*oric_target, rom_fetcher);
	}
}

} // namespace Oric
