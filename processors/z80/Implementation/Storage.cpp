#include "processors/z80/Z80.hpp"

#include "Builder.hpp"

using namespace CPU::Z80;

ProcessorStorage::ProcessorStorage() = default;
ProcessorStorage::~ProcessorStorage() = default;

namespace {

bool ends_program(const MicroOp &op) {
	return op.kind == MicroOp::DispatchOpcode || op.kind == MicroOp::EndInstruction ||
	       op.kind == MicroOp::RefreshThenDispatch || op.kind == MicroOp::FetchRefreshDispatch;
}

// Shapes one bus cycle of a program as it is copied: false if it is left out, its length then
// carried in `pending` into the data part of the same access where whole accesses are built.
bool shape_bus_cycle(MicroOp &op, ProcessorStorage::Shape shape, int64_t &pending) {
	const auto operation = op.cycle.operation;
	if(!op.cycle.length.as_integral()) return false;
	if(op.cycle.is_wait && !shape.keep_wait_parts) return false;
	switch(operation) {
	case MachineCycle::OpcodeFetch:
		op.kind = MicroOp::PerformOpcodeFetch;
		break;
	case MachineCycle::MemoryRead:
		op.kind = MicroOp::PerformMemoryRead;
		break;
	case MachineCycle::MemoryWrite:
		op.kind = MicroOp::PerformMemoryWrite;
		break;
	case MachineCycle::Internal:
		op.kind = MicroOp::PerformInternal;
		break;
	default:
		break;
	}
	if(!shape.whole_accesses) return true;
	if(operation >= MachineCycle::OpcodeFetchStart ||
	   (operation >= MachineCycle::OpcodeFetchWait && !op.cycle.is_wait)) {
		pending += op.cycle.length.as_integral();
		return false;
	}
	if(operation <= MachineCycle::InterruptAcknowledge) {
		op.cycle.length += HalfCycles(pending);
		pending = 0;
	}
	return true;
}

// Appends one step of a program that starts at `program_start` in `target`, folding an IncPC into
// the operand read before it and, for whole fetches, a fetch's refresh cycle into the fetch.
void push_step(std::vector<MicroOp> &target, size_t program_start, const MicroOp &op, ProcessorStorage::Shape shape) {
	const bool follows = target.size() > program_start;
	if(op.kind == MicroOp::IncPC && follows && target.back().kind == MicroOp::PerformMemoryRead) {
		target.back().kind = MicroOp::ReadThenIncPC;
		return;
	}
	if(shape.whole_fetches && op.kind == MicroOp::RefreshThenDispatch && follows &&
	   target.back().kind == MicroOp::PerformOpcodeFetch) {
		target.back().kind = MicroOp::FetchRefreshDispatch;
		target.back().cycle.length += op.cycle.length;
		return;
	}
	target.push_back(op);
}

} // namespace

void ProcessorStorage::assemble_page(DecodePage &page, const InstructionTable &table, bool keep_index_steps,
                                     Shape shape) {
	size_t total = 0;
	for(const auto &program : table) {
		for(const auto &op : program) {
			++total;
			if(ends_program(op)) break;
		}
	}
	page.micro_ops.clear();
	page.micro_ops.reserve(total);

	std::array<size_t, 256> starts{};
	for(size_t opcode = 0; opcode < 256; ++opcode) {
		starts[opcode] = page.micro_ops.size();
		const auto &program = table[opcode];
		int64_t pending = 0;
		for(size_t index = 0; index < program.size(); ++index) {
			MicroOp op = program[index];
			if(op.kind == MicroOp::IndexBracketOpen) {
				if(keep_index_steps) continue;
				// Drop everything up to and including the bracket's IndexAddress.
				while(index < program.size() && program[index].kind != MicroOp::IndexAddress)
					++index;
				continue;
			}
			if(op.kind == MicroOp::PerformBusCycle && !shape_bus_cycle(op, shape, pending)) continue;
			push_step(page.micro_ops, starts[opcode], op, shape);
			if(ends_program(op)) break;
		}
	}
	for(size_t opcode = 0; opcode < 256; ++opcode) {
		page.entry_points[opcode] = &page.micro_ops[starts[opcode]];
	}
}

void ProcessorStorage::append_program(const MicroOp *program, std::vector<MicroOp> &target, Shape shape) {
	int64_t pending = 0;
	const size_t start = target.size();
	while(true) {
		MicroOp op = *program++;
		if(op.kind != MicroOp::PerformBusCycle || shape_bus_cycle(op, shape, pending)) {
			push_step(target, start, op, shape);
		}
		if(ends_program(op)) return;
	}
}

void ProcessorStorage::build_programs() {
	ProgramBuilder b{last_address, program_counter, stack_pointer};
	using B = ProgramBuilder;
	const auto copy = [this](const Program &program, std::vector<MicroOp> &target) {
		copy_micro_program(program.data(), target);
	};

	// The rest of a conditional call whose condition failed: step over the address's high byte.
	copy(B::instruction(b.next(high(memptr))), untaken_call_program);

	build_base_page(pages[BasePage], &hl, false, pages[CBPage]);
	build_base_page(pages[DDPage], &ix, true, pages[DDCBPage]);
	build_base_page(pages[FDPage], &iy, true, pages[FDCBPage]);
	build_ed_page(pages[EDPage]);

	for(const auto index : {FDPage, FDCBPage, DDPage, DDCBPage}) {
		pages[index].is_indexed = true;
	}

	// Fetch-decode: an opcode fetch with its refresh cycle, or, for the final byte of
	// DD CB d xx and FD CB d xx, a plain memory read followed by two T-states internal.
	MicroOp refresh_then_dispatch = B::bus(MachineCycle::Refresh, 4, &refresh_address, nullptr);
	refresh_then_dispatch.kind = MicroOp::RefreshThenDispatch;
	Program fetch = B::seq(B::access(MachineCycle::OpcodeFetchStart, MachineCycle::OpcodeFetchWait,
	                                 MachineCycle::OpcodeFetch, 3, &program_counter, &operation),
	                       refresh_then_dispatch);
	// The data part of an opcode fetch is one half-cycle long; the refresh cycle follows.
	fetch[2].cycle.length = HalfCycles(1);
	const Program memory_fetch =
	    B::seq(B::read(&program_counter, &operation), b.internal(4), B::op(MicroOp::DispatchOpcode));
	for(const auto index : {BasePage, DDPage, FDPage, EDPage, CBPage, FDCBPage, DDCBPage}) {
		DecodePage &page = pages[index];
		copy(index == FDCBPage || index == DDCBPage ? memory_fetch : fetch, page.fetch_decode_program);
		auto &program = page.fetch_decode_program;
		for(size_t step = 0; step + 1 < program.size(); ++step) {
			if(program[step].kind == MicroOp::PerformOpcodeFetch &&
			   program[step + 1].kind == MicroOp::RefreshThenDispatch) {
				program[step].kind = MicroOp::FetchThenRefresh;
			}
		}
		page.fetch_decode_entry = program.data();
	}

	// Halted: the base page's fetch-decode program, step for step, with a NOP in place of the dispatch.
	halted_program = pages[BasePage].fetch_decode_program;
	for(auto &step : halted_program) {
		if(step.kind == MicroOp::FetchThenRefresh) step.kind = MicroOp::PerformOpcodeFetch;
		if(step.kind == MicroOp::RefreshThenDispatch) step.kind = MicroOp::RefreshThenHaltedNop;
		if(step.kind == MicroOp::FetchRefreshDispatch) step.kind = MicroOp::FetchRefreshHaltedNop;
	}
	halted_program.push_back(B::op(MicroOp::EndInstruction));
	instruction_start = pages[BasePage].fetch_decode_entry;

	// Reset.
	copy(B::instruction(b.internal(6), B::op(MicroOp::ResetRegisters)), reset_program);

	// NMI: an opcode fetch whose byte is ignored, then the push and the jump to 0x0066.
	Program nmi_fetch = B::access(MachineCycle::OpcodeFetchStart, MachineCycle::OpcodeFetchWait,
	                              MachineCycle::OpcodeFetch, 3, &program_counter, &operation);
	nmi_fetch[2].cycle.length = HalfCycles(1);
	copy(B::instruction(B::op(MicroOp::AcceptNmi), nmi_fetch,
	                    B::bus(MachineCycle::Refresh, 4, &refresh_address, nullptr), b.internal(2),
	                    b.push(&program_counter), B::op(MicroOp::JumpToNmiVector)),
	     nmi_program);

	// Mode 0: the byte the interrupting device supplies is executed as an opcode.
	copy(B::seq(B::op(MicroOp::AcceptIrqMode0),
	            B::access(MachineCycle::InterruptAcknowledgeStart, MachineCycle::InterruptAcknowledgeWait,
	                      MachineCycle::InterruptAcknowledge, 5, &program_counter, &operation),
	            B::op(MicroOp::DispatchOpcode)),
	     irq_programs[0]);

	// Mode 1: RST 38h.
	copy(B::instruction(B::op(MicroOp::AcceptIrq),
	                    B::access(MachineCycle::InterruptAcknowledgeStart, MachineCycle::InterruptAcknowledgeWait,
	                              MachineCycle::InterruptAcknowledge, 7, &program_counter, &operation),
	                    B::bus(MachineCycle::Refresh, 4, &refresh_address, nullptr), b.push(&program_counter),
	                    B::op(MicroOp::Copy16, &temp16, &program_counter)),
	     irq_programs[1]);

	// Mode 2: the vector is read from I:byte, the byte used unchanged.
	copy(B::instruction(B::op(MicroOp::AcceptIrq),
	                    B::access(MachineCycle::InterruptAcknowledgeStart, MachineCycle::InterruptAcknowledgeWait,
	                              MachineCycle::InterruptAcknowledge, 7, &program_counter, low(temp16)),
	                    B::bus(MachineCycle::Refresh, 4, &refresh_address, nullptr), b.push(&program_counter),
	                    B::op(MicroOp::Copy8, high(ir), high(temp16)), B::read(&temp16, low(program_counter)),
	                    B::op(MicroOp::Inc16, &temp16), B::read(&temp16, high(program_counter))),
	     irq_programs[2]);

	current_page = &pages[BasePage];
}
