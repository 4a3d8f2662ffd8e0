#pragma once

// Fuzz inputs become files, since every media reader opens its file by name and some (ZX80/81 tapes,
// DFS discs) read meaning into the name's extension. The files live in a folder of the process's own in
// shared memory (/dev/shm where there is one), so that writing an input is a copy in memory rather than
// a trip to the disk. The folder is removed as the run ends; a run that dies without ending (a crash,
// a timeout, a kill) leaves its folder behind, and the next run removes every such folder whose
// process has gone.

#include "utility/Log.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace FuzzFiles {

// A fuzzer's inputs are all faults: the library's log is silenced.
inline void silence_log() {
	static const bool quiet = [] {
		Log::set_sink([](Log::Priority, std::string_view) {});
		return true;
	}();
	(void)quiet;
}

namespace Detail {

constexpr std::string_view Prefix = "vybrm-fuzz-";

inline std::filesystem::path parent() {
	std::error_code error;
	if(std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
	return std::filesystem::temp_directory_path();
}

// Removes the folders "vybrm-fuzz-<pid>-…" of this user whose process no longer runs.
inline void remove_abandoned(const std::filesystem::path &parent) {
	std::error_code error;
	for(std::filesystem::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error)) {
		const std::string name = entry->path().filename().string();
		if(name.compare(0, Prefix.size(), Prefix) != 0) continue;
		char *tail = nullptr;
		const long pid = std::strtol(name.c_str() + Prefix.size(), &tail, 10);
		if(pid <= 0 || *tail != '-') continue;
		struct stat status {};
		if(lstat(entry->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid())
			continue;
		if(kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
		std::error_code removal;
		std::filesystem::remove_all(entry->path(), removal);
	}
}

} // namespace Detail

// The run's folder, made on first use.
inline const std::filesystem::path &folder() {
	static const std::filesystem::path path = [] {
		const auto parent = Detail::parent();
		Detail::remove_abandoned(parent);
		std::string pattern = (parent / (std::string(Detail::Prefix) + std::to_string(getpid()) + "-XXXXXX")).string();
		if(!mkdtemp(pattern.data())) std::abort();
		return std::filesystem::path(pattern);
	}();
	static const bool removed_at_exit = [] {
		std::atexit([] {
			std::error_code error;
			std::filesystem::remove_all(folder(), error);
		});
		return true;
	}();
	(void)removed_at_exit;
	return path;
}

// Writes `size` bytes as the file "input" + `extension` in the run's folder and answers its path.
inline std::string write(const std::string &extension, const uint8_t *data, size_t size) {
	silence_log();
	const std::string file = (folder() / ("input" + extension)).string();
	const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if(descriptor < 0) std::abort();
	while(size) {
		const ssize_t written = ::write(descriptor, data, size);
		if(written <= 0) std::abort();
		data += written;
		size -= size_t(written);
	}
	::close(descriptor);
	return file;
}

} // namespace FuzzFiles
