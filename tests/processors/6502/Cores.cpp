/*
 * Builds the cores under test and puts a TestBus into a known state for them. Cores are handed
 * around as factories, so a test can construct a new one on its own bus for each case.
 * Control-flow tests go through start, which lays out memory, runs the reset and returns a core
 * about to fetch the program's first opcode.
 */
#include "Cores.hpp"

#include <algorithm>

namespace M6502Test {

namespace {

template <typename CoreT> CoreFactory factory(const char *name) {
	return [name](TestBus &bus) -> std::unique_ptr<Core> {
		auto core = std::make_unique<CoreT>(bus);
		core->name = name;
		return core;
	};
}

} // namespace

std::vector<CoreFactory> all_cores() {
	using CPU::MOS6502Esque::Type;
	using CPU::MOS6502Mk2::Model;
	using CPU::MOS6502Mk2::PausePrecision;
	// Order matters to callers that treat the first match as the reference, as the agreement test
	// does with cores[0].
	return {
	    factory<MicroOpCore<Type::MOS6502, false>>("micro-op 6502"),
	    factory<MicroOpCore<Type::MOS6502, true>>("micro-op 6502 with RDY"),
	    factory<MicroOpCore<Type::MOS65C02, false>>("micro-op 65C02"),
	    factory<MicroOpCore<Type::Rockwell65C02, false>>("micro-op Rockwell 65C02"),
	    factory<MicroOpCore<Type::WDC65C02, true>>("micro-op WDC 65C02 with RDY"),
	    factory<Mk2Core<Model::NMOS6502, PausePrecision::BetweenInstructions, false>>("decoder-driven 6502"),
	    factory<Mk2Core<Model::NMOS6502, PausePrecision::AnyCycle, true>>("decoder-driven 6502, any cycle, RDY"),
	    factory<Mk2Core<Model::WDC65C02, PausePrecision::AnyCycle, false>>("decoder-driven 65C02, any cycle"),
	    factory<Mk2Core<Model::WDC65C02, PausePrecision::BetweenInstructions, true>>("decoder-driven 65C02 with RDY"),
	};
}

std::vector<CoreFactory> cores_where(const std::function<bool(const Core &)> &predicate) {
	std::vector<CoreFactory> result;
	// A scratch bus: each core is built on it only so that the predicate can read its properties,
	// then destroyed.
	TestBus bus;
	for(auto &factory : all_cores()) {
		if(predicate(*factory(bus))) result.push_back(factory);
	}
	return result;
}

void prepare(TestBus &bus, const std::vector<uint8_t> &program) {
	bus.load(program, program_origin);
	// One run of NOPs from 0x3000 to 0x32ff covers all three handlers, which relies on IRQ being
	// the lowest and reset the highest.
	std::fill(bus.memory.begin() + irq_handler, bus.memory.begin() + reset_handler + 0x100, 0xea);
	// Vectors are low byte first, so 0xfffa onwards holds 00 31 00 32 00 30.
	bus.load({uint8_t(nmi_handler), uint8_t(nmi_handler >> 8), uint8_t(reset_handler), uint8_t(reset_handler >> 8),
	          uint8_t(irq_handler), uint8_t(irq_handler >> 8)},
	         0xfffa);
}

std::unique_ptr<Core> start(const CoreFactory &factory, TestBus &bus, const std::vector<uint8_t> &program) {
	prepare(bus, program);
	auto core = factory(bus);
	core->start_at(program_origin);
	// Drops the reset's cycles from the trace but leaves bus.cycles at 7, hence the offset of 7 in
	// the tests' callback cycles.
	bus.trace.clear();
	return core;
}

std::vector<Cycle>::const_iterator first_fetch(const std::vector<Cycle> &trace) {
	// The iterator points into the caller's trace, so clearing that trace invalidates it.
	return std::find_if(trace.begin(), trace.end(), [](const Cycle &cycle) { return cycle.kind == Kind::OpcodeFetch; });
}

std::string describe(const std::vector<Cycle> &trace) {
	std::string result;
	for(const auto &cycle : trace)
		result += "\n    " + describe(cycle);
	return result;
}

} // namespace M6502Test
