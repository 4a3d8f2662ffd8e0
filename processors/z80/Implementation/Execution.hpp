#pragma once

// The execution loop.
//
// `next_micro_op` is the whole of the processor's position: run_for performs the micro-operation it
// points at and goes on to the next. Everything except the bus cycles (PerformBusCycle, RefreshThenDispatch and
// the other Perform kinds) happens in zero time, so those run back to back; the loop can only leave at a bus cycle,
// and only when the remaining budget is smaller than that cycle's length, in which case the pointer is left on that
// cycle and the next call starts with it.
//
// This loop runs several times per T-state, so its shape is chosen for the host: the position and the budget live in
// locals (registers) while it runs and go back to the object only when it returns, since every byte the bus handler
// stores could otherwise alias them and force reloads; each step carries the address of its kind's handler, found
// once from a table of label addresses (a GNU extension, which GCC and Clang both have), and every handler ends with
// one indirect jump through the next step's, where a switch costs a load of the kind, a table lookup and a jump back
// to one shared dispatch, and the host's predictor sees a jump per handler rather than one shared by all; and the
// three steps that close every opcode fetch (advance R, the refresh cycle, dispatch) are one step, joined to the
// fetch's data part (and, for a machine that takes each fetch whole with its refresh, one bus cycle with the fetch).
// Requests are sampled at the start of every bus cycle performed but that data part, whose refresh cycle always
// follows at once; EndInstruction (and anything that ends an instruction early: a failed condition, DJNZ
// reaching zero, the last step of a block instruction) looks at the copy taken at the last bus cycle to choose between
// the next fetch, the reset, NMI or IRQ response.

#include <bit>

namespace CPU::Z80 {

namespace Flags {
constexpr uint8_t parity(uint8_t value) { return (std::popcount(value) & 1) ? 0 : 0x04; }
} // namespace Flags

// Labels as values and computed gotos are extensions, allowed here in this loop alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#ifdef __clang__
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif
template <class T, bool uses_wait_line> void Processor<T, uses_wait_line>::run_for(const HalfCycles cycles) {
	// Nothing the bus handler may call reads the budget or the position, so both stay local; so does the
	// reference to the handler itself, which would otherwise be reloaded after every byte the handler stores.
	int64_t remaining = (remaining_half_cycles + cycles).as_integral();
	const MicroOp *op = next_micro_op ? next_micro_op : end_instruction(nullptr);
	T &bus = bus_handler_;

#define byte_at(x) (*static_cast<uint8_t *>(x))
#define word_at(x) (*static_cast<uint16_t *>(x))
#define set_szxy(x) sign_byte = zero_byte = xy_byte = (x)
#define mark_flags() flag_adjustment_history |= 1

#define stop_unless_fits(cycle)                                                                                        \
	if(remaining < (cycle).length.as_integral()) {                                                                     \
		next_micro_op = op;                                                                                            \
		remaining_half_cycles = HalfCycles(remaining);                                                                 \
		return;                                                                                                        \
	}
#define perform(cycle)                                                                                                 \
	remaining -= (cycle).length.as_integral();                                                                         \
	last_requests = requests;                                                                                          \
	last_address = *(cycle).address;                                                                                   \
	remaining -= bus.perform_bus_cycle(cycle).as_integral()
// As perform, for a cycle whose operation the kind tells: the handler's test of it folds away.
#define perform_known(operation_value)                                                                                 \
	{                                                                                                                  \
		const MachineCycle &cycle = op->cycle;                                                                         \
		stop_unless_fits(cycle);                                                                                       \
		remaining -= cycle.length.as_integral();                                                                       \
		last_requests = requests;                                                                                      \
		if constexpr(operation_value != MachineCycle::Internal) last_address = *cycle.address;                         \
		if(cycle.operation != operation_value) __builtin_unreachable();                                                \
		remaining -= bus.perform_bus_cycle(cycle).as_integral();                                                       \
	}
// The data part of an opcode fetch as it goes straight on into its refresh cycle: that cycle samples the requests and
// leaves its own address as the last one before anything can look at either, so this one records neither.
#define perform_fetch_data()                                                                                           \
	{                                                                                                                  \
		const MachineCycle &cycle = op->cycle;                                                                         \
		stop_unless_fits(cycle);                                                                                       \
		remaining -= cycle.length.as_integral();                                                                       \
		if(cycle.operation != MachineCycle::OpcodeFetch) __builtin_unreachable();                                      \
		remaining -= bus.perform_bus_cycle(cycle).as_integral();                                                       \
	}
#define advance_refresh()                                                                                              \
	refresh_address = ir;                                                                                              \
	*low(ir) = uint8_t((ir & 0x80) | ((ir + 1) & 0x7f))
// The label of a kind's handler; the jump to the handler of the step after this one, with which most
// handlers end; and the jump to any other step.
#define step(kind) handle_##kind:
#define next_step()                                                                                                    \
	do {                                                                                                               \
		++op;                                                                                                          \
		goto * op->handler;                                                                                            \
	} while(false)
#define go_to(target)                                                                                                  \
	do {                                                                                                               \
		op = (target);                                                                                                 \
		goto * op->handler;                                                                                            \
	} while(false)
#define dispatch()                                                                                                     \
	program_counter += pc_increment;                                                                                   \
	flag_adjustment_history <<= 1;                                                                                     \
	go_to(current_page->entry_points[operation])

	// One handler per kind, in the order of MicroOp::Kind.
	static const void *const handlers[] = {
	    &&handle_PerformBusCycle,
	    &&handle_AdvanceRefresh,
	    &&handle_DispatchOpcode,
	    &&handle_EndInstruction,
	    &&handle_Inc8NoFlags,
	    &&handle_Inc8,
	    &&handle_Inc16,
	    &&handle_Dec8,
	    &&handle_Dec16,
	    &&handle_Copy8,
	    &&handle_Copy16,
	    &&handle_IncPC,
	    &&handle_PackAF,
	    &&handle_UnpackAF,
	    &&handle_And8,
	    &&handle_Or8,
	    &&handle_Xor8,
	    &&handle_IfNZ,
	    &&handle_IfZ,
	    &&handle_IfNC,
	    &&handle_IfC,
	    &&handle_IfPO,
	    &&handle_IfPE,
	    &&handle_IfP,
	    &&handle_IfM,
	    &&handle_Add16,
	    &&handle_Adc16,
	    &&handle_Sbc16,
	    &&handle_Cp8,
	    &&handle_Sub8,
	    &&handle_Sbc8,
	    &&handle_Add8,
	    &&handle_Adc8,
	    &&handle_Neg,
	    &&handle_ExDeHl,
	    &&handle_ExAfAfDash,
	    &&handle_Exx,
	    &&handle_Ei,
	    &&handle_Di,
	    &&handle_Im,
	    &&handle_Ldi,
	    &&handle_Ldir,
	    &&handle_Ldd,
	    &&handle_Lddr,
	    &&handle_Cpi,
	    &&handle_Cpir,
	    &&handle_Cpd,
	    &&handle_Cpdr,
	    &&handle_Ini,
	    &&handle_Inir,
	    &&handle_Ind,
	    &&handle_Indr,
	    &&handle_Outi,
	    &&handle_Outd,
	    &&handle_OutRepeat,
	    &&handle_Rla,
	    &&handle_Rlca,
	    &&handle_Rra,
	    &&handle_Rrca,
	    &&handle_Rlc,
	    &&handle_Rrc,
	    &&handle_Rl,
	    &&handle_Rr,
	    &&handle_Sla,
	    &&handle_Sra,
	    &&handle_Sll,
	    &&handle_Srl,
	    &&handle_Rld,
	    &&handle_Rrd,
	    &&handle_EnterPage,
	    &&handle_IndexAddress,
	    &&handle_AcceptNmi,
	    &&handle_AcceptIrq,
	    &&handle_AcceptIrqMode0,
	    &&handle_Retn,
	    &&handle_JumpToNmiVector,
	    &&handle_Halt,
	    &&handle_Djnz,
	    &&handle_Daa,
	    &&handle_Cpl,
	    &&handle_Scf,
	    &&handle_Ccf,
	    &&handle_Res,
	    &&handle_Bit,
	    &&handle_Set,
	    &&handle_RstTarget,
	    &&handle_FlagsLdAIR,
	    &&handle_FlagsIn,
	    &&handle_MemPtrBCPlus1,
	    &&handle_ClearTemp8,
	    &&handle_IndexBracketOpen,
	    &&handle_MemPtrAFromSource,
	    &&handle_ResetRegisters,
	    &&handle_RefreshThenDispatch,
	    &&handle_PerformOpcodeFetch,
	    &&handle_PerformMemoryRead,
	    &&handle_PerformMemoryWrite,
	    &&handle_PerformInternal,
	    &&handle_FetchThenRefresh,
	    &&handle_ReadThenIncPC,
	    &&handle_RefreshThenHaltedNop,
	    &&handle_FetchRefreshDispatch,
	    &&handle_FetchRefreshHaltedNop,
	};
	static_assert(std::size(handlers) == MicroOp::FetchRefreshHaltedNop + 1);
	// Each step carries its handler's address, so that a jump to the next step is one indirect jump.
	if(!handlers_found) [[unlikely]] {
		const auto find = [](std::vector<MicroOp> &program) {
			for(auto &step : program)
				step.handler = handlers[step.kind];
		};
		for(auto &page : pages) {
			find(page.micro_ops);
			find(page.fetch_decode_program);
		}
		for(auto *program : {&untaken_call_program, &reset_program, &nmi_program, &halted_program}) {
			find(*program);
		}
		for(auto &program : irq_programs) {
			find(program);
		}
		handlers_found = true;
	}

	// What the handlers that share a body were entered for.
	int carry_in = 0, delta = 1;
	bool keeps_result = true, repeats = false;
	go_to(op);
	{
		step(PerformBusCycle) {
			const MachineCycle &cycle = op->cycle;
			stop_unless_fits(cycle);
			if constexpr(uses_wait_line) {
				if(cycle.is_wait) {
					if(!wait) next_step();
					perform(cycle);
					go_to(op);
				}
			}
			perform(cycle);
			next_step();
		}

		step(PerformOpcodeFetch) {
			perform_known(MachineCycle::OpcodeFetch);
			next_step();
		}
		step(PerformMemoryRead) {
			perform_known(MachineCycle::MemoryRead);
			next_step();
		}
		step(ReadThenIncPC) {
			perform_known(MachineCycle::MemoryRead);
			program_counter += pc_increment;
			next_step();
		}
		step(PerformMemoryWrite) {
			perform_known(MachineCycle::MemoryWrite);
			next_step();
		}
		step(PerformInternal) {
			perform_known(MachineCycle::Internal);
			next_step();
		}

		// Control.
		step(FetchThenRefresh) {
			perform_fetch_data();
			++op;
		}
		// The refresh cycle's address is always the refresh address, IR as it was before R stepped on.
#define perform_refresh()                                                                                              \
	const MachineCycle &cycle = op->cycle;                                                                             \
	stop_unless_fits(cycle);                                                                                           \
	remaining -= cycle.length.as_integral();                                                                           \
	last_requests = requests;                                                                                          \
	last_address = ir;                                                                                                 \
	advance_refresh();                                                                                                 \
	if(cycle.operation != MachineCycle::Refresh) __builtin_unreachable();                                              \
	remaining -= bus.perform_bus_cycle(cycle).as_integral()
		step(RefreshThenDispatch) {
			perform_refresh();
			dispatch();
		}
		// Halted, PC stays on the byte after HALT and that byte, fetched again and again, is never run.
		step(RefreshThenHaltedNop) {
			perform_refresh();
			flag_adjustment_history <<= 1;
			next_step();
		}
#undef perform_refresh
		// A fetch that the machine takes together with its refresh cycle: requests are sampled as it starts,
		// and the refresh address is left as the last address, as the refresh cycle would leave it.
#define perform_fetch_and_refresh()                                                                                    \
	const MachineCycle &cycle = op->cycle;                                                                             \
	stop_unless_fits(cycle);                                                                                           \
	remaining -= cycle.length.as_integral();                                                                           \
	last_requests = requests;                                                                                          \
	if(cycle.operation != MachineCycle::OpcodeFetch) __builtin_unreachable();                                          \
	remaining -= bus.perform_bus_cycle(cycle).as_integral();                                                           \
	last_address = ir;                                                                                                 \
	advance_refresh()
		step(FetchRefreshDispatch) {
			perform_fetch_and_refresh();
			dispatch();
		}
		step(FetchRefreshHaltedNop) {
			perform_fetch_and_refresh();
			flag_adjustment_history <<= 1;
			next_step();
		}
#undef perform_fetch_and_refresh
		step(AdvanceRefresh) {
			advance_refresh();
			next_step();
		}
		step(DispatchOpcode) { dispatch(); }
		step(EndInstruction) { go_to(end_instruction(op + 1)); }

#define condition(kind, test)                                                                                          \
	step(kind) {                                                                                                       \
		if(!(test)) {                                                                                                  \
			if(op->source) go_to(static_cast<const MicroOp *>(op->source));                                            \
			go_to(end_instruction(op + 1));                                                                            \
		}                                                                                                              \
		next_step();                                                                                                   \
	}
		condition(IfNZ, zero_byte);
		condition(IfZ, !zero_byte);
		condition(IfNC, !(carry_byte & 1));
		condition(IfC, carry_byte & 1);
		condition(IfPO, !(parity_overflow_byte & 0x04));
		condition(IfPE, parity_overflow_byte & 0x04);
		condition(IfP, !(sign_byte & 0x80));
		condition(IfM, sign_byte & 0x80);
#undef condition

		// The chip accepts no interrupt at the end of EI itself, however long interrupts were enabled
		// already: only after the instruction that follows it, so a run of EIs holds one off.
		step(Ei) {
			iff1 = iff2 = true;
			if(irq) requests |= RequestIRQ;
			last_requests &= ~RequestIRQ;
			next_step();
		}
		step(Di) {
			iff1 = iff2 = false;
			requests &= ~RequestIRQ;
			next_step();
		}
		step(Im) {
			static constexpr int modes[] = {0, 0, 1, 2};
			interrupt_mode = modes[(operation >> 3) & 3];
			next_step();
		}
		step(EnterPage) {
			current_page = static_cast<DecodePage *>(op->source);
			go_to(current_page->fetch_decode_entry);
		}
		step(AcceptNmi) {
			iff2 = iff1;
			iff1 = false;
			requests &= ~RequestIRQ;
			next_step();
		}
		step(AcceptIrqMode0) {
			pc_increment = 0;
			requests |= RequestRestorePCStep;
			// The byte on the bus starts a fresh instruction, whatever page the last one ended on.
			current_page = &pages[BasePage];
		}
		step(AcceptIrq) {
			iff1 = iff2 = false;
			requests &= ~RequestIRQ;
			temp16 = 0x0038;
			next_step();
		}
		step(Retn) {
			iff1 = iff2;
			if(iff2 && irq) requests |= RequestIRQ;
			memptr = program_counter;
			next_step();
		}
		step(JumpToNmiVector) {
			program_counter = 0x0066;
			next_step();
		}
		step(Halt) {
			instruction_start = halted_program.data();
			next_step();
		}
		step(Djnz) {
			if(!--*high(bc)) go_to(end_instruction(op + 1));
			next_step();
		}

		// Transfers, exchanges and address latches.
		step(Inc8NoFlags) {
			++byte_at(op->source);
			next_step();
		}
		step(Inc16) {
			++word_at(op->source);
			next_step();
		}
		step(Dec16) {
			--word_at(op->source);
			next_step();
		}
		step(Copy8) {
			byte_at(op->destination) = byte_at(op->source);
			next_step();
		}
		step(Copy16) {
			word_at(op->destination) = word_at(op->source);
			next_step();
		}
		step(IncPC) {
			program_counter += pc_increment;
			next_step();
		}
		step(PackAF) {
			temp16 = uint16_t((a << 8) | get_flags());
			next_step();
		}
		step(UnpackAF) {
			a = uint8_t(temp16 >> 8);
			set_flags(uint8_t(temp16));
			next_step();
		}
		step(ExDeHl) {
			std::swap(de, hl);
			next_step();
		}
		step(ExAfAfDash) {
			const uint8_t f = get_flags();
			const uint8_t a_dash = uint8_t(af_dash >> 8);
			set_flags(uint8_t(af_dash));
			af_dash = uint16_t((a << 8) | f);
			a = a_dash;
			next_step();
		}
		step(Exx) {
			std::swap(bc, bc_dash);
			std::swap(de, de_dash);
			std::swap(hl, hl_dash);
			next_step();
		}
		step(IndexAddress) {
			memptr = uint16_t(word_at(op->source) + int8_t(temp8));
			next_step();
		}
		step(RstTarget) {
			memptr = operation & 0x38;
			next_step();
		}
		step(MemPtrBCPlus1) {
			memptr = uint16_t(bc + 1);
			next_step();
		}
		step(ClearTemp8) {
			temp8 = 0;
			next_step();
		}
		step(MemPtrAFromSource) {
			memptr = uint16_t((a << 8) | ((byte_at(op->source) + 1) & 0xff));
			next_step();
		}
		step(ResetRegisters) {
			iff1 = iff2 = false;
			interrupt_mode = 0;
			program_counter = 0;
			stack_pointer = 0xffff;
			a = 0xff;
			set_flags(0xff);
			ir = 0;
			next_step();
		}

		// 8-bit arithmetic.
		step(Inc8) {
			const int v = byte_at(op->source);
			const uint8_t r = uint8_t(v + 1);
			byte_at(op->source) = r;
			set_szxy(r);
			half_carry_byte = uint8_t((v & 0x0f) + 1);
			parity_overflow_byte = uint8_t(((v + 1) & ~v) >> 5);
			subtract_byte = 0;
			mark_flags();
			next_step();
		}
		step(Dec8) {
			const int v = byte_at(op->source);
			const uint8_t r = uint8_t(v - 1);
			byte_at(op->source) = r;
			set_szxy(r);
			half_carry_byte = uint8_t((v & 0x0f) - 1);
			parity_overflow_byte = uint8_t((v & (0 - v)) >> 5);
			subtract_byte = 2;
			mark_flags();
			next_step();
		}
		step(Add8) {
			carry_in = 0;
			goto add8;
		}
		step(Adc8) {
			carry_in = carry_byte & 1;
		add8:
			const int v = byte_at(op->source);
			const int c = carry_in;
			const int r = a + v + c;
			half_carry_byte = uint8_t(c + (a & 0x0f) + (v & 0x0f));
			parity_overflow_byte = uint8_t(((~a ^ v) & (a ^ r)) >> 5);
			carry_byte = uint8_t(r >> 8);
			a = uint8_t(r);
			set_szxy(a);
			subtract_byte = 0;
			mark_flags();
			next_step();
		}
		step(Sub8) {
			carry_in = 0;
			keeps_result = true;
			goto sub8;
		}
		step(Cp8) {
			carry_in = 0;
			keeps_result = false;
			goto sub8;
		}
		step(Sbc8) {
			carry_in = carry_byte & 1;
			keeps_result = true;
		sub8:
			const int v = byte_at(op->source);
			const int c = carry_in;
			const int r = a - c - v;
			half_carry_byte = uint8_t(((a & 0x0f) - c) - (v & 0x0f));
			parity_overflow_byte = uint8_t(((v ^ a) & (a ^ r)) >> 5);
			carry_byte = uint8_t(r >> 8);
			sign_byte = zero_byte = uint8_t(r);
			subtract_byte = 2;
			if(keeps_result) {
				a = uint8_t(r);
				xy_byte = a;
			} else {
				xy_byte = uint8_t(v);
			}
			mark_flags();
			next_step();
		}
		step(Neg) {
			const int v = a;
			const int r = 0 - v;
			a = uint8_t(r);
			set_szxy(a);
			carry_byte = uint8_t(r >> 8);
			half_carry_byte = uint8_t(0 - (v & 0x0f));
			parity_overflow_byte = v == 0x80 ? 0x04 : 0;
			subtract_byte = 2;
			mark_flags();
			next_step();
		}

		// Logic.
		step(And8) {
			a &= byte_at(op->source);
			set_szxy(a);
			parity_overflow_byte = Flags::parity(a);
			half_carry_byte = 0x10;
			subtract_byte = 0;
			carry_byte = 0;
			mark_flags();
			next_step();
		}
		step(Or8) {
			a |= byte_at(op->source);
			goto or_xor_flags;
		}
		step(Xor8) {
			a ^= byte_at(op->source);
		or_xor_flags:
			set_szxy(a);
			parity_overflow_byte = Flags::parity(a);
			half_carry_byte = 0;
			subtract_byte = 0;
			carry_byte = 0;
			mark_flags();
			next_step();
		}

		// 16-bit arithmetic.
		step(Add16) {
			const int d = word_at(op->destination);
			const int v = word_at(op->source);
			const int r = d + v;
			memptr = uint16_t(d + 1);
			xy_byte = uint8_t(r >> 8);
			carry_byte = uint8_t(r >> 16);
			half_carry_byte = uint8_t(((d & 0x0fff) + (v & 0x0fff)) >> 8);
			subtract_byte = 0;
			word_at(op->destination) = uint16_t(r);
			mark_flags();
			next_step();
		}
		step(Adc16) {
			const int d = word_at(op->destination);
			const int v = word_at(op->source);
			const int c = carry_byte & 1;
			const int r = d + v + c;
			sign_byte = xy_byte = uint8_t(r >> 8);
			zero_byte = uint8_t((r | (r >> 8)) & 0xff);
			carry_byte = uint8_t(r >> 16);
			half_carry_byte = uint8_t(((v & 0x0fff) + (d & 0x0fff) + c) >> 8);
			parity_overflow_byte = uint8_t(((d ^ r) & ~(v ^ d)) >> 13);
			subtract_byte = 0;
			memptr = uint16_t(d + 1);
			word_at(op->destination) = uint16_t(r);
			mark_flags();
			next_step();
		}
		step(Sbc16) {
			const int d = word_at(op->destination);
			const int v = word_at(op->source);
			const int c = carry_byte & 1;
			const int r = d - v - c;
			sign_byte = xy_byte = uint8_t(r >> 8);
			zero_byte = uint8_t((r | (r >> 8)) & 0xff);
			carry_byte = uint8_t(r >> 16);
			half_carry_byte = uint8_t(((d & 0x0fff) - c - (v & 0x0fff)) >> 8);
			parity_overflow_byte = uint8_t(((d ^ v) & (d ^ r)) >> 13);
			subtract_byte = 2;
			memptr = uint16_t(d + 1);
			word_at(op->destination) = uint16_t(r);
			mark_flags();
			next_step();
		}

		// Accumulator rotates.
		step(Rla) {
			{
				const uint8_t r = uint8_t((a << 1) | (carry_byte & 1));
				carry_byte = a >> 7;
				a = r;
			}
			goto accumulator_rotate_flags;
		}
		step(Rlca) {
			a = uint8_t((a << 1) | (a >> 7));
			carry_byte = a;
			goto accumulator_rotate_flags;
		}
		step(Rra) {
			{
				const uint8_t r = uint8_t((a >> 1) | (carry_byte << 7));
				carry_byte = a;
				a = r;
			}
			goto accumulator_rotate_flags;
		}
		step(Rrca) {
			carry_byte = a;
			a = uint8_t((a >> 1) | (a << 7));
		accumulator_rotate_flags:
			xy_byte = a;
			half_carry_byte = 0;
			subtract_byte = 0;
			mark_flags();
			next_step();
		}

		// Rotates and shifts of a register or memory byte.
#define shift(kind, result, carry)                                                                                     \
	step(kind) {                                                                                                       \
		const uint8_t v = byte_at(op->source);                                                                         \
		const uint8_t r = uint8_t(result);                                                                             \
		carry_byte = uint8_t(carry);                                                                                   \
		byte_at(op->source) = r;                                                                                       \
		set_szxy(r);                                                                                                   \
		parity_overflow_byte = Flags::parity(r);                                                                       \
		half_carry_byte = 0;                                                                                           \
		subtract_byte = 0;                                                                                             \
		mark_flags();                                                                                                  \
		next_step();                                                                                                   \
	}
		shift(Rlc, (v << 1) | (v >> 7), v >> 7);
		shift(Rrc, (v >> 1) | (v << 7), v);
		shift(Rl, (v << 1) | (carry_byte & 1), v >> 7);
		shift(Rr, (v >> 1) | (carry_byte << 7), v);
		shift(Sla, v << 1, v >> 7);
		shift(Sra, (v >> 1) | (v & 0x80), v);
		shift(Sll, (v << 1) | 1, v >> 7);
		shift(Srl, v >> 1, v);
#undef shift

		step(Rld) {
			const uint8_t old_a = a;
			a = uint8_t((a & 0xf0) | (temp8 >> 4));
			temp8 = uint8_t((temp8 << 4) | (old_a & 0x0f));
			goto digit_rotate_flags;
		}
		step(Rrd) {
			{
				const uint8_t old_a = a;
				a = uint8_t((a & 0xf0) | (temp8 & 0x0f));
				temp8 = uint8_t((old_a << 4) | (temp8 >> 4));
			}
		digit_rotate_flags:
			memptr = uint16_t(hl + 1);
			set_szxy(a);
			parity_overflow_byte = Flags::parity(a);
			half_carry_byte = 0;
			subtract_byte = 0;
			mark_flags();
			next_step();
		}

		// Bit operations.
		step(Res) {
			byte_at(op->source) &= uint8_t(~(1 << ((operation >> 3) & 7)));
			next_step();
		}
		step(Set) {
			byte_at(op->source) |= uint8_t(1 << ((operation >> 3) & 7));
			next_step();
		}
		step(Bit) {
			const uint8_t v = byte_at(op->source);
			const uint8_t t = v & uint8_t(1 << ((operation >> 3) & 7));
			sign_byte = zero_byte = t;
			half_carry_byte = 0x10;
			subtract_byte = 0;
			parity_overflow_byte = t ? 0 : 0x04;
			xy_byte = (current_page->is_indexed || (operation & 7) == 6) ? uint8_t(memptr >> 8) : v;
			mark_flags();
			next_step();
		}

		// Block transfers.
		step(Ldi) {
			delta = 1;
			repeats = false;
			goto block_load;
		}
		step(Ldd) {
			delta = -1;
			repeats = false;
			goto block_load;
		}
		step(Ldir) {
			delta = 1;
			repeats = true;
			goto block_load;
		}
		step(Lddr) {
			delta = -1;
			repeats = true;
		block_load:
			--bc;
			de += delta;
			hl += delta;
			const uint8_t n = uint8_t(temp8 + a);
			xy_byte = uint8_t(((n << 4) & 0x20) | (n & 0x08));
			half_carry_byte = 0;
			subtract_byte = 0;
			parity_overflow_byte = bc ? 0x04 : 0;
			mark_flags();
			if(repeats) {
				if(!bc)
					go_to(end_instruction(op + 1));
				else
					step_back(true);
			}
			next_step();
		}

		step(Cpi) {
			delta = 1;
			repeats = false;
			goto block_compare;
		}
		step(Cpd) {
			delta = -1;
			repeats = false;
			goto block_compare;
		}
		step(Cpir) {
			delta = 1;
			repeats = true;
			goto block_compare;
		}
		step(Cpdr) {
			delta = -1;
			repeats = true;
		block_compare:
			--bc;
			hl += delta;
			memptr += delta;
			const uint8_t r = uint8_t(a - temp8);
			const int h = (a & 0x0f) - (temp8 & 0x0f);
			sign_byte = zero_byte = r;
			half_carry_byte = uint8_t(h);
			subtract_byte = 2;
			const uint8_t n = h < 0 ? uint8_t(r - 1) : r;
			xy_byte = uint8_t(((n << 4) & 0x20) | (n & 0x08));
			parity_overflow_byte = bc ? 0x04 : 0;
			mark_flags();
			if(repeats) {
				if(!bc || !r)
					go_to(end_instruction(op + 1));
				else
					step_back(true);
			}
			next_step();
		}

		step(Ini) {
			delta = 1;
			repeats = false;
			goto block_input;
		}
		step(Ind) {
			delta = -1;
			repeats = false;
			goto block_input;
		}
		step(Inir) {
			delta = 1;
			repeats = true;
			goto block_input;
		}
		step(Indr) {
			delta = -1;
			repeats = true;
		block_input:
			memptr = uint16_t(bc + delta);
			--*high(bc);
			hl += delta;
			const uint8_t b = *high(bc);
			set_block_io_flags(((*low(bc) + delta) & 0xff) + temp8);
			if(repeats) {
				if(!b) {
					go_to(end_instruction(op + 1));
				} else {
					step_back(false);
					adjust_repeating_io_flags();
				}
			}
			next_step();
		}

		step(Outi) {
			delta = 1;
			goto block_output;
		}
		step(Outd) {
			delta = -1;
		block_output:
			--*high(bc);
			memptr = uint16_t(bc + delta);
			hl += delta;
			set_block_io_flags(*low(hl) + temp8);
			next_step();
		}
		step(OutRepeat) {
			if(!*high(bc)) {
				go_to(end_instruction(op + 1));
			} else {
				step_back(false);
				adjust_repeating_io_flags();
			}
			next_step();
		}

		// Special flag operations.
		step(Daa) {
			const int v = a;
			const bool low_over = (v & 0x0f) > 9;
			const bool h = half_carry_byte & 0x10;
			const int correction = ((low_over || h) ? 0x06 : 0) | (((carry_byte & 1) || v > 0x99) ? 0x60 : 0);
			if(v > 0x99) carry_byte = 1;
			if(subtract_byte) {
				a = uint8_t(v - correction);
				half_carry_byte = (h && (v & 0x0f) < 6) ? 0x10 : 0;
			} else {
				a = uint8_t(v + correction);
				half_carry_byte = low_over ? 0x10 : 0;
			}
			set_szxy(a);
			parity_overflow_byte = Flags::parity(a);
			mark_flags();
			next_step();
		}
		step(Cpl) {
			a = uint8_t(~a);
			xy_byte = a;
			half_carry_byte = 0x10;
			subtract_byte = 2;
			mark_flags();
			next_step();
		}
		// SCF and CCF: bits 5 and 3 come from A alone after an instruction that wrote the flags,
		// and from A ORed with their previous values otherwise.
		step(Scf) {
			half_carry_byte = 0;
			subtract_byte = 0;
			carry_byte = 1;
			xy_byte = uint8_t(a | ((flag_adjustment_history & 2) ? 0 : xy_byte));
			mark_flags();
			next_step();
		}
		step(Ccf) {
			half_carry_byte = uint8_t(carry_byte << 4);
			carry_byte = uint8_t(~carry_byte);
			subtract_byte = 0;
			xy_byte = uint8_t(a | ((flag_adjustment_history & 2) ? 0 : xy_byte));
			mark_flags();
			next_step();
		}
		step(FlagsLdAIR) {
			set_szxy(a);
			half_carry_byte = 0;
			subtract_byte = 0;
			parity_overflow_byte = iff2 ? 0x04 : 0;
			mark_flags();
			next_step();
		}
		step(FlagsIn) {
			const uint8_t v = byte_at(op->source);
			set_szxy(v);
			parity_overflow_byte = Flags::parity(v);
			half_carry_byte = 0;
			subtract_byte = 0;
			++memptr;
			mark_flags();
			next_step();
		}

		// Never left in a built program.
		step(IndexBracketOpen) { next_step(); }
	}

#undef stop_unless_fits
#undef perform
#undef perform_known
#undef perform_fetch_data
#undef advance_refresh
#undef dispatch
#undef step
#undef next_step
#undef go_to
#undef byte_at
#undef word_at
#undef set_szxy
#undef mark_flags
}
#pragma GCC diagnostic pop

} // namespace CPU::Z80
