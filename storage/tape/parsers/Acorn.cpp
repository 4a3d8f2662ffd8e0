#include "storage/tape/parsers/Acorn.hpp"

#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Storage::Tape::Acorn {

namespace {

constexpr std::array<uint16_t, 256> crc_table = [] {
	std::array<uint16_t, 256> table{};
	for(int index = 0; index < 256; index++) {
		uint16_t value = uint16_t(index << 8);
		for(int bit = 0; bit < 8; bit++)
			value = uint16_t((value << 1) ^ ((value & 0x8000) ? 0x1021 : 0));
		table[size_t(index)] = value;
	}
	return table;
}();
static_assert(crc_table[1] == 0x1021, "the MOS's block CRC is CRC-16 over 0x1021, most significant bit first");

// A pulse's length in whole ticks of `ticks_per_second`, measured in single precision, as a float of
// seconds would be; a pulse longer than the tick count can hold (some twenty minutes) is held as that long.
inline int32_t whole_ticks(const Storage::Time &length, int ticks_per_second) {
	const float ticks = float(length.length) / float(length.clock_rate) * float(ticks_per_second);
	constexpr int32_t Longest = std::numeric_limits<int32_t>::max();
	if(ticks >= float(Longest)) return Longest;
	if(ticks > 0.0f) return int32_t(ticks);
	return 0;
}

// What the shifter makes of a pulse that closes one to three windows of a loop whose window already
// had a level change, the last window holding this pulse's: the empty windows and then the full one
// shifted into the pattern of the last four, and a bit recognised where that pattern is two cycles of
// the high tone or one of the low. Indexed by the pattern before, times four, plus the windows closed;
// each entry is the pattern after (bits 0-3), whether a bit was recognised (bit 4) and which (bit 5).
constexpr std::array<uint8_t, 64> window_steps = [] {
	std::array<uint8_t, 64> steps{};
	for(int pattern = 0; pattern < 16; pattern++) {
		for(int closed = 1; closed <= 3; closed++) {
			int after = (((pattern << (closed - 1)) << 1) | 1) & 0xf;
			int step = after;
			if(after == 0xf || after == 0x5) step = 0x10 | (after == 0xf ? 0x20 : 0);
			steps[size_t(pattern * 4 + closed)] = uint8_t(step);
		}
	}
	return steps;
}();
static_assert(
    window_steps[0x7 * 4 + 1] == 0x30 && window_steps[0x2 * 4 + 1] == 0x10 && window_steps[0x1 * 4 + 2] == 0x10,
    "0111 then a full window is the high tone's 1; 0010 then one, or 0001 then an empty and a full, the low tone's 0");

} // namespace

// MARK: - Shifter.

int32_t Shifter::ticks(const Time &length) {
	if(length.length == converted_length_.length && length.clock_rate == converted_length_.clock_rate) {
		return converted_ticks_;
	}
	converted_length_ = length;
	converted_ticks_ = whole_ticks(length, TicksPerSecond);
	return converted_ticks_;
}

void Shifter::process_pulse(const Tape::Pulse &pulse) {
	const int32_t whole_ticks = ticks(pulse.length);
	const bool is_high = pulse.type == Tape::Pulse::High;
	const bool changes = is_high != was_high_;
	was_high_ = is_high;

	// A settled tone: this pulse closes the same empty windows as the last and opens one with its change.
	if(is_settled_ && changes && whole_ticks == run_ticks_) {
		if(run_zeros_) digital_phase_locked_loop_output_zeros(run_zeros_);
		process_input_bit(1);
		return;
	}
	is_settled_ = false;
	pulse_zeros_ = 0;
	pulse_had_one_ = false;

	// On the lattice, a change after k whole windows closes k - 1 empty ones and opens the next; the loop
	// would remember the gap and keep its window and phase.
	if(is_on_lattice_ && changes && whole_ticks > 0 && !(whole_ticks % NominalWindow)) {
		const int64_t windows = whole_ticks / NominalWindow;
		if(windows > 1) digital_phase_locked_loop_output_zeros(windows - 1);
		digital_phase_locked_loop_output_bit(1);
		deferred_[deferred_count_ % deferred_.size()] = whole_ticks;
		++deferred_count_;
		note_run(whole_ticks, NominalWindow, lattice_phase_);
		return;
	}

	catch_up();
	pll_.run_for(whole_ticks);
	if(changes) pll_.add_pulse();

	// A gap of whole windows is remembered where this pulse and the one before were both taken.
	const bool whole_windows = whole_ticks > 0 && !(whole_ticks % NominalWindow);
	whole_window_gaps_ = pulse_had_one_ && last_was_taken_ && whole_windows ? whole_window_gaps_ + 1 : 0;
	last_was_taken_ = pulse_had_one_;

	const int64_t window = pll_.window_length(), phase = pll_.phase();
	// Adapting to a gap of whole windows moves the phase by half its distance from the centre, rounded
	// down: a phase it leaves where it is stays there for every further such gap.
	is_on_lattice_ =
	    whole_window_gaps_ >= HistoryLength && window == NominalWindow && !((phase - NominalWindow / 2 + 1) >> 1);
	lattice_phase_ = phase;

	if(!pulse_had_one_) {
		run_length_ = 0;
		return;
	}
	note_run(whole_ticks, window, phase);
}

void Shifter::note_run(int32_t whole_ticks, int64_t window, int64_t phase) {
	if(run_length_ && whole_ticks == run_ticks_ && pulse_zeros_ == run_zeros_) {
		++run_length_;
	} else {
		run_length_ = 1;
		run_ticks_ = whole_ticks;
		run_zeros_ = pulse_zeros_;
	}

	// Each pulse of the run after its first put a gap of its own length in the loop's history; with the
	// whole history such gaps before and after this pulse, and the window and phase unchanged by it, the
	// loop is where it was a pulse ago and each further pulse of the tone will do just what this one did.
	is_settled_ = run_length_ >= HistoryLength + 2 && window == run_window_ && phase == run_phase_;
	run_window_ = window;
	run_phase_ = phase;
}

// The loop remembers only the last `HistoryLength` gaps, in a ring: running the last of the deferred
// pulses, as many as turn the ring as far as all of them would, leaves the loop as running all would.
void Shifter::catch_up() {
	if(!deferred_count_) return;
	const uint64_t count = deferred_count_;
	const uint64_t replayed =
	    count < deferred_.size() ? count : HistoryLength + (count - HistoryLength) % HistoryLength;
	is_catching_up_ = true;
	for(uint64_t index = count - replayed; index < count; index++) {
		pll_.run_for(deferred_[index % deferred_.size()]);
		pll_.add_pulse();
	}
	is_catching_up_ = false;
	deferred_count_ = 0;
}

uint64_t Shifter::loop_digest() {
	catch_up();
	return pll_.digest();
}

void Shifter::process_input_bit(int bit) {
	input_pattern_ = ((input_pattern_ << 1) | bit) & 0xf;
	if(!bit || !delegate_) return;

	switch(input_pattern_) {
	case 0xf: // Two cycles of 2400Hz.
		delegate_->acorn_shifter_output_bit(1);
		input_pattern_ = 0;
		break;
	case 0x5: // One cycle of 1200Hz.
		delegate_->acorn_shifter_output_bit(0);
		input_pattern_ = 0;
		break;
	default:
		break;
	}
}

Shifter::Tone Shifter::settled_tone(std::span<const Tape::Pulse> pulses) const noexcept {
	// In a settled tone each pulse of the run's length that changes level closes the run's empty windows
	// and opens one. With none empty, four such windows from an empty pattern are a 1 bit and empty it
	// again; with one, each pair of pulses is 0101, a 0 bit.
	if(!delegate_ || !is_settled_ || input_pattern_ || run_zeros_ > 1 || converted_ticks_ != run_ticks_) return {};
	const size_t pulses_per_bit = run_zeros_ ? 2 : 4;
	if(pulses.size() < pulses_per_bit) return {};

	// The tone's two pulses, each a level change; then the longest stretch in which every pulse repeats
	// the one two before it, compared as bytes: the whole stretch at once, as a tone mostly fills it.
	const Tape::Pulse::Type first_type = was_high_ ? Tape::Pulse::Low : Tape::Pulse::High;
	const Tape::Pulse::Type second_type = was_high_ ? Tape::Pulse::High : Tape::Pulse::Low;
	if(pulses[0].type != first_type || pulses[1].type != second_type ||
	   pulses[0].length.length != converted_length_.length ||
	   pulses[0].length.clock_rate != converted_length_.clock_rate ||
	   std::memcmp(&pulses[0].length, &pulses[1].length, sizeof(Time))) {
		return {};
	}
	static_assert(std::has_unique_object_representations_v<Tape::Pulse>,
	              "pulses equal in every field are equal as bytes");
	size_t count = pulses.size();
	if(std::memcmp(&pulses[2], &pulses[0], (count - 2) * sizeof(Tape::Pulse))) {
		count = 2;
		while(count < pulses.size() && !std::memcmp(&pulses[count], &pulses[count - 2], sizeof(Tape::Pulse)))
			++count;
	}

	Tone tone;
	tone.bits = count / pulses_per_bit;
	tone.pulses = tone.bits * pulses_per_bit;
	tone.bit = run_zeros_ ? 0 : 1;
	return tone;
}

void Shifter::process_pulses(std::span<const Tape::Pulse> pulses) {
	while(!pulses.empty()) {
		const Tone tone = settled_tone(pulses);
		if(!tone.pulses) {
			process_pulse(pulses.front());
			pulses = pulses.subspan(1);
			continue;
		}
		for(size_t bit = 0; bit < tone.bits; bit++)
			delegate_->acorn_shifter_output_bit(tone.bit);
		pulses = pulses.subspan(tone.pulses);
	}
}

// A seek's steps reach only the held pulses, the seek's own state and the shifter, through pointers that
// are never null or misaligned and arithmetic that stays within the pulses: a sanitising build needn't
// test those at every pulse, where each test would be a traced comparison in a fuzzing build.
#define HeldOnly __attribute__((no_sanitize("pointer-overflow", "alignment", "null")))

// Gives the loop one gap a pulse, for as long as the window of bits falls short of the pattern and each
// pulse changes level, and takes each pulse's windows as the loop closes them. Each step is arithmetic
// on sign bits to a single test, as a fuzzing build traces a call for every comparison; and the class
// is plain, as a sanitising build checks the dynamic type at every member access of a polymorphic one.
class Shifter::Seeker {
public:
	Seeker(Shifter &shifter, std::span<const Tape::Pulse> pulses, int window, int pattern) noexcept
	    : shifter_(shifter), first_(pulses.data()), next_(pulses.data()), end_(pulses.data() + pulses.size()),
	      was_high_(shifter.was_high_ ? 1 : 0), window_(uint32_t(window) & 0x3ff), pattern_(uint32_t(pattern) & 0x3ff) {
	}

	// The next pulse's length in ticks, unless the pattern has been found, the pulses have ended or the
	// next pulse doesn't change level. There are pulses: at their end the last is looked at, and not taken.
	VYBRM_HOT_INLINE HeldOnly bool next(int64_t &gap) noexcept {
		const auto at_end = uint32_t(uint64_t(end_ - next_ - 1) >> 63);
		const Tape::Pulse &pulse = *(next_ - at_end);
		const uint32_t is_high = (uint32_t(pulse.type) - 1) >> 31; // High is 0.
		if(found_ | at_end | (is_high ^ was_high_ ^ 1)) return false;
		was_high_ = is_high;
		gap = whole_ticks(pulse.length, TicksPerSecond);
		++next_;
		return true;
	}

	// The loop's quick path took a pulse that closed `closed` windows.
	VYBRM_HOT_INLINE HeldOnly void windows_closed(uint64_t closed) noexcept {
		const uint32_t step = window_steps[size_t(((uint32_t(shifter_.input_pattern_) << 2) | uint32_t(closed)) & 63)];
		shifter_.input_pattern_ = int(step & 0xf);
		take((step >> 4) & 1, (step >> 5) & 1);
	}

	Seek result() const noexcept {
		const auto pulses = size_t(next_ - first_);
		return Seek{pulses, bits_, int(last_bit_), int(window_), pulses - after_bit_};
	}
	bool was_high() const noexcept { return was_high_; }

	// A bit recognised, if `recognised` is 1.
	VYBRM_HOT_INLINE HeldOnly void take(uint32_t recognised, uint32_t bit) noexcept {
		const uint32_t taken = 0u - recognised;
		window_ ^= (window_ ^ ((window_ >> 1) | (bit << 9))) & taken;
		last_bit_ ^= (last_bit_ ^ bit) & taken;
		after_bit_ ^= (after_bit_ ^ size_t(next_ - first_)) & (size_t(0) - recognised);
		bits_ += recognised;
		found_ = ((window_ ^ pattern_) - 1) >> 31;
	}

private:
	Shifter &shifter_;
	const Tape::Pulse *first_, *next_, *end_;
	uint32_t was_high_;
	uint32_t window_, pattern_;
	uint32_t found_ = 0;
	uint32_t last_bit_ = 0;
	size_t bits_ = 0;
	size_t after_bit_ = 0;
};
#undef HeldOnly

Shifter::Seek Shifter::seek(std::span<const Tape::Pulse> pulses, int window, int pattern) {
	if(pulses.empty()) return Seek{0, 0, 0, window, 0};

	// The loop runs every pulse from here, so those that passed it by on the lattice go through it first.
	catch_up();
	Seeker seeker(*this, pulses, window, pattern);
	// Pulses that the loop takes the long way make their bits through the shifter, as process_pulse's do.
	struct LongWay final : public Delegate {
		explicit LongWay(Seeker &to) : seeker(to) {}
		void acorn_shifter_output_bit(int value) override { seeker.take(1, uint32_t(value)); }
		Seeker &seeker;
	} long_way(seeker);
	Delegate *const delegate = delegate_;
	delegate_ = &long_way;
	pll_.add_pulses(seeker);
	delegate_ = delegate;
	was_high_ = seeker.was_high();

	// The shortcuts' evidence is gathered a pulse at a time, which the seek didn't do: it starts again
	// from the next pulse, so a shortcut is taken only where it would have been.
	is_settled_ = false;
	run_length_ = 0;
	is_on_lattice_ = false;
	whole_window_gaps_ = 0;
	last_was_taken_ = false;
	return seeker.result();
}

// Empty windows only shift the pattern; four of them clear it.
void Shifter::digital_phase_locked_loop_output_zeros(int64_t count) {
	if(is_catching_up_) return;
	pulse_zeros_ = count;
	input_pattern_ = count >= 4 ? 0 : (input_pattern_ << count) & 0xf;
}

// MARK: - Parser.

int Parser::get_next_bit(TapeSerialiser &serialiser) { return get_next_symbol(serialiser) == SymbolType::One ? 1 : 0; }

// Whole bits of a tone leave the level where it was, so the shifter needs nothing changed.
size_t Parser::skip_tone_bits(TapeSerialiser &serialiser, int bit) {
	const Shifter::Tone tone = shifter_.settled_tone(serialiser.held_pulses());
	if(tone.bit != bit || tone.bits < 2) return 0;
	serialiser.take_held_pulses(tone.pulses - tone.pulses / tone.bits);
	return tone.bits - 1;
}

void Parser::seek(TapeSerialiser &serialiser, int &window, int pattern) {
	const auto is_tone = [](int bits) { return bits == 0x3ff || !bits; };
	// A tone of identical pulses goes faster bit by bit, where the shifter settles on it and the rest
	// is passed over whole, than through any seek; so do its bits once it has settled. Not every such
	// tone settles, so only a few bits of it are read alone before seeking again.
	constexpr size_t ToneAhead = 48;
	int settling_bits = 16;
	const auto tone_ahead = [&](std::span<const Tape::Pulse> held) {
		if(shifter_.is_settled()) return true;
		if(settling_bits <= 0 || held.size() < ToneAhead ||
		   std::memcmp(&held[2], &held[0], (ToneAhead - 2) * sizeof(Tape::Pulse))) {
			return false;
		}
		--settling_bits;
		return true;
	};

	// The first bit is read alone: it may be a symbol handed back, waiting to be read.
	bool may_seek = false;
	// Whether the pulses taken since the last bit began another.
	bool mid_bit = false;
	while(window != pattern && !is_at_end(serialiser)) {
		if(may_seek) {
			if(serialiser.held_pulses().empty()) serialiser.hold_next_batch();
			const auto held = serialiser.held_pulses();
			if(!held.empty() && !(is_tone(window) && tone_ahead(held))) {
				const Shifter::Seek found = shifter_.seek(held, window, pattern);
				serialiser.take_held_pulses(found.pulses);
				if(found.pulses) mid_bit = found.trailing_pulses != 0;
				if(found.bits) {
					window = found.window;
					// The last bit stays the parser's last symbol, as reading it would leave it.
					push_symbol(found.last_bit ? SymbolType::One : SymbolType::Zero);
					get_next_symbol(serialiser);
				}
				// Unless it stopped before a pulse that is left to process_pulse, on to the next batch.
				if(found.pulses == held.size() || window == pattern) continue;
			}
		}
		may_seek = true;
		mid_bit = false;

		window = (window >> 1) | (get_next_bit(serialiser) << 9);
		// Past ten bits alike, more of the same tone leaves the window as it is: carrier, or the run of 0s
		// that a long packet pads with, is passed over whole.
		if(is_tone(window)) skip_tone_bits(serialiser, window & 1);
	}

	// A bit begun as the tape ends is read as the last bit again, which is what get_next_bit answers there.
	if(mid_bit) window = (window >> 1) | (get_next_bit(serialiser) << 9);
}

int Parser::get_next_byte(TapeSerialiser &serialiser) {
	if(get_next_symbol(serialiser) != SymbolType::Zero) {
		set_error_flag();
		return -1;
	}

	int value = 0;
	for(int bit = 0; bit < 8; bit++) {
		if(get_next_symbol(serialiser) == SymbolType::One) value |= 1 << bit;
	}

	if(get_next_symbol(serialiser) != SymbolType::One) {
		set_error_flag();
		return -1;
	}

	crc_ = uint16_t((crc_ << 8) ^ crc_table[size_t((crc_ >> 8) ^ value)]);
	return value;
}

int Parser::get_next_short(TapeSerialiser &serialiser) {
	const int low = get_next_byte(serialiser) & 0xff;
	const int high = get_next_byte(serialiser) & 0xff;
	return low | (high << 8);
}

uint32_t Parser::get_next_word(TapeSerialiser &serialiser) {
	uint32_t result = 0;
	for(int byte = 0; byte < 4; byte++)
		result |= uint32_t(get_next_byte(serialiser) & 0xff) << (8 * byte);
	return result;
}

} // namespace Storage::Tape::Acorn
