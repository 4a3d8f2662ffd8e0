#pragma once

// The 65C816's registers, its bus state and its program table.
//
// Every instruction is a short program of one-byte micro-ops held in one shared vector; a table
// of 259 entries gives, for each opcode and for three fixed sequences, where its program starts
// (one program for an 8-bit and one for a 16-bit register width) and which operation it performs.
// Programs.cpp builds the table, Operations.hpp says what each operation does, Execution.hpp
// runs the micro-ops.

#include "processors/6502/MOS6502Esque.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace CPU::WDC65816 {

using CPU::MOS6502Esque::BusOperation;
using CPU::MOS6502Esque::Register;

static_assert(std::endian::native == std::endian::little,
              "the buffers hand the bus pointers to their bytes, which are little-endian within a 32-bit value");

// clang-format off
// Legend: PBR:PC is the program bank above PC; "next byte" of a buffer is the byte at its byte
// count, which then grows by one; "advances" moves data_address on by one within its increment
// mask (so an access wraps within a page, within a bank or not at all). The first group makes one
// bus cycle each; the rest make none and take no time.
enum class MicroOp : uint8_t {
	FetchOperandIncrementPC,     //  0 ProgramFetch at PBR:PC into the instruction buffer; PC + 1.
	FetchOperandKeepPC,          //  1 The same, PC unchanged.
	InternalAtPC,                //  2 InternalRead at PBR:PC.
	InternalAtPreviousPC,        //  3 InternalRead at PBR:PC - 1; after a direct address, skipped when D's low byte is 0.
	InternalAtLastAddress,       //  4 InternalRead at the previous cycle's address.
	FetchOpcodeIncrementPC,      //  5 OpcodeFetch at PBR:PC into the instruction buffer; PC + 1.
	ReadData,                    //  6 Read at data_address into the data buffer.
	ReadDataIncrement,           //  7 The same, then data_address advances.
	InternalAtUncarriedAddress,  //  8 The indexing cycle, at the address before the carry.
	InternalAtDataAddress,       //  9 InternalRead at data_address.
	FetchVector,                 // 10 VectorFetch at data_address into the data buffer.
	FetchVectorIncrement,        // 11 The same, then data_address advances.
	BlockMoveRead,               // 12 Read at source bank:X into data byte 0.
	BlockMoveInternal,           // 13 InternalRead at destination bank:Y.
	BlockMoveWrite,              // 14 Write of data byte 0 to destination bank:Y.
	WriteData,                   // 15 Write at data_address of the data byte at the read index, which then moves on.
	ModifyCycle,                 // 16 Emulation mode: InternalWrite of the unchanged operand; native: InternalRead.
	WriteDataIncrement,          // 17 WriteData, then data_address advances.
	WriteDataDecrement,          // 18 Write of the data buffer's top byte; data_address moves back.
	PushWrapped,                 // 19 Write of the data buffer's top byte at the stack address; S - 1.
	InternalAtStack,             // 20 InternalRead at the stack address.
	PullWrapped,                 // 21 S + 1; Read at the stack address into the data buffer.
	PullWrappedIfNative,         // 22 PullWrapped in native mode; nothing in emulation mode.
	PushUnwrapped,               // 23 As PushWrapped at 00:S, never wrapped into page 1.
	PullUnwrapped,               // 24 As PullWrapped at 00:S, never wrapped into page 1.
	AwaitException,              // 25 WAI and STP: Ready or Idle cycles at 0xffffff until the wait ends.

	AddressAbsolute,             // 26 data_address := DBR + instruction buffer.
	AddressAbsoluteBankZero,     // 27 data_address := 00:instruction buffer, wrapping within bank 0.
	AddressAbsoluteLong,         // 28 data_address := the 24-bit instruction buffer.
	AddressAbsoluteXProgramBank, // 29 data_address := PBR:(instruction buffer + X), wrapping within the bank.
	AddressAbsoluteLongX,        // 30 data_address := instruction buffer + X.
	AddressAbsoluteXRead,        // 31 DBR + instruction buffer + X; skips the indexing cycle if the page holds and X is 8 bits.
	AddressAbsoluteX,            // 32 The same, never skipping.
	AddressAbsoluteY,            // 33 As AddressAbsoluteX with Y.
	AddressAbsoluteYRead,        // 34 As AddressAbsoluteXRead with Y.
	AddressDirect,               // 35 data_address := 00:D + instruction buffer; skips the next micro-op if D's low byte is 0.
	AddressDirectUnwrapped,      // 36 The same, never wrapping within the page in emulation mode.
	AddressDirectXPointer,       // 37 The pointer address of (d,x).
	AddressIndirect,             // 38 data_address := DBR + data buffer.
	AddressIndirectLongY,        // 39 data_address := data buffer + Y.
	AddressIndirectLong,         // 40 data_address := data buffer.
	AddressDirectX,              // 41 data_address := 00:D + instruction buffer + X.
	AddressDirectY,              // 42 The same with Y.
	RelativeToData,              // 43 data buffer := PC + the 16-bit displacement.
	AddressStackRelative,        // 44 data_address := 00:stack address + instruction buffer.
	AddressIndirectY,            // 45 data_address := DBR + data buffer + Y.
	Perform,                     // 46 The table entry's operation.
	PCToData,                    // 47 data buffer := PC.
	DataToPC,                    // 48 PC := data buffer.
	InstructionToData,           // 49 data buffer := instruction buffer.
	DataToInstruction,           // 50 instruction buffer := data buffer; data buffer emptied.
	ProgramBankToData,           // 51 data buffer := PBR.
	AccumulatorToData,           // 52 data buffer := A at the accumulator's width.
	DataToAccumulator,           // 53 A := data buffer at the accumulator's width.
	ClearData,                   // 54 data buffer emptied.
	PrepareException,            // 55 P, PC and (native) PBR to the data buffer; I set, D clear.
	PickVector,                  // 56 The vector of the highest request standing now.
	LockMemory,                  // 57 Memory lock for the rest of the instruction.
	NextInstruction,             // 58 The instruction boundary: reset, exception or the next fetch.
	DecodeOpcode,                // 59 The opcode's program for the current widths.
};

// The operations that Perform carries out, named by their instructions; see Operations.hpp.
enum class Operation : uint8_t {
	ADC, AND, BIT, CMP, CPX, CPY, EOR, ORA, SBC, BITImmediate,
	LDA, LDX, LDY, PLB, PLD, PLP,
	STA, STX, STY, STZ, PHB, PHP, PHD, PHK,
	INC, DEC, ASL, LSR, ROL, ROR, TRB, TSB,
	MVN, MVP, REP, SEP,
	BCC, BCS, BEQ, BMI, BNE, BPL, BRA, BVC, BVS, BRL,
	CLC, CLD, CLI, CLV, DEX, DEY, INX, INY, NOP, SEC, SED, SEI,
	TAX, TAY, TCD, TCS, TDC, TSC, TSX, TXA, TXS, TXY, TYA, TYX,
	XCE, XBA, WDM, STP, WAI, RTI, JMPIndirect, JMP, JML, JSR, JSL, RTS, RTL,
};
// clang-format on

// Bits of the request word: what the machine asks of the processor.
struct Requests {
	static constexpr uint8_t Reset = 0x01;       // Power-on and the reset control.
	static constexpr uint8_t SecondReset = 0x02; // A further reset-class request, taken exactly as Reset.
	static constexpr uint8_t IRQ = 0x04;         // A level that follows the machine's interrupt line.
	static constexpr uint8_t NMI = 0x08;         // A latch, cleared when the NMI is taken.
	static constexpr uint8_t Abort = 0x10;       // A latch, cleared when the abort is taken.
	static constexpr uint8_t AnyReset = Reset | SecondReset;
	static constexpr uint8_t Unmaskable = AnyReset | NMI | Abort; // Sampled whatever I says.
};

// One operand buffer: a little-endian value of up to four bytes with a count of the bytes put in
// (reads fill it from byte 0 up; pushes take its top byte and shrink it) and a read index (writes
// take bytes from byte 0 up).
struct Buffer {
	uint32_t value = 0;
	uint8_t size = 0, read = 0;

	void clear() { value = 0, size = 0, read = 0; }
	uint8_t *byte(int index) { return reinterpret_cast<uint8_t *>(&value) + index; }
	uint8_t *next_input() { return byte(size++); }
	uint8_t *next_output() { return byte(read++); }
	uint8_t *preview_output() { return byte(read); }
	uint8_t *next_stack() { return byte(--size); }
	void set(uint32_t new_value, uint8_t new_size) { value = new_value, size = new_size, read = 0; }
};

// Everything an instruction may change, in one block so that an aborted instruction can be undone.
struct Registers {
	uint16_t pc = 0, s = 0, a = 0, x = 0, y = 0, direct = 0;
	uint32_t data_bank = 0, program_bank = 0; // Each already shifted into bits 16..23.

	// The flags, kept as separate components so that a result sets N and Z with two stores.
	uint8_t negative = 0;         // N is bit 7.
	uint8_t zero = 0;             // Z is set exactly when this is 0.
	uint8_t carry = 0;            // 0 or 1.
	uint8_t decimal = 0;          // 0 or 0x08.
	uint8_t overflow = 0;         // 0 or 0x40.
	uint8_t interrupt_enable = 0; // 4 while I is clear, 0 while it is set: ANDs straight into the requests.

	uint8_t emulation_flag = 1;   // Nonzero in emulation mode.
	uint8_t mx_flags[2] = {1, 1}; // M and X: 1 while the accumulator or the index registers are 8 bits wide.

	// The widths, as masks and shifts that the operations use without tests.
	uint16_t a_mask = 0x00ff;      // The accumulator bits an operation works on.
	uint16_t a_keep_mask = 0xff00; // The accumulator bits an 8-bit result leaves alone: B.
	uint16_t index_mask = 0x00ff;
	uint8_t m_shift = 0, x_shift = 0; // Bring a result's top byte to bits 0..7: 0 or 8.

	// Emulation mode keeps the stack, and the direct page where D's low byte is 0, within one page.
	uint16_t e_page_high = 0xff00, e_page_low = 0x00ff; // 0x0000 and 0xffff in native mode.

	uint16_t stack_address() const { return uint16_t((e_page_high & 0x0100) | (s & e_page_low)); }
	bool is_emulated() const { return emulation_flag; }

	// N and Z from a result at the accumulator's or the index registers' width, or at 16 bits.
	void set_nz(uint32_t result, int shift) {
		negative = uint8_t(uint16_t(result) >> shift);
		zero = uint8_t((uint16_t(result) >> shift) | result);
	}
	void set_nz_a(uint32_t result) { set_nz(result, m_shift); }
	void set_nz_index(uint32_t result) { set_nz(result, x_shift); }
	void set_nz16(uint32_t result) { set_nz(result, 8); }
	void set_nz8(uint8_t result) { negative = zero = result; }
};

struct ProgramTableEntry {
	uint16_t program_offsets[2] = {0xffff, 0xffff}; // [0] for a 16-bit width, [1] for 8 bits.
	Operation operation = Operation::NOP;
	uint8_t width_selector = 0; // Which of the M and X flags picks the program.
};

class ProcessorStorage {
public:
	ProcessorStorage();

	// Holds pointers into its own program vector: never copied or moved.
	ProcessorStorage(const ProcessorStorage &) = delete;
	ProcessorStorage &operator=(const ProcessorStorage &) = delete;

	// P as the processor pushes it: bits 4 and 5 read 1 in emulation mode, X and M in native mode.
	uint8_t get_status_byte() const;
	// PLP, RTI, REP and SEP. In native mode bits 4 and 5 set the widths; in emulation mode they
	// are ignored.
	void set_status_byte(uint8_t p);
	void switch_emulation_mode(bool emulated);
	// What a reset does to the registers when its vector is picked.
	void apply_reset_registers();

	// The fixed sequences, stored after the 256 opcodes.
	static constexpr std::size_t ExceptionEntry = 256, ResetEntry = 257, FetchDecodeEntry = 258;
	static constexpr std::size_t TableSize = 259;

protected:
	Registers registers_;
	Registers instruction_start_; // The registers as the current instruction found them.

	// The instruction in progress.
	uint16_t instruction_pc_ = 0;
	uint32_t instruction_bank_ = 0;
	Buffer instruction_buffer_, data_buffer_;

	uint32_t data_address_ = 0, increment_mask_ = 0xffffff, uncarried_address_ = 0;
	uint32_t last_address_ = 0; // Where the previous bus cycle was.
	uint8_t scratch_ = 0;       // Where internal cycles read to.

	// Requests: the machine's, and the sample of them taken before each bus cycle.
	uint8_t request_word_ = Requests::Reset;
	uint8_t pending_exceptions_ = Requests::Reset;
	uint8_t wait_mask_ = 0;
	bool in_exception_ = false;
	bool memory_lock_ = false;

	// The programs.
	std::vector<MicroOp> micro_ops_;
	ProgramTableEntry instructions_[TableSize];
	const MicroOp *next_op_ = nullptr;
	const MicroOp *fetch_decode_program_ = nullptr;
	const ProgramTableEntry *active_instruction_ = nullptr;
	int64_t cycles_left_ = 0;

	// data_address moves within its increment mask.
	void advance_data_address() {
		data_address_ = ((data_address_ + 1) & increment_mask_) | (data_address_ & ~increment_mask_);
	}
	void retreat_data_address() {
		data_address_ = ((data_address_ - 1) & increment_mask_) | (data_address_ & ~increment_mask_);
	}

	// The instruction boundary: reset, an exception or the next opcode, from the requests sampled
	// before the last bus cycle.
	void next_instruction() {
		// An abort belongs to the instruction during which it arrived, its last cycle included.
		pending_exceptions_ |= request_word_ & Requests::Abort;
		if(pending_exceptions_) {
			begin_exception();
		} else {
			in_exception_ = false;
			active_instruction_ = &instructions_[FetchDecodeEntry];
			next_op_ = fetch_decode_program_;
		}

		instruction_buffer_.clear();
		data_buffer_.clear();
		memory_lock_ = false;
		// In emulation mode S returns to page 1 at every boundary, whatever an instruction did to it.
		registers_.s = registers_.stack_address();
		instruction_pc_ = registers_.pc;
		instruction_bank_ = registers_.program_bank;
		instruction_start_ = registers_;
	}
	void begin_exception();
	void decode_opcode() {
		active_instruction_ = &instructions_[instruction_buffer_.value & 0xff];
		next_op_ =
		    &micro_ops_[active_instruction_->program_offsets[registers_.mx_flags[active_instruction_->width_selector]]];
		instruction_buffer_.clear();
	}
	void prepare_exception();
	void pick_vector();

	// The current entry's operation; Operations.hpp.
	inline void perform();

private:
	inline void add(uint32_t b);
	inline void subtract();
	inline void compare(uint16_t value, uint16_t mask, int shift);
	inline void branch(bool condition);
	inline void block_move(int direction);
	void set_widths();
	void set_index_width(bool eight_bits);
};

} // namespace CPU::WDC65816

#include "processors/65816/Implementation/Operations.hpp"
