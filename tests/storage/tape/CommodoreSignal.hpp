#pragma once

#include "PulseFixtures.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace TapeFixtures {

// The Vic-20 and Plus/4 tape recording built token by token, each token two waves of a low and a
// high pulse. Lengths are half waves in microseconds; by default those a program file plays with for the
// Vic-20.
struct CommodoreSignal {
	struct Lengths {
		uint32_t leader = 179, short_wave = 169, medium = 247, long_wave = 328;
	} lengths;
	// What a real Vic-20 records: waves of about 313, 449 and 593 microseconds, its leader of short ones.
	static constexpr Lengths Vic20Recording{156, 156, 225, 296};
	std::vector<Pulse> pulses;

	void wave(uint32_t microseconds) {
		pulses.emplace_back(Pulse::Low, Time(microseconds, 1'000'000));
		pulses.emplace_back(Pulse::High, Time(microseconds, 1'000'000));
	}
	void leader(int tokens = 200) {
		for(int c = 0; c < 2 * tokens; c++)
			wave(lengths.leader);
	}
	void bit(bool one) {
		wave(one ? lengths.medium : lengths.short_wave);
		wave(one ? lengths.short_wave : lengths.medium);
	}
	void word_marker() {
		wave(lengths.long_wave);
		wave(lengths.medium);
	}
	void end_of_block() {
		wave(lengths.long_wave);
		wave(lengths.short_wave);
	}
	// A byte with odd parity, or with the parity bit the wrong way round.
	void byte(uint8_t value, bool good_parity = true) {
		word_marker();
		for(int c = 0; c < 8; c++)
			bit((value >> c) & 1);
		const bool parity = !(std::popcount(value) & 1);
		bit(good_parity ? parity : !parity);
	}
	void silence() { pulses.emplace_back(Pulse::Zero, Time(1, 50)); }

	// One copy of a block: leader, countdown, the bytes and their check byte (or a wrong one), end.
	void block_copy(const std::vector<uint8_t> &bytes, bool repeat, bool good_check = true) {
		leader();
		for(uint8_t count = 9; count > 0; count--)
			byte(uint8_t(count | (repeat ? 0x00 : 0x80)));
		uint8_t check = 0;
		for(const auto value : bytes) {
			byte(value);
			check ^= value;
		}
		byte(good_check ? check : uint8_t(~check));
		end_of_block();
	}
	void block(const std::vector<uint8_t> &bytes) {
		block_copy(bytes, false);
		block_copy(bytes, true);
		silence();
	}

	// A header block: the type's tape byte, then the addresses, a 16-byte name padded with spaces and
	// spaces to 191 bytes.
	static std::vector<uint8_t> header(uint8_t tape_type, uint16_t start, uint16_t end, const std::string &name) {
		std::vector<uint8_t> bytes(192, 0x20);
		bytes[0] = tape_type;
		bytes[1] = uint8_t(start);
		bytes[2] = uint8_t(start >> 8);
		bytes[3] = uint8_t(end);
		bytes[4] = uint8_t(end >> 8);
		for(size_t c = 0; c < name.size() && c < 16; c++)
			bytes[5 + c] = uint8_t(name[c]);
		return bytes;
	}

	// A program as the ROM saves it: its header, then its data.
	void program(uint16_t start, const std::vector<uint8_t> &data, const std::string &name = "PROGRAM") {
		block(header(1, start, uint16_t(start + data.size()), name));
		block(data);
	}

	std::shared_ptr<PulseTape> tape() const {
		auto result = std::make_shared<PulseTape>();
		result->pulses = pulses;
		return result;
	}
};

// A Commodore TAP file (version 1, full waves, PAL) of the given machine holding these pulses in its
// processor's cycles: each low pulse and the high one after it are one wave; silence is one long wave.
inline std::vector<uint8_t> commodore_tap(const std::vector<Pulse> &pulses, uint8_t machine) {
	const double clock = machine == 2 ? 886'722.0 : machine == 1 ? 1'108'405.0 : 985'248.0;
	std::vector<uint8_t> file = {'C', '6', '4', '-',     'T', 'A', 'P', 'E', '-', 'R',
	                             'A', 'W', 1,   machine, 0,   0,   0,   0,   0,   0};
	if(machine == 2) file[1] = '1', file[2] = '6';
	for(size_t c = 0; c < pulses.size();) {
		double seconds = double(pulses[c].length.as_float());
		if(pulses[c].type != Pulse::Zero && c + 1 < pulses.size()) seconds += double(pulses[++c].length.as_float());
		++c;

		const auto cycles = uint32_t(seconds * clock + 0.5);
		const uint32_t value = (cycles + 4) / 8;
		if(value > 0 && value < 256) {
			file.push_back(uint8_t(value));
		} else {
			file.insert(file.end(), {0, uint8_t(cycles), uint8_t(cycles >> 8), uint8_t(cycles >> 16)});
		}
	}
	const uint32_t length = uint32_t(file.size() - 20);
	for(int c = 0; c < 4; c++)
		file[16 + size_t(c)] = uint8_t(length >> (8 * c));
	return file;
}

// A CSW file (version 1.01, plain run lengths, its first run low) of these pulses sampled at 44,100 Hz, as a
// recording of a real tape is: each pulse ends at the sample nearest to where it truly ends, so lengths come
// out a sample longer or shorter by turns. A square wave has no silence: a silence is a long wave, its two
// halves each a run, so the waves after it keep their levels.
inline std::vector<uint8_t> commodore_csw(const std::vector<Pulse> &pulses) {
	const std::string signature = "Compressed Square Wave";
	std::vector<uint8_t> file(signature.begin(), signature.end());
	file.insert(file.end(), {0x1a, 1, 1, 0x44, 0xac, 1, 1, 0, 0, 0}); // high before the first run
	double seconds = 0.0;
	uint64_t samples = 0;
	const auto run_to = [&](double end_seconds) {
		const auto end = uint64_t(end_seconds * 44'100.0 + 0.5);
		const auto run = uint32_t(std::max<uint64_t>(end > samples ? end - samples : 0, 1));
		samples += run;
		if(run < 256) {
			file.push_back(uint8_t(run));
		} else {
			file.insert(file.end(), {0, uint8_t(run), uint8_t(run >> 8), uint8_t(run >> 16), uint8_t(run >> 24)});
		}
	};
	for(const auto &pulse : pulses) {
		const double length = double(pulse.length.as_float());
		if(pulse.type == Pulse::Zero) run_to(seconds + length / 2.0);
		seconds += length;
		run_to(seconds);
	}
	return file;
}

} // namespace TapeFixtures
