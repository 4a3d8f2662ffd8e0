#pragma once

#include <array>
#include <cstdint>

// The Zilog Z8530 serial communications controller, as far as a compact Macintosh or an Apple IIgs
// without a serial peripheral needs it: the register-pointer protocol of both channels, the shared
// interrupt vector (WR2) and master interrupt control (WR9), and external/status interrupts raised by a
// change of either channel's DCD input, which the Macintosh drives from its mouse's quadrature lines.
//
// Addressing, as the chip's pins see it: bit 0 picks the channel (0 = B, 1 = A), bit 1 picks data (1) or
// control (0). Channels are numbered the same way in `set_dcd`: 0 is B, 1 is A.
//
// Control writes go to the register the pointer names; WR0 sets the pointer (its bits 2..0, plus 8 when
// its command bits 5..3 are 001, "point high") and any other register write returns the pointer to 0,
// as does every control read. Registers read back:
//	RR0   bit 3 the channel's DCD level, everything else 0
//	RR1   1: all sent (nothing is ever being sent)
//	RR2   through B: WR2 with the status of the highest pending source in bits 3..1 (or 6..4 when WR9
//	      bit 4 asks for status high); through A: 0
//	RR15  the latched external/status bits (bit 3, a DCD change)
//
// Delegate contract: `did_change_interrupt_status` is called, on the caller's thread, from inside
// `read`, `write` and `set_dcd`, whenever the interrupt output changes. The interrupt output is WR9's
// master enable and, on either channel, WR1 bit 0 with an external/status interrupt latched.
//
// Not modelled: transmission, reception, baud-rate generation and clocking. The data registers only
// hold what was last written; a reset leaves every register as it was, so the only way to clear a
// latched external/status interrupt is WR0's "reset external/status interrupts" command.
namespace Zilog::SCC {

class z8530 {
public:
	struct Delegate {
		virtual void did_change_interrupt_status(z8530 *scc, bool new_status) = 0;

	protected:
		~Delegate() = default;
	};

	uint8_t read(int address);
	void write(int address, uint8_t value);
	void set_dcd(int channel, bool level);
	bool get_interrupt_line() const { return interrupt_line_; }

	// The chip's reset: nothing that this model keeps is affected.
	void reset() {}

	void set_delegate(Delegate *delegate) { delegate_ = delegate; }

private:
	struct Channel {
		uint8_t data = 0xff;
		uint8_t wr1 = 0;  // bit 0: external/status interrupt enable
		uint8_t wr15 = 0; // bit 3: DCD changes are an external/status source
		bool external_status_pending = false;
		uint8_t external_status_latch = 0; // RR15
		bool dcd = false;

		bool interrupt_requested() const { return (wr1 & 1) && external_status_pending; }
	};

	void write_channel_register(Channel &channel, int reg, uint8_t value);
	void update_interrupt_line();

	std::array<Channel, 2> channels_; // [0] = B, [1] = A
	int pointer_ = 0;
	uint8_t wr2_ = 0; // the interrupt vector, shared
	uint8_t wr9_ = 0; // master interrupt control: bit 3 MIE, bit 4 status high
	bool interrupt_line_ = false;
	Delegate *delegate_ = nullptr;
};

} // namespace Zilog::SCC
