#pragma once

#include "instruction_sets/m50740/Instruction.hpp"
#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The Mitsubishi M50740, a 740-family microcontroller: 8 KB of address space holding 96 bytes of RAM,
// a page of registers and a mask ROM at the top, four eight-bit ports, three eight-bit timers fed by two
// prescalers, and an external interrupt input. The Apple IIgs runs its keyboard and mouse firmware on it.
//
// Unlike the library's other processors this is not a template over a bus: all of the chip's memory
// lives inside it, and the only way out is its port handler.
//
// Address map of data accesses (instruction and pointer bytes are read straight from memory):
//	0x00..0x5F    RAM; the stack lives here too, at S itself (page 0, not page 1 as on a 6502)
//	0x60..0xCF    read 0xFF; 0xD0..0xDF read 0x00; writes go nowhere
//	0xE0/E1       port 0 data / direction     0xE2/E3  port 1     0xE4/E5  port 2     0xE8/E9  port 3
//	0xF9          prescaler 12                0xFA     timer 1    0xFB     timer 2
//	0xFC          prescaler X                 0xFD     timer X
//	0xFE          interrupt control: 0x01/0x02 external enable/request, 0x04/0x08 timer 2, 0x10/0x20 timer 1
//	0xFF          timer control: 0x0C timer X mode (counts only while 0), 0x20 timer X stop,
//	              0x40/0x80 timer X enable/request
//	0x0100..0x1FFF  the ROM at the top, 0xFF below it; writes are dropped
// Every address is taken modulo 0x2000. A write to a timer sets both its count and its reload latch;
// a read gives the count.
//
// Vectors: 0x1FF4 external interrupt and BRK, 0x1FF6 timer 2, 0x1FF8 timer 1, 0x1FFA timer X, 0x1FFE reset.
// A request whose enable bit is set is accepted between instructions while I is clear, the higher
// vector first: PC and P (B clear) are pushed, I is set and the request bit cleared. A request raised
// while masked stays latched until it is accepted or the firmware clears it.
//
// Port handler contract. The executor calls, on the thread that runs it and only from inside `run_for`:
//
//	run_ports_for(cycles)     before every data access to 0x60..0xFF, with the executor cycles spent since
//	                          the previous call; the instruction making the access has already been charged
//	set_port_output(port, v)  after every write of a port's data or direction register, changed or not;
//	                          v is the latch with every input pin shown as 1 (latch OR NOT direction)
//	get_port_input(port)      on every read of a port's data register: the levels on its pins; only the
//	                          bits of input pins are used
//
// The handler may call `get_port_direction` from within those calls. Nothing is called at construction.
// Not modelled: STP, FST and SLW leave the clock running at its one rate, and entering an interrupt
// takes no cycles of its own.
namespace InstructionSet::M50740 {

class PortHandler {
public:
	virtual ~PortHandler() = default;
	virtual void run_ports_for(int64_t cycles) = 0;
	virtual void set_port_output(int port, uint8_t value) = 0;
	virtual uint8_t get_port_input(int port) = 0;
};

class Executor;
using Performer = void (*)(Executor &);

class Executor {
public:
	// Builds a powered-on chip: registers cleared, I set, every pin an input, timers at 0xFF, RAM random.
	// The handler must outlive the executor.
	explicit Executor(PortHandler &handler);
	Executor(const Executor &) = delete;
	Executor &operator=(const Executor &) = delete;

	// Loads up to 4096 bytes so that they end at 0x1FFF, then starts at the reset vector. Registers,
	// timers and ports are left as they are.
	void set_rom(const std::vector<uint8_t> &rom);

	// Runs for `cycles` of the input clock, four of which make one executor cycle. Whole instructions
	// only: the overrun of the last one is paid from the next call.
	void run_for(Cycles cycles);

	// The level of the external interrupt pin; a rising edge raises the external interrupt request.
	void set_external_interrupt_input(bool level);

	uint8_t get_port_direction(int port) const { return port_directions_[port & 3]; }

	// Side-effect-free views, for tests and debugging.
	uint16_t program_counter() const { return program_counter_; }
	uint8_t a() const { return a_; }
	uint8_t x() const { return x_; }
	uint8_t y() const { return y_; }
	uint8_t s() const { return s_; }
	uint8_t flags() const;
	uint8_t interrupt_control() const { return interrupt_control_; }
	uint8_t timer_control() const { return timer_control_; }
	// The memory array itself: RAM, the (unused) bytes beneath the register page, and the ROM area.
	uint8_t peek(uint16_t address) const { return memory_[address & AddressMask]; }
	int32_t cycles_remaining() const { return cycles_remaining_; }

private:
	static constexpr uint16_t AddressMask = 0x1fff;

	// A down-counter and its reload latch.
	struct Timer {
		uint8_t value = 0xff;
		uint8_t reload_value = 0xff;
	};

	template <Operation operation, AddressingMode mode> void perform();
	template <Operation operation, AddressingMode mode> static void performer(Executor &executor) {
		executor.perform<operation, mode>();
	}
	friend struct PerformerTable;

	// Data accesses: RAM and the ROM area here, the register page out of line.
	uint8_t read(uint16_t address) {
		address &= AddressMask;
		if(address < 0x60 || address >= 0x100) return memory_[address];
		return read_register(uint8_t(address));
	}
	void write(uint16_t address, uint8_t value) {
		address &= AddressMask;
		if(address < 0x60) {
			memory_[address] = value;
		} else if(address < 0x100) {
			write_register(uint8_t(address), value);
		}
	}
	uint8_t read_register(uint8_t address);
	void write_register(uint8_t address, uint8_t value);
	void push(uint8_t value) { write(s_--, value); }
	uint8_t pull() { return read(++s_); }

	void set_flags(uint8_t flags);
	void set_program_counter(uint16_t address);
	void accept_interrupt();

	// Charges an instruction's cycles to the budget, the port handler's tally and the timers. The timers
	// move only once per four cycles; `count_timers` does the rest in closed form.
	void spend_cycles(int cycles) {
		cycles_remaining_ -= cycles;
		cycles_since_port_update_ += cycles;
		timer_divider_ += cycles;
		if(timer_divider_ >= 4) {
			const int prescaler_clocks = timer_divider_ >> 2;
			timer_divider_ &= 3;
			count_timers(prescaler_clocks);
		}
	}
	void count_timers(int prescaler_clocks);
	static int count_down(Timer &timer, int count);

	void add_with_carry(uint8_t operand, uint8_t &accumulator);
	void subtract_with_borrow(uint8_t operand, uint8_t &accumulator);

	std::array<Performer, 256> performers_{};
	uint16_t program_counter_ = 0;
	int32_t cycles_remaining_ = 0;

	// The opcodes of the straight-line run being performed, and the index of the next. A run that starts
	// above RAM is decoded once and kept, as nothing can write there; one in RAM is decoded each time.
	const uint8_t *run_ = nullptr;
	size_t run_length_ = 0;
	size_t cache_position_ = 0;
	struct KeptRun {
		uint32_t offset = 0, length = 0; // within kept_runs_; a length of 0 for none yet
	};
	std::vector<KeptRun> kept_run_index_;
	std::vector<uint8_t> kept_runs_;
	std::vector<uint8_t> ram_run_;
	void decode_run(size_t start, std::vector<uint8_t> &opcodes) const;
	void forget_runs();

	uint8_t memory_[0x2000];

	// Registers and flags, the flags in the forms cheapest to produce: N is bit 7 of negative_result_,
	// Z is set when zero_result_ is 0, V is bit 7 of overflow_result_, I is 0 or 4 (its place in P).
	uint8_t a_ = 0, x_ = 0, y_ = 0, s_ = 0;
	uint8_t negative_result_ = 0, zero_result_ = 0, interrupt_disable_ = 4, carry_ = 0, overflow_result_ = 0;
	uint8_t index_mode_ = 0, decimal_mode_ = 0;

	// Ports.
	uint8_t port_directions_[4]{};
	uint8_t port_outputs_[4]{0xff, 0xff, 0xff, 0xff};

	// Timers: the prescalers count executor cycles in fours.
	int32_t timer_divider_ = 0;
	Timer timer1_, timer2_, timer_x_, prescaler_12_, prescaler_x_;
	uint8_t interrupt_control_ = 0;
	uint8_t timer_control_ = 0;
	bool interrupt_line_ = false;

	int64_t cycle_remainder_ = 0;
	int64_t cycles_since_port_update_ = 0;
	PortHandler &port_handler_;

	void update_ports() {
		port_handler_.run_ports_for(cycles_since_port_update_);
		cycles_since_port_update_ = 0;
	}
	bool interrupt_requested() const {
		return !interrupt_disable_ && ((interrupt_control_ & (interrupt_control_ >> 1) & 0x15) |
		                               (timer_control_ & (timer_control_ >> 1) & 0x40));
	}
};

} // namespace InstructionSet::M50740
