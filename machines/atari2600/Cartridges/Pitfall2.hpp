#pragma once

#include "machines/atari2600/Cartridges/Schemes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace Atari2600::Cartridge {

// Pitfall II's cartridge carries a display processor beside its 8 KB of program: 2 KB of display data that
// only the chip reads, eight data fetchers streaming bytes out of it (each with a window flag that a top
// and a bottom count raise and drop), an 8-bit random number generator and three music fetchers whose
// combined amplitude the program reads and writes to AUDV each line. The program banks switch at the 8 KB
// Atari scheme's hot spots.
//
// Registers, at 0x1000..0x107F of the window (i = address & 7):
//
//	0x1000..04  read: the random number, which then steps       0x1040..47  write: fetcher i's top
//	0x1005..07  read: the music amplitude                       0x1048..4F  write: fetcher i's bottom
//	0x1008..0F  read: fetcher i's next display byte             0x1050..57  write: counter low; flag off
//	0x1010..17  read: the same ANDed with fetcher i's flag      0x1058..5F  write: counter high (bit 4: music)
//	                                                           0x1070..77  write: random number := 0
//
// Like every hot spot, the registers react to reads and writes alike, a read carrying the preset 0xFF as
// its data. The music state advances only when its register is touched: the processor cycles since then
// become steps of 57 cycles all at once.
class Pitfall2 : Image {
public:
	static constexpr size_t image_extent = 0x2800; // two 4 KB program banks, then the display data

	Pitfall2(const uint8_t *base, size_t size) : Image(base, size), current_bank_(base) {}

	void advance(int cycles) { music_cycles_ += cycles; }

	void perform_bus_cycle(BusOperation operation, uint16_t address, uint8_t *value) {
		if(!(address & 0x1000)) return;
		const int offset = address & 0x1fff;
		const bool read = is_read(operation);
		const size_t i = size_t(address & 7);

		if(offset >= 0x1080) {
			if(offset == 0x1ff8 || offset == 0x1ff9) {
				// The hot spots deliver nothing of the new bank.
				current_bank_ = rom_base + (offset & 1) * 4096;
			} else if(read) {
				*value = current_bank_[offset & 0xfff];
			}
			return;
		}

		switch(offset >> 3) {
		case 0x200: // 0x1000..0x1007
			if(i < 5) {
				const uint8_t old = random_number_;
				random_number_ = step_random(old);
				if(read) *value = old;
			} else {
				*value = music_amplitude();
			}
			break;
		case 0x201:
			*value = fetch(i);
			break;
		case 0x202: {
			// The flag as it stands after this fetch's comparisons.
			const uint8_t byte = fetch(i);
			*value = fetcher_flag_[i] & byte;
		} break;
		case 0x208:
			fetcher_top_[i] = *value;
			break;
		case 0x209:
			fetcher_bottom_[i] = *value;
			break;
		case 0x20a:
			fetcher_counter_[i] = uint16_t((fetcher_counter_[i] & 0xff00) | *value);
			fetcher_flag_[i] = 0x00;
			break;
		case 0x20b:
			fetcher_counter_[i] = uint16_t((fetcher_counter_[i] & 0x00ff) | (*value << 8));
			break;
		case 0x20e:
			random_number_ = 0;
			break;
		default:
			if(read) *value = current_bank_[offset & 0xfff];
			break;
		}
	}

	// MARK: - Inspection, for tests.

	uint16_t counter(size_t fetcher) const { return fetcher_counter_[fetcher & 7]; }
	int64_t music_cycles() const { return music_cycles_; }
	uint8_t music_phase(size_t voice) const { return music_phase_[voice % 3]; }

private:
	// A shift left whose new bit 0 is the inverse of the exclusive or of bits 7, 5, 4 and 3: from 0 it runs
	// through 255 values and repeats.
	static constexpr uint8_t step_random(uint8_t old) {
		const int feedback = ((old >> 7) ^ (old >> 5) ^ (old >> 4) ^ (old >> 3)) & 1;
		return uint8_t(((old << 1) & 0xfe) | (feedback ^ 1));
	}

	// The counter counts down through the display data, which is stored so that counting down walks it
	// forwards; reaching the top count raises the window flag and reaching the bottom drops it.
	uint8_t fetch(size_t fetcher) {
		const uint16_t counter = fetcher_counter_[fetcher];
		const uint8_t low = uint8_t(counter);
		if(low == fetcher_top_[fetcher]) fetcher_flag_[fetcher] = 0xff;
		if(low == fetcher_bottom_[fetcher]) fetcher_flag_[fetcher] = 0x00;
		const uint8_t byte = rom_base[0x2000 + ((~counter) & 0x7ff)];
		fetcher_counter_[fetcher] = uint16_t(counter - 1);
		return byte;
	}

	// Fetchers 5, 6 and 7 in music mode are three square waves, each on while its phase counter is below its
	// top minus its bottom; their sum is weighted 6, 5 and 4.
	uint8_t music_amplitude() {
		const int64_t steps = std::min<int64_t>(music_cycles_ / 57, std::numeric_limits<int32_t>::max());
		music_cycles_ %= 57;

		static constexpr uint8_t amplitudes[8] = {0, 4, 5, 9, 6, 10, 11, 15};
		int index = 0;
		for(size_t voice = 0; voice < 3; ++voice) {
			const size_t fetcher = 5 + voice;
			const int64_t period = int64_t(fetcher_top_[fetcher]) + 1;
			music_phase_[voice] = uint8_t((int64_t(music_phase_[voice]) + steps) % period);
			const bool on = (fetcher_counter_[fetcher] & 0x1000) &&
			                int(fetcher_top_[fetcher]) - int(music_phase_[voice]) > int(fetcher_bottom_[fetcher]);
			index = (index << 1) | int(on);
		}
		return amplitudes[index];
	}

	std::array<uint16_t, 8> fetcher_counter_{};
	std::array<uint8_t, 8> fetcher_top_{};
	std::array<uint8_t, 8> fetcher_bottom_{};
	std::array<uint8_t, 8> fetcher_flag_{};
	uint8_t random_number_ = 0;
	const uint8_t *current_bank_;
	std::array<uint8_t, 3> music_phase_{};
	int64_t music_cycles_ = 0;
};

} // namespace Atari2600::Cartridge
