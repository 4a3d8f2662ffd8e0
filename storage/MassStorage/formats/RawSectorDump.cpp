/*
 * Moves bytes between memory and an image file at absolute offsets. Each transfer holds the file's
 * mutex from seek to finish, since another thread's seek in between would move the shared
 * position.
 */
#include "storage/MassStorage/formats/RawSectorDump.hpp"

#include "utility/Log.hpp"

#include <climits>
#include <cstdio>
#include <mutex>

using namespace Storage::MassStorage;

namespace {

bool seek(Storage::FileHolder &file, uint64_t offset) {
	// The range test must precede the cast, as long may have only 32 bits.
	return offset <= uint64_t(LONG_MAX) && file.seek(long(offset), SEEK_SET);
}

} // namespace

std::vector<uint8_t> ImageFile::read(FileHolder &file, uint64_t offset, size_t length) {
	std::lock_guard lock(file.get_file_access_mutex());
	if(!seek(file, offset)) return {};
	return file.read(length);
}

void ImageFile::write(FileHolder &file, uint64_t offset, const std::vector<uint8_t> &bytes) {
	bool written;
	{
		std::lock_guard lock(file.get_file_access_mutex());
		// A short write counts as a failure, just like a failed seek.
		written = seek(file, offset) && file.write(bytes) == bytes.size();
		if(written) file.flush();
	}

	static Log::Limiter limiter;
	if(!written && limiter.allow()) {
		Log::warning("Hard-disk image %s: a block could not be written at offset %llu", file.name().c_str(),
		             static_cast<unsigned long long>(offset));
	}
}
