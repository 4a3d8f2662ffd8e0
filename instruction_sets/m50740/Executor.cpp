// How the executor runs.
//
// The 740 family's instructions are short and the IIgs firmware spends its life in small polling loops,
// so the executor does as little as possible per instruction. Each opcode's performer (one function
// per pair of operation and addressing mode, chosen when the executor is built) is compiled with its
// operand fetch, cycle count and operation inlined; the run loop only indexes the table.
//
// Finding the next opcode is also taken out of the loop: `set_program_counter` finds the straight-line
// run of code from the new PC up to the first instruction after which the next byte cannot follow
// (BRA, BRK, JMP, RTI, RTS), as a list of its opcodes. A branch not taken goes on to the next opcode of
// the run; every transfer of control calls `set_program_counter` again. Nothing can write above RAM, so
// a run that starts there is decoded the first time control reaches it and kept: the firmware's polling
// loops, which branch back on every pass, cost a lookup per pass rather than a decode. A run in RAM is
// decoded afresh each time. Operands are read from memory as each instruction runs.
//
// Time: `spend_cycles` charges each instruction before the instruction touches anything, and moves the
// timers in closed form, so the port handler, brought up to date before each register access, sees
// the clock at the end of the instruction making the access. A timer underflow sets its request bit;
// requests are accepted only between instructions, so no performer ever has its PC moved under it, and
// one that is raised while masked stays pending until it is accepted or the firmware clears it.

#include "instruction_sets/m50740/Executor.hpp"

#include "instruction_sets/m50740/Decoder.hpp"
#include "instruction_sets/m50740/Implementation/PerformerTable.hpp"
#include "utility/MemoryFill.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace InstructionSet::M50740;

namespace {

constexpr uint16_t ExternalVector = 0x1ff4;
constexpr uint16_t Timer2Vector = 0x1ff6;
constexpr uint16_t Timer1Vector = 0x1ff8;
constexpr uint16_t TimerXVector = 0x1ffa;
constexpr uint16_t ResetVector = 0x1ffe;

// Request bits; each interrupt's enable bit is the bit below its request.
constexpr uint8_t ExternalRequest = 0x02; // interrupt control
constexpr uint8_t Timer2Request = 0x08;   // interrupt control
constexpr uint8_t Timer1Request = 0x20;   // interrupt control
constexpr uint8_t TimerXRequest = 0x80;   // timer control

// Timer control: timer X counts only while none of these is set.
constexpr uint8_t TimerXHalted = 0x2c;

constexpr int ROMSize = 4096;
constexpr size_t RAMSize = 0x60;

// A bound on the runs kept: far more than any firmware's branch targets need, and reached only by code
// that jumps to thousands of places, after which the runs are decoded afresh.
constexpr size_t MaxKeptOpcodes = 256 * 1024;

} // namespace

Executor::Executor(PortHandler &handler) : kept_run_index_(sizeof(memory_)), port_handler_(handler) {
	const auto &table = PerformerTable::table();
	for(int opcode = 0; opcode < 256; opcode++) {
		const Instruction instruction = decode(uint8_t(opcode));
		performers_[size_t(opcode)] =
		    instruction.operation == Operation::Invalid
		        ? table[size_t(Operation::NOP) - 1][size_t(AddressingMode::Implied)]
		        : table[size_t(instruction.operation) - 1][size_t(instruction.addressing_mode)];
	}

	// RAM powers up holding whatever it settles to; the unfilled ROM area reads as 0xFF.
	Memory::FillWithRandom(memory_, sizeof(memory_));
	std::memset(&memory_[0x100], 0xff, sizeof(memory_) - 0x100);
}

void Executor::set_rom(const std::vector<uint8_t> &rom) {
	const size_t size = std::min(rom.size(), size_t(ROMSize));
	if(size) std::memcpy(&memory_[sizeof(memory_) - size], rom.data(), size);
	forget_runs();
	set_program_counter(uint16_t(memory_[ResetVector] | (memory_[ResetVector + 1] << 8)));
}

void Executor::run_for(Cycles cycles) {
	const int64_t total = cycle_remainder_ + cycles.as_integral();
	const int64_t executor_cycles = total / 4;
	cycle_remainder_ = total - executor_cycles * 4;

	cycles_remaining_ =
	    int32_t(std::clamp(int64_t(cycles_remaining_) + executor_cycles, int64_t(std::numeric_limits<int32_t>::min()),
	                       int64_t(std::numeric_limits<int32_t>::max())));

	while(cycles_remaining_ > 0) {
		if(interrupt_requested()) accept_interrupt();

		// A run that ends without a transfer (code that runs on into the top of memory) is followed by
		// whatever comes next, PC having wrapped to the bottom of the space.
		if(cache_position_ == run_length_) set_program_counter(program_counter_);
		performers_[run_[cache_position_++]](*this);
	}
}

void Executor::set_program_counter(uint16_t address) {
	program_counter_ = address;
	cache_position_ = 0;

	const size_t start = address & AddressMask;
	if(start < RAMSize) {
		ram_run_.clear();
		decode_run(start, ram_run_);
		run_ = ram_run_.data();
		run_length_ = ram_run_.size();
		return;
	}

	KeptRun &run = kept_run_index_[start];
	if(!run.length) {
		if(kept_runs_.size() > MaxKeptOpcodes) forget_runs();
		run.offset = uint32_t(kept_runs_.size());
		decode_run(start, kept_runs_);
		run.length = uint32_t(kept_runs_.size() - run.offset);
	}
	run_ = kept_runs_.data() + run.offset;
	run_length_ = run.length;
}

void Executor::decode_run(size_t start, std::vector<uint8_t> &opcodes) const {
	const size_t first = opcodes.size();
	Decoder decoder;
	size_t position = start;
	while(position < sizeof(memory_)) {
		const auto [length, instruction] = decoder.decode(&memory_[position], sizeof(memory_) - position);
		if(length <= 0) break;
		opcodes.push_back(instruction.opcode);
		position += size_t(length);
		if(ends_straight_line_run(instruction.operation)) break;
	}

	// The instruction at the start has its operand beyond 0x1FFF: run it anyway, its operand fetches
	// wrapping to 0x0000 as every fetch does, so that there is always a next instruction.
	if(opcodes.size() == first) opcodes.push_back(memory_[start]);
}

void Executor::forget_runs() {
	kept_runs_.clear();
	std::fill(kept_run_index_.begin(), kept_run_index_.end(), KeptRun{});
}

// MARK: - Flags.

uint8_t Executor::flags() const {
	return uint8_t((negative_result_ & 0x80) | ((overflow_result_ & 0x80) >> 1) | (index_mode_ << 5) |
	               (decimal_mode_ << 3) | interrupt_disable_ | (zero_result_ ? 0 : 0x02) | carry_);
}

void Executor::set_flags(uint8_t flags) {
	negative_result_ = flags;
	overflow_result_ = uint8_t(flags << 1);
	index_mode_ = (flags >> 5) & 1;
	decimal_mode_ = (flags >> 3) & 1;
	interrupt_disable_ = flags & 0x04;
	zero_result_ = (flags & 0x02) ? 0 : 1;
	carry_ = flags & 0x01;
}

// MARK: - Interrupts.

void Executor::set_external_interrupt_input(bool level) {
	if(level == interrupt_line_) return;
	interrupt_line_ = level;
	if(level) interrupt_control_ |= ExternalRequest;
}

void Executor::accept_interrupt() {
	// The data sheet's priorities follow the vectors: the higher the vector, the higher the priority.
	uint16_t vector;
	if(timer_control_ & (timer_control_ >> 1) & (TimerXRequest >> 1)) {
		timer_control_ &= ~TimerXRequest;
		vector = TimerXVector;
	} else {
		const uint8_t pending = interrupt_control_ & uint8_t(interrupt_control_ << 1);
		uint8_t request;
		if(pending & Timer1Request) {
			request = Timer1Request;
			vector = Timer1Vector;
		} else if(pending & Timer2Request) {
			request = Timer2Request;
			vector = Timer2Vector;
		} else {
			request = ExternalRequest;
			vector = ExternalVector;
		}
		interrupt_control_ &= ~request;
	}

	// Accepted between instructions, so PC is where the interrupted code resumes; RTI returns there.
	// As the 740 family does, acceptance clears the request and sets I, and the pushed P has B clear.
	push(uint8_t(program_counter_ >> 8));
	push(uint8_t(program_counter_));
	push(flags());
	interrupt_disable_ = 4;
	set_program_counter(uint16_t(memory_[vector] | (memory_[vector + 1] << 8)));
}

// MARK: - Timers.

int Executor::count_down(Timer &timer, int count) {
	const int result = timer.value - count;
	if(result >= 0) {
		timer.value = uint8_t(result);
		return 0;
	}

	// Each underflow reloads the latch; a latch of 0 counts through all 256 values.
	const int period = timer.reload_value ? timer.reload_value : 256;
	const int overshoot = -result;
	timer.value = uint8_t(timer.reload_value - overshoot % period);
	return overshoot / period + 1;
}

void Executor::count_timers(int prescaler_clocks) {
	const int underflows = count_down(prescaler_12_, prescaler_clocks);
	if(underflows) {
		// However often a timer underflowed, it has one request bit to set.
		if(count_down(timer1_, underflows)) interrupt_control_ |= Timer1Request;
		if(count_down(timer2_, underflows)) interrupt_control_ |= Timer2Request;
	}

	if(timer_control_ & TimerXHalted) return;
	const int x_underflows = count_down(prescaler_x_, prescaler_clocks);
	if(x_underflows && count_down(timer_x_, x_underflows)) timer_control_ |= TimerXRequest;
}

// MARK: - The register page.

uint8_t Executor::read_register(uint8_t address) {
	update_ports();

	switch(address) {
	case 0xe0:
	case 0xe2:
	case 0xe4:
	case 0xe8: {
		// Output pins read back the latch, input pins the levels outside.
		const int port = address == 0xe8 ? 3 : (address - 0xe0) >> 1;
		const uint8_t input = port_handler_.get_port_input(port);
		return uint8_t(((port_outputs_[port] ^ input) & port_directions_[port]) ^ input);
	}
	case 0xe1:
	case 0xe3:
	case 0xe5:
	case 0xe9:
		return port_directions_[address == 0xe9 ? 3 : (address - 0xe1) >> 1];

	case 0xf9:
		return prescaler_12_.value;
	case 0xfa:
		return timer1_.value;
	case 0xfb:
		return timer2_.value;
	case 0xfc:
		return prescaler_x_.value;
	case 0xfd:
		return timer_x_.value;
	case 0xfe:
		return interrupt_control_;
	case 0xff:
		return timer_control_;

	default:
		return (address >= 0xd0 && address < 0xe0) ? 0x00 : 0xff;
	}
}

void Executor::write_register(uint8_t address, uint8_t value) {
	update_ports();

	const auto set_timer = [value](Timer &timer) { timer.value = timer.reload_value = value; };
	switch(address) {
	case 0xe0:
	case 0xe2:
	case 0xe4:
	case 0xe8:
	case 0xe1:
	case 0xe3:
	case 0xe5:
	case 0xe9: {
		const int port = address >= 0xe8 ? 3 : (address - 0xe0) >> 1;
		if(address & 1) {
			port_directions_[port] = value;
		} else {
			port_outputs_[port] = value;
		}
		port_handler_.set_port_output(port, uint8_t(port_outputs_[port] | ~port_directions_[port]));
	} break;

	case 0xf9:
		set_timer(prescaler_12_);
		break;
	case 0xfa:
		set_timer(timer1_);
		break;
	case 0xfb:
		set_timer(timer2_);
		break;
	case 0xfc:
		set_timer(prescaler_x_);
		break;
	case 0xfd:
		set_timer(timer_x_);
		break;
	case 0xfe:
		interrupt_control_ = value;
		break;
	case 0xff:
		timer_control_ = value;
		break;

	default:
		break;
	}
}

// MARK: - Arithmetic.

void Executor::add_with_carry(uint8_t operand, uint8_t &accumulator) {
	const int a = accumulator;
	uint8_t result;
	if(!decimal_mode_) {
		const int sum = a + operand + carry_;
		result = uint8_t(sum);
		carry_ = uint8_t(sum >> 8);
		overflow_result_ = uint8_t((result ^ a) & (result ^ operand));
	} else {
		// Each nibble is adjusted in turn; V comes from the sum before its high digit is adjusted.
		int low = (a & 0x0f) + (operand & 0x0f) + carry_;
		if(low >= 10) low = ((low + 6) & 0x0f) + 0x10;
		const int sum = (a & 0xf0) + (operand & 0xf0) + low;
		overflow_result_ = uint8_t((sum ^ a) & (sum ^ operand));
		if(sum < 0xa0) {
			result = uint8_t(sum);
			carry_ = 0;
		} else {
			result = uint8_t(sum + 0x60);
			carry_ = 1;
		}
	}
	negative_result_ = zero_result_ = result;
	accumulator = result;
}

void Executor::subtract_with_borrow(uint8_t operand, uint8_t &accumulator) {
	const int a = accumulator;
	const int borrow = 1 - carry_;
	const int difference = a - operand - borrow;
	overflow_result_ = uint8_t((a ^ operand) & (a ^ difference));

	uint8_t result;
	if(!decimal_mode_) {
		result = uint8_t(difference);
		carry_ = difference >= 0;
	} else {
		int low = (a & 0x0f) - (operand & 0x0f) - borrow;
		if(low < 0) low -= 6;
		int high = (a & 0xf0) - (operand & 0xf0) + (low & 0x0f);
		if(low < 0) high -= 0x10;
		if(high < 0 || high > 0xf0) high -= 0x60;
		carry_ = high >= 0;
		result = uint8_t(high);
	}
	negative_result_ = zero_result_ = result;
	accumulator = result;
}
