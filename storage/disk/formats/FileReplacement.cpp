/*
 * Saves changes to an image by building a complete new file beside it and renaming that over the
 * old one, so a failure before the rename leaves the original as it was. Patching and whole
 * replacement share one routine, differing only in whether the old contents are copied first.
 * Images ask beforehand whether such a save is possible, which also clears temporaries left by
 * interrupted saves. The writable check is shared by all callers and guarded by a mutex.
 */
#include "storage/disk/formats/FileReplacement.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Storage::Disk;
namespace fs = std::filesystem;

namespace {

// The temporary's name: hidden, and marked as ours so that a stale one can be recognised.
constexpr const char *Marker = ".vybrm-";
constexpr size_t RandomPart = 6; // mkstemp's XXXXXX.

std::string temporary_prefix(const fs::path &target) { return "." + target.filename().string() + Marker; }

std::mutex writable_check_mutex;
WritableCheck writable_check;

// An installed check decides alone, and `mode` then goes unused. It runs with the mutex held, so
// it must not call set_writable_check.
bool is_writable(const fs::path &path, int mode) {
	{
		std::lock_guard lock(writable_check_mutex);
		if(writable_check) return writable_check(path.string());
	}
	return access(path.c_str(), mode) == 0;
}

// Reads errno, so it must directly follow the call that failed.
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

// pwrite may store only part of what it is given, so the loop resumes after the bytes written.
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

void rewrite(const std::string &file_name, bool keep_contents, const std::vector<FilePatch> &patches) {
	std::error_code error;
	// Links are resolved first, so that the rename replaces the file itself and not a link to it.
	const fs::path target = fs::canonical(file_name, error);
	if(error) throw std::runtime_error(file_name + ": " + error.message());

	if(!is_writable(target.parent_path(), W_OK | X_OK)) {
		// An installed check need not set errno, which fail() reports.
		errno = EACCES;
		fail("can't make a file beside " + target.string());
	}

	// Declared before the descriptor so that it is destroyed after it: on a throw the file is
	// closed, then unlinked.
	TemporaryFile temporary;
	std::string pattern = (target.parent_path() / (temporary_prefix(target) + std::string(RandomPart, 'X'))).string();
	Descriptor descriptor;
	// mkstemp writes the chosen name into `pattern`; the path is kept only on success, so a
	// failure unlinks nothing.
	descriptor.fd = mkstemp(pattern.data());
	if(descriptor.fd < 0) fail("can't make a file beside " + target.string());
	temporary.path = pattern;

	{
		Descriptor source;
		// O_NONBLOCK keeps a FIFO from stalling the open before the regular-file test rejects it.
		source.fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
		if(source.fd < 0) fail("can't read " + target.string());
		struct stat status {};
		if(fstat(source.fd, &status) != 0) fail("can't inspect " + target.string());
		if(!S_ISREG(status.st_mode)) throw std::runtime_error(target.string() + " is not a regular file");
		// The owner first: changing it may clear set-id bits, which the mode then restores. Only a
		// privileged process may give a file away; otherwise the group alone may still be allowed.
		if(fchown(descriptor.fd, status.st_uid, status.st_gid) != 0) {
			(void)!fchown(descriptor.fd, uid_t(-1), status.st_gid);
		}
		if(fchmod(descriptor.fd, status.st_mode & 07777) != 0) fail("can't set the mode of the new image");

		std::vector<uint8_t> chunk(65536);
		off_t offset = 0;
		while(keep_contents) {
			const ssize_t count = pread(source.fd, chunk.data(), chunk.size(), offset);
			if(count < 0 && errno == EINTR) continue;
			if(count < 0) fail("can't read " + target.string());
			if(count == 0) break;
			if(!write_fully(descriptor.fd, chunk.data(), size_t(count), offset)) fail("can't copy " + target.string());
			offset += count;
		}
	}

	for(const auto &patch : patches) {
		// The size is taken anew for each patch, as an earlier one may have extended the file. A
		// patch at 300 in a 100-byte file leaves bytes 100 to 299 zero.
		struct stat status {};
		if(fstat(descriptor.fd, &status) != 0) fail("can't inspect the new image");
		if(uint64_t(status.st_size) < patch.offset && ftruncate(descriptor.fd, off_t(patch.offset)) != 0) {
			fail("can't extend the new image");
		}
		if(!write_fully(descriptor.fd, patch.bytes.data(), patch.bytes.size(), off_t(patch.offset))) {
			fail("can't write the new image");
		}
	}
	// The contents must be on disk before the rename, or a crash could leave the image's name on
	// an incomplete file.
	if(fsync(descriptor.fd) != 0) fail("can't store the new image");
	close(descriptor.fd);
	descriptor.fd = -1;

	if(rename(temporary.path.c_str(), target.c_str()) != 0) fail("can't replace " + target.string());
	temporary.path.clear();

	// The rename lives in the folder: it is durable once the folder is.
	Descriptor folder;
	folder.fd = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	// Failure here is not reported, as the image has already been replaced.
	if(folder.fd >= 0) fsync(folder.fd);
}

} // namespace

void Storage::Disk::patch_file(const std::string &file_name, const std::vector<FilePatch> &patches) {
	rewrite(file_name, true, patches);
}

void Storage::Disk::replace_file(const std::string &file_name, const std::vector<uint8_t> &contents) {
	rewrite(file_name, false, {FilePatch{0, contents}});
}

bool Storage::Disk::can_replace(const std::string &file_name) {
	std::error_code error;
	const fs::path target = fs::canonical(file_name, error);
	if(error) return false;
	// A rename needs only the folder's permission, so the file's own is tested too, or a read-only
	// image would be replaced.
	return is_writable(target, W_OK) && is_writable(target.parent_path(), W_OK | X_OK);
}

void Storage::Disk::remove_stale_replacements(const std::string &file_name) {
	std::error_code error;
	const fs::path target = fs::canonical(file_name, error);
	if(error) return;
	const std::string prefix = temporary_prefix(target);

	fs::directory_iterator entries(target.parent_path(), error);
	if(error) return;
	for(; entries != fs::directory_iterator(); entries.increment(error)) {
		if(error) return;
		const std::string name = entries->path().filename().string();
		// For disk.d64 the prefix is .disk.d64.vybrm- at 16 characters, so only names of exactly
		// 22 match.
		if(name.size() != prefix.size() + RandomPart || name.compare(0, prefix.size(), prefix)) continue;
		// Only a plain file: never a link, which might name something else.
		std::error_code status_error;
		if(entries->symlink_status(status_error).type() != fs::file_type::regular || status_error) continue;
		fs::remove(entries->path(), status_error);
	}
}

// A true result has a side effect: matching temporaries are deleted, including one still being
// written, so this belongs before any save of the file starts.
bool Storage::Disk::may_write_back(const std::string &file_name, bool known_read_only) {
	if(known_read_only || !can_replace(file_name)) return false;
	remove_stale_replacements(file_name);
	return true;
}

// Passing an empty check brings back the access() test.
void Storage::Disk::set_writable_check(WritableCheck check) {
	std::lock_guard lock(writable_check_mutex);
	writable_check = std::move(check);
}
