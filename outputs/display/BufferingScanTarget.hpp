#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "outputs/display/ScanTarget.hpp"
#include "outputs/display/SpinLock.hpp"

namespace Outputs::Display {

// Frame statistics kept for whoever wants them: lines per frame and how many renderer updates kept up.
struct Metrics {
	void announce_event(ScanTarget::Event event);
	// Called by a renderer after each update; the two counters together describe roughly the latest 200.
	void announce_draw_status(size_t lines, double duration_seconds, bool complete);

	int32_t lines_this_frame = 0;
	std::array<int32_t, 20> lines_per_frame{};
	size_t lines_per_frame_index = 0;
	std::atomic<int32_t> frames_drawn{0};
	std::atomic<int32_t> frames_missed{0};
	// Lines the machine drew that were dropped because the rings or the write area were full: the renderer
	// took its frames too seldom for what the machine sends. Counted by the producer; never reset.
	std::atomic<uint32_t> lines_lost{0};
};

// A scan target that draws nothing: it queues a CRT's samples, scans, lines and frame boundaries in rings
// so that a renderer can take them later, on another thread, a whole line at a time.
//
// The emulation thread produces; a renderer consumes. Each line is all or nothing: its samples, scans and
// line record become visible together when the line ends (the submit position jumps to the write position
// in one 64-bit store) or are rolled back if any allocation for it failed. The consumer frees space by
// storing its read position, also one 64-bit word, so neither side sees a half-updated position.
//
// Samples and scans are asked for many times a line, so those calls take no lock: everything they touch
// belongs to the producer alone, but for the two published positions. The renderer's set-up (its buffers,
// and the restart that attaching a write area makes) is left, under the lock, for the producer to adopt;
// a flag tells it there is something to adopt, and it does so at its next call, under the lock again. Line
// ends, which publish, and frame boundaries, which share their ring, still take the lock, so a restart can
// never fall between the producer deciding what to publish and publishing it.
//
// The derived renderer owns the memory: a 2048 x 2048 sample write area, a ring of scans and a ring of lines.
class alignas(64) BufferingScanTarget : public ScanTarget {
public:
	static constexpr int WriteAreaWidth = 2048;
	static constexpr int WriteAreaHeight = 2048;
	static constexpr size_t LineMetadataCount = 60;

	// The scan ring's element; its byte layout is also the vertex layout a GPU renderer uploads.
	struct Scan {
		ScanTarget::Scan scan;
		uint8_t filler[2];
		uint16_t data_y; // Write-area row holding this scan's samples.
		uint16_t line;   // Index of the line this scan belongs to.
	};

	struct Line {
		struct EndPoint {
			uint16_t x, y;
			uint16_t cycles_since_end_of_horizontal_retrace;
		} end_points[2];
		uint16_t line; // This record's own index in the ring.
	};

	// One per completed frame.
	struct LineMetadata {
		size_t first_scan = 0;
		size_t first_line = 0;
		bool previous_frame_was_complete = false;
		bool is_interlaced = false;
		int32_t field_parity = 0;
	};

	struct OutputArea {
		struct Endpoint {
			int32_t write_area_x = 0, write_area_y = 0;
			size_t scan = 0;
			size_t line = 0;
			size_t line_metadata = 0;
		} start, end;
	};

	BufferingScanTarget();

	// ScanTarget; all of these run on the producer's thread.
	void set_modals(Modals) override;
	ScanTarget::Scan *begin_scan() override;
	void end_scan() override;
	uint8_t *begin_data(size_t required_length, size_t required_alignment) override;
	void end_data(size_t actual_length) override;
	void abandon_output() override;
	void submit() override {}
	void announce(Event event, bool is_visible, const ScanTarget::Scan::EndPoint &location,
	              uint8_t composite_amplitude) override;
	void report_preferences(Delegate &delegate) override;
	void end_data_and_scan(size_t actual_length, const ScanTarget::Scan &scan) override;

	// Set-up by the renderer. The write area holds 2048 x 2048 samples of up to max_sample_size bytes each;
	// attaching it restarts every position and drops the line in progress.
	void set_write_area(uint8_t *base, size_t max_sample_size = 4);
	void set_scan_buffer(Scan *buffer, size_t count);
	void set_line_buffer(Line *buffer, size_t count);

	// Consumer side. get_new_modals and get_output_area are called with the modals lock held
	// (modals_lock()), which keeps a modal change from landing halfway through a draw.
	const Modals *get_new_modals();
	const Modals &modals() const { return modals_; }
	OutputArea get_output_area();
	void complete_output_area(const OutputArea &area);
	// A copy of one frame boundary; index modulo LineMetadataCount.
	LineMetadata line_metadata(size_t index);
	SpinLock &modals_lock() { return consumer_lock_; }
	size_t data_type_size() const { return data_type_size_; }

	Metrics metrics;

private:
	// Packed write-area position: column in bits 0..10, row in bits 11..21; arithmetic is modulo 2^22,
	// so running off a row continues on the next and the last row wraps to the first.
	static constexpr uint32_t PositionMask = (1u << 22) - 1;
	static constexpr uint32_t pack(uint32_t row, uint32_t column) { return ((row << 11) + column) & PositionMask; }
	static constexpr uint32_t column(uint32_t position) { return position & 2047; }
	static constexpr uint32_t row(uint32_t position) { return (position >> 11) & 2047; }

	// A pointer set: write-area position, scan index and line index in one word.
	struct PointerSet {
		uint32_t write_area = 1;
		uint16_t scan = 0;
		uint16_t line = 0;

		uint64_t encode() const { return uint64_t(write_area) | (uint64_t(scan) << 32) | (uint64_t(line) << 48); }
		static PointerSet decode(uint64_t word) {
			return PointerSet{uint32_t(word), uint16_t(word >> 32), uint16_t(word >> 48)};
		}
	};

	void allocation_failed() { allocation_has_failed_ = true; }
	// The work of end_data, begin_scan and end_scan once any new set-up is adopted, shared with the call
	// that does all three.
	void commit_data(size_t actual_length);
	Scan *take_scan_slot();
	void complete_scan(Scan &slot);
	void frame_did_end(const ScanTarget::Scan::EndPoint &location);

	// The renderer's buffers, as it last set them (pending_setup_, under producer_lock_) and as the producer
	// uses them (setup_).
	struct Setup {
		uint8_t *write_area = nullptr;
		size_t write_area_sample_capacity = 0;
		Scan *scan_buffer = nullptr;
		size_t scan_buffer_size = 0;
		Line *line_buffer = nullptr;
		size_t line_buffer_size = 0;
	};
	// Producer side: takes up any set-up the renderer changed since the last call.
	void adopt_setup() {
		if(setup_changed_.load(std::memory_order_acquire)) adopt_pending_setup();
	}
	// Rare, and kept out of line so that the calls made for every run stay small.
	[[gnu::noinline]] void adopt_pending_setup();
	void adopt_pending_setup_locked();

	// Each on its own cache line: write and read-ahead are private to their sides, submit and read are
	// the published words.
	alignas(64) PointerSet write_pointers_;
	alignas(64) std::atomic<uint64_t> submit_pointers_;
	alignas(64) std::atomic<uint64_t> read_pointers_;
	alignas(64) PointerSet read_ahead_pointers_;

	alignas(64) SpinLock producer_lock_;
	SpinLock consumer_lock_;

	Modals modals_;
	bool modals_are_dirty_ = false;
	std::atomic<size_t> data_type_size_{0};

	Setup pending_setup_;
	bool restart_pending_ = false; // a write area was attached: every position starts again
	std::atomic<bool> setup_changed_{false};
	Setup setup_;

	bool output_is_visible_ = false;
	bool data_is_allocated_ = false;
	bool allocation_has_failed_ = true;
	bool ring_was_full_ = false; // This line found no room for a scan, its samples or itself.
	Scan *vended_scan_ = nullptr;
	uint32_t vended_write_area_pointer_ = 0;
	size_t vended_length_ = 0;
	int32_t provided_scans_ = 0;

	// Frame boundaries.
	std::array<LineMetadata, LineMetadataCount> line_metadata_{};
	uint16_t line_metadata_read_ = 0;
	uint16_t line_metadata_write_ = 0;
	bool frame_is_complete_ = true;
	struct FramePosition {
		uint16_t x = 0, y = 0;
	};
	std::array<FramePosition, 16> frame_ends_{};
	size_t frame_end_index_ = 0;
	bool is_interlaced_ = false;
	int32_t field_parity_ = 0;

public:
	// Visible to tests and diagnostics.
	bool is_interlaced() const { return is_interlaced_; }
};

static_assert(sizeof(BufferingScanTarget::Scan) == 28, "a stored scan is also a 28-byte vertex");
static_assert(offsetof(BufferingScanTarget::Scan, data_y) == 24, "the vertex layout reads data_y at byte 24");
static_assert(sizeof(BufferingScanTarget::Line) == 14, "a line record is seven 16-bit fields");

} // namespace Outputs::Display
