#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Analyser::Static::Disassembler {

// Places an image at `start` in a processor's address space: an address maps to its offset from the
// start. An address below the start gives a huge offset (the difference is taken as a signed 64-bit
// value and handed back unsigned), which lies outside any image.
template <typename T> std::function<size_t(T)> OffsetMapper(T start) {
	return [start](T address) { return size_t(int64_t(address) - int64_t(start)); };
}

} // namespace Analyser::Static::Disassembler
