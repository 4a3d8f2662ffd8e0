#pragma once

// The Mockingboard, in slot 4: two 6522s, each driving one of the machine's two AY-3-8910s through its
// ports. Port A is the generator's data bus; port B's bits 0 and 1 are its BC1 and BDIR lines (BC2 is
// tied high) and bit 2 its reset, active low. The first 6522 answers $C400..$C47F and interrupts through
// IRQ; the second answers $C480..$C4FF and interrupts through NMI. Each 6522's sixteen registers repeat
// across its half of the page.
//
// The generators belong to the machine, whose speaker mixes them, the first on the left and the second
// on the right; the card only works their buses. The card has no ROM, and the 6522s' timers must count
// whether or not the card is addressed, so it is an every-cycle card; but between the timers' expiries
// the 6522s only count, and the card says so, so that the machine hands it those cycles in a lump.

#include "machines/appleii/Card.hpp"

#include "components/6522/6522.hpp"
#include "components/AY38910/AY38910.hpp"

#include <algorithm>

namespace Apple::II {

class Mockingboard final : public Card {
public:
	using AY = GI::AY38910::AY38910<false>;

	Mockingboard(AY &first, AY &second) : handlers_{{{*this, first}, {*this, second}}} { set_select_constraints(None); }

	void run_for(Cycles cycles, int) override {
		vias_[0].run_for(cycles);
		vias_[1].run_for(cycles);
	}

	void perform_bus_operation(Select select, bool is_read, uint16_t address, uint8_t *value) override {
		if(select != IO) return;
		auto &via = vias_[(address >> 7) & 1];
		if(is_read) {
			*value = via.read(address);
		} else {
			via.write(address, *value);
		}
	}

	bool irq() override { return handlers_[0].interrupt; }
	bool nmi() override { return handlers_[1].interrupt; }

	// Between timer expiries the 6522s only count, and the card ignores accesses that are not its own.
	int64_t quiet_cycles() const override {
		return std::min(vias_[0].quiet_time(), vias_[1].quiet_time()).as_integral() >> 1;
	}

private:
	struct VIAPortHandler : public MOS::MOS6522::PortHandler {
		VIAPortHandler(Mockingboard &card, AY &ay) : card(card), ay(ay) {}

		void set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t) {
			if(port == MOS::MOS6522::Port::A) {
				ay.set_data_input(value);
				return;
			}
			// Port B drives the bus lines whatever its direction register says.
			ay.set_control_lines(GI::AY38910::ControlLines((value & 1) | ((value & 2) << 1) | GI::AY38910::BC2));
			ay.set_reset(!(value & 4));
		}

		uint8_t get_port_input(MOS::MOS6522::Port port) {
			return port == MOS::MOS6522::Port::A ? ay.get_data_output() : 0xff;
		}

		void set_interrupt_status(bool status) {
			interrupt = status;
			if(Card::Delegate *const delegate = card.delegate()) delegate->card_did_change_interrupt_flags(&card);
		}

		bool interrupt = false;
		Mockingboard &card;
		AY &ay;
	};

	std::array<VIAPortHandler, 2> handlers_;
	std::array<MOS::MOS6522::MOS6522<VIAPortHandler>, 2> vias_{{
	    MOS::MOS6522::MOS6522<VIAPortHandler>(handlers_[0]),
	    MOS::MOS6522::MOS6522<VIAPortHandler>(handlers_[1]),
	}};
};

} // namespace Apple::II
