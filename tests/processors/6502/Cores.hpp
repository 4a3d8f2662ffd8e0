#pragma once

// Every instantiation the tests run, behind one interface, so that a test can be written once and
// checked on both cores and each personality. Only run_for and the register access go through a
// virtual call; each bus cycle is still a direct call into TestBus.

#include "TestBus.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace M6502Test {

enum class Family { NMOS, CMOS };

class Core {
public:
	virtual ~Core() = default;

	virtual void run_for(int cycles) = 0;
	virtual uint16_t get(CPU::MOS6502Esque::Register) const = 0;
	virtual void set(CPU::MOS6502Esque::Register, uint16_t) = 0;
	virtual void set_irq(bool) = 0;
	virtual void set_nmi(bool) = 0;
	virtual void set_reset(bool) = 0;
	virtual void request_reset() = 0; // The one-shot reset, as at power-on.
	virtual bool is_resetting() const = 0;
	virtual void set_overflow(bool) = 0;
	virtual void set_ready(bool) = 0;
	virtual bool is_jammed() const = 0;

	std::string name;
	Family family = Family::NMOS;
	bool is_mk2 = false;
	bool has_bit_instructions = false; // RMB, SMB, BBR, BBS.
	bool has_wait_and_stop = false;
	bool stops_at_any_cycle = true; // False where a call runs whole instructions.
	bool has_ready = false;

	// Runs the power-on reset and points PC at `start`.
	void start_at(uint16_t start) {
		run_for(7);
		set(CPU::MOS6502Esque::Register::ProgramCounter, start);
	}
};

template <CPU::MOS6502Esque::Type personality, bool uses_ready_line> class MicroOpCore final : public Core {
public:
	explicit MicroOpCore(TestBus &bus) : processor_(bus) {
		family = CPU::MOS6502Esque::is_cmos(personality) ? Family::CMOS : Family::NMOS;
		has_bit_instructions = CPU::MOS6502Esque::has_bit_instructions(personality);
		has_wait_and_stop = CPU::MOS6502Esque::has_wait_and_stop(personality);
		has_ready = uses_ready_line;
	}

	void run_for(int cycles) override { processor_.run_for(Cycles(cycles)); }
	uint16_t get(CPU::MOS6502Esque::Register r) const override { return processor_.get_register_value(r); }
	void set(CPU::MOS6502Esque::Register r, uint16_t value) override { processor_.set_register_value(r, value); }
	void set_irq(bool active) override { processor_.set_irq_input(active); }
	void set_nmi(bool active) override { processor_.set_nmi_input(active); }
	void set_reset(bool active) override { processor_.set_reset_input(active); }
	void request_reset() override { processor_.request_power_on_reset(); }
	bool is_resetting() const override { return processor_.is_resetting(); }
	void set_overflow(bool active) override { processor_.set_overflow_input(active); }
	void set_ready(bool active) override { processor_.set_ready_input(active); }
	bool is_jammed() const override { return processor_.is_jammed(); }

private:
	CPU::MOS6502::Processor<personality, TestBus, uses_ready_line> processor_;
};

template <CPU::MOS6502Mk2::Model model, CPU::MOS6502Mk2::PausePrecision precision, bool uses_ready_line>
class Mk2Core final : public Core {
public:
	explicit Mk2Core(TestBus &bus) : processor_(bus) {
		family = CPU::MOS6502Mk2::is_cmos(model) ? Family::CMOS : Family::NMOS;
		is_mk2 = true;
		has_bit_instructions = has_wait_and_stop = CPU::MOS6502Mk2::is_cmos(model);
		stops_at_any_cycle = precision == CPU::MOS6502Mk2::PausePrecision::AnyCycle;
		has_ready = uses_ready_line;
	}

	void run_for(int cycles) override { processor_.run_for(Cycles(cycles)); }
	uint16_t get(CPU::MOS6502Esque::Register r) const override {
		if(r == CPU::MOS6502Esque::Register::InstructionAddress) return processor_.instruction_address();
		return CPU::MOS6502Mk2::get_register_value(processor_.registers(), r);
	}
	void set(CPU::MOS6502Esque::Register r, uint16_t value) override {
		CPU::MOS6502Mk2::set_register_value(processor_.registers(), r, value);
	}
	void set_irq(bool active) override { processor_.set_irq_input(active); }
	void set_nmi(bool active) override { processor_.set_nmi_input(active); }
	void set_reset(bool active) override { processor_.set_reset_input(active); }
	void request_reset() override { processor_.request_reset(); }
	bool is_resetting() const override { return processor_.is_resetting(); }
	void set_overflow(bool active) override { processor_.set_overflow_input(active); }
	void set_ready(bool active) override {
		if constexpr(uses_ready_line) processor_.set_ready_input(active);
	}
	bool is_jammed() const override { return processor_.is_jammed(); }

private:
	CPU::MOS6502Mk2::Processor<model, TestBus, precision, uses_ready_line> processor_;
};

using CoreFactory = std::function<std::unique_ptr<Core>(TestBus &)>;

// Every instantiation under test, each with its name.
std::vector<CoreFactory> all_cores();

// Those of one family, or with a capability.
std::vector<CoreFactory> cores_where(const std::function<bool(const Core &)> &predicate);

// The layout of the control-flow tests: a program at 0x0240, and the NMI, reset and IRQ vectors
// pointing at runs of NOPs at 0x3100, 0x3200 and 0x3000.
constexpr uint16_t program_origin = 0x0240, irq_handler = 0x3000, nmi_handler = 0x3100, reset_handler = 0x3200;
void prepare(TestBus &bus, const std::vector<uint8_t> &program);
// Prepares the bus, powers the core on, points it at the program and clears the trace.
std::unique_ptr<Core> start(const CoreFactory &factory, TestBus &bus, const std::vector<uint8_t> &program);

// The first opcode fetch of a trace, or its end.
std::vector<Cycle>::const_iterator first_fetch(const std::vector<Cycle> &trace);
std::string describe(const std::vector<Cycle> &trace);

} // namespace M6502Test
