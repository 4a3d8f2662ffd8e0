/*
 * Copies a processor into a State and back again. Registers, input lines and scratch values
 * transfer directly, but the execution position is held as pointers into programs that each
 * processor builds for itself, so it is stored as a page code, a phase and a step count. Capture
 * finds which program holds next_micro_op and measures the distance from its start; restore looks
 * up the program in the target and adds that distance. The count refers to the program as built,
 * so it depends on the Shape the processor was built with.
 */
#include "processors/z80/State.hpp"

#include <functional>

using namespace CPU::Z80;

namespace {

using Phase = State::ExecutionState::Phase;

// The number of micro-ops from `start` up to and including the end of its program, bounded by
// `end` of the vector that holds it.
int program_length(const MicroOp *start, const MicroOp *end) {
	// Counts the terminator as well, since next_micro_op may point at it: a read, a copy and
	// EndInstruction give 3. The end bound stops the walk if no terminator turns up.
	int length = 0;
	while(start != end) {
		++length;
		if(start->kind == MicroOp::EndInstruction || start->kind == MicroOp::DispatchOpcode) break;
		++start;
	}
	return length;
}

// Tests whether op points into this vector, from its first element up to but not including its
// end. The candidates lie in different arrays, where the built-in pointer comparisons have no
// specified order, so the std function objects are used for their guaranteed total order.
bool within(const std::vector<MicroOp> &program, const MicroOp *op) {
	return !program.empty() && std::greater_equal<const MicroOp *>()(op, program.data()) &&
	       std::less<const MicroOp *>()(op, program.data() + program.size());
}

} // namespace

// The strings, not the C++ identifiers, are the names handed to the reflection layer, so changing
// one changes the name a snapshot field goes by.
void State::declare_fields(Declarer &declare) {
	declare.declare_field(registers, "registers");
	declare.declare_field(inputs, "inputs");
	declare.declare_field(execution_state, "execution_state");
}

void State::Registers::declare_fields(Declarer &declare) {
	declare.declare_field(a, "a");
	declare.declare_field(flags, "flags");
	declare.declare_field(bc, "bc");
	declare.declare_field(de, "de");
	declare.declare_field(hl, "hl");
	declare.declare_field(af_dash, "af_dash");
	declare.declare_field(bc_dash, "bc_dash");
	declare.declare_field(de_dash, "de_dash");
	declare.declare_field(hl_dash, "hl_dash");
	declare.declare_field(ix, "ix");
	declare.declare_field(iy, "iy");
	declare.declare_field(ir, "ir");
	declare.declare_field(program_counter, "program_counter");
	declare.declare_field(stack_pointer, "stack_pointer");
	declare.declare_field(interrupt_mode, "interrupt_mode");
	declare.declare_field(iff1, "iff1");
	declare.declare_field(iff2, "iff2");
	declare.declare_field(memptr, "memptr");
}

void State::Inputs::declare_fields(Declarer &declare) {
	declare.declare_field(irq, "irq");
	declare.declare_field(nmi, "nmi");
	declare.declare_field(bus_request, "bus_request");
	declare.declare_field(wait, "wait");
}

void State::ExecutionState::declare_fields(Declarer &declare) {
	declare.declare_field(is_halted, "is_halted");
	declare.declare_field(requests, "requests");
	declare.declare_field(last_requests, "last_requests");
	declare.declare_field(temp8, "temp8");
	declare.declare_field(operation, "operation");
	declare.declare_field(temp16, "temp16");
	declare.declare_field(flag_adjustment_history, "flag_adjustment_history");
	declare.declare_field(pc_increment, "pc_increment");
	declare.declare_field(refresh_address, "refresh_address");
	declare.declare_field(phase, "phase");
	declare.declare_field(half_cycles_into_step, "half_cycles_into_step");
	declare.declare_field(steps_into_phase, "steps_into_phase");
	declare.declare_field(instruction_page, "instruction_page");
	// The names follow the order of the enumerators, from UntakenConditionalCall as 0 to Operation
	// as 7; a phase added to one list needs the same place in the other.
	Reflection::Enum::declare<Phase>(
	    "Phase", "UntakenConditionalCall, Reset, IRQMode0, IRQMode1, IRQMode2, NMI, FetchDecode, Operation");
}

// Names a page by its opcode prefix bytes instead of its index, so that saved values do not depend
// on the order of PageIndex. The base page, having no prefix, gives 0, as does an index outside
// the enumeration; the other codes are all distinct, which lets restore_into search for a match.
uint16_t State::page_code(int index) {
	switch(index) {
	case ProcessorStorage::CBPage:
		return 0xcb;
	case ProcessorStorage::DDPage:
		return 0xdd;
	case ProcessorStorage::EDPage:
		return 0xed;
	case ProcessorStorage::FDPage:
		return 0xfd;
	case ProcessorStorage::DDCBPage:
		return 0xddcb;
	case ProcessorStorage::FDCBPage:
		return 0xfdcb;
	default:
		return 0;
	}
}

State::State(const ProcessorBase &base) {
	declare_fields_once();
	const ProcessorStorage &source = base;

	registers.a = source.a;
	registers.flags = source.get_flags();
	registers.bc = source.bc;
	registers.de = source.de;
	registers.hl = source.hl;
	registers.af_dash = source.af_dash;
	registers.bc_dash = source.bc_dash;
	registers.de_dash = source.de_dash;
	registers.hl_dash = source.hl_dash;
	registers.ix = source.ix;
	registers.iy = source.iy;
	registers.ir = source.ir;
	registers.program_counter = source.program_counter;
	registers.stack_pointer = source.stack_pointer;
	registers.memptr = source.memptr;
	registers.interrupt_mode = source.interrupt_mode;
	registers.iff1 = source.iff1;
	registers.iff2 = source.iff2;

	inputs.irq = source.irq;
	inputs.nmi = source.nmi;
	inputs.bus_request = source.bus_request;
	inputs.wait = source.wait;

	execution_state.is_halted = (source.instruction_start == source.halted_program.data());
	// RequestRestorePCStep is internal bookkeeping and is left out, so 0x11 is saved as 0x01;
	// restore_into works it out again from pc_increment.
	execution_state.requests = uint8_t(source.requests & ~ProcessorStorage::RequestRestorePCStep);
	execution_state.last_requests = uint8_t(source.last_requests & ~ProcessorStorage::RequestRestorePCStep);
	execution_state.temp8 = source.temp8;
	execution_state.operation = source.operation;
	execution_state.temp16 = source.temp16;
	execution_state.flag_adjustment_history = source.flag_adjustment_history;
	execution_state.pc_increment = source.pc_increment;
	execution_state.refresh_address = source.refresh_address;
	execution_state.half_cycles_into_step = int(source.remaining_half_cycles.as_integral());

	execution_state.instruction_page = 0;
	for(size_t index = 0; index < source.pages.size(); ++index) {
		if(source.current_page == &source.pages[index]) execution_state.instruction_page = page_code(int(index));
	}

	const MicroOp *const next = source.next_micro_op;
	// The subtraction has a meaning only within one array, so the branches below first establish
	// which program holds next. With next at the third micro-op of its program the result is 2.
	const auto locate = [&](Phase phase, const MicroOp *start) {
		execution_state.phase = phase;
		execution_state.steps_into_phase = int(next - start);
	};
	if(!next) {
		// Not yet run: the pending power-on request chooses the reset program first.
		locate(Phase::Reset, next);
	} else if(within(source.untaken_call_program, next)) {
		locate(Phase::UntakenConditionalCall, source.untaken_call_program.data());
	} else if(within(source.reset_program, next)) {
		locate(Phase::Reset, source.reset_program.data());
	} else if(within(source.nmi_program, next)) {
		locate(Phase::NMI, source.nmi_program.data());
	} else if(within(source.irq_programs[0], next)) {
		locate(Phase::IRQMode0, source.irq_programs[0].data());
	} else if(within(source.irq_programs[1], next)) {
		locate(Phase::IRQMode1, source.irq_programs[1].data());
	} else if(within(source.irq_programs[2], next)) {
		locate(Phase::IRQMode2, source.irq_programs[2].data());
	} else if(within(source.halted_program, next)) {
		// Step for step the base page's fetch-decode program, which a halted state resumes in.
		locate(Phase::FetchDecode, source.halted_program.data());
	} else if(source.current_page && within(source.current_page->fetch_decode_program, next)) {
		// Each page has its own copy of the fetch-decode program, so the saved page code is needed
		// to find this one again.
		locate(Phase::FetchDecode, source.current_page->fetch_decode_program.data());
	} else if(source.current_page) {
		// What remains is an instruction's own program. These are packed end to end in the page's
		// micro_ops, so the position is counted from an opcode's entry point.
		locate(Phase::Operation,
		       source.current_page
		           ->entry_points[(source.instruction_start == source.halted_program.data()) ? 0 : source.operation]);
	}
}

// The target's programs must be built already, because the pointers set here lead into its own
// vectors.
void State::restore_into(ProcessorBase &base) const {
	ProcessorStorage &target = base;

	target.a = registers.a;
	target.set_flags(registers.flags);
	target.bc = registers.bc;
	target.de = registers.de;
	target.hl = registers.hl;
	target.af_dash = registers.af_dash;
	target.bc_dash = registers.bc_dash;
	target.de_dash = registers.de_dash;
	target.hl_dash = registers.hl_dash;
	target.ix = registers.ix;
	target.iy = registers.iy;
	target.ir = registers.ir;
	target.program_counter = registers.program_counter;
	target.stack_pointer = registers.stack_pointer;
	target.memptr = registers.memptr;
	// The mode selects one of three response programs; a file's stray value must not index past them.
	target.interrupt_mode = int(unsigned(registers.interrupt_mode) % 3);
	target.iff1 = registers.iff1;
	target.iff2 = registers.iff2;

	// Assigned directly because set_irq_input and set_nmi_input also alter request bits: a held
	// NMI line that was already served would be requested again.
	target.irq = inputs.irq;
	target.nmi = inputs.nmi;
	target.bus_request = inputs.bus_request;
	target.wait = inputs.wait;

	// Only the four request bits exist; any others would leave an instruction's end with no program.
	target.instruction_start = execution_state.is_halted ? target.halted_program.data()
	                                                     : target.pages[ProcessorStorage::BasePage].fetch_decode_entry;
	target.requests = execution_state.requests & 0x0f;
	target.last_requests = execution_state.last_requests & 0x0f;
	// A PC step other than one is an instruction from a mode 0 acknowledge, whose end restores it.
	if(execution_state.pc_increment != 1) target.requests |= ProcessorStorage::RequestRestorePCStep;
	target.temp8 = execution_state.temp8;
	target.temp16 = execution_state.temp16;
	target.operation = execution_state.operation;
	target.flag_adjustment_history = execution_state.flag_adjustment_history;
	target.pc_increment = execution_state.pc_increment;
	target.refresh_address = execution_state.refresh_address;
	target.remaining_half_cycles = HalfCycles(execution_state.half_cycles_into_step);

	target.current_page = &target.pages[ProcessorStorage::BasePage];
	// Starts at 1 because the base page is already chosen; a code that matches no page leaves that
	// choice in place.
	for(size_t index = 1; index < target.pages.size(); ++index) {
		if(execution_state.instruction_page == page_code(int(index))) target.current_page = &target.pages[index];
	}

	// Find the program, and its length, that the phase names.
	const MicroOp *start = nullptr;
	int length = 0;
	const auto whole = [&](const std::vector<MicroOp> &program) {
		start = program.data();
		length = int(program.size());
	};
	switch(execution_state.phase) {
	case Phase::UntakenConditionalCall:
		whole(target.untaken_call_program);
		break;
	case Phase::Reset:
		whole(target.reset_program);
		break;
	case Phase::IRQMode0:
		whole(target.irq_programs[0]);
		break;
	case Phase::IRQMode1:
		whole(target.irq_programs[1]);
		break;
	case Phase::IRQMode2:
		whole(target.irq_programs[2]);
		break;
	case Phase::NMI:
		whole(target.nmi_program);
		break;
	case Phase::FetchDecode:
		// halted_program mirrors the base page's fetch-decode program step for step, so a step
		// count fits either, but it can stand in for that page alone.
		if(execution_state.is_halted && target.current_page == &target.pages[ProcessorStorage::BasePage])
			whole(target.halted_program);
		else
			whole(target.current_page->fetch_decode_program);
		break;
	case Phase::Operation: {
		const auto &micro_ops = target.current_page->micro_ops;
		start = target.current_page->entry_points[execution_state.operation];
		// Other instructions can follow this one in micro_ops, so the length has to be found from
		// its terminator, not from the vector's size.
		length = program_length(start, micro_ops.data() + micro_ops.size());
	} break;
	default:
		break;
	}

	// A step outside that program, or a phase that names none, resumes at a fresh fetch.
	if(start && execution_state.steps_into_phase >= 0 && execution_state.steps_into_phase < length) {
		target.next_micro_op = start + execution_state.steps_into_phase;
	} else {
		// instruction_start is the base page's program or its halted counterpart, so the page has
		// to go back with it; a leftover DD page would not match the program being run.
		target.current_page = &target.pages[ProcessorStorage::BasePage];
		target.next_micro_op = target.instruction_start;
	}
}
