#pragma once

// A named-field snapshot of a Z80, as snapshot files describe one: the registers, the input
// lines and where execution stands within the micro-op programs.

#include "processors/z80/Z80.hpp"
#include "reflection/Struct.hpp"

#include <cstdint>

namespace CPU::Z80 {

struct State : public Reflection::StructImpl<State> {
	struct Registers : public Reflection::StructImpl<Registers> {
		uint8_t a = 0;
		uint8_t flags = 0;
		uint16_t bc = 0, de = 0, hl = 0;
		uint16_t af_dash = 0, bc_dash = 0, de_dash = 0, hl_dash = 0;
		uint16_t ix = 0, iy = 0;
		uint16_t ir = 0;
		uint16_t program_counter = 0, stack_pointer = 0;
		uint16_t memptr = 0;
		int interrupt_mode = 0;
		bool iff1 = false, iff2 = false;

		Registers() { declare_fields_once(); }

	private:
		friend Reflection::StructImpl<Registers>;
		void declare_fields(Declarer &declare);
	} registers;

	struct Inputs : public Reflection::StructImpl<Inputs> {
		bool irq = false;
		bool nmi = false;
		bool bus_request = false;
		bool wait = false;

		Inputs() { declare_fields_once(); }

	private:
		friend Reflection::StructImpl<Inputs>;
		void declare_fields(Declarer &declare);
	} inputs;

	struct ExecutionState : public Reflection::StructImpl<ExecutionState> {
		bool is_halted = false;
		uint8_t requests = 0;
		uint8_t last_requests = 0;
		uint8_t temp8 = 0;
		uint8_t operation = 0;
		uint16_t temp16 = 0;
		uint32_t flag_adjustment_history = 0;
		uint16_t pc_increment = 1;
		uint16_t refresh_address = 0;

		enum class Phase : int32_t {
			UntakenConditionalCall,
			Reset,
			IRQMode0,
			IRQMode1,
			IRQMode2,
			NMI,
			FetchDecode,
			Operation,
		};
		Phase phase = Phase::FetchDecode;
		int half_cycles_into_step = 0;
		int steps_into_phase = 0;
		uint16_t instruction_page = 0;

		ExecutionState() { declare_fields_once(); }

	private:
		friend Reflection::StructImpl<ExecutionState>;
		void declare_fields(Declarer &declare);
	} execution_state;

	State() { declare_fields_once(); }

	// Captures the processor exactly as it stands, mid-instruction or not.
	explicit State(const ProcessorBase &source);

	// Applies this state to `target`, after its programs are built. A phase, step or page that
	// does not name a micro-op of a built program resumes at the start of an instruction fetch.
	void restore_into(ProcessorBase &target) const;

private:
	friend Reflection::StructImpl<State>;
	void declare_fields(Declarer &declare);

	// The value of `instruction_page` that names each of the processor's decode pages.
	static uint16_t page_code(int index);
};

} // namespace CPU::Z80
