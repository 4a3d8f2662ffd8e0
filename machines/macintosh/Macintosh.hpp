#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/ROMMachine.hpp"
#include "reflection/Struct.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace Apple::Macintosh {

// The compact Macintosh: 128K, 512K, 512Ke and Plus. The machines themselves are built by `create`; everything else
// reaches them through the interfaces their handle hands out.
class Machine {
public:
	virtual ~Machine() = default;

	// Builds the variant the target names, asking the fetcher for its ROMs; may throw ROMMachine::Error.
	// A target that is not a Macintosh target builds nothing: the answer is null, and no ROM is asked for.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	class Options : public Reflection::StructImpl<Options>, public Configurable::Options::QuickBoot<Options> {
	public:
		Options() : Configurable::Options::QuickBoot<Options>(false) { declare_fields_once(); }

	private:
		friend Reflection::StructImpl<Options>;
		void declare_fields(Declarer &declare) { this->declare_quick_boot_option(declare); }
	};
};

} // namespace Apple::Macintosh
