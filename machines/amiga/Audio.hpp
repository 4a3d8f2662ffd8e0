#pragma once

// The four audio channels' place in the chipset: what the slot engine and the custom registers call.
//
// The channels themselves are not modelled yet. Until they are, this unit takes none of its DMA slots
// (15, 17, 19 and 21, which then fall to the Blitter or the 68000 as any free odd slot does), raises no
// interrupt and makes no sound; its registers are accepted and dropped, but for the location registers,
// which are kept as every DMA unit keeps them.
//
// Contract with the chipset, for the channels to come:
//	output()                      first thing in every slot's output step: one colour clock of all four
//	                              channels (3,546,895 a second), with any sample push
//	advance_dma(channel)          channel's slot, offered while DMAEN and its AUDxEN are set; true when it
//	                              took the slot
//	set_interrupt_requests(INTREQ)  after every change of INTREQ (AUDx's pending input is bit 7 + x)
//	set_channels_enabled(DMACON)  after every DMACON write
//	set_modulation(ADKCON)        after every ADKCON write
//	set_length, set_period, set_volume, set_data (channel, value)  AUDxLEN, AUDxPER, AUDxVOL, AUDxDAT
// Interrupts are raised through DMADeviceBase::post_interrupt (AudioChannel0..3).

#include "machines/amiga/DMADevice.hpp"
#include "utility/Log.hpp"

#include <cstdint>

namespace Amiga {

class Audio : public DMADevice<4, 0> {
public:
	using DMADevice::DMADevice;

	void output() {}
	bool advance_dma(int) { return false; }

	void set_interrupt_requests(uint16_t) {}
	void set_channels_enabled(uint16_t dma_control) {
		if(dma_control & 0x000f) not_modelled();
	}
	void set_modulation(uint16_t) {}

	void set_length(int, uint16_t) { not_modelled(); }
	void set_period(int, uint16_t) { not_modelled(); }
	void set_volume(int, uint16_t) { not_modelled(); }
	void set_data(int, uint16_t) { not_modelled(); }

private:
	static void not_modelled() {
		static Log::HardwareNote note(Log::Hardware::Unimplemented, "Amiga audio", 1);
		note("the audio channels are not modelled; their registers are ignored");
	}
};

} // namespace Amiga
