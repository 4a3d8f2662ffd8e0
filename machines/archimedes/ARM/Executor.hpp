#pragma once

// The Archimedes' ARM: a 26-bit ARM2 (ARM architecture 2) that executes whole instructions.
//
// How it works. The executor counts no cycles: the machine calls `execute_next` once per instruction
// at the places its scheduler gives the processor, so all timing lives there; `run` executes a number
// of instructions in one call, where the owner knows that nothing outside the processor changes what
// they see until the last, and stops before any that the owner must see at once. Each step fetches the word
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
// from there directly, and `run` goes further. Inside the window it keeps no pipeline words at all: the
// word fetched at A is the word at A when it executes, since its stores refuse to reach the two words
// fetched ahead (the ordinary routine makes such a store, and the run then ends with the pipeline as
// fetched). It keeps the program counter in a local, and each instruction's decoded form in a cache by
// address that holds the word it was decoded from (Decoded.hpp), so that a changed word is decoded
// again. Each decoded form carries the address of its routine's code, which ends by dispatching the
// next instruction. The decoded routines run data processing that names no R15, branches and
// MOV PC, Rm whose targets lie in the window, and single and block transfers that land in the memory's
// data windows (loads also from the I/O controller's interrupt registers, which reading leaves as they
// were), and the run stops before every other instruction, with the slots and program counter handed
// back to the members, for the owner to step it. Its results are those of `execute_next` called as
// many times as it answers.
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
//	read_in_window, write_in_window, write_host_in_window, block_in_window
//		a single or block transfer inside a data window: as read, write or block, or false (null)
//		with nothing done; with `quiet`, a write that must tell the I/O side counts as outside;
//		write_host_in_window gives the host address the write would reach, for the caller to write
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

#include "Decoded.hpp"
#include "Registers.hpp"
#include "Shifter.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

	// Executes up to `count` instructions in one call, for an owner that knows nothing outside the
	// processor can change what they see until then, and answers how many it executed. It stops
	// early, with the processor where a step would find it, before the first instruction that must take
	// the ordinary routine (one that reaches I/O other than the interrupt registers, RAM that the DMA
	// reads, the launcher's SWIs, an exception, a PSR write, a fetch outside the window) and before a
	// marked slot: the owner then steps that one with `execute_next` where its own time puts it.
	[[gnu::noinline]] int run(int count) {
		if constexpr(has_fetch_window) {
			return count - int(run_in_window(count));
		} else {
			return 0;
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

	// Runs from the fetch window with the program counter in a local, until `count` runs out, a fetch
	// falls outside the window, a slot is marked or the slots no longer hold what memory holds; returns
	// what is left of `count`. The decoded routines run here; the run stops before every other
	// instruction, with the slots handed back to the members.
	int64_t run_in_window(int64_t count);

	VYBRM_HOT_INLINE bool fetch(uint32_t address, uint32_t &word) {
		if constexpr(requires { memory_.fetch(address, word, fetch_as_user_); }) {
			return memory_.fetch(address, word, fetch_as_user_);
		} else {
			return memory_.template read<uint32_t>(address, word, fetch_as_user_);
		}
	}

	VYBRM_HOT_INLINE void refill() {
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

	uint32_t carry_in() const { return registers_.carry_flag; }

	// The shifted-register operand. R15 as Rm reads with its status; with a register-specified shift
	// that is the instruction's address + 12 where `late_pc` (data processing), else + 8. R15 as Rs
	// gives the bottom byte of the address + 8. `carry` is the shifter's carry-out where the shift
	// makes one, else left as it came; RRX takes its carry-in from the flags whatever `carry` holds.
	// Where `plain`, the caller has found that neither Rm nor Rs is R15.
	template <bool late_pc, bool plain = false>
	VYBRM_HOT_INLINE uint32_t shifted_operand(uint32_t instruction, uint32_t &carry) const {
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
	template <typename IntT> VYBRM_HOT_INLINE bool read_data(uint32_t address, IntT &value, bool trans) {
		if constexpr(requires { memory_.read_in_window(address, value, trans); }) {
			if(memory_.read_in_window(address, value, trans)) return true;
		}
		return memory_.read(address, value, trans);
	}
	template <typename IntT> VYBRM_HOT_INLINE bool write_data(uint32_t address, IntT value, bool trans) {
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

	template <bool accumulate, bool set_flags> void perform_multiply(uint32_t instruction);
	template <uint32_t dispatch_case> void perform_single_data_transfer(uint32_t instruction);
	template <uint32_t dispatch_case> [[gnu::noinline]] void single_data_transfer(uint32_t instruction);
	template <uint32_t dispatch_case>
	VYBRM_HOT_INLINE uint32_t transfer_moved_base(uint32_t instruction, uint32_t base) const;
	template <uint32_t dispatch_case, bool quiet, bool registers = false>
	VYBRM_HOT_INLINE bool single_data_transfer_in_window(uint32_t instruction);
	// A single load inside the memory's data window, or with `registers` of a register that reading
	// leaves as it was (looked at first for a byte: that is how programs poll I/O): the byte, or the
	// word rotated so that the addressed byte is in bits 7..0; false, with nothing read, elsewhere.
	template <bool byte, bool registers = false>
	VYBRM_HOT_INLINE bool load_in_window(uint32_t address, bool trans, uint32_t &value) {
		if constexpr(byte) {
			uint8_t read_byte;
			if(!read_register_or_window<registers>(address, read_byte, trans)) return false;
			value = read_byte;
		} else {
			if(!read_register_or_window<registers>(address, value, trans)) return false;
			value = std::rotr(value, int((address & 3) * 8));
		}
		return true;
	}
	template <bool registers, typename IntT>
	VYBRM_HOT_INLINE bool read_register_or_window(uint32_t address, IntT &value, bool trans) {
		constexpr bool byte = sizeof(IntT) == 1;
		if constexpr(registers && byte) {
			if(memory_.read_register(address, value, trans)) return true;
		}
		if constexpr(requires { memory_.read_in_window(address, value, trans); }) {
			if(memory_.read_in_window(address, value, trans)) return true;
		}
		if constexpr(registers && !byte) {
			if(memory_.read_register(address, value, trans)) return true;
		}
		return false;
	}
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
			if(DataProcessing::names_r15<bool(dispatch_case & 0x20)>(instruction)) return false;
			perform_data_processing<dispatch_case, true>(instruction);
			return true;
		} else if constexpr(dispatch_case < 0x80 && (dispatch_case & 1)) {
			// Loads only: a store here could change the words in the pipeline unseen.
			return single_data_transfer_in_window<dispatch_case, true, true>(instruction);
		} else {
			return false;
		}
	}

	// The decoded routines (see Decoded.hpp), for `run_in_window`: true if this one did all of its work,
	// having touched nothing but registers and plain memory; false, having done nothing, where the
	// instruction must take the ordinary dispatch. `pipeline` is the host address of the two words in
	// the pipeline, which a store must leave alone: the processor has fetched them already.
	template <uint32_t kind>
	VYBRM_HOT_INLINE bool perform_decoded(const DecodedInstruction &decoded, uintptr_t pipeline);

	// The decoded forms of recent instructions, by Decoded::cache_slot of their addresses, with the code
	// that `run_in_window` performs each with, which it fills in on its first call. Each entry starts
	// as the word 0 taken as General, which is right for it as for any word. (In the object, so that
	// the loop reaches it without a pointer of its own.)
	std::array<DecodedInstruction, size_t(1) << Decoded::CacheBits> decoded_{};
	bool decoded_code_filled_ = false;

	VYBRM_HOT_INLINE void dispatch(uint32_t instruction) { routines[(instruction >> 20) & 0xff](*this, instruction); }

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

// The run's dispatch takes the addresses of labels, an extension of GCC's that Clang shares.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#ifdef __clang__
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif
template <typename MemoryT, typename HandlerT> int64_t Executor<MemoryT, HandlerT>::run_in_window(int64_t count) {
	if constexpr(has_fetch_window) {
		if(marks_) return count;
		// (The program counter in a full-width register, so that no address made from it needs widening.)
		uintptr_t pc = registers_.active[15];
		auto window = memory_.fetch_window(fetch_as_user_);

		// Inside the window the pipeline needs no words of its own: the word the processor fetched at A
		// is the word at A in memory when it executes, as long as no store reaches the two words fetched
		// ahead of the executing one, which the stores here refuse to do (the ordinary routine makes such
		// a store, and the run then ends with the pipeline as fetched). `bias` takes an address in the
		// window to its host address.
		uintptr_t bias = 0;
		const auto word_at = [&](uintptr_t address) {
			uint32_t word;
			std::memcpy(&word, reinterpret_cast<const uint8_t *>(bias + address), sizeof(word));
			return word;
		};

		// Each step makes one test: the program counter against `limit`, the nearer of the place where
		// the fetch two ahead would leave the window and the place where `count` runs out, `count_end`,
		// which moves with every jump by the jump's distance. Whatever ends the run, the count left is
		// what lies between the program counter and `count_end`.
		int64_t count_end = 0;
		uintptr_t window_limit = 0, limit = 0;
		// A run may start at A where A - base < run_span: A and the two words after it in the window.
		uint32_t run_span = 0;
		const auto open_window = [&] {
			bias = reinterpret_cast<uintptr_t>(window.host) - window.base;
			window_limit = window.base + window.span - 8;
			run_span = window.span >= 12 ? window.span - 8 : 0;
		};

		// The dispatch is threaded: each decoded form carries the address of the code that performs it
		// (for a conditional instruction, that of its condition's test, which goes on to the kind's), and
		// each piece of code ends by dispatching the next instruction itself.
		// clang-format off
#define VYBRM_ARM_DIGITS(macro, h, t) \
	macro(h, t, 0) macro(h, t, 1) macro(h, t, 2) macro(h, t, 3) macro(h, t, 4) \
	macro(h, t, 5) macro(h, t, 6) macro(h, t, 7) macro(h, t, 8) macro(h, t, 9)
#define VYBRM_ARM_TENS(macro, h) \
	VYBRM_ARM_DIGITS(macro, h, 0) VYBRM_ARM_DIGITS(macro, h, 1) VYBRM_ARM_DIGITS(macro, h, 2) \
	VYBRM_ARM_DIGITS(macro, h, 3) VYBRM_ARM_DIGITS(macro, h, 4) VYBRM_ARM_DIGITS(macro, h, 5) \
	VYBRM_ARM_DIGITS(macro, h, 6) VYBRM_ARM_DIGITS(macro, h, 7) VYBRM_ARM_DIGITS(macro, h, 8) \
	VYBRM_ARM_DIGITS(macro, h, 9)
#define VYBRM_ARM_KINDS(macro) \
	VYBRM_ARM_TENS(macro, 0) VYBRM_ARM_TENS(macro, 1) VYBRM_ARM_TENS(macro, 2) VYBRM_ARM_TENS(macro, 3) \
	VYBRM_ARM_TENS(macro, 4)
#define VYBRM_ARM_LABEL(h, t, u) &&kind_##h##t##u,
		// clang-format on
		static_assert(Decoded::KindCount <= 500);
		static const void *const kinds[] = {VYBRM_ARM_KINDS(VYBRM_ARM_LABEL)};
		static const void *const conditions[] = {
		    &&condition_0, &&condition_1, &&condition_2, &&condition_3,  &&condition_4,  &&condition_5,  &&condition_6,
		    &&condition_7, &&condition_8, &&condition_9, &&condition_10, &&condition_11, &&condition_12, &&condition_13,
		};
		// A conditional B, the end of nearly every loop, goes from its test straight to the branch.
		static const void *const branch_conditions[] = {
		    &&branch_if_0, &&branch_if_1, &&branch_if_2, &&branch_if_3,  &&branch_if_4,  &&branch_if_5,  &&branch_if_6,
		    &&branch_if_7, &&branch_if_8, &&branch_if_9, &&branch_if_10, &&branch_if_11, &&branch_if_12, &&branch_if_13,
		};
#undef VYBRM_ARM_LABEL

		// (The entry's place worked out from the address in one mask and one scaled add.)
		static_assert(sizeof(DecodedInstruction) % 4 == 0);
		const auto decoded_at = [&](uintptr_t address) {
			constexpr uint32_t mask = ((1u << Decoded::CacheBits) - 1) << 2;
			return reinterpret_cast<DecodedInstruction *>(reinterpret_cast<uintptr_t>(decoded_.data()) +
			                                              uintptr_t(address & mask) * (sizeof(DecodedInstruction) / 4));
		};
		const auto code_for = [&](uint32_t word, uint32_t kind) {
			return word >= 0xe000'0000       ? kinds[kind]
			       : kind == Decoded::Branch ? branch_conditions[word >> 28]
			                                 : conditions[word >> 28];
		};
		if(!decoded_code_filled_) {
			for(DecodedInstruction &entry : decoded_)
				entry.code = code_for(entry.word, entry.kind);
			decoded_code_filled_ = true;
		}

		DecodedInstruction *decoded = nullptr;
		uint32_t instruction = 0;
		uintptr_t target = 0;
#define VYBRM_ARM_STEP                                                                                                 \
	{                                                                                                                  \
		if(pc >= limit) goto leave;                                                                                    \
		instruction = word_at(pc);                                                                                     \
		decoded = decoded_at(pc);                                                                                      \
		pc += 4;                                                                                                       \
		if(decoded->word != instruction) goto miss;                                                                    \
		goto * decoded->code;                                                                                          \
	}

// Builds that instrument every branch take each step through one dispatch point, not one at the end of every
// piece of code: the hundreds of indirect jumps to hundreds of places otherwise cost the compiler minutes.
#ifdef VYBRM_INSTRUMENTED_BUILD
#define VYBRM_ARM_NEXT goto next;
#else
#define VYBRM_ARM_NEXT VYBRM_ARM_STEP
#endif

		goto take_up;
#ifdef VYBRM_INSTRUMENTED_BUILD
	next:
		VYBRM_ARM_STEP
#endif

	miss:
		*decoded = Decoded::decode(instruction);
		decoded->code = code_for(instruction, decoded->kind);
		goto * decoded->code;

#define VYBRM_ARM_CONDITION(n)                                                                                         \
	condition_##n : if(!registers_.evaluate_condition(n)) VYBRM_ARM_NEXT goto *kinds[decoded->kind];
		VYBRM_ARM_CONDITION(0)
		VYBRM_ARM_CONDITION(1)
		VYBRM_ARM_CONDITION(2)
		VYBRM_ARM_CONDITION(3)
		VYBRM_ARM_CONDITION(4)
		VYBRM_ARM_CONDITION(5)
		VYBRM_ARM_CONDITION(6)
		VYBRM_ARM_CONDITION(7)
		VYBRM_ARM_CONDITION(8)
		VYBRM_ARM_CONDITION(9)
		VYBRM_ARM_CONDITION(10)
		VYBRM_ARM_CONDITION(11)
		VYBRM_ARM_CONDITION(12)
		VYBRM_ARM_CONDITION(13)
#undef VYBRM_ARM_CONDITION
#define VYBRM_ARM_BRANCH_CONDITION(n) branch_if_##n : if(!registers_.evaluate_condition(n)) VYBRM_ARM_NEXT goto branch;
		VYBRM_ARM_BRANCH_CONDITION(0)
		VYBRM_ARM_BRANCH_CONDITION(1)
		VYBRM_ARM_BRANCH_CONDITION(2)
		VYBRM_ARM_BRANCH_CONDITION(3)
		VYBRM_ARM_BRANCH_CONDITION(4)
		VYBRM_ARM_BRANCH_CONDITION(5)
		VYBRM_ARM_BRANCH_CONDITION(6)
		VYBRM_ARM_BRANCH_CONDITION(7)
		VYBRM_ARM_BRANCH_CONDITION(8)
		VYBRM_ARM_BRANCH_CONDITION(9)
		VYBRM_ARM_BRANCH_CONDITION(10)
		VYBRM_ARM_BRANCH_CONDITION(11)
		VYBRM_ARM_BRANCH_CONDITION(12)
		VYBRM_ARM_BRANCH_CONDITION(13)
#undef VYBRM_ARM_BRANCH_CONDITION

#define VYBRM_ARM_KIND(h, t, u)                                                                                        \
	kind_##h##t##u : {                                                                                                 \
		constexpr uint32_t kind = h * 100 + t * 10 + u;                                                                \
		if constexpr(kind >= Decoded::KindCount) {                                                                     \
			__builtin_unreachable();                                                                                   \
		} else if constexpr(kind == Decoded::General) {                                                                \
			goto general;                                                                                              \
		} else if constexpr(kind == Decoded::Skip) {                                                                   \
			VYBRM_ARM_NEXT                                                                                             \
		} else if constexpr(kind == Decoded::Branch) {                                                                 \
			goto branch;                                                                                               \
		} else if constexpr(kind == Decoded::BranchLink) {                                                             \
			goto branch_link;                                                                                          \
		} else if constexpr(kind == Decoded::MovePC) {                                                                 \
			goto move_pc;                                                                                              \
		} else {                                                                                                       \
			if(perform_decoded<kind>(*decoded, bias + pc)) VYBRM_ARM_NEXT                                              \
			goto routine;                                                                                              \
		}                                                                                                              \
	}
		VYBRM_ARM_KINDS(VYBRM_ARM_KIND)
#undef VYBRM_ARM_KIND
#undef VYBRM_ARM_KINDS
#undef VYBRM_ARM_TENS
#undef VYBRM_ARM_DIGITS

	general : {
		// The data processing and loads that decode as General but may still run here (they name no R15
		// but take a rarer shift, or are multiplies); everything else takes the routine.
		if(instruction & 0x0800'0000) goto routine;
		registers_.active[15] = uint32_t(pc);
#define VYBRM_ARM_CASE(n)                                                                                              \
	case n:                                                                                                            \
		if(perform_in_window<n>(instruction)) VYBRM_ARM_NEXT                                                           \
		break;
#define VYBRM_ARM_CASE4(n) VYBRM_ARM_CASE(n) VYBRM_ARM_CASE(n + 1) VYBRM_ARM_CASE(n + 2) VYBRM_ARM_CASE(n + 3)
#define VYBRM_ARM_CASE16(n) VYBRM_ARM_CASE4(n) VYBRM_ARM_CASE4(n + 4) VYBRM_ARM_CASE4(n + 8) VYBRM_ARM_CASE4(n + 12)
#define VYBRM_ARM_CASE64(n)                                                                                            \
	VYBRM_ARM_CASE16(n) VYBRM_ARM_CASE16(n + 16) VYBRM_ARM_CASE16(n + 32) VYBRM_ARM_CASE16(n + 48)
		switch((instruction >> 20) & 0x7f) {
			VYBRM_ARM_CASE64(0x00)
			VYBRM_ARM_CASE64(0x40)
		default:
			__builtin_unreachable();
		}
#undef VYBRM_ARM_CASE64
#undef VYBRM_ARM_CASE16
#undef VYBRM_ARM_CASE4
#undef VYBRM_ARM_CASE
		goto routine;
	}

	branch_link:
		// BL: as B, with R14 the return address and the status.
		target = (pc + decoded->value) & ProgramCounterMask;
		if(uint32_t(target) - window.base >= run_span) goto routine;
		registers_.active[14] = (uint32_t(pc) & ProgramCounterMask) | registers_.status();
		goto jump;

	branch:
		// B. The target is A + 8 + 4 x offset, within 26 bits (see perform_branch).
		target = (pc + decoded->value) & ProgramCounterMask;
		if(uint32_t(target) - window.base >= run_span) goto routine;
		goto jump;

	move_pc:
		// MOV PC, Rm (Rm not R15, no S, no shift), the return from a BL, takes the program counter from
		// Rm as set_pc would.
		target = registers_.active[decoded->rm] & ProgramCounterMask;
		if(uint32_t(target) - window.base >= run_span) goto routine;
		goto jump;

	routine:
		// Everything else takes the ordinary routine, which may reach I/O or change what the owner must
		// see at once: the run stops before it, with the program counter and the slots as a step would
		// find them, and the owner steps it in its own time.
		pc -= 4;
		count = (count_end - int64_t(pc)) / 4;
		registers_.active[15] = uint32_t(pc);
		next_word_ = instruction;
		after_word_ = word_at(pc + 4);
		return count;

	take_up:
		// A run starts where the window holds the program counter and the two words after it, and the
		// slots hold what memory now holds (a store may have changed a fetched word).
		open_window();
		if(count <= 0 || uint32_t(pc) - window.base >= run_span || word_at(pc) != next_word_ ||
		   word_at(pc + 4) != after_word_) {
			return count;
		}
		count_end = int64_t(pc) + 4 * count;
		limit = uintptr_t(std::min<int64_t>(count_end, int64_t(window_limit)));
		VYBRM_ARM_NEXT

	jump:
		// A refill from the window, as `refill` would make it with nothing marked: the target and the
		// two words after it lie in the window.
		count_end += int64_t(target) - int64_t(pc);
		pc = target;
		limit = uintptr_t(std::min<int64_t>(count_end, int64_t(window_limit)));
		VYBRM_ARM_NEXT
#undef VYBRM_ARM_NEXT
#undef VYBRM_ARM_STEP

	leave:
		count = (count_end - int64_t(pc)) / 4;
		registers_.active[15] = uint32_t(pc);
		next_word_ = word_at(pc);
		after_word_ = word_at(pc + 4);
	}
	return count;
}

#pragma GCC diagnostic pop

template <typename MemoryT, typename HandlerT>
template <uint32_t kind>
bool Executor<MemoryT, HandlerT>::perform_decoded(const DecodedInstruction &decoded, uintptr_t pipeline) {
	using namespace DataProcessing;
	if constexpr(kind < Decoded::SingleTransferBase) {
		constexpr uint32_t index = kind - Decoded::DataProcessingBase;
		constexpr auto form = Decoded::Form(index % Decoded::FormCount);
		constexpr uint32_t opcode = index / Decoded::FormCount / 2;
		constexpr bool set_flags = (index / Decoded::FormCount) & 1;
		constexpr bool logical = is_logical(opcode);
		if constexpr(is_test(opcode) && !set_flags) {
			return true; // (such words decode as Skip)
		} else {
			// As perform_data_processing, with the fields and the form found already.
			constexpr bool reads_carry =
			    (logical && set_flags) || opcode == ADC || opcode == SBC || opcode == RSC || form == Decoded::RRX;
			const uint32_t carry = reads_carry ? carry_in() : 0;
			uint32_t shifter_carry = carry;
			uint32_t operand2;
			if constexpr(form == Decoded::Immediate) {
				operand2 = decoded.value;
				if constexpr(logical && set_flags) {
					if(decoded.amount) shifter_carry = operand2 >> 31;
				}
			} else {
				operand2 = registers_.active[decoded.rm];
				[[maybe_unused]] const uint32_t amount = decoded.amount;
				if constexpr(form == Decoded::LSL) {
					shifter_carry = (operand2 >> (32 - amount)) & 1;
					operand2 <<= amount;
				} else if constexpr(form == Decoded::LSR) {
					shifter_carry = (operand2 >> (amount - 1)) & 1;
					operand2 >>= amount;
				} else if constexpr(form == Decoded::ASR) {
					shifter_carry = (operand2 >> (amount - 1)) & 1;
					operand2 = uint32_t(int32_t(operand2) >> amount);
				} else if constexpr(form == Decoded::ROR) {
					operand2 = std::rotr(operand2, int(amount));
					shifter_carry = operand2 >> 31;
				} else if constexpr(form == Decoded::RRX) {
					shifter_carry = operand2 & 1;
					operand2 = (carry << 31) | (operand2 >> 1);
				} else if constexpr(form != Decoded::Register) {
					shift_by_register(ShiftType(form - Decoded::LSLByRegister), operand2,
					                  registers_.active[decoded.rs] & 0xff, shifter_carry);
				}
			}
			const uint32_t operand1 = opcode == MOV || opcode == MVN ? 0 : registers_.active[decoded.rn];
			const uint32_t result = operate<opcode>(operand1, operand2, carry);
			if constexpr(!is_test(opcode)) registers_.active[decoded.rd] = result;
			if constexpr(set_flags) {
				ARM::set_condition_codes<opcode>(registers_, operand1, operand2, result, carry, shifter_carry);
			}
			return true;
		}
	} else if constexpr(kind < Decoded::BlockTransferBase) {
		constexpr uint32_t dispatch_case = 0x40 | (kind - Decoded::SingleTransferBase);
		using Form = SingleTransferForm<dispatch_case>;
		if constexpr(Form::user_form || !requires(uint32_t word) { memory_.read_in_window(0, word, false); }) {
			return false; // (user forms decode as General)
		} else {
			// As single_data_transfer_in_window, with the fields found already.
			const uint32_t base = registers_.active[decoded.rn];
			const uint32_t offset =
			    Form::register_offset ? registers_.active[decoded.rm] << decoded.amount : decoded.value;
			const uint32_t moved_base = Form::add ? base + offset : base - offset;
			const uint32_t address = Form::pre_indexed ? moved_base : base;
			const bool trans = fetch_as_user_;
			if constexpr(Form::load) {
				uint32_t value;
				if(!load_in_window<Form::byte, true>(address, trans, value)) return false;
				registers_.active[decoded.rd] = value;
				if constexpr(Form::write_back) {
					if(decoded.rd != decoded.rn) registers_.active[decoded.rn] = moved_base;
				}
			} else {
				using IntT = std::conditional_t<Form::byte, uint8_t, uint32_t>;
				uint8_t *host;
				if(!memory_.template write_host_in_window<IntT, true>(address, trans, host)) return false;
				if(reinterpret_cast<uintptr_t>(host) - pipeline < 8) return false;
				const IntT value = IntT(registers_.active[decoded.rd]);
				std::memcpy(host, &value, sizeof(value));
				if constexpr(Form::write_back) registers_.active[decoded.rn] = moved_base;
			}
			return true;
		}
	} else {
		static_assert(kind < Decoded::Branch);
		constexpr uint32_t dispatch_case = 0x80 | (kind - Decoded::BlockTransferBase);
		constexpr bool pre_indexed = dispatch_case & 0x10;
		constexpr bool increment = dispatch_case & 0x08;
		constexpr bool s_bit = dispatch_case & 0x04;
		constexpr bool write_back = dispatch_case & 0x02;
		constexpr bool load = dispatch_case & 0x01;
		if constexpr(s_bit || !requires { memory_.template block_in_window<true>(0, 0, false); }) {
			return false; // (S-bit forms decode as General)
		} else {
			// As block_data_transfer_in_memory, with the fields, the list's length and its registers in
			// order found already.
			const uint32_t base = registers_.active[decoded.rn];
			const uint32_t span = decoded.amount;
			if(!span) __builtin_unreachable();
			const uint32_t lowest =
			    increment ? (pre_indexed ? base + 4 : base) : (pre_indexed ? base - span : base - span + 4);
			uint8_t *host;
			if(!memory_.template block_host_in_window<!load, true>(lowest, span, fetch_as_user_, host)) return false;
			if constexpr(!load) {
				const uintptr_t first = reinterpret_cast<uintptr_t>(host);
				if(first < pipeline + 8 && pipeline < first + span) return false;
			}

			// The words, by a switch into a run of copies that each know their place from the end.
			uint64_t registers = decoded.registers;
			uint8_t *const end = host + span;
#define VYBRM_ARM_MOVE(place)                                                                                          \
	{                                                                                                                  \
		uint32_t &reg = registers_.active[registers & 0xf];                                                            \
		registers >>= 4;                                                                                               \
		if constexpr(load) {                                                                                           \
			std::memcpy(&reg, end - place * 4, sizeof(uint32_t));                                                      \
		} else {                                                                                                       \
			std::memcpy(end - place * 4, &reg, sizeof(uint32_t));                                                      \
		}                                                                                                              \
	}
			// clang-format off
			switch(span >> 2) {
			default: __builtin_unreachable();
			case 16: VYBRM_ARM_MOVE(16) [[fallthrough]]; case 15: VYBRM_ARM_MOVE(15) [[fallthrough]];
			case 14: VYBRM_ARM_MOVE(14) [[fallthrough]]; case 13: VYBRM_ARM_MOVE(13) [[fallthrough]];
			case 12: VYBRM_ARM_MOVE(12) [[fallthrough]]; case 11: VYBRM_ARM_MOVE(11) [[fallthrough]];
			case 10: VYBRM_ARM_MOVE(10) [[fallthrough]]; case 9: VYBRM_ARM_MOVE(9) [[fallthrough]];
			case 8: VYBRM_ARM_MOVE(8) [[fallthrough]]; case 7: VYBRM_ARM_MOVE(7) [[fallthrough]];
			case 6: VYBRM_ARM_MOVE(6) [[fallthrough]]; case 5: VYBRM_ARM_MOVE(5) [[fallthrough]];
			case 4: VYBRM_ARM_MOVE(4) [[fallthrough]]; case 3: VYBRM_ARM_MOVE(3) [[fallthrough]];
			case 2: VYBRM_ARM_MOVE(2) [[fallthrough]]; case 1: VYBRM_ARM_MOVE(1)
			}
#undef VYBRM_ARM_MOVE
			// clang-format on
			if constexpr(write_back) {
				const uint32_t final_base = increment ? base + span : base - span;
				if constexpr(load) {
					// A load whose list holds the base leaves the loaded value there.
					if(!decoded.rs) registers_.active[decoded.rn] = final_base;
				} else {
					// Write-back comes before the transfers, so a base listed after the first register
					// stores its written-back value.
					if(decoded.rs > 1) std::memcpy(host + (decoded.rs - 1) * 4, &final_base, sizeof(uint32_t));
					registers_.active[decoded.rn] = final_base;
				}
			}
			return true;
		}
	}
}

} // namespace InstructionSet::ARM
