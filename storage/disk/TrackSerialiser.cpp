#include "storage/disk/TrackSerialiser.hpp"

#include "storage/DigitalPhaseLockedLoop.hpp"
#include "storage/ReciprocalDivider.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <type_traits>
#include <vector>

using namespace Storage::Disk;

namespace {

using Storage::Time;

// Collects the loop's windows, the latest up to 63 of them in a word of their own, so that each costs
// a shift rather than a trip to the bit string. Windows are taken while the loop trains too, and
// dropped when recording begins.
class Recorder {
public:
	explicit Recorder(BitString &cells) : cells_(cells) {}

	void digital_phase_locked_loop_output_bit(int value) {
		pending_ = (pending_ << 1) | uint64_t(value & 1);
		if(++pending_count_ == 64) flush();
	}

	void digital_phase_locked_loop_output_zeros(int64_t count) {
		// Shifts below are by less than 64, as the tests before them show; they are masked so that a
		// sanitising build, which cannot see that, need not test them per window.
		if(pending_count_ + count < 64) {
			pending_ <<= (count & 63);
			pending_count_ += int(count);
			return;
		}
		flush();
		cells_.resize(cells_.size() + size_t(count), false);
	}

	void digital_phase_locked_loop_output_bits(uint64_t bits, int count) {
		if(pending_count_ + count < 64) {
			pending_ = (pending_ << (count & 63)) | bits;
			pending_count_ += count;
			return;
		}
		flush();
		cells_.append_bits(bits, count);
	}

	// Windows recorded so far.
	size_t size() const noexcept { return cells_.size() + size_t(pending_count_); }

	// Moves every window recorded into the bit string.
	void flush() {
		cells_.append_bits(pending_, pending_count_);
		pending_ = 0;
		pending_count_ = 0;
	}

	void clear() {
		cells_.clear();
		pending_ = 0;
		pending_count_ = 0;
	}

private:
	BitString &cells_;
	uint64_t pending_ = 0;
	int pending_count_ = 0;
};

constexpr int ClocksPerBit = 100;
constexpr int TrainingTransitions = 16;

// A well-formed track ends every revolution with an index hole; these bound the work on one that
// never does (or that emits endless zero-length events) so that a bad image cannot hang its reader.
constexpr float MaximumRevolutions = 3.0f;
constexpr int64_t MaximumEvents = int64_t(1) << 26;
constexpr uint64_t MaximumReservedCells = uint64_t(1) << 22;

// Clears the first 1 of a nonzero word of cells, the most significant, and returns its place. Setting
// the last bit changes no nonzero word's leading zeros, and lets a fuzzing build see that the word
// is not zero, rather than test and trace that for every transition.
size_t take_first(uint64_t &word) {
	const int offset = __builtin_clzll(word | 1);
	word ^= uint64_t(1) << ((63 - offset) & 63);
	return size_t(offset);
}

// Turns event lengths into whole loop clocks, carrying the fraction of a clock left over into the
// next. Where an event shares the carry's denominator and the sums fit 32 bits, as every event of a
// PCM track does, this is plain integer division; otherwise it falls back on rational arithmetic and
// its reductions, with the same result wherever both apply.
class ClockCounter {
public:
	explicit ClockCounter(Time clock) : clock_(clock) {}

	void set_carry(Time carry) { carry_ = carry; }
	const Time &carry() const noexcept { return carry_; }
	const Time &clock() const noexcept { return clock_; }

	// Prepares for events that are whole numbers of `unit`, counted by steps().
	void set_unit(Time unit) {
		unit_ = unit;
		unit_denominator_ = uint64_t(unit.clock_rate) * clock_.length;
		unit_divider_ = Storage::ReciprocalDivider(unit_denominator_);
		resume_stepping();
	}

	// clocks(Time(uint32_t(units * unit.length), unit.clock_rate)), with the tests that hold for every
	// event of a unit made once for all of them.
	int64_t steps(uint64_t units) {
		const uint32_t length = uint32_t(units * unit_.length);
		const uint64_t total = uint64_t(length) * clock_.clock_rate + carry_.length;
		if(stepping_ && total < Limit) {
			const uint64_t whole = unit_divider_.quotient(total);
			carry_ = Time(uint32_t(total - whole * unit_denominator_), uint32_t(unit_denominator_));
			return int64_t(whole);
		}
		const int64_t result = clocks(Time(length, unit_.clock_rate));
		resume_stepping();
		return result;
	}

	// What steps() needs to count a run of units by integer division alone, for a reader that counts
	// them itself: the clocks a unit adds to the carry's numerator, the carry's denominator and a
	// divider by it, and the most units one count may span. Holds only while stepping(), with the carry
	// then over `denominator`.
	struct Stepping {
		uint64_t per_unit;
		uint64_t denominator;
		Storage::ReciprocalDivider divider;
		uint64_t most_units;
	};
	bool stepping() const noexcept { return stepping_; }
	Stepping stepping_terms() const noexcept {
		const uint64_t per_unit = uint64_t(unit_.length) * clock_.clock_rate;
		// As steps() requires: the units times per_unit, plus a carry below the denominator, below Limit.
		uint64_t most_units = Limit / (per_unit + 1);
		if(per_unit) most_units = std::min(most_units, (Limit - 1 - unit_denominator_) / per_unit);
		return {per_unit, unit_denominator_, unit_divider_, most_units};
	}
	void set_stepping_carry(uint64_t carry) { carry_ = Time(uint32_t(carry), uint32_t(unit_denominator_)); }

	// The whole clocks, or -1 if the event has no length that counts in clocks.
	int64_t clocks(Time length) {
		const uint64_t numerator = uint64_t(length.length) * clock_.clock_rate;
		const uint64_t denominator = uint64_t(length.clock_rate) * clock_.length;
		if(is_simple(denominator)) {
			const uint64_t total = numerator + carry_.length;
			if(total < Limit) {
				carry_ = Time(uint32_t(total % denominator), uint32_t(denominator));
				return int64_t(total / denominator);
			}
		}

		const Time clocks = Time::reduced(numerator, denominator) + carry_;
		if(!clocks.clock_rate) return -1;
		carry_ = Time(clocks.length % clocks.clock_rate, clocks.clock_rate);
		return clocks.length / clocks.clock_rate;
	}

private:
	static constexpr uint64_t Limit = uint64_t(1) << 32;

	// A carry left in other terms (by the segment's first transition, timed in lowest terms, by the
	// half bit that starts a recording, or by an event too long for integer division) is put over the
	// unit's denominator where its own divides it: the same fraction of a clock, so that the events
	// after it are counted by integer division again rather than each by rational arithmetic, which
	// would keep the carry in yet other terms.
	void resume_stepping() {
		if(carry_.length && carry_.clock_rate != unit_denominator_ && unit_denominator_ < Limit &&
		   !(unit_denominator_ % carry_.clock_rate)) {
			carry_ =
			    Time(uint32_t(carry_.length * (unit_denominator_ / carry_.clock_rate)), uint32_t(unit_denominator_));
		}
		stepping_ = is_simple(unit_denominator_);
	}

	// Whether an event over `denominator` can be counted by integer division alone.
	bool is_simple(uint64_t denominator) const noexcept {
		return denominator && denominator < Limit && (!carry_.length || carry_.clock_rate == denominator);
	}

	Time clock_;
	Time carry_{0, 1};

	Time unit_;
	uint64_t unit_denominator_ = 1;
	Storage::ReciprocalDivider unit_divider_; // By unit_denominator_, wherever stepping_ is set.
	bool stepping_ = false;
};

// The reader of a PCM track of one segment whose cells are exactly `length_of_a_bit` long, or null for
// any other track.
PCMSegmentEventSource *source_at_length(PCMTrack &track, Time length_of_a_bit) {
	if(track.event_sources().size() != 1) return nullptr;
	auto &source = track.current_source();
	const auto &segment = source.segment();
	if(segment.data.size() > size_t(MaximumEvents / 2)) return nullptr;
	const Time &own = segment.length_of_a_bit;
	if(uint64_t(own.length) * length_of_a_bit.clock_rate != uint64_t(length_of_a_bit.length) * own.clock_rate) {
		return nullptr;
	}
	return &source;
}

using Loop = Storage::DigitalPhaseLockedLoop<Recorder, 3>;

// The number of cells from `from` on, up to the end, that repeat the cell `period` before them. After
// the first few, the cells are taken a whole word at a time against the 64 that `period` precede them,
// gathered from the two words they straddle (those are at one offset throughout).
size_t repeating_run(const BitString &cells, size_t from, size_t period) {
	const size_t end = cells.size();
	size_t cell = from;
	if(cell & 63) {
		const int count = int(std::min<size_t>(64 - (cell & 63), end - cell));
		const uint64_t difference = cells.bits_at(cell, count) ^ cells.bits_at(cell - period, count);
		if(difference) return size_t(std::countl_zero(difference) - (64 - count));
		cell += size_t(count);
	}

	const auto &words = cells.words();
	const int shift = int((0 - period) & 63);
	const auto earlier = [&](size_t aligned) {
		const size_t word = (aligned - period) >> 6;
		// The second word's share is shifted in two steps so that a whole-word offset takes none of it.
		return (words[word] << shift) | ((words[word + 1] >> 1) >> (63 - shift));
	};
	for(; cell + 64 <= end; cell += 64) {
		const uint64_t difference = words[cell >> 6] ^ earlier(cell);
		if(difference) return cell + size_t(std::countl_zero(difference)) - from;
	}
	if(cell < end) {
		const uint64_t difference = (words[cell >> 6] ^ earlier(cell)) & (~uint64_t(0) << (64 - (end - cell)));
		if(difference) return cell + size_t(std::countl_zero(difference)) - from;
	}
	return end - from;
}

// Whether the last cells of a first round of `period` from `from` repeat those `period` before them: a
// quick test that fails for most states met again far apart, over runs of fill shorter than the distance.
bool ends_round(const BitString &cells, size_t from, size_t period) {
	if(from + period > cells.size()) return false;
	const int count = int(std::min<size_t>(64, period));
	const size_t last = from + period - size_t(count);
	return cells.bits_at(last, count) == cells.bits_at(last - period, count);
}

// Finds the data separator going round in a loop over cells that repeat, and passes over the repeats.
//
// Reading is deterministic: the loop's state and the clock counter's carry just after a transition,
// together with the cells that follow, decide everything read from there on. So if, after the
// transitions in cells p₁ and p₂ of one segment, the states were identical, and the cells after p₂
// repeat those from p₁ to p₂ k times over, then the reader would run through the same k rounds again,
// recording the same cells each time and ending in the same state k·(p₂ − p₁) cells on. Those rounds are
// appended and the track moved on, rather than read back transition by transition. Gaps and fill bytes
// laid down by a formatter, and sectors of one repeated byte, are long runs like that, and reading them
// at a cell length other than their own (a double-density track read for single-density marks) would
// otherwise cost a step of the loop for every transition.
//
// The state is noted at most once a word of cells, at the end of a word some transitions on from the
// last: on dense flux that is every word. Weak cells read at random, so segments holding any are never
// passed over.
class RepeatFinder {
public:
	explicit RepeatFinder(const PCMTrack &track) {
		for(const auto &source : track.event_sources())
			cells_ += source.segment().data.size();
	}

	// Whether visits to `source` may yet pass over anything.
	bool is_searching(const PCMSegmentEventSource &source) const noexcept {
		return &source != last_source_ || is_searching_;
	}

	// Called just after the loop has taken a transition while recording, with `next` the cell after it
	// in `source`, a segment without weak cells, and `events` the events read so far, this one included;
	// moves `next` and `events` on past any repeats.
	void visit(const PCMSegmentEventSource &source, size_t &next, const Loop &pll, const ClockCounter &counter,
	           Recorder &recorder, BitString &output, int64_t &events) {
		if(!next || (((next - 1) >> 6) == last_word_ && &source == last_source_)) return;
		last_word_ = (next - 1) >> 6;
		if(&source != last_source_) {
			last_source_ = &source;
			runs_ = {};
			is_searching_ = carry_period(source.segment().length_of_a_bit, counter.clock()) <= MaximumCarryPeriod;
			visits_unmatched_ = 0;
		}
		if(!is_searching_) return;

		// A segment that has gone this long from its start without one repeat is not the output of a
		// formatter, which begins each track with a gap: most often it is a track resampled at a drive's
		// fine resolution, whose transitions, moved to the nearest fine cell, repeat at no distance a
		// search could find. Searching it on would cost a look per few dozen transitions for nothing.
		if(visits_unmatched_ >= VisitsBeforeGivingUp) {
			is_searching_ = false;
			return;
		}
		++visits_unmatched_;

		if(table_.empty()) {
			const size_t words = std::min<size_t>(cells_ / 64 + 2, MaximumCheckpoints);
			table_.assign(std::bit_ceil(words * 2), 0);
			table_shift_ = 64 - std::countr_zero(table_.size());
		}

		const Time &carry = counter.carry();
		const uint64_t digest = (pll.digest() ^ carry.length ^ (uint64_t(carry.clock_rate) << 32) ^
		                         uint64_t(reinterpret_cast<uintptr_t>(&source))) *
		                        0x9e37'79b9'7f4a'7c15;
		auto &slot = table_[size_t(digest >> table_shift_)];
		if(slot) {
			const Checkpoint &then = checkpoints_[slot - 1];
			if(then.source == &source && then.carry.length == carry.length &&
			   then.carry.clock_rate == carry.clock_rate && then.pll == pll) {
				const size_t period = next - then.next;
				const int64_t events_per_round = events - then.events;
				const BitString &cells = source.segment().data;
				const int64_t rounds_present = int64_t(run_from(cells, next, period) / period);
				const int64_t rounds =
				    std::min(rounds_present, (MaximumEvents - 1 - events) / std::max<int64_t>(events_per_round, 1));
				if(rounds > 0) {
					recorder.flush();
					const BitString round = output.slice(then.output, output.size() - then.output);
					for(int64_t count = 0; count < rounds; ++count)
						output.append(round);
					next += size_t(rounds) * period;
					events += rounds * events_per_round;
					visits_unmatched_ = std::numeric_limits<int>::min();
					return;
				}
			}
		}

		if(checkpoints_.size() < MaximumCheckpoints) {
			checkpoints_.push_back({pll, carry, &source, next, recorder.size(), events});
			slot = uint32_t(checkpoints_.size());
		}
	}

private:
	// The cells from `next` that repeat those `period` before, as far as it matters: short of a round, any
	// number. The loop often meets a state again at the same distance many times over cells that repeat
	// for a while but not for a whole round (a track resampled finer than it was written shifts a
	// transition by a cell here and there), so the end of the last run found at each of a few distances
	// is kept: from anywhere within that run, the run ends at the same cell.
	size_t run_from(const BitString &cells, size_t next, size_t period) {
		Run &known = runs_[period % runs_.size()];
		if(known.period == period && known.start <= next && next <= known.end) return known.end - next;
		if(!ends_round(cells, next, period)) return 0;
		known = {period, next, next + repeating_run(cells, next, period)};
		return known.end - next;
	}

	struct Run {
		size_t period = 0;
		size_t start = 0;
		size_t end = 0;
	};
	std::array<Run, 64> runs_{};

	// Enough for a million cells; longer tracks are still read correctly, with fewer repeats found.
	static constexpr size_t MaximumCheckpoints = 16'384;

	// The carry comes back to a value only as often as the cells add up to a whole number of clocks. Where
	// that takes more cells than this, a repeat would need a longer run than a sector of fill, and none
	// is looked for.
	static constexpr uint64_t MaximumCarryPeriod = 1'024;

	static uint64_t carry_period(const Time &cell, const Time &clock) {
		const uint64_t clocks = uint64_t(cell.length) * clock.clock_rate;
		const uint64_t per = uint64_t(cell.clock_rate) * clock.length;
		return per / std::gcd(clocks, per);
	}

	struct Checkpoint {
		Loop pll;
		Time carry;
		const PCMSegmentEventSource *source;
		size_t next;
		size_t output;
		int64_t events;
	};
	std::vector<Checkpoint> checkpoints_;
	std::vector<uint32_t> table_; // Index + 1 into checkpoints_ by the top bits of the digest; 0 for none.
	int table_shift_ = 0;

	// Visits made to a segment that has not yet been passed over in part.
	static constexpr int VisitsBeforeGivingUp = 256;
	int visits_unmatched_ = 0;
	size_t cells_ = 0;

	size_t last_word_ = ~size_t(0);
	const PCMSegmentEventSource *last_source_ = nullptr;
	bool is_searching_ = false;
};

// Other tracks are read transition by transition throughout.
struct NoRepeats {
	explicit NoRepeats(const Track &) {}
};

// The gaps between a segment's transitions from cell `scan` on, in loop clocks as ClockCounter::steps()
// counts them, found a word of cells at a time and handed to the data separator as it asks for them.
// Stops at the end of the cells; or, before taking any transition of a word, where the gap to its last
// transition could need more than integer division; or where `budget` transitions have been taken
// (counting down past zero), so that the reader can look for repeats.
//
// Per transition this costs one test of the word, and per word one test of it and one of its end: the
// tests that hold for a word are folded into one by arithmetic on sign bits, a fuzzing build tracing a
// call for each comparison.
class CellGaps {
public:
	CellGaps(const BitString &cells, size_t scan, size_t after, const ClockCounter::Stepping &stepping, uint64_t carry,
	         int64_t budget)
	    : words_(cells.words().data()), from_(scan), index_((scan >> 6) - 1), end_((cells.size() + 63) >> 6),
	      first_mask_(~uint64_t(0) >> (scan & 63)), after_(after), per_unit_(stepping.per_unit),
	      denominator_(stepping.denominator), divider_(stepping.divider), most_units_(stepping.most_units),
	      carry_(carry), budget_(budget) {}

	VYBRM_HOT_INLINE bool next(int64_t &gap) {
		if(!word_) {
			do {
				if(++index_ == end_) return false;
				word_ = word_at(index_) & first_mask_;
				first_mask_ = ~uint64_t(0);
			} while(!word_);

			// Every gap within the word spans fewer units than the one to its last transition.
			const uint64_t most_units = index_ * 64 + 64 - after_;
			if(int64_t((most_units_ - most_units) | uint64_t(budget_)) < 0) return false;
		}

		const size_t transition = index_ * 64 + take_first(word_);
		const uint64_t total = (transition + 1 - after_) * per_unit_ + carry_;
		const uint64_t whole = divider_.quotient(total);
		carry_ = total - whole * denominator_;
		after_ = transition + 1;
		--budget_;
		++taken_;
		gap = int64_t(whole);
		return true;
	}

	// words_[index]: the start of a vector's words and the index within them.
	VYBRM_HOT_INLINE uint64_t word_at(size_t index) const noexcept { return words_[index]; }

	// The cell at which reading stopped: the first of a word not yet read (or where reading began, in
	// that word), or one past the last word.
	size_t stop() const noexcept { return std::max(index_ * 64, from_); }
	// The cell after the last transition taken, the carry then, and the transitions taken.
	size_t after() const noexcept { return after_; }
	uint64_t carry() const noexcept { return carry_; }
	int64_t taken() const noexcept { return taken_; }
	int64_t budget() const noexcept { return budget_; }
	// Whether reading stopped at a word whose transitions need more than integer division.
	bool needs_more_than_division() const noexcept { return index_ < end_ && index_ * 64 + 64 - after_ > most_units_; }

private:
	const uint64_t *const words_;
	const size_t from_;
	size_t index_;
	const size_t end_;
	uint64_t first_mask_;
	uint64_t word_ = 0;
	size_t after_;
	const uint64_t per_unit_;
	const uint64_t denominator_;
	const Storage::ReciprocalDivider divider_;
	const uint64_t most_units_;
	uint64_t carry_;
	int64_t budget_;
	int64_t taken_ = 0;
};

// Reads on through the transitions of the segment under the head that lie between its first and its
// last, as the event loop below would, but straight from the cells, a word at a time: each transition
// is the cell after the last plus the empty cells between, timed as PCMSegmentEventSource times it.
// Stops at the segment's end, where the track decides what comes next. Segments with weak cells, and
// any whose transitions could reach `last_event`, are left to the track.
//
// While the repeat finder is searching the segment it is asked after the first word to end at least
// `TransitionsBetweenSearches` transitions on from the last time; so the search costs the same per
// transition on sparse flux as on dense, rather than a look for each sparse word.
constexpr int64_t TransitionsBetweenSearches = 16;

void read_plain_transitions(PCMTrack &track, Loop &pll, ClockCounter &counter, RepeatFinder &repeats,
                            Recorder &recorder, BitString &output, int64_t &events, int64_t last_event) {
	auto &source = track.current_source();
	const BitString &cells = source.segment().data;
	size_t after = source.next_cell(); // The cell after the last transition.
	if(source.has_fuzzy_cells() || !after || int64_t(cells.size() - after) >= last_event - events) return;

	counter.set_unit(source.segment().length_of_a_bit);
	const auto &words = cells.words();

	size_t scan = after;
	while(scan < cells.size()) {
		if(counter.stepping()) {
			const int64_t budget =
			    repeats.is_searching(source) ? TransitionsBetweenSearches - 1 : std::numeric_limits<int64_t>::max();
			CellGaps gaps(cells, scan, after, counter.stepping_terms(), counter.carry().length, budget);
			pll.add_pulses(gaps);
			counter.set_stepping_carry(gaps.carry());
			events += gaps.taken();
			after = gaps.after();
			scan = gaps.stop();
			if(gaps.budget() < 0) {
				const size_t reached = after;
				repeats.visit(source, after, pll, counter, recorder, output, events);
				// Where rounds were passed over, go on from the cell after them, wherever it falls.
				if(after != reached) scan = after;
				continue;
			}
			if(!gaps.needs_more_than_division()) continue;
		}

		// Counts that need more than integer division go one transition at a time, a word of them.
		const size_t base = scan & ~size_t(63);
		uint64_t word = words[scan >> 6] & (~uint64_t(0) >> (scan & 63));
		scan = base + 64;
		while(word) {
			const size_t transition = base + take_first(word);
			const int64_t steps = counter.steps(transition + 1 - after);
			if(steps >= 0) pll.run_for(steps);
			pll.add_pulse();
			++events;
			after = transition + 1;
		}

		const size_t reached = after;
		repeats.visit(source, after, pll, counter, recorder, output, events);
		if(after != reached) scan = after;
	}
	source.skip_to_cell(after);
}

// The serialiser proper, for any kind of track; a PCM track, by far the most common, is read through
// its own type so that its events come without a virtual call each.
//
// A plain PCM track read at its own cell length comes back cell for cell once the loop has trained:
// every gap is then a whole number of windows, the window stays exactly a cell long and the phase,
// anywhere inside the window, stays inside it; the half-bit start and the half window added at the
// index hole put the first and last empty cells in their windows too. So, once training is over with
// the loop in that state, the cells are copied rather than read back one transition at a time. Weak
// cells change none of that: those that read as transitions sit mid-cell like any other, so they are
// drawn as the recording pass would draw them, in order from the index hole, and copied with the rest.
template <typename TrackT> void serialise(TrackT &track, PCMSegment &result, Time length_of_a_bit) {
	track.seek_to(0.0f);

	// Room for a revolution's cells, if that is a plausible number.
	const uint64_t cells_per_revolution = length_of_a_bit.clock_rate / length_of_a_bit.length;
	result.data.reserve(size_t(std::min<uint64_t>(cells_per_revolution + 64, MaximumReservedCells)));

	Recorder recorder(result.data);
	Loop pll(&recorder, ClocksPerBit);

	// One loop clock is a hundredth of a bit.
	const uint64_t clock_denominator = uint64_t(length_of_a_bit.clock_rate) * ClocksPerBit;
	const uint64_t divisor = std::gcd(uint64_t(length_of_a_bit.length), clock_denominator);
	ClockCounter counter(Time::reduced(length_of_a_bit.length / divisor, clock_denominator / divisor));

	[[maybe_unused]] std::conditional_t<std::is_same_v<TrackT, PCMTrack>, RepeatFinder, NoRepeats> repeats(track);

	// A PCM track ends each revolution in an index hole, which ends the read: the bound on revolutions
	// is for other kinds of track, and the time that has passed is counted only for them.
	constexpr bool is_pcm = std::is_same_v<TrackT, PCMTrack>;
	bool is_recording = false;
	int transitions = 0;
	float elapsed = 0.0f;
	for(int64_t events = 0; events < MaximumEvents && elapsed < MaximumRevolutions; ++events) {
		if constexpr(is_pcm) {
			// Every transition but a segment's first and last is read straight from the cells, leaving
			// room for this pass's own event.
			if(is_recording) {
				read_plain_transitions(track, pll, counter, repeats, recorder, result.data, events, MaximumEvents - 1);
			}
		}

		const auto event = track.get_next_event();
		if constexpr(!is_pcm) elapsed += event.length.as_float();

		const int64_t clocks = counter.clocks(event.length);
		if(clocks >= 0) pll.run_for(clocks);

		if(event.type == Track::Event::Type::IndexHole) {
			// The last cell's window ends at the index hole; give it the same half-window rounding
			// as the first (below) so that it closes even if the phase sits a clock late.
			if(is_recording) pll.run_for(ClocksPerBit / 2);
			break;
		}
		pll.add_pulse();
		if constexpr(is_pcm) {
			auto &source = track.current_source();
			if(is_recording && !source.has_fuzzy_cells()) {
				// Counting this event, as the loop will once it is done.
				size_t next = source.next_cell();
				int64_t taken = events + 1;
				repeats.visit(source, next, pll, counter, recorder, result.data, taken);
				events = taken - 1;
				source.skip_to_cell(next);
			}
		}

		// Having trained on the first transitions, go back to the index hole and record one revolution.
		// The loop's phase is now at the centre of a window, whereas the index hole is a cell edge:
		// start the count half a bit on so that window edges fall on cell edges rather than on the
		// transitions, which would otherwise decide a leading empty cell by a single clock of phase.
		if(++transitions == TrainingTransitions && !is_recording) {
			if constexpr(is_pcm) {
				auto *const source = source_at_length(track, length_of_a_bit);
				if(source && pll.window_length() == ClocksPerBit && pll.phase() >= 0 && pll.phase() < ClocksPerBit) {
					// Weak cells read as the revolution recorded from the index hole would read them.
					result.data = source->has_fuzzy_cells() ? source->read_cells() : source->segment().data;
					return;
				}
			}
			track.seek_to(0.0f);
			// The revolution reads each weak cell once, in order, so they may be drawn now; the cells
			// are then plain, and read a word at a time like any others.
			if constexpr(is_pcm) track.draw_weak_cells();
			counter.set_carry(Time(ClocksPerBit / 2, 1));
			elapsed = 0.0f;
			recorder.clear();
			is_recording = true;
		}
	}

	// A track that never finished training yields nothing.
	if(is_recording) {
		recorder.flush();
	} else {
		recorder.clear();
	}
}

} // namespace

PCMSegment Storage::Disk::serialise_track(const Track &track, Time length_of_a_bit) {
	PCMSegment result;
	result.length_of_a_bit = length_of_a_bit;
	if(!length_of_a_bit.length || !length_of_a_bit.clock_rate) return result;

	const auto *const original = dynamic_cast<const PCMTrack *>(&track);
	const uint64_t key = (uint64_t(length_of_a_bit.length) << 32) | length_of_a_bit.clock_rate;
	if(original) {
		if(const auto kept = original->kept<PCMSegment>(key)) return *kept;
	}

	std::unique_ptr<Track> copy(track.clone());
	if(auto *const pcm = dynamic_cast<PCMTrack *>(copy.get())) {
		serialise(*pcm, result, length_of_a_bit);
	} else {
		serialise(*copy, result, length_of_a_bit);
	}
	if(original) original->keep<PCMSegment>(key, std::make_shared<const PCMSegment>(result));
	return result;
}
