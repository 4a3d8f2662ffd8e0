#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "outputs/display/BufferingScanTarget.hpp"

using Outputs::Display::BufferingScanTarget;
using Outputs::Display::InputDataType;
using Event = Outputs::Display::ScanTarget::Event;
using EndPoint = Outputs::Display::ScanTarget::Scan::EndPoint;

namespace {

constexpr size_t AreaSamples = 2048 * 2048;

// A buffering target with its rings and a one-byte-per-sample write area, as a renderer would set it up.
struct Buffers {
	explicit Buffers(size_t scan_count = 64, size_t line_count = 16, InputDataType type = InputDataType::LUMINANCE8)
	    : target(std::make_unique<BufferingScanTarget>()), scans(scan_count), lines(line_count),
	      area(AreaSamples * Outputs::Display::size_for_data_type(type)) {
		target->set_scan_buffer(scans.data(), scans.size());
		target->set_line_buffer(lines.data(), lines.size());
		Outputs::Display::ScanTarget::Modals modals;
		modals.input_data_type = type;
		target->set_modals(modals);
		target->get_new_modals();
		target->set_write_area(area.data(), Outputs::Display::size_for_data_type(type));
	}

	static EndPoint at(uint16_t x, uint16_t y) { return EndPoint{x, y, 0, 0, 0}; }
	void begin_line(uint16_t y = 0) { target->announce(Event::EndHorizontalRetrace, true, at(0, y), 0); }
	void end_line(uint16_t y = 0) { target->announce(Event::BeginHorizontalRetrace, false, at(1000, y), 0); }
	void end_frame(uint16_t x = 0, uint16_t y = 0) { target->announce(Event::EndVerticalRetrace, false, at(x, y), 0); }

	// Column and row of a pointer into the write area.
	std::pair<size_t, size_t> place(const uint8_t *pointer, size_t sample_size = 1) const {
		const size_t index = size_t(pointer - area.data()) / sample_size;
		return {index % 2048, index / 2048};
	}

	// One scan over a run of samples of the given length.
	bool scan_run(size_t length, uint8_t value = 0x55) {
		uint8_t *const data = target->begin_data(length, 1);
		if(!data) return false;
		std::fill(data, data + length, value);
		target->end_data(length);
		auto *const scan = target->begin_scan();
		if(!scan) return false;
		scan->end_points[0] = at(0, 0);
		scan->end_points[1] = at(100, 0);
		scan->end_points[1].data_offset = uint16_t(length);
		target->end_scan();
		return true;
	}

	// One line of `scans` numbered scans, as the threaded tests write them: scan k of line `line` runs over
	// min_length + (line * 37 + k * 101) % spread samples, every one of them line * scans + k, and is placed
	// at column k of row `line`, so a consumer can tell from a scan's end points what its samples must be.
	void produce_line(int line, int scans, size_t min_length, size_t spread) {
		begin_line(uint16_t(line));
		for(int k = 0; k < scans; k++) {
			const size_t length = min_length + size_t((line * 37 + k * 101) % spread);
			uint8_t *const data = target->begin_data(length, 1);
			if(data) std::fill(data, data + length, uint8_t(line * scans + k));
			target->end_data(length);
			if(auto *const scan = target->begin_scan()) {
				scan->end_points[0] = at(uint16_t(k), uint16_t(line));
				scan->end_points[1] = at(uint16_t(k), uint16_t(line));
				scan->end_points[1].data_offset = uint16_t(length);
				target->end_scan();
			}
		}
		end_line(uint16_t(line));
	}

	// Hands everything published so far back, as a consumer that has drawn it.
	BufferingScanTarget::OutputArea consume() {
		std::lock_guard guard(target->modals_lock());
		const auto area_taken = target->get_output_area();
		target->complete_output_area(area_taken);
		return area_taken;
	}

	std::unique_ptr<BufferingScanTarget> target;
	std::vector<BufferingScanTarget::Scan> scans;
	std::vector<BufferingScanTarget::Line> lines;
	std::vector<uint8_t> area;
};

} // namespace

TEST(BufferingScanTarget, WriteAreaPlacementAndGuards) {
	Buffers b;
	// Nothing is allocated until a line begins after the area is attached.
	EXPECT_EQ(b.target->begin_data(10, 1), nullptr);
	b.target->end_data(10);

	b.begin_line();
	uint8_t *data = b.target->begin_data(10, 1);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(b.place(data), std::make_pair(size_t(2), size_t(0)));
	for(int c = 0; c < 10; c++)
		data[c] = uint8_t(c + 1);
	b.target->end_data(10);
	EXPECT_EQ(b.area[1], 1);   // First sample copied into the guard before.
	EXPECT_EQ(b.area[12], 10); // Last into the guard after.

	// The next run starts after its own guard, rounded up to its alignment.
	data = b.target->begin_data(4, 8);
	EXPECT_EQ(b.place(data), std::make_pair(size_t(16), size_t(0)));
	b.target->end_data(4);

	// A run that would pass the end of the row moves to the next, leaving a guard at alignment - 1.
	data = b.target->begin_data(2040, 4);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(b.place(data), std::make_pair(size_t(4), size_t(1)));
	data[0] = 0xaa;
	data[2039] = 0xbb;
	b.target->end_data(2040);
	EXPECT_EQ(b.area[2048 + 3], 0xaa);
	EXPECT_EQ(b.area[2048 + 4 + 2040], 0xbb);

	// A claim of more samples than were granted commits only what was granted.
	data = b.target->begin_data(8, 1);
	ASSERT_NE(data, nullptr);
	const auto [column, row] = b.place(data);
	b.target->end_data(5000);
	EXPECT_EQ(b.place(b.target->begin_data(1, 1)), std::make_pair(column + 8 + 2, row));
}

// A run longer than a row has nowhere to go: refused, rather than written across following rows or, from
// the last row, past the end of the area.
TEST(BufferingScanTarget, RefusesRunsLongerThanARow) {
	Buffers b;
	b.begin_line();
	EXPECT_EQ(b.target->begin_data(2047, 1), nullptr);
	b.end_line();

	// Fill rows until the write position reaches the last-but-one row, releasing each line as a consumer would.
	for(int row = 0; row < 2046; row++) {
		b.begin_line();
		ASSERT_TRUE(b.scan_run(2000)) << row;
		b.end_line();
		b.consume();
	}
	b.begin_line();
	EXPECT_EQ(b.place(b.target->begin_data(100, 1)).second, 2046u);
	b.target->end_data(100);
	// Would move to the last row and run 5000 samples past its end.
	EXPECT_EQ(b.target->begin_data(5000, 1), nullptr);
	b.end_line();
	b.consume();

	// Failures are forgiven at the next line, which starts where the rolled-back one did; the last row
	// is usable and the area then wraps to its first.
	b.begin_line();
	const uint8_t *data = b.target->begin_data(2045, 1);
	EXPECT_EQ(b.place(data), std::make_pair(size_t(1), size_t(2046)));
	b.target->end_data(2045);
	data = b.target->begin_data(100, 1);
	EXPECT_EQ(b.place(data), std::make_pair(size_t(1), size_t(2047)));
	b.target->end_data(100);
	data = b.target->begin_data(2000, 1);
	EXPECT_EQ(b.place(data), std::make_pair(size_t(1), size_t(0)));
}

TEST(BufferingScanTarget, RefusesDataThatWouldOverrunUnreadSamples) {
	Buffers b;
	// With nothing read, the producer may fill the area but not lap the reader.
	int granted = 0;
	for(int line = 0; line < 2100; line++) {
		b.begin_line();
		if(b.scan_run(2000)) ++granted;
		b.end_line();
		if(line % 14 == 0) b.consume();
		if(line == 20) break;
	}
	// Stop consuming: eventually every request is refused.
	int refused = 0;
	for(int line = 0; line < 2100; line++) {
		b.begin_line();
		if(!b.scan_run(2000)) ++refused;
		b.end_line();
	}
	EXPECT_GT(granted, 0);
	EXPECT_GT(refused, 0);
	EXPECT_LT(refused, 2100);
	// Each line refused is told of as lost.
	EXPECT_EQ(b.target->metrics.lines_lost, uint32_t(refused));
}

TEST(BufferingScanTarget, LinesArePublishedWholeOrNotAtAll) {
	Buffers b(8, 16);
	b.begin_line();
	ASSERT_TRUE(b.scan_run(10));
	ASSERT_TRUE(b.scan_run(10));
	// Mid-line, the consumer sees nothing.
	auto area = b.consume();
	EXPECT_EQ(area.start.scan, area.end.scan);
	b.end_line();
	area = b.consume();
	EXPECT_EQ(area.end.scan - area.start.scan, 2u);
	EXPECT_EQ(area.end.line - area.start.line, 1u);
	EXPECT_EQ(b.lines[0].end_points[1].x, 1000);
	EXPECT_EQ(b.scans[1].line, 0);

	// A line with no scans is rolled back without spoiling the frame.
	b.begin_line();
	b.end_line();
	b.end_frame();
	area = b.consume();
	EXPECT_EQ(area.start.line, area.end.line);
	EXPECT_TRUE(b.target->line_metadata(area.start.line_metadata).previous_frame_was_complete);
	EXPECT_EQ(b.target->metrics.lines_lost, 0u);

	// A ring of 8 scans holds 7 unread; the eighth fails and takes its whole line with it.
	b.begin_line();
	for(int c = 0; c < 7; c++)
		EXPECT_TRUE(b.scan_run(10)) << c;
	EXPECT_FALSE(b.scan_run(10));
	b.end_line();
	b.end_frame();
	area = b.consume();
	EXPECT_EQ(area.start.scan, area.end.scan);
	EXPECT_FALSE(b.target->line_metadata(area.start.line_metadata).previous_frame_was_complete);
	EXPECT_EQ(b.target->metrics.lines_lost, 1u) << "a line lost for want of room is counted";

	// The next line starts afresh.
	b.begin_line();
	EXPECT_TRUE(b.scan_run(10));
	b.end_line();
	EXPECT_EQ(b.consume().end.scan, area.end.scan + 1);
	EXPECT_EQ(b.target->metrics.lines_lost, 1u);

	// A full line ring loses the line too: one of 16 holds 15 unread.
	Buffers few_lines(64, 16);
	for(int line = 0; line < 16; line++) {
		few_lines.begin_line();
		EXPECT_EQ(few_lines.scan_run(10), line < 15) << line;
		few_lines.end_line();
	}
	EXPECT_EQ(few_lines.target->metrics.lines_lost, 1u);
}

TEST(BufferingScanTarget, FrameBoundaries) {
	Buffers b;
	// Sixty frame ends with no consumer: the oldest boundary is dropped, the newest 59 remain.
	for(int frame = 0; frame < 60; frame++)
		b.end_frame();
	const auto area = b.consume();
	EXPECT_EQ((area.end.line_metadata + 60 - area.start.line_metadata) % 60, 59u);

	// Parity alternates frame by frame.
	const int32_t parity = b.target->line_metadata(area.start.line_metadata).field_parity;
	EXPECT_EQ(b.target->line_metadata(area.start.line_metadata + 1).field_parity, 1 - parity);

	// Sixteen frames ending in one place are progressive; ending alternately 150 apart, interlaced.
	for(int frame = 0; frame < 16; frame++)
		b.end_frame(500, 60000);
	EXPECT_FALSE(b.target->is_interlaced());
	for(int frame = 0; frame < 16; frame++)
		b.end_frame(500, uint16_t(frame & 1 ? 60150 : 60000));
	EXPECT_TRUE(b.target->is_interlaced());
	b.end_frame(500, 60000);
	EXPECT_TRUE(b.target->line_metadata(b.consume().end.line_metadata + 59).is_interlaced);
}

// A run's samples and its one scan taken in one call leave the target, its rings and its write area exactly
// as the three calls would, through lines that fill the scan ring, runs the write area refuses, claims of
// more samples than were granted and scans given with no new data.
TEST(BufferingScanTarget, DataAndScanInOneCallMatchTheThreeCalls) {
	Buffers three(48, 8), one(48, 8);
	int refused = 0, granted = 0;
	for(int line = 0; line < 400; line++) {
		three.begin_line(uint16_t(line));
		one.begin_line(uint16_t(line));
		for(int k = 0; k < 1 + line % 7; k++) {
			const size_t length = 1 + size_t((line * 131 + k * 57) % 700);
			const bool new_data = (line + k) % 5 != 0;
			const size_t claimed = (line + k) % 11 ? length : length + 9;
			Outputs::Display::ScanTarget::Scan scan{};
			scan.end_points[0] = Buffers::at(uint16_t(k * 100), uint16_t(line));
			scan.end_points[0].data_offset = uint16_t(k);
			scan.end_points[0].composite_angle = int16_t(-line);
			scan.end_points[1] = Buffers::at(uint16_t(k * 100 + 50), uint16_t(line));
			scan.end_points[1].data_offset = uint16_t(length);
			scan.end_points[1].cycles_since_end_of_horizontal_retrace = uint16_t(k * 3);
			scan.composite_amplitude = uint8_t(line);

			if(new_data) {
				uint8_t *const a = three.target->begin_data(length, 1 + size_t(k % 3));
				uint8_t *const b = one.target->begin_data(length, 1 + size_t(k % 3));
				ASSERT_EQ(a != nullptr, b != nullptr) << "line " << line << ", run " << k;
				if(a) {
					std::fill(a, a + length, uint8_t(line + k));
					std::fill(b, b + length, uint8_t(line + k));
					++granted;
				} else {
					++refused;
				}
			}
			three.target->end_data(claimed);
			if(auto *const room = three.target->begin_scan()) {
				*room = scan;
				three.target->end_scan();
			}
			one.target->end_data_and_scan(claimed, scan);
		}
		three.end_line(uint16_t(line));
		one.end_line(uint16_t(line));
		// Drawn for ten lines, then not for twenty, which fills the rings.
		if((line / 10) % 3 == 0) {
			const auto a = three.consume(), b = one.consume();
			ASSERT_EQ(a.end.scan, b.end.scan) << "line " << line;
			ASSERT_EQ(a.end.line, b.end.line) << "line " << line;
			ASSERT_EQ(a.end.write_area_x, b.end.write_area_x) << "line " << line;
			ASSERT_EQ(a.end.write_area_y, b.end.write_area_y) << "line " << line;
		}
	}
	EXPECT_GT(granted, 0);
	EXPECT_GT(refused, 0);
	EXPECT_EQ(0, std::memcmp(three.scans.data(), one.scans.data(), three.scans.size() * sizeof(three.scans[0])));
	EXPECT_EQ(0, std::memcmp(three.lines.data(), one.lines.data(), three.lines.size() * sizeof(three.lines[0])));
	EXPECT_TRUE(three.area == one.area);
}

// A machine that changes to a wider sample format must not be given room until the renderer has
// collected the change and sized its write area for it.
TEST(BufferingScanTarget, SampleSizeChangeWaitsForTheRenderer) {
	Buffers b;
	b.begin_line();
	ASSERT_TRUE(b.scan_run(10));

	Outputs::Display::ScanTarget::Modals modals;
	modals.input_data_type = InputDataType::RED8_GREEN8_BLUE8;
	b.target->set_modals(modals);
	EXPECT_EQ(b.target->begin_data(10, 1), nullptr);
	b.end_line();

	// Collected, but the area attached is still one byte per sample.
	{
		std::lock_guard guard(b.target->modals_lock());
		ASSERT_NE(b.target->get_new_modals(), nullptr);
	}
	b.begin_line();
	EXPECT_EQ(b.target->begin_data(10, 1), nullptr);
	b.end_line();

	std::vector<uint8_t> wide(AreaSamples * 4);
	b.target->set_write_area(wide.data(), 4);
	b.begin_line();
	uint8_t *const data = b.target->begin_data(10, 1);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(data, wide.data() + 2 * 4);
	b.target->end_data(10);
	b.end_line();

	// Re-attaching restarts the consumer too: its next area starts from the beginning.
	const auto area = b.consume();
	EXPECT_EQ(area.start.scan, 0u);
	EXPECT_EQ(area.start.write_area_x, 1);
}

// The emulation thread produces lines of runs whose samples all carry the line's number; the render thread
// takes what is published. Every line it sees must be whole (all its scans, all their samples and guards)
// and lines must arrive in order; lines may be dropped when the consumer falls behind, but never torn.
TEST(BufferingScanTargetThreaded, ProducerAndConsumer) {
	Buffers b(512, 64);
	constexpr int Lines = 20000, ScansPerLine = 3;
	std::atomic<bool> done{false};
	std::atomic<int> areas_taken{0};

	std::thread producer([&] {
		int areas_at_checkpoint = 0;
		for(int line = 0; line < Lines; line++) {
			b.produce_line(line, ScansPerLine, 50, 700);
			if(line % 300 == 299) b.end_frame();

			// Now and then let the consumer catch up, so the two really interleave however they are scheduled.
			if(line % 250 == 249) {
				const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
				while(areas_taken == areas_at_checkpoint && std::chrono::steady_clock::now() < deadline) {
					std::this_thread::yield();
				}
				areas_at_checkpoint = areas_taken;
			}
		}
		done = true;
	});

	int previous_line = -1, lines_seen = 0, scans_in_line = 0;
	bool failed = false;
	const auto check_area = [&](const BufferingScanTarget::OutputArea &area) {
		for(size_t index = area.start.scan; index != area.end.scan && !failed; index = (index + 1) % b.scans.size()) {
			const auto &stored = b.scans[index];
			const int line = stored.scan.end_points[0].y;
			const int k = stored.scan.end_points[0].x;
			if(k == 0) {
				if(scans_in_line != 0 && scans_in_line != ScansPerLine) failed = true;
				if(line <= previous_line) failed = true;
				previous_line = line;
				scans_in_line = 0;
				++lines_seen;
			}
			if(line != previous_line || k != scans_in_line) failed = true;
			++scans_in_line;

			const uint8_t expected = uint8_t(line * 3 + k);
			const uint8_t *const row = b.area.data() + size_t(stored.data_y) * 2048;
			const size_t first = stored.scan.end_points[0].data_offset, last = stored.scan.end_points[1].data_offset;
			for(size_t column = first - 1; column <= last; column++) {
				if(row[column] != expected) failed = true;
			}
		}
	};

	while(!failed) {
		const bool finished = done;
		std::lock_guard guard(b.target->modals_lock());
		const auto area = b.target->get_output_area();
		check_area(area);
		b.target->complete_output_area(area);
		if(area.start.scan != area.end.scan) ++areas_taken;
		if(finished) break;
		std::this_thread::yield();
	}
	producer.join();

	EXPECT_FALSE(failed) << "torn or out-of-order line after line " << previous_line;
	EXPECT_EQ(scans_in_line, ScansPerLine);
	EXPECT_GE(lines_seen, Lines / 250);
}

// The renderer attaches a new write area from its own thread (as it does when the sample size changes) while
// the machine produces. A line under way then is dropped whole; no line is published with samples left in
// the area it had before, and lines begun afterwards are published into the new one.
TEST(BufferingScanTargetThreaded, WriteAreaAttachedWhileProducing) {
	Buffers b(512, 64);
	std::vector<uint8_t> second(AreaSamples);
	constexpr int Lines = 6000;
	std::atomic<bool> done{false};

	const auto produce_line = [&](int line) { b.produce_line(line, 2, 20, 300); };
	std::thread producer([&] {
		for(int line = 0; line < Lines; line++)
			produce_line(line);
		done = true;
	});

	// Checks every scan of an area against the write area attached when it was taken.
	uint8_t *attached = b.area.data();
	int lines_seen = 0;
	bool failed = false;
	const auto check_area = [&](const BufferingScanTarget::OutputArea &area) {
		for(size_t index = area.start.scan; index != area.end.scan; index = (index + 1) % b.scans.size()) {
			const auto &stored = b.scans[index];
			const int line = stored.scan.end_points[0].y, k = stored.scan.end_points[0].x;
			lines_seen += k == 0;
			const uint8_t expected = uint8_t(line * 2 + k);
			const uint8_t *const row = attached + size_t(stored.data_y) * 2048;
			const size_t first = stored.scan.end_points[0].data_offset, last = stored.scan.end_points[1].data_offset;
			for(size_t column = first - 1; column <= last; column++)
				failed |= row[column] != expected;
		}
	};

	for(int round = 0; !failed; round++) {
		const bool finished = done;
		std::lock_guard guard(b.target->modals_lock());
		const auto area = b.target->get_output_area();
		check_area(area);
		b.target->complete_output_area(area);
		if(finished) break;
		if(round % 3 == 2) {
			attached = attached == b.area.data() ? second.data() : b.area.data();
			b.target->set_write_area(attached, 1);
		}
		std::this_thread::yield();
	}
	producer.join();
	EXPECT_FALSE(failed) << "a line was published with samples from another write area";

	// Once the producer has finished, a new area is attached and one more line produced: it arrives whole.
	attached = attached == b.area.data() ? second.data() : b.area.data();
	b.target->set_write_area(attached, 1);
	lines_seen = 0;
	produce_line(Lines);
	check_area(b.consume());
	EXPECT_FALSE(failed);
	EXPECT_EQ(lines_seen, 1);
}

// The drawn and missed counts describe roughly the latest 200 renderer updates.
TEST(BufferingScanTargetMetrics, DrawStatusCountsRecentUpdates) {
	Outputs::Display::Metrics metrics;
	for(int c = 0; c < 250; c++)
		metrics.announce_draw_status(312, 0.01, true);
	EXPECT_EQ(metrics.frames_drawn, 200);
	EXPECT_EQ(metrics.frames_missed, 0);
	for(int c = 0; c < 50; c++)
		metrics.announce_draw_status(312, 0.01, false);
	EXPECT_EQ(metrics.frames_drawn, 150);
	EXPECT_EQ(metrics.frames_missed, 50);
}
