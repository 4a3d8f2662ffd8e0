/*
 * Builds the Electron for an analysed target, picking one of two ConcreteMachine variants by
 * whether the media include mass storage.
 */
#include "machines/electron/Electron.hpp"

#include "machines/electron/ConcreteMachine.hpp"

namespace Electron {

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const electron_target = dynamic_cast<const Analyser::Static::Acorn::ElectronTarget *>(target);
	// The cast gives null both for a null target and for one of another type, so either ends here.
	if(!electron_target) return nullptr;

	// The SCSI interface is there only for a hard disc.
	if(electron_target->media.mass_storage_devices.empty()) {
		return std::make_unique<ConcreteMachine<false>>(*electron_target, rom_fetcher);
	}
	return std::make_unique<ConcreteMachine<true>>(*electron_target, rom_fetcher);
}

template class ConcreteMachine<false>;
template class ConcreteMachine<true>;

} // namespace Electron
