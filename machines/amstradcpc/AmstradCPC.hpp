#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/KeyboardMachine.hpp"
#include "machines/ROMMachine.hpp"
#include "reflection/Struct.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace AmstradCPC {

// The Amstrad CPC 464, 664 and 6128. The machines themselves are built by `create`; everything else reaches them
// through the interfaces their handle hands out.
class Machine {
public:
	virtual ~Machine() = default;

	// Builds the variant the target names, asking the fetcher for its ROMs; may throw ROMMachine::Error.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// Told of the ED-prefixed trap instructions that the trap-watching variants see fetched: ED x ED y
	// as (y << 8) | x, and ED FF and ED FE as 0xffff and 0xfffe.
	class TrapDelegate {
	public:
		virtual void did_catch_trap(uint16_t code) = 0;

	protected:
		~TrapDelegate() = default;
	};
	virtual void set_trap_delegate(TrapDelegate *delegate) = 0;

	// The keys hosts ask for by purpose, as this machine's keyboard answers them (its keyboard mapper's
	// named_keys): code 342 is on the back tick.
	static constexpr MachineTypes::NamedKeys named_keys = [] {
		using Key = Inputs::Keyboard::Key;
		return MachineTypes::NamedKeys::with({{342, Key::BackTick}});
	}();

	class Options : public Reflection::StructImpl<Options>,
	                public Configurable::Options::Display<Options>,
	                public Configurable::Options::QuickLoad<Options>,
	                public Configurable::Options::DynamicCrop<Options> {
	public:
		Options()
		    : Configurable::Options::Display<Options>(Configurable::Display::RGB),
		      Configurable::Options::QuickLoad<Options>(true), Configurable::Options::DynamicCrop<Options>(true) {
			declare_fields_once();
		}

	private:
		friend Reflection::StructImpl<Options>;
		void declare_fields(Declarer &declare) {
			this->declare_display_option(declare);
			this->declare_quickload_option(declare);
			this->declare_dynamic_crop_option(declare);
			declare.restrict_enum_values(output, {0, 2});
		}
	};
};

} // namespace AmstradCPC
