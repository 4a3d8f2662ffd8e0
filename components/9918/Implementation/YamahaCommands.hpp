#pragma once

// The V9938's command engine as the VDP runs it: registers 32 to 46, and the memory accesses that each
// command step makes in the external slots that the CPU leaves free. Included by V9938.cpp only.
//
// A step is one to three accesses, each in its own slot: a logical write reads the destination byte and
// then writes it, a logical copy first reads the source pixel; a high-speed copy reads the source byte and
// writes it. The engine state names the access due next and command_step_column the fetch column from
// which it may be made. After a step's last access the command moves on (Command::advance) and says how
// long until its next step. Nothing here stalls: every opcode either runs to its end, waits for the CPU
// with TR set, or starts nothing.

#include <cstdint>

#include "components/9918/TMS9918.hpp"

namespace TI::TMS {

// MARK: - Registers 32 to 46.

template <Personality personality> void TMS9918<personality>::write_command_register(int reg, uint8_t value) {
	auto &context = this->command_context;
	const auto low = [value](int32_t &target) { target = (target & ~0xFF) | value; };
	const auto high = [value](int32_t &target, int bits) { target = (target & 0xFF) | ((value & bits) << 8); };

	switch(reg) {
	case 32:
		low(context.source_x);
		break;
	case 33:
		high(context.source_x, 1);
		break;
	case 34:
		low(context.source_y);
		break;
	case 35:
		high(context.source_y, 3);
		break;
	case 36:
		low(context.destination_x);
		break;
	case 37:
		high(context.destination_x, 1);
		break;
	case 38:
		low(context.destination_y);
		break;
	case 39:
		high(context.destination_y, 3);
		break;
	case 40:
		low(context.size_x);
		break;
	case 41:
		high(context.size_x, 1);
		break;
	case 42:
		low(context.size_y);
		break;
	case 43:
		high(context.size_y, 3);
		break;

	case 44:
		// CLR. A CPU transfer waiting for its next colour takes this one.
		context.colour.set(value);
		if(this->command && this->command->access == Command::AccessType::WaitForColourReceipt) {
			this->command->advance(context, this->mode_description);
			update_command_step(this->fetch_pointer.column);
		}
		break;

	case 45:
		context.arguments = value;
		break;

	case 46:
		start_command(value);
		break;

	default:
		break; // Registers 47 to 63 do nothing.
	}
}

template <Personality personality> void TMS9918<personality>::start_command(uint8_t value) {
	// A running command ignores every opcode but 0, which stops it.
	if(this->command && value >= 0x10) return;

	this->command.reset();
	const int opcode = value >> 4;
	auto &context = this->command_context;
	if(opcode >= 4) {
		this->command = Command::start(Command::Opcode(opcode), context, this->mode_description);
		context.has_latched_colour = false;
		if(opcode == int(Command::Opcode::SRCH)) this->border_detected = false;
	}
	context.logical_operation = value & 7;
	context.transparent = value & 8;
	update_command_step(this->fetch_pointer.column);
}

// MARK: - Scheduling.

template <Personality personality> void TMS9918<personality>::update_command_step(int32_t cycle) {
	auto &command = this->command;
	if(command && command->done(this->command_context)) command.reset();
	if(!command) {
		this->command_state = CommandEngineState::Idle;
		return;
	}

	this->command_step_column = cycle + command->cycles;
	switch(command->access) {
	case Command::AccessType::PlotPixel:
		this->command_state = CommandEngineState::ReadDestinationByte;
		break;
	case Command::AccessType::WriteByte:
		this->command_state = CommandEngineState::WriteByte;
		break;
	case Command::AccessType::CopyPixel:
		this->command_state = CommandEngineState::ReadSourcePixel;
		break;
	case Command::AccessType::CopyByte:
		this->command_state = CommandEngineState::ReadSourceByte;
		break;
	case Command::AccessType::ReadPixel:
		this->command_state = CommandEngineState::ReadPixelToStatus;
		break;
	case Command::AccessType::TestPixel:
		this->command_state = CommandEngineState::TestPixel;
		break;
	case Command::AccessType::WaitForColourReceipt:
	case Command::AccessType::WaitForColourRead:
		this->command_state = CommandEngineState::Idle;
		break;
	}
}

template <Personality personality> void TMS9918<personality>::end_command_access(int32_t cycle) {
	this->command->advance(this->command_context, this->mode_description);
	update_command_step(cycle);
}

// MARK: - Pixels in memory.

template <Personality personality>
auto TMS9918<personality>::pixel_location(int32_t x, int32_t y, bool expansion) -> PixelLocation {
	x &= 511;
	y &= 1023;
	uint32_t address;
	int shift;
	uint8_t mask;
	bool interleaved = false;
	switch(this->underlying_mode) {
	case ScreenMode::YamahaGraphics5:
		address = uint32_t((y << 7) | ((x >> 2) & 0x7F));
		shift = 6 - 2 * (x & 3);
		mask = uint8_t(3 << shift);
		break;
	case ScreenMode::YamahaGraphics6:
		address = uint32_t((y << 8) | ((x >> 1) & 0xFF));
		shift = (x & 1) ? 0 : 4;
		mask = uint8_t(15 << shift);
		interleaved = true;
		break;
	case ScreenMode::YamahaGraphics7:
		address = uint32_t((y << 8) | (x & 0xFF));
		shift = 0;
		mask = 0xFF;
		interleaved = true;
		break;
	default:
		// Graphics 4, and the layout commands take in every other mode.
		address = uint32_t((y << 7) | ((x >> 1) & 0x7F));
		shift = (x & 1) ? 0 : 4;
		mask = uint8_t(15 << shift);
		break;
	}

	if(expansion) return {&this->expansion_ram[address & 0xFFFF], mask, shift};
	// Graphics 6 and 7 interleave the two 64 KB banks of video memory: address bit 0 picks the bank.
	if(interleaved) address = (address >> 1) | ((address & 1) << 16);
	return {&this->ram[address & Traits::memory_mask], mask, shift};
}

template <Personality personality> uint8_t &TMS9918<personality>::byte_at(int32_t x, int32_t y, bool expansion) {
	return *pixel_location(x, y, expansion).byte;
}

template <Personality personality> uint8_t TMS9918<personality>::read_pixel(int32_t x, int32_t y, bool expansion) {
	const auto location = pixel_location(x, y, expansion);
	return uint8_t((*location.byte & location.mask) >> location.shift);
}

// MARK: - The engine's accesses.

template <Personality personality> void TMS9918<personality>::perform_command_step(int32_t cycle) {
	auto &context = this->command_context;
	const bool source_expansion = context.arguments & CommandContext::SourceExpansion;
	const bool target_expansion = context.arguments & CommandContext::TargetExpansion;
	// Between the accesses of one step: after a source pixel 32 cycles, after any other read 24.
	constexpr int32_t AfterSourcePixel = 32, AfterRead = 24;

	switch(this->command_state) {
	case CommandEngineState::Idle:
		break;

	case CommandEngineState::ReadPixelToStatus:
		this->command_colour = read_pixel(context.source_x, context.source_y, source_expansion);
		end_command_access(cycle);
		break;

	case CommandEngineState::TestPixel: {
		// SRCH ends on CLR, or with EQ on anything else; BD and the border position report where.
		const auto location = pixel_location(context.source_x, context.source_y, source_expansion);
		const int pixel = (*location.byte & location.mask) >> location.shift;
		const bool is_colour = pixel == (context.colour.byte & (location.mask >> location.shift));
		if(is_colour != bool(context.arguments & CommandContext::StopOnDifference)) {
			this->border_detected = true;
			this->border_x = uint16_t(context.source_x);
			this->command->finished = true;
		}
		end_command_access(cycle);
	} break;

	case CommandEngineState::ReadSourcePixel:
		context.latched_colour.set(read_pixel(context.source_x, context.source_y, source_expansion));
		context.has_latched_colour = true;
		this->command_step_column = cycle + AfterSourcePixel;
		this->command_state = CommandEngineState::ReadDestinationByte;
		break;

	case CommandEngineState::ReadDestinationByte:
		this->command_destination_byte = byte_at(context.destination_x, context.destination_y, target_expansion);
		this->command_step_column = cycle + AfterRead;
		this->command_state = CommandEngineState::WritePixel;
		break;

	case CommandEngineState::WritePixel: {
		// The logical operation, applied to the one pixel's bits of the destination byte.
		const CommandColour &source = context.has_latched_colour ? context.latched_colour : context.colour;
		context.has_latched_colour = false;
		uint8_t colour;
		switch(this->underlying_mode) {
		case ScreenMode::YamahaGraphics5:
			colour = source.pairs;
			break;
		case ScreenMode::YamahaGraphics7:
			colour = source.byte;
			break;
		default:
			colour = source.nibbles;
			break;
		}

		const auto location = pixel_location(context.destination_x, context.destination_y, target_expansion);
		const uint8_t mask = location.mask;
		const uint8_t pixel = colour & mask;
		const uint8_t destination = this->command_destination_byte;
		uint8_t result;
		if(context.transparent && !pixel) {
			result = destination;
		} else {
			switch(context.logical_operation) {
			case 1: // AND
				result = destination & uint8_t(pixel | ~mask);
				break;
			case 2: // OR
				result = destination | pixel;
				break;
			case 3: // EOR
				result = destination ^ pixel;
				break;
			case 4: // NOT
				result = uint8_t((destination & ~mask) | (mask & ~colour));
				break;
			default: // IMP
				result = uint8_t((destination & ~mask) | pixel);
				break;
			}
		}
		*location.byte = result;
		end_command_access(cycle);
	} break;

	case CommandEngineState::ReadSourceByte:
		context.latched_colour.set(byte_at(this->command->copy_source_x(context), context.source_y, source_expansion));
		context.has_latched_colour = true;
		this->command_step_column = cycle + AfterRead;
		this->command_state = CommandEngineState::WriteByte;
		break;

	case CommandEngineState::WriteByte:
		// High-speed writes take the whole byte and ignore the logical operation.
		byte_at(context.destination_x, context.destination_y, target_expansion) =
		    context.has_latched_colour ? context.latched_colour.byte : context.colour.byte;
		context.has_latched_colour = false;
		end_command_access(cycle);
		break;
	}
}

} // namespace TI::TMS
