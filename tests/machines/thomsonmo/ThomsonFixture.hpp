#pragma once

// Shared by the Thomson MO tests: a ROM fetcher that answers every system ROM with one image, and a scan
// target that keeps every data span's samples whole.

#include "machines/thomsonmo/ConcreteMachine.hpp"

#include "outputs/display/ScanTarget.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace ThomsonTest {

using Target = Analyser::Static::Thomson::MOTarget;

inline ROMMachine::ROMFetcher fetcher(const std::vector<uint8_t> &system_rom, bool with_disk_rom = false) {
	return [system_rom, with_disk_rom](const ROM::Request &) {
		ROM::Map map;
		for(int name = int(ROM::Name::ThomsonMO5v1); name <= int(ROM::Name::ThomsonProdest128); name++) {
			map[ROM::Name(name)] = system_rom;
		}
		if(with_disk_rom) map[ROM::Name::ThomsonCD90640] = std::vector<uint8_t>(1984, 0x5a);
		return map;
	};
}

// Every run of pixel samples the video hands over, in order, as RED4_GREEN4_BLUE4 values; border levels
// are not kept.
class SpanRecorder : public Outputs::Display::ScanTarget {
public:
	std::vector<std::vector<uint16_t>> spans;

	void set_modals(Modals) override {}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {}
	uint8_t *begin_data(size_t required_length, size_t) override {
		requested_ = required_length;
		if(buffer_.size() < required_length) buffer_.resize(required_length);
		return reinterpret_cast<uint8_t *>(buffer_.data());
	}
	void end_data(size_t actual_length) override {
		if(requested_ > 1) spans.emplace_back(buffer_.begin(), buffer_.begin() + ptrdiff_t(actual_length));
		requested_ = 0;
	}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event, bool, const Scan::EndPoint &, uint8_t) override {}
	void report_preferences(Delegate &) override {}

private:
	Scan scan_{};
	std::vector<uint16_t> buffer_ = std::vector<uint16_t>(1024);
	size_t requested_ = 0;
};

} // namespace ThomsonTest
