/*
 * Builds a machine from a target by looking up a constructor under the target's machine value and
 * calling it with the ROM fetcher. The lookup tries a table of installed replacements first and
 * falls back to the switch that binds each family's own factory. An empty constructor means that
 * nothing can be built, and a ROM error thrown during the build becomes an error code beside a
 * null result. The replacement table is the one piece of state shared between calls, so both its
 * reader and its writer lock its mutex.
 */
#include "machines/MachineForTarget.hpp"

#include "machines/amiga/Amiga.hpp"
#include "machines/amstradcpc/AmstradCPC.hpp"
#include "machines/appleii/AppleII.hpp"
#include "machines/appleiigs/AppleIIgs.hpp"
#include "machines/archimedes/Archimedes.hpp"
#include "machines/atari2600/Atari2600.hpp"
#include "machines/atarist/AtariST.hpp"
#include "machines/bbcmicro/BBCMicro.hpp"
#include "machines/coco/CoCo.hpp"
#include "machines/colecovision/ColecoVision.hpp"
#include "machines/electron/Electron.hpp"
#include "machines/enterprise/Enterprise.hpp"
#include "machines/macintosh/Macintosh.hpp"
#include "machines/mastersystem/MasterSystem.hpp"
#include "machines/msx/MSX.hpp"
#include "machines/oric/Oric.hpp"
#include "machines/pccompatible/PCCompatible.hpp"
#include "machines/plus4/Plus4.hpp"
#include "machines/thomsonmo/ThomsonMO.hpp"
#include "machines/vic20/Vic20.hpp"
#include "machines/zx8081/ZX8081.hpp"
#include "machines/zxspectrum/ZXSpectrum.hpp"

#include <array>
#include <mutex>

namespace Machine {

namespace {

// Counts from zero up to ZXSpectrum, so that must stay the highest-numbered family: one numbered
// above it would fail is_family and be unsupported even with a case in the switch below.
constexpr size_t FamilyCount = size_t(Analyser::Machine::ZXSpectrum) + 1;

// Guards the indexing of the replacement table, whose slots are numbered by the enumeration's
// values. Callers check this before they touch the table.
bool is_family(Analyser::Machine machine) {
	const auto value = int32_t(machine);
	return value >= 0 && size_t(value) < FamilyCount;
}

// The one place that knows every family: each is bound here, by its interface and factory, once its
// machine exists. A family not yet bound is reported as unsupported. (README: adding a machine family.)
Constructor family_constructor(Analyser::Machine machine) {
	switch(machine) {
	case Analyser::Machine::ZXSpectrum:
		return constructor_for<Sinclair::ZXSpectrum::Machine>(&Sinclair::ZXSpectrum::Machine::create);
	// A family is bound with one line, e.g.
	//   case Analyser::Machine::Oric: return constructor_for<Oric::Machine>(&Oric::Machine::create);
	case Analyser::Machine::BBCMicro:
		return constructor_for<BBCMicro::Machine>(&BBCMicro::Machine::create);
	case Analyser::Machine::ColecoVision:
		return constructor_for<Coleco::Vision::Machine>(&Coleco::Vision::Machine::create);
	case Analyser::Machine::MasterSystem:
		return constructor_for<Sega::MasterSystem::Machine>(&Sega::MasterSystem::Machine::create);
	case Analyser::Machine::Vic20:
		return constructor_for<Commodore::Vic20::Machine>(&Commodore::Vic20::Machine::create);
	case Analyser::Machine::CoCo:
		return constructor_for<Tandy::CoCo::Machine>(&Tandy::CoCo::Machine::create);
	case Analyser::Machine::AmstradCPC:
		return constructor_for<AmstradCPC::Machine>(&AmstradCPC::Machine::create);
	case Analyser::Machine::MSX:
		return constructor_for<MSX::Machine>(&MSX::Machine::create);
	case Analyser::Machine::ZX8081:
		return constructor_for<Sinclair::ZX8081::Machine>(&Sinclair::ZX8081::Machine::create);
	case Analyser::Machine::Plus4:
		return constructor_for<Commodore::Plus4::Machine>(&Commodore::Plus4::Machine::create);
	case Analyser::Machine::Electron:
		return constructor_for<Electron::Machine>(&Electron::Machine::create);
	case Analyser::Machine::Oric:
		return constructor_for<Oric::Machine>(&Oric::Machine::create);
	case Analyser::Machine::Enterprise:
		return constructor_for<Enterprise::Machine>(&Enterprise::Machine::create);
	case Analyser::Machine::Atari2600:
		return constructor_for<Atari2600::Machine>(&Atari2600::Machine::create);
	case Analyser::Machine::ThomsonMO:
		return constructor_for<Thomson::MO::Machine>(&Thomson::MO::Machine::create);
	case Analyser::Machine::AppleII:
		return constructor_for<Apple::II::Machine>(&Apple::II::Machine::create);
	case Analyser::Machine::AtariST:
		return constructor_for<Atari::ST::Machine>(&Atari::ST::Machine::create);
	case Analyser::Machine::Amiga:
		return constructor_for<Amiga::Machine>(&Amiga::Machine::create);
	case Analyser::Machine::PCCompatible:
		return constructor_for<PCCompatible::Machine>(&PCCompatible::Machine::create);
	case Analyser::Machine::Archimedes:
		return constructor_for<Archimedes::Machine>(&Archimedes::Machine::create);
	case Analyser::Machine::Macintosh:
		return constructor_for<Apple::Macintosh::Machine>(&Apple::Macintosh::Machine::create);
	case Analyser::Machine::AppleIIgs:
		return constructor_for<Apple::IIgs::Machine>(&Apple::IIgs::Machine::create);
	default:
		// An empty constructor, which create_for_target reports as UnsupportedMachine.
		return {};
	}
}

// Replacements by family value. An empty slot means that the family's own constructor applies; the
// mutex covers every read and swap of the slots.
struct TestConstructors {
	std::mutex mutex;
	std::array<Constructor, FamilyCount> constructors;
};

// A function-local static is built on first use, and the language makes that initialisation safe
// between threads.
TestConstructors &test_constructors() {
	static TestConstructors instance;
	return instance;
}

Constructor constructor_for_family(Analyser::Machine machine) {
	if(!is_family(machine)) return {};
	{
		TestConstructors &installed = test_constructors();
		std::lock_guard lock(installed.mutex);
		// The result is copied out while the lock is still held. The caller then runs its own copy
		// unlocked, so a slow build doesn't hold up other lookups, and swapping the slot meanwhile
		// can't destroy the constructor in use.
		if(const Constructor &constructor = installed.constructors[size_t(machine)]) return constructor;
	}
	return family_constructor(machine);
}

} // namespace

std::unique_ptr<DynamicMachine> create_for_target(const Analyser::Static::Target *target,
                                                  const ROMMachine::ROMFetcher &fetcher, Error *error) {
	// Stands in when the caller passes no error pointer, so that the code below can write its
	// result without testing for null.
	Error ignored;
	Error &result = error ? *error : ignored;
	// Set before the build, so an exception that passes through leaves None behind rather than a
	// stale code.
	result = Error::None;

	// A null target gets an empty constructor and so ends as UnsupportedMachine, without being
	// dereferenced.
	const Constructor constructor = target ? constructor_for_family(target->machine) : Constructor();
	if(!constructor) {
		result = Error::UnsupportedMachine;
		return nullptr;
	}

	try {
		auto machine = constructor(target, fetcher);

		// A family that makes no machine (a model value outside its enumeration) is a failed build: a
		// handle holding nothing must never be reported as a machine.
		if(!machine || !machine->raw_pointer()) {
			result = Error::ROMError;
			return nullptr;
		}
		return machine;
	} catch(const ROMMachine::Error &thrown) {
		// Whatever the constructor had built has already been unwound.
		result = thrown == ROMMachine::Error::MissingROMs ? Error::MissingROMs : Error::ROMError;
		return nullptr;
	}
	// Every other exception passes to the caller, as the header says.
}

namespace Testing {

Constructor install_constructor(Analyser::Machine machine, Constructor constructor) {
	if(!is_family(machine)) return {};
	TestConstructors &installed = test_constructors();
	std::lock_guard lock(installed.mutex);
	// After the swap the parameter holds the slot's former constructor, which is handed back for a
	// later restore; it is empty if nothing was installed.
	std::swap(installed.constructors[size_t(machine)], constructor);
	return constructor;
}

} // namespace Testing

} // namespace Machine
