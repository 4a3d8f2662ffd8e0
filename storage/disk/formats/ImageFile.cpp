#include "storage/disk/formats/ImageFile.hpp"

#include "storage/disk/formats/FileReplacement.hpp"
#include "utility/Log.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

using namespace Storage::Disk;

ImageFile::ImageFile(const std::string &file_name) : name_(file_name), file_(std::make_unique<FileHolder>(file_name)) {
	const auto size = file_->stats().st_size;
	size_ = size > 0 ? size_t(size) : 0;
	is_read_only_ = !may_write_back(name_, file_->get_is_known_read_only());
}

bool ImageFile::represents(const std::string &file_name) const { return fs::path(file_name) == fs::path(name_); }

bool ImageFile::get_is_read_only() { return is_read_only_; }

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
	// An image changed in size behind the emulator's back is not written over.
	std::error_code error;
	const auto size = fs::file_size(name_, error);
	if(error) throw std::runtime_error(name_ + ": " + error.message());
	if(size != size_) throw std::runtime_error(name_ + " is no longer the size it was opened at");

	// Nothing is written beyond the size the image was opened at.
	std::vector<FilePatch> within;
	for(const auto &[offset, bytes] : patches) {
		if(offset >= size_) continue;
		const size_t length = std::min(bytes.size(), size_ - offset);
		within.push_back({offset, std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(length))});
	}
	patch_file(name_, within);

	// Later reads come from the new file; should it not open, the old handle still reads what was there
	// before, and tracks written since are in the holder's cache.
	std::lock_guard lock(mutex_);
	try {
		file_ = std::make_unique<FileHolder>(name_);
	} catch(...) {
		static Log::Limiter limiter;
		if(limiter.allow()) Log::error("Reopening %s after writing it failed", name_.c_str());
	}
}
