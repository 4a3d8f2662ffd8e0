#pragma once

// The ZX80 and ZX81 have no video hardware that reads memory: the processor's own fetches make the
// picture (see the machine). What is left for this class is packing the machine's sync changes and
// pattern bytes into CRT spans. Time is counted in half-cycles of the 3.25 MHz processor clock, so one
// CRT cycle is one half-cycle and one pixel lasts one half-cycle.
//
// The class is a template over its CRT only so that tests can watch the spans it emits; the machine
// uses `Video`, over the real CRT.

#include "outputs/CRT/CRT.hpp"
#include "outputs/display/DisplayType.hpp"
#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Sinclair::ZX8081 {

template <typename CRTT> class VideoBase {
public:
	// Samples per buffer asked of the scan target: forty pattern bytes.
	static constexpr size_t LineBufferLength = 320;
	static constexpr int CyclesPerLine = 414;

	VideoBase()
	    : crt_(CyclesPerLine, 1, Outputs::Display::VideoStandard::PAL50, Outputs::Display::InputDataType::LUMINANCE1) {
		crt_.set_display_type(Outputs::Display::DisplayType::CompositeMonochrome);
		crt_.set_fixed_framing(Outputs::Display::Rect(0.1f, 0.1f, 0.8f, 0.8f));
	}

	// Time only accumulates; output is made at sync changes, pixel bytes and flushes.
	void run_for(HalfCycles duration) { time_since_update_ += duration.as<int64_t>(); }

	void set_sync(bool sync) {
		if(sync == sync_) return;
		flush(sync);
		sync_ = sync;
	}

	// Eight pixels, most significant bit first.
	void output_byte(uint8_t byte) {
		if(sync_) return;
		flush(false);

		if(!line_) {
			open_line();
			if(!line_) return;
		}
		if(size_t(write_pointer_ - line_) == LineBufferLength) {
			crt_.output_data(clamp(int64_t(LineBufferLength)), LineBufferLength);
			time_since_update_ -= int64_t(LineBufferLength);
			open_line();
			if(!line_) return;
		}

		for(int bit = 0; bit < 8; ++bit) {
			write_pointer_[bit] = byte & (0x80 >> bit);
		}
		write_pointer_ += 8;
	}

	void flush() { flush(sync_); }

	void set_scan_target(Outputs::Display::ScanTarget *target) { crt_.set_scan_target(target); }

	// The CRT counts half-cycles; callers expect processor cycles.
	Outputs::Display::ScanStatus get_scan_status() const {
		Outputs::Display::ScanStatus status = crt_.get_scan_status();
		status.field_duration *= 0.5;
		status.field_duration_gradient *= 0.5;
		status.retrace_duration *= 0.5;
		return status;
	}

	CRTT &crt() { return crt_; }

private:
	CRTT crt_;
	bool sync_ = false;
	uint8_t *line_ = nullptr;
	uint8_t *write_pointer_ = nullptr;
	int64_t time_since_update_ = 0;

	static int clamp(int64_t cycles) {
		return int(
		    std::clamp<int64_t>(cycles, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
	}

	void open_line() { line_ = write_pointer_ = crt_.begin_data(LineBufferLength, 1); }

	void flush(bool next_sync) {
		// The CRT is never handed a span of no length, nor the debt left by a buffer emitted early.
		if(sync_) {
			if(time_since_update_ > 0) crt_.output_sync(clamp(time_since_update_));
		} else {
			if(line_) {
				const int64_t samples = int64_t(write_pointer_ - line_);

				// Consecutive pattern bytes keep filling one buffer: pixels already written cover the
				// time so far, so nothing need be emitted yet.
				if(samples >= time_since_update_ && !next_sync) return;

				const int64_t data_length = std::max<int64_t>(std::min(samples, time_since_update_), 0);
				if(data_length) crt_.output_data(clamp(data_length), size_t(data_length));
				line_ = write_pointer_ = nullptr;
				time_since_update_ -= data_length;
			}

			// Anything not covered by pixels or sync is the white level.
			if(time_since_update_ > 0) {
				if(uint8_t *const level = crt_.begin_data(1, 1)) *level = 0xff;
				crt_.output_level(clamp(time_since_update_));
			}
		}
		time_since_update_ = 0;
	}
};

using Video = VideoBase<Outputs::CRT::CRT>;

} // namespace Sinclair::ZX8081
