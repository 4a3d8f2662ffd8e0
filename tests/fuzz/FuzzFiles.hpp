#pragma once

#include "utility/Log.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

// What the media fuzz targets share: a folder of their own for the files they write, made once per
// process, and a silent log.
namespace FuzzFiles {

inline const std::filesystem::path &folder() {
	static const std::filesystem::path path = [] {
		std::string pattern = (std::filesystem::temp_directory_path() / "vybrm-fuzz-XXXXXX").string();
		if(!mkdtemp(pattern.data())) std::abort();
		return std::filesystem::path(pattern);
	}();
	return path;
}

inline void silence_log() {
	static const bool quiet = [] {
		Log::set_sink([](Log::Priority, std::string_view) {});
		return true;
	}();
	(void)quiet;
}

} // namespace FuzzFiles
