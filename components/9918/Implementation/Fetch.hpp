#pragma once

// The memory schedule. Every line of 342 cycles is cut into 171 slots of two cycles, and a fixed schedule,
// chosen by the line's mode, gives each slot one job: a name read, a pattern and colour read, a sprite
// step, a CPU access, or nothing. A slot k is performed once the fetch column has passed 2k + 2, so a line
// can be fetched in runs of any length and every slot is still performed exactly once, in order.
//
// The schedules are kept as lists of events sorted by slot, with an index from each slot to its first
// event; a run jumps into the list there and stops at the first event at or beyond its end slot. Idle
// slots cost nothing.
//
// Slot positions are those of the TMS9918A: text lines give the CPU 91 slots, character lines 19 and
// lines without a fetch 107. The Master System chips use the same three schedules in the TMS modes and a
// fourth, with eight sprites a line, in mode 4.

#include <array>
#include <cstdint>

#include "components/9918/TMS9918.hpp"

namespace TI::TMS {

namespace Schedule {

enum class Operation : uint8_t {
	CPU,             // A CPU access slot.
	TextName,        // arg: column.
	TextPattern,     // arg: column.
	TileName,        // arg: column.
	TileBytes,       // arg: column; pattern then colour byte.
	SpriteTests,     // arg: first sprite, arg2: count.
	SpriteLoadFirst, // Entries 0 and 1, and the x of entry 2.
	SpriteLoadLast,  // The rest of entry 2, then entry 3.
	Mode4Name,       // arg: column.
	Mode4Pattern,    // arg: column.
	Mode4Tests,      // arg: first sprite, arg2: count.
	Mode4Images,     // arg: first entry of four.
	End,
};

struct Event {
	uint8_t slot = 255;
	Operation operation = Operation::End;
	uint8_t arg = 0, arg2 = 0;
};

constexpr int Slots = 171;

// Mode 4 reads its names and patterns in slots 25 to 152.
constexpr int Mode4FirstTileSlot = 25, Mode4TileSlotsEnd = 153;

template <size_t Count> struct Table {
	std::array<Event, Count + 1> events{}; // Ends with an End event at slot 255.
	std::array<uint8_t, Slots + 1> first_event{};
};

template <size_t Count> constexpr Table<Count> index(const std::array<Event, Count> &events) {
	Table<Count> table;
	for(size_t c = 0; c < Count; c++)
		table.events[c] = events[c];
	size_t event = 0;
	for(int slot = 0; slot <= Slots; slot++) {
		while(event < Count && table.events[event].slot < slot)
			++event;
		table.first_event[size_t(slot)] = uint8_t(event);
	}
	return table;
}

// Text: forty columns of name, CPU, pattern after thirty CPU slots; the rest is CPU.
constexpr auto text_events() {
	std::array<Event, 171> events{};
	size_t e = 0;
	for(int slot = 0; slot < Slots; slot++) {
		if(slot >= 30 && slot < 150) {
			const auto column = uint8_t((slot - 30) / 3);
			switch((slot - 30) % 3) {
			case 0:
				events[e++] = {uint8_t(slot), Operation::TextName, column};
				continue;
			case 2:
				events[e++] = {uint8_t(slot), Operation::TextPattern, column};
				continue;
			default:
				break;
			}
		}
		events[e++] = {uint8_t(slot), Operation::CPU};
	}
	return events;
}

// Graphics I, Graphics II and multicolour: 32 columns of name, CPU or sprite test, pattern and colour,
// idle; the sprite selection and loads fill the gaps either side.
constexpr auto character_events() {
	std::array<Event, 110> events{};
	size_t e = 0;
	for(int slot = 0; slot < Slots; slot++) {
		const auto s = uint8_t(slot);
		if(slot <= 4 || (slot >= 15 && slot <= 18) || slot == 155 || slot == 156) {
			events[e++] = {s, Operation::CPU};
		} else if(slot == 5) {
			events[e++] = {s, Operation::SpriteLoadLast};
		} else if(slot == 19) {
			events[e++] = {s, Operation::SpriteTests, 0, 8};
		} else if(slot == 157) {
			events[e++] = {s, Operation::SpriteLoadFirst};
		} else if(slot >= 27 && slot < 155) {
			const int column = (slot - 27) >> 2;
			switch((slot - 27) & 3) {
			case 0:
				events[e++] = {s, Operation::TileName, uint8_t(column)};
				break;
			case 1:
				if(column & 3) {
					events[e++] = {s, Operation::SpriteTests, uint8_t(8 + 3 * (column >> 2) + (column & 3) - 1), 1};
				} else {
					events[e++] = {s, Operation::CPU};
				}
				break;
			case 2:
				events[e++] = {s, Operation::TileBytes, uint8_t(column)};
				break;
			default:
				break;
			}
		}
	}
	return events;
}

// Lines without a fetch: the refresh takes every other slot in the middle of the line.
constexpr auto refresh_events() {
	std::array<Event, 107> events{};
	size_t e = 0;
	for(int slot = 0; slot < Slots; slot++) {
		if(slot <= 25 || slot >= 153 || (slot & 1)) events[e++] = {uint8_t(slot), Operation::CPU};
	}
	return events;
}

// Master System mode 4: 32 columns of name, CPU or two sprite tests, four pattern bytes, idle; eight
// sprites a line, sixteen tested at once at slot 17 and the rest two at a time.
constexpr auto mode4_events() {
	std::array<Event, 110> events{};
	size_t e = 0;
	for(int slot = 0; slot < Slots; slot++) {
		const auto s = uint8_t(slot);
		if(slot <= 2 || slot == 15 || slot == 16 || (slot >= 153 && slot <= 156) || slot >= 169) {
			events[e++] = {s, Operation::CPU};
		} else if(slot == 3) {
			events[e++] = {s, Operation::Mode4Images, 4};
		} else if(slot == 17) {
			events[e++] = {s, Operation::Mode4Tests, 0, 16};
		} else if(slot == 157) {
			events[e++] = {s, Operation::Mode4Images, 0};
		} else if(slot >= Mode4FirstTileSlot && slot < Mode4TileSlotsEnd) {
			const int column = (slot - Mode4FirstTileSlot) >> 2;
			switch((slot - Mode4FirstTileSlot) & 3) {
			case 0:
				events[e++] = {s, Operation::Mode4Name, uint8_t(column)};
				break;
			case 1:
				if(column & 3) {
					events[e++] = {s, Operation::Mode4Tests, uint8_t(16 + 2 * (3 * (column >> 2) + (column & 3) - 1)),
					               2};
				} else {
					events[e++] = {s, Operation::CPU};
				}
				break;
			case 2:
				events[e++] = {s, Operation::Mode4Pattern, uint8_t(column)};
				break;
			default:
				break;
			}
		}
	}
	return events;
}

inline constexpr auto text = index(text_events());
inline constexpr auto character = index(character_events());
inline constexpr auto refresh = index(refresh_events());
inline constexpr auto mode4 = index(mode4_events());

static_assert(character.events[109].slot == 157 && character.events[110].operation == Operation::End,
              "a character line has 110 events, the last the first half of the sprite loads");
static_assert(mode4.events[109].slot == 170 && mode4.events[110].operation == Operation::End,
              "a mode 4 line has 110 events, the last a CPU slot");
static_assert(refresh.events[106].slot == 170, "a line without a fetch has 107 CPU slots");

} // namespace Schedule

// MARK: - Row addresses.

template <Personality personality>
auto TMS9918<personality>::text_row_addresses(uint8_t line) const -> TextRowAddresses {
	return {
	    AddressT(this->name_table_base & AddressT(~AddressT(0x3FF) | AddressT(40 * (line >> 3)))),
	    AddressT(this->pattern_table_base & AddressT(~AddressT(0x7FF) | AddressT(line & 7))),
	};
}

template <Personality personality>
auto TMS9918<personality>::character_row_addresses(uint8_t line) const -> CharacterRowAddresses {
	CharacterRowAddresses addresses{};
	addresses.line = line;
	addresses.sprite_scan.line = line;
	addresses.name_row_address =
	    AddressT(this->name_table_base & AddressT(~AddressT(0x3FF) | AddressT(32 * (line >> 3))));

	switch(this->fetch_line_buffer->screen_mode) {
	case ScreenMode::Graphics2:
	case ScreenMode::YamahaGraphics3: {
		// The picture falls into three thirds of 64 lines, each with 2 KB of patterns and of colours.
		const auto third = AddressT((line * 32) & 0x1800);
		addresses.pattern_row_address =
		    AddressT((this->pattern_table_base & AddressT(~AddressT(0x1FFF) | third)) + (line & 7));
		addresses.colour_row_address =
		    AddressT((this->colour_table_base & AddressT(~AddressT(0x1FFF) | third)) | (line & 7));
		addresses.colour_shift = 0;
	} break;
	case ScreenMode::MultiColour:
		addresses.pattern_row_address =
		    AddressT((this->pattern_table_base & AddressT(~AddressT(0x7FF))) | ((line >> 2) & 7));
		addresses.colour_row_address = AddressT(this->colour_table_base & AddressT(~AddressT(0x3F)));
		addresses.colour_shift = 6;
		break;
	default:
		addresses.pattern_row_address = AddressT((this->pattern_table_base & AddressT(~AddressT(0x7FF))) | (line & 7));
		addresses.colour_row_address = AddressT(this->colour_table_base & AddressT(~AddressT(0x3F)));
		addresses.colour_shift = 6;
		break;
	}
	return addresses;
}

template <Personality personality>
auto TMS9918<personality>::mode4_row_addresses(uint8_t line) const -> Mode4RowAddresses {
	Mode4RowAddresses addresses{};
	if constexpr(Traits::is_sega) {
		addresses.line = line;
		addresses.coarse_scroll =
		    (line <= 15 && this->horizontal_scroll_lock) ? 0 : this->fetch_line_buffer->latched_horizontal_scroll >> 3;

		// The 224- and 240-line modes scroll over 32 rows, with the name table at 0x700 within its 4 KB.
		const bool tall = this->mode_timing.pixel_lines != 192;
		const auto set_row = [&](int index, int row) {
			addresses.row_address[index] =
			    uint16_t(((0xF800 | ((row & 0xF8) * 8)) & (this->mode4_name_table_base | (tall ? 0x800 : 0))) -
			             (tall ? 0x100 : 0));
			addresses.row_offset[index] = uint16_t((row & 7) * 4);
			addresses.flipped_row_offset[index] = uint16_t(addresses.row_offset[index] ^ 0x1C);
		};
		const int scrolled = (line + this->latched_vertical_scroll) % (tall ? 256 : 224);
		set_row(0, scrolled);
		set_row(1, this->vertical_scroll_lock ? line : scrolled);
	}
	return addresses;
}

// MARK: - Sequencers.

template <Personality personality>
void TMS9918<personality>::sequence_text_line(const TextRowAddresses &addresses, int start_slot, int end_slot) {
	LineBuffer &buffer = *this->fetch_line_buffer;
	for(const Schedule::Event *event = &Schedule::text.events[Schedule::text.first_event[size_t(start_slot)]];
	    event->slot < end_slot; ++event) {
		switch(event->operation) {
		case Schedule::Operation::CPU:
			serve_cpu_slot(event->slot);
			break;
		case Schedule::Operation::TextName:
			this->text_name_latch = vram(addresses.name_row_address + event->arg);
			break;
		case Schedule::Operation::TextPattern:
			buffer.text_shapes[event->arg] = vram(addresses.pattern_row_address + 8u * this->text_name_latch);
			break;
		default:
			break;
		}
	}
}

template <Personality personality>
void TMS9918<personality>::sequence_character_line(const CharacterRowAddresses &addresses, int start_slot,
                                                   int end_slot) {
	for(const Schedule::Event *event = &Schedule::character.events[Schedule::character.first_event[size_t(start_slot)]];
	    event->slot < end_slot; ++event) {
		switch(event->operation) {
		case Schedule::Operation::CPU:
			serve_cpu_slot(event->slot);
			break;
		case Schedule::Operation::TileName:
			this->tile_name_latch = vram(addresses.name_row_address + event->arg);
			break;
		case Schedule::Operation::TileBytes:
			load_tile_bytes(addresses, event->arg);
			break;
		case Schedule::Operation::SpriteTests:
			for(int n = event->arg; n < event->arg + event->arg2; n++)
				test_sprite(n, addresses.sprite_scan.line);
			break;
		case Schedule::Operation::SpriteLoadFirst: {
			auto &sprites = this->fetch_sprite_buffer->active_sprites;
			load_sprite_image(sprites[0], true, true);
			load_sprite_image(sprites[1], true, true);
			load_sprite_image(sprites[2], true, false);
		} break;
		case Schedule::Operation::SpriteLoadLast: {
			auto &sprites = this->fetch_sprite_buffer->active_sprites;
			load_sprite_image(sprites[2], false, true);
			load_sprite_image(sprites[3], true, true);
		} break;
		default:
			break;
		}
	}
}

template <Personality personality> void TMS9918<personality>::sequence_refresh_line(int start_slot, int end_slot) {
	// The refresh reads nothing that is kept; only the CPU slots have an effect.
	if(this->queued_access == MemoryAccess::None) return;
	for(const Schedule::Event *event = &Schedule::refresh.events[Schedule::refresh.first_event[size_t(start_slot)]];
	    event->slot < end_slot; ++event) {
		serve_cpu_slot(event->slot);
		if(this->queued_access == MemoryAccess::None) return;
	}
}

template <Personality personality>
void TMS9918<personality>::sequence_mode4_line(const Mode4RowAddresses &addresses, int start_slot, int end_slot) {
	if constexpr(Traits::is_sega) {
		for(const Schedule::Event *event = &Schedule::mode4.events[Schedule::mode4.first_event[size_t(start_slot)]];
		    event->slot < end_slot; ++event) {
			switch(event->operation) {
			case Schedule::Operation::CPU:
				serve_cpu_slot(event->slot);
				break;
			case Schedule::Operation::Mode4Name:
				fetch_mode4_name(addresses, event->arg);
				break;
			case Schedule::Operation::Mode4Pattern:
				fetch_mode4_pattern(event->arg);
				break;
			case Schedule::Operation::Mode4Tests:
				for(int n = event->arg; n < event->arg + event->arg2; n++)
					test_mode4_sprite(n, addresses.line);
				break;
			case Schedule::Operation::Mode4Images:
				fetch_mode4_sprite_images(event->arg);
				break;
			default:
				break;
			}
		}
	}
}

// MARK: - Slot operations.

template <Personality personality> void TMS9918<personality>::serve_cpu_slot(int slot) {
	if(this->queued_access == MemoryAccess::None) return;
	if(this->cycles_until_access > slot * 2) return;

	const AddressT address = this->ram_pointer;
	++this->ram_pointer;
	if(this->queued_access == MemoryAccess::Read) {
		this->read_ahead_buffer = vram(address);
	} else {
		bool to_vram = true;
		if constexpr(Traits::is_sega) {
			if(this->cram_is_selected) {
				to_vram = false;
				// Two bits each of red, green and blue; the chip's second level of blue is brighter than the
				// other two colours'.
				constexpr uint32_t levels[] = {0, 85, 170, 255}, blue_levels[] = {0, 104, 170, 255};
				const uint8_t value = this->read_ahead_buffer;
				const uint32_t colour =
				    levels[value & 3] | (levels[(value >> 2) & 3] << 8) | (blue_levels[(value >> 4) & 3] << 16);

				// The write lands as the slot ends, when the output side, 11 cycles behind, is at column
				// 2 * slot + 1 - 11: it shows there as a dot and recolours what is drawn from there on. The
				// output side makes the change itself when it reaches that column, so that what it drew
				// before keeps the old colour however far ahead of it the fetch side has been run.
				int32_t row = this->fetch_pointer.row, column = slot * 2 + 1 - Traits::fetch_lead;
				if(column < 0) {
					column += CyclesPerLine;
					row = (row + this->mode_timing.total_lines - 1) % this->mode_timing.total_lines;
				}
				this->pending_cram_writes.push_back({row, column, colour, uint8_t(address & 31)});
			}
		}
		if(to_vram) this->ram[address & Traits::memory_mask] = this->read_ahead_buffer;
	}
	this->queued_access = MemoryAccess::None;
}

template <Personality personality>
void TMS9918<personality>::load_tile_bytes(const CharacterRowAddresses &addresses, int column) {
	auto &bytes = this->fetch_line_buffer->tile_patterns[size_t(column)];
	const uint32_t name = uint32_t(this->tile_name_latch) * 8;
	bytes[0] = vram(addresses.pattern_row_address + name);
	bytes[1] = vram(addresses.colour_row_address + (name >> addresses.colour_shift));
}

template <Personality personality> void TMS9918<personality>::select_sprite(int n, uint8_t line, uint8_t y) {
	if(!n) {
		// Sprite 0 starts a new selection in the next buffer of the ring.
		advance_in_ring(this->fetch_sprite_buffer, this->sprite_buffers);
		this->pending_sprite_buffer = this->fetch_sprite_buffer;
		auto &buffer = *this->fetch_sprite_buffer;
		for(auto &sprite : buffer.active_sprites)
			sprite.progress = 0;
		buffer.active_sprite_count = 0;
		buffer.selection_ended = false;
		// Sprite mode 2 moved the terminator to make room for 212-line screens.
		buffer.terminator_y =
		    Traits::is_yamaha && this->fetch_line_buffer->screen_mode >= ScreenMode::YamahaGraphics3 ? 216 : 208;
	}

	// Until a sprite overflows, the status shows the number of the last sprite tested.
	if(!(this->status & 0x40)) this->status = uint8_t((this->status & 0xA0) | (n & 31));

	auto &buffer = *this->fetch_sprite_buffer;
	if(buffer.selection_ended) return;
	if(this->mode_timing.allow_sprite_terminator && y == buffer.terminator_y) {
		buffer.selection_ended = true;
		return;
	}

	const int row = uint8_t(line - y);
	if(row >= this->sprite_height) return;
	if(buffer.active_sprite_count == this->mode_timing.maximum_visible_sprites) {
		this->status |= 0x40;
		return;
	}
	auto &sprite = buffer.active_sprites[size_t(buffer.active_sprite_count++)];
	sprite.index = n;
	sprite.row = this->magnified_sprites ? row >> 1 : row;
}

template <Personality personality> void TMS9918<personality>::test_sprite(int n, uint8_t line) {
	select_sprite(n, line, vram(this->sprite_attribute_base & AddressT(~AddressT(0x7F) | AddressT(4 * n))));
}

template <Personality personality>
void TMS9918<personality>::load_sprite_image(ActiveSprite &sprite, bool load_x, bool load_rest) {
	const auto attributes =
	    AddressT(this->sprite_attribute_base & AddressT(~AddressT(0x7F) | AddressT(4 * sprite.index)));
	if(load_x) sprite.x = vram(attributes + 1u);
	if(!load_rest) return;

	uint8_t name = vram(attributes + 2u);
	if(this->large_sprites) name &= 0xFC;
	sprite.image[2] = vram(attributes + 3u);
	if(sprite.image[2] & 0x80) sprite.x -= 32; // The early clock bit.

	const auto pattern =
	    AddressT(this->sprite_pattern_base & AddressT(~AddressT(0x7FF) | AddressT(8 * name + sprite.row)));
	sprite.image[0] = vram(pattern);
	sprite.image[1] = vram(pattern | 0x10u);
}

// MARK: - Mode 4 slot operations.

template <Personality personality> void TMS9918<personality>::test_mode4_sprite(int n, uint8_t line) {
	if constexpr(Traits::is_sega) {
		select_sprite(n, line, vram(uint16_t(0xFF00 | n) & this->mode4_sprite_attribute_base));
	}
}

template <Personality personality>
void TMS9918<personality>::fetch_mode4_name(const Mode4RowAddresses &addresses, int column) {
	if constexpr(Traits::is_sega) {
		// Columns 24..31 are the ones that the vertical scroll lock holds still.
		const int set = column >= 24 ? 1 : 0;
		const int name_column = (column - addresses.coarse_scroll) & 31;
		const auto entry = uint16_t(addresses.row_address[set] + 2 * name_column);
		const uint8_t low = vram(entry);
		const uint8_t flags = vram(entry + 1u);
		this->fetch_line_buffer->tile_flags[size_t(column)] = flags;

		// Flags: bit 0 pattern bit 8, bit 1 horizontal flip, bit 2 vertical flip, bit 3 sprite palette, bit 4
		// priority over sprites.
		const uint16_t row_offset = (flags & 4) ? addresses.flipped_row_offset[set] : addresses.row_offset[set];
		this->tile_name_latch = uint16_t(((flags & 1) << 13) + row_offset + low * 32);
	}
}

template <Personality personality> void TMS9918<personality>::fetch_mode4_pattern(int column) {
	auto &planes = this->fetch_line_buffer->tile_patterns[size_t(column)];
	for(uint32_t plane = 0; plane < 4; plane++)
		planes[plane] = vram(this->tile_name_latch + plane);
}

template <Personality personality> void TMS9918<personality>::fetch_mode4_sprite_images(int first) {
	if constexpr(Traits::is_sega) {
		const uint16_t attribute_mask = this->mode4_sprite_attribute_base;
		for(int entry = first; entry < first + 4; entry++) {
			auto &sprite = this->fetch_sprite_buffer->active_sprites[size_t(entry)];
			const auto attributes = uint16_t(0xFF80 | (2 * sprite.index));
			sprite.x = vram(attributes & attribute_mask) - (this->shift_sprites ? 8 : 0);
			uint8_t name = vram(uint16_t(attributes + 1) & attribute_mask);
			if(this->large_sprites) name &= 0xFE;

			const auto pattern = uint16_t(((name * 32) | (sprite.row * 4) | 0xE000) & this->mode4_sprite_pattern_base);
			for(uint32_t plane = 0; plane < 4; plane++)
				sprite.image[plane] = vram(pattern + plane);
		}
	}
}

} // namespace TI::TMS
