// The custom registers, at 0xDFF000 and up for the 68000 and by offset for the Copper's MOVEs.
//
// Each write lands in the state of the unit it belongs to; none takes time, and each takes effect from
// the next slot that is run. Pointers are written in halves into 32-bit images (DMADevice.hpp); the
// set/clear registers (DMACON, INTENA, INTREQ, ADKCON) set the written bits when bit 15 is set and clear
// them otherwise.
//
// The custom chips have no separate read and write strobes that could tell a read of a write-only
// register from a write: a write to a register with no write meaning acts as a read of it (so writing
// CLXDAT clears it), and a read of one with no read meaning returns 0xFFFF and, before that, writes 0xFFFF
// to it: reading DMACON sets every DMA bit, reading BLTSIZE starts a blit of 63 words by 1023 rows and
// reading COLOR00 turns the background white. A converted access is never converted again.

#include "machines/amiga/Chipset.hpp"

using namespace Amiga;

void Chipset::write(uint32_t address, uint16_t value, bool allow_conversion) {
	const uint32_t reg = address & 0x1fe;
	const auto convert = [&] {
		if(allow_conversion) read(reg, false);
	};

	// The pixels owed are made with the registers as they were.
	settle_pixels();

	// The audio unit runs behind the slots until something could see the difference: a write to its
	// registers, or to the DMACON, INTREQ and ADKCON bits it reads, first brings it up to this slot.
	if((reg >= 0x0a0 && reg < 0x0e0) || reg == 0x096 || reg == 0x09c || reg == 0x09e) catch_up_audio();

	// MARK: Blocks of like registers.

	if(reg >= 0x180 && reg < 0x1c0) {
		set_colour(int(reg - 0x180) >> 1, value);
		return;
	}
	if(reg >= 0x140 && reg < 0x180) {
		const int index = int(reg - 0x140) >> 3;
		Sprites &sprite = sprites_[size_t(index)];
		switch(reg & 6) {
		case 0:
			sprite.set_start_position(value);
			break;
		case 2:
			sprite.set_stop_and_control(value);
			break;
		case 4:
			sprite.set_image_data(0, value);
			break;
		default:
			sprite.set_image_data(1, value);
			break;
		}
		update_sprite_load(index);
		return;
	}
	if(reg >= 0x120 && reg < 0x140) {
		sprites_[(reg - 0x120) >> 2].set_pointer(0, !(reg & 2), value);
		return;
	}
	if(reg >= 0x0e0 && reg < 0x0f8) {
		bitplanes_.set_pointer(int(reg - 0x0e0) >> 2, !(reg & 2), value);
		return;
	}
	if(reg >= 0x0a0 && reg < 0x0e0) {
		const int channel = int(reg - 0x0a0) >> 4;
		switch(reg & 0xe) {
		case 0x0:
		case 0x2:
			audio_.set_pointer(channel, !(reg & 2), value);
			break;
		case 0x4:
			audio_.set_length(channel, value);
			break;
		case 0x6:
			audio_.set_period(channel, value);
			break;
		case 0x8:
			audio_.set_volume(channel, value);
			break;
		case 0xa:
			audio_.set_data(channel, value);
			break;
		default:
			convert();
			break;
		}
		return;
	}

	// MARK: Single registers.

	switch(reg) {
	case 0x020: // DSKPTH
	case 0x022: // DSKPTL
		disk_dma_.set_pointer(0, reg == 0x020, value);
		break;
	case 0x024: // DSKLEN
		if(peripherals_) peripherals_->will_write_disk_length();
		disk_dma_.set_length(value);
		break;
	case 0x02a: // VPOSW: only the long-frame bit.
		is_long_frame_ = value & 0x8000;
		break;
	case 0x02e: // COPCON
		copper_.set_control(value);
		break;

	case 0x026: // DSKDAT
	case 0x028: // REFPTR
	case 0x02c: // VHPOSW
	case 0x030: // SERDAT
	case 0x032: // SERPER
	case 0x034: // POTGO
	case 0x08c: // COPINS
	case 0x106: // BPLCON3
	case 0x110: // BPL1DAT..BPL6DAT
	case 0x112:
	case 0x114:
	case 0x116:
	case 0x118:
	case 0x11a:
		break;

	// Blitter.
	case 0x040: // BLTCON0
		blitter_.set_control(0, value);
		break;
	case 0x042: // BLTCON1
		blitter_.set_control(1, value);
		break;
	case 0x044: // BLTAFWM
		blitter_.set_first_word_mask(value);
		break;
	case 0x046: // BLTALWM
		blitter_.set_last_word_mask(value);
		break;
	case 0x048: // BLTCPTH, BLTCPTL, BLTBPTH, BLTBPTL, BLTAPTH, BLTAPTL, BLTDPTH, BLTDPTL
	case 0x04a:
	case 0x04c:
	case 0x04e:
	case 0x050:
	case 0x052:
	case 0x054:
	case 0x056: {
		constexpr int channels[] = {Blitter::C, Blitter::B, Blitter::A, Blitter::D};
		blitter_.set_pointer(channels[(reg - 0x048) >> 2], !(reg & 2), value);
	} break;
	case 0x058: // BLTSIZE
		blitter_.set_size(value);
		break;
	case 0x05a: // BLTCON0L
		blitter_.set_minterms(value);
		break;
	case 0x060: // BLTCMOD
		blitter_.set_modulo(Blitter::C, value);
		break;
	case 0x062: // BLTBMOD
		blitter_.set_modulo(Blitter::B, value);
		break;
	case 0x064: // BLTAMOD
		blitter_.set_modulo(Blitter::A, value);
		break;
	case 0x066: // BLTDMOD
		blitter_.set_modulo(Blitter::D, value);
		break;
	case 0x070: // BLTCDAT
		blitter_.set_data(Blitter::C, value);
		break;
	case 0x072: // BLTBDAT
		blitter_.set_data(Blitter::B, value);
		break;
	case 0x074: // BLTADAT
		blitter_.set_data(Blitter::A, value);
		break;

	case 0x07e: // DSKSYNC
		if(peripherals_) peripherals_->set_disk_sync_word(value);
		break;

	// Copper.
	case 0x080: // COP1LCH, COP1LCL, COP2LCH, COP2LCL
	case 0x082:
	case 0x084:
	case 0x086:
		copper_.set_pointer(int(reg - 0x080) >> 2, !(reg & 2), value);
		break;
	case 0x088: // COPJMP1
		copper_.jump(0);
		break;
	case 0x08a: // COPJMP2
		copper_.jump(1);
		break;

	// Display window and data fetch.
	case 0x08e: // DIWSTRT
		diw_v_start_ = value >> 8;
		diw_h_start_ = value & 0xff;
		set_window_slots(diw_h_start_ >> 1, window_stop_slot_);
		break;
	case 0x090: // DIWSTOP: stop lines 0x00..0x7F are 0x100..0x17F; the horizontal stop is always 256 on.
		diw_v_stop_ = uint16_t((value >> 8) | ((value & 0x8000) ? 0 : 0x100));
		diw_h_stop_ = uint16_t((value & 0xff) | 0x100);
		set_window_slots(window_start_slot_, diw_h_stop_ >> 1);
		break;
	case 0x092: // DDFSTRT
		fetch_start_slot_ = value & 0xfe;
		replan_fetch();
		break;
	case 0x094: // DDFSTOP
		fetch_stop_slot_ = value & 0xfe;
		replan_fetch();
		break;

	// Control.
	case 0x096: // DMACON; bits 13 and 14 of DMACONR are the Blitter's own.
		write_set_clear(dma_control_, value, 0x1fff);
		{
			const bool bitplane_dma = bitplane_dma_;
			update_bitplane_dma();
			if(bitplane_dma != bitplane_dma_) replan_fetch();
		}
		audio_.set_channels_enabled(dma_control_);
		copper_.set_dma_enabled((dma_control_ & 0x280) == 0x280);
		blitter_dma_ = (dma_control_ & 0x240) == 0x240;
		blitter_priority_dma_ = (dma_control_ & 0x640) == 0x640;
		break;
	case 0x098: // CLXCON
		set_collision_control(value);
		break;
	case 0x09a: // INTENA
		write_set_clear(interrupt_enable_, value, 0x7fff);
		update_interrupts();
		break;
	case 0x09c: // INTREQ
		write_set_clear(interrupt_requests_, value, 0x7fff);
		update_interrupts();
		break;
	case 0x09e: // ADKCON
		write_set_clear(adkcon_, value, 0x7fff);
		if(peripherals_) peripherals_->set_disk_adkcon(adkcon_);
		disk_dma_.set_adkcon(adkcon_);
		audio_.set_modulation(adkcon_);
		break;

	// Bitplanes.
	case 0x100: // BPLCON0
		bitplanes_.set_control(value);
		replan_fetch();
		hires_ = value & 0x8000;
		bitplane_step_ = hires_ ? 4 : 2;
		hold_and_modify_ = value & 0x0800;
		dual_playfield_ = value & 0x0400;
		plain_playfield_ = !hold_and_modify_ && !dual_playfield_;
		update_sprite_fronts();
		interlace_ = value & 0x0004;
		break;
	case 0x102: // BPLCON1
		playfield_delays_[0] = value & 0xf;
		playfield_delays_[1] = (value >> 4) & 0xf;
		break;
	case 0x104: // BPLCON2
		pf1_sprite_priority_ = value & 7;
		pf2_sprite_priority_ = (value >> 3) & 7;
		pf2_in_front_ = value & 0x40;
		update_sprite_fronts();
		break;
	case 0x108: // BPL1MOD
		bitplanes_.set_modulo(0, value);
		break;
	case 0x10a: // BPL2MOD
		bitplanes_.set_modulo(1, value);
		break;

	default:
		convert();
		break;
	}
}

uint16_t Chipset::read(uint32_t address, bool allow_conversion) {
	switch(address & 0x1fe) {
	case 0x002: // DMACONR
		return dma_control_ | blitter_.get_status();
	case 0x004: // VPOSR
		return uint16_t((is_long_frame_ << 15) | (line_ >> 8));
	case 0x006: // VHPOSR
		return uint16_t(((line_ & 0xff) << 8) | (line_cycle_ >> 2));
	case 0x00a: // JOY0DAT
		return peripherals_ ? peripherals_->read_joy0dat() : 0;
	case 0x00c: // JOY1DAT
		return peripherals_ ? peripherals_->read_joy1dat() : 0;
	case 0x00e: { // CLXDAT, cleared by the read.
		settle_pixels();
		const uint16_t result = collisions_;
		collisions_ = 0;
		return result;
	}
	case 0x010: // ADKCONR
		return adkcon_;
	case 0x016: // POTGOR: no paddles, the pot lines pulled up.
		return 0xff00;
	case 0x018: // SERDATR: transmitter empty, nothing received.
		return 0x3000;
	case 0x01a: // DSKBYTR
		return 0xffff;
	case 0x01c: // INTENAR
		return interrupt_enable_;
	case 0x01e: // INTREQR
		return interrupt_requests_;
	default:
		if(allow_conversion) write(address, 0xffff, false);
		return 0xffff;
	}
}
