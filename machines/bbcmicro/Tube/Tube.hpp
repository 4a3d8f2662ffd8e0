#pragma once

// What a second processor adds to the host's board: the Tube ULA and the processor behind it, the ULA built
// first since the processor keeps a reference to it. A host without one holds an empty member.

#include "machines/bbcmicro/Tube/Processor.hpp"
#include "machines/bbcmicro/Tube/ULA.hpp"

namespace Acorn::Tube {

template <typename HostT, TubeProcessor kind> struct Tube {
	using ULAType = ULA<HostT>;
	using ProcessorType = Processor<ULAType, kind>;

	explicit Tube(HostT &host) : ula(host), processor(ula) {}

	ULAType ula;
	ProcessorType processor;
};

template <typename HostT> struct Tube<HostT, TubeProcessor::None> {
	explicit Tube(HostT &) {}
};

} // namespace Acorn::Tube
