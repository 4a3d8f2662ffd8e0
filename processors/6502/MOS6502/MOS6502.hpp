#pragma once

// The micro-op 6502: the NMOS 6502 with its undocumented opcodes and the CMOS 65C02 in three
// personalities, every opcode a short program of micro-operations built once for the
// personality (Implementation/Storage.hpp, Programs.cpp). A machine owns the processor by value,
// instantiates it over its own bus-handler class and runs it in whole cycles; a call may end
// after any bus cycle and the next continues with the next micro-op.
//
// The machine derives from CPU::MOS6502Esque::BusHandler<uint16_t> and supplies
//     Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, uint16_t address, uint8_t *value);
// as MOS6502Esque.hpp describes. This core issues `Read`, `OpcodeFetch` and `Write`; `Ready` for
// each stalled cycle where RDY is compiled in; `Idle` only for WAI and STP on the WDC personality.

#include "processors/6502/MOS6502/Implementation/Storage.hpp"

namespace CPU::MOS6502 {

class ProcessorBase : public ProcessorStorage {
public:
	using ProcessorStorage::ProcessorStorage;

	// IRQ: a level, entered into the requests one bus cycle late and masked by I.
	void set_irq_input(bool active) { irq_input_ = active ? Requests::IRQ : 0; }
	// NMI: edge-triggered. SO: a rising edge sets V.
	void set_nmi_input(bool active) { requests_.set_nmi_input(active); }
	void set_overflow_input(bool active) { requests_.set_overflow_input(active, registers_.flags); }
	// Reset held: every instruction end starts the reset sequence while it is. Any change also
	// frees a jammed processor, which then chooses its next program afresh.
	void set_reset_input(bool active) {
		requests_.set_reset_input(active);
		if(jammed_) {
			jammed_ = false;
			program_ = programs_[ChooseSequence].data();
			pending_operation_ = BusOperation::Idle;
		}
	}
	// The one-shot reset that construction also requests.
	void request_power_on_reset() { requests_.bits |= Requests::PowerOn; }
	bool is_resetting() const { return requests_.is_resetting(); }
	// RDY: honoured only by instantiations built with it. While active, the next read cycle is
	// held off; writes go ahead.
	void set_ready_input(bool active) {
		ready_input_ = active;
		if(!active) ready_active_ = false;
	}

	bool is_jammed() const { return jammed_; }

	uint16_t get_register_value(Register r) const;
	void set_register_value(Register r, uint16_t value);
};

template <Type personality, typename T, bool uses_ready_line> class Processor : public ProcessorBase {
public:
	explicit Processor(T &bus_handler) : ProcessorBase(personality), bus_handler_(bus_handler) {}

	// Runs for `cycles` more, plus or minus whatever the previous call left.
	void run_for(Cycles cycles);

private:
	T &bus_handler_;
};

} // namespace CPU::MOS6502

#include "processors/6502/MOS6502/Implementation/Execution.hpp"
