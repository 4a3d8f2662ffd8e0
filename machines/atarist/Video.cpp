#include "machines/atarist/Video.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

// How the raster runs.
//
// The GLUE decides everything from one horizontal counter and one line counter. Rather than count
// half-cycle by half-cycle, `run_for` moves in steps that end at the next position where anything can
// happen: a timing edge of the current frequency's row, the line's end, the point where a vertical sync
// change lands, or the next deferred action. Each step fetches the words its span covers, hands its span
// to the output stage, and then applies what happens at its end, in the order the chip's own signals
// settle: line-end decisions, deferred actions, horizontal edges, vertical sync, the line wrap.
//
// What the hardware shows late (loading 8 half-cycles after display enable, the display-enable pin 56
// after, the sync pins 16 after, and a sync-mode write 2 after) travels through the deferred queue, so
// a register write lands at the half-cycle it was made and takes effect when the chip would act on it.
//
// The output stage turns the raster into CRT spans. Pixels come from a 64-bit shifter holding four FIFO
// words; runs of border (the shifter empty) go out as single level spans, and pixel runs are written
// straight into buffers the CRT lends.

using namespace Atari::ST;

namespace {

// A palette entry 0x0RGB (three bits per component) as a RED4_GREEN4_BLUE4 sample: rotating the word
// left by 9 puts each component c in its nibble as 2c.
uint16_t convert_colour(uint16_t colour) { return uint16_t(std::rotl(colour, 9) & 0xee0e); }

// Planar to packed: each bit of a byte moved to the bottom of its own field, 4 bits wide (for four planes)
// or 2 bits wide (for two), the byte's top bit (its leftmost pixel) in the top field.
template <typename Word, int width> constexpr std::array<Word, 256> make_plane_spread() {
	std::array<Word, 256> table{};
	for(int byte = 0; byte < 256; ++byte) {
		Word spread = 0;
		for(int bit = 0; bit < 8; ++bit)
			spread = Word(spread | (Word((byte >> bit) & 1) << (bit * width)));
		table[size_t(byte)] = spread;
	}
	return table;
}
constexpr auto plane_spread4 = make_plane_spread<uint32_t, 4>();
constexpr auto plane_spread2 = make_plane_spread<uint16_t, 2>();

// Eight pixels of one plane, white where a bit is set, by the byte that holds them.
constexpr auto make_pixel_octets() {
	std::array<std::array<uint16_t, 8>, 256> table{};
	for(int byte = 0; byte < 256; ++byte) {
		for(int pixel = 0; pixel < 8; ++pixel)
			table[size_t(byte)][size_t(pixel)] = (byte << pixel) & 0x80 ? 0xffff : 0;
	}
	return table;
}
constexpr auto pixel_octets = make_pixel_octets();

// Stores the samples that each byte of `indices` picks from `table`, from the top byte down: one entry
// a byte, each entry the samples of that byte's pixels.
template <typename Entry, size_t... bytes>
void put_pixels(uint16_t *target, uint64_t indices, const std::array<Entry, 256> &table,
                std::index_sequence<bytes...>) {
	constexpr size_t width = std::tuple_size_v<Entry>;
	(std::memcpy(target + bytes * width, table[(indices >> (56 - 8 * bytes)) & 0xff].data(), sizeof(Entry)), ...);
}
template <typename Entry> void put_pixels(uint16_t *target, uint64_t indices, const std::array<Entry, 256> &table) {
	put_pixels(target, indices, table, std::make_index_sequence<8>());
}

// A 16-bit plane word spread to one field of 4 bits a pixel, its leftmost pixel in bits 63..60.
uint64_t spread_nibbles(uint64_t plane) {
	return (uint64_t(plane_spread4[(plane >> 8) & 0xff]) << 32) | plane_spread4[plane & 0xff];
}
// A 32-bit plane spread to one field of 2 bits a pixel, its leftmost pixel in bits 63..62.
uint64_t spread_pairs(uint64_t plane) {
	return (uint64_t(plane_spread2[(plane >> 24) & 0xff]) << 48) |
	       (uint64_t(plane_spread2[(plane >> 16) & 0xff]) << 32) |
	       (uint64_t(plane_spread2[(plane >> 8) & 0xff]) << 16) | plane_spread2[plane & 0xff];
}

} // namespace

Video::Video()
    : crt_(2048, 2, Outputs::Display::VideoStandard::PAL50, Outputs::Display::InputDataType::RED4_GREEN4_BLUE4) {
	set_crt_timing();
}

void Video::set_crt_timing() {
	// The monitor follows the field frequency: 313 lines of 1024 half-cycles, 263 of 1016, or the
	// monochrome monitor's 500 of 448; the CRT counts two of its cycles a half-cycle.
	const HorizontalTiming &row = horizontal_timings[int(frequency_)];
	const VerticalTiming &column = vertical_timings[int(frequency_)];
	switch(frequency_) {
	case FieldFrequency::Fifty:
		crt_.set_video_standard(row.line_length * 2, Outputs::Display::VideoStandard::PAL50);
		break;
	case FieldFrequency::Sixty:
		crt_.set_video_standard(row.line_length * 2, Outputs::Display::VideoStandard::NTSC60);
		break;
	case FieldFrequency::SeventyTwo:
		crt_.set_timing(row.line_length * 2, column.frame_length, Outputs::Display::ColourSpace::YUV, 1, 1, 6, false);
		break;
	}

	// The frame shows the display area with a border around it, counted from the start of each sync.
	const int display_lines = column.disable_line - column.enable_line;
	const int border_lines = frequency_ == FieldFrequency::SeventyTwo ? 0 : 16;
	const int first_line = column.enable_line - border_lines;
	// The monitor times each line from the start of the sync it sees. Where a horizontal blank comes
	// between the pixels and the sync, that is the sync's own start. A monochrome line has no blank, and
	// the output stage draws the first step of a new signal in the style of the one before, so the sync
	// the monitor sees starts where that first step ends: where the delayed sync pin follows the sync,
	// 16 half-cycles on (sooner only on a line where a catch-up happens to fall in between).
	const bool has_blank = row.blank_on < row.line_length;
	const int sync_seen = has_blank ? row.sync_on : row.sync_on + SyncDelay;
	// The shifter's first pixels leave about 32 half-cycles after display enable rises.
	const int display_start = row.line_length - sync_seen + row.display_enable_on + 32;
	const int display_width = row.display_enable_off - row.display_enable_on;
	const int border_width = frequency_ == FieldFrequency::SeventyTwo ? 0 : 32;
	crt_.set_fixed_framing(crt_.get_rect_for_area(first_line, display_lines + 2 * border_lines,
	                                              (display_start - border_width) * 2,
	                                              (display_width + 2 * border_width) * 2));
}

void Video::set_ram(const uint16_t *ram, size_t words) {
	ram_ = ram;
	ram_mask_ = uint32_t(words - 1);
}

void Video::set_range_observer(RangeObserver *observer) {
	range_observer_ = observer;
	if(range_observer_) range_observer_->video_did_change_access_range(this);
}

Outputs::Display::ScanStatus Video::get_scan_status() const {
	auto status = crt_.get_scan_status();
	status.field_duration *= 0.25;
	status.field_duration_gradient *= 0.25;
	status.retrace_duration *= 0.25;
	return status;
}

// MARK: - Registers.

uint16_t Video::read(int word_address) {
	switch(word_address & 0x3f) {
	case 0x00:
		return uint16_t(0xff00 | (base_address_ >> 16));
	case 0x01:
		return uint16_t(0xff00 | ((base_address_ >> 8) & 0xff));
	case 0x02:
		return uint16_t(0xff00 | ((address_counter_ >> 15) & 0xff));
	case 0x03:
		return uint16_t(0xff00 | ((address_counter_ >> 7) & 0xff));
	case 0x04:
		return uint16_t(0xff00 | ((address_counter_ << 1) & 0xff));
	case 0x05:
		return sync_mode_ | 0xfcff;
	case 0x30:
		return shift_mode_ | 0xfcff;
	default:
		if((word_address & 0x3f) >= 0x20 && (word_address & 0x3f) < 0x30) return palette_[word_address & 0xf];
		return 0x00ff;
	}
}

void Video::write(int word_address, uint16_t value) {
	switch(word_address & 0x3f) {
	case 0x00:
		base_address_ = (base_address_ & 0x00ff00) | uint32_t((value & 0xff) << 16);
		break;
	case 0x01:
		base_address_ = (base_address_ & 0xff0000) | uint32_t((value & 0xff) << 8);
		break;
	case 0x05:
		defer(2, Action::SyncMode, value);
		break;
	case 0x30:
		shift_mode_ = value;
		update_mode();
		break;
	default:
		if((word_address & 0x3f) >= 0x20 && (word_address & 0x3f) < 0x30) {
			const int index = word_address & 0xf;
			// The border changes colour at the half-cycle of the write: close the border span so far.
			if(!index && output_mode_ == OutputMode::Pixels && gathered_) {
				crt_.output_level<uint16_t>(gathered_ * 2, border_colour());
				gathered_ = 0;
			}
			palette_[size_t(index)] = value;
			const uint16_t colour = convert_colour(value);
			output_palette_[size_t(index)] = colour;
			for(size_t other = 0; other < 16; other++) {
				pixel_pairs_[size_t(index) << 4 | other][0] = colour;
				pixel_pairs_[other << 4 | size_t(index)][1] = colour;
			}
			if(index < 4) pixel_quads_stale_ = true;
			last_group_valid_ = false;
		}
		break;
	}
}

void Video::update_mode() {
	const int shift = (shift_mode_ >> 8) & 3;
	const OutputBpp depth = shift == 0 ? OutputBpp::Four : shift == 1 ? OutputBpp::Two : OutputBpp::One;
	const FieldFrequency frequency = shift >= 2              ? FieldFrequency::SeventyTwo
	                                 : (sync_mode_ & 0x0200) ? FieldFrequency::Fifty
	                                                         : FieldFrequency::Sixty;
	if(frequency != frequency_) {
		frequency_ = frequency;
		set_crt_timing();
	}
	if(depth == depth_) return;

	// A new depth starts the FIFO afresh and hands over whatever pixels the old one had made.
	fifo_write_ = fifo_read_ = 0;
	if(pixel_count_) crt_.output_data(pixel_count_ * crt_cycles_per_pixel(), size_t(pixel_count_));
	pixel_count_ = 0;
	pixels_ = nullptr;
	shifter_ = 0;
	depth_ = depth;
	last_group_valid_ = false;
}

// MARK: - Deferred actions.

void Video::defer(int delay, Action action, uint16_t value) {
	if(deferred_count_ == int(deferred_.size())) {
		// Nothing the chip does queues this many; act at once rather than lose it.
		perform({0, action, value});
		return;
	}

	// Ahead of the first entry due no earlier, so that what is queued for the same moment as an earlier
	// entry runs first.
	int index = 0;
	int remaining = delay;
	while(index < deferred_count_ && deferred_[size_t(index)].delay < remaining) {
		remaining -= deferred_[size_t(index)].delay;
		++index;
	}
	if(index < deferred_count_) deferred_[size_t(index)].delay -= remaining;
	std::move_backward(deferred_.begin() + index, deferred_.begin() + deferred_count_,
	                   deferred_.begin() + deferred_count_ + 1);
	deferred_[size_t(index)] = {remaining, action, value};
	++deferred_count_;
}

void Video::run_deferred(int length) {
	if(!deferred_count_) return;
	deferred_[0].delay -= length;
	while(deferred_count_ && deferred_[0].delay <= 0) {
		const Deferred entry = deferred_[0];
		std::move(deferred_.begin() + 1, deferred_.begin() + deferred_count_, deferred_.begin());
		--deferred_count_;
		if(deferred_count_) deferred_[0].delay += entry.delay;
		perform(entry);
	}
}

void Video::perform(const Deferred &entry) {
	switch(entry.action) {
	case Action::Load:
		loading_ = entry.value;
		load_start_ = x_;
		break;
	case Action::DisplayEnable:
		public_.display_enable = entry.value;
		break;
	case Action::HSync:
		public_.hsync = entry.value;
		break;
	case Action::VSync:
		public_.vsync = entry.value;
		break;
	case Action::SyncMode:
		sync_mode_ = entry.value;
		update_mode();
		break;
	}
}

// MARK: - The raster.

void Video::run_for(HalfCycles duration) {
	int64_t remaining = std::clamp<int64_t>(duration.as_integral(), 0, std::numeric_limits<int32_t>::max());
	while(remaining > 0) {
		const HorizontalTiming &row = horizontal_timings[int(frequency_)];

		// The step ends at the next position where anything can happen.
		int end = line_length_;
		if(deferred_count_) end = std::min(end, x_ + deferred_[0].delay);
		const auto nearer = [this, &end](int position) { end = std::min(end, position > x_ ? position : end); };
		nearer(row.blank_off);
		nearer(row.blank_on);
		nearer(row.display_enable_off);
		nearer(row.display_enable_on);
		nearer(sync_on_);
		nearer(sync_off_);
		if(x_ < SyncChangePosition && vertical_.sync_schedule != SyncSchedule::None && end >= SyncChangePosition) {
			end = SyncChangePosition;
		}
		const int length = int(std::min<int64_t>(end - x_, remaining));
		remaining -= length;

		const bool was_display_enabled = display_enable();
		const bool was_hsync = horizontal_.sync;
		const bool was_vsync = vertical_.sync;

		if(loading_) fetch(x_ - load_start_ - 1, length);
		output_step(length, x_ - load_start_);

		if(x_ < LatchPosition && x_ + length >= LatchPosition) {
			line_length_ = row.line_length;
			sync_on_ = row.sync_on;
			sync_off_ = row.sync_off;
		}
		if(x_ < row.line_end_check && x_ + length >= row.line_end_check) line_end_check();

		x_ += length;
		run_deferred(length);
		horizontal_edges();

		if(x_ == SyncChangePosition && vertical_.sync_schedule != SyncSchedule::None) {
			vertical_.sync = vertical_.sync_schedule == SyncSchedule::BeginSync;
			if(vertical_.sync) vertical_.display_enable = false;
			fifo_write_ = fifo_read_ = 0;
		}
		if(x_ == line_length_) {
			x_ = 0;
			vertical_ = next_vertical_;
			y_ = next_y_;
		}
		if(vertical_.sync) {
			address_counter_ = base_address_ >> 1;
			if(base_address_ != latched_base_) {
				latched_base_ = base_address_;
				if(range_observer_) range_observer_->video_did_change_access_range(this);
			}
		}

		if(display_enable() != was_display_enabled) {
			defer(LoadDelay, Action::Load, display_enable());
			defer(DisplayEnableDelay, Action::DisplayEnable, display_enable());
		}
		if(horizontal_.sync != was_hsync) defer(SyncDelay, Action::HSync, horizontal_.sync);
		if(vertical_.sync != was_vsync) defer(SyncDelay, Action::VSync, vertical_.sync);
	}
}

void Video::line_end_check() {
	const VerticalTiming &timing = vertical_timings[int(frequency_)];
	next_y_ = y_ + 1;
	next_vertical_ = vertical_;
	next_vertical_.sync_schedule = SyncSchedule::None;

	if(y_ == timing.enable_line) {
		next_vertical_.display_enable = true;
	} else if(y_ == timing.disable_line) {
		next_vertical_.display_enable = false;
	} else if(y_ == timing.frame_length - 3) {
		next_vertical_.sync_schedule = SyncSchedule::BeginSync;
	} else if(y_ + 1 == timing.frame_length) {
		next_y_ = 0;
	} else if(y_ == 0) {
		next_vertical_.sync_schedule = SyncSchedule::EndSync;
	}
}

void Video::horizontal_edges() {
	const HorizontalTiming &row = horizontal_timings[int(frequency_)];
	if(x_ == row.blank_off) {
		horizontal_.blank = false;
	} else if(x_ == row.blank_on) {
		horizontal_.blank = true;
	} else if(x_ == row.display_enable_off) {
		horizontal_.display_enable = false;
	} else if(x_ == row.display_enable_on) {
		horizontal_.display_enable = true;
	} else if(x_ == sync_on_) {
		horizontal_.sync = true;
		horizontal_.display_enable = false;
	} else if(x_ == sync_off_) {
		horizontal_.sync = false;
	}
}

HalfCycles Video::next_sequence_point() const {
	const HorizontalTiming &row = horizontal_timings[int(frequency_)];
	int next = line_length_;
	const auto consider = [&](int position) {
		if(position > x_) next = std::min(next, position);
	};
	if(deferred_count_) next = std::min(next, x_ + deferred_[0].delay);
	if(vertical_.display_enable) {
		if(x_ < row.display_enable_on + DisplayEnableDelay) {
			next = std::min(next, row.display_enable_on + DisplayEnableDelay);
		} else {
			consider(row.display_enable_off + DisplayEnableDelay);
		}
	}
	if(x_ < SyncChangePosition && vertical_.sync_schedule != SyncSchedule::None) consider(SyncChangePosition);
	consider(sync_on_ + SyncDelay);
	consider(sync_off_ + SyncDelay);
	consider(LatchPosition);
	return HalfCycles(std::max(next - x_, 1));
}

// MARK: - Memory.

void Video::fetch(int from, int length) {
	// Word k of a loading period is read in the half-cycle that starts 8k after loading began.
	int words = ((from + length) >> 3) - (from >> 3);
	int write = fifo_write_;
	uint32_t counter = address_counter_;
	const uint32_t start = counter & ram_mask_;
	if(write + words <= int(fifo_.size()) && start + uint32_t(words) <= ram_mask_ + 1) {
		// Neither the FIFO nor the address wraps: one copy.
		std::copy_n(ram_ + start, words, fifo_.begin() + write);
		fifo_write_ = (write + words) & 127;
		address_counter_ = counter + uint32_t(words);
		return;
	}
	while(words--) {
		fifo_[size_t(write)] = ram_[counter & ram_mask_];
		write = (write + 1) & 127;
		++counter;
	}
	fifo_write_ = write;
	address_counter_ = counter;
}

void Video::advance_fifo() {
	fifo_read_ = (fifo_read_ + 1) & 127;
	if(fifo_read_ & 3) return;

	// Four words make one group of 16 pixels (four planes), 32 (two) or 64 (one).
	const auto word = [this](int back) { return uint64_t(fifo_[size_t((fifo_read_ - back) & 127)]); };
	shifter_ = (word(4) << 48) | (word(3) << 32) | (word(2) << 16) | word(1);
	if(depth_ == OutputBpp::One) shifter_ = ~shifter_;
}

// MARK: - Output.

void Video::output_step(int length, int start) {
	const OutputMode mode = (vertical_.sync || horizontal_.sync) ? OutputMode::Sync
	                        : horizontal_.blank                  ? OutputMode::Blank
	                                                             : OutputMode::Pixels;
	if(!loading_) {
		output(length, mode);
		return;
	}

	// While loading, the shifter takes a word from the FIFO every 8 half-cycles of the loading period.
	const int end = start + length;
	if((start >> 3) == (end >> 3)) {
		if(!(start & 7)) advance_fifo();
		output(length, OutputMode::Pixels);
		return;
	}
	if(start & 7) output(8 - (start & 7), OutputMode::Pixels);
	const int last_block = end >> 3;
	for(int block = (start + 7) >> 3; block < last_block;) {
		advance_fifo();
		if(output_mode_ != OutputMode::Pixels) {
			generate(8, output_mode_, true);
			output_mode_ = OutputMode::Pixels;
			++block;
			continue;
		}

		// The blocks up to the shifter's next load take no new words: they go out together.
		const int run = std::min(last_block - block, 4 - (fifo_read_ & 3));
		fifo_read_ = (fifo_read_ + run - 1) & 127;
		if(run != 4 || !output_group()) output_pixel_blocks(run);
		block += run;
	}
	if(end & 7) {
		advance_fifo();
		output(end & 7, OutputMode::Pixels);
	}
}

void Video::output(int length, OutputMode mode) {
	if(mode == OutputMode::Blank && output_mode_ == OutputMode::Sync) mode = OutputMode::ColourBurst;
	if(mode == output_mode_ && mode != OutputMode::Pixels) {
		gathered_ += length;
	} else {
		generate(length, output_mode_, mode != output_mode_);
	}
	output_mode_ = mode;
}

void Video::generate(int length, OutputMode mode, bool is_terminal) {
	switch(mode) {
	case OutputMode::Sync:
	case OutputMode::Blank:
	case OutputMode::ColourBurst:
		if(gathered_) {
			if(mode == OutputMode::Sync) {
				crt_.output_sync(gathered_ * 2);
			} else if(mode == OutputMode::Blank) {
				crt_.output_blank(gathered_ * 2);
			} else {
				crt_.output_default_colour_burst(gathered_ * 2, 41);
			}
		}
		gathered_ = length;
		switch(depth_) {
		case OutputBpp::Four:
			shift_pixels(length >> 1);
			break;
		case OutputBpp::Two:
			shift_pixels(length);
			break;
		case OutputBpp::One:
			shift_pixels(length * 2);
			break;
		}
		break;

	case OutputMode::Pixels:
		if(!shifter_) {
			// Nothing to show but the border: one level span for the whole run.
			flush_pixels();
			gathered_ += length;
			if(is_terminal) {
				output_border(gathered_);
				gathered_ = 0;
			}
		} else {
			if(gathered_) {
				output_border(gathered_);
				gathered_ = 0;
			}
			output_pixels(length);
			if(is_terminal) flush_pixels();
		}
		break;
	}
}

bool Video::output_group() {
	// The common case of four blocks from a fresh load: pixels in the group's last block, so that every
	// block is drawn as pixels; gathered border already out; and room for them all in the buffer under
	// way. Anything else goes block by block.
	switch(depth_) {
	case OutputBpp::Four: // pixels 13 to 16: the low four bits of each plane
		return output_group<16>(0x000f'000f'000f'000f);
	case OutputBpp::Two: // pixels 25 to 32: the low bytes of the second word of each plane
		return output_group<32>(0x0000'0000'00ff'00ff);
	case OutputBpp::One: // pixels 49 to 64: the last word
		return output_group<64>(0xffff);
	}
	return false;
}

template <int group_pixels> bool Video::output_group(uint64_t last_block) {
	if(!(shifter_ & last_block) || gathered_ || !pixels_ || pixel_count_ + group_pixels > PixelBufferSize) {
		return false;
	}

	uint16_t *const target = pixels_ + pixel_count_;
	constexpr size_t bytes = size_t(group_pixels) * sizeof(uint16_t);
	if(last_group_valid_ && shifter_ == last_group_) {
		std::memcpy(target, last_group_samples_.data(), bytes);
	} else {
		draw_pixels(target, group_pixels);
		std::memcpy(last_group_samples_.data(), target, bytes);
		last_group_ = shifter_;
		last_group_valid_ = true;
	}
	shifter_ = 0;
	pixel_count_ += group_pixels;
	if(pixel_count_ >= PixelBufferFlush) flush_pixels();
	return true;
}

void Video::output_pixel_blocks(int blocks) {
	// As `blocks` steps of 8 half-cycles in turn: each step draws pixels while anything is left in the
	// shifter, and once it is empty the rest are border.
	int pixel_blocks = 0;
	if(shifter_) {
		int live = 0, per_block = 0;
		switch(depth_) {
		case OutputBpp::Four:
			live = 16 - std::countr_zero(uint16_t(shifter_ | shifter_ >> 16 | shifter_ >> 32 | shifter_ >> 48));
			per_block = 4;
			break;
		case OutputBpp::Two:
			live = 32 - std::countr_zero(uint32_t(((shifter_ >> 32 | shifter_ >> 48) & 0xffff) << 16 |
			                                      ((shifter_ | shifter_ >> 16) & 0xffff)));
			per_block = 8;
			break;
		case OutputBpp::One:
			live = 64 - std::countr_zero(shifter_);
			per_block = 16;
			break;
		}
		pixel_blocks = std::min(blocks, (live + per_block - 1) / per_block);
		if(gathered_) {
			output_border(gathered_);
			gathered_ = 0;
		}
		// Buffers start at the start of a group of words and are flushed at the end of one, so that one
		// call makes the spans the blocks would have made one by one.
		output_pixels(pixel_blocks * 8);
	}
	if(pixel_blocks < blocks) {
		flush_pixels();
		gathered_ += (blocks - pixel_blocks) * 8;
	}
}

void Video::output_border(int length) { crt_.output_level<uint16_t>(length * 2, border_colour()); }

void Video::flush_pixels() {
	if(!pixel_count_) return;
	crt_.output_data(pixel_count_ * crt_cycles_per_pixel(), size_t(pixel_count_));
	pixel_count_ = 0;
	pixels_ = nullptr;
}

void Video::shift_pixels(int count) {
	switch(depth_) {
	case OutputBpp::Four:
		if(count >= 16) {
			shifter_ = 0;
		} else {
			const uint64_t keep = 0xffffULL << count & 0xffff;
			shifter_ = (shifter_ << count) & (keep * 0x0001'0001'0001'0001ULL);
		}
		break;
	case OutputBpp::Two:
		if(count >= 32) {
			shifter_ = 0;
		} else {
			// Two planes of 32 bits: the first words 0 then 2, the second words 1 then 3.
			const uint64_t first = ((shifter_ >> 32) & 0xffff'0000) | ((shifter_ >> 16) & 0xffff);
			const uint64_t second = ((shifter_ >> 16) & 0xffff'0000) | (shifter_ & 0xffff);
			shifter_ = join_planes((first << count) & 0xffff'ffff, (second << count) & 0xffff'ffff);
		}
		break;
	case OutputBpp::One:
		shifter_ = count >= 64 ? 0 : shifter_ << count;
		break;
	}
}

void Video::output_pixels(int length) {
	int remaining = depth_ == OutputBpp::One ? length * 2 : depth_ == OutputBpp::Two ? length : length >> 1;
	while(remaining) {
		if(!pixels_ && !pixel_count_) pixels_ = reinterpret_cast<uint16_t *>(crt_.begin_data(PixelBufferSize, 2));

		const int count = std::min(remaining, PixelBufferSize - pixel_count_);
		if(pixels_) draw_pixels(pixels_ + pixel_count_, count);

		// With no room to draw in (no display attached, or it is behind) the pixels are only counted, to
		// reach the CRT as the one run a buffer would have made, so that its timing stays whole at the cost
		// of one span per buffer, not one per word.
		shift_pixels(count);
		pixel_count_ += count;
		remaining -= count;
		if(pixel_count_ >= PixelBufferFlush) flush_pixels();
	}
}

void Video::draw_pixels(uint16_t *target, int count) {
	// The shifter holds at most 16, 32 or 64 pixels to come; any beyond are colour 0. A whole group goes
	// out through the tables, a byte of indices at a time; what a buffer's end cuts short, a pixel at a time.
	int drawn = 0;
	switch(depth_) {
	case OutputBpp::Four: {
		uint64_t indices = spread_nibbles(shifter_ >> 48) | spread_nibbles(shifter_ >> 32) << 1 |
		                   spread_nibbles(shifter_ >> 16) << 2 | spread_nibbles(shifter_) << 3;
		if(count >= 16) {
			put_pixels(target, indices, pixel_pairs_);
			drawn = 16;
			break;
		}
		drawn = count;
		for(int c = 0; c < drawn; c++) {
			target[c] = output_palette_[indices >> 60];
			indices <<= 4;
		}
	} break;
	case OutputBpp::Two: {
		const uint64_t first = ((shifter_ >> 32) & 0xffff'0000) | ((shifter_ >> 16) & 0xffff);
		const uint64_t second = ((shifter_ >> 16) & 0xffff'0000) | (shifter_ & 0xffff);
		uint64_t indices = spread_pairs(first) | spread_pairs(second) << 1;
		if(count >= 32) {
			if(pixel_quads_stale_) {
				pixel_quads_stale_ = false;
				for(size_t quad = 0; quad < 256; quad++) {
					for(size_t pixel = 0; pixel < 4; pixel++)
						pixel_quads_[quad][pixel] = output_palette_[(quad >> (6 - 2 * pixel)) & 3];
				}
			}
			put_pixels(target, indices, pixel_quads_);
			drawn = 32;
			break;
		}
		drawn = count;
		for(int c = 0; c < drawn; c++) {
			target[c] = output_palette_[indices >> 62];
			indices <<= 2;
		}
	} break;
	case OutputBpp::One: {
		uint64_t bits = shifter_;
		if(count >= 64) {
			put_pixels(target, bits, pixel_octets);
			drawn = 64;
			break;
		}
		drawn = count;
		for(int c = 0; c < drawn; c++) {
			target[c] = uint16_t(0 - (bits >> 63));
			bits <<= 1;
		}
	} break;
	}
	const uint16_t blank = depth_ == OutputBpp::One ? 0 : output_palette_[0];
	std::fill(target + drawn, target + count, blank);
}
