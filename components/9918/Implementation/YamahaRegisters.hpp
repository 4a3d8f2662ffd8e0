#pragma once

// The V9938's four ports, its registers and its status registers. Included by V9938.cpp only.

#include <cstdint>

#include "components/9918/TMS9918.hpp"

namespace TI::TMS {

namespace Detail {
// A 3-bit palette level as an 8-bit one: x × 255 / 7.
constexpr uint32_t palette_level(uint32_t level) { return (level & 7) * 255 / 7; }
} // namespace Detail

// MARK: - Ports.

template <Personality personality> void TMS9918<personality>::yamaha_write(int port, uint8_t value) {
	// A CPU access may be served from four VDP cycles after the port write.
	constexpr int32_t AccessDelay = Base::YamahaAccessDelay;

	// A data write only queues a memory access, which the output side never reads; everything else may
	// change a register that drawing reads.
	if(port) complete_output();
	switch(port) {
	case 0:
		this->write_phase = false;
		this->read_ahead_buffer = value;
		this->queued_access = MemoryAccess::Write;
		this->cycles_until_access = this->fetch_pointer.column + AccessDelay;
		break;

	case 1:
		// Unlike the TMS9918A's, the first byte does not reach the address register until the second arrives.
		if(!this->write_phase) {
			this->low_write = value;
			this->write_phase = true;
			break;
		}
		this->write_phase = false;
		if(value & 0x80) {
			commit_register(value & 0x3F, this->low_write);
			break;
		}
		this->ram_pointer = (this->ram_pointer & 0x1C000) | this->low_write | uint32_t((value & 0x3F) << 8);
		if(value < 0x40) {
			this->queued_access = MemoryAccess::Read;
			this->cycles_until_access = this->fetch_pointer.column + AccessDelay;
		}
		break;

	case 2:
		write_palette(value);
		break;

	default:
		// The indirect register port; it can't reach register 17, which points it.
		if(this->indirect_register != 17) commit_register(this->indirect_register, value);
		if(this->increment_indirect_register) this->indirect_register = (this->indirect_register + 1) & 0x3F;
		break;
	}
}

template <Personality personality> void TMS9918<personality>::write_palette(uint8_t value) {
	if(!this->palette_phase) {
		this->palette_latch = value;
		this->palette_phase = true;
		return;
	}
	this->palette_phase = false;

	// First byte: red in bits 6..4, blue in bits 2..0. Second byte: green in bits 2..0.
	const uint32_t colour = Detail::rgb(Detail::palette_level(this->palette_latch >> 4), Detail::palette_level(value),
	                                    Detail::palette_level(this->palette_latch));
	const size_t entry = this->palette_index & 15;
	this->palette[entry] = this->background_palette[entry] = colour;
	this->background_palette[0] = this->palette[this->background_colour];
	++this->palette_index;
}

template <Personality personality> uint8_t TMS9918<personality>::yamaha_read(int port) {
	switch(port) {
	case 0: {
		// The byte read ahead goes to the CPU and the next read is queued at once.
		this->write_phase = false;
		const uint8_t result = this->read_ahead_buffer;
		this->queued_access = MemoryAccess::Read;
		return result;
	}
	case 1:
		// Drawing sets the collision flag and position.
		complete_output();
		this->write_phase = false;
		return read_status_register();
	default:
		return 0xFF;
	}
}

template <Personality personality> uint8_t TMS9918<personality>::read_status_register() {
	switch(this->status_register_pointer) {
	default: {
		// Status register 0 for pointers 0 and 10..15.
		const uint8_t result = this->status;
		this->status &= 0x1F;
		return result;
	}

	case 1: {
		const uint8_t result = (this->enable_line_interrupts && this->line_interrupt_pending) ? 0x01 : 0x00;
		this->line_interrupt_pending = false;
		return result;
	}

	case 2: {
		const auto &command = this->command;
		const bool waits_for_cpu = command && command->is_cpu_transfer &&
		                           (command->access == Command::AccessType::WaitForColourReceipt ||
		                            command->access == Command::AccessType::WaitForColourRead);
		const bool transfer_ready =
		    this->queued_access == MemoryAccess::None && (!command || !command->is_cpu_transfer || waits_for_cpu);
		const int32_t column = this->fetch_pointer.column;
		return uint8_t((transfer_ready ? 0x80 : 0x00) | (this->in_pixel_lines ? 0x00 : 0x40) |
		               ((column < 202 || column > 1340) ? 0x20 : 0x00) | (this->border_detected ? 0x10 : 0x00) |
		               (command ? 0x01 : 0x00));
	}

	case 3:
		return uint8_t(this->collision_x);
	case 4:
		return uint8_t((this->collision_x >> 8) | 0xFE);
	case 5:
		return uint8_t(this->collision_y);
	case 6:
		return uint8_t((this->collision_y >> 8) | 0xFC);

	case 7: {
		// Reading the colour register hands LMCM's pixel to the CPU, which lets the command go on.
		const uint8_t result = this->command_colour;
		auto &command = this->command;
		if(command && command->access == Command::AccessType::WaitForColourRead) {
			command->advance(this->command_context, this->mode_description);
			update_command_step(this->fetch_pointer.column);
		}
		return result;
	}

	case 8:
		return uint8_t(this->border_x);
	case 9:
		return uint8_t((this->border_x >> 8) | 0xFE);
	}
}

// MARK: - Registers.

template <Personality personality> void TMS9918<personality>::commit_yamaha_register(int reg, uint8_t value) {
	reg &= 0x3F;
	if(reg >= 32) {
		write_command_register(reg, value);
		return;
	}

	switch(reg) {
	case 0:
		this->mode_m3 = value & 0x02;
		this->mode_bits = uint8_t((this->mode_bits & 0x03) | ((value & 0x0E) << 1));
		this->enable_line_interrupts = value & 0x10;
		break;

	case 1:
		commit_register1(value);
		this->mode_bits = uint8_t((this->mode_bits & 0x1C) | ((value >> 4) & 1) | ((value >> 2) & 2));
		break;

	// The table addresses keep their bits below each table's window set.
	case 2:
		this->name_table_base = ((uint32_t(value) << 10) & 0x1FFFF) | 0x3FF;
		break;
	case 3:
		this->colour_table_base = (this->colour_table_base & 0x1C000) | (uint32_t(value) << 6) | 0x3F;
		break;
	case 10:
		this->colour_table_base = (this->colour_table_base & 0x3FFF) | (uint32_t(value & 7) << 14);
		break;
	case 4:
		this->pattern_table_base = ((uint32_t(value) << 11) & 0x1FFFF) | 0x7FF;
		break;
	case 5:
		this->sprite_attribute_base = (this->sprite_attribute_base & 0x18000) | (uint32_t(value) << 7) | 0x7F;
		break;
	case 11:
		this->sprite_attribute_base = (this->sprite_attribute_base & 0x7FFF) | (uint32_t(value & 3) << 15);
		break;
	case 6:
		this->sprite_pattern_base = ((uint32_t(value) << 11) & 0x1FFFF) | 0x7FF;
		break;

	case 7:
		this->text_colour = value >> 4;
		this->background_colour = value & 15;
		this->background_palette[0] = this->palette[this->background_colour];
		break;

	case 8:
		this->solid_background = value & 0x20;
		this->sprites_enabled = !(value & 0x02);
		break;

	case 9: {
		const bool tall = value & 0x80;
		this->mode_timing.pixel_lines = tall ? 212 : 192;
		this->mode_timing.end_of_frame_interrupt_position.row = tall ? 213 : 193;
	} break;

	case 12:
		this->blink_text_colour = value >> 4;
		this->blink_background_colour = value & 15;
		break;
	case 13:
		this->blink_periods = value;
		if(!value) this->blink_phase = 0;
		break;

	case 14:
		this->ram_pointer = (this->ram_pointer & 0x3FFF) | (uint32_t(value & 7) << 14);
		break;
	case 15:
		this->status_register_pointer = value & 15;
		break;
	case 16:
		this->palette_index = value;
		break;
	case 17:
		this->indirect_register = value & 0x3F;
		this->increment_indirect_register = !(value & 0x80);
		break;

	case 18: {
		// Two signed nibbles: horizontal in bits 3..0, in pixels of four master cycles; vertical in bits 7..4.
		const auto signed_nibble = [](int nibble) { return (nibble & 8) ? nibble - 16 : nibble; };
		this->horizontal_adjust = -4 * signed_nibble(value & 15);
		this->vertical_adjust = -signed_nibble(value >> 4);
	} break;

	case 19:
		this->line_interrupt_target = value;
		break;
	case 23:
		this->vertical_offset = value;
		break;

	default:
		break; // Registers 20..22 and 24..31 do nothing.
	}
}

template <Personality personality> ScreenMode TMS9918<personality>::yamaha_screen_mode() const {
	switch(this->mode_bits) {
	case 0x08:
		return ScreenMode::YamahaGraphics3;
	case 0x09:
		return ScreenMode::YamahaText80;
	case 0x0C:
		return ScreenMode::YamahaGraphics4;
	case 0x10:
		return ScreenMode::YamahaGraphics5;
	case 0x14:
		return ScreenMode::YamahaGraphics6;
	case 0x1C:
		return ScreenMode::YamahaGraphics7;
	default:
		// Everything else, the TMS9918A's modes among it, is read from M1, M2 and M3 alone.
		return tms_screen_mode();
	}
}

} // namespace TI::TMS
