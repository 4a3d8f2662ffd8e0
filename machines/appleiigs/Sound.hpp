#pragma once

// The Apple IIgs's sound: the sound GLU, through which the 65C816 reaches the Ensoniq DOC and its 64 KB
// of sound RAM, the DOC's 32 wavetable oscillators, and the Apple II speaker that C030 toggles.
//
// The DOC is time-multiplexed, as the chip is: each cycle services one oscillator in turn, then two
// idle slots follow the last enabled one, and every cycle emits one sample, of the oscillator serviced
// last plus the speaker. So the output stream carries each voice in its own slot at the DOC's clock
// (894886.25 Hz) and no cycle ever sums the 32 voices; the speaker's low-pass filter mixes them.
//
// Registers as the I/O page decodes them:
//	C030  any access: toggle the speaker
//	C03C  control: bits 0..3 volume, bit 5 auto-increment the address, bit 6 C03D reaches sound RAM
//	      (set) or the DOC's registers (clear); reads back with bits 0..4 set and bit 7 clear
//	C03D  data: a read returns what the read before it fetched (the GLU latches one byte behind)
//	C03E/F  address, low and high byte
//
// DOC registers (the address's low byte; n = the low five bits):
//	00+n frequency low   20+n frequency high   40+n volume   60+n last non-zero sample (read only)
//	80+n wavetable page  A0+n control          C0+n table size and resolution
//	E0 interrupting oscillator   E1 oscillators enabled   E2 analogue input (reads 0x80)
// Oscillator control: bit 0 halted, bits 1..2 mode (free run, one shot, sync/AM, swap), bit 3
// interrupt enable; bits 4..7 (the output channel) are kept but the output is mono.
//
// Samples are pushed one per cycle into an AsyncPushLowpass, which hands each millisecond's block to
// its own worker thread to filter.

#include "outputs/speaker/PushLowpass.hpp"
#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstdint>

namespace Apple::IIgs::Sound {

class GLU {
public:
	// `input_rate` is the DOC's clock: the machine's master clock over 16, 894886.25 Hz.
	explicit GLU(float input_rate);

	// Runs the DOC for `cycles` of its own clock, one oscillator serviced and one sample made each.
	void run_for(Cycles cycles);
	// Hands what has been made so far to the speaker, however little.
	void flush();

	// True while any oscillator's interrupt is pending.
	bool get_interrupt_line() const { return pending_interrupts_ != 0; }
	// False when no interrupt can be raised until a register is next written: none is pending and no
	// oscillator that may run has its interrupt enabled.
	bool may_interrupt() const;

	Outputs::Speaker::AsyncPushLowpass<false> &speaker() { return speaker_; }

	// MARK: - Registers.
	void toggle_speaker() {
		speaker_toggle_ = !speaker_toggle_;
		speaker_level_ = speaker_toggle_ ? 32767 : -32767;
	}
	void set_control(uint8_t value) { control_ = value & 0x7f; }
	uint8_t get_control() const { return control_ | 0x1f; }
	void set_data(uint8_t value);
	uint8_t get_data();
	void set_address_low(uint8_t value) { address_ = uint16_t((address_ & 0xff00) | value); }
	uint8_t get_address_low() const { return uint8_t(address_); }
	void set_address_high(uint8_t value) { address_ = uint16_t((address_ & 0x00ff) | (value << 8)); }
	uint8_t get_address_high() const { return uint8_t(address_ >> 8); }

	// Side-effect-free views, for tests and debugging.
	uint8_t peek_ram(uint16_t address) const { return ram_[address]; }
	int current_oscillator() const { return current_oscillator_; }

private:
	void write_register(uint8_t address, uint8_t value);
	uint8_t read_register(uint8_t address);
	void service(int index);

	Outputs::Speaker::AsyncPushLowpass<false> speaker_;

	// The GLU.
	uint16_t address_ = 0;
	uint8_t read_latch_ = 0;
	uint8_t control_ = 0;
	std::array<uint8_t, 65536> ram_;

	// The DOC's scan through its oscillators: -2 and -1 are the idle slots after the last.
	int enabled_oscillators_ = 1;
	int current_oscillator_ = 0;

	// The speaker.
	bool speaker_toggle_ = false;
	int16_t speaker_level_ = -32767;

	// The contribution of the oscillator serviced last.
	int16_t output_ = 0;

	struct Oscillator {
		uint32_t accumulator = 0; // 17 + resolution bits
		bool restart = false;     // zero the accumulator at the next service (swap mode's restart)
		uint16_t frequency = 0;
		uint8_t volume = 0;
		uint8_t address = 0;    // the wavetable's page
		uint8_t control = 0x01; // halted
		uint8_t table_size = 0; // bits 0..2 resolution, 3..5 size (256 << n bytes)
		uint8_t sample = 0;     // the last non-zero byte fetched
	};
	std::array<Oscillator, 32> oscillators_{};
	// The wavetable byte the oscillator reads at its next service.
	uint8_t table_byte(const Oscillator &oscillator) const;

	// Interrupts: one pending bit per oscillator, and the one register E0 reports.
	uint32_t pending_interrupts_ = 0;
	int interrupting_oscillator_ = 0;
	bool interrupt_signalled_ = false;
};

} // namespace Apple::IIgs::Sound
