#include "storage/disk/TrackSerialiser.hpp"

#include "storage/DigitalPhaseLockedLoop.hpp"

#include <algorithm>
#include <memory>
#include <numeric>

using namespace Storage::Disk;

namespace {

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

} // namespace

PCMSegment Storage::Disk::serialise_track(const Track &track, Time length_of_a_bit) {
	PCMSegment result;
	result.length_of_a_bit = length_of_a_bit;
	if(!length_of_a_bit.length || !length_of_a_bit.clock_rate) return result;

	std::unique_ptr<Track> copy(track.clone());
	copy->seek_to(0.0f);

	// Room for a revolution's cells, if that is a plausible number.
	const uint64_t cells_per_revolution = length_of_a_bit.clock_rate / length_of_a_bit.length;
	result.data.reserve(size_t(std::min<uint64_t>(cells_per_revolution + 64, MaximumReservedCells)));

	Recorder recorder{result};
	Storage::DigitalPhaseLockedLoop<Recorder, 3> pll(&recorder, ClocksPerBit);

	// One loop clock is a hundredth of a bit.
	const uint64_t clock_denominator = uint64_t(length_of_a_bit.clock_rate) * ClocksPerBit;
	const uint64_t divisor = std::gcd(uint64_t(length_of_a_bit.length), clock_denominator);
	const Time clock = Time::reduced(length_of_a_bit.length / divisor, clock_denominator / divisor);

	Time carry(0, 1);
	int transitions = 0;
	float elapsed = 0.0f;
	for(int64_t events = 0; events < MaximumEvents && elapsed < MaximumRevolutions; ++events) {
		const auto event = copy->get_next_event();
		elapsed += event.length.as_float();

		const Time clocks = Time::reduced(uint64_t(event.length.length) * clock.clock_rate,
		                                  uint64_t(event.length.clock_rate) * clock.length) +
		                    carry;
		if(clocks.clock_rate) {
			pll.run_for(clocks.length / clocks.clock_rate);
			carry = Time(clocks.length % clocks.clock_rate, clocks.clock_rate);
		}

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
			copy->seek_to(0.0f);
			carry = Time(ClocksPerBit / 2, 1);
			elapsed = 0.0f;
			recorder.is_recording = true;
		}
	}
	return result;
}
