/*
 * Builds a patched copy of an image in a temporary file, syncs it and renames it into place, with
 * failures thrown as exceptions. The small owner types close descriptors and delete an unfinished
 * copy on every such exit. A handle opened before the rename still reads the replaced file, so
 * reopen_image has to follow rewrite_image.
 */
#include "storage/disk/formats/ImageRewrite.hpp"

#include "utility/Log.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// A file descriptor that closes itself, and a temporary file that removes itself unless kept.
struct Descriptor {
	int fd = -1;
	~Descriptor() {
		if(fd >= 0) close(fd);
	}
};
struct TemporaryFile {
	std::string path;
	~TemporaryFile() {
		if(!path.empty()) unlink(path.c_str());
	}
};

// One pwrite may take only part of the data, so the loop moves on by what was written. An
// interrupted call is retried; a zero return counts as failure, which keeps the loop from
// spinning.
bool write_fully(int fd, const uint8_t *data, size_t size, off_t offset) {
	while(size) {
		const ssize_t written = pwrite(fd, data, size, offset);
		if(written < 0 && errno == EINTR) continue;
		if(written <= 0) return false;
		data += written;
		size -= size_t(written);
		offset += written;
	}
	return true;
}

} // namespace

void Storage::Disk::rewrite_image(const std::string &file_name, const std::vector<ImagePatch> &patches) {
	std::error_code error;
	const fs::path target = fs::canonical(file_name, error);
	if(error) throw std::runtime_error(file_name + ": " + error.message());

	TemporaryFile temporary;
	// The copy sits in the target's own folder because rename can't cross file systems. mkstemp
	// fills in the X's in place, so the path is stored for removal only after it succeeds.
	std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".vybrm-XXXXXX")).string();
	Descriptor descriptor;
	descriptor.fd = mkstemp(pattern.data());
	if(descriptor.fd < 0) fail("can't make a file beside " + target.string());
	temporary.path = pattern;

	{
		Descriptor source;
		source.fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
		if(source.fd < 0) fail("can't read " + target.string());
		struct stat status {};
		if(fstat(source.fd, &status) != 0) fail("can't inspect " + target.string());
		fchmod(descriptor.fd, status.st_mode & 07777);

		std::vector<uint8_t> chunk(65536);
		off_t offset = 0;
		while(true) {
			const ssize_t count = pread(source.fd, chunk.data(), chunk.size(), offset);
			if(count < 0 && errno == EINTR) continue;
			if(count < 0) fail("can't read " + target.string());
			if(count == 0) break;
			if(!write_fully(descriptor.fd, chunk.data(), size_t(count), offset)) fail("can't copy " + target.string());
			offset += count;
		}
	}

	for(const auto &[offset, bytes] : patches) {
		// Measured anew for each patch, since an earlier one may have lengthened the copy. With
		// 100 bytes and a patch at 120, bytes 100 to 119 become zero.
		struct stat status {};
		if(fstat(descriptor.fd, &status) != 0) fail("can't inspect the new image");
		if(status.st_size < offset && ftruncate(descriptor.fd, offset) != 0) fail("can't extend the new image");
		if(!write_fully(descriptor.fd, bytes.data(), bytes.size(), offset)) fail("can't write the new image");
	}
	if(fsync(descriptor.fd) != 0) fail("can't store the new image");
	close(descriptor.fd);
	// Keeps the destructor from closing the same number twice.
	descriptor.fd = -1;

	if(rename(temporary.path.c_str(), target.c_str()) != 0) fail("can't replace " + target.string());
	// The temporary name is gone after the rename, so there is nothing left to unlink.
	temporary.path.clear();
}

void Storage::Disk::reopen_image(std::unique_ptr<FileHolder> &file, const std::string &file_name) {
	try {
		// The new holder is built before the assignment, so a throw leaves the old one in place.
		file = std::make_unique<FileHolder>(file_name);
	} catch(...) {
		static Log::Limiter limiter;
		if(limiter.allow()) Log::error("Reopening %s after writing it failed", file_name.c_str());
	}
}
