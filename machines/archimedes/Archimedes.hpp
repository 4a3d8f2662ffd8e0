#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/KeyboardMachine.hpp"
#include "machines/ROMMachine.hpp"
#include "reflection/Struct.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace Archimedes {

// The Acorn Archimedes. The machines themselves are built by `create`; everything else reaches them
// through the interfaces their handle hands out.
class Machine {
public:
	virtual ~Machine() = default;

	// Builds the variant the target names, asking the fetcher for its ROMs; may throw ROMMachine::Error.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// The keys hosts ask for by purpose, as this machine's keyboard answers them (its keyboard mapper's
	// named_keys): code 341 is on Pause, which the mapper takes to the keyboard's Break key, 0x0F.
	static constexpr MachineTypes::NamedKeys named_keys = [] {
		using Key = Inputs::Keyboard::Key;
		return MachineTypes::NamedKeys::with({{341, Key::Pause}});
	}();

	class Options : public Reflection::StructImpl<Options>, public Configurable::Options::QuickLoad<Options> {
	public:
		Options() : Configurable::Options::QuickLoad<Options>(true) { declare_fields_once(); }

	private:
		friend Reflection::StructImpl<Options>;
		void declare_fields(Declarer &declare) { this->declare_quickload_option(declare); }
	};
};

} // namespace Archimedes
