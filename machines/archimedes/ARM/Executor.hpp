#pragma once

// The Archimedes' ARM: a 26-bit ARM2 (ARM architecture 2) that executes whole instructions.
//
// How it works. The executor counts no cycles: the machine calls `execute_next` once per instruction
// at the places its scheduler gives the processor, so all timing lives there; `run` executes a number
// of instructions in one call, for owners that need no timing between them. Each step fetches the word
// two ahead of the next instruction, moves the two-slot prefetch pipeline on by one, tests the
// condition of the word that leaves it and dispatches it on bits 27..20 through a table of 256
// routines, each built at compile time for its case, so that no routine tests the fields that chose it
// (immediate or register operand, S, the opcode, P, U, B, W, L, link). A write of the program counter
// refetches both slots.
//
// Why a pipeline of words rather than a fetch per instruction: it is how the ARM2 behaves (a store to
// the next two words does not change what executes), and three things that happen between
// instructions ride in it for free. Each slot has a status beside its word:
//
//	Ready	the word was fetched
//	Abort	the fetch was refused; the abort is raised only if the slot reaches execution, so a branch
//		in the last words before a refused page raises nothing
//	IRQ	an interrupt request, placed in the slot that executes next by `update_interrupts`
//	FIQ	likewise, for a fast interrupt request
//
// A slot that is not Ready holds 0xEF000000, which decodes as an unconditional SWI; the SWI routine
// looks at the status first and enters the prefetch abort, IRQ or FIQ instead. The step itself
// therefore never tests for interrupts: a request costs nothing until the interrupt controller marks
// it. A marker stays put until a step consumes it, and a refill leaves the pipeline alone while one
// waits, so an interrupt marked during a branch is taken before the first instruction at the target.
// The two statuses live apart from the words, so that the common step makes one test of "is anything
// marked" and otherwise only moves words.
//
// Where the memory offers a fetch window (see below), a step whose fetch lies inside it reads the word
// from there directly, and `run` goes further: it keeps the program counter and both slots in locals
// while fetches stay inside the window, runs there the data processing that names no R15 (skipping
// every test for it), the branches whose targets lie in the window and the single and block transfers
// that land in the memory's data windows, and hands the slots back to the members around every other
// routine, which may refill, mark or reach I/O. Its results are those of `execute_next` called as many times.
//
// The memory contract. The executor owns a MemoryT by value and reaches memory only through
//
//	template <typename IntT> bool read(uint32_t address, IntT &value, bool trans);
//	template <typename IntT> bool write(uint32_t address, IntT value, bool trans);
//
// and, where the memory offers them, short cuts that must behave exactly as those do:
//
//	bool fetch(uint32_t address, uint32_t &value, bool trans)	an instruction fetch: a word read
//	bool fetch_pair(uint32_t address, uint32_t &first, uint32_t &second, bool trans)
//		two fetches at once where nothing can come of them but the words: false, with nothing
//		read, where the caller must take them one at a time
//	template <bool is_write> uint8_t *block(uint32_t address, uint32_t bytes, bool trans)
//		the host address of a block transfer's words when every one of them is plain memory that
//		the access may use, else null
//	FetchWindow fetch_window(bool trans)
//		{base, span, host}: a fetch at A with A - base < span reads the word at host + (A - base),
//		good until the next access outside the data windows
//	read_in_window, write_in_window, block_in_window
//		a single or block transfer inside a data window: as read, write or block, or false (null)
//		with nothing done; with `quiet`, a write that must tell the I/O side counts as outside
//	template <typename IntT> bool read_register(uint32_t address, IntT &value, bool trans)
//		a single load of a register that reading leaves as it was: as read, or false with
//		nothing done; asked before the address is tested, it takes none beyond 26 bits, and it
//		closes no window
//
// IntT is uint32_t for word and uint8_t for byte accesses; trans asks for a user-mode access. Only
// address bits 25..0 are decoded, and a word access ignores bits 1..0. A false result is a refused
// access (an abort), after which `value` is as it was; callers preset it. A read may change machine
// state (I/O registers), and a write that the hardware ignores still succeeds.
//
// The handler contract (the machine; called only from inside `execute_next`, and `interrupt_requests`
// also from inside `update_interrupts`):
//
//	bool filter_software_interrupt(uint32_t comment)  a genuine SWI (the slot status was Ready), with
//	                                                  its 24-bit comment; true lets the SWI exception
//	                                                  follow, false skips it
//	uint32_t interrupt_requests()                     the requests now active, as InterruptRequest bits
//	                                                  (FIQ and IRQ in their PSR disable-bit places)
//
// The machine calls `update_interrupts` whenever its interrupt state changes; the executor calls it
// too after every PSR write, so that clearing I or F lets a waiting request in before the next
// instruction. After building the executor and its memory, the machine calls `refill_pipeline` once,
// to fetch the first two words from address 0.
//
// Only the ARM2's instructions are here: no SWP, no coprocessors (every coprocessor instruction takes
// the undefined-instruction exception, for the software to emulate), no cache control of the ARM3.

#include "Registers.hpp"
#include "Shifter.hpp"

#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace InstructionSet::ARM {

enum class FetchStatus : uint8_t { Ready = 0, Abort = 1, IRQ = 2, FIQ = 3 };

// Interrupt requests as `interrupt_requests` reports them: in the places of the PSR bits that disable them.
namespace InterruptRequest {
constexpr uint32_t IRQ = ConditionCode::IRQDisable;
constexpr uint32_t FIQ = ConditionCode::FIQDisable;
} // namespace InterruptRequest

// The exceptions, by vector.
enum class Exception : uint32_t {
	UndefinedInstruction = 0x04,
	SoftwareInterrupt = 0x08,
	PrefetchAbort = 0x0c,
	DataAbort = 0x10,
	Address = 0x14,
	IRQ = 0x18,
	FIQ = 0x1c,
};

// What a slot that is not Ready holds: SWI 0, condition AL.
constexpr uint32_t MarkerWord = 0xef00'0000;

// Data addresses above this raise the address exception.
constexpr uint32_t AddressLimit = 0x03ff'ffff;

template <typename MemoryT, typename HandlerT> class Executor {
public:
	// Builds the processor in its reset state: Supervisor mode, I and F set, every register zero.
	// The memory is built from `memory_arguments`. The pipeline holds zero words until the owner calls
	// `refill_pipeline`, once the memory holds what address 0 is to read.
	template <typename... MemoryArguments>
	explicit Executor(HandlerT &handler, MemoryArguments &&...memory_arguments)
	    : memory_(std::forward<MemoryArguments>(memory_arguments)...), handler_(handler) {}
	Executor(const Executor &) = delete;
	Executor &operator=(const Executor &) = delete;

	// Executes the next instruction, or enters the exception of a marked slot.
	VYBRM_HOT_INLINE void execute_next() {
		// The common case: nothing marked, and the word two ahead inside the memory's fetch window.
		if constexpr(has_fetch_window) {
			const uint32_t pc = registers_.active[15];
			const auto window = memory_.fetch_window(fetch_as_user_);
			const uint32_t offset = pc + 8 - window.base;
			// (Two branches: gathered into one test of both, as the compiler would have it, they cost more.)
			if(marks_) [[unlikely]] {
				step();
				return;
			}
			if(offset < window.span) [[likely]] {
				// Inside a window the address is below 64 MB, so the program counter needs no wrap.
				registers_.active[15] = pc + 4;
				uint32_t fetched;
				std::memcpy(&fetched, window.host + offset, sizeof(fetched));
				const uint32_t instruction = next_word_;
				next_word_ = after_word_;
				after_word_ = fetched;

				// AL, then EQ and NE (the commonest of the rest) without the table of conditions.
				const uint32_t condition = instruction >> 28;
				if(condition != 0xe) {
					if(condition <= 1) {
						if(bool(registers_.zero_result) != bool(condition)) return;
					} else if(!registers_.evaluate_condition(condition)) {
						return;
					}
				}

				// B and BL whose target's two words lie in the window refill from it, as the routine
				// would with nothing marked.
				if((instruction & 0x0e00'0000) == 0x0a00'0000) {
					const uint32_t target = (pc + 8 + (instruction << 2)) & ProgramCounterMask;
					const uint32_t target_offset = target - window.base;
					if(uint64_t(target_offset) + 8 <= window.span) {
						if(instruction & 0x0100'0000) registers_.active[14] = registers_.pc_status(0);
						registers_.active[15] = target;
						std::memcpy(&next_word_, window.host + target_offset, sizeof(next_word_));
						std::memcpy(&after_word_, window.host + target_offset + 4, sizeof(after_word_));
						return;
					}
				}
				dispatch(instruction);
				return;
			}
		}
		step();
	}

	// Executes `count` instructions (a marked slot's exception entry counts as one), all in one call.
	[[gnu::noinline]] void run(int64_t count) {
		if constexpr(has_fetch_window) {
			while(count > 0) {
				count = run_in_window(count);
				if(count > 0) {
					step();
					--count;
				}
			}
		} else {
			for(; count > 0; --count)
				step();
		}
	}

	// Refetches both slots at the program counter, unless an interrupt waits in the next one.
	void refill_pipeline() { refill(); }

	// The interrupt test: a FIQ request while F is clear, or else an IRQ request while I is clear,
	// marks the slot that executes next. Nothing here withdraws a marker.
	void update_interrupts() {
		const uint32_t pending = handler_.interrupt_requests() & ~registers_.interrupt_flags;
		if(pending & InterruptRequest::FIQ) {
			mark_next(FetchStatus::FIQ);
		} else if(pending & InterruptRequest::IRQ) {
			mark_next(FetchStatus::IRQ);
		}
	}

	Registers &registers() { return registers_; }
	const Registers &registers() const { return registers_; }
	MemoryT &memory() { return memory_; }
	const MemoryT &memory() const { return memory_; }

	// The status of the slot that executes next; for tests and debugging.
	FetchStatus next_status() const { return FetchStatus(marks_ & 0xff); }

private:
	MemoryT memory_;
	HandlerT &handler_;
	Registers registers_;

	// MARK: - The prefetch pipeline.

	// The two slots: their words, and their statuses in `marks_` (the next slot's in bits 7..0, the
	// other's in bits 15..8), so that "is anything marked" is one test. A slot that is not Ready holds
	// MarkerWord.
	uint32_t next_word_ = 0;  // The slot that executes next.
	uint32_t after_word_ = 0; // The one after it.
	uint32_t marks_ = 0;
	// The slot status of the executing instruction: set by the step that takes a marked slot, and
	// consumed (put back to Ready) by the SWI routine that the marker word always reaches.
	FetchStatus current_status_ = FetchStatus::Ready;
	bool fetch_as_user_ = false; // True exactly when the mode is User.

	static constexpr bool has_fetch_window = requires(MemoryT & memory) { memory.fetch_window(false); };

	void mark_next(FetchStatus status) {
		next_word_ = MarkerWord;
		marks_ = (marks_ & ~0xffu) | uint32_t(status);
	}

	bool passes(uint32_t instruction) const {
		const uint32_t condition = instruction >> 28;
		return condition == 0xe || registers_.evaluate_condition(condition);
	}

	// A step the whole way: the fetch may be refused, reach I/O or open a new window, and any slot may
	// be marked.
	[[gnu::noinline]] void step() {
		const uint32_t pc = registers_.active[15];
		uint32_t fetched = 0;
		const bool accepted = fetch(pc + 8, fetched);

		// The pipeline moves on: the next slot executes, the other becomes next, and the word two ahead
		// of the executing one, fetched first (a fetch from I/O may mark the next slot), fills the space.
		const uint32_t instruction = next_word_;
		next_word_ = after_word_;
		after_word_ = accepted ? fetched : MarkerWord;
		current_status_ = FetchStatus(marks_ & 0xff);
		marks_ = (marks_ >> 8) | (accepted ? 0 : uint32_t(FetchStatus::Abort) << 8);
		registers_.active[15] = (pc + 4) & ProgramCounterMask;
		if(passes(instruction)) dispatch(instruction);
	}

	// Runs from the fetch window with the program counter and the slots in locals, until `count` runs
	// out, a fetch falls outside the window or a slot is marked; returns what is left of `count`.
	// The data processing routines that name no R15 and the branches that stay in the window run
	// here; every other routine runs with the slots handed back to the members, and takes them back
	// after, with the window, which anything reaching memory may have closed.
	int64_t run_in_window(int64_t count);

	[[gnu::always_inline]] bool fetch(uint32_t address, uint32_t &word) {
		if constexpr(requires { memory_.fetch(address, word, fetch_as_user_); }) {
			return memory_.fetch(address, word, fetch_as_user_);
		} else {
			return memory_.template read<uint32_t>(address, word, fetch_as_user_);
		}
	}

	[[gnu::always_inline]] void refill() {
		if((marks_ & 0xff) >= uint32_t(FetchStatus::IRQ)) return;
		const uint32_t pc = registers_.active[15];
		if constexpr(requires(uint32_t word) { memory_.fetch_pair(pc, word, word, fetch_as_user_); }) {
			uint32_t first, second;
			if(memory_.fetch_pair(pc, first, second, fetch_as_user_)) {
				next_word_ = first;
				after_word_ = second;
				marks_ = 0;
				return;
			}
		}
		refill_one_by_one(pc);
	}

	[[gnu::noinline]] void refill_one_by_one(uint32_t pc) {
		uint32_t word = 0;
		bool accepted = fetch(pc, word);
		next_word_ = accepted ? word : MarkerWord;
		marks_ = accepted ? 0 : uint32_t(FetchStatus::Abort);
		word = 0;
		accepted = fetch(pc + 4, word);
		after_word_ = accepted ? word : MarkerWord;
		marks_ = (marks_ & 0xff) | (accepted ? 0 : uint32_t(FetchStatus::Abort) << 8);
	}

	// MARK: - Status and exceptions.

	// A PSR write: the flags, and from a privileged mode the mode, I and F; then the pipeline is
	// refetched with the privilege of the new mode, and a request that the new I and F admit is marked.
	[[gnu::noinline]] void set_status(uint32_t word) {
		registers_.set_status_bits(word);
		fetch_as_user_ = registers_.mode == Mode::User;
		refill_pipeline();
		update_interrupts();
	}

	// Exception entry. R14 of the entered mode receives the return address with the status as it was
	// before the entry: for the exceptions between instructions and for SWI and undefined instructions
	// the address the pipeline had reached (the SWI's address + 4, or the displaced instruction's + 4);
	// for the data abort and the address exception the failed instruction's address + 8.
	template <Exception entered> [[gnu::noinline]] void exception() {
		constexpr uint32_t offset = entered == Exception::DataAbort || entered == Exception::Address ? 4 : 0;
		constexpr Mode mode = entered == Exception::IRQ   ? Mode::IRQ
		                      : entered == Exception::FIQ ? Mode::FIQ
		                                                  : Mode::Supervisor;
		const uint32_t return_word = registers_.pc_status(offset);
		registers_.set_mode(mode);
		registers_.active[14] = return_word;
		registers_.interrupt_flags |=
		    ConditionCode::IRQDisable | (entered == Exception::FIQ ? ConditionCode::FIQDisable : 0);
		fetch_as_user_ = false;
		registers_.active[15] = uint32_t(entered);
		refill_pipeline();
	}

	// A write of the program counter, and the refetch that must follow it: out of line, as the
	// instructions that write R15 other than the branches are rare.
	[[gnu::noinline]] void set_pc(uint32_t value) {
		registers_.active[15] = value & ProgramCounterMask;
		refill();
	}

	// MARK: - Operands.

	uint32_t carry_in() const { return registers_.carry_flag ? 1 : 0; }

	// The shifted-register operand. R15 as Rm reads with its status; with a register-specified shift
	// that is the instruction's address + 12 where `late_pc` (data processing), else + 8. R15 as Rs
	// gives the bottom byte of the address + 8. `carry` is the shifter's carry-out where the shift
	// makes one, else left as it came; RRX takes its carry-in from the flags whatever `carry` holds.
	// Where `plain`, the caller has found that neither Rm nor Rs is R15.
	template <bool late_pc, bool plain = false>
	[[gnu::always_inline]] uint32_t shifted_operand(uint32_t instruction, uint32_t &carry) const {
		const uint32_t rm = instruction & 0xf;

		// The commonest operand of all is a register as it is (LSL #0), which leaves the carry alone.
		if(!(instruction & 0xff0)) return !plain && rm == 15 ? registers_.pc_status(4) : registers_.active[rm];

		const ShiftType type = ShiftType((instruction >> 5) & 3);
		if(instruction & 0x10) {
			const uint32_t rs = (instruction >> 8) & 0xf;
			const uint32_t amount = (!plain && rs == 15 ? registers_.pc(4) : registers_.active[rs]) & 0xff;
			uint32_t value = !plain && rm == 15 ? registers_.pc_status(late_pc ? 8 : 4) : registers_.active[rm];
			shift_by_register(type, value, amount, carry);
			return value;
		}
		uint32_t value = !plain && rm == 15 ? registers_.pc_status(4) : registers_.active[rm];
		const uint32_t amount = (instruction >> 7) & 0x1f;
		// RRX is the one shift that reads C, so the caller need not load it for any other.
		if(type == ShiftType::ROR && !amount) carry = carry_in();
		shift_by_immediate(type, value, amount, carry);
		return value;
	}

	// A single transfer's access: through the memory's data window where it offers one and the access
	// lies inside, else the whole way.
	template <typename IntT> [[gnu::always_inline]] bool read_data(uint32_t address, IntT &value, bool trans) {
		if constexpr(requires { memory_.read_in_window(address, value, trans); }) {
			if(memory_.read_in_window(address, value, trans)) return true;
		}
		return memory_.read(address, value, trans);
	}
	template <typename IntT> [[gnu::always_inline]] bool write_data(uint32_t address, IntT value, bool trans) {
		if constexpr(requires { memory_.write_in_window(address, value, trans); }) {
			if(memory_.write_in_window(address, value, trans)) return true;
		}
		return memory_.write(address, value, trans);
	}

	// The number of registers in a block transfer's list, by table: a popcount instruction is not in
	// the baseline x86-64 set.
	static uint32_t register_count(uint32_t list) { return bit_counts[list & 0xff] + bit_counts[(list >> 8) & 0xff]; }
	static constexpr std::array<uint8_t, 256> bit_counts = [] {
		std::array<uint8_t, 256> counts{};
		for(size_t index = 1; index < 256; ++index)
			counts[index] = uint8_t(counts[index >> 1] + (index & 1));
		return counts;
	}();

	// MARK: - The instruction groups, one routine per dispatch case.

	template <uint32_t dispatch_case, bool plain = false>
	VYBRM_HOT_INLINE void perform_data_processing(uint32_t instruction);

	// Whether a data processing instruction names R15 in a register field it uses: Rn and Rd, and with
	// a register operand Rm, and Rs where the shift is by register. A field holds 15 exactly when its
	// nibble of the inverted word is zero, which the borrow of a subtraction finds in all at once (a
	// borrow carried past a field reaches the next only where a lower field was zero already).
	template <bool immediate> static bool names_r15(uint32_t instruction) {
		const uint32_t fields = immediate ? 0x1'1000 : 0x1'1001 | ((instruction & 0x10) << 4);
		const uint32_t inverted = ~instruction;
		return (inverted - fields) & ~inverted & (fields << 3);
	}
	template <bool accumulate, bool set_flags> void perform_multiply(uint32_t instruction);
	template <uint32_t dispatch_case> void perform_single_data_transfer(uint32_t instruction);
	template <uint32_t dispatch_case> [[gnu::noinline]] void single_data_transfer(uint32_t instruction);
	template <uint32_t dispatch_case>
	VYBRM_HOT_INLINE uint32_t transfer_moved_base(uint32_t instruction, uint32_t base) const;
	template <uint32_t dispatch_case, bool quiet, bool registers = false>
	VYBRM_HOT_INLINE bool single_data_transfer_in_window(uint32_t instruction);
	template <uint32_t dispatch_case> void perform_block_data_transfer(uint32_t instruction);
	template <uint32_t dispatch_case, bool in_window, bool quiet>
	VYBRM_HOT_INLINE bool block_data_transfer_in_memory(uint32_t instruction);
	template <uint32_t dispatch_case> [[gnu::noinline]] void block_data_transfer(uint32_t instruction);

	// B and BL. The offset is a signed word count, but the program counter keeps 26 bits, so bits 23..0
	// shifted up two places need no sign extension: the target is A + 8 + 4 x offset, wrapping.
	template <bool link> void perform_branch(uint32_t instruction) {
		if constexpr(link) registers_.active[14] = registers_.pc_status(0);
		registers_.active[15] = (registers_.active[15] + (instruction << 2) + 4) & ProgramCounterMask;
		refill();
	}

	// Every coprocessor instruction (LDC, STC, CDP, MRC, MCR): there are no coprocessors, so the
	// software's undefined-instruction handler decides what happens.
	void perform_coprocessor(uint32_t) { exception<Exception::UndefinedInstruction>(); }

	// SWI, and every marked slot.
	void perform_software_interrupt(uint32_t instruction) {
		const FetchStatus status = current_status_;
		current_status_ = FetchStatus::Ready;
		switch(status) {
		case FetchStatus::Ready:
			if(handler_.filter_software_interrupt(instruction & 0xff'ffff)) exception<Exception::SoftwareInterrupt>();
			break;
		case FetchStatus::Abort:
			exception<Exception::PrefetchAbort>();
			break;
		case FetchStatus::IRQ:
			exception<Exception::IRQ>();
			break;
		case FetchStatus::FIQ:
			exception<Exception::FIQ>();
			break;
		}
	}

	// MARK: - Dispatch on bits 27..20.

	// The routines that run inside `run_in_window` where they can: true if this one did, having touched
	// nothing but registers and plain memory; false, having done nothing, where it must run the whole way.
	template <uint32_t dispatch_case> VYBRM_HOT_INLINE bool perform_in_window(uint32_t instruction) {
		if constexpr(dispatch_case < 0x40) {
			// Data processing and multiply that name no R15 in any field they use, without a test for
			// it in each (a multiply's fields are tested as data processing's would be).
			if(names_r15<bool(dispatch_case & 0x20)>(instruction)) return false;
			perform_data_processing<dispatch_case, true>(instruction);
			return true;
		} else if constexpr(dispatch_case < 0x80) {
			return single_data_transfer_in_window<dispatch_case, true>(instruction);
		} else if constexpr(dispatch_case < 0xa0) {
			return block_data_transfer_in_memory<dispatch_case, true, true>(instruction);
		} else {
			return false;
		}
	}

	[[gnu::always_inline]] void dispatch(uint32_t instruction) {
		routines[(instruction >> 20) & 0xff](*this, instruction);
	}

	template <uint32_t dispatch_case> static void perform(Executor &executor, uint32_t instruction) {
		if constexpr(dispatch_case < 0x40) {
			executor.template perform_data_processing<dispatch_case>(instruction);
		} else if constexpr(dispatch_case < 0x80) {
			executor.template perform_single_data_transfer<dispatch_case>(instruction);
		} else if constexpr(dispatch_case < 0xa0) {
			executor.template perform_block_data_transfer<dispatch_case>(instruction);
		} else if constexpr(dispatch_case < 0xc0) {
			executor.template perform_branch<(dispatch_case >= 0xb0)>(instruction);
		} else if constexpr(dispatch_case < 0xf0) {
			executor.perform_coprocessor(instruction);
		} else {
			executor.perform_software_interrupt(instruction);
		}
	}

	using Routine = void (*)(Executor &, uint32_t);
	template <std::size_t... cases>
	static constexpr std::array<Routine, 256> routine_table(std::index_sequence<cases...>) {
		return {&Executor::perform<uint32_t(cases)>...};
	}
	static constexpr std::array<Routine, 256> routines = routine_table(std::make_index_sequence<256>());
};

} // namespace InstructionSet::ARM

#include "DataProcessing.hpp"
#include "DataTransfer.hpp"

namespace InstructionSet::ARM {

template <typename MemoryT, typename HandlerT> int64_t Executor<MemoryT, HandlerT>::run_in_window(int64_t count) {
	if constexpr(has_fetch_window) {
		if(marks_) return count;
		uint32_t pc = registers_.active[15];
		uint32_t next = next_word_, after = after_word_;
		auto window = memory_.fetch_window(fetch_as_user_);

		// The instructions run in stretches of sequential fetches: from `start` to `limit`, the program
		// counter at which either the fetch leaves the window or `count` runs out, so that each step
		// makes one test. Whatever moves the program counter otherwise closes the stretch and opens
		// another from the new one.
		uint32_t start = 0, limit = 0;
		uintptr_t fetch_bias = 0; // The host address of the word at pc + 8, less pc.
		const auto open_stretch = [&]() -> bool {
			start = pc;
			const uint32_t offset = pc + 8 - window.base;
			if(offset >= window.span || count <= 0) return false;
			limit = pc + 4 * uint32_t(std::min<int64_t>(count, (window.span - offset) / 4));
			fetch_bias = reinterpret_cast<uintptr_t>(window.host) + offset - pc;
			return true;
		};
		const auto close_stretch = [&] { count -= (pc - start) / 4; };

		// Whether both words that a refill at `address` fetches lie in the window.
		const auto pair_in_window = [&](uint32_t address) {
			const uint32_t offset = address - window.base;
			return offset < window.span && window.span - offset >= 8;
		};
		uint32_t target = 0;

		if(open_stretch()) {
			while(true) {
				if(pc >= limit) {
					close_stretch();
					if(!open_stretch()) break;
				}
				const uint32_t instruction = next;
				next = after;
				std::memcpy(&after, reinterpret_cast<const uint8_t *>(fetch_bias + pc), sizeof(after));
				pc += 4;
				registers_.active[15] = pc;
				if(!passes(instruction)) continue;

				// The routines that can touch nothing but registers and plain memory run here, in the
				// window; the branches too, where the target's two words lie in it.
				const uint32_t dispatch_case = (instruction >> 20) & 0xff;
#define VYBRM_ARM_CASE(n)                                                                                              \
	case n:                                                                                                            \
		if constexpr((n & 0xe0) == 0xa0) {                                                                             \
			goto branch;                                                                                               \
		} else if(perform_in_window<n>(instruction)) {                                                                 \
			continue;                                                                                                  \
		}                                                                                                              \
		break;
#define VYBRM_ARM_CASE4(n) VYBRM_ARM_CASE(n) VYBRM_ARM_CASE(n + 1) VYBRM_ARM_CASE(n + 2) VYBRM_ARM_CASE(n + 3)
#define VYBRM_ARM_CASE16(n) VYBRM_ARM_CASE4(n) VYBRM_ARM_CASE4(n + 4) VYBRM_ARM_CASE4(n + 8) VYBRM_ARM_CASE4(n + 12)
#define VYBRM_ARM_CASE64(n)                                                                                            \
	VYBRM_ARM_CASE16(n) VYBRM_ARM_CASE16(n + 16) VYBRM_ARM_CASE16(n + 32) VYBRM_ARM_CASE16(n + 48)
				switch(dispatch_case) {
					VYBRM_ARM_CASE64(0x00)
					VYBRM_ARM_CASE64(0x40)
					VYBRM_ARM_CASE64(0x80)
					VYBRM_ARM_CASE64(0xc0)
				default:
					__builtin_unreachable();
				}
#undef VYBRM_ARM_CASE64
#undef VYBRM_ARM_CASE16
#undef VYBRM_ARM_CASE4
#undef VYBRM_ARM_CASE
				goto routine;

			branch : {
				// B and BL. The target is A + 8 + 4 x offset, within 26 bits (see perform_branch).
				target = (pc + (instruction << 2) + 4) & ProgramCounterMask;
				if(!pair_in_window(target)) goto routine;
				if(dispatch_case & 0x10) registers_.active[14] = registers_.pc_status(0);
				goto jump;
			}

			routine:
				// MOV PC, Rm (Rm not R15, no S, no shift), the return from a BL, takes the program
				// counter from Rm as set_pc would, and stays in the window where the target's words do.
				if((instruction & 0x0fff'fff0) == 0x01a0'f000 && (instruction & 0xf) != 15) {
					target = registers_.active[instruction & 0xf] & ProgramCounterMask;
					if(pair_in_window(target)) goto jump;
				}

				// Everything else, with the slots in the members.
				close_stretch();
				next_word_ = next;
				after_word_ = after;
				dispatch(instruction);
				pc = registers_.active[15];
				next = next_word_;
				after = after_word_;
				window = memory_.fetch_window(fetch_as_user_);
				start = pc;
				if(marks_ || !open_stretch()) break;
				continue;

			jump:
				// A refill from the window, as `refill` would make it with nothing marked.
				std::memcpy(&next, window.host + (target - window.base), sizeof(next));
				std::memcpy(&after, window.host + (target - window.base) + 4, sizeof(after));
				close_stretch();
				pc = target;
				registers_.active[15] = pc;
				if(!open_stretch()) break;
			}
			close_stretch();
		}

		next_word_ = next;
		after_word_ = after;
	}
	return count;
}

} // namespace InstructionSet::ARM
