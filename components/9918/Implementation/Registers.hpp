#pragma once

// The CPU's two ports and the register file. Included by TMS9918.cpp and V9938.cpp only.

#include "components/9918/TMS9918.hpp"

namespace TI::TMS {

template <Personality personality> void TMS9918<personality>::write(int address, uint8_t value) {
	if constexpr(Traits::is_yamaha) {
		yamaha_write(address & 3, value);
		return;
	}

	if(!(address & 1)) {
		// Data port: the byte waits in the read-ahead buffer for a CPU slot. A second write before that slot
		// replaces the first, as on the chip.
		this->write_phase = false;
		this->read_ahead_buffer = value;
		this->queued_access = MemoryAccess::Write;
		this->cycles_until_access = this->fetch_pointer.column + 6;
		return;
	}

	if(!this->write_phase) {
		// The first control byte reaches the low byte of the address register at once.
		this->low_write = value;
		this->write_phase = true;
		this->ram_pointer = AddressT((this->ram_pointer & ~AddressT(0xFF)) | value);
		return;
	}

	this->write_phase = false;
	this->ram_pointer = AddressT((this->ram_pointer & 0xFF) | ((value & 0x3F) << 8));

	if(value & 0x80) {
		if constexpr(Traits::is_sega) {
			// Codes 0xC0..0xFF point the data port at the colour memory instead of naming a register.
			if(value & 0x40) {
				this->cram_is_selected = true;
				return;
			}
		}
		commit_register(value, this->low_write);
		return;
	}

	if constexpr(Traits::is_sega) this->cram_is_selected = false;
	if(value < 0x40) {
		// Read set-up: the chip fetches the first byte ahead, so that the CPU's first read finds it.
		this->queued_access = MemoryAccess::Read;
		this->cycles_until_access = this->fetch_pointer.column + 6;
	}
}

template <Personality personality> uint8_t TMS9918<personality>::read(int address) {
	if constexpr(Traits::is_yamaha) return yamaha_read(address & 3);

	this->write_phase = false;

	if(address & 1) {
		const uint8_t result = this->status;
		this->status &= 0x1F;
		this->line_interrupt_pending = false;
		return result;
	}

	// The byte read ahead goes to the CPU and the next read is queued at once: no set-up delay this time.
	const uint8_t result = this->read_ahead_buffer;
	this->queued_access = MemoryAccess::Read;
	return result;
}

template <Personality personality> void TMS9918<personality>::commit_register(int reg, uint8_t value) {
	if constexpr(Traits::is_yamaha) {
		commit_yamaha_register(reg, value);
		return;
	}

	const auto table_base = [](uint8_t register_value, int granularity_shift) {
		const uint32_t low_bits = (1u << granularity_shift) - 1;
		return AddressT(((uint32_t(register_value) << granularity_shift) & 0x3FFF) | low_bits);
	};

	if constexpr(Traits::is_sega) {
		reg &= 15;
	} else {
		reg &= 7;
	}

	switch(reg) {
	case 0:
		this->mode_m3 = value & 0x02;
		if constexpr(Traits::is_sega) {
			this->vertical_scroll_lock = value & 0x80;
			this->horizontal_scroll_lock = value & 0x40;
			this->hide_left_column = value & 0x20;
			this->enable_line_interrupts = value & 0x10;
			this->shift_sprites = value & 0x08;
			this->mode4_enable = value & 0x04;
		}
		break;

	case 1:
		commit_register1(value);
		break;

	case 2:
		this->name_table_base = table_base(value, 10);
		if constexpr(Traits::is_sega) {
			// The Master System II ignores the bit that, on the first model, mirrors the name table's halves.
			this->mode4_name_table_base =
			    uint16_t(this->name_table_base | (personality == Personality::SMS2VDP ? 0x400 : 0));
		}
		break;

	case 3:
		this->colour_table_base = AddressT((uint32_t(value) << 6) | 0x3F);
		break;

	case 4:
		this->pattern_table_base = table_base(value, 11);
		break;

	case 5:
		this->sprite_attribute_base = table_base(value, 7);
		if constexpr(Traits::is_sega) {
			this->mode4_sprite_attribute_base =
			    uint16_t(this->sprite_attribute_base | (personality == Personality::SMS2VDP ? 0x80 : 0));
		}
		break;

	case 6:
		this->sprite_pattern_base = table_base(value, 11);
		if constexpr(Traits::is_sega) {
			this->mode4_sprite_pattern_base =
			    uint16_t(this->sprite_pattern_base | (personality == Personality::SMS2VDP ? 0x1800 : 0));
		}
		break;

	case 7:
		this->text_colour = value >> 4;
		this->background_colour = value & 15;
		break;

	default:
		if constexpr(Traits::is_sega) {
			switch(reg) {
			case 8:
				this->horizontal_scroll = value;
				break;
			case 9:
				this->vertical_scroll = value;
				break;
			case 10:
				this->line_interrupt_target = value;
				break;
			default:
				break; // Registers 11..15 do nothing.
			}
		}
		break;
	}
}

template <Personality personality> void TMS9918<personality>::commit_register1(uint8_t value) {
	this->blank_display = !(value & 0x40);
	this->generate_interrupts = value & 0x20;
	this->mode_m1 = value & 0x10;
	this->mode_m2 = value & 0x08;
	this->large_sprites = value & 0x02;
	this->magnified_sprites = value & 0x01;
	this->sprite_height = (this->large_sprites ? 16 : 8) << (this->magnified_sprites ? 1 : 0);
}

} // namespace TI::TMS
