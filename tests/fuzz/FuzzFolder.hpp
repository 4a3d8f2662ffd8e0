#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A folder of the fuzz target's own under the system's temporary folder, made on first use, where each
// input is written as a file for the readers to open. It is removed, with what it holds, as the run
// ends, so that runs leave nothing behind.
inline const std::filesystem::path &fuzz_folder() {
	static const std::filesystem::path path = [] {
		std::string pattern = (std::filesystem::temp_directory_path() / "vybrm-fuzz-XXXXXX").string();
		if(!mkdtemp(pattern.data())) std::abort();
		return std::filesystem::path(pattern);
	}();
	static const bool removed_at_exit = [] {
		std::atexit([] {
			std::error_code error;
			std::filesystem::remove_all(fuzz_folder(), error);
		});
		return true;
	}();
	(void)removed_at_exit;
	return path;
}
