#pragma once

#include "components/6845/CRTC6845.hpp"
#include "outputs/CRT/CRT.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The gate array: the CPC's custom chip between the Z80, the RAM, the 6845 and the monitor. Here are its
// interrupt counter and its video half, which is the 6845's bus handler: once a microsecond it takes the
// CRTC's signals, fetches two bytes of screen memory and sends sync, burst, border and pixels to the CRT.
namespace AmstradCPC {

// Turns the CRTC's horizontal syncs into the Z80's interrupt: one every 52 lines, resynchronised to the
// vertical sync, and nudged by the Z80's acknowledge so that the next comes at most 32 lines later.
class InterruptCounter {
public:
	void signal_hsync_fall() {
		if(++line_count_ == 52) {
			line_count_ = 0;
			request_ = true;
		}
		// Two lines into vertical sync the count restarts, first raising an interrupt if it was far
		// enough along that skipping it would leave too long a gap.
		if(reset_delay_ && !--reset_delay_) {
			if(line_count_ & 32) request_ = true;
			line_count_ = 0;
		}
	}
	void signal_vsync(bool active) { reset_delay_ = active ? 2 : 0; }
	void reset_count() {
		line_count_ = 0;
		request_ = false;
	}
	void acknowledge() {
		request_ = false;
		line_count_ &= ~32;
	}
	bool get_request() const { return request_; }
	int line_count() const { return line_count_; }

private:
	int line_count_ = 0;
	bool request_ = false;
	int reset_delay_ = 0;
};

class GateArrayVideo {
public:
	// One character clock is a microsecond, 16 CRT cycles; a line 64.
	static constexpr int CyclesPerCharacter = 16;
	static constexpr size_t PixelBufferSize = 320;

	GateArrayVideo(const uint8_t *ram, InterruptCounter &interrupt_counter);

	// MARK: - The register port.
	void select_pen(uint8_t pen) { pen_ = pen & 0x1f; }
	void set_colour(uint8_t hardware_colour);
	void set_mode(int mode) { requested_mode_ = mode & 3; }

	// MARK: - The CRTC's bus handler.
	VYBRM_HOT_INLINE void perform_bus_cycle(const Motorola::CRTC::BusState &state) {
		// Interrupts follow the CRTC's outputs as they stand now.
		if(state.vsync != previous_.vsync) interrupt_counter_.signal_vsync(state.vsync);
		if(previous_.hsync && !state.hsync) interrupt_counter_.signal_hsync_fall();

		// Video lags the CRTC by a character: this clock shows what the previous one fetched.
		clocks_into_hsync_ = previous_.hsync ? clocks_into_hsync_ + 1 : 0;

		OutputKind kind;
		if(previous_.hsync) {
			kind = hsync_output(clocks_into_hsync_, previous_.vsync);
		} else if(previous_.vsync) {
			kind = OutputKind::Sync;
		} else if(previous_.display_enable) {
			kind = OutputKind::Pixels;
		} else {
			kind = OutputKind::Border;
		}

		send(kind);

		if(kind == OutputKind::Pixels) fetch_pixels(previous_);

		change_mode_in_hsync();
		previous_ = state;
	}

	// A stretch of clocks on which only the refresh address moves, from the one given. Its first clock may hand over
	// something new, and is taken alone if it does; after it, nothing but the fetches differs between the clocks
	// outside horizontal sync, so what is sent is counted once, and inside it only the gate array's count moves.
	VYBRM_HOT_INLINE void perform_bus_cycles(const Motorola::CRTC::BusState &state, int count) {
		Motorola::CRTC::BusState current = state;
		if(state.vsync != previous_.vsync || state.display_enable != previous_.display_enable ||
		   state.row_address != previous_.row_address || state.hsync != previous_.hsync) {
			perform_bus_cycle(current);
			if(!--count) return;
			current.refresh_address = uint16_t((current.refresh_address + 1) & 0x3fff);
		}

		if(current.hsync) {
			// What each clock of horizontal sync sends follows from the count alone, and no fetch is made: the
			// stretch goes out in runs of clocks that send one kind, split where the mode may change.
			const int end = clocks_into_hsync_ + count;
			while(clocks_into_hsync_ < end) {
				const int first = clocks_into_hsync_ + 1;
				const int last = std::min(end, last_of_hsync_run(first));
				send(hsync_output(first, previous_.vsync), last - clocks_into_hsync_);
				clocks_into_hsync_ = last;
				change_mode_in_hsync();
			}
		} else {
			clocks_into_hsync_ = 0;
			const OutputKind kind = previous_.vsync
			                            ? OutputKind::Sync
			                            : (previous_.display_enable ? OutputKind::Pixels : OutputKind::Border);
			if(kind != output_kind_) {
				flush_output();
				output_kind_ = kind;
				output_count_ = 0;
			}
			if(kind == OutputKind::Pixels) {
				// Each clock shows what the one before fetched: first what was handed last, then all but the last
				// of the stretch; all from the same scan line of the row.
				switch(bytes_per_fetch_) {
				case 4:
					fetch_pixel_run<2>(previous_.refresh_address, current.refresh_address, current.row_address, count);
					break;
				case 8:
					fetch_pixel_run<4>(previous_.refresh_address, current.refresh_address, current.row_address, count);
					break;
				default:
					fetch_pixel_run<8>(previous_.refresh_address, current.refresh_address, current.row_address, count);
					break;
				}
			} else {
				output_count_ += count;
			}
		}
		previous_ = current;
		previous_.refresh_address = uint16_t((current.refresh_address + count - 1) & 0x3fff);
	}

	Outputs::CRT::CRT &crt() { return crt_; }
	const Outputs::CRT::CRT &crt() const { return crt_; }
	const Motorola::CRTC::BusState &bus_state() const { return previous_; }
	int mode() const { return mode_; }
	uint8_t border_colour() const { return border_; }
	uint8_t palette(int pen) const { return palette_[size_t(pen & 15)]; }

private:
	enum class OutputKind { Sync, Blank, ColourBurst, Border, Pixels };

	// What the clock `clocks` into horizontal sync sends: after one blank, four of sync, one blank, four of colour
	// burst, then blank to its end; throughout vertical sync, sync.
	static OutputKind hsync_output(int clocks, bool vsync) {
		if((clocks >= 2 && clocks <= 5) || vsync) return OutputKind::Sync;
		if(clocks >= 7 && clocks <= 10) return OutputKind::ColourBurst;
		return OutputKind::Blank;
	}

	// The last clock into horizontal sync that sends what the clock `clocks` into it sends, and before which the
	// mode does not change: each of the kinds above starts and ends at a fixed clock, and the mode changes at 4.
	static int last_of_hsync_run(int clocks) {
		if(clocks <= 1) return 1;
		if(clocks <= 4) return 4;
		if(clocks <= 6) return clocks;
		if(clocks <= 10) return 10;
		return std::numeric_limits<int>::max();
	}

	// `clocks` clocks of `kind`: added to the span of that kind being gathered, or starting a span after sending it.
	void send(OutputKind kind, int clocks = 1) {
		if(kind == output_kind_) {
			output_count_ += clocks;
		} else {
			flush_output();
			output_kind_ = kind;
			output_count_ = clocks;
		}
	}

	// Mode changes land at a fixed point within horizontal sync, never mid-line.
	void change_mode_in_hsync() {
		if(clocks_into_hsync_ == 4 && requested_mode_ != mode_) {
			mode_ = requested_mode_;
			build_mode_table();
		}
	}

	void flush_output();
	void build_mode_table();
	void update_pen(int pen);

	VYBRM_HOT_INLINE void fetch_pixels(const Motorola::CRTC::BusState &state) {
		if(!pixel_pointer_) {
			// With no scan target attached (or no room in it) the run's pixels are dropped: asking again on
			// each character of the same run would only be refused again.
			if(pixels_refused_) return;
			pixel_buffer_ = crt_.begin_data(PixelBufferSize, 8);
			pixel_pointer_ = pixel_buffer_;
			if(!pixel_pointer_) {
				pixels_refused_ = true;
				return;
			}
		}

		const uint16_t address = fetch_address(state.refresh_address, state.row_address);
		// Each byte's table entry is as wide as the mode has pixels per byte: copied at a size known here.
		switch(bytes_per_fetch_) {
		case 4:
			copy_pixels<2>(address);
			break;
		case 8:
			copy_pixels<4>(address);
			break;
		default:
			copy_pixels<8>(address);
			break;
		}

		if(pixel_pointer_ == pixel_buffer_ + PixelBufferSize) {
			crt_.output_data(output_count_ * CyclesPerCharacter, size_t(output_count_ * CyclesPerCharacter / divider_));
			pixel_pointer_ = pixel_buffer_ = nullptr;
			output_count_ = 0;
		}
	}

	// The gate array takes address bits 15-14 from MA13-12, 13-11 from RA2-0 and 10-1 from MA9-0.
	static constexpr uint16_t fetch_address(uint16_t refresh_address, uint8_t row_address) {
		return uint16_t(((refresh_address & 0x3000) << 2) | ((row_address & 7) << 11) |
		                ((refresh_address & 0x3ff) << 1));
	}

	// `count` clocks of pixels, as many calls of fetch_pixels: the first fetches from `first`, the rest from `next`
	// on. The buffer's place and the table are held locally while a run fills it, since the stores of pixels could
	// otherwise be to any member; and while MA13-12 hold, the fetches step through one 2 KB page of RAM.
	template <size_t width> void fetch_pixel_run(uint16_t first, uint16_t next, uint8_t row_address, int count) {
		constexpr size_t clock_bytes = 2 * width;
		bool at_first = true;
		uint16_t refresh_address = next;
		while(count) {
			if(!pixel_pointer_) {
				if(!pixels_refused_) {
					pixel_buffer_ = crt_.begin_data(PixelBufferSize, 8);
					pixel_pointer_ = pixel_buffer_;
					pixels_refused_ = !pixel_pointer_;
				}
				if(pixels_refused_) {
					output_count_ += count;
					return;
				}
			}
			const int room = int(size_t(pixel_buffer_ + PixelBufferSize - pixel_pointer_) / clock_bytes);
			const int run = std::min(room, count);
			uint8_t *target = pixel_pointer_;
			const uint8_t *const table = pixel_table_.data();
			const auto copy = [&](const uint8_t *bytes) {
				std::memcpy(target, &table[size_t(bytes[0]) * width], width);
				std::memcpy(target + width, &table[size_t(bytes[1]) * width], width);
				target += clock_bytes;
			};
			int left = run;
			if(at_first) {
				copy(&ram_[fetch_address(first, row_address)]);
				at_first = false;
				--left;
			}
			while(left) {
				const int segment = std::min(left, 0x1000 - (refresh_address & 0xfff));
				const uint8_t *const page = &ram_[fetch_address(refresh_address & 0x3000, row_address)];
				int offset = (refresh_address & 0x3ff) << 1;
				for(int clock = 0; clock < segment; ++clock) {
					copy(&page[offset]);
					offset = (offset + 2) & 0x7fe;
				}
				refresh_address = uint16_t((refresh_address + segment) & 0x3fff);
				left -= segment;
			}
			pixel_pointer_ = target;
			output_count_ += run;
			count -= run;
			if(pixel_pointer_ == pixel_buffer_ + PixelBufferSize) {
				crt_.output_data(output_count_ * CyclesPerCharacter,
				                 size_t(output_count_ * CyclesPerCharacter / divider_));
				pixel_pointer_ = pixel_buffer_ = nullptr;
				output_count_ = 0;
			}
		}
	}

	template <size_t width> VYBRM_HOT_INLINE void copy_pixels(uint16_t address) {
		std::memcpy(pixel_pointer_, &pixel_table_[size_t(ram_[address]) * width], width);
		std::memcpy(pixel_pointer_ + width, &pixel_table_[size_t(ram_[uint16_t(address + 1)]) * width], width);
		pixel_pointer_ += 2 * width;
	}

	Outputs::CRT::CRT crt_;
	const uint8_t *ram_;
	InterruptCounter &interrupt_counter_;

	Motorola::CRTC::BusState previous_;
	int clocks_into_hsync_ = 0;
	OutputKind output_kind_ = OutputKind::Sync;
	int output_count_ = 0;
	uint8_t *pixel_buffer_ = nullptr;
	uint8_t *pixel_pointer_ = nullptr;
	bool pixels_refused_ = false; // No buffer was had for the current run of pixels.

	uint8_t pen_ = 0;
	std::array<uint8_t, 16> palette_{};
	uint8_t border_ = 0;
	int requested_mode_ = 2, mode_ = 2;
	int divider_ = 1;
	size_t bytes_per_fetch_ = 16;

	// Colour bytes for each byte value in the current mode, its 2, 4 or 8 pixels per byte side by side.
	std::array<uint8_t, 256 * 8> pixel_table_{};

	// The byte values whose decoding uses each pen, once per pixel that uses it; built once.
	std::array<std::vector<uint8_t>, 16> mode0_pens_;
	std::array<std::vector<uint8_t>, 4> mode1_pens_, mode3_pens_;
};

} // namespace AmstradCPC
