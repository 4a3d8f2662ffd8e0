#pragma once

#include "components/AY38910/AY38910.hpp"
#include "processors/z80/State.hpp"
#include "reflection/Struct.hpp"

#include <cstdint>
#include <vector>

namespace Sinclair::ZXSpectrum {

// The video side of a saved ZX Spectrum.
namespace Video {

struct State : public Reflection::StructImpl<State> {
	uint8_t border_colour = 0;
	int32_t half_cycles_since_interrupt = 0;
	bool flash = false;
	int32_t flash_counter = 0;
	bool is_alternate_line = false;

	State() { declare_fields_once(); }

private:
	friend Reflection::StructImpl<State>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(border_colour, "border_colour");
		declare.declare_field(half_cycles_since_interrupt, "half_cycles_since_interrupt");
		declare.declare_field(flash, "flash");
		declare.declare_field(flash_counter, "flash_counter");
		declare.declare_field(is_alternate_line, "is_alternate_line");
	}
};

} // namespace Video

// A saved ZX Spectrum, as the snapshot formats describe one. `ram` holds the RAM without the ROM: 16KB
// or 48KB from 0x4000 up, or for the 128K family its eight 16KB banks in order.
struct State : public Reflection::StructImpl<State> {
	CPU::Z80::State z80;
	Video::State video;
	std::vector<uint8_t> ram;
	uint8_t last_7ffd = 0; // The last value written to the 128K paging port.
	uint8_t last_1ffd = 0; // The last value written to the +2A/+3 paging port.
	GI::AY38910::State ay;

	State() { declare_fields_once(); }

private:
	friend Reflection::StructImpl<State>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(z80, "z80");
		declare.declare_field(video, "video");
		declare.declare_field(ram, "ram");
		declare.declare_field(last_7ffd, "last_7ffd");
		declare.declare_field(last_1ffd, "last_1ffd");
		declare.declare_field(ay, "ay");
	}
};

} // namespace Sinclair::ZXSpectrum
