#pragma once

#include "utility/Log.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// What every media fuzz target does first: silence the log, and hand its input over as a file.
namespace FuzzFile {

inline void silence_log() {
	static const bool silenced = [] {
		Log::set_sink([](Log::Priority, std::string_view) {});
		return true;
	}();
	(void)silenced;
}

// Writes `size` bytes to a file called `name` in a folder of this process's own; answers its path.
inline std::filesystem::path write(const std::string &name, const uint8_t *data, size_t size) {
	static const std::filesystem::path folder = [] {
		std::string pattern = (std::filesystem::temp_directory_path() / "vybrm-fuzz-XXXXXX").string();
		if(!mkdtemp(pattern.data())) std::abort();
		return std::filesystem::path(pattern);
	}();

	const auto file = folder / name;
	std::ofstream stream(file, std::ios::binary | std::ios::trunc);
	stream.write(reinterpret_cast<const char *>(data), std::streamsize(size));
	return file;
}

} // namespace FuzzFile
