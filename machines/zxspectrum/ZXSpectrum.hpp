#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/ROMMachine.hpp"
#include "machines/TapeDeck.hpp"
#include "reflection/Struct.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace Sinclair::ZXSpectrum {

// The ZX Spectrum 16K, 48K, 128K, +2, +2a and +3. The machines themselves are built by `create`;
// everything else reaches them through the interfaces their handle hands out; starting and stopping the
// tape player's motor, as the cassette deck's play control would, is the tape deck's.
class Machine : public MachineTypes::TapeDeck {
public:
	virtual ~Machine() = default;

	// Builds the variant the target names, asking the fetcher for its ROMs; may throw ROMMachine::Error.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// Starts again from the snapshot that `target` holds, as a machine built for that target would
	// start: RAM refilled, paging reset and the saved state applied. A target that holds no snapshot,
	// or one for another model, is refused (false) and changes nothing.
	virtual bool apply_snapshot(const Analyser::Static::Target &target) {
		(void)target;
		return false;
	}

	class Options : public Reflection::StructImpl<Options>,
	                public Configurable::Options::Display<Options>,
	                public Configurable::Options::QuickLoad<Options> {
	public:
		bool automatic_tape_motor_control = false;

		Options()
		    : Configurable::Options::Display<Options>(Configurable::Display::RGB),
		      Configurable::Options::QuickLoad<Options>(false) {
			declare_fields_once();
		}

	private:
		friend Reflection::StructImpl<Options>;
		void declare_fields(Declarer &declare) {
			declare.declare_field(automatic_tape_motor_control, "automatic_tape_motor_control");
			this->declare_display_option(declare);
			this->declare_quickload_option(declare);
			declare.restrict_enum_values(output, {0, 2});
		}
	};
};

} // namespace Sinclair::ZXSpectrum
