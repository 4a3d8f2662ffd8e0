#pragma once

#include "storage/FileHolder.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Storage::Disk {

// An image file whose size never changes, read in pieces while a machine runs and rewritten, through
// `patch_file` (a synced copy renamed over the original), by the disk holder's worker. Reads and the swap to the
// rewritten file are serialised, so a track is never built from a file half replaced.
class ImageFile {
public:
	// Opens for writing where the file allows it, else for reading; throws FileHolder::Error.
	explicit ImageFile(const std::string &file_name);

	// The size when opened.
	size_t size() const { return size_; }
	const std::string &name() const { return name_; }
	bool represents(const std::string &file_name) const;
	bool get_is_read_only();

	// `count` bytes from `offset`; whatever lies beyond the end of the file reads as zero.
	std::vector<uint8_t> read(size_t offset, size_t count);

	// Rewrites the file with each buffer at its offset, everything else as the file now holds it.
	// Throws std::runtime_error, leaving the file as it was, if the file can't be rewritten or has
	// changed size since it was opened.
	void write(const std::map<size_t, std::vector<uint8_t>> &patches);

private:
	const std::string name_;
	std::mutex mutex_;
	std::unique_ptr<FileHolder> file_;
	size_t size_ = 0;
	bool is_read_only_ = true;
};

} // namespace Storage::Disk
