#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/ROMMachine.hpp"
#include "reflection/Struct.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace MSX {

// The MSX 1 and MSX 2. The machines themselves are built by `create`; everything else reaches them
// through the interfaces their handle hands out.
class Machine {
public:
	virtual ~Machine() = default;

	// Builds the variant the target names, asking the fetcher for its ROMs; may throw ROMMachine::Error.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	class Options : public Reflection::StructImpl<Options>,
	                public Configurable::Options::Display<Options>,
	                public Configurable::Options::QuickLoad<Options> {
	public:
		Options()
		    : Configurable::Options::Display<Options>(Configurable::Display::RGB),
		      Configurable::Options::QuickLoad<Options>(true) {
			declare_fields_once();
		}

	private:
		friend Reflection::StructImpl<Options>;
		void declare_fields(Declarer &declare) {
			this->declare_display_option(declare);
			this->declare_quickload_option(declare);
		}
	};
};

} // namespace MSX
