#pragma once

// The Zilog Z80, as a micro-coded interpreter.
//
// Every instruction, every interrupt response and the reset sequence is a short program of
// micro-operations built once, at construction, with operands that point straight into the
// register file. `Processor::run_for` walks those programs half-cycle budget by half-cycle
// budget and hands every bus cycle, including the timing-only start, wait, refresh and internal
// parts, to the machine's `perform_bus_cycle`, which is bound at compile time; a machine that
// needs no start parts takes each access whole instead (BusHandler::whole_accesses).

#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace CPU::Z80 {

static_assert(std::endian::native == std::endian::little,
              "register pairs are handed out as pointers to their low and high bytes, low byte first");

// One bus cycle, or one timing-only part of one, as the machine sees it.
struct MachineCycle {
	enum Operation : uint32_t {
		OpcodeFetch = 0,
		MemoryRead = 1,
		MemoryWrite = 2,
		PortRead = 3,
		PortWrite = 4,
		InterruptAcknowledge = 5,
		Refresh = 6,
		Internal = 7,

		OpcodeFetchWait = 9,
		MemoryReadWait = 10,
		MemoryWriteWait = 11,
		PortReadWait = 12,
		PortWriteWait = 13,
		InterruptAcknowledgeWait = 14,

		OpcodeFetchStart = 15,
		MemoryReadStart = 16,
		MemoryWriteStart = 17,
		PortReadStart = 18,
		PortWriteStart = 19,
		InterruptAcknowledgeStart = 20,
	};

	Operation operation = Internal;
	HalfCycles length;
	uint16_t *address = nullptr;
	uint8_t *value = nullptr;
	bool is_wait = false;
};

// Base of every Z80 machine. The machine supplies, non-virtually,
//     HalfCycles perform_bus_cycle(const CPU::Z80::MachineCycle &cycle);
// storing the byte read through `value` on OpcodeFetch, MemoryRead, PortRead and
// InterruptAcknowledge, taking the byte to write from it on MemoryWrite and PortWrite, and
// returning any extra half-cycles (wait states, contention) that the cycle took. Every cycle
// has an address: for Internal it is the address of the last cycle performed.
class BusHandler {
public:
	// A machine that does nothing at the start of an access, and does not drive the wait line,
	// may declare `whole_accesses` true: each fetch, read, write, port access and interrupt
	// acknowledge then reaches it as one call of the data part's kind, as long as the start
	// part, the port's fixed wait state and the data part together; the Start and Wait kinds
	// never arrive. Time reaches the machine in larger steps, so requests are sampled at the
	// start of the whole access: a machine that raises a line part-way through one dates the
	// change with set_irq_input's offset, as it must anyway.
	static constexpr bool whole_accesses = false;
	// A machine of whole accesses that does nothing on a refresh cycle but let its time pass may
	// also declare `whole_fetches` true: each opcode fetch then reaches it as one OpcodeFetch call
	// whose length takes in the refresh cycle after it, its last four half-cycles, and no Refresh
	// call follows (those of the interrupt and NMI responses still arrive). Requests are then
	// sampled at the start of the fetch, so a machine dates a change of a line that it makes
	// before the refresh part from the end of the refresh, as the chip samples only as that begins.
	static constexpr bool whole_fetches = false;
};

enum class Register {
	ProgramCounter,
	StackPointer,
	A,
	Flags,
	AF,
	B,
	C,
	BC,
	D,
	E,
	DE,
	H,
	L,
	HL,
	ADash,
	FlagsDash,
	AFDash,
	BDash,
	CDash,
	BCDash,
	DDash,
	EDash,
	DEDash,
	HDash,
	LDash,
	HLDash,
	IXh,
	IXl,
	IX,
	IYh,
	IYl,
	IY,
	R,
	I,
	IR,
	IFF1,
	IFF2,
	IM,
	MemPtr,
};

struct MicroOp {
	enum Kind : uint32_t {
		PerformBusCycle = 0,
		AdvanceRefresh = 1,
		DispatchOpcode = 2,
		EndInstruction = 3,
		Inc8NoFlags = 4,
		Inc8 = 5,
		Inc16 = 6,
		Dec8 = 7,
		Dec16 = 8,
		Copy8 = 9,
		Copy16 = 10,
		IncPC = 11,
		PackAF = 12,
		UnpackAF = 13,
		And8 = 14,
		Or8 = 15,
		Xor8 = 16,
		IfNZ = 17,
		IfZ = 18,
		IfNC = 19,
		IfC = 20,
		IfPO = 21,
		IfPE = 22,
		IfP = 23,
		IfM = 24,
		Add16 = 25,
		Adc16 = 26,
		Sbc16 = 27,
		Cp8 = 28,
		Sub8 = 29,
		Sbc8 = 30,
		Add8 = 31,
		Adc8 = 32,
		Neg = 33,
		ExDeHl = 34,
		ExAfAfDash = 35,
		Exx = 36,
		Ei = 37,
		Di = 38,
		Im = 39,
		Ldi = 40,
		Ldir = 41,
		Ldd = 42,
		Lddr = 43,
		Cpi = 44,
		Cpir = 45,
		Cpd = 46,
		Cpdr = 47,
		Ini = 48,
		Inir = 49,
		Ind = 50,
		Indr = 51,
		Outi = 52,
		Outd = 53,
		OutRepeat = 54,
		Rla = 55,
		Rlca = 56,
		Rra = 57,
		Rrca = 58,
		Rlc = 59,
		Rrc = 60,
		Rl = 61,
		Rr = 62,
		Sla = 63,
		Sra = 64,
		Sll = 65,
		Srl = 66,
		Rld = 67,
		Rrd = 68,
		EnterPage = 69,
		IndexAddress = 70,
		AcceptNmi = 71,
		AcceptIrq = 72,
		AcceptIrqMode0 = 73,
		Retn = 74,
		JumpToNmiVector = 75,
		Halt = 76,
		Djnz = 77,
		Daa = 78,
		Cpl = 79,
		Scf = 80,
		Ccf = 81,
		Res = 82,
		Bit = 83,
		Set = 84,
		RstTarget = 85,
		FlagsLdAIR = 86,
		FlagsIn = 87,
		MemPtrBCPlus1 = 88,
		ClearTemp8 = 89,
		IndexBracketOpen = 90, // Build-time mark only: opens the steps that read an index displacement.
		MemPtrAFromSource = 91,
		ResetRegisters = 92,
		// The refresh cycle that closes every opcode fetch, with AdvanceRefresh before it and
		// DispatchOpcode after: one step, as the three always run together.
		RefreshThenDispatch = 93,
		// PerformBusCycle for the commonest operations, chosen as programs are built, so that the
		// loop knows the operation and a machine's inlined handler can branch on it for nothing.
		PerformOpcodeFetch = 94,
		PerformMemoryRead = 95,
		PerformMemoryWrite = 96,
		PerformInternal = 97,
		// The data part of an opcode fetch that goes straight on into RefreshThenDispatch, which
		// follows it in the program and where execution stops if the budget ends between the two.
		FetchThenRefresh = 98,
		// A memory read followed by IncPC: how every operand byte is read.
		ReadThenIncPC = 99,
		// The refresh cycle of a fetch while halted: the byte fetched is ignored and a NOP runs in its place.
		RefreshThenHaltedNop = 100,
		// For a machine of whole fetches: an opcode fetch and its refresh cycle as one bus cycle, then
		// RefreshThenDispatch's or RefreshThenHaltedNop's work.
		FetchRefreshDispatch = 101,
		FetchRefreshHaltedNop = 102,
	};

	bool is_bus_cycle() const { return kind == PerformBusCycle || kind >= RefreshThenDispatch; }

	Kind kind = ResetRegisters;
	void *source = nullptr;
	void *destination = nullptr;
	MachineCycle cycle;
	// Where the execution loop's handler of this kind is, filled in by the loop before its first step.
	const void *handler = nullptr;
};

struct State;

class ProcessorStorage {
public:
	ProcessorStorage();
	virtual ~ProcessorStorage();

	// Holds pointers into itself: never copied or moved.
	ProcessorStorage(const ProcessorStorage &) = delete;
	ProcessorStorage &operator=(const ProcessorStorage &) = delete;

	struct DecodePage {
		std::array<MicroOp *, 256> entry_points{};
		std::vector<MicroOp> micro_ops;
		std::vector<MicroOp> fetch_decode_program;
		MicroOp *fetch_decode_entry = nullptr;
		bool is_indexed = false;
	};

	// One program per opcode, in opcode order, each ending in EndInstruction or DispatchOpcode.
	using InstructionTable = std::array<std::vector<MicroOp>, 256>;

	// Which timing-only parts the built programs keep.
	struct Shape {
		bool keep_wait_parts; // The optional wait parts, for a processor that honours the wait line.
		bool whole_accesses;  // Each start part and fixed wait state folded into its access's data part.
		bool whole_fetches;   // And each opcode fetch's refresh cycle into the fetch.
	};

protected:
	friend struct State;

	// Builds every page and fixed program; called once by the processor's constructor.
	void build_programs();

	virtual void build_instruction_page(DecodePage &page, const InstructionTable &table, bool keep_index_steps) = 0;
	virtual void copy_micro_program(const MicroOp *program, std::vector<MicroOp> &target) = 0;

	// The shared bodies of the two operations above, given whether wait parts are kept.
	static void assemble_page(DecodePage &page, const InstructionTable &table, bool keep_index_steps, Shape shape);
	static void append_program(const MicroOp *program, std::vector<MicroOp> &target, Shape shape);

	void build_base_page(DecodePage &page, uint16_t *index_register, bool is_indexed, DecodePage &cb_page);
	void build_cb_page(DecodePage &page, uint16_t *index_register, bool is_indexed);
	void build_ed_page(DecodePage &page);

	// Flags: F is kept as seven bytes, each holding the value one part of F is read from.
	uint8_t get_flags() const {
		return uint8_t((sign_byte & 0x80) | (zero_byte ? 0 : 0x40) | (xy_byte & 0x28) | (half_carry_byte & 0x10) |
		               (parity_overflow_byte & 0x04) | subtract_byte | (carry_byte & 0x01));
	}
	void set_flags(uint8_t f) {
		sign_byte = xy_byte = half_carry_byte = parity_overflow_byte = carry_byte = f;
		zero_byte = uint8_t(~f & 0x40);
		subtract_byte = f & 0x02;
	}

	// The decode page index of each page within `pages`.
	enum PageIndex { BasePage = 0, EDPage = 1, FDPage = 2, DDPage = 3, CBPage = 4, FDCBPage = 5, DDCBPage = 6 };

	// Request bits.
	static constexpr uint8_t RequestIRQ = 0x01;
	static constexpr uint8_t RequestNMI = 0x02;
	static constexpr uint8_t RequestReset = 0x04;
	static constexpr uint8_t RequestPowerOn = 0x08;
	// Not a request of the chip's: set while an instruction supplied by a mode 0 acknowledge runs, so
	// that the end of that instruction alone restores PC's step rather than every end storing it.
	static constexpr uint8_t RequestRestorePCStep = 0x10;

	// Register file.
	uint8_t a = 0xff;
	uint16_t bc = 0, de = 0, hl = 0;
	uint16_t af_dash = 0, bc_dash = 0, de_dash = 0, hl_dash = 0;
	uint16_t ix = 0, iy = 0;
	uint16_t program_counter = 0, stack_pointer = 0;
	uint16_t ir = 0;
	uint16_t refresh_address = 0;
	bool iff1 = false, iff2 = false;
	int interrupt_mode = 0;
	uint16_t pc_increment = 1;

	uint8_t sign_byte = 0xff, zero_byte = 0x00, xy_byte = 0xff, half_carry_byte = 0xff;
	uint8_t parity_overflow_byte = 0xff, subtract_byte = 0x02, carry_byte = 0xff;

	// Execution state. Every instruction ends by going on to `instruction_start`: the base page's
	// fetch-decode program, or while halted the program that fetches and ignores a byte, as a NOP.
	const MicroOp *instruction_start = nullptr;
	uint32_t flag_adjustment_history = 0;
	uint16_t last_address = 0;
	HalfCycles remaining_half_cycles;
	uint8_t requests = RequestPowerOn, last_requests = RequestPowerOn;
	bool irq = false, nmi = false, bus_request = false, wait = false;

	// Scratch.
	uint8_t operation = 0;
	uint16_t temp16 = 0;
	uint16_t memptr = 0;
	uint8_t temp8 = 0;

	// Programs.
	const MicroOp *next_micro_op = nullptr;
	bool handlers_found = false;
	std::vector<MicroOp> untaken_call_program, reset_program, nmi_program, halted_program;
	std::array<std::vector<MicroOp>, 3> irq_programs;
	DecodePage *current_page = nullptr;
	std::array<DecodePage, 7> pages;

	// Byte views of the 16-bit fields.
	static uint8_t *low(uint16_t &pair) { return reinterpret_cast<uint8_t *>(&pair); }
	static uint8_t *high(uint16_t &pair) { return reinterpret_cast<uint8_t *>(&pair) + 1; }

	// The flags of INI, IND, OUTI and OUTD, from the new B, the byte moved (in temp8) and k,
	// that byte plus the adjusted C (input) or the new L (output).
	void set_block_io_flags(int k) {
		const uint8_t b = *high(bc);
		sign_byte = zero_byte = xy_byte = b;
		subtract_byte = (temp8 >> 6) & 2;
		carry_byte = k > 0xff ? 1 : 0;
		half_carry_byte = k > 0xff ? 0x10 : 0;
		parity_overflow_byte = (std::popcount(uint8_t((k & 7) ^ b)) & 1) ? 0 : 0x04;
		flag_adjustment_history |= 1;
	}

	// A block instruction that repeats steps PC back to its ED byte, so that it runs again after
	// the trailing internal cycles. Real chips then show bits 13 and 11 of that PC as F's bits 5
	// and 3, in place of what the single step computed: the flags an interrupt taken between
	// repetitions finds.
	void step_back(bool sets_memptr) {
		program_counter -= 2;
		if(sets_memptr) memptr = uint16_t(program_counter + 1);
		xy_byte = uint8_t(program_counter >> 8);
	}

	// INIR, INDR, OTIR and OTDR repeating also change H and P/V, as the chip's B decrement goes on
	// into the repetition: with the carry from the transfer set, by whether B was to count up or
	// down from the byte's bit 7; without it, from B alone.
	void adjust_repeating_io_flags() {
		const uint8_t b = *high(bc);
		const auto odd = [](int value) { return std::popcount(uint8_t(value & 7)) & 1; };
		if(carry_byte & 1) {
			if(temp8 & 0x80) {
				parity_overflow_byte ^= uint8_t(odd(b - 1) << 2);
				half_carry_byte = (b & 0x0f) == 0x00 ? 0x10 : 0;
			} else {
				parity_overflow_byte ^= uint8_t(odd(b + 1) << 2);
				half_carry_byte = (b & 0x0f) == 0x0f ? 0x10 : 0;
			}
		} else {
			parity_overflow_byte ^= uint8_t(odd(b) << 2);
		}
	}

	// Chooses the next program as an instruction ends: reset, NMI, IRQ or the next fetch.
	// `current` is where execution would otherwise go on.
	VYBRM_HOT_INLINE const MicroOp *end_instruction(const MicroOp *current) {
		if(last_requests) [[unlikely]] {
			if(last_requests & RequestRestorePCStep) {
				pc_increment = 1;
				requests &= ~RequestRestorePCStep;
			}
			if(last_requests & ~RequestRestorePCStep) {
				instruction_start = pages[BasePage].fetch_decode_entry;
				if(last_requests & (RequestReset | RequestPowerOn)) {
					requests &= ~RequestPowerOn;
					return reset_program.data();
				}
				if(last_requests & RequestNMI) {
					requests &= ~RequestNMI;
					return nmi_program.data();
				}
				if(last_requests & RequestIRQ) return irq_programs[std::size_t(interrupt_mode)].data();
				return current;
			}
		}
		current_page = &pages[BasePage];
		return instruction_start;
	}
};

class ProcessorBase : public ProcessorStorage {
public:
	uint16_t get_register_value(Register r) const;
	void set_register_value(Register r, uint16_t value);

	// `offset` dates the change relative to the end of the bus cycle being performed; a change
	// more than one half-cycle before that end also counts for the requests already sampled.
	void set_irq_input(bool level, HalfCycles offset = HalfCycles(0)) {
		if(level == irq) return;
		irq = level;
		const uint8_t bit = (level && iff1) ? RequestIRQ : 0;
		requests = uint8_t((requests & ~RequestIRQ) | bit);
		if(offset < HalfCycles(-1)) {
			last_requests = uint8_t((last_requests & ~RequestIRQ) | bit);
		}
	}
	void set_nmi_input(bool level) {
		if(level == nmi) return;
		nmi = level;
		if(level) requests |= RequestNMI;
	}
	void set_wait_input(bool level) { wait = level; }
	// Held reset: while it is active every instruction boundary starts the reset program again.
	void set_reset_input(bool level) { requests = uint8_t((requests & ~RequestReset) | (level ? RequestReset : 0)); }

	bool get_halt_output() const { return instruction_start == halted_program.data(); }
	bool is_reset_pending() const { return requests & (RequestReset | RequestPowerOn); }
	void request_power_on_reset() { requests |= RequestPowerOn; }
};

// `uses_wait_line` keeps the optional wait parts of every access in the programs and repeats
// each one while the wait input is high; without it they are never built. The bus-request input is
// recorded (it is part of the saved state) but no machine here drives it, so it is never acted upon.
template <class T, bool uses_wait_line> class Processor : public ProcessorBase {
public:
	explicit Processor(T &bus_handler) : bus_handler_(bus_handler) { build_programs(); }

	// Runs for `cycles` half-cycles more, carrying any surplus or debt into the next call.
	void run_for(HalfCycles cycles);

protected:
	static constexpr Shape shape() {
		constexpr bool whole_accesses = !uses_wait_line && T::whole_accesses;
		return {uses_wait_line, whole_accesses, whole_accesses && T::whole_fetches};
	}
	void build_instruction_page(DecodePage &page, const InstructionTable &table, bool keep_index_steps) final {
		assemble_page(page, table, keep_index_steps, shape());
	}
	void copy_micro_program(const MicroOp *program, std::vector<MicroOp> &target) final {
		append_program(program, target, shape());
	}

private:
	T &bus_handler_;
};

} // namespace CPU::Z80

#include "Implementation/Execution.hpp"
