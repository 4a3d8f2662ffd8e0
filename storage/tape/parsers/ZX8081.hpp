#pragma once

#include "storage/Time.hpp"
#include "storage/data/ZX8081.hpp"
#include "storage/tape/parsers/TapeParser.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The ZX80 and ZX81 recording: each bit is a burst of short pulses, 4 for a 0 and 9 for a 1, followed
// by a gap; a file is a run of bytes between long gaps. Waves are measured from one rising edge to
// the next, so a bit of n pulses shows as n - 1 Pulse waves and a Gap.
namespace Storage::Tape::ZX8081 {

enum class WaveType : int32_t {
	Pulse = 0,
	Gap = 1,
	LongGap = 2,
	Unrecognised = 3,
};

enum class SymbolType : int32_t {
	One = 0,
	Zero = 1,
	FileGap = 2,
	Unrecognised = 3,
};

class Parser final : public Storage::Tape::Parser<SymbolType> {
public:
	Parser() = default;

	// The next byte, or -1 when the tape ends or a non-bit symbol interrupts it (that symbol is left
	// for the next read).
	int get_next_byte(TapeSerialiser &serialiser);

	// The bytes between the next file gap and the following non-bit symbol.
	std::optional<std::vector<uint8_t>> get_next_file_data(TapeSerialiser &serialiser);

	// The next file's bytes, if they form a ZX80 or ZX81 program.
	std::optional<Storage::Data::ZX8081::File> get_next_file(TapeSerialiser &serialiser);

	// The first program found by reading file after file until the tape ends: what `get_next_file`
	// answers when asked until it finds one, at the same place on the tape.
	std::optional<Storage::Data::ZX8081::File> find_next_file(TapeSerialiser &serialiser);

	void process_pulse(const Tape::Pulse &pulse) override;

	// Measures waves from rising edge to rising edge and recognises bits and gaps in the queue of them.
	// A plain class, so that the loops that take every pulse of a tape run without looking up what the
	// parser is on each access; open, so that its passes over many pulses can be checked against taking
	// them one at a time.
	class Recogniser {
	public:
		// Takes one pulse; answers whether that made a symbol, which is then `symbol`.
		bool take_pulse(const Tape::Pulse &pulse);
		// Takes pulses from the front of `pulses` until one makes a symbol; answers how many it took.
		size_t take_pulses_to_symbol(std::span<const Tape::Pulse> pulses, bool &made);
		// Closes what is queued as the end of the tape does; answers whether that made a symbol.
		bool mark_end();
		// Along a run of Gap waves, takes the pulses from `pulses[used]` on while each rising edge ends
		// another Gap, which makes an Unrecognised symbol and changes nothing else; stops before the first
		// rising edge that doesn't. Answers the new `used`, and whether any symbol was made.
		std::pair<size_t, bool> pass_gap_run(std::span<const Tape::Pulse> pulses, size_t used);
		// While every queued wave is a lone one, a LongGap or Unrecognised wave that makes a symbol by
		// itself, each rising edge that ends another lone wave makes the oldest queued wave's symbol and
		// leaves the queue all lone. Takes the pulses from `pulses[used]` on while that is so and the
		// symbol made is an Unrecognised one, or a FileGap if `file_gaps`; stops before the first rising
		// edge for which it isn't. Answers the new `used`, and the last symbol made if any was.
		std::pair<size_t, std::optional<SymbolType>> pass_lone_waves(std::span<const Tape::Pulse> pulses, size_t used,
		                                                             bool file_gaps);
		// The lone waves that arrive during a pass, a LongGap or Unrecognised one each: how many have
		// arrived, and a bit each for the newest `Window` of them, the newest lowest. A pass looks back
		// only as far as the queue is long, and one wave more; so while the queue is shorter than the
		// window, waves may arrive without end, and otherwise at most `Window`: `room` says which.
		struct Arrivals {
			static constexpr size_t Window = 64;
			uint64_t longs = 0;
			size_t count = 0, room = Window;
			WaveType wave(size_t arrival) const {
				return (longs >> (count - 1 - arrival)) & 1 ? WaveType::LongGap : WaveType::Unrecognised;
			}
		};
		// Takes the pulses from `pulses[used]` on as `pass_lone_waves` does, the waves arriving into
		// `arrived` (LongGaps only if `long_gaps`), or if `Gaps` as `pass_gap_run` does, the Gap waves
		// counted in `arrived`; but a few pulses at a time: it stops early rather than late, and what it
		// leaves is taken as before. Answers the new `used`.
		template <bool Gaps>
		size_t pass_steps(std::span<const Tape::Pulse> pulses, size_t used, bool long_gaps, Arrivals &arrived);
		bool holds_lone_waves() const noexcept { return lone_tail_ == queue_.waves().size(); }
		// While no LongGap wave is queued, takes the pulses from `pulses[used]` on exactly as `take_pulse`
		// does, whatever symbols that makes, until a rising edge ends a LongGap wave or would queue a 33rd
		// wave; stops before that edge. No FileGap can be made on the way. Answers the new `used`, and
		// whether any symbol was made, which is then `symbol`, the last made.
		std::pair<size_t, bool> pass_short_waves(std::span<const Tape::Pulse> pulses, size_t used);
		// Whether `pass_short_waves` may begin: no LongGap is queued, among few enough waves that looking
		// costs little.
		bool holds_short_waves() const;
		// Takes the pulses from `pulses[used]` on, following the level and the time since the last rising
		// edge as `take_pulse` does, while `passes` answers true for the wave each rising edge ends; that
		// wave is neither queued nor inspected, which is left to `passes`. Stops before the first rising
		// edge whose wave it doesn't pass. Answers the new `used`.
		template <typename PassT> size_t pass_waves(std::span<const Tape::Pulse> pulses, size_t used, PassT &&passes);

		// Found at every rising edge.
		VYBRM_HOT_INLINE WaveType wave_for(const Time &since_rising_edge) {
			if(since_rising_edge.clock_rate != thresholds_.clock_rate)
				thresholds_ = thresholds_for(since_rising_edge.clock_rate);
			// The thresholds rise from Pulse to Gap to LongGap, so a length reaches every one below the
			// highest it reaches: the kind is a sum of what it reaches. A difference's top bit is set exactly
			// when the length falls short, which an instrumented build doesn't trace as a comparison.
			static_assert(int(WaveType::Pulse) == 0 && int(WaveType::Gap) == 1 && int(WaveType::LongGap) == 2 &&
			                  int(WaveType::Unrecognised) == 3,
			              "a wave's kind counts the thresholds its length reaches, 3 standing for none");
			const uint64_t length = since_rising_edge.length;
			const uint64_t short_of_pulse = (length - thresholds_.pulse) >> 63;
			const uint64_t reaches_gap = ((length - thresholds_.gap) >> 63) ^ 1;
			const uint64_t reaches_long_gap = ((length - thresholds_.long_gap) >> 63) ^ 1;
			return WaveType(3 * short_of_pulse + reaches_gap + reaches_long_gap);
		}
		// Adds `length` to `time` exactly as Time's own addition does.
		static void extend(Time &time, const Time &length) {
			// A tape's pulses are almost always counted in one clock: their sum is then a sum of lengths.
			uint32_t sum;
			if(time.clock_rate == length.clock_rate && !__builtin_add_overflow(time.length, length.length, &sum)) {
				time.length = sum;
			} else {
				time += length;
			}
		}

		std::span<const WaveType> queued_waves() const noexcept { return queue_.waves(); }
		void push_wave(WaveType wave);
		void remove_waves(size_t count) {
			queue_.remove(count);
			lone_tail_ = std::min(lone_tail_, queue_.waves().size());
		}

		SymbolType symbol = SymbolType::Unrecognised;
		// Whether the queue is three Gap waves, as it stays along a run of them: each Gap after those
		// makes an Unrecognised symbol and leaves the queue as it was.
		bool holds_gap_run = false;
		bool previous_level_is_high = false;
		Time time_since_rising_edge;

	private:
		bool made_ = false;
		void make_symbol(SymbolType made) {
			symbol = made;
			made_ = true;
		}
		void inspect_waves();

		// The shortest length of each kind of wave in one clock, as lengths in that clock: a wave's
		// kind is then found by comparing integers, and these are found again only when the clock changes.
		struct Thresholds {
			uint32_t clock_rate = 0;
			uint64_t pulse = 0, gap = 0, long_gap = 0;
		};
		Thresholds thresholds_ = thresholds_for(0);
		static Thresholds thresholds_for(uint32_t clock_rate);

		WaveQueue<WaveType> queue_;
		// How many of the newest queued waves are lone ones.
		size_t lone_tail_ = 0;
		// Whether a wave is a LongGap or Unrecognised one, looked up rather than compared.
		static constexpr bool LoneWaves[] = {false, false, true, true};
		static_assert(!LoneWaves[int(WaveType::Pulse)] && !LoneWaves[int(WaveType::Gap)] &&
		                  LoneWaves[int(WaveType::LongGap)] && LoneWaves[int(WaveType::Unrecognised)],
		              "the table follows the order of WaveType");
		VYBRM_HOT_INLINE static bool is_lone(WaveType wave) { return LoneWaves[int(wave)]; }
		// The place in the wave stream up to which the run of Pulses being inspected has been checked.
		uint64_t pulses_seen_to_ = 0;
	};

private:
	int read_byte(TapeSerialiser &serialiser, bool skip_leading_symbols);

	Recogniser recogniser_;

	// A file's bits gathered into bytes; the bits of an unfinished byte wait in `value`.
	struct ByteAssembly {
		std::vector<uint8_t> bytes;
		int bits = 0;
		int value = 0;
		void push_bit(bool bit);
		// Appends the top `count` bits of `byte`.
		void push_bits(uint8_t byte, int count);
	};
	// When the last pulse taken ended a recorded byte, the serialiser holds no more and its producer
	// says which bytes follow, passes over them (within the limit) as reading their pulses would: the
	// bit whose pulses are queued, then every bit of those bytes but the last, which is left queued.
	// Answers whether it did.
	bool pass_recorded_bytes(TapeSerialiser &serialiser, ByteAssembly &file);
	void mark_end() override;

	// Reads symbols from the pulses the serialiser holds, in place and batch after batch, each handed
	// over as `get_next_symbol` would and then to `take`, which answers whether to read on; no pulse is
	// taken past the symbol that stops it, and none once the tape ends. Only for when no symbol waits,
	// and only for readers that read on past every Unrecognised symbol, and past every FileGap if
	// `past_file_gaps`: those made along a run of Gap waves aren't handed over, and of those made along a
	// run of lone waves only the last is. Answers whether any was read; if none was, the tape has ended
	// where a reader would next ask `get_next_symbol`.
	// If `past_bits`, the reader reads on past every bit too, and only a FileGap can stop it: then of the
	// symbols made along waves that make no FileGap only the last is handed over.
	template <typename TakeT>
	bool read_held_symbols(TapeSerialiser &serialiser, bool past_file_gaps, bool past_bits, TakeT &&take);
};

} // namespace Storage::Tape::ZX8081
