#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Storage::Cartridge {

// The contents of a ROM cartridge as one or more address segments, each saying where in the machine's
// address space its bytes belong where that is known. Images are built once and shared, unchanged,
// between media analysis and the machine that mounts them.
class Cartridge {
public:
	struct Segment {
		// An address that the image does not know.
		static constexpr int64_t UnknownAddress = -1;

		Segment(int64_t start, int64_t end, std::vector<uint8_t> bytes)
		    : start_address(start), end_address(end), data(std::move(bytes)) {}

		int64_t start_address; // the first byte's address
		int64_t end_address;   // the address after the last byte
		// The bytes; their count need not be end - start (a program-file cartridge is padded).
		std::vector<uint8_t> data;
	};

	Cartridge() = default;
	explicit Cartridge(std::vector<Segment> segments) : segments_(std::move(segments)) {}
	virtual ~Cartridge() = default;

	const std::vector<Segment> &get_segments() const { return segments_; }

protected:
	std::vector<Segment> segments_;
};

} // namespace Storage::Cartridge
