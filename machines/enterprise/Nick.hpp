#pragma once

// Nick, the Enterprise's video chip. It reads the whole description of the display from video RAM: a
// chain of 16-byte line parameter blocks, each covering a band of scan lines with its own mode, colour
// depth, margins, data pointers and eight palette colours. The raster runs in Nick's own clock of 912
// cycles a line, in 57 columns of 16 cycles; the first three cycles of every column belong to the Z80.

#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstdint>

namespace Enterprise {

class Nick {
public:
	explicit Nick(const uint8_t *video_ram);

	// Registers 0-3, selected by the low two address bits: the fixed bias, the border colour and the
	// line parameter table's address with the two control bits.
	void write(uint16_t address, uint8_t value);

	void run_for(Cycles cycles);

	// The byte Nick last fetched, which is what a read of its ports finds on the bus.
	uint8_t get_last_read_value() const { return last_read_; }

	// How long a Z80 access `offset` Nick cycles from now must wait for the next processor slot.
	Cycles get_time_until_z80_slot(Cycles offset) const {
		const int position = int((horizontal_counter_ + offset.as_integral()) & 15);
		return Cycles(position < 3 ? 0 : 16 - position);
	}

	// Nick cycles until the interrupt output can next change: the point at which the next block's
	// mode byte is read.
	Cycles get_next_sequence_point() const;
	bool get_interrupt_line() const { return interrupt_line_; }

	void set_scan_target(Outputs::Display::ScanTarget *target) { crt_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() const { return crt_.get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type);
	Outputs::Display::DisplayType get_display_type() const { return crt_.get_display_type(); }

	// Converts an Enterprise colour byte to an output sample: three bits each of red and green, two of blue,
	// interleaved as the palette bytes hold them.
	static uint16_t colour(uint8_t c);

	static constexpr int CyclesPerLine = 912;

private:
	enum class OutputType { Sync, Blank, Pixels, Border, ColourBurst };

	Outputs::CRT::CRT crt_;
	const uint8_t *ram_;

	uint8_t control_ = 0xc0;
	uint16_t table_address_ = 0;
	uint16_t border_colour_ = 0;
	int horizontal_counter_ = 0;
	uint16_t block_address_ = 0;
	bool fetch_block_ = true;
	uint16_t pointer_[2]{}, reload_[2]{};
	uint8_t last_read_ = 0xff;
	uint8_t line_counter_ = 0;
	uint8_t alt_mask_ = 0xff;
	int left_margin_ = 0, right_margin_ = 0;
	std::array<int, 4> pairs_{}; // Palette entry drawn for a 0 bit; the entry after it for a 1.
	int mode_ = 0;
	bool output_enabled_ = false;
	int bits_per_pixel_ = 0;
	int samples_per_column_ = 0;
	bool interrupt_line_ = true;
	int increment_[2]{};
	bool vres_ = false, reload_flag_ = false;

	uint8_t *pixels_begin_ = nullptr, *pixels_ = nullptr;
	int pending_columns_ = 0;
	OutputType output_type_ = OutputType::Sync;
	std::array<uint16_t, 16> palette_{};
	int first_pixel_column_ = 8;

	uint8_t byte(uint16_t address) const { return ram_[address]; }
	void set_output_type(OutputType type, bool force = false);
	void column(int index);
	void fetch_header(int index);
	void end_of_column(int index);
	void draw_column();
	void end_of_line();
	void set_pairs(uint8_t control, bool character_modes);
};

} // namespace Enterprise
