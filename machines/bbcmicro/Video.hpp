#pragma once

// The BBC Micro's video: the 6845's bus handler. Every character clock it fetches a byte of screen memory
// and turns it into pixels through the video ULA (palette, pixel rate, flash, cursor), or hands it to the
// SAA5050 in teletext mode, and feeds sync, blank and pixel runs to the CRT. The CRT runs at 16 MHz, so a
// 2 MHz character is 8 CRT cycles and a 1 MHz one 16.

#include "components/6845/CRTC6845.hpp"
#include "components/SAA5050/SAA5050.hpp"
#include "outputs/CRT/CRT.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace BBCMicro {

// Told of every change of vertical sync; the system VIA takes it on CA1.
class VSyncReceiver {
public:
	virtual ~VSyncReceiver() = default;
	virtual void set_vsync(bool vsync) = 0;
};

class Video {
public:
	static constexpr int CyclesPerLine = 1024;
	static constexpr size_t BufferLength = 480;

	Video(const uint8_t *ram, VSyncReceiver &vsync_receiver)
	    : crt_(CyclesPerLine, 1, Outputs::Display::VideoStandard::PAL50,
	           Outputs::Display::InputDataType::RED1_GREEN1_BLUE1),
	      ram_(ram), vsync_receiver_(vsync_receiver) {}

	// MARK: - The video ULA.

	void set_control(uint8_t value) {
		clock_multiplier_ = (value & 0x10) ? 1 : 2;
		pixels_per_character_ = 1 << ((value >> 2) & 3);
		teletext_ = value & 0x02;
		flash_mask_ = (value & 0x01) ? 7 : 0;
		cursor_segments_ = value & 0xe0;
		samples_stale_ = true;
	}

	void set_palette(uint8_t value) {
		const int logical = value >> 4;
		palette_[logical] = uint8_t(((value & 1) ? 0 : 4) | ((value & 2) ? 0 : 2) | ((value & 4) ? 0 : 1));
		if(value & 8) {
			flash_set_ |= uint16_t(1 << logical);
		} else {
			flash_set_ &= uint16_t(~(1 << logical));
		}
		samples_stale_ = true;
	}

	// The addressable latch's choice of where a screen above 0x8000 wraps to.
	void set_screen_wrap(uint16_t wrap) { screen_wrap_ = wrap; }
	uint16_t screen_wrap() const { return screen_wrap_; }

	int samples_per_character() const { return teletext_ ? 12 : pixels_per_character_ * clock_multiplier_; }
	int clock_multiplier() const { return clock_multiplier_; }
	uint8_t palette(int logical) const { return palette_[logical & 15]; }

	// The RAM address the display reads for a refresh and row address.
	uint16_t screen_address(uint16_t refresh_address, uint8_t row_address) const {
		if(refresh_address & 0x2000) {
			return uint16_t(0x3c00 | (refresh_address & 0x3ff) | ((refresh_address & 0x800) ? 0x4000 : 0));
		}
		uint16_t address = uint16_t((refresh_address << 3) | (row_address & 7));
		if(address & 0x8000) address = uint16_t((address + screen_wrap_) & 0x7fff);
		return address;
	}

	// MARK: - The CRTC's bus handler.

	void perform_bus_cycle(const Motorola::CRTC::BusState &state) {
		if(state.vsync != told_vsync_) {
			told_vsync_ = state.vsync;
			vsync_receiver_.set_vsync(state.vsync);
		}

		cursor_shift_ >>= 4;
		if(state.cursor != last_cursor_ && state.cursor) {
			cursor_shift_ = ((cursor_segments_ & 0x80) ? 0x0007 : 0) | ((cursor_segments_ & 0x40) ? 0x0070 : 0) |
			                ((cursor_segments_ & 0x20) ? 0x7700 : 0);
		}
		last_cursor_ = state.cursor;

		// The SAA5050 starts its field at the end of vertical sync, and its line at the start of display.
		if(!state.vsync && last_vsync_) saa5050_.begin_frame(state.field_count & 1);
		if(state.display_enable && !last_display_enable_ && teletext_) saa5050_.begin_line();
		last_vsync_ = state.vsync;
		last_display_enable_ = state.display_enable;

		const bool teletext_pending = saa5050_.has_output();
		Mullard::SAA5050::Output word;
		if(teletext_) {
			word = saa5050_.get_output();
		} else {
			saa5050_.discard_output();
		}

		bool fetched = false;
		if(state.display_enable && (teletext_ || !(state.row_address & 8))) {
			shift_register_ = ram_[screen_address(state.refresh_address, state.row_address)];
			saa5050_.add(shift_register_ & 0x7f);
			fetched = true;
		}

		RunKind kind = RunKind::Blank;
		if(state.hsync || state.vsync) {
			kind = RunKind::Sync;
		} else if((teletext_ ? teletext_pending : fetched) || cursor_shift_) {
			kind = RunKind::Pixels;
		}

		begin_character(kind);
		if(kind == RunKind::Pixels) {
			prepare_pixels();
			if(pointer_) {
				const uint8_t cursor = uint8_t(cursor_shift_ & 7);
				if(teletext_) {
					if(teletext_pending) {
						const uint16_t pattern = Mullard::SAA5050::SAA5050::smooth_output(word);
						for(int bit = 11; bit >= 0; --bit) {
							*pointer_++ = uint8_t(((pattern >> bit) & 1 ? word.foreground : word.background) ^ cursor);
						}
					} else {
						for(int sample = 0; sample < 12; ++sample)
							*pointer_++ = 0;
					}
				} else {
					const int samples = pixels_per_character_ * clock_multiplier_;
					for(int sample = 0; sample < samples; ++sample) {
						const int logical = ((shift_register_ & 0x80) >> 4) | ((shift_register_ & 0x20) >> 3) |
						                    ((shift_register_ & 0x08) >> 2) | ((shift_register_ & 0x02) >> 1);
						shift_register_ = uint8_t(shift_register_ << 1);
						*pointer_++ =
						    uint8_t(palette_[logical] ^ (((flash_set_ >> logical) & 1) ? flash_mask_ : 0) ^ cursor);
					}
				}
			}
		}
		run_length_ += 8 * clock_multiplier_;
	}

	// A stretch of clocks whose states differ only in the refresh address, which steps by one each clock, with
	// the cursor off: as `count` calls of perform_bus_cycle. The first clock, and those while a cursor is still
	// shifting out, go through the per-character path, which takes any edge of sync, display or cursor; after
	// them every character is drawn the same way from its own byte, so the mode's choices are made once.
	void perform_bus_cycles(const Motorola::CRTC::BusState &state, int count) {
		Motorola::CRTC::BusState each = state;
		const bool fetched = each.display_enable && (teletext_ || !(each.row_address & 8));

		// A stretch that follows one like it (the machine caught the video up in its middle) has nothing to
		// take first.
		const bool settled = !cursor_shift_ && !last_cursor_ && each.vsync == told_vsync_ &&
		                     each.vsync == last_vsync_ && each.display_enable == last_display_enable_ &&
		                     saa5050_.has_output() == fetched;
		if(!settled) {
			do {
				perform_bus_cycle(each);
				each.refresh_address = uint16_t((each.refresh_address + 1) & 0x3fff);
				--count;
			} while(count && cursor_shift_);
			if(!count) return;
		}

		// The SAA5050 now has a word pending exactly when the last character was fetched, as will every
		// character of the rest: so teletext shows pixels where graphics do.
		const RunKind kind = (each.hsync || each.vsync) ? RunKind::Sync : fetched ? RunKind::Pixels : RunKind::Blank;
		if(!fetched) {
			// Only the run grows, to a line at most, by as many characters at a time as fit.
			const int step = 8 * clock_multiplier_;
			while(count) {
				begin_character(kind);
				const int characters = std::min(count, (CyclesPerLine - run_length_ + step - 1) / step);
				run_length_ += characters * step;
				count -= characters;
			}
			return;
		}

		if(kind == RunKind::Pixels && !teletext_ && samples_stale_) build_samples();
		if(teletext_) {
			fetch_run<true, 12>(each, kind, count);
			return;
		}
		switch(pixels_per_character_ * clock_multiplier_) {
		case 1:
			fetch_run<false, 1>(each, kind, count);
			break;
		case 2:
			fetch_run<false, 2>(each, kind, count);
			break;
		case 4:
			fetch_run<false, 4>(each, kind, count);
			break;
		case 8:
			fetch_run<false, 8>(each, kind, count);
			break;
		default:
			fetch_run<false, 16>(each, kind, count);
			break;
		}
	}

	// MARK: - Output.

	void set_scan_target(Outputs::Display::ScanTarget *target) { crt_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() const { return crt_.get_scan_status(); }
	Outputs::CRT::CRT &crt() { return crt_; }

private:
	enum class RunKind : uint8_t { Sync, Blank, Pixels };

	Outputs::CRT::CRT crt_;
	const uint8_t *ram_;
	VSyncReceiver &vsync_receiver_;
	Mullard::SAA5050::SAA5050 saa5050_;

	uint16_t screen_wrap_ = 0;
	RunKind run_kind_ = RunKind::Blank;
	int run_length_ = 0;

	uint8_t *buffer_ = nullptr, *pointer_ = nullptr;
	bool buffer_refused_ = false;
	bool buffer_teletext_ = false;
	int buffer_multiplier_ = 1, buffer_pixels_ = 4;

	uint8_t palette_[16]{};
	uint16_t flash_set_ = 0;
	uint8_t flash_mask_ = 0;
	int clock_multiplier_ = 1;
	int pixels_per_character_ = 4;
	bool teletext_ = false;
	uint8_t shift_register_ = 0;
	uint8_t cursor_segments_ = 0;
	uint32_t cursor_shift_ = 0;
	bool last_cursor_ = false, last_display_enable_ = false, last_vsync_ = false, told_vsync_ = false;

	// The samples of each byte in the graphics modes without a cursor: those of its first 16 shifts, of which
	// a character takes as many as it has samples. Rebuilt when the palette or flash changes.
	std::array<std::array<uint8_t, 16>, 256> samples_{};
	bool samples_stale_ = true;

	void build_samples() {
		samples_stale_ = false;
		for(int byte = 0; byte < 256; ++byte) {
			for(int shift = 0; shift < 16; ++shift) {
				const int bits = (byte << shift) & 0xff;
				const int logical =
				    ((bits & 0x80) >> 4) | ((bits & 0x20) >> 3) | ((bits & 0x08) >> 2) | ((bits & 0x02) >> 1);
				samples_[size_t(byte)][size_t(shift)] =
				    uint8_t(palette_[logical] ^ (((flash_set_ >> logical) & 1) ? flash_mask_ : 0));
			}
		}
	}

	// For each six pixels of a teletext pattern, the leftmost in bit 5: a byte of ones in memory order where
	// a pixel is set.
	static constexpr std::array<uint64_t, 64> teletext_masks = [] {
		std::array<uint64_t, 64> masks{};
		for(int pixels = 0; pixels < 64; ++pixels) {
			std::array<uint8_t, 8> bytes{};
			for(int sample = 0; sample < 6; ++sample)
				bytes[size_t(sample)] = ((pixels >> (5 - sample)) & 1) ? 0xff : 0x00;
			masks[size_t(pixels)] = std::bit_cast<uint64_t>(bytes);
		}
		return masks;
	}();

	// The fetching characters of a stretch, after its first (see perform_bus_cycles): all of one run kind, the
	// SAA5050 handed every byte, with `samples` samples each.
	template <bool teletext, int samples>
	void fetch_run(Motorola::CRTC::BusState &state, const RunKind kind, int count) {
		for(; count; --count) {
			Mullard::SAA5050::Output word;
			if constexpr(teletext) {
				word = saa5050_.get_output();
			} else {
				saa5050_.discard_output();
			}
			const uint8_t byte = ram_[screen_address(state.refresh_address, state.row_address)];
			state.refresh_address = uint16_t((state.refresh_address + 1) & 0x3fff);
			shift_register_ = byte;
			saa5050_.add(byte & 0x7f);

			begin_character(kind);
			if(kind == RunKind::Pixels) {
				prepare_pixels();
				if(pointer_) {
					if constexpr(teletext) {
						// Six samples at a time: the background, with the foreground's differences where
						// the pattern has a pixel.
						const uint16_t pattern = Mullard::SAA5050::SAA5050::smooth_output(word);
						constexpr uint64_t every_byte = 0x0101'0101'0101'0101;
						const uint64_t background = word.background * every_byte;
						const uint64_t difference = uint8_t(word.foreground ^ word.background) * every_byte;
						const uint64_t left = background ^ (difference & teletext_masks[pattern >> 6]);
						const uint64_t right = background ^ (difference & teletext_masks[pattern & 0x3f]);
						std::memcpy(pointer_, &left, 6);
						std::memcpy(pointer_ + 6, &right, 6);
						pointer_ += 12;
					} else {
						std::memcpy(pointer_, samples_[byte].data(), samples);
						pointer_ += samples;
						shift_register_ = uint8_t(byte << samples);
					}
				}
			}
			run_length_ += 8 * clock_multiplier_;
		}
	}

	// A character of `kind` follows: the run so far ends where it was of another kind or has gathered a line.
	VYBRM_HOT_INLINE void begin_character(RunKind kind) {
		if(kind != run_kind_ || run_length_ >= CyclesPerLine) {
			emit_run();
			run_kind_ = kind;
		}
	}

	// A pixel character needs room in a buffer of the current mode. A scan target that has no room (or none
	// attached) is asked once a run, not once a character.
	VYBRM_HOT_INLINE void prepare_pixels() {
		if(buffer_ && (size_t(pointer_ - buffer_) >= BufferLength || mode_changed())) emit_run();
		if(!buffer_ && !buffer_refused_) {
			buffer_teletext_ = teletext_;
			buffer_multiplier_ = clock_multiplier_;
			buffer_pixels_ = pixels_per_character_;
			buffer_ = pointer_ = crt_.begin_data(BufferLength, 1);
			buffer_refused_ = !buffer_;
		}
	}

	bool mode_changed() const {
		if(buffer_teletext_ != teletext_) return true;
		if(buffer_multiplier_ != clock_multiplier_) return true;
		return !teletext_ && buffer_pixels_ != pixels_per_character_;
	}

	void emit_run() {
		if(run_length_) {
			switch(run_kind_) {
			case RunKind::Sync:
				crt_.output_sync(run_length_);
				break;
			case RunKind::Blank:
				// The ULA's outputs are black outside the display: a monitor shows black there, and so
				// whatever was drawn before the picture settled is painted over.
				crt_.output_level(run_length_, uint8_t(0));
				break;
			case RunKind::Pixels:
				crt_.output_data(run_length_, buffer_ ? size_t(pointer_ - buffer_) : 0);
				buffer_ = pointer_ = nullptr;
				break;
			}
		}
		run_length_ = 0;
		buffer_refused_ = false;
	}
};

} // namespace BBCMicro
