#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vy_brm {

// What a CPU renderer painted on the previous pass over the picture (the scans between two frame
// boundaries), so that rows painted by the same scans with the same samples as last time are not painted
// again: a still picture then costs a comparison of samples per scan rather than a conversion per pixel.
//
// Why skipping is exact: a scan paints a band of rows, and bands of neighbouring lines may overlap, so a
// pixel ends up with the colour of the last scan of the pass that covers it, over whatever it held before.
// Painting the same sequence of scans over a row a second time changes nothing. So each frame-buffer row
// keeps the sequence of paints (scan and samples, by a serial number) it received in the previous pass; in
// this pass its paints are held back until the raster has moved below it, and then applied only if the
// sequence differs. A row whose paints cannot be held back (the frame is handed out meanwhile, or a scan
// that is not remembered paints it) has what it holds so far applied, and takes the rest of the pass's
// paints as they come.
//
// Remembered scans keep a copy of the samples they show, so held-back paints can be applied after the
// scan target has reused its buffers.
//
// A scan's colours may also depend on something that cycles from frame to frame while its samples stand
// still: a PAL colour subcarrier comes back to a line's phase only after a few frames, and to a few phases
// in turn as it drifts against the line rate. So a scan keeps the paints of the last few variants of the
// same samples, and one that returns takes its old serial
// again; where converting is dear, the pixels of those paints can be kept with the scan (pixels_for).
class DrawnScans {
public:
	static constexpr size_t Variants = 4; // Paints kept per scan: the current one and three earlier.

	// A remembered scan: its place, what decides its colours besides the settings, and its samples.
	struct Scan {
		int left = 0, right = 0; // Columns of its edges, before clipping to the frame.
		int first_sample = 0;    // Write-area column of its first sample.
		int sample_span = 0;     // Signed count of samples from first to last.
		uint64_t variant = 0;    // Anything else per scan that changes its colours.
		int low = 0;             // Write-area column of samples[0].
		std::vector<uint8_t> samples;
		uint64_t paint = 0; // Serial number of this place, content and variant.
		uint64_t pass = 0;  // The last pass that met it.

		// Earlier variants of the same samples with their paints, the most recent first.
		struct Earlier {
			uint64_t variant = 0, paint = 0; // paint 0: none.
		};
		std::array<Earlier, Variants - 1> earlier{};

		// Pixels kept for recent paints, indexed from the scan's first column inside the frame.
		struct Pixels {
			uint64_t paint = 0, used = 0;
			std::vector<uint32_t> pixels;
		};
		std::array<Pixels, Variants> converted{};
	};

	// Where to keep, or find, the `count` pixels of the scan's current paint; `known` tells whether they are
	// already there. Null when the bound on kept pixels leaves no room: the caller converts elsewhere.
	uint32_t *pixels_for(Scan &scan, size_t count, bool &known);

	// Forgets everything: new frame-buffer geometry or colour conversion.
	void reset(int rows);

	// A scan with its band at rows [first_row, last_row), to be remembered when `samples` (length bytes, the
	// write-area columns from `low` on) is non-null. Paints, through paint(scan, row) for remembered scans
	// and paint_live(first_row, last_row) for one that is not, whatever must be painted now.
	template <typename Paint, typename PaintLive>
	void add(int row, int first_row, int last_row, const Scan &shape, const uint8_t *samples, size_t length,
	         const Paint &paint, const PaintLive &paint_live) {
		close_rows_above(first_row, paint);
		Scan *const scan = samples ? remember(row, shape, samples, length) : nullptr;
		if(!scan) {
			// Rows with held-back paints take them first, then this scan on top.
			for(int r = first_row; r < last_row; r++) {
				apply_held(r, paint);
				rows_[size_t(r)].applied = true;
				rows_[size_t(r)].current.push_back(0);
			}
			paint_live(first_row, last_row);
			return;
		}
		for(int r = first_row; r < last_row; r++) {
			Row &target = rows_[size_t(r)];
			target.current.push_back(scan->paint);
			if(target.applied)
				paint(*scan, r);
			else
				target.held.push_back(scan);
		}
	}

	// The frame is about to be handed out: every held-back paint is applied.
	template <typename Paint> void flush(const Paint &paint) {
		for(int r = open_row_; r < int(rows_.size()); r++)
			apply_held(r, paint);
	}

	// A frame boundary: rows still open are decided, and scans not met are forgotten.
	template <typename Paint> void end_pass(const Paint &paint) {
		close_rows_above(int(rows_.size()), paint);
		for(auto &row : rows_) {
			row.previous.swap(row.current);
			row.current.clear();
			row.applied = false;
		}
		open_row_ = 0;
		forget_unmet();
		++pass_;
	}

private:
	struct Row {
		std::vector<uint64_t> previous, current; // Paint serials, in order; 0 for a scan not remembered.
		std::vector<Scan *> held;
		bool applied = false; // This pass's paints are applied as they come.
	};

	Scan *remember(int row, const Scan &shape, const uint8_t *samples, size_t length);
	void forget_unmet();

	// A row with paints held back has them applied, and takes the rest of the pass's as they come. A row
	// with none still holds what it held at the end of the last pass, as it should.
	template <typename Paint> void apply_held(int r, const Paint &paint) {
		Row &target = rows_[size_t(r)];
		if(target.applied || target.held.empty()) return;
		for(Scan *scan : target.held)
			paint(*scan, r);
		target.held.clear();
		target.applied = true;
	}

	// The raster has moved to first_row: the rows above it have had all their paints for this pass.
	template <typename Paint> void close_rows_above(int first_row, const Paint &paint) {
		for(; open_row_ < first_row && open_row_ < int(rows_.size()); open_row_++) {
			Row &target = rows_[size_t(open_row_)];
			if(target.applied) continue;
			if(target.current != target.previous) {
				for(Scan *scan : target.held)
					paint(*scan, open_row_);
			}
			target.held.clear();
			target.applied = true;
		}
	}

	// Remembered scans by the row their band starts on.
	std::vector<std::vector<std::unique_ptr<Scan>>> scans_;
	std::vector<Row> rows_;
	int open_row_ = 0;
	uint64_t pass_ = 1, next_paint_ = 1, pixels_used_ = 0;
	size_t bytes_ = 0, pixel_bytes_ = 0;

	// Bounds on what is remembered: most machines' lines are a few scans, but a character-cell chip may
	// send one for each of forty or more cells.
	static constexpr size_t MaximumScansPerRow = 128;
	static constexpr size_t MaximumBytes = 16 << 20;
	static constexpr size_t MaximumPixelBytes = 48 << 20;

	void release_pixels(Scan &scan);
};

} // namespace vy_brm
