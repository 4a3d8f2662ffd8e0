#pragma once

#include "outputs/display/ScanTarget.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

// A scan target that turns what a CRT draws back into pictures: each visible line becomes a row of samples
// indexed by input cycle since the end of horizontal retrace, each marked as coming from a data span (the
// chip's pixels) or a level span (its border). Frames end where vertical retrace begins.
//
// Every scan is rasterised as it ends, while the samples it refers to are still in the one buffer handed
// out by the latest begin_data.
class RasterCapture : public Outputs::Display::ScanTarget {
public:
	enum class Kind : uint8_t { None, Level, Data };
	struct Sample {
		uint32_t value = 0; // the sample's bytes, first byte lowest
		Kind kind = Kind::None;
	};
	using Line = std::vector<Sample>;
	using Frame = std::vector<Line>;

	// The most recent completed frames, oldest first.
	std::deque<Frame> frames;
	static constexpr size_t KeptFrames = 3;

	void set_modals(Modals modals) override {
		sample_size_ = Outputs::Display::size_for_data_type(modals.input_data_type);
	}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {
		const auto &start = scan_.end_points[0], &end = scan_.end_points[1];
		const int first = start.cycles_since_end_of_horizontal_retrace;
		const int last = end.cycles_since_end_of_horizontal_retrace;
		if(last <= first) return;
		if(line_.size() < size_t(last)) line_.resize(size_t(last));
		const int samples = end.data_offset - start.data_offset;
		for(int cycle = first; cycle < last; cycle++) {
			const size_t index = size_t(start.data_offset + (cycle - first) * samples / (last - first));
			Sample &sample = line_[size_t(cycle)];
			sample.kind = span_samples_ > 1 ? Kind::Data : Kind::Level;
			sample.value = 0;
			if(index < span_samples_ || span_samples_ == 1) {
				std::memcpy(&sample.value, &buffer_[std::min<size_t>(index, span_samples_ - 1) * sample_size_],
				            sample_size_);
			}
		}
	}
	uint8_t *begin_data(size_t required_length, size_t) override {
		if(buffer_.size() < required_length * 4) buffer_.resize(required_length * 4);
		return buffer_.data();
	}
	void end_data(size_t actual_length) override { span_samples_ = actual_length; }
	void abandon_output() override {}
	void submit() override {}
	void announce(Event event, bool, const Scan::EndPoint &, uint8_t) override {
		switch(event) {
		case Event::EndHorizontalRetrace:
			if(!line_.empty()) frame_.push_back(std::move(line_));
			line_.clear();
			break;
		case Event::BeginVerticalRetrace:
			if(!line_.empty()) frame_.push_back(std::move(line_));
			line_.clear();
			if(!frame_.empty()) frames.push_back(std::move(frame_));
			frame_.clear();
			if(frames.size() > KeptFrames) frames.pop_front();
			break;
		default:
			break;
		}
	}
	void report_preferences(Delegate &) override {}

	// MARK: - Reading pictures back.

	// The rectangle covered by data spans in the latest frame, as rows of sample values.
	std::vector<std::vector<uint32_t>> data_area() const {
		std::vector<std::vector<uint32_t>> area;
		if(frames.empty()) return area;
		const Frame &frame = frames.back();
		size_t top = frame.size(), bottom = 0, left = SIZE_MAX, right = 0;
		for(size_t y = 0; y < frame.size(); y++) {
			for(size_t x = 0; x < frame[y].size(); x++) {
				if(frame[y][x].kind != Kind::Data) continue;
				top = std::min(top, y);
				bottom = std::max(bottom, y + 1);
				left = std::min(left, x);
				right = std::max(right, x + 1);
			}
		}
		for(size_t y = top; y < bottom; y++) {
			std::vector<uint32_t> row;
			for(size_t x = left; x < right; x++)
				row.push_back(x < frame[y].size() ? frame[y][x].value : 0);
			area.push_back(std::move(row));
		}
		return area;
	}

	// Every distinct value of level samples in the latest frame: what the border showed.
	std::vector<uint32_t> level_values() const {
		std::vector<uint32_t> values;
		if(frames.empty()) return values;
		for(const auto &line : frames.back()) {
			for(const auto &sample : line) {
				if(sample.kind == Kind::Level &&
				   std::find(values.begin(), values.end(), sample.value) == values.end()) {
					values.push_back(sample.value);
				}
			}
		}
		return values;
	}

	// Rows of a picture as text, one character per sample through `legend`; '?' for anything not in it.
	static std::vector<std::string> as_text(const std::vector<std::vector<uint32_t>> &area,
	                                        const std::map<uint32_t, char> &legend, size_t columns = SIZE_MAX,
	                                        size_t rows = SIZE_MAX) {
		std::vector<std::string> text;
		for(size_t y = 0; y < std::min(rows, area.size()); y++) {
			std::string row;
			for(size_t x = 0; x < std::min(columns, area[y].size()); x++) {
				const auto found = legend.find(area[y][x]);
				row.push_back(found == legend.end() ? '?' : found->second);
			}
			text.push_back(std::move(row));
		}
		return text;
	}

private:
	Scan scan_{};
	std::vector<uint8_t> buffer_ = std::vector<uint8_t>(4096 * 4);
	size_t span_samples_ = 0;
	size_t sample_size_ = 1;
	Line line_;
	Frame frame_;
};
