// Runs of any length against half-cycle steps, for what a processor sees of a TMS9918-family VDP: a script
// of port accesses at odd times (status reads, which clear the flags they show; VRAM addresses set and read
// ahead; VRAM, register and interrupt-enable writes; the V9938's other status registers and line interrupt;
// the Master System VDP's line interrupt) gives the same values read, the same interrupt line and the same
// line counter at every access however the time between accesses is cut. And a machine that runs the chip
// only up to its next sequence point meets every change of the interrupt line exactly where stepping does.

#include "VDPFixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <optional>
#include <random>
#include <string>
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

// MARK: - Data writes handed over ahead of time.

namespace VDPDeferredWrites {

using namespace VDPTest;

// One access `gap` half-cycles after the one before. Data writes are the ones a machine may hand over ahead of
// time; every other access needs the chip run up to it.
struct Access {
	enum class Kind { DataWrite, ControlWrite, DataRead, StatusRead } kind;
	int gap;
	uint8_t value = 0;
};

// Bursts of data writes, some closer together than the chip serves them, so that a later one replaces an
// earlier still queued, and others far enough apart to be served; between them the address moves, reads
// come back, the mode changes (so that the writes meet every kind of line: character, text, blank and, on
// the V9938, bitmap lines, and on the Master System VDPs mode 4 in its three heights), and on the V9938
// commands run in the external slots the writes share. The writes go to video memory, and on the Master
// System VDPs to the colour memory too, where each shows as a dot and changes the colours drawn after it;
// those chips also have their scrolls, backdrop and line counter changed mid-line.
template <Personality personality> std::vector<Access> script(uint32_t seed, int accesses) {
	constexpr bool yamaha = personality == Personality::V9938;
	constexpr bool sega = personality == Personality::SMSVDP || personality == Personality::SMS2VDP;
	std::mt19937 random(seed);
	std::vector<Access> list;
	const auto control = [&](int gap, uint8_t value) { list.push_back({Access::Kind::ControlWrite, gap, value}); };
	const auto set = [&](int gap, int reg, uint8_t value) {
		control(gap, value);
		control(1 + int(random() % 20), uint8_t(0x80 | reg));
	};
	while(int(list.size()) < accesses) {
		switch(random() % 10) {
		default: { // a burst of writes
			const int count = 1 + int(random() % 24);
			const bool close = random() % 3;
			for(int write = 0; write < count; write++) {
				const int gap = 1 + int(random() % (close ? 14 : 400));
				list.push_back({Access::Kind::DataWrite, gap, uint8_t(random())});
			}
		} break;
		case 5: { // a write address, anywhere in the tables
			const auto address = uint16_t(random() & 0x3fff);
			control(1 + int(random() % 2'000), uint8_t(address));
			control(1 + int(random() % 40), uint8_t(0x40 | (address >> 8)));
		} break;
		case 6: { // a read address and reads ahead from it
			const auto address = uint16_t(random() & 0x3fff);
			control(1 + int(random() % 2'000), uint8_t(address));
			control(1 + int(random() % 40), uint8_t(address >> 8));
			for(int read = int(random() % 3); read >= 0; --read)
				list.push_back({Access::Kind::DataRead, 1 + int(random() % 300)});
		} break;
		case 7:
			list.push_back({Access::Kind::StatusRead, 1 + int(random() % 3'000)});
			break;
		case 8: { // another mode, or the display blanked
			const int gap = 1 + int(random() % 5'000);
			const uint8_t mode = uint8_t(random());
			if constexpr(yamaha) {
				// Graphics 1 to 7 and both text modes, by M1 to M5.
				constexpr uint8_t modes[][2] = {{0x00, 0x00}, {0x02, 0x00}, {0x04, 0x00}, {0x06, 0x00},
				                                {0x0a, 0x00}, {0x0e, 0x00}, {0x00, 0x10}, {0x04, 0x10}};
				const auto &bits = modes[mode % std::size(modes)];
				set(gap, 0, bits[0]);
				set(1 + int(random() % 100), 1, uint8_t(((mode & 0x80) ? 0x00 : 0x40) | 0x22 | bits[1]));
			} else if constexpr(sega) {
				// Mode 4 or a TMS mode, the scroll locks, the hidden left column, the line interrupt, the sprite
				// shift and M3 at random, the display blanked a quarter of the time; M1 and M2 give mode 4 its 224 and
				// 240 lines, or other TMS modes.
				set(gap, 0, uint8_t(((mode & 1) ? 0x04 : 0x00) | (random() & 0xfa)));
				set(1 + int(random() % 100), 1,
				    uint8_t(((mode & 0xc0) == 0xc0 ? 0x00 : 0x40) | 0x22 | (random() & 0x18)));
			} else {
				// Graphics I and II, text and multicolour.
				constexpr uint8_t m1_m2[] = {0x00, 0x00, 0x10, 0x08};
				set(gap, 0, (mode & 3) == 1 ? 0x02 : 0x00);
				set(1 + int(random() % 100), 1, uint8_t(((mode & 0x80) ? 0x00 : 0x40) | 0x22 | m1_m2[mode & 3]));
			}
		} break;
		case 9:
			if constexpr(yamaha) {
				// A fill of a random area, high-speed or logical, run in the slots the CPU leaves free.
				set(1 + int(random() % 2'000), 36, uint8_t(random()));
				set(1 + int(random() % 20), 38, uint8_t(random() % 212));
				set(1 + int(random() % 20), 40, uint8_t(1 + random() % 64));
				set(1 + int(random() % 20), 42, uint8_t(1 + random() % 24));
				set(1 + int(random() % 20), 44, uint8_t(random()));
				set(1 + int(random() % 20), 45, 0x00);
				set(1 + int(random() % 20), 46, (random() & 1) ? 0xc0 : 0x80);
			} else if constexpr(sega) {
				switch(random() % 3) {
				case 0: { // the colour memory, from any entry, for the bursts that follow
					control(1 + int(random() % 2'000), uint8_t(random() & 0x3f));
					control(1 + int(random() % 40), uint8_t(0xc0 | (random() & 0x3f)));
				} break;
				case 1: // a scroll, the backdrop or the line counter's reload, anywhere in a line
					set(1 + int(random() % 2'000), int(std::array{7, 8, 9, 10}[random() % 4]), uint8_t(random()));
					break;
				default:
					list.push_back({Access::Kind::StatusRead, 1 + int(random() % 3'000)});
					break;
				}
			} else {
				list.push_back({Access::Kind::StatusRead, 1 + int(random() % 3'000)});
			}
			break;
		}
	}
	return list;
}

struct Outcome {
	std::vector<uint8_t> reads, memory;
	std::vector<bool> interrupt_lines; // Just before each access.
	std::vector<std::vector<uint32_t>> pixel_lines;
	bool operator==(const Outcome &) const = default;
};

// How the time between accesses is cut: into runs of at most `length` half cycles (0: each as long as the time
// allows), and, with a seed, at random points besides, which may stop anywhere among the writes held, as a
// machine running the chip to its sequence points does. With `hand_over` too, each data write is handed over
// ahead of time and the chip run only up to the other accesses.
struct Cutting {
	int length = 0;
	std::optional<uint32_t> seed;
	bool hand_over = true;
};

template <Personality personality> Outcome run(const std::vector<Access> &accesses, Cutting cutting) {
	TMS9918<personality> vdp;
	CaptureScanTarget target;
	vdp.set_scan_target(&target);
	VDPRunLength::set_up(vdp);
	const auto &seed = cutting.seed;
	const bool hand_over = seed && cutting.hand_over;
	std::mt19937 random(seed.value_or(0));
	Outcome outcome;
	const auto advance = [&](int64_t time) {
		while(time > 0) {
			const int64_t step = cutting.length ? std::min<int64_t>(time, cutting.length) : time;
			vdp.run_for(HalfCycles(step));
			time -= step;
		}
	};
	int64_t owed = 0;
	const auto catch_up = [&] {
		advance(owed);
		owed = 0;
	};
	for(const auto &access : accesses) {
		owed += access.gap;
		if(seed && random() % 4 == 0) {
			const int64_t part = int64_t(random() % uint32_t(owed + 1));
			advance(part);
			owed -= part;
		}
		if(access.kind == Access::Kind::DataWrite && hand_over &&
		   vdp.write_data_later(HalfCycles(owed), access.value)) {
			continue;
		}
		catch_up();
		outcome.interrupt_lines.push_back(vdp.get_interrupt_line());
		switch(access.kind) {
		case Access::Kind::DataWrite:
			vdp.write(0, access.value);
			break;
		case Access::Kind::ControlWrite:
			vdp.write(1, access.value);
			break;
		case Access::Kind::DataRead:
			outcome.reads.push_back(vdp.read(0));
			break;
		case Access::Kind::StatusRead:
			outcome.reads.push_back(vdp.read(1));
			break;
		}
	}
	catch_up();
	vdp.complete_output();
	vdp.set_scan_target(nullptr);
	for(uint32_t address = 0; address < TI::TMS::PersonalityTraits<personality>::memory_size; address++)
		outcome.memory.push_back(vdp.memory(address));
	outcome.pixel_lines = target.pixel_lines;
	return outcome;
}

// The interrupt line is compared only where both runs made the access themselves.
void expect_alike(const Outcome &outcome, const Outcome &reference, bool both_made_every_access,
                  const std::string &what) {
	EXPECT_EQ(outcome.reads, reference.reads) << what;
	if(both_made_every_access) {
		EXPECT_TRUE(outcome.interrupt_lines == reference.interrupt_lines) << what;
	}
	EXPECT_TRUE(outcome.memory == reference.memory) << "video memory, " << what;
	ASSERT_EQ(outcome.pixel_lines.size(), reference.pixel_lines.size()) << what;
	for(size_t line = 0; line < reference.pixel_lines.size(); line++)
		ASSERT_EQ(outcome.pixel_lines[line], reference.pixel_lines[line]) << "line " << line << ", " << what;
}

template <Personality personality> void expect_deferred_writes_alike() {
	const auto accesses = script<personality>(5, 10'000);
	const auto reference = run<personality>(accesses, {});
	EXPECT_GT(reference.pixel_lines.size(), 192u * 4) << "frames drawn";
	for(const uint32_t seed : {1u, 2u, 3u}) {
		expect_alike(run<personality>(accesses, {0, seed}), reference, false, "seed " + std::to_string(seed));
	}
}

// The Master System VDPs against the chip stepped a half cycle at a time, which shows each colour-memory write
// exactly where it falls: runs of many lengths, cut at random points too, with and without writes handed over.
template <Personality personality> void expect_stepped_picture_alike() {
	const auto accesses = script<personality>(5, 10'000);
	const auto reference = run<personality>(accesses, {1});
	EXPECT_GT(reference.pixel_lines.size(), 192u * 4) << "frames drawn";
	const Cutting cuttings[] = {
	    {3, 1}, {40, 2}, {1'000, 3}, {20'000, 4}, {0, 3, false}, {40, 5, false}, {1'000, 6, false}, {0}, {20'000},
	};
	for(const auto &cutting : cuttings) {
		expect_alike(run<personality>(accesses, cutting), reference, !cutting.seed || !cutting.hand_over,
		             "runs of " + std::to_string(cutting.length) + ", seed " +
		                 std::to_string(cutting.seed.value_or(0)) + (cutting.hand_over ? ", handed over" : ""));
	}
}

} // namespace VDPDeferredWrites

TEST(VDPDeferredWrites, TMS9918ATakesWritesHandedOverAsWritesMadeThen) {
	VDPDeferredWrites::expect_deferred_writes_alike<TI::TMS::Personality::TMS9918A>();
}

TEST(VDPDeferredWrites, V9938TakesWritesHandedOverAsWritesMadeThen) {
	VDPDeferredWrites::expect_deferred_writes_alike<TI::TMS::Personality::V9938>();
}

TEST(VDPDeferredWrites, MasterSystemVDPDrawsAsSteppedForRunsOfAnyLength) {
	VDPDeferredWrites::expect_stepped_picture_alike<TI::TMS::Personality::SMSVDP>();
}

TEST(VDPDeferredWrites, MasterSystemIIVDPDrawsAsSteppedForRunsOfAnyLength) {
	VDPDeferredWrites::expect_stepped_picture_alike<TI::TMS::Personality::SMS2VDP>();
}
