#pragma once

// An Apple II expansion card, and the machine's side of the slot.
//
// Slot n (1..7) gives its card three kinds of address:
//   Device    $C080 + 16n .. $C08F + 16n  sixteen device-select addresses;
//   IO        $Cn00 .. $CnFF              a page, normally the card's boot ROM;
//   C8Region  $C800 .. $CFFF              the 2 KB expansion area, shared: it belongs to the slot
//                                         whose page was last touched, until $CFFF is touched.
//
// Contract with the machine:
// - A card says, through `select_constraints`, how much of the bus it needs to see. None (0): it is
//   run every processor cycle and told of every access, with select None unless the access is its
//   own. Anything else: it is run just in time, for all the cycles owed, when any such card is
//   addressed, when output is flushed and when the card lists are rebuilt; and it hears only of the
//   accesses that address it. A card may change its constraints at any time, also from inside its
//   own calls; the machine's lists follow at the end of the cycle.
// - An every-cycle card may say, through `quiet_cycles`, that for a while it would only count time,
//   changing nothing outside itself and ignoring accesses that are not its own. The machine then holds
//   those cycles back and hands them over in one `run_for` just before it next calls the card (when the
//   card is addressed, when the quiet cycles are over, when the card lists change and when output is
//   flushed), so that the card sees the same time and the same accesses it would have seen cycle by cycle.
// - `run_for` gives processor cycles, and of them how many were the long 65th cycle of a video line.
//   Time only moves forward.
// - On a read `*value` arrives holding what the bus holds so far (for an addressed card, the floating
//   bus); a card that answers overwrites it. On a write it is the byte written.
// - `nmi` and `irq` are the card's interrupt outputs; a card tells its delegate when they may have
//   changed, and the machine ORs them over all slots (NMI by its rising edge, IRQ by level).
// - Everything comes from the thread that runs the machine.

#include "activity/Observer.hpp"
#include "utility/ClockReceiver.hpp"

#include <cstdint>

namespace Apple::II {

class Card {
public:
	virtual ~Card() = default;

	enum Select : int {
		None = 0,     // Not addressed: the per-cycle call of an every-cycle card.
		Device = 1,   // $C0n0..$C0nF, with n the slot number plus 8.
		IO = 2,       // $Cn00..$CnFF.
		C8Region = 4, // $C800..$CFFF, while the slot owns it.
	};

	class Delegate {
	public:
		virtual void card_did_change_select_constraints(Card *card) = 0;
		virtual void card_did_change_interrupt_flags(Card *card) = 0;

	protected:
		~Delegate() = default;
	};

	virtual void run_for(Cycles cycles, int stretches) = 0;
	virtual void perform_bus_operation(Select select, bool is_read, uint16_t address, uint8_t *value) = 0;
	virtual void set_activity_observer(Activity::Observer *) {}
	virtual bool nmi() { return false; }
	virtual bool irq() { return false; }
	// Asked of an every-cycle card after each cycle it is run for: how many of the cycles that follow it
	// would spend only counting, as above. 0, the default, has it called every cycle.
	virtual int64_t quiet_cycles() const { return 0; }

	int select_constraints() const { return select_constraints_; }
	void set_delegate(Delegate *delegate) { delegate_ = delegate; }

protected:
	void set_select_constraints(int constraints) {
		if(constraints == select_constraints_) return;
		select_constraints_ = constraints;
		if(delegate_) delegate_->card_did_change_select_constraints(this);
	}
	Delegate *delegate() const { return delegate_; }

private:
	int select_constraints_ = None;
	Delegate *delegate_ = nullptr;
};

} // namespace Apple::II
