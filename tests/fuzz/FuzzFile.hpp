#pragma once

// Fuzz inputs become files, since every media reader opens its file by name. They go in one folder made
// for the run, which is removed as the run ends, so a run leaves nothing behind.

#include "utility/Log.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace FuzzFile {

inline const std::filesystem::path &folder() {
	static const std::filesystem::path path = [] {
		std::string pattern = (std::filesystem::temp_directory_path() / "vybrm-fuzz-XXXXXX").string();
		if(!mkdtemp(pattern.data())) std::abort();
		return std::filesystem::path(pattern);
	}();
	return path;
}

inline void remove_folder() {
	std::error_code error;
	std::filesystem::remove_all(folder(), error);
}

// Silences the library's log and arranges for the folder to go when the run ends.
inline void prepare() {
	static const bool prepared = [] {
		Log::set_sink([](Log::Priority, std::string_view) {});
		folder();
		std::atexit(remove_folder);
		return true;
	}();
	(void)prepared;
}

// Writes `size` bytes as the file "input" + `extension` in the run's folder, and answers its path.
inline std::string write(const std::string &extension, const uint8_t *data, size_t size) {
	prepare();
	const auto file = folder() / ("input" + extension);
	std::ofstream stream(file, std::ios::binary | std::ios::trunc);
	stream.write(reinterpret_cast<const char *>(data), std::streamsize(size));
	return file.string();
}

} // namespace FuzzFile
