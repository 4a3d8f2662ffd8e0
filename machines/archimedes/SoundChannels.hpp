#pragma once

// The Archimedes' sound: bytes fetched by DMA from physical RAM, one every (period + 2) mod 256
// microseconds (0 meaning 256), each turned into a signed level through a logarithmic table and
// placed in the stereo image by the setting of its place (0..7) within its 16-byte block. The guest
// gives the next buffer's start and end; at the current buffer's end the channel swaps to it, or
// halts and plays silence until the guest swaps by hand.
//
// The owner's side (OwnerT, the I/O controller):
//
//	void sound_did_change_next_buffer(bool next_valid)   IRQ B bit 1 is to become NOT next_valid
//
// The DMA reaches the first 512 KB of RAM, and its address counts within it: a buffer whose end is
// below its start, or off its 16-byte blocks, wraps round that area rather than running on through
// RAM until it meets its end.

#include "outputs/speaker/PushLowpass.hpp"
#include "utility/HotInline.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace Archimedes {

template <typename OwnerT> class SoundChannels {
public:
	SoundChannels(OwnerT &owner, const uint8_t *ram) : owner_(owner), ram_(ram) {
		open_block();
		// The levels are signed, but a buffer's bytes may sit to one side of zero. Each output leaves
		// through a capacitor that takes any such offset away, its corner below anything heard as a tone.
		speaker_.speaker().set_output_coupling(10.0f);
	}

	// Memory controller sound registers: Sstart, SendN and Sptr.
	void set_next_start(uint32_t address) {
		next_start_ = address & DMAMask;
		next_valid_ = true;
		owner_.sound_did_change_next_buffer(next_valid_);
	}
	void set_next_end(uint32_t address) { next_end_ = address & DMAMask; }
	void swap_buffers() {
		const uint32_t old_end = end_;
		current_ = next_start_;
		end_ = next_end_;
		next_end_ = old_end;
		next_valid_ = false;
		owner_.sound_did_change_next_buffer(next_valid_);
		if(halted_) {
			byte_index_ = 0;
			countdown_ = period_;
			halted_ = false;
		}
	}
	void set_dma_enabled(bool enabled) { dma_enabled_ = enabled; }

	// Video controller registers: the sample period and a byte place's stereo position (weights in sixths).
	void set_period(uint8_t period) { period_ = countdown_ = period; }
	void set_stereo_image(int place, int left, int right) { gains_[size_t(place & 7)] = {left, right}; }

	// One microsecond. The commonest, playing with no fetch due and room in the speaker's block, is here;
	// every other the whole way.
	VYBRM_HOT_INLINE void tick() {
		if(!halted_ && dma_enabled_ && countdown_ != 1 && block_end_ - block_ > 2) {
			--countdown_;
			block_[0] = output_left_;
			block_[1] = output_right_;
			block_ += 2;
			return;
		}
		tick_whole();
	}
	[[gnu::noinline]] void tick_whole() {
		if(halted_ || !dma_enabled_) {
			emit(0, 0);
			return;
		}
		if(!--countdown_) {
			countdown_ = uint8_t(period_ + 2);
			const int level = sample_levels[ram_[(current_ + uint32_t(byte_index_)) & DMAMask]];
			const Gain &gain = gains_[size_t(byte_index_ & 7)];
			output_left_ = int16_t(level * gain.left / 6);
			output_right_ = int16_t(level * gain.right / 6);
			if(++byte_index_ == 16) {
				byte_index_ = 0;
				current_ = (current_ + 16) & DMAMask;
				if(current_ == end_) {
					if(next_valid_) {
						swap_buffers();
					} else {
						halted_ = true;
					}
				}
			}
		}
		emit(output_left_, output_right_);
	}

	// `ticks` microseconds, as that many `tick`s would be, the stretches between fetches in one go.
	void run(int ticks) {
		while(ticks > 0) {
			if(halted_ || !dma_enabled_) {
				emit(0, 0, ticks);
				return;
			}
			// The countdown reaches zero, and the next byte is fetched, on its (countdown or 256)th tick.
			const int before_fetch = (countdown_ ? countdown_ : 256) - 1;
			if(before_fetch) {
				const int quiet = before_fetch < ticks ? before_fetch : ticks;
				countdown_ = uint8_t(countdown_ - quiet);
				emit(output_left_, output_right_, quiet);
				ticks -= quiet;
				continue;
			}
			tick_whole();
			--ticks;
		}
	}

	// How many ticks from now certainly leave the next buffer and the halt as they are: those before
	// the fetch that ends the current 16-byte block, the only one that may move to the next buffer.
	int ticks_before_buffer_change() const {
		if(halted_ || !dma_enabled_) return std::numeric_limits<int>::max();
		const int first = countdown_ ? countdown_ : 256;
		const int interval = uint8_t(period_ + 2) ? uint8_t(period_ + 2) : 256;
		return first + (15 - byte_index_) * interval - 1;
	}

	Outputs::Speaker::AsyncPushLowpass<true> &speaker() { return speaker_; }

	bool next_valid() const { return next_valid_; }
	bool halted() const { return halted_; }
	uint32_t current() const { return current_; }
	int16_t output_left() const { return output_left_; }
	int16_t output_right() const { return output_right_; }
	std::pair<int, int> gain(size_t place) const { return {gains_[place & 7].left, gains_[place & 7].right}; }

	// Levels by sample byte: bit 0 the sign, bits 7..1 a logarithmic magnitude.
	static constexpr std::array<int16_t, 256> sample_levels = [] {
		constexpr int16_t magnitudes[128] = {
		    0,     8,     17,    25,    34,    42,    51,    59,    68,    76,    85,    94,    102,   111,   119,
		    128,   136,   153,   171,   188,   205,   222,   239,   256,   273,   290,   307,   324,   342,   359,
		    376,   393,   410,   444,   478,   513,   547,   581,   615,   649,   684,   718,   752,   786,   820,
		    855,   889,   923,   957,   1026,  1094,  1162,  1231,  1299,  1368,  1436,  1504,  1573,  1641,  1710,
		    1778,  1846,  1915,  1983,  2052,  2189,  2325,  2462,  2599,  2736,  2873,  3009,  3146,  3283,  3420,
		    3557,  3693,  3830,  3967,  4104,  4241,  4514,  4788,  5062,  5335,  5609,  5883,  6156,  6430,  6703,
		    6977,  7251,  7524,  7798,  8072,  8345,  8619,  9166,  9713,  10261, 10808, 11355, 11902, 12450, 12997,
		    13544, 14091, 14639, 15186, 15733, 16280, 16828, 17375, 18401, 19427, 20453, 21479, 22505, 23532, 24558,
		    25584, 26610, 27636, 28662, 29688, 30714, 31740, 32767,
		};
		std::array<int16_t, 256> levels{};
		for(size_t byte = 0; byte < 256; ++byte)
			levels[byte] = int16_t(byte & 1 ? -magnitudes[byte >> 1] : magnitudes[byte >> 1]);
		return levels;
	}();

private:
	static constexpr uint32_t DMAMask = 0x7'ffff;
	struct Gain {
		int left = 3, right = 3; // centre until the guest places the channel
	};

	OwnerT &owner_;
	const uint8_t *ram_;
	uint8_t countdown_ = 0;
	uint8_t period_ = 0;
	int byte_index_ = 0;
	bool next_valid_ = false;
	bool halted_ = true;
	bool dma_enabled_ = false;
	uint32_t current_ = 0, end_ = 0, next_start_ = 0, next_end_ = 0;
	std::array<Gain, 8> gains_{};
	int16_t output_left_ = 0, output_right_ = 0;
	Outputs::Speaker::AsyncPushLowpass<true> speaker_{1'000'000.0f, 2'200.0f};

	// The speaker's block being filled, written in place: handed over whole once full, as the
	// speaker's own one-value push would.
	int16_t *block_ = nullptr;
	int16_t *block_end_ = nullptr;
	void open_block() {
		auto &buffer = speaker_.fill_buffer();
		buffer.resize(speaker_.buffer_size());
		block_ = buffer.data();
		block_end_ = block_ + buffer.size();
	}
	VYBRM_HOT_INLINE void emit(int16_t left, int16_t right) {
		block_[0] = left;
		block_[1] = right;
		block_ += 2;
		if(block_ == block_end_) {
			speaker_.push_swap(speaker_.fill_buffer());
			open_block();
		}
	}
	// The same sample `count` times.
	void emit(int16_t left, int16_t right, int count) {
		while(count) {
			const int room = int(block_end_ - block_) >> 1;
			const int run = room < count ? room : count;
			for(int sample = 0; sample < run; ++sample) {
				block_[0] = left;
				block_[1] = right;
				block_ += 2;
			}
			count -= run;
			if(block_ == block_end_) {
				speaker_.push_swap(speaker_.fill_buffer());
				open_block();
			}
		}
	}
};

} // namespace Archimedes
