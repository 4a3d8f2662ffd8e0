// Runs of any length against half-cycle steps, for what a processor sees of a TMS9918-family VDP: a script
// of port accesses at odd times (status reads, which clear the flags they show; VRAM addresses set and read
// ahead; VRAM, register and interrupt-enable writes; on the V9938 its other status registers and its line
// interrupt) gives the same values read and the same interrupt line at every access however the time
// between accesses is cut. And a machine that runs the chip only up to its next sequence point meets every
// change of the interrupt line exactly where stepping finds it.

#include "VDPFixture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace VDPRunLength {

using namespace VDPTest;

// One port access, `gap` half-cycles after the one before; `reg` >= 0 for a register write of `value`.
struct Access {
	int gap;
	bool is_read;
	int port;
	uint8_t value;
	int reg = -1;
};

template <Personality personality> std::vector<Access> script(uint32_t seed, int accesses) {
	constexpr bool yamaha = personality == Personality::V9938;
	std::mt19937 random(seed);
	std::vector<Access> list;
	const auto gap = [&] { return 1 + int(random() % 2'500); };
	while(int(list.size()) < accesses) {
		switch(random() % (yamaha ? 8 : 6)) {
		case 0: // status
		case 1:
			list.push_back({gap(), true, 1, 0});
			break;
		case 2: { // a read address, then reads ahead from it, some soon after, some late
			const uint16_t address = uint16_t(random() & 0x3fff);
			list.push_back({gap(), false, 1, uint8_t(address)});
			list.push_back({1 + int(random() % 40), false, 1, uint8_t(address >> 8)});
			for(int read = int(random() % 4); read >= 0; --read) {
				list.push_back({1 + int(random() % (read & 1 ? 30 : 400)), true, 0, 0});
			}
			break;
		}
		case 3: { // a write address, among the sprites' attributes so that collisions and the fifth sprite move
			const uint16_t address = uint16_t(0x3b00 + (random() & 0x1f));
			list.push_back({gap(), false, 1, uint8_t(address)});
			list.push_back({1 + int(random() % 40), false, 1, uint8_t(0x40 | (address >> 8))});
			list.push_back({1 + int(random() % 200), false, 0, uint8_t(40 + random() % 120)});
			break;
		}
		case 4: // frame interrupts on or off
			list.push_back({gap(), false, 1, uint8_t(random() & 1 ? 0xe2 : 0xc2), 1});
			break;
		case 5: // a read ahead from wherever the address has got to
			list.push_back({gap(), true, 0, 0});
			break;
		case 6: { // status register 1 (the line interrupt's flag) or 2, then back to 0
			list.push_back({gap(), false, 1, uint8_t(1 + random() % 2), 15});
			list.push_back({1 + int(random() % 60), true, 1, 0});
			list.push_back({1 + int(random() % 60), false, 1, 0, 15});
			break;
		}
		case 7: // the line interrupt on or off, and its line
			list.push_back({gap(), false, 1, uint8_t(random() & 1 ? 0x10 : 0x00), 0});
			list.push_back({1 + int(random() % 60), false, 1, uint8_t(random() % 212), 19});
			break;
		}
	}
	return list;
}

template <Personality personality> void set_up(TMS9918<personality> &vdp) {
	std::mt19937 random(7);
	for(uint32_t address = 0; address < 0x4000; ++address)
		vdp.memory(address) = uint8_t(random());
	// Graphics I with 16×16 sprites: names at 0x3800, colours at 0x2000, patterns at 0, sprite attributes at
	// 0x3B00 and their patterns at 0x1800. Eight sprites over the same lines collide and leave a fifth sprite.
	const uint8_t registers[] = {0x00, 0xe2, 0x0e, 0x80, 0x00, 0x76, 0x03, 0x14};
	for(int reg = 0; reg < 8; ++reg)
		set_register(vdp, reg, registers[reg]);
	for(int sprite = 0; sprite < 8; ++sprite) {
		load(vdp, uint32_t(0x3b00 + sprite * 4), {uint8_t(60 + sprite * 3), uint8_t(sprite * 10), 0, 0x0f});
	}
	vdp.memory(0x3b20) = 208;
}

// Each access's value read (or 0 for a write) and the interrupt line just before it.
using Log = std::vector<std::pair<uint8_t, bool>>;

template <Personality personality> Log run(const std::vector<Access> &accesses, int length) {
	TMS9918<personality> vdp;
	set_up(vdp);
	Log log;
	for(const auto &access : accesses) {
		for(int left = access.gap; left > 0; left -= length)
			vdp.run_for(HalfCycles(std::min(left, length)));
		const bool line = vdp.get_interrupt_line();
		uint8_t value = 0;
		if(access.is_read) {
			value = vdp.read(access.port);
		} else if(access.reg >= 0) {
			set_register(vdp, access.reg, access.value);
		} else {
			vdp.write(access.port, access.value);
		}
		log.emplace_back(value, line);
	}
	return log;
}

template <Personality personality> void expect_runs_of_any_length_alike() {
	const auto accesses = script<personality>(11, 3'000);
	const auto reference = run<personality>(accesses, 1);
	// The script saw the interrupt line both ways and the status register in more than one state.
	int raised = 0, statuses = 0;
	for(size_t index = 0; index < accesses.size(); ++index) {
		raised += reference[index].second;
		statuses |= accesses[index].is_read && accesses[index].port == 1 ? 1 << (reference[index].first >> 5) : 0;
	}
	EXPECT_GT(raised, 20);
	EXPECT_LT(raised, int(accesses.size()) - 20);
	EXPECT_GT(__builtin_popcount(unsigned(statuses)), 2) << "status flag combinations";

	for(const int length : {3, 40, 1'000, 20'000}) {
		const auto log = run<personality>(accesses, length);
		size_t first = 0;
		while(first < log.size() && log[first] == reference[first])
			++first;
		EXPECT_EQ(first, log.size()) << "runs of " << length << " differ first at access " << first;
	}

	// Stepping, the interrupt line's changes; then the chip run up to each sequence point in one go.
	const auto changes = [&](bool stepped) {
		TMS9918<personality> vdp;
		set_up(vdp);
		std::vector<std::pair<int64_t, bool>> seen;
		int64_t now = 0;
		bool line = vdp.get_interrupt_line();
		for(const auto &access : accesses) {
			for(int left = access.gap; left > 0;) {
				int step = 1;
				if(!stepped) {
					const auto next = vdp.get_next_sequence_point().as_integral();
					step = int(std::min<int64_t>(left, std::max<int64_t>(next, 1)));
				}
				vdp.run_for(HalfCycles(step));
				now += step;
				left -= step;
				if(vdp.get_interrupt_line() != line) {
					line = !line;
					seen.emplace_back(now, line);
				}
			}
			if(access.is_read) {
				vdp.read(access.port);
			} else if(access.reg >= 0) {
				set_register(vdp, access.reg, access.value);
			} else {
				vdp.write(access.port, access.value);
			}
			line = vdp.get_interrupt_line();
		}
		return seen;
	};
	const auto stepped = changes(true);
	EXPECT_GT(stepped.size(), 8u);
	EXPECT_EQ(changes(false), stepped);
}

} // namespace VDPRunLength

TEST(VDPRunLength, TMS9918AReadsBackAlikeForRunsOfAnyLength) {
	VDPRunLength::expect_runs_of_any_length_alike<TI::TMS::Personality::TMS9918A>();
}

TEST(VDPRunLength, V9938ReadsBackAlikeForRunsOfAnyLength) {
	VDPRunLength::expect_runs_of_any_length_alike<TI::TMS::Personality::V9938>();
}
