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
// still: a PAL colour subcarrier comes back to a line's phase only after several frames (eight or so on a
// PAL Master System), and to a few phases in turn as it drifts against the line rate. So a scan keeps the
// paints of the last few variants of the same samples, and one that returns takes its old serial again;
// where converting is dear, the pixels of those paints can be kept with the scan (keep_pixels), coded as
// runs so that the long stretches of one colour in most pictures take a word or two.
//
// Memory: records come from a pool that only grows, up to a bound, and keep what they hold when a scan is
// forgotten, so that a picture whose scans come and go costs no allocation once the pool has grown to fit
// it. Copies of samples and kept pixels have bounds of their own; past them scans are painted as they come
// and their pixels worked out afresh, at more cost, never at more memory.
class DrawnScans {
public:
	static constexpr size_t Variants = 8; // Paints kept per scan: the current one and seven earlier.

	// A scan's place and what decides its colours besides the settings and its samples.
	struct Shape {
		int left = 0, right = 0; // Columns of its edges, before clipping to the frame.
		int first_sample = 0;    // Write-area column of its first sample.
		int sample_span = 0;     // Signed count of samples from first to last.
		uint64_t variant = 0;    // Anything else per scan that changes its colours.
		int low = 0;             // Write-area column of the lowest sample.
	};

	// A remembered scan.
	struct Scan : Shape {
		std::vector<uint8_t> samples; // The write-area columns from `low` on.
		uint64_t paint = 0;           // Serial number of this place, content and variant.
		uint64_t pass = 0;            // The last pass that met it; 0 for none (passes count from 1).

		// Earlier variants of the same samples with their paints, the most recent first.
		struct Earlier {
			uint64_t variant = 0, paint = 0; // paint 0: none.
		};
		std::array<Earlier, Variants - 1> earlier{};
		int32_t kept = -1;           // Its kept pixels, if any: an index into the kept sets.
		Scan *next_in_row = nullptr; // The next remembered scan whose band starts on the same row.
	};

	// The kept pixels of the scan's current paint, `count` of them, written to `pixels`: false if there are
	// none.
	bool kept_pixels(const Scan &scan, size_t count, uint32_t *pixels);
	// Keeps the `count` pixels of the scan's current paint, if the bound on kept pixels allows.
	void keep_pixels(Scan &scan, const uint32_t *pixels, size_t count);

	// Forgets everything: new frame-buffer geometry or colour conversion.
	void reset(int rows);

	// A scan with its band at rows [first_row, last_row), to be remembered when `samples` (length bytes, the
	// write-area columns from `shape.low` on) is non-null. Paints, through paint(scan, row) for remembered
	// scans and paint_live(first_row, last_row) for one that is not, whatever must be painted now.
	template <typename Paint, typename PaintLive>
	void add(int row, int first_row, int last_row, const Shape &shape, const uint8_t *samples, size_t length,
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

	// What is held, for tests of the bounds.
	struct Usage {
		size_t scans = 0, sample_bytes = 0, pixel_bytes = 0, kept_sets = 0;
	};
	Usage usage() const { return Usage{records_in_use_, sample_bytes_, pixel_bytes_, kept_sets_.size()}; }

	// Bounds on what is remembered. Most machines' lines are a few scans, but a character-cell chip may send
	// one for each of forty or more cells, and a program writing to its video chip without pause splits a
	// line into twenty or so; the pool holds more scans than any machine's frame brings (some 2,500 at most,
	// 6,500 for a Master System rewriting its palette), and as many sets of kept pixels. The copies of the
	// samples of a frame are well under two megabytes on every machine. Kept pixels are the composite
	// decoder's output for eight phases of every line with detail: 1-6 MB for the pictures of the Spectrum,
	// CPC, MSX and Master System at 640 or 768 pixels wide; at 1280, a Master System's fills the 8 MB.
	static constexpr size_t MaximumScansPerRow = 128;
	static constexpr size_t MaximumScans = 16384;
	static constexpr size_t MaximumSampleBytes = 4 << 20;
	static constexpr size_t MaximumPixelBytes = 8 << 20;

private:
	struct Row {
		std::vector<uint64_t> previous, current; // Paint serials, in order; 0 for a scan not remembered.
		std::vector<Scan *> held;
		bool applied = false; // This pass's paints are applied as they come.
	};

	// The remembered scans whose bands start on one row, in the order first met; `resume` is where the
	// search for the next one starts, as scans come in the same order frame after frame.
	struct Starting {
		Scan *first = nullptr, *last = nullptr, *resume = nullptr;
		size_t count = 0;
	};
	void unlink(Starting &starting, Scan *scan, Scan *before);

	// Pixels kept for a scan's recent paints, coded as words: a count n and then, with its top bit set, one
	// colour for n pixels; without it, n pixels.
	struct Kept {
		uint64_t paint = 0, used = 0;
		uint64_t pass = 0; // The last pass that used it.
		size_t count = 0;
		std::vector<uint32_t> code;
	};
	struct KeptSet {
		std::array<Kept, Variants> slots;
		uint8_t size_class = 0;
	};
	static constexpr size_t ClassWidth = 32, SizeClasses = 2048 / ClassWidth;

	Scan *remember(int row, const Shape &shape, const uint8_t *samples, size_t length);
	Scan *new_record();
	void release(Scan &scan);
	void forget_unmet();
	// Gives back storage held by forgotten records until `wanted` more bytes fit under `bound`.
	bool make_room(size_t &used, size_t bound, size_t wanted, bool samples);
	// Gives the slot room for `words`, if the bound on kept pixels allows.
	bool grow(Kept &kept, size_t words, uint8_t size_class);
	// A subcarrier phase that drifts leaves behind pixels that will not be asked for again: those of a slot
	// unused for twice as many passes as any phase that comes back takes to return.
	bool is_stale(const Kept &kept) const { return kept.paint && kept.pass + 2 * Variants < pass_; }
	// Gives up the storage of stale slots of sets in use until `wanted` more bytes of kept pixels fit.
	void free_stale_storage(size_t wanted);
	size_t stale_sweep_ = 0;            // The set the next sweep starts at.
	uint64_t fruitless_sweep_pass_ = 0; // A pass in which a sweep found too little: none again in it.

	// Forgotten records, or sets of kept pixels, with the storage they still hold: none before `emptied`,
	// `bytes` after it.
	template <typename Item> struct FreeList {
		std::vector<Item> items;
		size_t emptied = 0, bytes = 0;
	};
	size_t storage_of(const Scan *scan) const;
	size_t storage_of(int32_t set) const;
	void give_up_storage(Scan *scan);
	void give_up_storage(int32_t set);
	template <typename Item> void push_free(FreeList<Item> &list, Item item);
	template <typename Item> Item pop_free(FreeList<Item> &list);
	template <typename Item> void free_storage(FreeList<Item> &list, size_t &used, size_t bound, size_t wanted);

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

	// Rows take a few paints each: compared in place rather than through a call.
	static bool same_paints(const std::vector<uint64_t> &a, const std::vector<uint64_t> &b) {
		if(a.size() != b.size()) return false;
		for(size_t c = 0; c < a.size(); c++) {
			if(a[c] != b[c]) return false;
		}
		return true;
	}

	// The raster has moved to first_row: the rows above it have had all their paints for this pass.
	template <typename Paint> void close_rows_above(int first_row, const Paint &paint) {
		for(; open_row_ < first_row && open_row_ < int(rows_.size()); open_row_++) {
			Row &target = rows_[size_t(open_row_)];
			if(target.applied) continue;
			if(!same_paints(target.current, target.previous)) {
				for(Scan *scan : target.held)
					paint(*scan, open_row_);
			}
			target.held.clear();
			target.applied = true;
		}
	}

	std::vector<Starting> starting_; // By the row a band starts on.
	std::vector<Row> rows_;
	int open_row_ = 0;
	uint64_t pass_ = 1, next_paint_ = 1, pixels_used_ = 0;
	size_t met_ = 0; // Records in use met in this pass.

	// The pool: records in blocks that never move, as held-back paints point at them; free ones keep
	// their storage for the next scan to take.
	static constexpr size_t BlockSize = 256;
	std::vector<std::unique_ptr<Scan[]>> blocks_;
	FreeList<Scan *> free_records_;
	size_t records_ = 0, records_in_use_ = 0;
	std::vector<KeptSet> kept_sets_;
	std::array<FreeList<int32_t>, SizeClasses> free_kept_sets_;
	size_t sample_bytes_ = 0, pixel_bytes_ = 0; // Storage held, by records in use and free ones alike.
};

} // namespace vy_brm
