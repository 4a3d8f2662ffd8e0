#pragma once

#include "storage/tape/Tape.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "storage/tape/formats/MSXCAS.hpp"
#include "utility/HotInline.hpp"

#include <cstdint>
#include <memory>

// Reads a tape the way the MSX BIOS's cassette routines do: a header search that waits for a steady
// tone and measures its speed, then bytes decoded at that speed. Both listen either to a tape player,
// moving it on as they go, so that the MSX's BIOS traps leave the tape where the BIOS would, or to a
// tape's pulses directly (a PulseReader), which is how media analysis listens: it has no machine's clock
// to keep and takes the pulses as fast as they come. Neither cares what format the tape came from.
//
// Durations are measured and compared in whole ticks of the listener's clock; the BIOS's own loop
// lengths become thresholds in those ticks once per header or byte.
namespace Storage::Tape::MSX {

// A tape's pulses taken straight from its producer, timed in whole ticks of `ticks_per_second`: each
// pulse lasts its length rounded down to a whole tick, as a player's clock sees a pulse that is ended
// early. What it offers is what the parser asks of a tape player: the level of the last pulse
// completed, the ticks until the pulse in progress ends, and ending it early or running it on. Beyond
// that, a steady tone from a producer that can describe one is taken whole rather than pulse by pulse.
//
// After `pulse_limit` pulses the tape is at its end, as a limited TapeSerialiser's is.
class PulseReader {
public:
	PulseReader(Tape &tape, uint64_t pulse_limit, TargetPlatform::IntType platforms,
	            int64_t ticks_per_second = 1'000'000);

	// Whether the pulse in progress is the tape's last.
	bool is_at_end() const { return next_ == held_ && !tone_left_ && (taken_ >= limit_ || producer_->is_at_end()); }
	bool get_input() const { return level_; }
	int64_t ticks_until_next_pulse() const { return ticks_left_; }
	int64_t ticks_per_second() const { return ticks_per_second_; }

	// Ends the pulse in progress now.
	void complete_pulse() {
		level_ = pulse_.type == Tape::Pulse::High;
		begin_pulse(next_pulse());
	}

	// Runs for `ticks`, no more than remain of the pulse in progress; a pulse that ends is completed,
	// with any of no ticks that follow it, as a player running for that time would.
	void run_for(int64_t ticks) {
		ticks_left_ -= ticks;
		while(!ticks_left_ && !is_at_end())
			complete_pulse();
	}

	// The pulses from the one in progress, the last of them excepted, that each last as long as it and
	// each change the input: a steady tone, whose pulses can be completed together.
	uint64_t steady_pulses() const;
	// Completes `count` pulses, no more than steady_pulses gives.
	void complete_steady_pulses(uint64_t count);

	// Completes the pulse in progress, the stretch of recorded bytes its producer says follows it and
	// the pulse after that, if a search for `most_runs` level runs that agree to within `tolerance`
	// ticks, restarted by any run that breaks it, can neither end nor carry on across them: every pulse
	// of the stretch changes the input, its two lengths are more than `tolerance` ticks apart and its
	// runs of one length are short beside `most_runs`, so its last run is broken by the pulse after it,
	// which the search then starts from afresh. False, with nothing completed, otherwise, or when the
	// tape or the limit ends within them.
	bool complete_stretch(int64_t tolerance, uint64_t most_runs);

	// The reader as listening loops that take pulse after pulse use it: the batch's pulses are taken
	// straight from it with the reader's state held in the cursor, which goes back to the reader only when
	// a batch runs out and whenever it is asked something only the reader can answer. The reader is
	// brought up to date when the cursor goes; it must not be used directly while a cursor is on it.
	class Cursor;

private:
	Tape::Pulse next_pulse() {
		if(next_ < held_) return buffer_[next_++];
		if(tone_left_) {
			--tone_left_;
			const auto pulse = tone_;
			tone_.type = tone_.type == Tape::Pulse::High ? Tape::Pulse::Low : Tape::Pulse::High;
			return pulse;
		}
		return refill();
	}
	Tape::Pulse refill();

	int64_t ticks(Time length) const {
		return length.clock_rate ? int64_t(uint64_t(length.length) * uint64_t(ticks_per_second_) / length.clock_rate)
		                         : 0;
	}

	void begin_pulse(Tape::Pulse pulse) {
		pulse_ = pulse;
		// A tape plays a handful of pulse lengths over and over: the last one's ticks are kept.
		if(key(pulse.length) != last_length_) {
			last_length_ = key(pulse.length);
			last_ticks_ = ticks(pulse.length);
		}
		ticks_left_ = last_ticks_;
	}

	std::unique_ptr<FormatSerialiser> producer_;
	ToneProducer *tone_producer_ = nullptr;
	uint64_t limit_, taken_ = 0;
	int64_t ticks_per_second_;

	// Pulses taken from the producer and not yet played: a batch, or a tone's count and its next pulse.
	// Long enough that few of a recording's bytes straddle two batches: those are read pulse by pulse.
	static constexpr size_t BatchSize = 1024;
	Tape::Pulse buffer_[BatchSize];
	size_t next_ = 0, held_ = 0;
	uint64_t tone_left_ = 0;
	Tape::Pulse tone_;
	// The stretch of recorded bytes the producer last described, and how many of its pulses it has yet to
	// give; its first type is kept as that of the next of them.
	ToneProducer::Stretch stretch_;
	uint64_t stretch_left_ = 0;
	// How many of the batch's pulses, from its first, are of the stretch described: each of one of its
	// two lengths and each a change of level from the one before.
	size_t stretch_held_ = 0;

	Tape::Pulse pulse_;
	bool level_ = false;
	int64_t ticks_left_ = 0;
	// A length as one word, so that telling lengths apart is a single comparison.
	static uint64_t key(Time length) { return uint64_t(length.length) << 32 | length.clock_rate; }
	uint64_t last_length_ = key(Time(0, 1));
	int64_t last_ticks_ = 0;
	// The length before that, for a cursor.
	uint64_t other_length_ = key(Time(0, 1));
	int64_t other_ticks_ = 0;
};

class PulseReader::Cursor {
public:
	VYBRM_HOT_INLINE explicit Cursor(PulseReader &reader) : reader_(reader) { load(); }
	VYBRM_HOT_INLINE ~Cursor() { store(); }
	Cursor(const Cursor &) = delete;
	Cursor &operator=(const Cursor &) = delete;

	VYBRM_HOT_INLINE bool is_at_end() const {
		return next_ == end_ && !reader_.tone_left_ &&
		       (reader_.taken_ >= reader_.limit_ || reader_.producer_->is_at_end());
	}
	VYBRM_HOT_INLINE bool get_input() const { return input_; }
	VYBRM_HOT_INLINE int64_t ticks_until_next_pulse() const { return left_; }
	VYBRM_HOT_INLINE int64_t ticks_per_second() const { return reader_.ticks_per_second_; }

	VYBRM_HOT_INLINE void complete_pulse() {
		if(next_ != end_) {
			input_ = high_;
			begin_pulse(*next_++);
			return;
		}
		store();
		reader_.complete_pulse();
		load();
	}

	VYBRM_HOT_INLINE void run_for(int64_t ticks) {
		left_ -= ticks;
		while(!left_ && !is_at_end())
			complete_pulse();
	}

	// These are only ever other than nothing once the batch is used up.
	VYBRM_HOT_INLINE uint64_t steady_pulses() {
		if(next_ != end_) return 0;
		store();
		return reader_.steady_pulses();
	}
	VYBRM_HOT_INLINE void complete_steady_pulses(uint64_t count) {
		store();
		reader_.complete_steady_pulses(count);
		load();
	}
	VYBRM_HOT_INLINE bool complete_stretch(int64_t tolerance, uint64_t most_runs) {
		if(next_ != end_) return false;
		store();
		const bool completed = reader_.complete_stretch(tolerance, most_runs);
		load();
		return completed;
	}

	// A byte read at once, when the pulses held ahead make it plainly: a stretch of recorded bytes whose
	// two lengths, short and long, the start-bit `threshold` and the bit `window` (in ticks) tell apart
	// cleanly, the pulse in progress being of one of them and the last of the other before it; after
	// short runs, a long pair for the start bit, then eight cells each of two long pulses (a 0) or four
	// short ones (a 1), all held, and the pulse after them. The byte, with the cursor where reading it
	// pulse by pulse leaves it; or -1, with nothing taken, otherwise.
	int regular_byte(int64_t threshold, int64_t window);

private:
	// Whether the `index`th pulse from the one in progress (the 0th) has the length whose key is `key`.
	VYBRM_HOT_INLINE bool has_length(size_t index, uint64_t key) const {
		return PulseReader::key(next_[index - 1].length) == key;
	}

	VYBRM_HOT_INLINE void begin_pulse(const Tape::Pulse &pulse) {
		high_ = pulse.type == Tape::Pulse::High;
		// Recordings alternate between two lengths, so the ticks of the two last seen are kept.
		if(const uint64_t key = PulseReader::key(pulse.length); key != last_length_) {
			const uint64_t length = last_length_;
			const int64_t ticks = last_ticks_;
			if(key == other_length_) {
				last_ticks_ = other_ticks_;
			} else {
				last_ticks_ = reader_.ticks(pulse.length);
			}
			last_length_ = key;
			other_length_ = length;
			other_ticks_ = ticks;
		}
		left_ = last_ticks_;
	}

	VYBRM_HOT_INLINE void load() {
		next_ = reader_.buffer_ + reader_.next_;
		end_ = reader_.buffer_ + reader_.held_;
		loaded_next_ = next_;
		high_ = reader_.pulse_.type == Tape::Pulse::High;
		input_ = reader_.level_;
		left_ = reader_.ticks_left_;
		last_length_ = reader_.last_length_;
		last_ticks_ = reader_.last_ticks_;
		other_length_ = reader_.other_length_;
		other_ticks_ = reader_.other_ticks_;
	}
	VYBRM_HOT_INLINE void store() {
		reader_.next_ = size_t(next_ - reader_.buffer_);
		// The pulse in progress is the last taken from the batch, if any was.
		if(next_ != loaded_next_) reader_.pulse_ = next_[-1];
		reader_.level_ = input_;
		reader_.ticks_left_ = left_;
		reader_.last_length_ = last_length_;
		reader_.last_ticks_ = last_ticks_;
		reader_.other_length_ = other_length_;
		reader_.other_ticks_ = other_ticks_;
	}

	PulseReader &reader_;
	const Tape::Pulse *next_, *end_, *loaded_next_;
	bool high_, input_;
	int64_t left_;
	uint64_t last_length_, other_length_;
	int64_t last_ticks_, other_ticks_;
};

// A reader's pulses taken one at a time through its plain interface: no batch is looked through at
// once and no tone or stretch is taken whole. What the parser makes of a tape this way is what it makes
// of it however it takes the pulses; slow, for showing so.
class PulseByPulse {
public:
	explicit PulseByPulse(PulseReader &reader) : reader_(reader) {}

	bool is_at_end() const { return reader_.is_at_end(); }
	bool get_input() const { return reader_.get_input(); }
	int64_t ticks_until_next_pulse() const { return reader_.ticks_until_next_pulse(); }
	int64_t ticks_per_second() const { return reader_.ticks_per_second(); }
	void complete_pulse() { reader_.complete_pulse(); }
	void run_for(int64_t ticks) { reader_.run_for(ticks); }

private:
	PulseReader &reader_;
};

class Parser {
public:
	// The speed of a recording, as the BIOS keeps it in two bytes of its work area, so that callers may
	// keep it anywhere between reads.
	struct FileSpeed {
		// The mean length of one cycle of the header tone, in units of 8.5875 microseconds.
		uint8_t minimum_start_bit_duration = 0;
		// Three quarters of that, from which the window that tells a 0 bit from a 1 is derived.
		uint8_t low_high_discrimination_duration = 0;
	};

	// Waits for 2222 level runs that agree to within 35 microseconds, then measures the tone's speed
	// over the next 512 level changes. Null when the motor is off or the tape ends first.
	static std::unique_ptr<FileSpeed> find_header(BinaryTapePlayer &player);
	static std::unique_ptr<FileSpeed> find_header(PulseReader &reader);
	static std::unique_ptr<FileSpeed> find_header(PulseByPulse &reader);

	// The next byte (0 to 255), or -1 when the motor is off, the tape ends before the byte is complete
	// or a bit cell holds more than three level changes.
	static int get_byte(const FileSpeed &speed, BinaryTapePlayer &player);
	static int get_byte(const FileSpeed &speed, PulseReader &reader);
	static int get_byte(const FileSpeed &speed, PulseByPulse &reader);
};

} // namespace Storage::Tape::MSX
