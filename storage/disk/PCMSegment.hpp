#pragma once

#include "storage/Time.hpp"
#include "storage/disk/BitString.hpp"
#include "storage/disk/Track.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Storage::Disk {

// A run of bit cells recorded at one bit length. A 1 is a flux transition in the middle of its cell.
// `fuzzy_mask`, when not empty, marks cells that read randomly whenever their data bit is 0 (weak bits
// of copy-protected disks).
struct PCMSegment {
	// Any unit when handed to a PCMTrack constructor (it rescales); a fraction of a revolution inside a track.
	Time length_of_a_bit{1, 1};
	BitString data;
	BitString fuzzy_mask;

	PCMSegment() = default;
	PCMSegment(Time length_of_a_bit_, BitString data_) : length_of_a_bit(length_of_a_bit_), data(std::move(data_)) {}

	// Eight cells per byte, most significant bit first, at a bit length of 1/1.
	explicit PCMSegment(const std::vector<uint8_t> &bytes);

	// Appends the other segment's cells; bit length and fuzzy masks are left alone.
	PCMSegment &operator+=(const PCMSegment &rhs);

	// Moves the last n cells to the front.
	void rotate_right(size_t n);

	// Number of cells × bit length.
	Time length() const noexcept {
		return Time::reduced(uint64_t(data.size()) * length_of_a_bit.length, length_of_a_bit.clock_rate);
	}
};

// Reads one segment as track events. Copies share the segment's bits but each has its own random
// source for fuzzy cells, seeded from the storage random source when made; a segment without fuzzy
// cells draws nothing. Most have none, and tracks are copied and read on the write-back worker too:
// draws made there would fall among the emulation thread's wherever the scheduler put them, and shift
// what it draws next (the next machine's power-on memory, say) from run to run.
//
// The cells are searched a word at a time, so that finding the next transition costs a word per 64
// empty cells rather than a step per cell: a track read back is mostly empty cells.
class PCMSegmentEventSource {
public:
	explicit PCMSegmentEventSource(PCMSegment segment);
	PCMSegmentEventSource(const PCMSegmentEventSource &rhs);
	PCMSegmentEventSource &operator=(const PCMSegmentEventSource &rhs);
	PCMSegmentEventSource(PCMSegmentEventSource &&) noexcept = default;
	PCMSegmentEventSource &operator=(PCMSegmentEventSource &&) noexcept = default;

	// Back to the first cell.
	void reset() noexcept {
		bit_pointer_ = 0;
		next_event_.type = Track::Event::Type::FluxTransition;
	}

	// The next transition, timed from the previous one (the first from the segment's start); then one
	// IndexHole carrying the time to the segment's end; then zero-length IndexHoles until `reset`.
	Track::Event get_next_event();

	// Positions at the last cell centre at or before `time_from_start`; returns that time.
	float seek_to(float time_from_start);

	// The cell after the last transition reported, where the search for the next begins.
	size_t next_cell() const noexcept { return bit_pointer_; }

	// Continues the search from `cell`, as if a transition had just been reported in the cell before:
	// for a reader that knows what the cells in between hold.
	void skip_to_cell(size_t cell) noexcept {
		bit_pointer_ = std::min(cell, cells_->segment.data.size());
		next_event_.type = Track::Event::Type::FluxTransition;
	}

	// The cells one pass from the segment's start reads, weak ones included: each weak cell holding a 0
	// draws from this reader's random source, in order, as get_next_event draws for it.
	BitString read_cells();

	// Draws every weak cell as read_cells does, and from then on reads the cells as drawn, from where
	// this reader is: for a reader about to make one pass from the segment's start, which would draw
	// the same. The bits shared with other readers are left as they are.
	void draw_weak_cells();

	// Whether any cell reads randomly.
	bool has_fuzzy_cells() const noexcept { return !cells_->fuzzy.empty(); }

	Time get_length() const noexcept { return cells_->segment.length(); }

	const PCMSegment &segment() const noexcept { return cells_->segment; }

	// Patches the cells in place: `patch` is called with the segment's cells, and may change any of
	// them but not their number. Gives this reader a private copy of the bits first if they are shared
	// with any other reader, or ever were lent, so that tracks handed elsewhere never see later patches.
	template <typename Patch> void patch(Patch &&patch) {
		if(lent_.is_set() || cells_.use_count() > 1) {
			cells_ = std::make_shared<Cells>(*cells_);
			lent_ = Flag();
		}
		patch(cells_->segment.data);
	}

	// A reader over this one's bits that may go to another thread: from now on neither it nor this
	// reader (nor any copy of either) patches the bits in place, so the other thread can read them
	// while this one goes on patching its own copy. The bits are copied only if a patch comes.
	PCMSegmentEventSource lend() const;

private:
	void seed();
	bool next_random_bit() noexcept;

	// The segment, and its fuzzy mask as many words as the data needs (a short mask is padded with
	// zeros, a long one cut).
	struct Cells {
		PCMSegment segment;
		std::vector<uint64_t> fuzzy;

		explicit Cells(PCMSegment source);

		// The first cell at or after `bit` that is 1 in `words`, or `end` if there is none before it.
		static size_t next_set(const std::vector<uint64_t> &words, size_t bit, size_t end) noexcept;
	};

	// A flag that copies with its owner and may be set from a const method on any thread: tracks are
	// cloned (and so lend their bits) through const references, which may be shared.
	class Flag {
	public:
		Flag() = default;
		Flag(const Flag &rhs) noexcept : value_(rhs.is_set()) {}
		Flag &operator=(const Flag &rhs) noexcept {
			value_.store(rhs.is_set(), std::memory_order_relaxed);
			return *this;
		}
		bool is_set() const noexcept { return value_.load(std::memory_order_relaxed); }
		void set() const noexcept { value_.store(true, std::memory_order_relaxed); }

	private:
		mutable std::atomic<bool> value_{false};
	};

	std::shared_ptr<Cells> cells_;
	// Set once the bits have gone to a reader that may be elsewhere. A count of references cannot say
	// when such a reader has finished with them in a way that orders its reads before this thread's
	// writes, so the mark, not the count, decides that the next patch copies them.
	Flag lent_;
	size_t bit_pointer_ = 0;
	Track::Event next_event_;
	// Zero until seeded; a seeded register never returns to zero.
	uint64_t lfsr_ = 0;
};

} // namespace Storage::Disk
