// The 65C816's program table, built once per processor from one generator per addressing mode
// and per instruction with a program of its own.
//
// A generator is called once for the 8-bit and once for the 16-bit width and says its micro-ops
// in order; `install` appends both variants to the shared vector, each followed by a
// NextInstruction, drops the 16-bit copy when it equals the 8-bit one, and remembers the pair so
// that every opcode of one mode and access kind shares it. Cycle counts can be read straight off
// the programs: every micro-op up to AwaitException is one bus cycle; InternalAtPreviousPC after
// a direct-page address is the cycle that a nonzero low byte of D costs, and
// InternalAtUncarriedAddress after an indexed absolute address the indexing cycle.

#include "processors/65816/65816.hpp"

#include <algorithm>
#include <cassert>
#include <map>
#include <utility>

namespace CPU::WDC65816 {

namespace {

enum class AccessType { Read, Write };

struct Emitter {
	std::vector<MicroOp> &target;
	void operator()(std::initializer_list<MicroOp> ops) const { target.insert(target.end(), ops); }
};
using Generator = void (*)(AccessType, bool is8bit, const Emitter &);

using enum MicroOp;

// MARK: - The tails shared by the addressing modes.

void read_write(AccessType type, bool is8bit, const Emitter &emit) {
	if(type == AccessType::Read) {
		if(!is8bit) emit({ReadDataIncrement});
		emit({ReadData, Perform});
	} else {
		emit({Perform});
		if(!is8bit) emit({WriteDataIncrement});
		emit({WriteData});
	}
}

// 16 bits: low byte then high byte read, high byte (at the higher address) then low written.
void read_modify_write(bool is8bit, const Emitter &emit) {
	if(is8bit) {
		emit({LockMemory, ReadData, ModifyCycle, Perform, WriteData});
	} else {
		emit({LockMemory, ReadDataIncrement, ReadData, ModifyCycle, Perform, WriteDataDecrement, WriteData});
	}
}

// MARK: - Addressing modes.

// (d,x)
void direct_indexed_indirect(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirectXPointer, InternalAtPreviousPC, InternalAtPreviousPC, ReadDataIncrement,
	      ReadData, DataToInstruction, AddressAbsolute});
	read_write(type, is8bit, emit);
}

// d,s
void stack_relative(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, InternalAtPreviousPC, AddressStackRelative});
	read_write(type, is8bit, emit);
}

// d
void direct(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirect, InternalAtPreviousPC});
	read_write(type, is8bit, emit);
}
void direct_rmw(AccessType, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirect, InternalAtPreviousPC});
	read_modify_write(is8bit, emit);
}

// [d]
void direct_indirect_long(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirectUnwrapped, InternalAtPreviousPC, ReadDataIncrement, ReadDataIncrement,
	      ReadData, AddressIndirectLong});
	read_write(type, is8bit, emit);
}

// a
void absolute(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, AddressAbsolute});
	read_write(type, is8bit, emit);
}
void absolute_rmw(AccessType, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, AddressAbsolute});
	read_modify_write(is8bit, emit);
}

// al
void absolute_long(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, FetchOperandIncrementPC, AddressAbsoluteLong});
	read_write(type, is8bit, emit);
}

// (d),y: a write always takes the indexing cycle.
void direct_indirect_indexed(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirect, InternalAtPreviousPC, ReadDataIncrement, ReadData, DataToInstruction,
	      type == AccessType::Read ? AddressAbsoluteYRead : AddressAbsoluteY, InternalAtUncarriedAddress});
	read_write(type, is8bit, emit);
}

// (d)
void direct_indirect(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirect, InternalAtPreviousPC, ReadDataIncrement, ReadData, AddressIndirect});
	read_write(type, is8bit, emit);
}

// (d,s),y
void stack_relative_indirect_indexed(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, InternalAtPreviousPC, AddressStackRelative, ReadDataIncrement, ReadData,
	      InternalAtDataAddress, AddressIndirectY});
	read_write(type, is8bit, emit);
}

// d,x and d,y
void direct_x(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirectX, InternalAtPreviousPC, InternalAtPreviousPC});
	read_write(type, is8bit, emit);
}
void direct_x_rmw(AccessType, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirectX, InternalAtPreviousPC, InternalAtPreviousPC});
	read_modify_write(is8bit, emit);
}
void direct_y(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirectY, InternalAtPreviousPC, InternalAtPreviousPC});
	read_write(type, is8bit, emit);
}

// [d],y
void direct_indirect_long_y(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirectUnwrapped, InternalAtPreviousPC, ReadDataIncrement, ReadDataIncrement,
	      ReadData, AddressIndirectLongY});
	read_write(type, is8bit, emit);
}

// a,y and a,x: reads skip the indexing cycle when it is not needed; writes and modifies never.
void absolute_y(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC,
	      type == AccessType::Read ? AddressAbsoluteYRead : AddressAbsoluteY, InternalAtUncarriedAddress});
	read_write(type, is8bit, emit);
}
void absolute_x(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC,
	      type == AccessType::Read ? AddressAbsoluteXRead : AddressAbsoluteX, InternalAtUncarriedAddress});
	read_write(type, is8bit, emit);
}
void absolute_x_rmw(AccessType, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, AddressAbsoluteX, InternalAtUncarriedAddress});
	read_modify_write(is8bit, emit);
}

// al,x
void absolute_long_x(AccessType type, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, FetchOperandIncrementPC, AddressAbsoluteLongX});
	read_write(type, is8bit, emit);
}

// MARK: - Instructions with programs of their own.

// #: REP and SEP apart.
void immediate(AccessType, bool is8bit, const Emitter &emit) {
	emit({FetchOperandIncrementPC});
	if(!is8bit) emit({FetchOperandIncrementPC});
	emit({InstructionToData, Perform});
}
void rep_sep(AccessType, bool, const Emitter &emit) { emit({FetchOperandIncrementPC, InternalAtPreviousPC, Perform}); }

// ASL A, LSR A, ROL A, ROR A, INC A, DEC A.
void accumulator(AccessType, bool, const Emitter &emit) {
	emit({InternalAtPC, AccumulatorToData, Perform, DataToAccumulator});
}

// The flag operations, the register transfers, the index steps, XCE, NOP and WDM.
void implied(AccessType, bool, const Emitter &emit) { emit({InternalAtPC, Perform}); }
void xba(AccessType, bool, const Emitter &emit) { emit({InternalAtPC, InternalAtPC, Perform}); }

// PHA, PHX, PHY; PHP, PHB and PHK take the 8-bit program for both widths.
void push(AccessType, bool is8bit, const Emitter &emit) {
	emit({InternalAtPC, Perform, PushWrapped});
	if(!is8bit) emit({PushWrapped});
}
void phd(AccessType, bool, const Emitter &emit) { emit({InternalAtPC, Perform, PushUnwrapped, PushUnwrapped}); }

// PLA, PLX, PLY; PLP takes the 8-bit program for both widths.
void pull(AccessType, bool is8bit, const Emitter &emit) {
	emit({InternalAtPC, InternalAtPC, PullWrapped});
	if(!is8bit) emit({PullWrapped});
	emit({Perform});
}
// PLB, and PLD in its 16-bit form for both widths.
void pull_unwrapped(AccessType, bool is8bit, const Emitter &emit) {
	emit({InternalAtPC, InternalAtPC, PullUnwrapped});
	if(!is8bit) emit({PullUnwrapped});
	emit({Perform});
}
void plb(AccessType, bool, const Emitter &emit) { pull_unwrapped(AccessType::Read, true, emit); }

void pea(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, InstructionToData, PushUnwrapped, PushUnwrapped});
}
void pei(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, AddressDirectUnwrapped, InternalAtPreviousPC, ReadDataIncrement, ReadData,
	      PushUnwrapped, PushUnwrapped});
}
void per(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, InternalAtPreviousPC, RelativeToData, PushUnwrapped,
	      PushUnwrapped});
}

// The nine branches: Perform skips the next three micro-ops when not taken, and the first of them
// when taken unless an emulation-mode branch crosses a page.
void branch(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, Perform, InternalAtPreviousPC, InternalAtPreviousPC, DataToPC});
}
void brl(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, InternalAtPreviousPC, Perform});
}

// Jumps and calls fetch their last operand byte without moving PC past it, so a call pushes the
// address of its own last byte.
void jmp(AccessType, bool, const Emitter &emit) { emit({FetchOperandIncrementPC, FetchOperandKeepPC, Perform}); }
void jml(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, FetchOperandKeepPC, InstructionToData, Perform});
}
void jmp_indirect(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandKeepPC, AddressAbsoluteBankZero, ReadDataIncrement, ReadData, Perform});
}
void jmp_indexed_indirect(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandKeepPC, InternalAtPC, AddressAbsoluteXProgramBank, ReadDataIncrement,
	      ReadData, Perform});
}
void jml_indirect(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandKeepPC, AddressAbsoluteBankZero, ReadDataIncrement, ReadDataIncrement,
	      ReadData, Perform});
}
void jsr(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandKeepPC, InternalAtPC, Perform, PushWrapped, PushWrapped});
}
void jsl(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, ProgramBankToData, PushUnwrapped, InternalAtLastAddress,
	      FetchOperandKeepPC, AddressAbsolute, Perform, PushUnwrapped, PushUnwrapped});
}
void jsr_indexed_indirect(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, PCToData, PushUnwrapped, PushUnwrapped, FetchOperandKeepPC, InternalAtPC,
	      AddressAbsoluteXProgramBank, ReadDataIncrement, ReadData, Perform});
}
void rts(AccessType, bool, const Emitter &emit) {
	emit({InternalAtPC, InternalAtPC, PullWrapped, PullWrapped, InternalAtLastAddress, Perform});
}
void rtl(AccessType, bool, const Emitter &emit) {
	emit({InternalAtPC, InternalAtPC, PullUnwrapped, PullUnwrapped, PullUnwrapped, Perform});
}
void rti(AccessType, bool, const Emitter &emit) {
	emit({InternalAtPC, InternalAtPC, PullWrapped, PullWrapped, PullWrapped, PullWrappedIfNative, Perform});
}

// BRK and COP: PrepareException skips the program bank's push in emulation mode.
void brk_cop(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, PrepareException, PushWrapped, PushWrapped, PushWrapped, PickVector, PushWrapped,
	      FetchVectorIncrement, FetchVector, Perform});
}

void block_move(AccessType, bool, const Emitter &emit) {
	emit({FetchOperandIncrementPC, FetchOperandIncrementPC, BlockMoveRead, BlockMoveWrite, BlockMoveInternal,
	      BlockMoveInternal, Perform});
}

void wai_stp(AccessType, bool, const Emitter &emit) { emit({Perform, InternalAtPC, InternalAtPC, AwaitException}); }

// IRQ, NMI and abort push; a reset makes reads where they would write and leaves S as it was.
template <MicroOp stack_op> void exception(AccessType, bool, const Emitter &emit) {
	emit({InternalAtPreviousPC, InternalAtPreviousPC, PrepareException, stack_op, stack_op, stack_op, PickVector,
	      stack_op, ClearData, FetchVectorIncrement, FetchVector, Perform});
}

// MARK: - The opcode matrix.

struct Row {
	Generator generator;
	AccessType type;
	Operation operation;
};

using enum Operation;
constexpr AccessType R = AccessType::Read, W = AccessType::Write;

// clang-format off
constexpr Row opcodes[256] = {
	/* 0x00 */ {brk_cop, R, JMPIndirect},              {direct_indexed_indirect, R, ORA},
	/* 0x02 */ {brk_cop, R, JMPIndirect},              {stack_relative, R, ORA},
	/* 0x04 */ {direct_rmw, R, TSB},                   {direct, R, ORA},
	/* 0x06 */ {direct_rmw, R, ASL},                   {direct_indirect_long, R, ORA},
	/* 0x08 */ {push, R, PHP},                         {immediate, R, ORA},
	/* 0x0a */ {accumulator, R, ASL},                  {phd, R, PHD},
	/* 0x0c */ {absolute_rmw, R, TSB},                 {absolute, R, ORA},
	/* 0x0e */ {absolute_rmw, R, ASL},                 {absolute_long, R, ORA},

	/* 0x10 */ {branch, R, BPL},                       {direct_indirect_indexed, R, ORA},
	/* 0x12 */ {direct_indirect, R, ORA},              {stack_relative_indirect_indexed, R, ORA},
	/* 0x14 */ {direct_rmw, R, TRB},                   {direct_x, R, ORA},
	/* 0x16 */ {direct_x_rmw, R, ASL},                 {direct_indirect_long_y, R, ORA},
	/* 0x18 */ {implied, R, CLC},                      {absolute_y, R, ORA},
	/* 0x1a */ {accumulator, R, INC},                  {implied, R, TCS},
	/* 0x1c */ {absolute_rmw, R, TRB},                 {absolute_x, R, ORA},
	/* 0x1e */ {absolute_x_rmw, R, ASL},               {absolute_long_x, R, ORA},

	/* 0x20 */ {jsr, R, JSR},                          {direct_indexed_indirect, R, AND},
	/* 0x22 */ {jsl, R, JSL},                          {stack_relative, R, AND},
	/* 0x24 */ {direct, R, BIT},                       {direct, R, AND},
	/* 0x26 */ {direct_rmw, R, ROL},                   {direct_indirect_long, R, AND},
	/* 0x28 */ {pull, R, PLP},                         {immediate, R, AND},
	/* 0x2a */ {accumulator, R, ROL},                  {pull_unwrapped, R, PLD},
	/* 0x2c */ {absolute, R, BIT},                     {absolute, R, AND},
	/* 0x2e */ {absolute_rmw, R, ROL},                 {absolute_long, R, AND},

	/* 0x30 */ {branch, R, BMI},                       {direct_indirect_indexed, R, AND},
	/* 0x32 */ {direct_indirect, R, AND},              {stack_relative_indirect_indexed, R, AND},
	/* 0x34 */ {direct_x, R, BIT},                     {direct_x, R, AND},
	/* 0x36 */ {direct_x_rmw, R, ROL},                 {direct_indirect_long_y, R, AND},
	/* 0x38 */ {implied, R, SEC},                      {absolute_y, R, AND},
	/* 0x3a */ {accumulator, R, DEC},                  {implied, R, TSC},
	/* 0x3c */ {absolute_x, R, BIT},                   {absolute_x, R, AND},
	/* 0x3e */ {absolute_x_rmw, R, ROL},               {absolute_long_x, R, AND},

	/* 0x40 */ {rti, R, RTI},                          {direct_indexed_indirect, R, EOR},
	/* 0x42 */ {implied, R, WDM},                      {stack_relative, R, EOR},
	/* 0x44 */ {block_move, R, MVP},                   {direct, R, EOR},
	/* 0x46 */ {direct_rmw, R, LSR},                   {direct_indirect_long, R, EOR},
	/* 0x48 */ {push, R, STA},                         {immediate, R, EOR},
	/* 0x4a */ {accumulator, R, LSR},                  {push, R, PHK},
	/* 0x4c */ {jmp, R, JMP},                          {absolute, R, EOR},
	/* 0x4e */ {absolute_rmw, R, LSR},                 {absolute_long, R, EOR},

	/* 0x50 */ {branch, R, BVC},                       {direct_indirect_indexed, R, EOR},
	/* 0x52 */ {direct_indirect, R, EOR},              {stack_relative_indirect_indexed, R, EOR},
	/* 0x54 */ {block_move, R, MVN},                   {direct_x, R, EOR},
	/* 0x56 */ {direct_x_rmw, R, LSR},                 {direct_indirect_long_y, R, EOR},
	/* 0x58 */ {implied, R, CLI},                      {absolute_y, R, EOR},
	/* 0x5a */ {push, R, STY},                         {implied, R, TCD},
	/* 0x5c */ {jml, R, JML},                          {absolute_x, R, EOR},
	/* 0x5e */ {absolute_x_rmw, R, LSR},               {absolute_long_x, R, EOR},

	/* 0x60 */ {rts, R, RTS},                          {direct_indexed_indirect, R, ADC},
	/* 0x62 */ {per, R, NOP},                          {stack_relative, R, ADC},
	/* 0x64 */ {direct, W, STZ},                       {direct, R, ADC},
	/* 0x66 */ {direct_rmw, R, ROR},                   {direct_indirect_long, R, ADC},
	/* 0x68 */ {pull, R, LDA},                         {immediate, R, ADC},
	/* 0x6a */ {accumulator, R, ROR},                  {rtl, R, RTL},
	/* 0x6c */ {jmp_indirect, R, JMPIndirect},         {absolute, R, ADC},
	/* 0x6e */ {absolute_rmw, R, ROR},                 {absolute_long, R, ADC},

	/* 0x70 */ {branch, R, BVS},                       {direct_indirect_indexed, R, ADC},
	/* 0x72 */ {direct_indirect, R, ADC},              {stack_relative_indirect_indexed, R, ADC},
	/* 0x74 */ {direct_x, W, STZ},                     {direct_x, R, ADC},
	/* 0x76 */ {direct_x_rmw, R, ROR},                 {direct_indirect_long_y, R, ADC},
	/* 0x78 */ {implied, R, SEI},                      {absolute_y, R, ADC},
	/* 0x7a */ {pull, R, LDY},                         {implied, R, TDC},
	/* 0x7c */ {jmp_indexed_indirect, R, JMPIndirect}, {absolute_x, R, ADC},
	/* 0x7e */ {absolute_x_rmw, R, ROR},               {absolute_long_x, R, ADC},

	/* 0x80 */ {branch, R, BRA},                       {direct_indexed_indirect, W, STA},
	/* 0x82 */ {brl, R, BRL},                          {stack_relative, W, STA},
	/* 0x84 */ {direct, W, STY},                       {direct, W, STA},
	/* 0x86 */ {direct, W, STX},                       {direct_indirect_long, W, STA},
	/* 0x88 */ {implied, R, DEY},                      {immediate, R, BITImmediate},
	/* 0x8a */ {implied, R, TXA},                      {push, R, PHB},
	/* 0x8c */ {absolute, W, STY},                     {absolute, W, STA},
	/* 0x8e */ {absolute, W, STX},                     {absolute_long, W, STA},

	/* 0x90 */ {branch, R, BCC},                       {direct_indirect_indexed, W, STA},
	/* 0x92 */ {direct_indirect, W, STA},              {stack_relative_indirect_indexed, W, STA},
	/* 0x94 */ {direct_x, W, STY},                     {direct_x, W, STA},
	/* 0x96 */ {direct_y, W, STX},                     {direct_indirect_long_y, W, STA},
	/* 0x98 */ {implied, R, TYA},                      {absolute_y, W, STA},
	/* 0x9a */ {implied, R, TXS},                      {implied, R, TXY},
	/* 0x9c */ {absolute, W, STZ},                     {absolute_x, W, STA},
	/* 0x9e */ {absolute_x, W, STZ},                   {absolute_long_x, W, STA},

	/* 0xa0 */ {immediate, R, LDY},                    {direct_indexed_indirect, R, LDA},
	/* 0xa2 */ {immediate, R, LDX},                    {stack_relative, R, LDA},
	/* 0xa4 */ {direct, R, LDY},                       {direct, R, LDA},
	/* 0xa6 */ {direct, R, LDX},                       {direct_indirect_long, R, LDA},
	/* 0xa8 */ {implied, R, TAY},                      {immediate, R, LDA},
	/* 0xaa */ {implied, R, TAX},                      {plb, R, PLB},
	/* 0xac */ {absolute, R, LDY},                     {absolute, R, LDA},
	/* 0xae */ {absolute, R, LDX},                     {absolute_long, R, LDA},

	/* 0xb0 */ {branch, R, BCS},                       {direct_indirect_indexed, R, LDA},
	/* 0xb2 */ {direct_indirect, R, LDA},              {stack_relative_indirect_indexed, R, LDA},
	/* 0xb4 */ {direct_x, R, LDY},                     {direct_x, R, LDA},
	/* 0xb6 */ {direct_y, R, LDX},                     {direct_indirect_long_y, R, LDA},
	/* 0xb8 */ {implied, R, CLV},                      {absolute_y, R, LDA},
	/* 0xba */ {implied, R, TSX},                      {implied, R, TYX},
	/* 0xbc */ {absolute_x, R, LDY},                   {absolute_x, R, LDA},
	/* 0xbe */ {absolute_y, R, LDX},                   {absolute_long_x, R, LDA},

	/* 0xc0 */ {immediate, R, CPY},                    {direct_indexed_indirect, R, CMP},
	/* 0xc2 */ {rep_sep, R, REP},                      {stack_relative, R, CMP},
	/* 0xc4 */ {direct, R, CPY},                       {direct, R, CMP},
	/* 0xc6 */ {direct_rmw, R, DEC},                   {direct_indirect_long, R, CMP},
	/* 0xc8 */ {implied, R, INY},                      {immediate, R, CMP},
	/* 0xca */ {implied, R, DEX},                      {wai_stp, R, WAI},
	/* 0xcc */ {absolute, R, CPY},                     {absolute, R, CMP},
	/* 0xce */ {absolute_rmw, R, DEC},                 {absolute_long, R, CMP},

	/* 0xd0 */ {branch, R, BNE},                       {direct_indirect_indexed, R, CMP},
	/* 0xd2 */ {direct_indirect, R, CMP},              {stack_relative_indirect_indexed, R, CMP},
	/* 0xd4 */ {pei, R, NOP},                          {direct_x, R, CMP},
	/* 0xd6 */ {direct_x_rmw, R, DEC},                 {direct_indirect_long_y, R, CMP},
	/* 0xd8 */ {implied, R, CLD},                      {absolute_y, R, CMP},
	/* 0xda */ {push, R, STX},                         {wai_stp, R, STP},
	/* 0xdc */ {jml_indirect, R, JML},                 {absolute_x, R, CMP},
	/* 0xde */ {absolute_x_rmw, R, DEC},               {absolute_long_x, R, CMP},

	/* 0xe0 */ {immediate, R, CPX},                    {direct_indexed_indirect, R, SBC},
	/* 0xe2 */ {rep_sep, R, SEP},                      {stack_relative, R, SBC},
	/* 0xe4 */ {direct, R, CPX},                       {direct, R, SBC},
	/* 0xe6 */ {direct_rmw, R, INC},                   {direct_indirect_long, R, SBC},
	/* 0xe8 */ {implied, R, INX},                      {immediate, R, SBC},
	/* 0xea */ {implied, R, NOP},                      {xba, R, XBA},
	/* 0xec */ {absolute, R, CPX},                     {absolute, R, SBC},
	/* 0xee */ {absolute_rmw, R, INC},                 {absolute_long, R, SBC},

	/* 0xf0 */ {branch, R, BEQ},                       {direct_indirect_indexed, R, SBC},
	/* 0xf2 */ {direct_indirect, R, SBC},              {stack_relative_indirect_indexed, R, SBC},
	/* 0xf4 */ {pea, R, NOP},                          {direct_x, R, SBC},
	/* 0xf6 */ {direct_x_rmw, R, INC},                 {direct_indirect_long_y, R, SBC},
	/* 0xf8 */ {implied, R, SED},                      {absolute_y, R, SBC},
	/* 0xfa */ {pull, R, LDX},                         {implied, R, XCE},
	/* 0xfc */ {jsr_indexed_indirect, R, JMPIndirect}, {absolute_x, R, SBC},
	/* 0xfe */ {absolute_x_rmw, R, INC},               {absolute_long_x, R, SBC},
};
// clang-format on

bool uses_index_width(Operation operation) {
	return operation == CPX || operation == CPY || operation == LDX || operation == LDY || operation == STX ||
	       operation == STY;
}

} // namespace

class ProcessorStorageConstructor {
public:
	explicit ProcessorStorageConstructor(std::vector<MicroOp> &micro_ops) : micro_ops_(micro_ops) {}

	// The 8-bit and 16-bit offsets of the generator's programs, installed once per access type.
	std::pair<uint16_t, uint16_t> install(Generator generator, AccessType type) {
		const auto key = std::make_pair(type, generator);
		if(const auto existing = installed_.find(key); existing != installed_.end()) return existing->second;

		const Emitter emit{micro_ops_};
		const auto eight_bit = uint16_t(micro_ops_.size());
		generator(type, true, emit);
		micro_ops_.push_back(MicroOp::NextInstruction);

		auto sixteen_bit = uint16_t(micro_ops_.size());
		generator(type, false, emit);
		micro_ops_.push_back(MicroOp::NextInstruction);

		const auto length = std::size_t(sixteen_bit - eight_bit);
		if(micro_ops_.size() - sixteen_bit == length &&
		   std::equal(micro_ops_.begin() + eight_bit, micro_ops_.begin() + sixteen_bit,
		              micro_ops_.begin() + sixteen_bit)) {
			micro_ops_.resize(sixteen_bit);
			sixteen_bit = eight_bit;
		}

		const auto offsets = std::make_pair(eight_bit, sixteen_bit);
		installed_[key] = offsets;
		return offsets;
	}

private:
	std::vector<MicroOp> &micro_ops_;
	std::map<std::pair<AccessType, Generator>, std::pair<uint16_t, uint16_t>> installed_;
};

ProcessorStorage::ProcessorStorage() {
	micro_ops_.reserve(1024);
	ProcessorStorageConstructor constructor(micro_ops_);

	for(std::size_t opcode = 0; opcode < 256; ++opcode) {
		const Row &row = opcodes[opcode];
		auto [eight_bit, sixteen_bit] = constructor.install(row.generator, row.type);

		// The status, bank and direct-page pushes and pulls have one width whatever M says.
		switch(opcode) {
		case 0x08: // PHP
		case 0x28: // PLP
		case 0x4b: // PHK
		case 0x8b: // PHB
			sixteen_bit = eight_bit;
			break;
		case 0x2b: // PLD
			eight_bit = sixteen_bit;
			break;
		default:
			break;
		}

		auto &entry = instructions_[opcode];
		entry.program_offsets[0] = sixteen_bit;
		entry.program_offsets[1] = eight_bit;
		entry.operation = row.operation;
		entry.width_selector = uses_index_width(row.operation) ? 1 : 0;
	}

	const auto install_fixed = [&](std::size_t index, Generator generator) {
		const auto offset = constructor.install(generator, AccessType::Read).first;
		instructions_[index].program_offsets[0] = instructions_[index].program_offsets[1] = offset;
		instructions_[index].operation = JMPIndirect;
	};
	install_fixed(ExceptionEntry, exception<PushWrapped>);
	install_fixed(ResetEntry, exception<InternalAtStack>);

	auto &fetch_decode = instructions_[FetchDecodeEntry];
	fetch_decode.program_offsets[0] = fetch_decode.program_offsets[1] = uint16_t(micro_ops_.size());
	fetch_decode.operation = NOP;
	micro_ops_.push_back(FetchOpcodeIncrementPC);
	micro_ops_.push_back(DecodeOpcode);
	assert(micro_ops_.size() <= 1024);
	fetch_decode_program_ = &micro_ops_[fetch_decode.program_offsets[0]];

	// Power-on: the first micro-op is an instruction boundary, which finds the reset pending.
	next_op_ = &micro_ops_[0];
	while(*next_op_ != NextInstruction)
		++next_op_;
	active_instruction_ = &instructions_[FetchDecodeEntry];
}

} // namespace CPU::WDC65816
