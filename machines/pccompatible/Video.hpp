#pragma once

// The PC's two display adaptors, each a 6845 driving its own character and pixel logic: the monochrome
// display adaptor (MDA), 80 × 25 text of nine-dot characters at 0xB0000, and the colour graphics adaptor
// (CGA), 40- or 80-column text and 320- or 640-dot graphics at 0xB8000 on an NTSC-timed signal.
//
// Each is the 6845's bus handler: the chip hands it its signals once per character clock and the adaptor
// turns them into spans on its CRT, merging runs of equal state and writing pixels straight into the
// scan target's memory. Stretches of a line in which only the refresh address moves come from the chip
// in one call, and are drawn a run of characters at a time.
//
// The adaptors run lazily. The machine's run loop only counts the timer clocks that pass (run_for); they
// become character clocks when something could tell the difference (flush): before any access to the
// adaptor's ports, before any write to the video memory it shows (the machine's memory announces those),
// before a change of display type and at the end of each of the machine's runs. What is drawn is thus the
// same, clock for clock, as if the 6845 had kept pace with the processor.
//
// The 6845 here is the one the other machines use: its start and cursor address registers keep six bits
// in R12 and R14, as the chip does, so the refresh and cursor addresses are 14 bits wide. Neither adaptor
// decodes more than that (the CGA reads 16 KB, the MDA 4 KB), and a cursor address beyond 14 bits, which
// a BIOS never sets, simply never matches. Its cursor modes are the chip's: 0 steady, 1 off, 2 and 3
// blinking at 1/16 and 1/32 of the field rate.

#include "components/6845/CRTC6845.hpp"
#include "outputs/CRT/CRT.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace PCCompatible {

enum class VideoAdaptor { MDA, CGA };

// A character generator copied from its ROM image. Row lookups run on past the glyph for row addresses
// beyond the font's height (into the following glyphs, or past the last one into blank rows kept here),
// so that no value a program gives the 6845 reads outside the copy.
template <size_t rows> class Font {
public:
	static constexpr size_t Size = 256 * rows;

	void set(const std::vector<uint8_t> &image) {
		bytes_.fill(0);
		std::copy_n(image.begin(), std::min(image.size(), Size), bytes_.begin());
	}
	VYBRM_HOT_INLINE uint8_t row(uint8_t code, uint8_t row_address) const {
		return bytes_[size_t(code) * rows + (row_address & 31)];
	}

private:
	std::array<uint8_t, Size + 32> bytes_{};
};

// Eight dots at once: byte i of `dots(glyph)` is 0xFF where bit 7 - i of the glyph row is set, so that
// with the samples in memory order, leftmost first, (on & dots) | (off & ~dots) is a row of a character.
class DotMasks {
public:
	constexpr DotMasks() {
		for(int glyph = 0; glyph < 256; ++glyph) {
			uint64_t mask = 0;
			for(int dot = 0; dot < 8; ++dot)
				if(glyph & (0x80 >> dot)) mask |= uint64_t(0xff) << (dot * 8);
			masks_[size_t(glyph)] = mask;
		}
	}
	constexpr uint64_t operator()(uint8_t glyph) const { return masks_[glyph]; }
	static constexpr uint64_t repeated(uint8_t sample) { return uint64_t(sample) * 0x0101010101010101; }

	// Writes eight samples: `on` where the glyph row's bits are set, `off` where clear.
	VYBRM_HOT_INLINE void write(uint8_t *target, uint8_t glyph, uint8_t on, uint8_t off) const {
		const uint64_t mask = masks_[glyph];
		const uint64_t samples = (repeated(on) & mask) | (repeated(off) & ~mask);
		std::memcpy(target, &samples, 8);
	}

private:
	std::array<uint64_t, 256> masks_{};
};
inline constexpr DotMasks dot_masks;

// The 6845's index and data registers, repeated through an adaptor's first eight ports: true if `offset`
// was one of them.
template <typename CRTC> bool write_crtc(CRTC &crtc, int offset, uint8_t value) {
	if(offset > 7) return false;
	if(offset & 1) {
		crtc.set_register(value);
	} else {
		crtc.select_register(value);
	}
	return true;
}

// MARK: - MDA.

// Sample levels in the two-bits-per-channel output: a green phosphor at normal and high intensity.
inline constexpr uint8_t MDANormal = 0x09, MDAIntense = 0x0d;

// What an attribute does to a glyph row, in and out of the blink phase.
struct MDAAttributeRule {
	uint8_t keep = 0xff, invert = 0, level = MDANormal, ninth = 0;
	bool underline = false;
};
using MDAAttributeRules = std::array<MDAAttributeRule, 256>;
constexpr std::array<MDAAttributeRules, 2> mda_attribute_rules() {
	std::array<MDAAttributeRules, 2> rules{};
	for(int blink_phase = 0; blink_phase < 2; ++blink_phase) {
		for(int attribute = 0; attribute < 256; ++attribute) {
			MDAAttributeRule &rule = rules[size_t(blink_phase)][size_t(attribute)];
			rule.level = (attribute & 0x08) ? MDAIntense : MDANormal;
			if((attribute & 0x77) == 0x00) rule.keep = 0;
			if((attribute & 0x77) == 0x70) {
				rule.invert = 0xff;
				rule.ninth = rule.level;
			}
			if(blink_phase && (attribute & 0x80)) {
				rule.invert ^= 0xff;
				rule.ninth = rule.ninth ? 0 : rule.level;
			}
			rule.underline = (attribute & 7) == 1;
		}
	}
	return rules;
}
inline constexpr auto mda_attribute_rules_table = mda_attribute_rules();

class MDA {
public:
	static constexpr uint16_t Base = 0x3b0;
	static constexpr uint32_t MemoryAddress = 0xb0000;

	static constexpr uint8_t Normal = MDANormal;
	static constexpr uint8_t Intense = MDAIntense;

	MDA() : crt_(882, 9, 370, 3, Outputs::Display::InputDataType::RED2_GREEN2_BLUE2), crtc_(*this) {
		crt_.set_display_type(Outputs::Display::DisplayType::RGB);
	}

	void set_source(const uint8_t *ram) { ram_ = ram + MemoryAddress; }
	void set_font(const std::vector<uint8_t> &image) { font_.set(image); }

	static constexpr bool claims(uint16_t port) { return port >= Base && port <= Base + 0x0a; }

	// The 4 KB of memory that the adaptor shows.
	static constexpr uint32_t ShownMemory = 0x1000;

	void write(uint16_t port, uint8_t value) {
		flush();
		if(!write_crtc(crtc_, port - Base, value) && port - Base == 8) mode_ = value;
	}

	// The status port shows the retrace in bit 0, set whenever the 6845 has display enable off (so through
	// each horizontal sync), which mono programs wait for before they touch video memory, and vertical
	// sync in bit 3; the 6845's registers cannot be read back.
	uint8_t read(uint16_t port) {
		flush();
		switch(port - Base) {
		case 8:
			return mode_;
		case 10: {
			const auto &state = crtc_.bus_state();
			return uint8_t(0xf0 | (state.display_enable ? 0x00 : 0x01) | (state.vsync ? 0x08 : 0x00));
		}
		default:
			return 0xff;
		}
	}

	VYBRM_HOT_INLINE void run_for(int timer_clocks) { pending_timer_clocks_ += uint64_t(timer_clocks); }

	// The 16.257 MHz dot clock divided by nine, from the 1,193,182 Hz timer clock: 8,128,500 / 5,369,319
	// character clocks per timer clock.
	void flush() {
		if(!pending_timer_clocks_) return;
		accumulator_ += pending_timer_clocks_ * 8128500;
		pending_timer_clocks_ = 0;
		const uint64_t clocks = accumulator_ / 5369319;
		accumulator_ -= clocks * 5369319;
		crtc_.run_for(Cycles(Cycles::IntType(clocks)));
	}

	void set_display_type(Outputs::Display::DisplayType) {}

	Outputs::CRT::CRT &crt() { return crt_; }
	const Outputs::CRT::CRT &crt() const { return crt_; }
	auto &crtc() { return crtc_; }

	// One character clock.
	void perform_bus_cycle(const Motorola::CRTC::BusState &state) {
		const OutputState new_state = (state.hsync || state.vsync)             ? OutputState::Sync
		                              : (mode_ & 0x08) && state.display_enable ? OutputState::Pixels
		                                                                       : OutputState::Blank;
		if(new_state != output_state_ || count_ > 882) {
			end_run();
			output_state_ = new_state;
		}

		if(output_state_ == OutputState::Pixels) {
			if(!pixels_) {
				pixels_ = pixel_start_ = crt_.begin_data(LineSamples);
				if(pixels_ && count_) {
					crt_.output_blank(count_);
					count_ = 0;
				}
			}
			if(pixels_) {
				draw(state, pixels_);
				pixels_ += 9;
			}
		}
		count_ += 9;

		if(pixels_ && pixels_ - pixel_start_ == LineSamples) {
			crt_.output_data(count_, size_t(count_));
			pixels_ = nullptr;
			count_ = 0;
		}
	}

	// `count` character clocks of one state but for the refresh address, which steps from the one given;
	// no cursor. The first decides the run as perform_bus_cycle does, and the rest carry on in it, ended
	// at the same places: a full pixel buffer or a run of more than 882 cycles.
	void perform_bus_cycles(const Motorola::CRTC::BusState &state, int count) {
		perform_bus_cycle(state);
		--count;
		const bool pixels = output_state_ == OutputState::Pixels;
		const MDAAttributeRules &rules = mda_attribute_rules_table[(mode_ & 0x20) && (state.field_count & 0x10)];
		uint16_t address = uint16_t(state.refresh_address + 1);
		while(count) {
			if(count_ > 882) {
				end_run();
			}
			int run = std::min(count, (882 - count_) / 9 + 1);
			if(pixels) {
				if(!pixels_) {
					pixels_ = pixel_start_ = crt_.begin_data(LineSamples);
					if(pixels_ && count_) {
						crt_.output_blank(count_);
						count_ = 0;
						run = std::min(count, 882 / 9 + 1);
					}
				}
				if(pixels_) {
					run = std::min(run, int(LineSamples - size_t(pixels_ - pixel_start_)) / 9);
					for(int character = 0; character < run; ++character) {
						draw(rules, address, state.row_address, pixels_);
						++address;
						pixels_ += 9;
					}
				} else {
					// Without a buffer each character asks for one again.
					run = 1;
					++address;
				}
			}
			count_ += 9 * run;
			count -= run;
			if(pixels_ && pixels_ - pixel_start_ == LineSamples) {
				crt_.output_data(count_, size_t(count_));
				pixels_ = nullptr;
				count_ = 0;
			}
		}
	}

private:
	static constexpr size_t LineSamples = 720;
	enum class OutputState : uint8_t { Sync, Pixels, Blank };

	void end_run() {
		if(count_) {
			switch(output_state_) {
			case OutputState::Sync:
				crt_.output_sync(count_);
				break;
			case OutputState::Blank:
				crt_.output_blank(count_);
				break;
			case OutputState::Pixels:
				crt_.output_data(count_, pixels_ ? size_t(pixels_ - pixel_start_) : size_t(count_));
				pixels_ = nullptr;
				break;
			}
		}
		count_ = 0;
	}

	// Nine dots of one character. Attributes with no foreground (x000x000) show nothing, those with
	// background 7 and foreground 0 (x111x000) are reverse video, foreground 1 underlines on the last scan
	// line, bit 3 is high intensity and bit 7 blinks when blinking is enabled. The ninth column is the
	// background, except for the line-drawing characters 0xC0-0xDF, which repeat their eighth dot so that
	// lines join.
	VYBRM_HOT_INLINE void draw(const Motorola::CRTC::BusState &state, uint8_t *target) const {
		if(state.cursor) {
			std::fill_n(target, 9, Normal);
			return;
		}
		draw(mda_attribute_rules_table[(mode_ & 0x20) && (state.field_count & 0x10)], state.refresh_address,
		     state.row_address, target);
	}
	VYBRM_HOT_INLINE void draw(const MDAAttributeRules &rules, uint16_t refresh_address, uint8_t row_address,
	                           uint8_t *target) const {
		const uint8_t *const cell = &ram_[(refresh_address & 0x7ff) * 2];
		const uint8_t code = cell[0];
		const MDAAttributeRule &rule = rules[cell[1]];
		if(rule.underline && row_address == 13) {
			std::fill_n(target, 9, rule.level);
			return;
		}
		const uint8_t glyph = uint8_t((font_.row(code, row_address) & rule.keep) ^ rule.invert);
		dot_masks.write(target, glyph, rule.level, 0);
		target[8] = (code & 0xe0) == 0xc0 ? target[7] : rule.ninth;
	}

	Outputs::CRT::CRT crt_;
	OutputState output_state_ = OutputState::Sync;
	int count_ = 0;
	uint8_t *pixels_ = nullptr, *pixel_start_ = nullptr;
	const uint8_t *ram_ = nullptr;
	Font<14> font_;
	uint8_t mode_ = 0;
	uint64_t accumulator_ = 0, pending_timer_clocks_ = 0;
	Motorola::CRTC::CRTC6845<MDA, true> crtc_;
};

// MARK: - CGA.

class CGA {
public:
	static constexpr uint16_t Base = 0x3d0;
	static constexpr uint32_t MemoryAddress = 0xb8000;

	CGA()
	    : crt_(910, 8, Outputs::Display::VideoStandard::NTSC60, Outputs::Display::InputDataType::RED2_GREEN2_BLUE2),
	      crtc_(*this) {
		crt_.set_display_type(Outputs::Display::DisplayType::RGB);
		update_palette();
	}

	void set_source(const uint8_t *ram) { ram_ = ram + MemoryAddress; }
	void set_font(const std::vector<uint8_t> &image) { font_.set(image); }

	static constexpr bool claims(uint16_t port) { return port >= Base && port <= Base + 0x0a; }

	// The 16 KB of memory that the adaptor shows.
	static constexpr uint32_t ShownMemory = 0x4000;

	void write(uint16_t port, uint8_t value) {
		flush();
		if(write_crtc(crtc_, port - Base, value)) return;
		if(port - Base == 8) set_mode_control(value);
		if(port - Base == 9) set_colour_select(value);
	}

	// Status: bit 0 while no pixels are being shown (either blanking), bit 3 during vertical sync; bit 2
	// is the light pen's switch, which reads as open.
	uint8_t read(uint16_t port) {
		if(port - Base != 10) return 0xff;
		flush();
		const auto &state = crtc_.bus_state();
		return uint8_t(0x04 | (!state.display_enable || state.vsync ? 0x01 : 0x00) | (state.vsync ? 0x08 : 0x00));
	}

	VYBRM_HOT_INLINE void run_for(int timer_clocks) { pending_timer_clocks_ += uint64_t(timer_clocks); }

	// The 14.318 MHz dot clock is twelve timer clocks; a character is eight dots at high resolution (bit
	// 0 of the mode register) and sixteen otherwise, so 3 / (2 × divider) character clocks per timer clock.
	// The divider changes only through the ports, which flush first.
	void flush() {
		if(!pending_timer_clocks_) return;
		accumulator_ += 3 * pending_timer_clocks_;
		pending_timer_clocks_ = 0;
		const uint64_t period = uint64_t(2 * divider_);
		const uint64_t clocks = accumulator_ / period;
		accumulator_ -= clocks * period;
		crtc_.run_for(Cycles(Cycles::IntType(clocks)));
	}

	void set_mode_control(uint8_t value) {
		mode_ = value;
		mode_kind_ = !(value & 0x02) ? ModeKind::Text : (value & 0x10) ? ModeKind::TwoColour : ModeKind::FourColour;
		pixels_per_character_ = mode_kind_ == ModeKind::TwoColour ? 16 : 8;
		divider_ = (value & 0x01) ? 1 : 2;
		update_palette();
	}

	void set_colour_select(uint8_t value) {
		colour_select_ = value;
		update_palette();
	}

	// Composite displays decode the colour from the signal itself, where the RGB monitor's brown
	// circuit, which halves green for dark yellow, does not exist.
	void set_display_type(Outputs::Display::DisplayType type) {
		flush();
		crt_.set_display_type(type);
		composite_ = type == Outputs::Display::DisplayType::CompositeColour ||
		             type == Outputs::Display::DisplayType::CompositeMonochrome;
		update_palette();
	}

	Outputs::CRT::CRT &crt() { return crt_; }
	const Outputs::CRT::CRT &crt() const { return crt_; }
	auto &crtc() { return crtc_; }

	// One character clock.
	void perform_bus_cycle(const Motorola::CRTC::BusState &state) {
		if(state.hsync == last_hsync_) {
			// Only whether it is below 7 matters, so it need not count on for ever.
			time_since_hsync_ = std::min(time_since_hsync_ + divider_, 1 << 16);
		} else {
			time_since_hsync_ = 0;
			last_hsync_ = state.hsync;
		}

		// Colour burst follows horizontal sync on the back porch, unless the black-and-white bit turns
		// it off.
		const OutputState new_state = (state.hsync || state.vsync)               ? OutputState::Sync
		                              : (mode_ & 0x08) && state.display_enable   ? OutputState::Pixels
		                              : !(mode_ & 0x04) && time_since_hsync_ < 7 ? OutputState::ColourBurst
		                                                                         : OutputState::Border;
		if(new_state != output_state_ || pixels_per_character_ != run_pixels_per_character_ ||
		   divider_ != run_divider_ || border_ != run_border_ || count_ > 912) {
			end_run();
			output_state_ = new_state;
			run_pixels_per_character_ = pixels_per_character_;
			run_divider_ = divider_;
			run_border_ = border_;
		}

		if(output_state_ != OutputState::Pixels) {
			count_ += 8;
			return;
		}

		if(!pixels_) {
			pixels_ = pixel_start_ = crt_.begin_data(LineSamples);
			if(pixels_ && count_) {
				crt_.output_blank(count_ * run_divider_);
				count_ = 0;
			}
		}
		if(pixels_) {
			if(state.cursor) {
				std::fill_n(pixels_, run_pixels_per_character_, uint8_t(0x3f));
			} else if(mode_kind_ == ModeKind::Text) {
				draw_text(state, pixels_);
			} else {
				draw_graphics(state, pixels_);
			}
			pixels_ += run_pixels_per_character_;
		}
		count_ += 8;

		if(pixels_ && size_t(pixels_ - pixel_start_) >= LineSamples) {
			crt_.output_data(count_ * run_divider_, size_t(count_ * run_pixels_per_character_ / 8));
			pixels_ = nullptr;
			count_ = 0;
		}
	}

	// `count` character clocks of one state but for the refresh address, which steps from the one given;
	// no cursor. The first decides the run as perform_bus_cycle does, and the rest carry on as it would
	// take them, ended at the same places: a change from colour burst to border, a full pixel buffer or a
	// run of more than 912. Divider, pixels per character and border cannot change within the call.
	void perform_bus_cycles(const Motorola::CRTC::BusState &state, int count) {
		perform_bus_cycle(state);
		--count;
		if(!((mode_ & 0x08) && state.display_enable) || state.hsync || state.vsync) {
			const bool sync = state.hsync || state.vsync;
			const bool burst = !sync && !(mode_ & 0x04);
			while(count) {
				int run = count;
				OutputState next = sync ? OutputState::Sync : OutputState::Border;
				if(burst && time_since_hsync_ + divider_ < 7) {
					next = OutputState::ColourBurst;
					run = 1;
				}
				if(next != output_state_ || count_ > 912) {
					end_run();
					output_state_ = next;
				}
				run = std::min(run, (912 - count_) / 8 + 1);
				time_since_hsync_ = std::min(time_since_hsync_ + divider_ * run, 1 << 16);
				count_ += 8 * run;
				count -= run;
			}
			return;
		}

		// Only whether the time since horizontal sync is below 7 matters, so it need not count on for ever.
		time_since_hsync_ = std::min(time_since_hsync_ + divider_ * count, 1 << 16);
		uint16_t address = uint16_t(state.refresh_address + 1);
		const int samples = run_pixels_per_character_;
		while(count) {
			if(count_ > 912) end_run();
			int run = std::min(count, (912 - count_) / 8 + 1);
			if(!pixels_) {
				pixels_ = pixel_start_ = crt_.begin_data(LineSamples);
				if(pixels_ && count_) {
					crt_.output_blank(count_ * run_divider_);
					count_ = 0;
					run = std::min(count, 912 / 8 + 1);
				}
			}
			if(pixels_) {
				run = std::min(run, int(LineSamples - size_t(pixels_ - pixel_start_)) / samples);
				if(mode_kind_ == ModeKind::Text) {
					const auto &colours = text_colours_[(state.field_count >> 4) & 1];
					for(int character = 0; character < run; ++character) {
						const uint8_t *const cell = &ram_[(address & 0x1fff) * 2];
						const auto &colour = colours[cell[1]];
						dot_masks.write(pixels_, font_.row(cell[0], state.row_address), colour[0], colour[1]);
						++address;
						pixels_ += 8;
					}
				} else {
					for(int character = 0; character < run; ++character) {
						draw_graphics(address, state.row_address, pixels_);
						++address;
						pixels_ += samples;
					}
				}
			} else {
				// Without a buffer each character asks for one again.
				run = 1;
				++address;
			}
			count_ += 8 * run;
			count -= run;
			if(pixels_ && size_t(pixels_ - pixel_start_) >= LineSamples) {
				crt_.output_data(count_ * run_divider_, size_t(count_ * run_pixels_per_character_ / 8));
				pixels_ = nullptr;
				count_ = 0;
			}
		}
	}

private:
	static constexpr size_t LineSamples = 320;
	enum class OutputState : uint8_t { Sync, Pixels, Border, ColourBurst };
	enum class ModeKind : uint8_t { Text, FourColour, TwoColour };

	// RGBI to two bits per channel: each present channel at level 2, or 3 when intensified. A dark
	// yellow on an RGB monitor is brown: its green at level 1.
	static constexpr uint8_t colour(uint8_t rgb) {
		return uint8_t(((rgb & 1) ? 0x02 : 0) | ((rgb & 2) ? 0x08 : 0) | ((rgb & 4) ? 0x20 : 0));
	}
	static constexpr uint8_t intensified(uint8_t c) { return uint8_t(c | (c >> 1)); }
	uint8_t brown_ruled(uint8_t c) const { return (c == 0x28 && !composite_) ? 0x24 : c; }
	uint8_t colour(uint8_t rgb, bool intense) const {
		return intense ? intensified(colour(rgb)) : brown_ruled(colour(rgb));
	}

	void update_palette() {
		uint8_t entries[3];
		if(mode_ & 0x04) {
			entries[0] = 0x0a, entries[1] = 0x20, entries[2] = 0x2a;
		} else if(colour_select_ & 0x20) {
			entries[0] = 0x0a, entries[1] = 0x22, entries[2] = 0x2a;
		} else {
			entries[0] = 0x08, entries[1] = 0x20, entries[2] = 0x28;
		}
		for(int c = 0; c < 3; ++c)
			four_colour_[size_t(c + 1)] = (colour_select_ & 0x10) ? intensified(entries[c]) : brown_ruled(entries[c]);

		const uint8_t select = colour(colour_select_ & 7, colour_select_ & 8);
		four_colour_[0] = select;
		two_colour_[1] = select;
		border_ = mode_kind_ == ModeKind::TwoColour ? 0 : select;
		update_text_colours();
	}

	void end_run() {
		if(count_) {
			const int cycles = count_ * run_divider_;
			switch(output_state_) {
			case OutputState::Sync:
				crt_.output_sync(cycles);
				break;
			case OutputState::Pixels:
				crt_.output_data(cycles, size_t(count_ * run_pixels_per_character_ / 8));
				pixels_ = nullptr;
				break;
			case OutputState::Border:
				crt_.output_level<uint8_t>(cycles, run_border_);
				break;
			case OutputState::ColourBurst:
				crt_.output_colour_burst(cycles, 200, false, 41);
				break;
			}
		}
		count_ = 0;
	}

	// A character cell: code, then attribute with the foreground in bits 0-3 and the background in bits
	// 4-6; bit 7 either blinks the cell or intensifies the background, as mode bit 5 chooses.
	VYBRM_HOT_INLINE void draw_text(const Motorola::CRTC::BusState &state, uint8_t *target) const {
		const uint8_t *const cell = &ram_[(state.refresh_address & 0x1fff) * 2];
		const auto &colours = text_colours_[(state.field_count >> 4) & 1][cell[1]];
		dot_masks.write(target, font_.row(cell[0], state.row_address), colours[0], colours[1]);
	}

	void update_text_colours() {
		for(int blink_phase = 0; blink_phase < 2; ++blink_phase) {
			for(int attribute = 0; attribute < 256; ++attribute) {
				uint8_t foreground = colour(attribute & 7, attribute & 8);
				uint8_t background;
				if(mode_ & 0x20) {
					if((attribute & 0x80) && blink_phase) {
						foreground = background = 0;
					} else {
						background = brown_ruled(colour((attribute >> 4) & 7));
					}
				} else {
					background = colour((attribute >> 4) & 7, attribute & 0x80);
				}
				text_colours_[size_t(blink_phase)][size_t(attribute)] = {foreground, background};
			}
		}
	}

	// Even scan lines come from the first 8 KB, odd ones from the second; two bytes per character clock.
	VYBRM_HOT_INLINE void draw_graphics(const Motorola::CRTC::BusState &state, uint8_t *target) const {
		draw_graphics(state.refresh_address, state.row_address, target);
	}
	VYBRM_HOT_INLINE void draw_graphics(uint16_t refresh_address, uint8_t row_address, uint8_t *target) const {
		const uint8_t *const bytes = &ram_[(row_address & 1) * 0x2000 + (refresh_address & 0xfff) * 2];
		if(mode_kind_ == ModeKind::FourColour) {
			for(int byte = 0; byte < 2; ++byte) {
				for(int pixel = 0; pixel < 4; ++pixel)
					target[byte * 4 + pixel] = four_colour_[(bytes[byte] >> (6 - pixel * 2)) & 3];
			}
		} else {
			for(int byte = 0; byte < 2; ++byte) {
				for(int pixel = 0; pixel < 8; ++pixel)
					target[byte * 8 + pixel] = two_colour_[(bytes[byte] >> (7 - pixel)) & 1];
			}
		}
	}

	Outputs::CRT::CRT crt_;
	uint8_t *pixels_ = nullptr, *pixel_start_ = nullptr;
	int run_pixels_per_character_ = 8, run_divider_ = 1;
	uint8_t run_border_ = 0;
	const uint8_t *ram_ = nullptr;
	Font<8> font_;
	OutputState output_state_ = OutputState::Sync;
	int count_ = 0;
	bool last_hsync_ = false;
	int time_since_hsync_ = 0;
	int divider_ = 1, pixels_per_character_ = 8;
	uint8_t colour_select_ = 0, mode_ = 0;
	bool composite_ = false;
	ModeKind mode_kind_ = ModeKind::Text;
	std::array<uint8_t, 4> four_colour_{};
	std::array<uint8_t, 2> two_colour_{};
	// Foreground and background of each attribute, out of and in the blink phase.
	std::array<std::array<std::array<uint8_t, 2>, 256>, 2> text_colours_{};
	uint8_t border_ = 0;
	uint64_t accumulator_ = 0, pending_timer_clocks_ = 0;
	Motorola::CRTC::CRTC6845<CGA, true> crtc_;
};

template <VideoAdaptor adaptor> using Video = std::conditional_t<adaptor == VideoAdaptor::MDA, MDA, CGA>;

} // namespace PCCompatible
