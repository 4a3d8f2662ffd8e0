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

// Safe write-back for image formats that rewrite a whole file of known size.
//
// `replace_file` puts `contents` where `file_name` is: the file it names is resolved through any
// links, the new contents go to a temporary file beside it with the old file's permissions, reach the
// medium, and only then are renamed over it. A failure at any step throws std::runtime_error and
// leaves the old file whole.
void replace_file(const std::string &file_name, const std::vector<uint8_t> &contents);

// The whole of the file as it is now; throws std::runtime_error unless it holds exactly `size` bytes
// (an image changed behind the emulator's back is not written over).
std::vector<uint8_t> read_file_of_size(const std::string &file_name, size_t size);

// An image file whose size never changes, read in pieces while a machine runs and rewritten whole,
// through `replace_file`, by the disk holder's worker. Reads and the swap to the rewritten file are
// serialised, so a track is never built from a file half replaced.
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
};

} // namespace Storage::Disk
