#pragma once

#include "storage/DigitalPhaseLockedLoop.hpp"
#include "storage/tape/parsers/TapeParser.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The Acorn Electron's and BBC Micro's cassette recording: 1200 baud, a 1 bit two cycles of 2400Hz and a
// 0 bit one cycle of 1200Hz, each byte a 0 start bit, eight data bits least significant first and a 1
// stop bit.
namespace Storage::Tape::Acorn {

enum class SymbolType : int32_t { One = 0, Zero = 1 };

// Turns pulses into bits as the cassette hardware does: a phase-locked loop divides time into windows of
// half a 2400Hz cycle, each window that holds a level change is a 1 and each that closes without one a 0;
// four 1s in a row are two cycles of the high tone (a 1 bit), 0101 is one cycle of the low tone (a 0 bit).
//
// Time runs in ticks of 1/1920000s; the loop starts at 400 ticks a window, averages its window length
// over the last fifteen gaps and needs about that many level changes of carrier to settle.
//
// Most of a tape is carrier: the same pulse over and over. Once the loop has settled on a tone, so that a
// pulse leaves it exactly as it found it (every remembered gap that pulse's length, the window and phase
// unmoved, the last window holding its level change), each further pulse of that tone can only repeat the
// last one's windows; those are then reported without running the loop, which is left in the state that
// running it would give. The first pulse that differs goes through the loop again.
//
// Recorded data is the two tones in turn, every pulse a whole number of nominal windows. Once each gap the
// loop remembers is such a pulse, with the window at its nominal length and the phase where adapting to a
// pulse leaves it, a further such pulse closes its empty windows, opens one and changes nothing but which
// gaps are remembered. Those pulses are reported directly and only noted; the loop is brought up to date,
// by running the last few of them with its outputs muted, when the first pulse of another kind arrives.
class Shifter {
public:
	// Receives each bit recognised, as 1 or 0, on the thread that feeds the pulses.
	class Delegate {
	public:
		virtual void acorn_shifter_output_bit(int value) = 0;

	protected:
		~Delegate() = default;
	};

	Shifter() noexcept : pll_(this, NominalWindow) {}
	Shifter(const Shifter &) = delete;
	Shifter &operator=(const Shifter &) = delete;

	void set_delegate(Delegate *delegate) noexcept { delegate_ = delegate; }

	// Lets the pulse's length pass, then registers a level change if its level differs from the previous
	// pulse's (silence counts as low). The change is thus seen at the end of the first pulse of a level.
	void process_pulse(const Tape::Pulse &pulse);

	// One window: 1 when it held a level change, 0 when it closed without one.
	void process_input_bit(int bit);

	// Lets each of `pulses` pass in turn, exactly as `process_pulse` would; the stretches that continue a
	// settled tone are reported without looking at each pulse alone.
	void process_pulses(std::span<const Tape::Pulse> pulses);

	// The stretch of `pulses`, from the first, that continues a settled tone in whole bits from an empty
	// pattern: either the high tone, four pulses to a 1, or the low tone, two pulses to a 0. Running those
	// pulses would report `bits` of `bit` and leave the shifter exactly as it is. None unless the shifter
	// sits in such a tone between bits, with the tone's two pulses the same in every field.
	struct Tone {
		size_t pulses = 0;
		size_t bits = 0;
		int bit = 0;
	};
	Tone settled_tone(std::span<const Tape::Pulse> pulses) const noexcept;
	// Whether the shifter sits in a settled tone, whose further pulses pass without running the loop.
	bool is_settled() const noexcept { return is_settled_; }

	// Where a search of the bits for a pattern stopped: the pulses taken, the bits recognised in them
	// and the last of those, the window of the latest bits after them, and how many of the pulses came
	// after the last bit (all of them if there was none).
	struct Seek {
		size_t pulses = 0;
		size_t bits = 0;
		int last_bit = 0;
		int window = 0;
		size_t trailing_pulses = 0;
	};
	// Lets `pulses` pass from the first, exactly as `process_pulse` would, but shifts each bit recognised
	// into the top of the ten-bit `window` (the latest bit is bit 9) rather than reporting it; stops after
	// the bit that makes the window `pattern`, at the end of the pulses, or before a pulse that doesn't
	// change level. One pass with the loop's state in hand and a few tests a pulse, for searching noise:
	// the settled-tone and lattice shortcuts are set aside, and the pulses after begin them afresh.
	Seek seek(std::span<const Tape::Pulse> pulses, int window, int pattern);

	// Test and debugging access: a digest of the loop's state, brought up to date with any pulses that
	// passed it by; the same as running the loop on every pulse gives, wherever no settled tone has
	// passed it by too.
	uint64_t loop_digest();

	// The loop's outputs.
	void digital_phase_locked_loop_output_bit(int value) {
		if(is_catching_up_) return;
		pulse_had_one_ = true;
		process_input_bit(value);
	}
	void digital_phase_locked_loop_output_zeros(int64_t count);
	// Only a seek runs the loop over a stretch of pulses at once, and it takes each pulse's windows as
	// they close; the same windows again in a batch have nothing to add.
	void digital_phase_locked_loop_output_bits(uint64_t, int) {}

private:
	static constexpr int TicksPerSecond = 1'920'000;
	static constexpr int NominalWindow = 400;
	static constexpr size_t HistoryLength = 15;

	// The pulse's length in whole ticks; the last length converted is remembered, as tones repeat it.
	int32_t ticks(const Time &length);

	DigitalPhaseLockedLoop<Shifter, HistoryLength> pll_;
	bool was_high_ = false;
	int input_pattern_ = 0;
	Delegate *delegate_ = nullptr;

	Time converted_length_{0, 1};
	int32_t converted_ticks_ = 0;

	// What the loop reported during the pulse being run: the empty windows before its level change, and
	// whether the change opened a window of its own.
	int64_t pulse_zeros_ = 0;
	bool pulse_had_one_ = false;

	// The run of consecutive pulses of `run_ticks_` that each closed `run_zeros_` empty windows and then
	// opened one; the loop's window and phase after the latest.
	int32_t run_ticks_ = 0;
	int64_t run_zeros_ = 0;
	size_t run_length_ = 0;
	int64_t run_window_ = 0, run_phase_ = 0;
	// Set once a pulse of the run left the loop as it found it.
	bool is_settled_ = false;

	// Takes note of a pulse that changed level and opened a window, updating the run and settling.
	void note_run(int32_t whole_ticks, int64_t window, int64_t phase);

	// Recorded data: the count of consecutive gaps of whole nominal windows taken by the loop, whether the
	// latest pulse was taken, and whether the loop is now in the state that lets such pulses pass it by.
	size_t whole_window_gaps_ = 0;
	bool last_was_taken_ = false;
	bool is_on_lattice_ = false;
	int64_t lattice_phase_ = 0;

	// The pulses that passed the loop by: the last few lengths, and how many there were in all.
	std::array<int32_t, 2 * HistoryLength> deferred_{};
	uint64_t deferred_count_ = 0;
	bool is_catching_up_ = false;
	// Runs the loop over enough of the deferred pulses to leave it as running it over all of them would.
	void catch_up();

	// A seek's source of gaps for the loop, which also takes the bits the loop's windows make.
	class Seeker;
};

// Bits, framed bytes and little-endian words from a tape, with the CRC that the MOS keeps over a
// block's bytes (CRC-16 with polynomial 0x1021, most significant bit first, from 0).
class Parser final : public Storage::Tape::Parser<SymbolType>, public Shifter::Delegate {
public:
	Parser() noexcept { shifter_.set_delegate(this); }

	// The next bit: 1 or 0.
	int get_next_bit(TapeSerialiser &serialiser);
	// The next framed byte, or -1 with the error flag set when the start bit isn't a 0 or the stop bit
	// isn't a 1. Good bytes pass through the CRC.
	int get_next_byte(TapeSerialiser &serialiser);
	// Two bytes, low first, and four bytes, least significant first; a byte that fails to frame counts as
	// 0xFF and leaves the error flag set.
	int get_next_short(TapeSerialiser &serialiser);
	uint32_t get_next_word(TapeSerialiser &serialiser);

	// Between reads: takes from the pulses that the serialiser holds ready the bits of a settled tone that
	// gives `bit` (the high tone for a 1, the low for a 0), all but the last of them, exactly as reading
	// them one at a time would; answers how many. The last is left to be read, so that the parser's last
	// symbol stays as reading would leave it.
	size_t skip_tone_bits(TapeSerialiser &serialiser, int bit);

	// Reads bits into the ten-bit `window`, each shifted in at the top (bit 9) as the earlier ones move
	// down, until the window holds `pattern` or the tape ends: the same bits from the same pulses, leaving
	// the parser as reading them one at a time with `get_next_bit` would, but stretches of noise or data
	// go through the shifter's seek a batch of held pulses at a time.
	void seek(TapeSerialiser &serialiser, int &window, int pattern);

	void reset_crc() noexcept { crc_ = 0; }
	uint16_t get_crc() const noexcept { return crc_; }

	void process_pulse(const Tape::Pulse &pulse) override { shifter_.process_pulse(pulse); }
	void acorn_shifter_output_bit(int value) override { push_symbol(value ? SymbolType::One : SymbolType::Zero); }

private:
	uint16_t crc_ = 0;
	Shifter shifter_;
};

} // namespace Storage::Tape::Acorn
