#include "storage/disk/formats/ImageFile.hpp"

#include <algorithm>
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

// A descriptor closed on every path out.
struct OpenFile {
	int descriptor = -1;
	~OpenFile() {
		if(descriptor >= 0) close(descriptor);
	}
};

} // namespace

void Storage::Disk::replace_file(const std::string &file_name, const std::vector<uint8_t> &contents) {
	// The user's real file gets the new contents, not a link that points to it.
	std::error_code error;
	const fs::path target = fs::canonical(file_name, error);
	if(error) throw std::runtime_error(file_name + ": " + error.message());

	std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".vybrm-XXXXXX")).string();
	OpenFile file;
	file.descriptor = mkstemp(temporary.data());
	if(file.descriptor < 0) fail("can't make a file beside " + target.string());

	try {
		struct stat status {};
		if(stat(target.c_str(), &status) == 0) fchmod(file.descriptor, status.st_mode & 07777);

		size_t written = 0;
		while(written < contents.size()) {
			const ssize_t count = write(file.descriptor, contents.data() + written, contents.size() - written);
			if(count < 0 && errno == EINTR) continue;
			if(count <= 0) fail("can't write the new " + target.string());
			written += size_t(count);
		}
		if(fsync(file.descriptor) != 0) fail("can't store the new " + target.string());
		const int descriptor = file.descriptor;
		file.descriptor = -1;
		if(close(descriptor) != 0) fail("can't store the new " + target.string());
		if(rename(temporary.c_str(), target.c_str()) != 0) fail("can't replace " + target.string());
	} catch(...) {
		unlink(temporary.c_str());
		throw;
	}
}

std::vector<uint8_t> Storage::Disk::read_file_of_size(const std::string &file_name, size_t size) {
	OpenFile file;
	file.descriptor = open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
	if(file.descriptor < 0) fail("can't read " + file_name);

	struct stat status {};
	if(fstat(file.descriptor, &status) != 0) fail("can't inspect " + file_name);
	if(status.st_size < 0 || size_t(status.st_size) != size) {
		throw std::runtime_error(file_name + " is no longer the size it was opened at");
	}

	std::vector<uint8_t> contents(size);
	size_t offset = 0;
	while(offset < size) {
		const ssize_t count = pread(file.descriptor, contents.data() + offset, size - offset, off_t(offset));
		if(count < 0 && errno == EINTR) continue;
		if(count < 0) fail("can't read " + file_name);
		if(count == 0) throw std::runtime_error(file_name + " ended early");
		offset += size_t(count);
	}
	return contents;
}

using namespace Storage::Disk;

ImageFile::ImageFile(const std::string &file_name) : name_(file_name), file_(std::make_unique<FileHolder>(file_name)) {
	const auto size = file_->stats().st_size;
	size_ = size > 0 ? size_t(size) : 0;
}

bool ImageFile::represents(const std::string &file_name) const { return fs::path(file_name) == fs::path(name_); }

bool ImageFile::get_is_read_only() {
	std::lock_guard lock(mutex_);
	return file_->get_is_known_read_only();
}

std::vector<uint8_t> ImageFile::read(size_t offset, size_t count) {
	std::vector<uint8_t> result;
	{
		std::lock_guard lock(mutex_);
		if(offset < size_ && file_->seek(long(offset), SEEK_SET)) result = file_->read(std::min(count, size_ - offset));
	}
	result.resize(count, 0);
	return result;
}

void ImageFile::write(const std::map<size_t, std::vector<uint8_t>> &patches) {
	auto contents = read_file_of_size(name_, size_);
	for(const auto &[offset, bytes] : patches) {
		if(offset >= contents.size()) continue;
		std::copy_n(bytes.begin(), std::min(bytes.size(), contents.size() - offset),
		            contents.begin() + ptrdiff_t(offset));
	}
	replace_file(name_, contents);

	// Later reads come from the new file.
	std::lock_guard lock(mutex_);
	try {
		file_ = std::make_unique<FileHolder>(name_);
	} catch(...) {
		// The old handle still reads what was there before; tracks written since are in the holder's cache.
	}
}
