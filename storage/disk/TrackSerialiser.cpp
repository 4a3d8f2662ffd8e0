#include "storage/disk/TrackSerialiser.hpp"

#include "storage/DigitalPhaseLockedLoop.hpp"
#include "storage/disk/PCMTrack.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <type_traits>

using namespace Storage::Disk;

namespace {

using Storage::Time;

struct Recorder {
	PCMSegment &segment;
	bool is_recording = false;

	void digital_phase_locked_loop_output_bit(int value) {
		if(is_recording) segment.data.push_back(value);
	}

	// Runs of empty windows are filled at once, a word at a time.
	void digital_phase_locked_loop_output_zeros(int64_t count) {
		if(is_recording) segment.data.resize(segment.data.size() + size_t(count), false);
	}
};

constexpr int ClocksPerBit = 100;
constexpr int TrainingTransitions = 16;

// A well-formed track ends every revolution with an index hole; these bound the work on one that
// never does (or that emits endless zero-length events) so that a bad image cannot hang its reader.
constexpr float MaximumRevolutions = 3.0f;
constexpr int64_t MaximumEvents = int64_t(1) << 26;
constexpr uint64_t MaximumReservedCells = uint64_t(1) << 22;

// Turns event lengths into whole loop clocks, carrying the fraction of a clock left over into the
// next. Where an event shares the carry's denominator and the sums fit 32 bits, as every event of a
// PCM track does, this is plain integer division; otherwise it falls back on rational arithmetic and
// its reductions, with the same result wherever both apply.
class ClockCounter {
public:
	explicit ClockCounter(Time clock) : clock_(clock) {}

	void set_carry(Time carry) { carry_ = carry; }

	// The whole clocks, or -1 if the event has no length that counts in clocks.
	int64_t clocks(Time length) {
		constexpr uint64_t limit = uint64_t(1) << 32;
		const uint64_t numerator = uint64_t(length.length) * clock_.clock_rate;
		const uint64_t denominator = uint64_t(length.clock_rate) * clock_.length;
		if(denominator && denominator < limit && (!carry_.length || carry_.clock_rate == denominator)) {
			const uint64_t total = numerator + carry_.length;
			if(total < limit) {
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
	Time clock_;
	Time carry_{0, 1};
};

// The cells of a PCM track of one segment without fuzzy cells whose cells are exactly `length_of_a_bit`
// long, or null for any other track.
const BitString *cells_at_length(const PCMTrack &track, Time length_of_a_bit) {
	const auto &sources = track.event_sources();
	if(sources.size() != 1) return nullptr;
	const auto &segment = sources.front().segment();
	if(!segment.fuzzy_mask.empty() || segment.data.size() > size_t(MaximumEvents / 2)) return nullptr;
	const Time &own = segment.length_of_a_bit;
	if(uint64_t(own.length) * length_of_a_bit.clock_rate != uint64_t(length_of_a_bit.length) * own.clock_rate) {
		return nullptr;
	}
	return &segment.data;
}

// The serialiser proper, for any kind of track; a PCM track, by far the most common, is read through
// its own type so that its events come without a virtual call each.
//
// A plain PCM track read at its own cell length comes back cell for cell once the loop has trained:
// every gap is then a whole number of windows, the window stays exactly a cell long and the phase,
// anywhere inside the window, stays inside it; the half-bit start and the half window added at the
// index hole put the first and last empty cells in their windows too. So, once training is over with
// the loop in that state, the cells are copied rather than read back one transition at a time.
template <typename TrackT> void serialise(TrackT &track, PCMSegment &result, Time length_of_a_bit) {
	track.seek_to(0.0f);

	// Room for a revolution's cells, if that is a plausible number.
	const uint64_t cells_per_revolution = length_of_a_bit.clock_rate / length_of_a_bit.length;
	result.data.reserve(size_t(std::min<uint64_t>(cells_per_revolution + 64, MaximumReservedCells)));

	Recorder recorder{result};
	Storage::DigitalPhaseLockedLoop<Recorder, 3> pll(&recorder, ClocksPerBit);

	// One loop clock is a hundredth of a bit.
	const uint64_t clock_denominator = uint64_t(length_of_a_bit.clock_rate) * ClocksPerBit;
	const uint64_t divisor = std::gcd(uint64_t(length_of_a_bit.length), clock_denominator);
	ClockCounter counter(Time::reduced(length_of_a_bit.length / divisor, clock_denominator / divisor));

	int transitions = 0;
	float elapsed = 0.0f;
	for(int64_t events = 0; events < MaximumEvents && elapsed < MaximumRevolutions; ++events) {
		const auto event = track.get_next_event();
		elapsed += event.length.as_float();

		const int64_t clocks = counter.clocks(event.length);
		if(clocks >= 0) pll.run_for(clocks);

		if(event.type == Track::Event::Type::IndexHole) {
			// The last cell's window ends at the index hole; give it the same half-window rounding
			// as the first (below) so that it closes even if the phase sits a clock late.
			if(recorder.is_recording) pll.run_for(ClocksPerBit / 2);
			break;
		}
		pll.add_pulse();

		// Having trained on the first transitions, go back to the index hole and record one revolution.
		// The loop's phase is now at the centre of a window, whereas the index hole is a cell edge:
		// start the count half a bit on so that window edges fall on cell edges rather than on the
		// transitions, which would otherwise decide a leading empty cell by a single clock of phase.
		if(++transitions == TrainingTransitions && !recorder.is_recording) {
			if constexpr(std::is_same_v<TrackT, PCMTrack>) {
				const BitString *const cells = cells_at_length(track, length_of_a_bit);
				if(cells && pll.window_length() == ClocksPerBit && pll.phase() >= 0 && pll.phase() < ClocksPerBit) {
					result.data = *cells;
					return;
				}
			}
			track.seek_to(0.0f);
			counter.set_carry(Time(ClocksPerBit / 2, 1));
			elapsed = 0.0f;
			recorder.is_recording = true;
		}
	}
}

} // namespace

PCMSegment Storage::Disk::serialise_track(const Track &track, Time length_of_a_bit) {
	PCMSegment result;
	result.length_of_a_bit = length_of_a_bit;
	if(!length_of_a_bit.length || !length_of_a_bit.clock_rate) return result;

	std::unique_ptr<Track> copy(track.clone());
	if(auto *const pcm = dynamic_cast<PCMTrack *>(copy.get())) {
		serialise(*pcm, result, length_of_a_bit);
	} else {
		serialise(*copy, result, length_of_a_bit);
	}
	return result;
}
