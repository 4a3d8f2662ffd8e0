#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>

namespace Analyser::Static::Atari2600 {

// Not a reflected record: the cartridge analysis sets these and only the machine reads them.
struct Target : public Analyser::Static::Target {
	enum class PagingModel : int32_t {
		None,
		CommaVid,
		Atari8k,
		Atari16k,
		Atari32k,
		ActivisionStack,
		ParkerBros,
		Tigervision,
		CBSRamPlus,
		MNetwork,
		MegaBoy,
		Pitfall2,
	};

	PagingModel paging_model = PagingModel::None;
	bool uses_superchip = false; // the cartridge carries extra RAM

	Target() : Analyser::Static::Target(Analyser::Machine::Atari2600) {}
};

} // namespace Analyser::Static::Atari2600
