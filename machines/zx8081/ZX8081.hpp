#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/ROMMachine.hpp"
#include "machines/TapeDeck.hpp"
#include "reflection/Struct.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace Sinclair::ZX8081 {

// The Sinclair ZX80 and ZX81. The machines themselves are built by `create`; everything else reaches them
// through the interfaces their handle hands out; starting and stopping the tape player's motor, as the
// cassette deck's play control would, is the tape deck's.
class Machine : public MachineTypes::TapeDeck {
public:
	virtual ~Machine() = default;

	// Builds the variant the target names, asking the fetcher for its ROMs; may throw ROMMachine::Error.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	class Options : public Reflection::StructImpl<Options>, public Configurable::Options::QuickLoad<Options> {
	public:
		bool automatic_tape_motor_control = false;

		Options() : Configurable::Options::QuickLoad<Options>(false) { declare_fields_once(); }

	private:
		friend Reflection::StructImpl<Options>;
		void declare_fields(Declarer &declare) {
			declare.declare_field(automatic_tape_motor_control, "automatic_tape_motor_control");
			this->declare_quickload_option(declare);
		}
	};
};

} // namespace Sinclair::ZX8081
