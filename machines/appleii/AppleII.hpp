#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/ROMMachine.hpp"
#include "reflection/Struct.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace Apple::II {

// The Apple II, II+, IIe and enhanced IIe. The machines themselves are built by `create`; everything else reaches them
// through the interfaces their handle hands out.
class Machine {
public:
	virtual ~Machine() = default;

	// Builds the variant the target names, asking the fetcher for its ROMs; may throw ROMMachine::Error.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	class Options : public Reflection::StructImpl<Options>, public Configurable::Options::Display<Options> {
	public:
		bool use_square_pixels = false;

		Options() : Configurable::Options::Display<Options>(Configurable::Display::CompositeColour) {
			declare_fields_once();
		}

	private:
		friend Reflection::StructImpl<Options>;
		void declare_fields(Declarer &declare) {
			declare.declare_field(use_square_pixels, "use_square_pixels");
			this->declare_display_option(declare);
			declare.restrict_enum_values(output, {3, 2});
		}
	};
};

} // namespace Apple::II
