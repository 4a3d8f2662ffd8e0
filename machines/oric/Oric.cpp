/*
 * Turns the processor and disk interface named in a target, known only at run time, into template
 * arguments, so that each pairing is a class of its own. The processor is chosen first, then the
 * interface, and the caller owns the machine that results.
 */
#include "machines/oric/Oric.hpp"

#include "machines/oric/ConcreteMachine.hpp"

namespace Oric {

namespace {

using ProcessorType = CPU::MOS6502Esque::Type;

template <ProcessorType processor>
std::unique_ptr<Machine> machine(const Analyser::Static::Oric::Target &target,
                                 const ROMMachine::ROMFetcher &rom_fetcher) {
	switch(target.disk_interface) {
	// An interface without a case of its own yields a machine with no disk interface rather than a
	// failure.
	default:
		return std::make_unique<ConcreteMachine<DiskInterface::None, processor>>(target, rom_fetcher);
	case DiskInterface::Microdisc:
		return std::make_unique<ConcreteMachine<DiskInterface::Microdisc, processor>>(target, rom_fetcher);
	case DiskInterface::Pravetz:
		return std::make_unique<ConcreteMachine<DiskInterface::Pravetz, processor>>(target, rom_fetcher);
	case DiskInterface::Jasmin:
		return std::make_unique<ConcreteMachine<DiskInterface::Jasmin, processor>>(target, rom_fetcher);
	case DiskInterface::BD500:
		return std::make_unique<ConcreteMachine<DiskInterface::BD500, processor>>(target, rom_fetcher);
	}
}

} // namespace

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	// The cast gives null both for a null target and for one of another type.
	const auto *const oric_target = dynamic_cast<const Analyser::Static::Oric::Target *>(target);
	if(!oric_target) return nullptr;
	switch(oric_target->processor) {
	case Analyser::Static::Oric::Target::Processor::MOS6502:
		return machine<ProcessorType::MOS6502>(*oric_target, rom_fetcher);
	case Analyser::Static::Oric::Target::Processor::WDC65816:
		return machine<ProcessorType::WDC65816>(*oric_target, rom_fetcher);
	// Unlike the disk interface, an unlisted processor has no fallback, so the caller must expect
	// null.
	default:
		return nullptr;
	}
}

} // namespace Oric
