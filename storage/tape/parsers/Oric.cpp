#include "storage/tape/parsers/Oric.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

// Looking for a lead-in. Waves queue up while they may still begin either lead-in, and each wave that
// arrives has the queue inspected from its oldest: a whole lead-in at the front is found; a queue that
// is all the start of one waits for more; otherwise its oldest wave is dropped, and only that one, as
// the two lead-ins begin with different waves (long, medium). So the queue never shrinks until a lead-in
// is found, and along a recording that holds none it slides on a wave at a time, at whatever length it
// grew to, some way behind the tape.
//
// With k waves queued when a wave arrives, the queue is then the newest k + 1 waves, and inspecting it
// does anything but slide it on exactly when:
//  - the newest k + 1 waves are the start of the slow lead-in, which is found at 52 of them;
//  - k < 10 and they are the start of the fast lead-in, found at 10;
//  - k >= 9 and a whole fast lead-in ended k - 9 waves ago, beginning where the queue does.
// Matching every start of both lead-ins at once (a bit for each in one word, shifted on with each
// wave), and keeping a bit for each recent wave that ended a fast lead-in, that is one test per wave.
// Along the stretches it passes, the search keeps no queue; before a wave that would do more than
// slide it, the queue is rebuilt from the newest waves and the wave is taken as above.

namespace Storage::Tape::Oric {

namespace {

// Cycle lengths, in seconds, between the three kinds of wave.
constexpr float ShortLimit = 0.000512f;
constexpr float MediumLimit = 0.000728f;
constexpr float LongLimit = 0.001456f;

constexpr WaveType S = WaveType::Short, M = WaveType::Medium, L = WaveType::Long;

// 0x16 at the slow speed (eight short cycles a 1, four long a 0): 0 0 1 1 0 1 0 0 0 1; matched
// over its first 52 cycles.
constexpr std::array<WaveType, 56> SlowSync = {
    L, L, L, L, L, L, L, L,                         // 0 0
    S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, // 1 1
    L, L, L, L,                                     // 0
    S, S, S, S, S, S, S, S,                         // 1
    L, L, L, L, L, L, L, L, L, L, L, L,             // 0 0 0
    S, S, S, S, S, S, S, S,                         // 1 (parity)
};
constexpr size_t SlowSyncLength = 52;

// 0x16 at the fast speed, one cycle a bit: start bit, data, parity.
constexpr std::array<WaveType, 10> FastSync = {M, M, S, S, M, S, M, M, M, S};

// The lead-in search's word: which prefixes of each lead-in the newest waves form.
constexpr int FastLeads = 52;
static_assert(SlowSyncLength + FastSync.size() <= 64, "both lead-ins' prefixes share one word");
constexpr uint64_t LeadStarts = 1 | (uint64_t(1) << FastLeads);
constexpr int FastLeadEnd = FastLeads + int(FastSync.size()) - 1;
// For each kind of wave, the places in either lead-in where it may stand.
constexpr uint64_t lead_places(WaveType wave) {
	uint64_t places = 0;
	for(size_t index = 0; index < SlowSyncLength; index++)
		places |= uint64_t(SlowSync[index] == wave) << index;
	for(size_t index = 0; index < FastSync.size(); index++)
		places |= uint64_t(FastSync[index] == wave) << (FastLeads + index);
	return places;
}
constexpr uint64_t ShortPlaces = lead_places(S), MediumPlaces = lead_places(M), LongPlaces = lead_places(L);
static_assert(!lead_places(WaveType::Unrecognised), "neither lead-in holds an unrecognised wave");

// With k waves queued, which bits of the search's words show that inspecting the queue would do more
// than slide it; for every k up to one short of the slow lead-in, beyond which the queue never grows.
struct Trigger {
	uint64_t leads, fast_ends;
};
constexpr std::array<Trigger, SlowSyncLength> Triggers = [] {
	std::array<Trigger, SlowSyncLength> triggers{};
	for(size_t k = 0; k < triggers.size(); k++) {
		triggers[k].leads = uint64_t(1) << k;
		if(k < FastSync.size()) triggers[k].leads |= uint64_t(1) << (FastLeads + k);
		if(k + 1 >= FastSync.size()) triggers[k].fast_ends = uint64_t(1) << (k + 1 - FastSync.size());
	}
	return triggers;
}();

// A cycle of `length` seconds as the search sees it: all ones in `past_short` if it is no short one, and
// so on; the same kinds as the comparisons in process_pulse find (a length that isn't a number is
// unrecognised there too), but without branching on each.
struct Kind {
	uint64_t past_short, past_medium, past_long;
	explicit Kind(float length)
	    : past_short(-uint64_t(!(length < ShortLimit))), past_medium(-uint64_t(!(length < MediumLimit))),
	      past_long(-uint64_t(!(length < LongLimit))) {}
	uint64_t wave() const { return (past_short & 1) + (past_medium & 1) + (past_long & 1); }
	uint64_t places() const {
		return (ShortPlaces & ~past_short) | (MediumPlaces & past_short & ~past_medium) |
		       (LongPlaces & past_medium & ~past_long);
	}
};
static_assert(int(S) == 0 && int(M) == 1 && int(L) == 2 && int(WaveType::Unrecognised) == 3,
              "a wave's kind counts the limits its length reaches");

template <size_t size> size_t agreeing(std::span<const WaveType> waves, const std::array<WaveType, size> &pattern) {
	const size_t limit = std::min(waves.size(), size);
	size_t count = 0;
	while(count < limit && waves[count] == pattern[count])
		++count;
	return count;
}

} // namespace

void Parser::process_pulse(const Tape::Pulse &pulse) {
	const bool is_high = pulse.type == Tape::Pulse::High;
	if(is_high && !previous_was_high_) {
		const WaveType wave = cycle_length_ < ShortLimit    ? WaveType::Short
		                      : cycle_length_ < MediumLimit ? WaveType::Medium
		                      : cycle_length_ < LongLimit   ? WaveType::Long
		                                                    : WaveType::Unrecognised;
		cycle_length_ = 0.0f;
		waves_.note(wave);
		if(!waves_waiting_ &&
		   (detection_mode_ == DetectionMode::FastData || detection_mode_ == DetectionMode::FastZero)) {
			// At the fast speed every wave is a bit, or nothing, by itself: with none waiting it is decided
			// here, as it would be were it queued and inspected alone.
			decide_fast_wave(wave);
		} else {
			push_wave(wave);
		}
	}
	previous_was_high_ = is_high;
	cycle_length_ += pulse.length.as_float();
}

void Parser::WaveHistory::note(WaveType wave) noexcept {
	const uint64_t places = wave == S ? ShortPlaces : wave == M ? MediumPlaces : wave == L ? LongPlaces : 0;
	leads = ((leads << 1) | LeadStarts) & places;
	fast_ends = (fast_ends << 1) | ((leads >> FastLeadEnd) & 1);
	older = (older << 2) | (newer >> 62);
	newer = (newer << 2) | uint64_t(wave);
}

std::span<const WaveType> Parser::WaveHistory::last(size_t length, std::array<WaveType, 64> &waves) const noexcept {
	// Unpacked by pointer: the comparison that ends the loop is then no integer one, which an instrumented
	// build would trace.
	WaveType *const end = waves.data() + waves.size();
	WaveType *wave = end - length;
	for(size_t back = length; wave != end; ++wave) {
		--back;
		*wave = WaveType(((back < 32 ? newer >> (2 * back) : older >> (2 * (back - 32)))) & 3);
	}
	return std::span<const WaveType>(end - length, length);
}

Parser::WaveHistory::Passed Parser::WaveHistory::pass(std::span<const Tape::Pulse> pulses, size_t queued,
                                                      bool &was_high, float &cycle_length) noexcept {
	// This loop takes every pulse of a recording that holds no lead-in, so it follows everything in
	// locals and decides each pulse without a branch but the one that ends it: an instrumented build
	// traces every integer comparison and checks every access through a pointer, which would otherwise
	// cost several times the work. At a rising edge `at_edge` is all ones, and what the wave changes is
	// taken through it; elsewhere it is zero and nothing changes but the level and the cycle's length.
	const uint64_t trigger_leads = Triggers[queued].leads, trigger_ends = Triggers[queued].fast_ends;
	uint64_t next_leads = leads, next_ends = fast_ends, next_newer = newer, next_older = older;
	uint64_t high = was_high, slid = 0;
	float length = cycle_length;
	const Tape::Pulse *pulse = pulses.data();
	const Tape::Pulse *const end = pulse + pulses.size();
	for(; pulse != end; ++pulse) {
		Tape::Pulse taken;
		std::memcpy(&taken, pulse, sizeof(taken));
		static_assert(Tape::Pulse::High == 0, "a pulse is high when its type, less one, wraps");
		const uint64_t is_high = (uint64_t(uint32_t(taken.type)) - 1) >> 63;
		const uint64_t edge = is_high & ~high;
		const uint64_t at_edge = -edge;

		const Kind kind(length);
		const uint64_t arrived_leads = ((next_leads << 1) | LeadStarts) & kind.places();
		const uint64_t arrived_ends = (next_ends << 1) | ((arrived_leads >> FastLeadEnd) & 1);
		if(((arrived_leads & trigger_leads) | (arrived_ends & trigger_ends)) & at_edge) break;

		next_leads ^= (next_leads ^ arrived_leads) & at_edge;
		next_ends ^= (next_ends ^ arrived_ends) & at_edge;
		next_older ^= (next_older ^ ((next_older << 2) | (next_newer >> 62))) & at_edge;
		next_newer ^= (next_newer ^ ((next_newer << 2) | kind.wave())) & at_edge;
		slid += edge;
		length = std::bit_cast<float>(std::bit_cast<uint32_t>(length) & ~uint32_t(at_edge));
		high = is_high;
		length += taken.length.as_float();
	}
	leads = next_leads;
	fast_ends = next_ends;
	newer = next_newer;
	older = next_older;
	was_high = high;
	cycle_length = length;
	return {size_t(pulse - pulses.data()), slid};
}

size_t Parser::process_pulses(std::span<const Tape::Pulse> pulses) {
	size_t used = 0;
	while(used < pulses.size() && !has_next_symbol()) {
		if(detection_mode_ == DetectionMode::Sync && waves_waiting_ < Triggers.size()) {
			// Pass over the pulses whose waves only slide the queue on; the next, if any, is taken as ever,
			// with the queue as it would then stand.
			const auto passed = waves_.pass(pulses.subspan(used), waves_waiting_, previous_was_high_, cycle_length_);
			used += passed.pulses;
			if(passed.waves) {
				std::array<WaveType, 64> waves;
				replace_waves(waves_.last(waves_waiting_, waves), passed.waves);
			}
			if(used == pulses.size()) break;
		}
		process_pulse(pulses[used++]);
	}
	return used;
}

bool Parser::operator==(const Parser &rhs) const noexcept {
	return std::ranges::equal(queued_waves(), rhs.queued_waves()) && removed_waves() == rhs.removed_waves() &&
	       waves_waiting_ == rhs.waves_waiting_ && detection_mode_ == rhs.detection_mode_ &&
	       previous_was_high_ == rhs.previous_was_high_ &&
	       std::bit_cast<uint32_t>(cycle_length_) == std::bit_cast<uint32_t>(rhs.cycle_length_) &&
	       waves_ == rhs.waves_ && has_next_symbol() == rhs.has_next_symbol();
}

void Parser::decide_fast_wave(WaveType wave) {
	// A medium cycle is a 0; a short one a 1, except while waiting for a start bit (a 0).
	if(wave == S && detection_mode_ == DetectionMode::FastData) push_symbol(SymbolType::One);
	if(wave == M) push_symbol(SymbolType::Zero);
}

void Parser::drop_waves(size_t count) {
	remove_waves(count);
	waves_waiting_ -= std::min(count, waves_waiting_);
}

void Parser::inspect_waves(std::span<const WaveType> waves) {
	const auto all = [&](size_t count, WaveType type) {
		return waves.size() >= count && std::all_of(waves.begin(), waves.begin() + std::ptrdiff_t(count),
		                                            [type](WaveType wave) { return wave == type; });
	};

	waves_waiting_ = waves.size();
	switch(detection_mode_) {
	case DetectionMode::FastData:
	case DetectionMode::FastZero:
		if(waves.empty()) return;
		decide_fast_wave(waves[0]);
		drop_waves(1);
		return;

	case DetectionMode::SlowZero:
		if(waves.size() < 4) return;
		if(all(4, L)) {
			push_symbol(SymbolType::Zero);
			drop_waves(4);
		} else {
			drop_waves(1);
		}
		return;

	case DetectionMode::SlowData:
		if(all(4, L)) {
			push_symbol(SymbolType::Zero);
			drop_waves(4);
		} else if(all(8, S)) {
			push_symbol(SymbolType::One);
			drop_waves(8);
		} else if(waves.size() >= 16) {
			drop_waves(1);
		}
		return;

	case DetectionMode::Sync: {
		const size_t slow = agreeing(waves, SlowSync);
		const size_t fast = agreeing(waves, FastSync);
		if(slow == SlowSyncLength) {
			push_symbol(SymbolType::FoundSlow);
			drop_waves(SlowSyncLength);
		} else if(fast == FastSync.size()) {
			push_symbol(SymbolType::FoundFast);
			drop_waves(FastSync.size());
		} else if(slow != waves.size() && fast != waves.size()) {
			// Neither pattern can still be starting here.
			drop_waves(std::max(size_t(1), std::min(slow, fast)));
		}
		return;
	}
	}
}

bool Parser::sync_and_get_encoding_speed(TapeSerialiser &serialiser) {
	detection_mode_ = DetectionMode::Sync;
	while(!is_at_end(serialiser)) {
		const SymbolType symbol = get_next_symbol(serialiser);
		if(symbol == SymbolType::FoundFast) return true;
		if(symbol == SymbolType::FoundSlow) return false;
	}
	return false;
}

int Parser::get_next_byte(TapeSerialiser &serialiser, bool use_fast_encoding) {
	detection_mode_ = use_fast_encoding ? DetectionMode::FastZero : DetectionMode::SlowZero;
	cycle_length_ = 0.0f;

	// The start bit, then the data, parity and first stop bit.
	constexpr int WordBits = 11;
	int bit_count = 0;
	int value = 0;
	while(!serialiser.is_at_end() && bit_count < WordBits) {
		const SymbolType symbol = get_next_symbol(serialiser);
		if(!bit_count) {
			if(symbol != SymbolType::Zero) continue;
			detection_mode_ = use_fast_encoding ? DetectionMode::FastData : DetectionMode::SlowData;
		}
		value |= (symbol == SymbolType::One ? 1 : 0) << bit_count;
		++bit_count;
	}
	if(serialiser.is_at_end()) return -1;
	return (value >> 1) & 0xff;
}

} // namespace Storage::Tape::Oric
