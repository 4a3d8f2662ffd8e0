#include "storage/tape/parsers/MSX.hpp"

#include "utility/HotInline.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace Storage::Tape::MSX {

namespace {

// The BIOS counts durations in loops of its own; these are its loop lengths, in units of 1/10^10 s so
// that each is whole.
constexpr int64_t UnitsPerSecond = 10'000'000'000;
constexpr int64_t SpeedUnit = 85'875;           // one count of the header-tone measure
constexpr int64_t HalfStartBitUnit = 57'250;    // the start-bit threshold per count (the BIOS doubles it)
constexpr int64_t DiscriminationUnit = 173'000; // the bit window per count

// A header tone must hold steady to within this for 2222 level runs.
constexpr int64_t ToneTolerance = 350'000;
constexpr int ToneRuns = 2222;
constexpr int SpeedChanges = 512;

// A tape player as the reader sees it: ticks are the player's input cycles.
class PlayerListener {
public:
	explicit PlayerListener(Storage::Tape::BinaryTapePlayer &player) : player_(player) {}

	bool is_at_end() const { return player_.is_at_end(); }
	bool get_input() const { return player_.get_input(); }
	int64_t ticks_until_next_pulse() const { return player_.get_cycles_until_next_event(); }
	int64_t ticks_per_second() const { return player_.get_input_clock_rate(); }
	void complete_pulse() { player_.complete_input_pulse(); }
	void run_for(int64_t ticks) { player_.run_for(Cycles(ticks)); }

private:
	Storage::Tape::BinaryTapePlayer &player_;
};

// The BIOS's listening, on anything with the interface of a PulseReader. Each call is inlined whole, so
// that a cursor's state can live in registers for the length of a byte or a header search rather than
// be loaded and stored for every pulse.
template <typename ListenerT> class Listening {
public:
	VYBRM_HOT_INLINE explicit Listening(ListenerT &listener) : listener_(listener) {}

	VYBRM_HOT_INLINE std::unique_ptr<Parser::FileSpeed> find_header() {
		// Wait for a steady tone: a window that any run breaks restarts, without that run. Runs of a
		// steady tone differ by no more than `tolerance` whole ticks.
		const int64_t tolerance = ToneTolerance * listener_.ticks_per_second() / UnitsPerSecond;
		bool level = listener_.get_input();
		int64_t shortest = std::numeric_limits<int64_t>::max(), longest = 0;
		int runs = 0;
		while(!listener_.is_at_end() && runs < ToneRuns) {
			// Recorded bytes can hold no tone: the search starts afresh after them.
			if(complete_stretch(tolerance, uint64_t(ToneRuns - runs))) {
				level = listener_.get_input();
				runs = 0;
				shortest = std::numeric_limits<int64_t>::max();
				longest = 0;
				continue;
			}
			// Within a steady tone each run is one pulse of the same length; once that length is inside the
			// window, none of the tone's runs can break it.
			if(const uint64_t steady = steady_pulses(); steady > 1) {
				const int64_t run = listener_.ticks_until_next_pulse();
				if(run >= shortest && run <= longest) {
					const auto count = std::min<uint64_t>(steady, uint64_t(ToneRuns - runs));
					complete_steady_pulses(count);
					level = listener_.get_input();
					runs += int(count);
					continue;
				}
			}
			const int64_t run = level_run(level);
			shortest = std::min(shortest, run);
			longest = std::max(longest, run);
			++runs;
			if(longest - shortest > tolerance) {
				runs = 0;
				shortest = std::numeric_limits<int64_t>::max();
				longest = 0;
			}
		}
		if(listener_.is_at_end()) return nullptr;

		// Measure its speed: 512 level changes are 256 cycles; the pulse holding the last change counts.
		int64_t total = 0;
		int changes = 0;
		while(!listener_.is_at_end() && changes < SpeedChanges) {
			if(const uint64_t steady = steady_pulses(); steady > 1) {
				const auto count = std::min<uint64_t>(steady, uint64_t(SpeedChanges - changes));
				total += int64_t(count) * listener_.ticks_until_next_pulse();
				complete_steady_pulses(count);
				level = listener_.get_input();
				changes += int(count);
				continue;
			}
			total += listener_.ticks_until_next_pulse();
			listener_.complete_pulse();
			if(listener_.get_input() != level) {
				level = listener_.get_input();
				++changes;
			}
		}
		if(listener_.is_at_end()) return nullptr;

		auto speed = std::make_unique<Parser::FileSpeed>();
		speed->minimum_start_bit_duration = uint8_t(counts(total, 256 * SpeedUnit));
		speed->low_high_discrimination_duration = uint8_t((speed->minimum_start_bit_duration * 3) >> 2);
		return speed;
	}

	VYBRM_HOT_INLINE int get_byte(const Parser::FileSpeed &speed) {
		// The start bit: two long runs in a row, long being half the BIOS's measure or more (in whole
		// ticks, no fewer than the measure's own fraction of one).
		const int64_t rate = listener_.ticks_per_second();
		const int64_t threshold =
		    (speed.minimum_start_bit_duration * HalfStartBitUnit * rate + UnitsPerSecond - 1) / UnitsPerSecond;
		// The window in which the level changes of each data bit are counted: about three quarters of a
		// bit cell, which holds one for a 0 (a 2400 Hz cycle at the standard speed) and two for a 1 (two
		// 4800 Hz cycles).
		const int64_t window =
		    (speed.low_high_discrimination_duration * DiscriminationUnit * rate + UnitsPerSecond / 2) / UnitsPerSecond;
		if constexpr(requires { listener_.regular_byte(threshold, window); }) {
			if(const int byte = listener_.regular_byte(threshold, window); byte >= 0) return byte;
		}

		bool level = listener_.get_input();
		int history = 0;
		while((history & 3) != 3) {
			if(listener_.is_at_end()) return -1;
			// A steady tone too quick for a start bit: each of its runs is short.
			if(const uint64_t steady = steady_pulses(); steady > 1 && listener_.ticks_until_next_pulse() < threshold) {
				complete_steady_pulses(steady);
				level = listener_.get_input();
				history = 0;
				continue;
			}
			history = (history << 1) | (level_run(level) >= threshold);
		}

		// Each data bit: count the level changes in the window.
		int result = 0;
		for(int bit = 0; bit < 8; bit++) {
			int changes = 0;
			for(int64_t remaining = window; remaining > 0;) {
				if(listener_.is_at_end()) return -1;
				// A pulse due now is completed by a run of no ticks, so each step moves time or the tape on.
				const auto step = std::min(remaining, listener_.ticks_until_next_pulse());
				listener_.run_for(step);
				remaining -= step;
				if(listener_.get_input() != level) {
					level = listener_.get_input();
					++changes;
				}
			}
			if(changes > 3) return -1;

			result = (result >> 1) | ((changes >= 2) ? 0x80 : 0);

			// Then run to the end of the cell: its last level change.
			if(!complete_changes((changes & 1) ? 1 : 2)) return -1;
			level = listener_.get_input();
		}
		return result;
	}

private:
	// The pulses of a steady tone ahead, each a level run of its own, if the listener can take them at once.
	VYBRM_HOT_INLINE uint64_t steady_pulses() const {
		if constexpr(requires(ListenerT & listener) { listener.steady_pulses(); }) {
			return listener_.steady_pulses();
		} else {
			return 0;
		}
	}

	VYBRM_HOT_INLINE void complete_steady_pulses(uint64_t count) {
		if constexpr(requires(ListenerT & listener) { listener.complete_steady_pulses(count); }) {
			listener_.complete_steady_pulses(count);
		}
	}

	VYBRM_HOT_INLINE bool complete_stretch(int64_t tolerance, uint64_t most_runs) {
		if constexpr(requires(ListenerT & listener) { listener.complete_stretch(tolerance, most_runs); }) {
			return listener_.complete_stretch(tolerance, most_runs);
		} else {
			return false;
		}
	}

	// How many whole `unit`s (in units of 1/10^10 s) `ticks` last: exactly, unless that would overflow.
	int64_t counts(int64_t ticks, int64_t unit) const {
		const int64_t rate = listener_.ticks_per_second();
		if(ticks <= std::numeric_limits<int64_t>::max() / UnitsPerSecond) return ticks * UnitsPerSecond / (unit * rate);
		return int64_t(std::min(double(ticks) / double(rate) * double(UnitsPerSecond) / double(unit), 1e18));
	}

	// Completes pulses until the input level differs from `level` or the tape ends, and answers the ticks
	// taken; `level` becomes the level reached.
	VYBRM_HOT_INLINE int64_t level_run(bool &level) {
		int64_t duration = 0;
		while(!listener_.is_at_end()) {
			duration += listener_.ticks_until_next_pulse();
			listener_.complete_pulse();
			if(listener_.get_input() != level) break;
		}
		level = listener_.get_input();
		return duration;
	}

	// Completes pulses until `changes` more level changes have been seen; false if the tape ends first.
	VYBRM_HOT_INLINE bool complete_changes(int changes) {
		bool level = listener_.get_input();
		while(changes) {
			if(listener_.is_at_end()) return false;
			listener_.complete_pulse();
			if(listener_.get_input() != level) {
				level = listener_.get_input();
				--changes;
			}
		}
		return true;
	}

	ListenerT &listener_;
};

} // namespace

// MARK: - PulseReader.

PulseReader::PulseReader(Tape &tape, uint64_t pulse_limit, TargetPlatform::IntType platforms, int64_t ticks_per_second)
    : producer_(tape.format_serialiser()), limit_(pulse_limit), ticks_per_second_(ticks_per_second) {
	if(auto *const recipient = dynamic_cast<TargetPlatform::Recipient *>(producer_.get())) {
		recipient->set_target_platforms(platforms);
	}
	tone_producer_ = dynamic_cast<ToneProducer *>(producer_.get());
	begin_pulse(next_pulse());
}

Storage::Tape::Tape::Pulse PulseReader::refill() {
	// Short tones are taken as pulses like any others.
	constexpr uint64_t ShortestTone = 256;

	next_ = held_ = stretch_held_ = 0;
	if(taken_ < limit_ && !producer_->is_at_end()) {
		if(tone_producer_) {
			Tape::Pulse first;
			const uint64_t tone = std::min(tone_producer_->tone_ahead(first), limit_ - taken_);
			if(tone >= ShortestTone) {
				tone_producer_->skip_tone(tone);
				taken_ += tone;
				tone_ = first;
				tone_left_ = tone;
				return next_pulse();
			}
			// A stretch is described once, then counted down as its pulses are taken.
			if(!stretch_left_) {
				stretch_ = tone_producer_->stretch_ahead();
				stretch_left_ = stretch_.pulses;
			}
		}
		held_ = producer_->get_next_pulses(buffer_, size_t(std::min<uint64_t>(limit_ - taken_, BatchSize)));
		stretch_held_ = size_t(std::min<uint64_t>(stretch_left_, held_));
		taken_ += held_;
		stretch_left_ -= std::min<uint64_t>(stretch_left_, held_);
		if(held_ & 1) {
			stretch_.first_type = stretch_.first_type == Tape::Pulse::High ? Tape::Pulse::Low : Tape::Pulse::High;
		}
		if(held_) return buffer_[next_++];
	}
	// Past the end, silence.
	return Tape::Pulse(Tape::Pulse::Zero, Time(1, 1));
}

uint64_t PulseReader::steady_pulses() const {
	// The tone's pulses are taken only once every batch is played.
	if(next_ != held_ || !tone_left_) return 0;
	const bool level = pulse_.type == Tape::Pulse::High;
	if(level == level_ || pulse_.type == Tape::Pulse::Zero || ticks_left_ != last_ticks_) return 0;
	if(tone_.length != pulse_.length || tone_.type == pulse_.type) return 0;
	return tone_left_;
}

void PulseReader::complete_steady_pulses(uint64_t count) {
	if(!count) return;
	// Each changes the input: after an odd number the input is the level of the one in progress.
	const bool level = pulse_.type == Tape::Pulse::High;
	level_ = (count & 1) ? level : !level;
	// The pulse now in progress is the tone's (count - 1)th.
	tone_left_ -= count - 1;
	if(!(count & 1)) tone_.type = tone_.type == Tape::Pulse::High ? Tape::Pulse::Low : Tape::Pulse::High;
	begin_pulse(next_pulse());
}

bool PulseReader::complete_stretch(int64_t tolerance, uint64_t most_runs) {
	// Only a stretch that follows straight on from the pulse in progress, and that holds its final run
	// of one length whole, of two pulses or more.
	if(!stretch_left_ || next_ != held_ || tone_left_) return false;
	if(stretch_left_ <= stretch_.longest_run || 2 * stretch_.longest_run + 2 >= most_runs) return false;
	if(limit_ - taken_ < 2 || limit_ - taken_ - 2 < stretch_left_) return false;
	if((pulse_.type == Tape::Pulse::High) == (stretch_.first_type == Tape::Pulse::High)) return false;
	const int64_t lengths[2] = {ticks(stretch_.lengths[0]), ticks(stretch_.lengths[1])};
	if(std::max(lengths[0], lengths[1]) - std::min(lengths[0], lengths[1]) <= tolerance) return false;

	// The pulse in progress is a level run of its own, or the end of one; within the stretch each pulse is
	// one, so a search breaks at the start of every run of one length that follows a whole run of the
	// other. Before the first such break it takes in no more than the pulse in progress and two runs.
	tone_producer_->skip_stretch();
	taken_ += stretch_left_;
	stretch_left_ = 0;
	begin_pulse(next_pulse());
	complete_pulse();
	return true;
}

// MARK: - Cursor.

int PulseReader::Cursor::regular_byte(int64_t threshold, int64_t window) {
	// The held pulses of the stretch, of which one is the pulse in progress's successor.
	const size_t taken = size_t(next_ - reader_.buffer_);
	if(reader_.stretch_held_ <= taken) return -1;
	const size_t in_stretch = reader_.stretch_held_ - taken, held = size_t(end_ - next_);

	// The stretch's two lengths, which must be the two last seen, the pulse in progress's first.
	const auto &lengths = reader_.stretch_.lengths;
	const int64_t ticks[2] = {reader_.ticks(lengths[0]), reader_.ticks(lengths[1])};
	const size_t long_index = ticks[1] > ticks[0];
	const int64_t short_ticks = ticks[long_index ^ 1], long_ticks = ticks[long_index];
	const uint64_t long_key = PulseReader::key(lengths[long_index]);
	const uint64_t short_key = PulseReader::key(lengths[long_index ^ 1]);
	if(!((last_length_ == long_key && other_length_ == short_key) ||
	     (last_length_ == short_key && other_length_ == long_key))) {
		return -1;
	}

	// Runs of a long pulse, and only those, reach the threshold; a window from the start of a cell closes
	// after one long pulse but before two, and after two short ones but before three.
	if(short_ticks >= threshold || long_ticks < threshold) return -1;
	if(window < long_ticks || window >= 2 * long_ticks) return -1;
	if(window < 2 * short_ticks || window >= 3 * short_ticks) return -1;
	// The pulse in progress, and its successor, each change the level.
	if(high_ == input_ || (next_->type == Tape::Pulse::High) == high_) return -1;

	// Pulse 0 is the one in progress, whose run is what remains of it; pulse n > 0 is next_[n - 1]. The
	// start bit ends at the second of the first two long runs in a row.
	size_t position = 1;
	bool previous_long = left_ >= threshold;
	while(true) {
		if(position > in_stretch) return -1;
		const bool long_run = has_length(position++, long_key);
		if(previous_long && long_run) break;
		previous_long = long_run;
	}

	int result = 0;
	for(int bit = 0; bit < 8; bit++) {
		if(position + 1 > in_stretch) return -1;
		if(has_length(position, long_key)) {
			if(!has_length(position + 1, long_key)) return -1;
			result >>= 1;
			position += 2;
		} else {
			if(position + 3 > in_stretch || has_length(position + 1, long_key) || has_length(position + 2, long_key) ||
			   has_length(position + 3, long_key)) {
				return -1;
			}
			result = (result >> 1) | 0x80;
			position += 4;
		}
	}
	// The pulse that then begins must be held too.
	if(position > held) return -1;

	// The pulses before `position` are complete, and the last two lengths seen are still the stretch's.
	input_ = next_[position - 2].type == Tape::Pulse::High;
	if(has_length(position - 1, long_key) == (last_length_ == short_key)) {
		std::swap(last_length_, other_length_);
		std::swap(last_ticks_, other_ticks_);
	}
	next_ += position;
	begin_pulse(next_[-1]);
	return result;
}

// MARK: - Parser.

std::unique_ptr<Parser::FileSpeed> Parser::find_header(BinaryTapePlayer &player) {
	if(!player.get_motor_control()) return nullptr;
	PlayerListener listener(player);
	return Listening(listener).find_header();
}

std::unique_ptr<Parser::FileSpeed> Parser::find_header(PulseReader &reader) {
	PulseReader::Cursor cursor(reader);
	return Listening(cursor).find_header();
}

int Parser::get_byte(const FileSpeed &speed, BinaryTapePlayer &player) {
	if(!player.get_motor_control()) return -1;
	PlayerListener listener(player);
	return Listening(listener).get_byte(speed);
}

int Parser::get_byte(const FileSpeed &speed, PulseReader &reader) {
	PulseReader::Cursor cursor(reader);
	return Listening(cursor).get_byte(speed);
}

std::unique_ptr<Parser::FileSpeed> Parser::find_header(PulseByPulse &reader) { return Listening(reader).find_header(); }

int Parser::get_byte(const FileSpeed &speed, PulseByPulse &reader) { return Listening(reader).get_byte(speed); }

} // namespace Storage::Tape::MSX
