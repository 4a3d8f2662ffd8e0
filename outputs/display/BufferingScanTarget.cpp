#include "outputs/display/BufferingScanTarget.hpp"
#include "utility/HotInline.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace Outputs::Display;

// MARK: - Metrics.

void Metrics::announce_event(ScanTarget::Event event) {
	switch(event) {
	case ScanTarget::Event::EndVerticalRetrace:
		lines_this_frame = 0;
		break;
	case ScanTarget::Event::BeginVerticalRetrace:
		lines_per_frame[lines_per_frame_index] = lines_this_frame;
		lines_per_frame_index = (lines_per_frame_index + 1) % lines_per_frame.size();
		break;
	case ScanTarget::Event::EndHorizontalRetrace:
		++lines_this_frame;
		break;
	default:
		break;
	}
}

void Metrics::announce_draw_status(size_t, double, bool complete) {
	std::atomic<int32_t> &counted = complete ? frames_drawn : frames_missed;
	std::atomic<int32_t> &other = complete ? frames_missed : frames_drawn;

	const int32_t total = counted.fetch_add(1) + 1 + other.load();
	if(total > 200) {
		const int32_t remaining = other.fetch_sub(1) - 1;
		if(remaining < 0) {
			// The other count was already empty: take the excess from this one instead.
			counted.fetch_add(remaining);
			other.store(0);
		}
	}
}

// MARK: - Set-up.

BufferingScanTarget::BufferingScanTarget() {
	const uint64_t start = PointerSet{}.encode();
	submit_pointers_.store(start);
	read_pointers_.store(start);
}

void BufferingScanTarget::set_write_area(uint8_t *base, size_t max_sample_size) {
	std::lock_guard guard(producer_lock_);
	pending_setup_.write_area = base;
	pending_setup_.write_area_sample_capacity = max_sample_size;
	const uint64_t start = PointerSet{}.encode();
	read_pointers_.exchange(start);
	submit_pointers_.exchange(start);
	// The renderer attaches the area from its own thread; its read-ahead must restart with the rest, or
	// its next output area would run from a stale scan index all the way round the ring.
	read_ahead_pointers_ = PointerSet{};
	line_metadata_read_ = line_metadata_write_;
	// The producer's own positions restart when it adopts the area, before it can publish anything more.
	restart_pending_ = true;
	setup_changed_.store(true, std::memory_order_release);
}

void BufferingScanTarget::set_scan_buffer(Scan *buffer, size_t count) {
	std::lock_guard guard(producer_lock_);
	pending_setup_.scan_buffer = buffer;
	// Indices travel as 16-bit values in the pointer sets.
	pending_setup_.scan_buffer_size = count > 65536 ? 65536 : count;
	setup_changed_.store(true, std::memory_order_release);
}

void BufferingScanTarget::set_line_buffer(Line *buffer, size_t count) {
	std::lock_guard guard(producer_lock_);
	pending_setup_.line_buffer = buffer;
	pending_setup_.line_buffer_size = count > 65536 ? 65536 : count;
	setup_changed_.store(true, std::memory_order_release);
}

void BufferingScanTarget::adopt_pending_setup() {
	std::lock_guard guard(producer_lock_);
	adopt_pending_setup_locked();
}

void BufferingScanTarget::adopt_pending_setup_locked() {
	setup_ = pending_setup_;
	if(restart_pending_) {
		restart_pending_ = false;
		write_pointers_ = PointerSet{};
		allocation_has_failed_ = true;
		data_is_allocated_ = false;
		vended_scan_ = nullptr;
	}
	setup_changed_.store(false, std::memory_order_relaxed);
}

// MARK: - Producer.

void BufferingScanTarget::set_modals(Modals modals) {
	std::lock_guard consumer(consumer_lock_);
	// Samples already in the write area were written at the old size; once the machine starts writing at
	// a different size nothing can be allocated until the renderer has collected the new modals and sized
	// its write area for them, or a wider sample would run past the end of the area.
	if(size_for_data_type(modals.input_data_type) != data_type_size_) {
		std::lock_guard producer(producer_lock_);
		data_type_size_ = 0;
	}
	modals_ = modals;
	modals_are_dirty_ = true;
}

VYBRM_HOT_INLINE BufferingScanTarget::Scan *BufferingScanTarget::take_scan_slot() {
	if(allocation_has_failed_ || !setup_.scan_buffer || !setup_.scan_buffer_size) {
		allocation_has_failed_ = true;
		return nullptr;
	}

	const PointerSet read = PointerSet::decode(read_pointers_.load(std::memory_order_acquire));
	size_t next = size_t(write_pointers_.scan) + 1;
	if(next == setup_.scan_buffer_size) next = 0;
	if(next == read.scan) {
		ring_was_full_ = true;
		allocation_failed();
		return nullptr;
	}

	Scan *const slot = &setup_.scan_buffer[write_pointers_.scan];
	write_pointers_.scan = uint16_t(next);
	++provided_scans_;
	slot->line = write_pointers_.line;
	return slot;
}

VYBRM_HOT_INLINE void BufferingScanTarget::complete_scan(Scan &slot) {
	slot.data_y = uint16_t(row(vended_write_area_pointer_));
	slot.line = write_pointers_.line;
	const auto offset = uint16_t(column(vended_write_area_pointer_));
	slot.scan.end_points[0].data_offset = uint16_t(slot.scan.end_points[0].data_offset + offset);
	slot.scan.end_points[1].data_offset = uint16_t(slot.scan.end_points[1].data_offset + offset);
}

ScanTarget::Scan *BufferingScanTarget::begin_scan() {
	adopt_setup();
	vended_scan_ = take_scan_slot();
	return vended_scan_ ? &vended_scan_->scan : nullptr;
}

void BufferingScanTarget::end_scan() {
	// A restart since begin_scan dropped the scan vended; it is not completed.
	adopt_setup();
	if(!vended_scan_) return;
	complete_scan(*vended_scan_);
	vended_scan_ = nullptr;
}

uint8_t *BufferingScanTarget::begin_data(size_t required_length, size_t required_alignment) {
	adopt_setup();
	if(allocation_has_failed_) return nullptr;

	const size_t sample_size = data_type_size_;
	if(!setup_.write_area || !sample_size || sample_size > setup_.write_area_sample_capacity) {
		allocation_failed();
		return nullptr;
	}
	if(!required_alignment) required_alignment = 1;

	// A guard sample before the data and one after it, all within a single row.
	const uint32_t position = write_pointers_.write_area;
	size_t start = column(position) + 1;
	if(required_alignment > 1) start = ((start + required_alignment - 1) / required_alignment) * required_alignment;
	size_t end = start + required_length + 1;
	uint32_t target_row = row(position);
	if(end > WriteAreaWidth) {
		start = required_alignment;
		end = required_length + required_alignment + 1;
		target_row = (target_row + 1) & (WriteAreaHeight - 1);

		// A run longer than a row cannot be placed anywhere; on the last row it would run off the
		// end of the area.
		if(end > WriteAreaWidth) {
			allocation_failed();
			return nullptr;
		}
	}

	// Refuse rather than overrun samples the consumer has not released yet.
	const uint32_t read = PointerSet::decode(read_pointers_.load(std::memory_order_acquire)).write_area;
	const uint32_t end_position = pack(target_row, uint32_t(end));
	if(((end_position - read) & PositionMask) < ((position - read) & PositionMask)) {
		ring_was_full_ = true;
		allocation_failed();
		return nullptr;
	}

	data_is_allocated_ = true;
	vended_length_ = required_length;
	vended_write_area_pointer_ = write_pointers_.write_area = pack(target_row, uint32_t(start));
	return setup_.write_area + sample_size * vended_write_area_pointer_;
}

VYBRM_HOT_INLINE void BufferingScanTarget::commit_data(size_t actual_length) {
	if(!data_is_allocated_) return;
	data_is_allocated_ = false;
	if(allocation_has_failed_) return;

	// Never commit more than was granted: the guard after a longer run could land beyond the area.
	if(actual_length > vended_length_) actual_length = vended_length_;

	const size_t sample_size = data_type_size_;
	if(actual_length && sample_size) {
		// Copy the end samples into the guards so that filtering across a run's ends reads nothing foreign.
		// Samples are one, two or four bytes: each size copied as one word.
		uint8_t *const first = setup_.write_area + sample_size * write_pointers_.write_area;
		uint8_t *const last = first + (actual_length - 1) * sample_size;
		const auto guard = [&](size_t size) {
			memcpy(first - size, first, size);
			memcpy(last + size, last, size);
		};
		if(sample_size == 1) {
			guard(1);
		} else if(sample_size == 4) {
			guard(4);
		} else if(sample_size == 2) {
			guard(2);
		} else {
			for(size_t byte = 0; byte < sample_size; ++byte) {
				(first - sample_size)[byte] = first[byte];
				(last + sample_size)[byte] = last[byte];
			}
		}
	}
	write_pointers_.write_area = uint32_t((write_pointers_.write_area + actual_length + 1) & PositionMask);
}

void BufferingScanTarget::end_data(size_t actual_length) {
	// A restart since begin_data dropped the run granted; nothing of it is committed.
	adopt_setup();
	commit_data(actual_length);
}

void BufferingScanTarget::end_data_and_scan(size_t actual_length, const ScanTarget::Scan &scan) {
	adopt_setup();
	commit_data(actual_length);
	vended_scan_ = nullptr;
	if(Scan *const slot = take_scan_slot()) {
		slot->scan = scan;
		complete_scan(*slot);
	}
}

void BufferingScanTarget::abandon_output() {
	adopt_setup();
	allocation_has_failed_ = true;
	vended_scan_ = nullptr;
}

void BufferingScanTarget::report_preferences(Delegate &delegate) {
	Preferences preferences;
	preferences.levelled_scans_a = preferences.levelled_scans_b = true;
	delegate.receive_preferences(preferences);
}

void BufferingScanTarget::frame_did_end(const ScanTarget::Scan::EndPoint &location) {
	const PointerSet submitted = PointerSet::decode(submit_pointers_.load(std::memory_order_relaxed));
	LineMetadata &metadata = line_metadata_[line_metadata_write_];
	metadata.first_scan = submitted.scan;
	metadata.first_line = submitted.line;
	metadata.previous_frame_was_complete = frame_is_complete_;
	metadata.is_interlaced = is_interlaced_;
	metadata.field_parity = field_parity_;
	field_parity_ = 1 - field_parity_;
	frame_is_complete_ = true;

	// A consumer 60 frames behind loses the oldest boundary, not data.
	line_metadata_write_ = uint16_t((line_metadata_write_ + 1) % LineMetadataCount);
	if(line_metadata_write_ == line_metadata_read_) {
		line_metadata_read_ = uint16_t((line_metadata_read_ + 1) % LineMetadataCount);
	}

	frame_ends_[frame_end_index_] = FramePosition{location.x, location.y};
	frame_end_index_ = (frame_end_index_ + 1) % frame_ends_.size();

	// Frames that all end in one place are progressive; frames ending alternately in two places are
	// the two fields of an interlaced picture. Anything else leaves the verdict as it was.
	const auto close = [](const FramePosition &a, const FramePosition &b) {
		return std::abs(int(a.x) - int(b.x)) <= 100 && std::abs(int(a.y) - int(b.y)) <= 100;
	};
	bool all_close = true;
	for(size_t c = 1; c < frame_ends_.size(); c++)
		all_close &= close(frame_ends_[c - 1], frame_ends_[c]);
	if(all_close) {
		is_interlaced_ = false;
		return;
	}
	bool alternate_close = true;
	for(size_t c = 2; c < frame_ends_.size(); c++)
		alternate_close &= close(frame_ends_[c - 2], frame_ends_[c]);
	if(alternate_close) is_interlaced_ = true;
}

void BufferingScanTarget::announce(Event event, bool is_visible, const ScanTarget::Scan::EndPoint &location, uint8_t) {
	std::lock_guard guard(producer_lock_);
	if(setup_changed_.load(std::memory_order_relaxed)) adopt_pending_setup_locked();
	metrics.announce_event(event);

	if(event == Event::EndVerticalRetrace) frame_did_end(location);
	if(is_visible == output_is_visible_) return;
	output_is_visible_ = is_visible;

	const PointerSet read = PointerSet::decode(read_pointers_.load(std::memory_order_acquire));
	if(is_visible) {
		// A line begins; this is the only place a failed allocation is forgiven.
		if(!setup_.line_buffer || !setup_.line_buffer_size) {
			allocation_has_failed_ = true;
			return;
		}
		const size_t next = (size_t(write_pointers_.line) + 1) % setup_.line_buffer_size;
		allocation_has_failed_ = next == read.line;
		ring_was_full_ = allocation_has_failed_;
		if(!allocation_has_failed_) {
			Line &line = setup_.line_buffer[write_pointers_.line];
			line.end_points[0].x = location.x;
			line.end_points[0].y = location.y;
			line.end_points[0].cycles_since_end_of_horizontal_retrace = location.cycles_since_end_of_horizontal_retrace;
			line.line = write_pointers_.line;
			provided_scans_ = 0;
		}
		return;
	}

	// The line ends: publish all of it or none of it.
	if(!allocation_has_failed_ && provided_scans_) {
		Line &line = setup_.line_buffer[write_pointers_.line];
		line.end_points[1].x = location.x;
		line.end_points[1].y = location.y;
		line.end_points[1].cycles_since_end_of_horizontal_retrace = location.cycles_since_end_of_horizontal_retrace;
		write_pointers_.line = uint16_t((size_t(write_pointers_.line) + 1) % setup_.line_buffer_size);
		submit_pointers_.store(write_pointers_.encode(), std::memory_order_release);
	} else {
		write_pointers_ = PointerSet::decode(submit_pointers_.load(std::memory_order_relaxed));
		if(allocation_has_failed_) frame_is_complete_ = false;
		if(ring_was_full_) metrics.lines_lost.fetch_add(1, std::memory_order_relaxed);
	}
	ring_was_full_ = false;
}

// MARK: - Consumer.

const ScanTarget::Modals *BufferingScanTarget::get_new_modals() {
	if(!modals_are_dirty_) return nullptr;
	modals_are_dirty_ = false;
	{
		std::lock_guard guard(producer_lock_);
		data_type_size_ = size_for_data_type(modals_.input_data_type);
	}
	return &modals_;
}

BufferingScanTarget::OutputArea BufferingScanTarget::get_output_area() {
	OutputArea area;
	PointerSet submitted;
	{
		// The frame-boundary ring is shared with the producer, which may drop its oldest entry; taking the
		// boundaries and the submit position together guarantees every boundary handed out lies within
		// the area handed out.
		std::lock_guard guard(producer_lock_);
		submitted = PointerSet::decode(submit_pointers_.load(std::memory_order_acquire));
		area.start.line_metadata = line_metadata_read_;
		area.end.line_metadata = line_metadata_write_;
		line_metadata_read_ = line_metadata_write_;
	}

	area.start.write_area_x = int32_t(column(read_ahead_pointers_.write_area));
	area.start.write_area_y = int32_t(row(read_ahead_pointers_.write_area));
	area.start.scan = read_ahead_pointers_.scan;
	area.start.line = read_ahead_pointers_.line;

	area.end.write_area_x = int32_t(column(submitted.write_area));
	area.end.write_area_y = int32_t(row(submitted.write_area));
	area.end.scan = submitted.scan;
	area.end.line = submitted.line;

	read_ahead_pointers_ = submitted;
	return area;
}

void BufferingScanTarget::complete_output_area(const OutputArea &area) {
	PointerSet read;
	read.write_area = pack(uint32_t(area.end.write_area_y), uint32_t(area.end.write_area_x));
	read.scan = uint16_t(area.end.scan);
	read.line = uint16_t(area.end.line);
	read_pointers_.store(read.encode(), std::memory_order_release);
}

BufferingScanTarget::LineMetadata BufferingScanTarget::line_metadata(size_t index) {
	std::lock_guard guard(producer_lock_);
	return line_metadata_[index % LineMetadataCount];
}
