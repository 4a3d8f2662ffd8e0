#pragma once

// The V9938's fetch side: the run loop's step over a line, the line end, the memory schedule's events
// (YamahaSchedule.hpp) as each screen mode performs them, the external slots shared by the CPU and the
// command engine, sprite selection in both sprite modes, and the interrupts. Included by V9938.cpp only.
//
// Time is counted in master cycles, 1368 to a line. A run step performs every event of the line's list
// below its end; each event is performed exactly once however the machine slices time, and everything a
// step computes from the row (table addresses) is recomputed from registers at each step, as on the chip.
//
// The fetch row seen by the memory is the raster row plus the vertical scroll of register 23, so that
// scrolling moves the picture and the sprites together. The line interrupt compares the raster row with
// register 19 less that scroll.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "components/9918/TMS9918.hpp"

namespace TI::TMS {

// MARK: - The run loop's fetch side.

template <Personality personality> void TMS9918<personality>::yamaha_fetch_step(int32_t from, int32_t to) {
	const int32_t row = this->fetch_pointer.row;
	const LineBuffer &buffer = *this->fetch_line_buffer;
	const auto line = uint8_t((buffer.vertical_state == VerticalState::Prefetch ? 255 : row) + this->vertical_offset);

	if(this->next_event->cycle < to) {
		switch(buffer.vertical_state == VerticalState::Blank ? ScreenMode::Blank : buffer.screen_mode) {
		case ScreenMode::Text:
			fetch_yamaha<ScreenMode::Text>(line, to);
			break;
		case ScreenMode::YamahaText80:
			fetch_yamaha<ScreenMode::YamahaText80>(line, to);
			break;
		case ScreenMode::MultiColour:
		case ScreenMode::Graphics1:
		case ScreenMode::Graphics2:
			fetch_yamaha<ScreenMode::Graphics1>(line, to);
			break;
		case ScreenMode::YamahaGraphics3:
			fetch_yamaha<ScreenMode::YamahaGraphics3>(line, to);
			break;
		case ScreenMode::YamahaGraphics4:
		case ScreenMode::YamahaGraphics5:
			fetch_yamaha<ScreenMode::YamahaGraphics4>(line, to);
			break;
		case ScreenMode::YamahaGraphics6:
		case ScreenMode::YamahaGraphics7:
			fetch_yamaha<ScreenMode::YamahaGraphics7>(line, to);
			break;
		default:
			fetch_yamaha<ScreenMode::Blank>(line, to);
			break;
		}
	}

	// The line interrupt comes at the end of the pixel area of the row that register 19 names.
	const int32_t interrupt_column = this->mode_description.end_cycle;
	if(this->in_pixel_lines && from < interrupt_column && interrupt_column <= to &&
	   row == uint8_t(this->line_interrupt_target - this->vertical_offset)) {
		this->line_interrupt_pending = true;
	}

	const auto &frame_interrupt = this->mode_timing.end_of_frame_interrupt_position;
	if(row == frame_interrupt.row && from < frame_interrupt.column && frame_interrupt.column <= to) {
		this->status |= 0x80;
	}

	// Writes handed over ahead of time that no external slot met before the end of the step have still been made.
	if(this->deferred_column <= to) take_deferred_writes(to);

	this->fetch_pointer.column = to;
	if(to == CyclesPerLine) yamaha_line_end();
}

template <Personality personality> int32_t TMS9918<personality>::line_interrupt_column(ScreenMode mode) const {
	return (mode == ScreenMode::Text || mode == ScreenMode::YamahaText80) ? 1254 : 1282;
}

template <Personality personality> void TMS9918<personality>::yamaha_line_end() {
	auto &timing = this->mode_timing;
	LineBuffer &buffer = begin_fetch_line();
	const int32_t row = this->fetch_pointer.row;

	// Blinking: register 13 gives the frames of each phase, on in the high nibble and off in the low.
	if(!row && this->blink_periods) {
		if(this->blink_counter == 1) {
			const auto period = [this] {
				return this->blink_phase ? this->blink_periods >> 4 : this->blink_periods & 15;
			};
			do {
				this->blink_phase ^= 1;
			} while(!period());
			this->blink_counter = uint8_t(period());
		} else {
			--this->blink_counter;
		}
	}
	this->command_step_column = std::max(0, this->command_step_column - CyclesPerLine);
	this->fetch_line_start += CyclesPerLine;
	find_deferred_column();

	decode_screen_mode();

	// What the commands need to know of the mode, from the mode that ignores blanking.
	auto &mode = this->mode_description;
	mode.start_cycle = 258;
	mode.end_cycle = line_interrupt_column(this->underlying_mode);
	mode.interleaved = false;
	mode.pixels_per_line = 256;
	switch(this->underlying_mode) {
	case ScreenMode::Text:
	case ScreenMode::YamahaText80:
		mode.start_cycle = 294;
		mode.pixels_per_line = this->underlying_mode == ScreenMode::Text ? 240 : 480;
		mode.pixels_per_byte = 6;
		break;
	case ScreenMode::MultiColour:
	case ScreenMode::SegaMode4:
	case ScreenMode::YamahaGraphics4:
		mode.pixels_per_byte = 2;
		break;
	case ScreenMode::Graphics1:
	case ScreenMode::Graphics2:
	case ScreenMode::YamahaGraphics3:
		mode.pixels_per_byte = 8;
		break;
	case ScreenMode::YamahaGraphics5:
		mode.pixels_per_line = 512;
		mode.pixels_per_byte = 4;
		break;
	case ScreenMode::YamahaGraphics6:
		mode.pixels_per_line = 512;
		mode.pixels_per_byte = 2;
		mode.interleaved = true;
		break;
	case ScreenMode::YamahaGraphics7:
		mode.pixels_per_byte = 1;
		mode.interleaved = true;
		break;
	default:
		mode.pixels_per_line = 0;
		mode.pixels_per_byte = 1;
		break;
	}

	// The line as the output side will draw it: register 18 moves the pixel area.
	buffer.screen_mode = this->screen_mode;
	buffer.line_mode = LineMode::Yamaha;
	buffer.pixel_count = 256;
	buffer.first_pixel_output_column = 258 + this->horizontal_adjust;
	buffer.next_border_column = 1282 + this->horizontal_adjust;
	timing.maximum_visible_sprites = 4;
	switch(this->screen_mode) {
	case ScreenMode::Text:
	case ScreenMode::YamahaText80:
		buffer.first_pixel_output_column = 294 + this->horizontal_adjust;
		buffer.next_border_column = 1254 + this->horizontal_adjust;
		buffer.pixel_count = this->screen_mode == ScreenMode::Text ? 240 : 480;
		break;
	case ScreenMode::YamahaGraphics5:
	case ScreenMode::YamahaGraphics6:
		buffer.pixel_count = 512;
		timing.maximum_visible_sprites = 8;
		break;
	case ScreenMode::YamahaGraphics3:
	case ScreenMode::YamahaGraphics4:
	case ScreenMode::YamahaGraphics7:
		timing.maximum_visible_sprites = 8;
		break;
	default:
		break;
	}

	namespace Lists = Schedule::Yamaha;
	const auto start = [this](const auto &list) {
		this->next_event = list.data();
		this->last_event = &list.back();
	};
	buffer.vertical_state = vertical_state(row);
	if(buffer.vertical_state == VerticalState::Blank) {
		start(Lists::refresh);
		return;
	}
	switch(this->screen_mode) {
	case ScreenMode::Text:
	case ScreenMode::YamahaText80:
		start(Lists::text);
		break;
	case ScreenMode::MultiColour:
	case ScreenMode::Graphics1:
	case ScreenMode::Graphics2:
		start(Lists::character);
		break;
	default:
		if(this->sprites_enabled) {
			start(Lists::bitmap);
		} else {
			start(Lists::bitmap_without_sprites);
		}
		break;
	}
}

// MARK: - Interrupts.

template <Personality personality> int64_t TMS9918<personality>::cycles_until_yamaha_line_interrupt() const {
	// The line interrupt's column depends on the mode: this line's as it was decoded, later lines' as the
	// registers now stand. A row outside the pixel lines gives a point at which nothing happens.
	const int32_t target_row = uint8_t(this->line_interrupt_target - this->vertical_offset);
	const int32_t row = this->fetch_pointer.row, column = this->fetch_pointer.column;
	if(row == target_row && column < this->mode_description.end_cycle) {
		return this->mode_description.end_cycle - column;
	}
	const int32_t total_lines = this->mode_timing.total_lines;
	const int32_t rows_between = (total_lines + target_row - (row + 1)) % total_lines;
	return int64_t(CyclesPerLine - column) + int64_t(rows_between) * CyclesPerLine +
	       line_interrupt_column(yamaha_screen_mode());
}

// MARK: - The schedule's events.

template <Personality personality>
template <ScreenMode mode>
void TMS9918<personality>::fetch_yamaha(uint8_t row, int32_t end) {
	using Kind = ScheduleEvent::Kind;
	LineBuffer &buffer = *this->fetch_line_buffer;
	const auto table = [](AddressT base, uint32_t offset, uint32_t window) {
		return AddressT(base & (offset | ~window));
	};

	// Row addresses. Each table address is the table's base ANDed with an offset whose bits above the
	// table's window are set, so that base bits left clear fold the table as on the chip.
	AddressT name_row = 0, pattern_row = 0, colour_row = 0;
	int colour_shift = 0;
	if constexpr(mode == ScreenMode::Text) {
		name_row = table(this->name_table_base, (row >> 3) * 40u, 0x3FF);
		pattern_row = table(this->pattern_table_base, row & 7u, 0x7FF);
	} else if constexpr(mode == ScreenMode::YamahaText80) {
		name_row = table(this->name_table_base, (row >> 3) * 80u, 0xFFF);
		colour_row = table(this->colour_table_base, (row >> 3) * 10u, 0x1FF);
		pattern_row = table(this->pattern_table_base, row & 7u, 0x7FF);
	} else if constexpr(mode == ScreenMode::Graphics1 || mode == ScreenMode::YamahaGraphics3) {
		const auto addresses = character_row_addresses(row);
		name_row = addresses.name_row_address;
		pattern_row = addresses.pattern_row_address;
		colour_row = addresses.colour_row_address;
		colour_shift = addresses.colour_shift;
	}

	// The cursor is kept in a local while the events run: the stores to the line buffer could otherwise
	// alias it.
	const ScheduleEvent *cursor = this->next_event;
	if constexpr(mode == ScreenMode::Blank) {
		// Only the external slots act on a line without a fetch, and none does while nothing waits for one:
		// only a port access queues an access or starts a command, and one that is not made before the run
		// ends either brings the chip up to date first or is a write handed over ahead of time, which waits
		// from where it arrives. The slots in between are passed over.
		while(true) {
			const int64_t work_from = external_work_from();
			if(work_from > cursor->cycle) {
				cursor = first_event_from(cursor, int32_t(std::min<int64_t>(end, work_from)));
			}
			if(cursor->cycle >= end) break;
			if(cursor->kind == Kind::External) serve_external_slot(cursor->cycle);
			++cursor;
		}
		this->next_event = cursor;
		return;
	}
	// Only an external slot changes where external slots next find something to do.
	int64_t work_from = external_work_from();
	for(; cursor->cycle < end; ++cursor) {
		const ScheduleEvent &event = *cursor;
		const uint32_t id = event.id;

		if(event.kind == Kind::External) {
			// Most external slots find neither a CPU access nor a command waiting.
			if(event.cycle >= work_from) {
				serve_external_slot(event.cycle);
				work_from = external_work_from();
			}
			continue;
		}

		if constexpr(mode == ScreenMode::Text) {
			// Twenty pairs of names, each followed by their two patterns.
			if(event.kind == Kind::Name) {
				this->name_latches[0] = vram(name_row + 2 * id);
				this->name_latches[1] = vram(name_row + 2 * id + 1);
			} else if(event.kind == Kind::Pattern) {
				for(uint32_t c = 0; c < 2; c++)
					buffer.text_shapes[2 * id + c] = vram(pattern_row | (this->name_latches[c] * 8u));
			}
		} else if constexpr(mode == ScreenMode::YamahaText80) {
			// Twenty quads of names and patterns; between them, ten bytes of blink flags.
			if(event.kind == Kind::Name) {
				for(uint32_t c = 0; c < 4; c++)
					this->name_latches[c] = vram(name_row + 4 * id + c);
			} else if(event.kind == Kind::Pattern) {
				for(uint32_t c = 0; c < 4; c++)
					buffer.text_shapes[4 * id + c] = vram(pattern_row | (this->name_latches[c] * 8u));
			} else if(event.kind == Kind::Colour) {
				buffer.text_blink[id] = vram(colour_row + id);
			}
		} else if constexpr(mode == ScreenMode::Graphics1) {
			// Multicolour and Graphics 1 and 2, with sprite mode 1. The five slots from a column's name (the
			// name, an external slot, the next column's sprite test, the pattern and colour) are taken
			// together, in order, when the run covers them all; the last column has no sprite test among them.
			if(event.kind == Kind::Name && id < 31 && cursor[4].cycle < end) {
				// Every column whose five slots the run covers is fetched straight through, its external slot
				// served in place where something may be done there: a queued CPU access or a write handed over
				// ahead of time served, or a command step. Nothing else can come to wait before the run ends, since
				// any other port access brings the chip up to date first.
				//
				// What the columns read is held in locals: the byte stores to the line buffer could otherwise alias
				// it. A sprite test that can select nothing (the selection is over, or the sprite misses the row
				// and is no terminator) changes only the status's sprite number, which is set once at the end;
				// nothing an external slot does reads it.
				const uint8_t *const memory = this->ram.data();
				const uint32_t sprite_table = this->sprite_attribute_base;
				int sprite_height = 0, terminator_y = -1;
				const auto read_selection = [&] {
					const SpriteBuffer &sprites = *this->fetch_sprite_buffer;
					sprite_height = sprites.selection_ended ? 0 : this->sprite_height;
					terminator_y = !sprites.selection_ended && this->mode_timing.allow_sprite_terminator
					                   ? sprites.terminator_y
					                   : -1;
				};
				read_selection();

				// The external slots from which one may find something to do.
				int64_t &wanted_from = work_from;
				const auto read_wanted = [&] { wanted_from = external_work_from(); };

				// The columns whose last slot, the colour, falls before the end: the groups are evenly spaced.
				namespace Lists = Schedule::Yamaha;
				constexpr int32_t first_colour = Lists::character_group_colour_cycle;
				constexpr int32_t first_external = Lists::character_group_external_cycle;
				constexpr int32_t spacing = Lists::character_group_spacing;
				const uint32_t last = uint32_t(std::min<int32_t>(31, (end - first_colour + spacing - 1) / spacing));

				// The row's names are 32 bytes from a multiple of 32, and the sprites' Y coordinates every fourth
				// byte from a multiple of 128 with the base's low bits folding them; the patterns and colours a
				// name selects lie within the 2 KB (or 64 bytes) from a multiple of that size that the row's
				// addresses start: none crosses the end of memory. The colour shift is 6 or, in Graphics 2, 0.
				const uint8_t *const names = memory + (name_row & Traits::memory_mask);
				const uint8_t *const patterns = memory + (pattern_row & Traits::memory_mask);
				const uint8_t *const colours = memory + (colour_row & Traits::memory_mask);
				const uint8_t *const sprite_ys = memory + (sprite_table & ~0x7Fu & Traits::memory_mask);
				const uint32_t sprite_fold = sprite_table & 0x7Cu;

				// Between external slots that do something, nothing changes video memory, so the columns' bytes
				// and the sprite tests among them are independent: each is a loop of its own.
				// Once the selection has ended no test can select anything.
				const auto sprite_tests = [&](uint32_t first, uint32_t end_sprite) {
					if(!sprite_height) return;
					for(uint32_t n = first; n < end_sprite; n++) {
						const uint8_t y = sprite_ys[(4u * n) & sprite_fold];
						if(uint8_t(row - y) < sprite_height || y == terminator_y) [[unlikely]] {
							select_sprite(int(n), row, y);
							read_selection();
						}
					}
				};
				const auto column_bytes = [&](uint32_t first, uint32_t end_column, auto shift) {
					for(uint32_t c = first; c < end_column; c++) {
						const uint32_t name = names[c] * 8u;
						buffer.tile_patterns[c][0] = patterns[name];
						buffer.tile_patterns[c][1] = colours[name >> decltype(shift)::value];
					}
				};
				// Returns the last column's name, which stays latched.
				const auto fetch_columns = [&](auto shift) {
					uint32_t column = id;
					while(true) {
						// The first column whose external slot has something to do, if any before the last.
						uint32_t stop = last;
						if(wanted_from < first_external + int64_t(last - 1) * spacing + 1) {
							stop = uint32_t(std::clamp<int64_t>((wanted_from - first_external + spacing - 1) / spacing,
							                                    column, last));
						}
						column_bytes(column, stop, shift);
						sprite_tests(column + 1, stop + 1);
						if(stop == last) return names[last - 1];

						// That column in the order of its slots: its name, its external slot, the next column's
						// sprite test, then its pattern and colour.
						const uint32_t name = names[stop] * 8u;
						serve_external_slot(first_external + int32_t(stop) * spacing);
						read_wanted();
						sprite_tests(stop + 1, stop + 2);
						buffer.tile_patterns[stop][0] = patterns[name];
						buffer.tile_patterns[stop][1] = colours[name >> decltype(shift)::value];
						column = stop + 1;
						if(column == last) return uint8_t(name >> 3);
					}
				};
				const uint8_t name = colour_shift ? fetch_columns(std::integral_constant<int, 6>())
				                                  : fetch_columns(std::integral_constant<int, 0>());
				const uint32_t column = last;
				if(!(this->status & 0x40)) this->status = uint8_t((this->status & 0xA0) | column);
				this->name_latches[0] = name;
				cursor += 5 * (column - id) - 1;
				continue;
			}
			// Entries past those selected are never drawn: their reads are left out.
			SpriteBuffer &sprites = *this->fetch_sprite_buffer;
			const bool selected = int(id) < sprites.active_sprite_count;
			switch(event.kind) {
			case Kind::Name:
				this->name_latches[0] = vram(name_row + id);
				break;
			case Kind::Pattern:
				buffer.tile_patterns[id][0] = vram(pattern_row + this->name_latches[0] * 8u);
				break;
			case Kind::Colour:
				buffer.tile_patterns[id][1] = vram(colour_row + ((this->name_latches[0] * 8u) >> colour_shift));
				break;
			case Kind::SpriteYTest:
				test_sprite(int(id), row);
				break;
			case Kind::SpriteLocation:
				if(selected) load_sprite_image(sprites.active_sprites[id], true, false);
				break;
			case Kind::SpritePattern:
				if(selected) load_sprite_image(sprites.active_sprites[id], false, true);
				break;
			default:
				break;
			}
		} else if constexpr(mode != ScreenMode::Blank) {
			// The bitmap modes and Graphics 3, with sprite mode 2.
			switch(event.kind) {
			case Kind::Pattern:
				if constexpr(mode == ScreenMode::YamahaGraphics3) {
					// Name, colour and pattern of one column in a single event.
					const uint32_t name = vram(name_row + id) * 8u;
					buffer.tile_patterns[id][1] = vram(colour_row + name);
					buffer.tile_patterns[id][0] = vram(pattern_row + name);
				} else if constexpr(mode == ScreenMode::YamahaGraphics4) {
					// Register 2's upper bits choose one of four 32 KB pages.
					for(uint32_t j = 0; j < 4; j++)
						buffer.bitmap[4 * id + j] = vram(table(this->name_table_base, row * 128u + 4 * id + j, 0x7FFF));
				} else {
					// One of two 64 KB pages, its consecutive bytes alternating between the two banks.
					for(uint32_t j = 0; j < 4; j++) {
						const auto address = AddressT(this->name_table_base & (row * 128u + 4 * id + j + 0x8000));
						buffer.bitmap[8 * id + 2 * j] = vram(address);
						buffer.bitmap[8 * id + 2 * j + 1] = vram(address + 0x10000);
					}
				}
				break;
			case Kind::SpriteYTest:
				test_yamaha_sprite(int(id), row);
				break;
			case Kind::SpriteLocation:
				load_yamaha_sprite_locations(int(id));
				break;
			case Kind::SpritePattern:
				load_yamaha_sprite_patterns(int(id));
				break;
			default:
				break;
			}
		}
	}
	this->next_event = cursor;
}

// The first event of the line's list, from `cursor` on, at or after `end`; the list is in order of cycle.
template <Personality personality>
const ScheduleEvent *TMS9918<personality>::first_event_from(const ScheduleEvent *cursor, int32_t end) const {
	return std::partition_point(cursor, this->last_event,
	                            [end](const ScheduleEvent &event) { return event.cycle < end; });
}

// MARK: - External slots.

template <Personality personality> void TMS9918<personality>::serve_external_slot(int32_t cycle) {
	if(cycle >= this->deferred_column) take_deferred_writes(cycle);
	if(this->queued_access != MemoryAccess::None && cycle >= this->cycles_until_access) {
		uint32_t address = this->ram_pointer;
		// In the TMS9918A's modes the address counts within the 16 KB block that register 14 chose.
		if(this->underlying_mode <= ScreenMode::SegaMode4) {
			this->ram_pointer = (this->ram_pointer & 0x1C000) | ((this->ram_pointer + 1) & 0x3FFF);
		} else {
			this->ram_pointer = (this->ram_pointer + 1) & 0x1FFFF;
		}

		uint8_t *target;
		if(this->command_context.arguments & CommandContext::CPUPortExpansion) {
			target = &this->expansion_ram[address & 0xFFFF];
		} else {
			// Graphics 6 and 7 interleave the two 64 KB banks: address bit 0 picks the bank.
			if(this->underlying_mode == ScreenMode::YamahaGraphics6 ||
			   this->underlying_mode == ScreenMode::YamahaGraphics7) {
				address = (address >> 1) | ((address & 1) << 16);
			}
			target = &this->ram[address & Traits::memory_mask];
		}

		if(this->queued_access == MemoryAccess::Read) {
			this->read_ahead_buffer = *target;
		} else {
			*target = this->read_ahead_buffer;
		}
		this->queued_access = MemoryAccess::None;
		return;
	}

	// A slot that the CPU doesn't take is the command engine's, once its next step is due.
	if(this->command_state != CommandEngineState::Idle && cycle >= this->command_step_column) {
		perform_command_step(cycle);
	}
}

// MARK: - Writes handed over ahead of time.

// The first cycle from which an external slot may find something to do: any, while a command runs; otherwise
// that from which the queued CPU access may be served, or the first write handed over ahead of time, which
// replaces a queued access when it arrives but cannot be served until its delay has passed.
template <Personality personality> int64_t TMS9918<personality>::external_work_from() const {
	if(this->command_state != CommandEngineState::Idle) return std::numeric_limits<int32_t>::min();
	int64_t from = this->deferred_column == this->NoDeferredWrite ? this->NoDeferredWrite
	                                                              : this->deferred_column + this->YamahaAccessDelay;
	if(this->queued_access != MemoryAccess::None) from = std::min<int64_t>(from, this->cycles_until_access);
	return from;
}

// The first held write arrives at this column of the fetch line: three master cycles to the half cycle, from
// the start of the line on the chip's clock.
template <Personality personality> void TMS9918<personality>::find_deferred_column() {
	this->deferred_column = this->first_deferred_write == this->deferred_write_count
	                            ? this->NoDeferredWrite
	                            : 3 * this->deferred_writes[this->first_deferred_write].time - this->fetch_line_start;
}

// Makes, in order, every held write that arrives by `column`, each as the data port would have at its arrival.
template <Personality personality> void TMS9918<personality>::take_deferred_writes(int32_t column) {
	while(this->deferred_column <= column) {
		this->write_phase = false;
		this->read_ahead_buffer = this->deferred_writes[this->first_deferred_write++].value;
		this->queued_access = MemoryAccess::Write;
		// A write that arrived on an earlier line has had that line's end take a line from its delay.
		this->cycles_until_access = int32_t(std::max<int64_t>(0, this->deferred_column + this->YamahaAccessDelay));
		if(this->first_deferred_write == this->deferred_write_count) {
			this->first_deferred_write = this->deferred_write_count = 0;
		}
		find_deferred_column();
	}
}

// MARK: - Sprite mode 2 selection.

template <Personality personality> void TMS9918<personality>::test_yamaha_sprite(int n, uint8_t row) {
	select_sprite(n, row, vram(this->sprite_attribute_base & (uint32_t(4 * n) | ~0x1FFu)));
}

template <Personality personality> void TMS9918<personality>::load_yamaha_sprite_locations(int first) {
	for(int entry = 0; entry < 2; entry++) {
		auto &sprite = this->fetch_sprite_buffer->active_sprites[size_t(first + entry)];
		const uint32_t attributes = uint32_t(4 * sprite.index);
		sprite.x = vram(this->sprite_attribute_base & ((attributes + 1) | ~0x1FFu));
		const uint8_t name = vram(this->sprite_attribute_base & ((attributes + 2) | ~0x1FFu));
		this->sprite_name_latches[size_t(entry)] = this->large_sprites ? name & 0xFC : name;
	}
}

template <Personality personality> void TMS9918<personality>::load_yamaha_sprite_patterns(int first) {
	for(int entry = 0; entry < 2; entry++) {
		auto &sprite = this->fetch_sprite_buffer->active_sprites[size_t(first + entry)];
		// Sprite mode 2 takes a colour byte for each row from the 512 bytes below the attribute table.
		const uint8_t colour = vram((this->sprite_attribute_base & ~0x3FFu) + uint32_t(sprite.index * 16 + sprite.row));
		sprite.image[2] = colour;
		if(colour & 0x80) sprite.x -= 32; // The early clock bit.

		const uint32_t name = this->sprite_name_latches[size_t(entry)];
		const auto pattern = AddressT(this->sprite_pattern_base & ((name * 8 + uint32_t(sprite.row)) | ~0x7FFu));
		sprite.image[0] = vram(pattern);
		sprite.image[1] = vram(pattern | 0x10u);
	}
}

} // namespace TI::TMS
