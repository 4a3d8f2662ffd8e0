#pragma once

// Fuzz inputs become files, since every media reader opens its file by name.

#include "FuzzFolder.hpp"
#include "utility/Log.hpp"

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace FuzzFile {

// Writes `size` bytes as the file "input" + `extension` in the run's folder, and answers its path. The
// library's log is silenced on first use: a fuzzer's inputs are all faults.
inline std::string write(const std::string &extension, const uint8_t *data, size_t size) {
	static const bool quiet = [] {
		Log::set_sink([](Log::Priority, std::string_view) {});
		return true;
	}();
	(void)quiet;
	const auto file = fuzz_folder() / ("input" + extension);
	std::ofstream stream(file, std::ios::binary | std::ios::trunc);
	stream.write(reinterpret_cast<const char *>(data), std::streamsize(size));
	return file.string();
}

} // namespace FuzzFile
