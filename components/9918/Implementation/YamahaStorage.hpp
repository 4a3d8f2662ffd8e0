#pragma once

// The Yamaha V9938's additions to the shared state: its palette, its further registers, the memory
// schedule's cursor, the sprite mode 2 images and the command engine.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "components/9918/Implementation/Command.hpp"
#include "components/9918/Implementation/Storage.hpp"
#include "components/9918/Implementation/YamahaSchedule.hpp"

namespace TI::TMS {

template <Personality personality>
requires(is_yamaha_vdp(personality)) struct PersonalityStorage<personality> {
	// MARK: Memory schedule.
	const ScheduleEvent *next_event = Schedule::Yamaha::refresh.data();  // Of the line being fetched.
	const ScheduleEvent *last_event = &Schedule::Yamaha::refresh.back(); // Its list's never-reached end.
	std::array<uint8_t, 4> name_latches{};

	// MARK: Writes handed over ahead of time. They are made by the external slots they reach, or where a run
	// of the fetch side ends, rather than by cutting the run at each.
	static constexpr int64_t NoDeferredWrite = std::numeric_limits<int64_t>::max();
	static constexpr int32_t YamahaAccessDelay = 16; // From a port access to the first slot that may serve it.
	int64_t fetch_line_start = -11;                  // The chip's clock, in master cycles, at the fetch line's start.
	int64_t deferred_column = NoDeferredWrite;       // Where on the fetch line the first held write arrives.

	// MARK: Registers.
	uint8_t mode_bits = 0; // M1 in bit 0 .. M5 in bit 4.
	bool sprites_enabled = true;
	bool solid_background = true; // TP: colour 0 is palette entry 0, not the backdrop.
	uint8_t vertical_offset = 0;  // Register 23.
	int32_t horizontal_adjust = 0, vertical_adjust = 0;

	uint8_t status_register_pointer = 0;
	uint8_t indirect_register = 0;
	bool increment_indirect_register = false;

	// MARK: Palette. `background_palette` differs from `palette` only in entry 0, which shows the backdrop.
	std::array<uint32_t, 16> palette{};
	std::array<uint32_t, 16> background_palette{};
	uint8_t palette_latch = 0;
	uint8_t palette_index = 0; // Register 16.
	bool palette_phase = false;

	// MARK: Blinking text.
	uint8_t blink_text_colour = 0, blink_background_colour = 0;
	int32_t blink_phase = 1;
	uint8_t blink_periods = 0, blink_counter = 0;

	// MARK: Status values.
	uint16_t collision_x = 0, collision_y = 0;
	uint16_t border_x = 0;        // Where the last search found its colour.
	bool border_detected = false; // BD.

	// MARK: Sprite mode 2.
	std::array<uint8_t, 2> sprite_name_latches{};
	std::array<std::array<uint8_t, 32>, 8> sprite_images{}; // Each selected sprite's row, pixel by pixel.

	// MARK: The command engine.
	CommandContext command_context;
	ModeDescription mode_description;
	std::optional<Command> command;
	CommandEngineState command_state = CommandEngineState::Idle;
	int32_t command_step_column = 0; // The fetch column from which the engine may take its next slot.
	uint8_t command_destination_byte = 0;
	uint8_t command_colour = 0; // The colour register, status register 7.

	std::array<uint8_t, 64 * 1024> expansion_ram{};
};

} // namespace TI::TMS
