#pragma once

#include <cstdint>

// The Intel 8255 programmable peripheral interface, in its mode 0 (basic input and output) only: three
// 8-bit ports whose directions are set by a mode word, with port C also writable one bit at a time.
//
// Port handler contract:
//	void set_value(int port, uint8_t value);  port 0 (A), 1 (B) or 2 (C) now drives `value` as output
//	uint8_t get_value(int port);               the levels on port 0 (A), 1 (B) or 2 (C) while it (or, for
//	                                           C, either half of it) is an input
//
// Port C is reported whole, whatever its direction bits, as the latch drives whichever half is output;
// a read of port C takes its input halves from the handler and its output halves from the latch. A mode
// word or a port C bit set/reset reports every output port again. Handlers are called only from within
// `write` and `read`.
namespace Intel::i8255 {

template <typename PortHandler> class i8255 {
public:
	explicit i8255(PortHandler &handler) : handler_(handler) {}

	void write(int port, uint8_t value) {
		switch(port & 3) {
		case 0:
			if(port_a_is_input()) return;
			latch_a_ = value;
			handler_.set_value(0, value);
			break;
		case 1:
			if(port_b_is_input()) return;
			latch_b_ = value;
			handler_.set_value(1, value);
			break;
		case 2:
			latch_c_ = value;
			handler_.set_value(2, value);
			break;
		default:
			if(value & 0x80) {
				// A mode word; the latches keep what they hold.
				control_ = value;
			} else {
				// Bit set/reset of port C: bits 3-1 name the bit, bit 0 its new state.
				const uint8_t mask = uint8_t(1 << ((value >> 1) & 7));
				latch_c_ = (value & 1) ? uint8_t(latch_c_ | mask) : uint8_t(latch_c_ & ~mask);
			}
			update_outputs();
			break;
		}
	}

	uint8_t read(int port) {
		switch(port & 3) {
		case 0:
			return port_a_is_input() ? handler_.get_value(0) : latch_a_;
		case 1:
			return port_b_is_input() ? handler_.get_value(1) : latch_b_;
		case 2: {
			const auto input_mask = uint8_t(((control_ & 0x01) ? 0x0f : 0x00) | ((control_ & 0x08) ? 0xf0 : 0x00));
			if(!input_mask) return latch_c_;
			return uint8_t((latch_c_ & ~input_mask) | (handler_.get_value(2) & input_mask));
		}
		default:
			return control_;
		}
	}

private:
	bool port_a_is_input() const { return control_ & 0x10; }
	bool port_b_is_input() const { return control_ & 0x02; }

	void update_outputs() {
		if(!port_a_is_input()) handler_.set_value(0, latch_a_);
		if(!port_b_is_input()) handler_.set_value(1, latch_b_);
		handler_.set_value(2, latch_c_);
	}

	PortHandler &handler_;
	uint8_t control_ = 0;
	uint8_t latch_a_ = 0, latch_b_ = 0, latch_c_ = 0;
};

} // namespace Intel::i8255
