#pragma once

// An I2C bus driven by a host that bit-bangs its clock and data lines, with peripherals registered
// by address. The bus finds start and stop conditions, assembles the address byte, acknowledges on
// the addressed peripheral's behalf, passes it the bytes written and shifts out those it supplies.
//
// Lines are given as "held low": true while a line is pulled to 0, false while released (high).
//
//	start	data falls while the clock is released
//	stop	data rises while the clock is released
//	bit	taken on a clock fall after the clock was released; released data is a 1
//
// After the address byte (7 bits of address, then 1 for a read) the peripheral under that address
// (the byte with its read bit clear) is told `start` and the bus sends a 0 acknowledge bit. A write
// then passes each further byte to `write`, acknowledging while it answers true. A read fetches
// bytes from `read` after the acknowledge and after each 0 acknowledge from the host; the host's 1
// (no acknowledge) ends the transfer without `stop`, as does `read` answering none. While the
// peripheral is sending, the bus looks only at clock falls: a start or stop then goes unseen.
//
// Not modelled: clock stretching, arbitration, ten-bit addresses, general calls.

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace I2C {

class Peripheral {
public:
	virtual ~Peripheral() = default;

	// A start with this peripheral addressed, for a read or a write.
	virtual void start(bool is_read) = 0;
	// A stop while it was addressed.
	virtual void stop() = 0;
	// The next byte to send; none ends the transfer.
	virtual std::optional<uint8_t> read() = 0;
	// A byte written to it; true acknowledges.
	virtual bool write(uint8_t value) = 0;
};

class Bus {
public:
	// The host's new line states, both at once.
	void set_clock_data(bool clock_held_low, bool data_held_low);

	// True while data is held low: by the host, or by the peripheral sending a 0 bit.
	bool data() const { return data_ || (output_bits_remaining_ && !(output_ & 0x80)); }
	// True while the host holds the clock low.
	bool clock() const { return clock_; }

	// Registers `peripheral` (not owned) at `address`, an 8-bit address with the read bit clear.
	void add_peripheral(Peripheral *peripheral, int address) { peripherals_[address] = peripheral; }

private:
	enum class Phase { Idle, Address, ReadAcknowledge, ReadData, WriteData };

	bool data_ = false;
	bool clock_ = false;
	bool bit_armed_ = false;
	std::unordered_map<int, Peripheral *> peripherals_;

	uint16_t input_ = 0;
	int input_count_ = 0;
	Peripheral *active_ = nullptr;
	uint16_t output_ = 0;
	int output_bits_remaining_ = 0;
	Phase phase_ = Phase::Idle;

	void take_bit(bool bit);
	void end_of_output();
	void fetch_next_byte();
	void send_acknowledge() {
		output_ = 0;
		output_bits_remaining_ = 1;
	}
	void clear_input() {
		input_ = 0;
		input_count_ = 0;
	}
	// Shifts a bit in; true once a whole byte has arrived.
	bool shift_in(bool bit) {
		input_ = uint16_t((input_ << 1) | (bit ? 1 : 0));
		return ++input_count_ == 8;
	}
};

} // namespace I2C
