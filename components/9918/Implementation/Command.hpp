#pragma once

// The V9938's command engine: the drawing and copying commands that register 46 starts. A Command here is
// only the command's bookkeeping: which memory access it asks for next, how long until then, and how its
// coordinates and counts move after each access. The accesses themselves are made by the VDP in the
// external slots of its memory schedule (YamahaCommands.hpp), which calls advance() after each step.
//
// Opcodes and their register use follow the datasheet: SX/SY source, DX/DY destination, NX/NY size, CLR
// colour, ARG direction and memory bits. Cycle figures are master cycles, 1368 to a line.

#include <cstdint>

namespace TI::TMS {

// A colour in the forms the screen modes use: the byte (Graphics 7), its low nibble in both halves
// (Graphics 4 and 6) and its low two bits in all four pairs (Graphics 5).
struct CommandColour {
	uint8_t byte = 0, nibbles = 0, pairs = 0;

	void set(uint8_t value) {
		byte = value;
		nibbles = uint8_t((value & 0x0F) * 0x11);
		pairs = uint8_t((value & 0x03) * 0x55);
	}
};

// Registers 32 to 46, as the commands see them. Writes to them reach a running command at once.
struct CommandContext {
	int32_t source_x = 0, source_y = 0;           // SX (9 bits), SY (10 bits).
	int32_t destination_x = 0, destination_y = 0; // DX, DY.
	int32_t size_x = 0, size_y = 0;               // NX, NY; the commands count them down.

	// ARG (register 45).
	uint8_t arguments = 0;
	static constexpr uint8_t MajorIsY = 0x01;         // MAJ: a line's long side is vertical.
	static constexpr uint8_t StopOnDifference = 0x02; // EQ: a search ends on a colour other than CLR.
	static constexpr uint8_t LeftwardX = 0x04;        // DIX.
	static constexpr uint8_t UpwardY = 0x08;          // DIY.
	static constexpr uint8_t SourceExpansion = 0x10;  // MXS.
	static constexpr uint8_t TargetExpansion = 0x20;  // MXD.
	static constexpr uint8_t CPUPortExpansion = 0x40; // MXC.

	CommandColour colour; // CLR.

	// A colour read from the source by a move, which takes the place of CLR for its write.
	CommandColour latched_colour;
	bool has_latched_colour = false;

	int32_t logical_operation = 0; // CMD bits 2..0: IMP, AND, OR, EOR, NOT; 5..7 act as IMP.
	bool transparent = false;      // CMD bit 3: a source pixel of colour 0 leaves the destination alone.

	int32_t x_step() const { return (arguments & LeftwardX) ? -1 : 1; }
	int32_t y_step() const { return (arguments & UpwardY) ? -1 : 1; }
	void step_x(int32_t &x, int32_t by = 1) const { x = (x + x_step() * by) & 511; }
	void step_y(int32_t &y) const { y = (y + y_step()) & 1023; }
};

// What the current screen mode means to the commands; rewritten at every line start.
struct ModeDescription {
	int32_t pixels_per_line = 256;
	int32_t pixels_per_byte = 4;
	bool interleaved = false; // The two 64 KB halves of video memory alternate by address bit 0.
	int32_t start_cycle = 0;  // The pixel area of the line, in master cycles.
	int32_t end_cycle = 0;
};

// What the engine is about to do in its next external slot.
enum class CommandEngineState : int32_t {
	Idle = 0,
	ReadPixelToStatus = 1,   // POINT and LMCM: the colour register takes a pixel.
	ReadSourcePixel = 2,     // Logical moves: the first of three accesses.
	ReadDestinationByte = 3, // Logical writes read the byte they change.
	WritePixel = 4,
	ReadSourceByte = 5, // High-speed moves.
	WriteByte = 6,
	TestPixel = 7, // SRCH.
};

struct Command {
	enum class Opcode : uint8_t {
		POINT = 4,
		PSET = 5,
		SRCH = 6,
		LINE = 7,
		LMMV = 8,
		LMMM = 9,
		LMCM = 10,
		LMMC = 11,
		HMMV = 12,
		HMMM = 13,
		YMMM = 14,
		HMMC = 15,
	};

	enum class AccessType : int32_t {
		PlotPixel = 0,            // A logical write of one pixel at (DX, DY).
		WaitForColourReceipt = 1, // LMMC, HMMC: waiting for the CPU to write the next colour to register 44.
		WriteByte = 2,            // A high-speed write of one byte at (DX, DY).
		CopyPixel = 3,            // A logical copy of one pixel from (SX, SY) to (DX, DY).
		CopyByte = 4,             // A high-speed copy of one byte.
		ReadPixel = 5,            // POINT, LMCM: a pixel of (SX, SY) to the colour register.
		WaitForColourRead = 6,    // LMCM: waiting for the CPU to read the colour register.
		TestPixel = 7,            // SRCH: compare the pixel at (SX, SY) with CLR.
	};

	Opcode opcode = Opcode::POINT;
	AccessType access = AccessType::PlotPixel;
	int32_t cycles = 0; // From now, or from the last access, to the next.
	bool is_cpu_transfer = false;
	bool finished = false; // POINT, PSET, SRCH.

	// LINE.
	int32_t error = 0, minor_step = 0, major_step = 0;

	// The rectangle commands: where each row starts, and how many pixels it has.
	int32_t start_source_x = 0, start_destination_x = 0, width = 0;

	// The datasheet's step times, in master cycles.
	static constexpr int32_t LineStep = 88, LineMinorStep = 32;
	static constexpr int32_t SearchStep = 88; // One read a pixel, charged as a line step.

	// A command as register 46 starts it; YMMM sets its own NX. Opcodes 0 to 3 start nothing and have no Command.
	static Command start(Opcode opcode, CommandContext &context, const ModeDescription &mode) {
		Command command;
		command.opcode = opcode;
		command.start_source_x = context.source_x;
		command.start_destination_x = context.destination_x;
		command.width = context.size_x;

		switch(opcode) {
		case Opcode::POINT:
			command.access = AccessType::ReadPixel;
			break;
		case Opcode::PSET:
			command.access = AccessType::PlotPixel;
			break;
		case Opcode::SRCH:
			command.access = AccessType::TestPixel;
			break;
		case Opcode::LINE:
			command.access = AccessType::PlotPixel;
			command.cycles = 32;
			command.error = context.size_y;
			command.minor_step = 2 * context.size_y;
			command.major_step = 2 * context.size_x;
			break;
		case Opcode::LMMV:
			command.access = AccessType::PlotPixel;
			command.cycles = 64;
			break;
		case Opcode::LMMM:
			command.access = AccessType::CopyPixel;
			command.cycles = 64;
			break;
		case Opcode::LMCM:
			command.access = AccessType::ReadPixel;
			command.cycles = 64;
			command.is_cpu_transfer = true;
			break;
		case Opcode::LMMC:
			command.access = AccessType::PlotPixel;
			command.cycles = 32;
			command.is_cpu_transfer = true;
			break;
		case Opcode::HMMV:
			command.access = AccessType::WriteByte;
			command.cycles = 56;
			break;
		case Opcode::HMMM:
			command.access = AccessType::CopyByte;
			command.cycles = 64;
			break;
		case Opcode::YMMM: {
			// The datasheet: YMMM takes no SX and no NX; each row runs from DX to the edge of the screen in the
			// direction DIX gives, whole bytes at a time.
			command.access = AccessType::CopyByte;
			const int32_t bytes_per_line = mode.pixels_per_line / mode.pixels_per_byte;
			const int32_t first_byte = (context.destination_x & 511) / mode.pixels_per_byte;
			const int32_t bytes = context.x_step() < 0 ? first_byte + 1 : bytes_per_line - first_byte;
			command.width = context.size_x = bytes > 0 ? bytes * mode.pixels_per_byte : 0;
		} break;
		case Opcode::HMMC:
			command.access = AccessType::WriteByte;
			command.cycles = 32;
			command.is_cpu_transfer = true;
			break;
		}
		return command;
	}

	// The source x of a byte copy: YMMM copies within columns.
	int32_t copy_source_x(const CommandContext &context) const {
		return opcode == Opcode::YMMM ? context.destination_x : context.source_x;
	}

	bool done(const CommandContext &context) const {
		switch(opcode) {
		case Opcode::POINT:
		case Opcode::PSET:
		case Opcode::SRCH:
			return finished;
		case Opcode::LINE:
			return context.size_x == 0;
		default:
			return width == 0 || context.size_y == 0;
		}
	}

	// After the command's access (or, for the CPU transfers, after the CPU's part): move to the next.
	void advance(CommandContext &context, const ModeDescription &mode) {
		switch(opcode) {
		case Opcode::POINT:
		case Opcode::PSET:
			finished = true;
			break;

		case Opcode::SRCH: {
			// The search ends at the screen's edge, having tested the pixel there.
			const int32_t x = context.source_x;
			if(context.x_step() < 0 ? x <= 0 : x >= mode.pixels_per_line - 1) {
				finished = true;
				break;
			}
			context.step_x(context.source_x);
			cycles = SearchStep;
		} break;

		case Opcode::LINE:
			--context.size_x;
			cycles = LineStep;
			if(context.arguments & CommandContext::MajorIsY) {
				context.step_y(context.destination_y);
			} else {
				context.step_x(context.destination_x);
			}
			error -= minor_step;
			if(error < 0) {
				error += major_step;
				cycles += LineMinorStep;
				if(context.arguments & CommandContext::MajorIsY) {
					context.step_x(context.destination_x);
				} else {
					context.step_y(context.destination_y);
				}
			}
			break;

		case Opcode::LMMV:
			cycles = 72;
			step_row(context, 1, Destination, 64);
			break;
		case Opcode::LMMM:
			cycles = 64;
			step_row(context, 1, Destination | SourceX | SourceY, 64);
			break;
		case Opcode::HMMV:
			cycles = 48;
			step_row(context, mode.pixels_per_byte, Destination, 56);
			break;
		case Opcode::HMMM:
			cycles = 64;
			step_row(context, mode.pixels_per_byte, Destination | SourceX | SourceY, 64);
			break;
		case Opcode::YMMM:
			// The source row moves with the destination row; the column is the destination's.
			cycles = 40;
			step_row(context, mode.pixels_per_byte, Destination | SourceY, 0);
			break;

		case Opcode::LMMC:
		case Opcode::HMMC: {
			const bool bytes = opcode == Opcode::HMMC;
			if(access == AccessType::WaitForColourReceipt) {
				access = bytes ? AccessType::WriteByte : AccessType::PlotPixel;
				cycles = 32;
			} else {
				access = AccessType::WaitForColourReceipt;
				cycles = 0;
				if(step_row(context, bytes ? mode.pixels_per_byte : 1, Destination, 0)) cycles = 64;
			}
		} break;

		case Opcode::LMCM:
			if(access == AccessType::ReadPixel) {
				// The pixel waits in the colour register until the CPU has read it.
				access = AccessType::WaitForColourRead;
				cycles = 0;
			} else {
				access = AccessType::ReadPixel;
				cycles = 32;
				if(step_row(context, 1, SourceX | SourceY, 0)) cycles = 64;
			}
			break;
		}
	}

private:
	// The coordinates that a rectangle command walks.
	static constexpr int Destination = 1, SourceX = 2, SourceY = 4;

	// Moves a rectangle command on by `pixels` along its row; when fewer than that remain, to the start of
	// the next row, adding `row_cycles`. Returns whether a row ended.
	bool step_row(CommandContext &context, int32_t pixels, int coordinates, int32_t row_cycles) {
		if(coordinates & Destination) context.step_x(context.destination_x, pixels);
		if(coordinates & SourceX) context.step_x(context.source_x, pixels);
		context.size_x -= pixels;
		if(context.size_x >= pixels) return false;

		context.size_x = width;
		if(coordinates & Destination) {
			context.destination_x = start_destination_x;
			context.step_y(context.destination_y);
		}
		if(coordinates & SourceX) context.source_x = start_source_x;
		if(coordinates & SourceY) context.step_y(context.source_y);
		--context.size_y;
		cycles += row_cycles;
		return true;
	}
};

} // namespace TI::TMS
