#pragma once

// A context for running x86 code in tests: a flat megabyte of RAM and a port space in which every read
// answers 0xFF and every write is recorded.
#include "instruction_sets/x86/Executor.hpp"
#include "instruction_sets/x86/ProtectedModeContext.hpp"
#include "instruction_sets/x86/RealModeContext.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace X86Test {

struct PortAccess {
	uint16_t port;
	uint8_t value;
	bool is_write;
	bool operator==(const PortAccess &) const = default;
};

struct TestIO {
	std::vector<PortAccess> accesses;
	uint8_t in(uint16_t port) {
		accesses.push_back({port, 0xff, false});
		return 0xff;
	}
	void out(uint16_t port, uint8_t value) { accesses.push_back({port, value, true}); }
};

template <InstructionSet::x86::Model model> using Context = InstructionSet::x86::RealModeContext<model, TestIO>;
using Context8086 = Context<InstructionSet::x86::Model::i8086>;
using Context80186 = Context<InstructionSet::x86::Model::i80186>;
using Context80286 = InstructionSet::x86::ProtectedModeContext<TestIO>;

// Contexts hold their megabyte inline, so tests keep them on the heap.
template <typename ContextT> std::unique_ptr<ContextT> make_context() { return std::make_unique<ContextT>(); }

} // namespace X86Test
