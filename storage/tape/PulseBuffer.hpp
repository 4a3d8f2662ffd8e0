#pragma once

#include "storage/tape/Tape.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace Storage::Tape {

// The pulses of one unit of a recording (a byte, a word), worked out together by a producer that then
// hands them out one at a time or as runs.
template <size_t Capacity> struct PulseBuffer {
	Tape::Pulse pulses[Capacity];
	size_t queued = 0, next = 0;

	bool empty() const noexcept { return next == queued; }
	void clear() noexcept { queued = next = 0; }
	void push_back(Tape::Pulse pulse) noexcept { pulses[queued++] = pulse; }
	Tape::Pulse take() noexcept { return pulses[next++]; }
};

// `FormatSerialiser::get_next_pulses` for a producer of final class `ProducerT` that keeps its next
// pulses in `buffer`: runs from the buffer are copied whole; whenever it is empty the producer's own
// `get_next_pulse` refills it (or brings the end).
template <typename ProducerT, size_t Capacity>
size_t take_buffered_pulses(ProducerT &producer, PulseBuffer<Capacity> &buffer, Tape::Pulse *pulses, size_t count) {
	static_assert(std::is_final_v<ProducerT>, "only a final class's calls are certain to be its own");
	size_t taken = 0;
	while(taken < count && !producer.is_at_end()) {
		if(buffer.empty()) {
			pulses[taken++] = producer.get_next_pulse();
			continue;
		}
		const size_t run = std::min(count - taken, buffer.queued - buffer.next);
		std::copy_n(buffer.pulses + buffer.next, run, pulses + taken);
		buffer.next += run;
		taken += run;
	}
	return taken;
}

} // namespace Storage::Tape
