// Runs of any length against half-cycle steps, for what a processor sees of a TMS9918-family VDP: a script
// of port accesses at odd times (status reads, which clear the flags they show; VRAM addresses set and read
// ahead; VRAM, register and interrupt-enable writes; the V9938's other status registers and line interrupt;
// the Master System VDP's line interrupt) gives the same values read, the same interrupt line and the same
// line counter at every access however the time between accesses is cut. And a machine that runs the chip
// only up to its next sequence point meets every change of the interrupt line exactly where stepping does.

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
	constexpr bool sega = personality == Personality::SMSVDP || personality == Personality::SMS2VDP;
	std::mt19937 random(seed);
	std::vector<Access> list;
	const auto gap = [&] { return 1 + int(random() % 2'500); };
	while(int(list.size()) < accesses) {
		auto kind = random() % (yamaha ? 8 : sega ? 7 : 6);
		if(sega && kind == 6) kind = 7;
		switch(kind) {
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
		case 7: // the line interrupt on or off, and its line (the V9938's) or its count of lines (the Sega's)
			list.push_back({gap(), false, 1, uint8_t(random() & 1 ? 0x10 : 0x00), 0});
			list.push_back({1 + int(random() % 60), false, 1, uint8_t(random() % 212), yamaha ? 19 : 10});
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

// Each access's value read (or 0 for a write), the interrupt line just before and just after it, and the
// line counter just before it.
struct Seen {
	uint8_t value;
	bool before, line;
	int current_line;
	bool operator==(const Seen &) const = default;
};
using Log = std::vector<Seen>;

// The interrupt line's changes, with the half-cycle of each.
using Changes = std::vector<std::pair<int64_t, bool>>;

// Runs the script with the time between accesses cut into runs of `length`, or, for 0, into runs up to
// each of the chip's sequence points; the changes seen at the ends of the runs go to `changes`.
template <Personality personality>
Log run(const std::vector<Access> &accesses, int length, Changes *changes = nullptr) {
	TMS9918<personality> vdp;
	set_up(vdp);
	Log log;
	int64_t now = 0;
	bool line = vdp.get_interrupt_line();
	for(const auto &access : accesses) {
		for(int left = access.gap; left > 0;) {
			const int step = length ? std::min(left, length)
			                        : int(std::clamp<int64_t>(vdp.get_next_sequence_point().as_integral(), 1, left));
			vdp.run_for(HalfCycles(step));
			now += step;
			left -= step;
			if(changes && vdp.get_interrupt_line() != line) {
				line = !line;
				changes->emplace_back(now, line);
			}
		}
		const int current_line = vdp.get_current_line();
		const bool before = vdp.get_interrupt_line();
		uint8_t value = 0;
		if(access.is_read) {
			value = vdp.read(access.port);
		} else if(access.reg >= 0) {
			set_register(vdp, access.reg, access.value);
		} else {
			vdp.write(access.port, access.value);
		}
		log.push_back({value, before, line = vdp.get_interrupt_line(), current_line});
	}
	return log;
}

template <Personality personality> void expect_runs_of_any_length_alike() {
	const auto accesses = script<personality>(11, 3'000);
	Changes stepped, jumped;
	const auto reference = run<personality>(accesses, 1, &stepped);
	// The script saw the interrupt line both ways and the status register in more than one state.
	int raised = 0, statuses = 0;
	for(size_t index = 0; index < accesses.size(); ++index) {
		raised += reference[index].line;
		statuses |= accesses[index].is_read && accesses[index].port == 1 ? 1 << (reference[index].value >> 5) : 0;
	}
	EXPECT_GT(raised, 20);
	EXPECT_LT(raised, int(accesses.size()) - 20);
	EXPECT_GT(__builtin_popcount(unsigned(statuses)), 2) << "status flag combinations";
	EXPECT_GT(stepped.size(), 8u) << "interrupts raised";

	for(const int length : {3, 40, 1'000, 20'000, 0}) {
		const auto log = run<personality>(accesses, length, length ? nullptr : &jumped);
		size_t first = 0;
		while(first < log.size() && log[first] == reference[first])
			++first;
		EXPECT_EQ(first, log.size()) << "runs of " << length << " differ first at access " << first;
	}
	// Run up to each sequence point, the chip changes its interrupt line where stepping finds it.
	EXPECT_EQ(jumped, stepped);
}

} // namespace VDPRunLength

TEST(VDPRunLength, TMS9918AReadsBackAlikeForRunsOfAnyLength) {
	VDPRunLength::expect_runs_of_any_length_alike<TI::TMS::Personality::TMS9918A>();
}

TEST(VDPRunLength, V9938ReadsBackAlikeForRunsOfAnyLength) {
	VDPRunLength::expect_runs_of_any_length_alike<TI::TMS::Personality::V9938>();
}

TEST(VDPRunLength, MasterSystemVDPReadsBackAlikeForRunsOfAnyLength) {
	VDPRunLength::expect_runs_of_any_length_alike<TI::TMS::Personality::SMS2VDP>();
}
