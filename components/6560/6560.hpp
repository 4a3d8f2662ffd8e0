#pragma once

#include "components/6560/AudioGenerator.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "outputs/CRT/CRT.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

// The MOS 6560 (NTSC) and 6561 (PAL) video interface chip: a raster counter, character fetches from a 14-bit
// video address space together with a 4-bit colour memory, borders, high-resolution and multicolour character
// cells, sixteen registers, and the sound generator in AudioGenerator.hpp.
//
// The chip advances one cycle per `run_for` count, which is one processor cycle; each chip cycle is four CRT
// cycles, and in the character area shows four pixels. Its owner runs it up to the cycle of every access that
// could observe it (a register access, a write to memory it fetches from) before the access takes effect.
//
// How a line is made: the horizontal counter runs 0 to the line length minus one. When it meets the first
// column register on a line at or after the first row, the column counter starts; three cycles later the
// character area begins, and it lasts two cycles per column: an even cycle fetches the video matrix byte (and
// its colour), the odd cycle that character's pattern byte for the current line of the cell, and the odd cycle
// then writes the cell's eight pixels. Each line ends with three cycles of sync and three of colour burst;
// the first three lines of a field (shifted by half a line in the interlaced even field) are vertical sync.
// Output goes to the CRT in spans, one per run of the same kind (sync, burst, border, pixels).
//
// What the chip asks of its bus handler, once per chip cycle while it fetches:
//
//	void perform_read(uint16_t address, uint8_t *pixel_data, uint8_t *colour_data);
//
// `address` is within the 14-bit video space (0 to 0x3fff). The handler stores the byte at that address and
// the colour memory's byte for it (the low ten bits select it); an unmapped address reads 0xff. The handler
// must not call back into the chip.
namespace MOS::MOS6560 {

enum class VideoSystem : int {
	PAL = 0,  // the 6561
	NTSC = 1, // the 6560
};

template <typename BusHandler> class MOS6560 {
public:
	explicit MOS6560(BusHandler &bus_handler)
	    : bus_handler_(bus_handler),
	      crt_(260, 1, Outputs::Display::VideoStandard::NTSC60, Outputs::Display::InputDataType::LUMINANCE8_PHASE8),
	      audio_generator_(audio_queue_), speaker_(audio_generator_) {
		crt_.set_display_type(Outputs::Display::DisplayType::SVideo);
		set_video_system(VideoSystem::NTSC);
	}

	// Sound closures on the queue refer to the generator and the speaker: run them all first.
	~MOS6560() { audio_queue_.stop(); }

	MOS6560(const MOS6560 &) = delete;
	MOS6560 &operator=(const MOS6560 &) = delete;

	// MARK: - Set-up.

	// Line timing, CRT standard, framing and palette. Colours already chosen by registers 14 and 15 keep
	// their old palette entries until those registers are next written.
	void set_video_system(VideoSystem system) {
		system_ = system;
		if(system == VideoSystem::NTSC) {
			timing_ = {65, 40, 58, 261, true};
			crt_.set_video_standard(260, Outputs::Display::VideoStandard::NTSC60);
			crt_.set_fixed_framing(Outputs::Display::Rect(0.05f, 0.05f, 0.9f, 0.9f));
		} else {
			timing_ = {71, 4, 67, 312, false};
			crt_.set_video_standard(284, Outputs::Display::VideoStandard::PAL50);
			crt_.set_fixed_framing(Outputs::Display::Rect(0.1f, 0.07f, 0.9f, 0.9f));
		}
		for(size_t c = 0; c < 16; c++) {
			const uint8_t phase = system == VideoSystem::NTSC ? ntsc_phases[c] : pal_phases[c];
			palette_[c] = uint16_t((phase << 8) | luminances[c]);
		}
	}

	// The clock the chip runs at: the speaker hears a quarter of it.
	void set_clock_rate(double clock_rate) { speaker_.set_input_rate(float(clock_rate / 4.0)); }
	void set_high_frequency_cutoff(float cutoff) { speaker_.set_high_frequency_cutoff(cutoff); }
	void set_output_coupling(float frequency) { speaker_.set_output_coupling(frequency); }

	// MARK: - Running.

	// A single cycle is always stepped; a longer run passes over stretches of plain border or sync, where a
	// cycle only counts, in one step each, and runs the plain cycles of the character area in a tighter loop.
	void run_for(Cycles cycles) {
		int64_t count = cycles.as_integral();
		if(count <= 0) return;
		cycles_since_speaker_update_ += count;
		if(count == 1) {
			cycle();
			return;
		}
		while(count) {
			if(const int counted = counting_cycles(count)) {
				count_cycles(counted);
				count -= counted;
			} else if(const int fetched = fetching_cycles(count)) {
				fetch_cycles(fetched);
				count -= fetched;
			} else {
				cycle();
				--count;
			}
		}
	}

	// Hands whole groups of four chip cycles to the speaker, as generator steps on the audio queue.
	void update_audio() {
		const int64_t steps = cycles_since_speaker_update_ / 4;
		cycles_since_speaker_update_ %= 4;
		if(steps) speaker_.run_for(audio_queue_, Cycles(steps));
	}

	// Audio time so far to the speaker, and the audio worker woken to make it.
	void flush() {
		update_audio();
		audio_queue_.perform();
	}

	// MARK: - Registers; the low four address bits select one.

	void write(int address, uint8_t value);
	uint8_t read(int address) const;

	// MARK: - Outputs.

	// A pixel run's buffer belongs to the old target: a run in progress continues in a new one.
	void set_scan_target(Outputs::Display::ScanTarget *target) {
		crt_.set_scan_target(target);
		if(pixel_pointer_) {
			pixel_pointer_ = reinterpret_cast<uint16_t *>(crt_.begin_data(PixelBufferLength, 1));
			pixel_end_ = pixel_pointer_ ? pixel_pointer_ + PixelBufferLength : nullptr;
		}
	}
	// In CRT cycles, four to each chip cycle.
	Outputs::Display::ScanStatus get_scan_status() const { return crt_.get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) { crt_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const { return crt_.get_display_type(); }
	Outputs::Speaker::Speaker *get_speaker() { return &speaker_; }

	// For tests and diagnostics.
	const Outputs::CRT::CRT &crt() const { return crt_; }

private:
	// MARK: - Tables.

	struct Timing {
		int cycles_per_line;
		int line_counter_increment_offset; // registers 3 and 4 report the next line this many cycles early
		int final_line_increment_position; // on the field's last line they report it until this cycle
		int lines_per_progressive_field;
		bool supports_interlacing;
	};

	// Palette samples are a luminance byte and a chroma phase byte (255: no colour); phases in 256ths of a
	// colour cycle relative to the burst.
	static constexpr uint8_t luminances[16] = {
	    0x00, 0xff, 0x40, 0xc0, 0x80, 0x80, 0x40, 0xc0, 0x80, 0xc0, 0x80, 0xff, 0xc0, 0xc0, 0x80, 0xff,
	};
	static constexpr uint8_t pal_phases[16] = {
	    0xff, 0xff, 0x5a, 0x14, 0x60, 0x2a, 0x08, 0x48, 0x54, 0x5a, 0x5a, 0x14, 0x60, 0x2a, 0x08, 0x48,
	};
	static constexpr uint8_t ntsc_phases[16] = {
	    0xff, 0xff, 0x79, 0x39, 0x67, 0x2a, 0x50, 0x10, 0x00, 0x09, 0x79, 0x39, 0x67, 0x2a, 0x50, 0x10,
	};

	enum class OutputState { Sync = 0, ColourBurst = 1, Border = 2, Pixels = 3 };

	static constexpr size_t PixelBufferLength = 260; // a pixel run never crosses a horizontal sync

	// MARK: - The raster.

	void cycle();
	void emit_span(OutputState state, int cycles);

	// How many of the next cycles, up to `limit`, would only count: no end of line, nothing fetched, no
	// column-counter step that latches geometry or starts the character area, no display start and no change
	// of output. 0 where the next cycle may do more.
	int counting_cycles(int64_t limit) const {
		const int line = vertical_counter_;
		// Interlaced fields start and end vertical sync part way along lines 0 and 3.
		if(interlaced_ && (line == 0 || line == 3)) return 0;
		const OutputState state = line < 3 ? OutputState::Sync : OutputState::Border;
		if(state != output_state_) return 0;
		const int p = pixel_line_cycle_;
		if(p >= 0 && p < 2 * columns_this_line_) return 0;
		if(!(column_counter_ >= 3 || (column_counter_ == -1 && !horizontal_display_started_))) return 0;

		// Sync and colour burst begin at cycles_per_line - 6.
		int last = timing_.cycles_per_line - 7;
		const bool vertical_started = vertical_display_started_ || line / 2 == first_row_location_;
		if(vertical_started && !horizontal_display_started_ && first_column_location_ > horizontal_counter_) {
			last = std::min(last, first_column_location_ - 1);
		}
		const int available = last - horizontal_counter_;
		if(available <= 0) return 0;
		return int(std::min<int64_t>(available, limit));
	}
	// The eight pixels of the cell just fetched.
	void draw_cell() {
		if(!pixel_pointer_ || pixel_end_ - pixel_pointer_ < 8) return;
		const uint16_t foreground = palette_[character_colour_ & 7];
		if(character_colour_ & 0x08) {
			// Multicolour: each bit pair picks one of four colours for two pixels.
			const uint16_t colours[4] = {background_colour_, border_colour_, foreground, auxiliary_colour_};
			for(int pair = 0; pair < 4; pair++) {
				const uint16_t colour = colours[(character_value_ >> (6 - pair * 2)) & 3];
				pixel_pointer_[pair * 2] = pixel_pointer_[pair * 2 + 1] = colour;
			}
		} else {
			const uint16_t off = inverted_cells_ ? foreground : background_colour_;
			const uint16_t on = inverted_cells_ ? background_colour_ : foreground;
			for(int bit = 0; bit < 8; bit++) {
				pixel_pointer_[bit] = (character_value_ & (0x80 >> bit)) ? on : off;
			}
		}
		pixel_pointer_ += 8;
	}

	// How many of the next cycles, up to `limit`, are plain character-area cycles: fetches and pixels within a
	// run of pixels already begun, with no end of line, sync or geometry step among them. 0 where the next
	// cycle may do more.
	int fetching_cycles(int64_t limit) const {
		if(output_state_ != OutputState::Pixels || !horizontal_display_started_ || column_counter_ < 3) return 0;
		const int line = vertical_counter_;
		if(line < (interlaced_ ? 4 : 3)) return 0;
		const int p = pixel_line_cycle_;
		if(p < 0 || p >= 2 * columns_this_line_) return 0;
		const int available = std::min(2 * columns_this_line_ - p, timing_.cycles_per_line - 7 - horizontal_counter_);
		if(available <= 0) return 0;
		return int(std::min<int64_t>(available, limit));
	}
	void fetch_cycles(int cycles) {
		horizontal_counter_ += cycles;
		column_counter_ += cycles;
		if(vertical_counter_ / 2 == first_row_location_) vertical_display_started_ = true;
		cycles_in_state_ += cycles;
		const uint16_t row_offset = uint16_t(character_cell_start_address_ + current_character_row_);
		const int height = tall_characters_ ? 16 : 8;
		const bool last_cell_line = is_last_cell_line(current_character_row_);
		for(int c = 0; c < cycles; c++) {
			uint8_t pixel_data, colour_data;
			if(!(pixel_line_cycle_ & 1)) {
				const auto address = uint16_t(video_matrix_start_address_ + video_matrix_address_counter_);
				++video_matrix_address_counter_;
				if(last_cell_line) base_video_matrix_address_counter_ = video_matrix_address_counter_;
				bus_handler_.perform_read(uint16_t(address & 0x3fff), &pixel_data, &colour_data);
				character_code_ = pixel_data;
				character_colour_ = colour_data;
			} else {
				const auto address = uint16_t(row_offset + character_code_ * height);
				bus_handler_.perform_read(uint16_t(address & 0x3fff), &pixel_data, &colour_data);
				character_value_ = pixel_data;
				draw_cell();
			}
			++pixel_line_cycle_;
		}
	}

	void count_cycles(int cycles) {
		horizontal_counter_ += cycles;
		if(column_counter_ >= 0) column_counter_ += cycles;
		if(vertical_counter_ / 2 == first_row_location_) vertical_display_started_ = true;
		cycles_in_state_ += cycles;
	}
	int field_length() const {
		if(interlaced_) return is_odd_frame_ ? 262 : 263;
		return timing_.lines_per_progressive_field;
	}
	// Whether `row` is the last line of a character cell.
	bool is_last_cell_line(uint16_t row) const { return row == 15 || (row == 7 && !tall_characters_); }

	// MARK: - Owned parts.

	BusHandler &bus_handler_;
	Outputs::CRT::CRT crt_;
	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	AudioGenerator audio_generator_;
	Outputs::Speaker::PullLowpass<AudioGenerator> speaker_;
	int64_t cycles_since_speaker_update_ = 0;

	// MARK: - Register-derived state.

	bool interlaced_ = false;
	bool tall_characters_ = false;
	uint8_t first_column_location_ = 0;
	uint8_t first_row_location_ = 0;
	uint8_t number_of_columns_ = 0;
	uint8_t number_of_rows_ = 0;
	uint16_t character_cell_start_address_ = 0;
	uint16_t video_matrix_start_address_ = 0;
	uint16_t border_colour_ = 0;
	uint16_t background_colour_ = 0;
	uint16_t auxiliary_colour_ = 0;
	bool inverted_cells_ = false;
	std::array<uint8_t, 16> registers_{};

	// MARK: - Raster state.

	OutputState output_state_ = OutputState::Sync;
	int cycles_in_state_ = 0;
	int horizontal_counter_ = 0;
	int vertical_counter_ = 0;
	bool vertical_display_started_ = false;
	bool horizontal_display_started_ = false;
	// The next three are -1 while idle, but start at 0: the first field latches no rows.
	int rows_this_field_ = 0;
	int columns_this_line_ = 0;
	int column_counter_ = 0;
	int pixel_line_cycle_ = 0;
	int current_row_ = 0;
	uint16_t current_character_row_ = 0;
	uint16_t video_matrix_address_counter_ = 0;
	uint16_t base_video_matrix_address_counter_ = 0;
	uint8_t character_code_ = 0;
	uint8_t character_colour_ = 0;
	uint8_t character_value_ = 0;
	bool is_odd_frame_ = false;
	bool is_odd_line_ = false;

	// MARK: - Output.

	std::array<uint16_t, 16> palette_{};
	uint16_t *pixel_pointer_ = nullptr;
	uint16_t *pixel_end_ = nullptr;
	VideoSystem system_ = VideoSystem::NTSC;
	Timing timing_{};
};

// MARK: - Registers.

template <typename BusHandler> void MOS6560<BusHandler>::write(int address, uint8_t value) {
	const int reg = address & 0xf;
	registers_[size_t(reg)] = value;
	switch(reg) {
	case 0:
		interlaced_ = (value & 0x80) && timing_.supports_interlacing;
		first_column_location_ = value & 0x7f;
		break;
	case 1:
		first_row_location_ = value;
		break;
	case 2:
		number_of_columns_ = value & 0x7f;
		video_matrix_start_address_ = uint16_t((video_matrix_start_address_ & 0x3c00) | ((value & 0x80) << 2));
		break;
	case 3:
		number_of_rows_ = (value >> 1) & 0x3f;
		tall_characters_ = value & 0x01;
		break;
	case 5:
		character_cell_start_address_ = uint16_t((value & 0x0f) << 10);
		video_matrix_start_address_ = uint16_t((video_matrix_start_address_ & 0x0200) | ((value & 0xf0) << 6));
		break;
	case 10:
	case 11:
	case 12:
	case 13:
		update_audio();
		audio_generator_.set_control(reg - 10, value);
		break;
	case 14:
		update_audio();
		auxiliary_colour_ = palette_[value >> 4];
		audio_generator_.set_volume(value & 0x0f);
		break;
	case 15: {
		const uint16_t new_border_colour = palette_[value & 0x07];
		if(new_border_colour != border_colour_) {
			// The border so far was drawn in the old colour.
			if(output_state_ == OutputState::Border) {
				emit_span(OutputState::Border, cycles_in_state_);
				cycles_in_state_ = 0;
			}
			border_colour_ = new_border_colour;
		}
		inverted_cells_ = !(value & 0x08);
		background_colour_ = palette_[value >> 4];
	} break;
	default: // 4, and 6 to 9: the light pen and paddle latches read back what was written
		break;
	}
}

template <typename BusHandler> uint8_t MOS6560<BusHandler>::read(int address) const {
	const int reg = address & 0xf;
	if(reg != 3 && reg != 4) return registers_[size_t(reg)];

	// The reported line moves on a little before the chip's own line does.
	int line =
	    vertical_counter_ + (horizontal_counter_ + timing_.line_counter_increment_offset) / timing_.cycles_per_line;
	const int field = field_length();
	if(line >= field) {
		if(interlaced_ && !is_odd_frame_) {
			line %= 263;
		} else {
			line = horizontal_counter_ < timing_.final_line_increment_position ? field - 1 : 0;
		}
	}
	if(reg == 4) return uint8_t(line >> 1);
	return uint8_t(((line & 1) << 7) | (registers_[3] & 0x7f));
}

// MARK: - The raster.

template <typename BusHandler> void MOS6560<BusHandler>::emit_span(OutputState state, int cycles) {
	const int length = cycles * 4;
	switch(state) {
	case OutputState::Sync:
		crt_.output_sync(length);
		break;
	case OutputState::ColourBurst:
		crt_.output_colour_burst(length, (is_odd_frame_ || is_odd_line_) ? 128 : 0, false, 41);
		break;
	case OutputState::Border:
		crt_.output_level(length, border_colour_);
		break;
	case OutputState::Pixels:
		crt_.output_data(length, size_t(length));
		break;
	}
}

template <typename BusHandler> void MOS6560<BusHandler>::cycle() {
	// The line and display flag from before this cycle.
	const int previous_line = vertical_counter_;
	bool display_started_at_line_start = horizontal_display_started_;
	const int h = horizontal_counter_ + 1;
	horizontal_counter_ = h;

	// End of line.
	if(h == timing_.cycles_per_line) {
		if(display_started_at_line_start) {
			const uint16_t row = current_character_row_++;
			if(is_last_cell_line(row)) {
				current_character_row_ = 0;
				++current_row_;
			}
			columns_this_line_ = column_counter_ = pixel_line_cycle_ = -1;
		}
		horizontal_counter_ = 0;
		if(system_ == VideoSystem::PAL) is_odd_line_ = !is_odd_line_;
		display_started_at_line_start = horizontal_display_started_ = false;

		++vertical_counter_;
		if(vertical_counter_ == field_length()) {
			vertical_counter_ = 0;
			if(system_ == VideoSystem::NTSC) is_odd_frame_ = !is_odd_frame_;
			current_row_ = 0;
			rows_this_field_ = -1;
			vertical_display_started_ = false;
			base_video_matrix_address_counter_ = 0;
			current_character_row_ = 0;
		}
	}
	const int line = vertical_counter_;
	const int position = horizontal_counter_;

	// Display start: the row test looks at the line before this cycle's advance.
	if(previous_line / 2 == first_row_location_) vertical_display_started_ = true;
	horizontal_display_started_ =
	    display_started_at_line_start || (position == first_column_location_ && vertical_display_started_);

	// The column counter latches the line's geometry, and starts the character area, a cycle at a time.
	if(column_counter_ >= 0) ++column_counter_;
	switch(column_counter_) {
	case -1:
		if(horizontal_display_started_) {
			column_counter_ = 0;
			video_matrix_address_counter_ = base_video_matrix_address_counter_;
		}
		break;
	case 1:
		columns_this_line_ = number_of_columns_;
		break;
	case 2:
		if(rows_this_field_ < 0) rows_this_field_ = number_of_rows_;
		break;
	case 3:
		if(current_row_ < rows_this_field_) pixel_line_cycle_ = 0;
		break;
	default:
		break;
	}

	// Fetch: video matrix on even cycles of the character area, character pattern on odd ones.
	const int p = pixel_line_cycle_;
	const bool in_character_area = p >= 0 && p < 2 * columns_this_line_;
	uint8_t pixel_data = 0xff, colour_data = 0xff;
	if(in_character_area) {
		uint16_t address;
		if(!(p & 1)) {
			address = uint16_t(video_matrix_start_address_ + video_matrix_address_counter_);
			++video_matrix_address_counter_;
			// The next character row starts where this one ended.
			if(is_last_cell_line(current_character_row_)) {
				base_video_matrix_address_counter_ = video_matrix_address_counter_;
			}
		} else {
			address = uint16_t(character_cell_start_address_ + current_character_row_ +
			                   character_code_ * (tall_characters_ ? 16 : 8));
		}
		bus_handler_.perform_read(uint16_t(address & 0x3fff), &pixel_data, &colour_data);
	}

	// This cycle's output: sync and burst end every line; the field's first lines are vertical sync.
	OutputState state;
	if(position > timing_.cycles_per_line - 4) {
		state = OutputState::ColourBurst;
	} else if(position > timing_.cycles_per_line - 7) {
		state = OutputState::Sync;
	} else {
		state = in_character_area ? OutputState::Pixels : OutputState::Border;
	}
	bool vertical_sync;
	if(!interlaced_) {
		vertical_sync = line < 3;
	} else if(is_odd_frame_) {
		vertical_sync = line < 3 || (line == 3 && position <= 32);
	} else {
		vertical_sync = (line == 0 && position >= 33) || line == 1 || line == 2 || (line == 3 && position <= 32);
	}
	if(vertical_sync) state = OutputState::Sync;

	if(state != output_state_) {
		emit_span(output_state_, cycles_in_state_);
		output_state_ = state;
		cycles_in_state_ = 0;
		pixel_pointer_ = pixel_end_ = nullptr;
		if(state == OutputState::Pixels) {
			pixel_pointer_ = reinterpret_cast<uint16_t *>(crt_.begin_data(PixelBufferLength, 1));
			if(pixel_pointer_) pixel_end_ = pixel_pointer_ + PixelBufferLength;
		}
	}
	++cycles_in_state_;

	if(output_state_ == OutputState::Pixels) {
		if(!(p & 1)) {
			character_code_ = pixel_data;
			character_colour_ = colour_data;
		} else {
			character_value_ = pixel_data;
			draw_cell();
		}
	}

	if(in_character_area) ++pixel_line_cycle_;
}

} // namespace MOS::MOS6560
