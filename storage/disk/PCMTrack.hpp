#pragma once

#include "storage/disk/PCMSegment.hpp"
#include "storage/disk/Track.hpp"

#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace Storage::Disk {

// A track made of one or more PCM segments laid end to end over exactly one revolution. Segment
// boundaries are invisible to a reader: the event after a boundary carries the previous segment's
// tail, and each revolution ends with a single index hole.
class PCMTrack final : public Track {
public:
	// Segments keep their relative bit lengths and are scaled together to fill one revolution.
	// Segments without cells (or of zero bit length) are skipped; a list with none left reads as one
	// revolution with no flux.
	explicit PCMTrack(const std::vector<PCMSegment> &segments);

	// One segment, its cells spread evenly over the revolution.
	explicit PCMTrack(PCMSegment segment);

	// A blank track of `bits_per_track` zero cells.
	explicit PCMTrack(unsigned bits_per_track);

	Event get_next_event() override;
	float seek_to(float time_since_index_hole) override;

	// A copy reading from the index hole. It shares the bits, which from then on neither it nor this
	// track patches in place: a clone may be handed to another thread (for writing back to an image)
	// while this track goes on being patched, onto a copy of its own made at its next patch.
	Track *clone() const override;

	// Overwrites part of the first segment with `segment`, starting `start` revolutions after the
	// index hole. The written cells are stretched or squeezed to this track's resolution. Without
	// `clamp_to_index_hole` a write that runs past the index hole wraps to the track's start, keeping
	// only the last revolution's worth.
	void add_segment(const Time &start, const PCMSegment &segment, bool clamp_to_index_hole);

	// A single-segment copy of a PCMTrack at `bits_per_track` cells, owned by the caller; null for
	// any other kind of track.
	static PCMTrack *resampled_clone(Track *original, size_t bits_per_track);

	bool is_resampled_clone() const noexcept { return is_resampled_clone_; }

	// The segment being read. A reader may move it on within that segment, by skip_to_cell, over cells
	// whose effect it already knows.
	PCMSegmentEventSource &current_source() noexcept { return segment_event_sources_[segment_pointer_]; }

	// Draws the weak cells of every segment, as PCMSegmentEventSource::draw_weak_cells: for a reader
	// about to read one revolution from the index hole.
	void draw_weak_cells();

	// Test and diagnostic access.
	const std::vector<PCMSegmentEventSource> &event_sources() const noexcept { return segment_event_sources_; }

	// What readers derive from this track's cells (a revolution recovered through a data separator,
	// the sectors found in it), kept with the track under the type and a key of the reader's choosing
	// until the track is patched: each analyser of a file reads the same tracks at the same density. A
	// track reads the same on every revolution unless it has weak cells, so nothing is kept for one that
	// has any. Safe to use from several threads at once, as reading is.
	template <typename T> std::shared_ptr<const T> kept(uint64_t key) const {
		return std::static_pointer_cast<const T>(find_kept(typeid(T), key));
	}
	template <typename T> void keep(uint64_t key, std::shared_ptr<const T> value) const {
		store_kept(typeid(T), key, std::move(value));
	}

private:
	PCMTrack() = default;

	std::shared_ptr<const void> find_kept(const std::type_info &type, uint64_t key) const;
	void store_kept(const std::type_info &type, uint64_t key, std::shared_ptr<const void> value) const;

	struct Kept {
		const std::type_info *type;
		uint64_t key;
		std::shared_ptr<const void> value;
	};
	// Enough for a revolution and its sectors at each density.
	static constexpr size_t MostKept = 8;
	mutable std::mutex kept_lock_;
	mutable std::vector<Kept> kept_;

	std::vector<PCMSegmentEventSource> segment_event_sources_;
	size_t segment_pointer_ = 0;
	bool is_resampled_clone_ = false;
};

} // namespace Storage::Disk
