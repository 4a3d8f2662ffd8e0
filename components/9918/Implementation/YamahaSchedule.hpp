#pragma once

// The V9938's memory schedule: for each kind of line, what its memory does at each master cycle. There are
// five lists, kept as constant tables generated from the rules below; a line walks its list with a cursor,
// so a run only compares the next event's cycle with the run's end.
//
// `External` slots are where the CPU's queued access or, failing that, the command engine's next step is
// served. The sprite events of a line complete the sprites selected on the previous line (location and
// pattern reads at both ends of the line) and select those of the next (Y tests).

#include <array>
#include <cstddef>
#include <cstdint>

namespace TI::TMS {

// At `cycle`, the memory serves `kind` for column or sprite `id`.
struct ScheduleEvent {
	enum class Kind : uint8_t {
		External = 0, // A CPU access or a command step.
		SpriteYTest = 1,
		SpriteLocation = 2, // Sprite mode 1: entry id; sprite mode 2: entries id and id + 1.
		SpritePattern = 3,  // As SpriteLocation.
		Name = 4,
		Colour = 5,
		Pattern = 6,
	};

	uint16_t cycle = 1368;
	Kind kind = Kind::External;
	uint8_t id = 0;
};

namespace Schedule::Yamaha {

constexpr int LineCycles = 1368;
using Kind = ScheduleEvent::Kind;

// Collects events by cycle, then lists them in order, ending with the never-reached event at the line's end.
struct Builder {
	std::array<ScheduleEvent, LineCycles> at{};
	std::array<bool, LineCycles> used{};
	size_t count = 0;

	constexpr void add(int cycle, Kind kind = Kind::External, int id = 0) {
		if(used[size_t(cycle)]) throw "two events share a cycle";
		used[size_t(cycle)] = true;
		at[size_t(cycle)] = {uint16_t(cycle), kind, uint8_t(id)};
		++count;
	}

	// External slots every 8 cycles from `first` to `last` inclusive.
	constexpr void externals(int first, int last) {
		for(int cycle = first; cycle <= last; cycle += 8)
			add(cycle);
	}

	template <size_t Length> constexpr std::array<ScheduleEvent, Length> list() const {
		if(count + 1 != Length) throw "the list has a different length";
		std::array<ScheduleEvent, Length> events{};
		size_t e = 0;
		for(size_t cycle = 0; cycle < LineCycles; cycle++) {
			if(used[cycle]) events[e++] = at[cycle];
		}
		events[e] = ScheduleEvent{};
		return events;
	}
};

// Lines without a fetch: blank or border lines other than the frame's last.
constexpr auto refresh_events() {
	Builder line;
	line.externals(0, 120);
	for(int cycle = 164; cycle <= 1228; cycle += 8) {
		// The refresh takes one slot in every 128 cycles from 284 to 1180.
		if(cycle < 284 || cycle > 1180 || (cycle - 284) % 128) line.add(cycle);
	}
	line.externals(1268, 1324);
	for(const int cycle : {1334, 1344, 1352, 1360})
		line.add(cycle);
	return line.list<155>();
}

// The two text modes: 40 columns fetched as 20 pairs, or 80 as 20 quads with 10 bytes of blink flags.
constexpr auto text_events() {
	Builder line;
	line.externals(2, 66);
	line.externals(166, 222);
	for(int k = 0; k < 20; k++) {
		line.add(246 + 48 * k, Kind::Name, k);
		line.add(270 + 48 * k, Kind::Pattern, k);
		if(k & 1) {
			line.add(264 + 48 * k);
		} else {
			line.add(264 + 48 * k, Kind::Colour, k / 2);
		}
	}
	line.externals(1206, 1326);
	for(const int cycle : {1336, 1346, 1354, 1362})
		line.add(cycle);
	return line.list<98>();
}

// Graphics 1 and 2 and multicolour, with sprite mode 1: one sprite entry per location or pattern event.
constexpr auto character_events() {
	Builder line;
	line.add(6, Kind::SpriteLocation, 2);
	line.add(32);
	line.add(38, Kind::SpritePattern, 2);
	line.add(70, Kind::SpriteLocation, 3);
	line.add(96);
	line.add(102, Kind::SpritePattern, 3);
	for(const int cycle : {166, 174, 188})
		line.add(cycle);
	for(int k = 0; k < 32; k++) {
		line.add(194 + 32 * k, Kind::SpriteYTest, k);
		line.add(214 + 32 * k, Kind::Name, k);
		line.add(220 + 32 * k);
		line.add(232 + 32 * k, Kind::Pattern, k);
		line.add(238 + 32 * k, Kind::Colour, k);
	}
	line.add(1242, Kind::SpriteLocation, 0);
	line.add(1268);
	line.add(1274, Kind::SpritePattern, 0);
	line.add(1306, Kind::SpriteLocation, 1);
	line.add(1334);
	line.add(1342, Kind::SpritePattern, 1);
	return line.list<176>();
}

// Graphics 3 to 7 with sprite mode 2: location and pattern events serve pairs of entries.
constexpr auto bitmap_events() {
	Builder line;
	line.add(2, Kind::SpriteLocation, 4);
	line.add(28);
	line.add(34, Kind::SpritePattern, 4);
	line.add(66, Kind::SpriteLocation, 6);
	line.add(92);
	line.add(98, Kind::SpritePattern, 6);
	line.add(162);
	line.add(170);
	for(int k = 0; k < 32; k++) {
		line.add(182 + 32 * k, Kind::SpriteYTest, k);
		line.add(226 + 32 * k, Kind::Pattern, k);
	}
	for(int k = 0; k <= 32; k++) {
		if((k & 3) != 3) line.add(188 + 32 * k);
	}
	line.add(1238, Kind::SpriteLocation, 0);
	line.add(1264);
	line.add(1270, Kind::SpritePattern, 0);
	line.add(1302, Kind::SpriteLocation, 2);
	line.add(1330);
	line.add(1338, Kind::SpritePattern, 2);
	return line.list<104>();
}

// Graphics 3 to 7 with sprites disabled: the sprite slots go to the CPU and the commands.
constexpr auto bitmap_without_sprites_events() {
	Builder line;
	line.externals(6, 118);
	line.add(162);
	line.add(170);
	for(int k = 0; k <= 32; k++) {
		line.add(182 + 32 * k);
		if((k & 3) != 3) line.add(188 + 32 * k);
	}
	for(int k = 0; k < 32; k++)
		line.add(226 + 32 * k, Kind::Pattern, k);
	line.externals(1274, 1362);
	return line.list<120>();
}

inline constexpr auto refresh = refresh_events();
inline constexpr auto text = text_events();
inline constexpr auto character = character_events();
// The character fetch takes the five slots from each of the first 31 columns' names as one: the name, an
// external slot, the next column's sprite test, the pattern and the colour.
constexpr bool character_columns_are_grouped() {
	int groups = 0;
	for(size_t e = 0; e < character.size(); e++) {
		if(character[e].kind != Kind::Name || character[e].id >= 31) continue;
		if(e + 4 >= character.size()) return false;
		const auto id = character[e].id;
		const ScheduleEvent &external = character[e + 1], &test = character[e + 2], &pattern = character[e + 3],
		                    &colour = character[e + 4];
		if(external.kind != Kind::External || test.kind != Kind::SpriteYTest || test.id != id + 1 ||
		   pattern.kind != Kind::Pattern || pattern.id != id || colour.kind != Kind::Colour || colour.id != id) {
			return false;
		}
		++groups;
	}
	return groups == 31;
}
static_assert(character_columns_are_grouped());
// Column k's group ends with its colour at character_group_colour_cycle + k * character_group_spacing.
// Its external slot, the event after its name, is at character_group_external_cycle + k * character_group_spacing.
inline constexpr int32_t character_group_colour_cycle = 238, character_group_spacing = 32;
inline constexpr int32_t character_group_external_cycle = 220;
constexpr bool character_groups_are_evenly_spaced() {
	for(size_t e = 0; e < character.size(); e++) {
		const ScheduleEvent &event = character[e];
		if(event.kind == Kind::Colour &&
		   event.cycle != character_group_colour_cycle + int32_t(event.id) * character_group_spacing) {
			return false;
		}
		if(event.kind == Kind::Name && event.id < 31 &&
		   character[e + 1].cycle != character_group_external_cycle + int32_t(event.id) * character_group_spacing) {
			return false;
		}
	}
	return true;
}
static_assert(character_groups_are_evenly_spaced());
inline constexpr auto bitmap = bitmap_events();
inline constexpr auto bitmap_without_sprites = bitmap_without_sprites_events();

} // namespace Schedule::Yamaha

} // namespace TI::TMS
