#include "storage/FileHolder.hpp"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Storage;

FileHolder::FileHolder(const std::string &file_name, FileMode mode) : name_(file_name) {
	// The status record is taken before opening; a Rewrite of a file that doesn't exist yet leaves it empty.
	if(stat(file_name.c_str(), &file_stats_) != 0) {
		file_stats_ = {};
	} else if(!S_ISREG(file_stats_.st_mode)) {
		// A folder opens but never reads, and a pipe or device may block the open or never end: only
		// regular files hold media.
		throw Error::CantOpen;
	}

	switch(mode) {
	case FileMode::ReadWrite:
		file_ = open_regular(file_name, O_RDWR, "rb+");
		if(file_) break;
		is_read_only_ = true;
		file_ = open_regular(file_name, O_RDONLY, "rb");
		break;
	case FileMode::Read:
		is_read_only_ = true;
		file_ = open_regular(file_name, O_RDONLY, "rb");
		break;
	case FileMode::Rewrite:
		file_ = open_regular(file_name, O_WRONLY | O_CREAT | O_TRUNC, "wb");
		break;
	}

	if(!file_) throw Error::CantOpen;
}

// Media are regular files. A FIFO or a device would block the first read until some other program
// writes, and a folder reads as nothing; so the file is opened without waiting and its type checked
// before any byte is transferred.
FILE *FileHolder::open_regular(const std::string &file_name, int flags, const char *stream_mode) {
	const int descriptor = ::open(file_name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
	if(descriptor < 0) return nullptr;
	struct stat status {};
	if(fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
	   fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
		::close(descriptor);
		return nullptr;
	}
	FILE *const file = fdopen(descriptor, stream_mode);
	if(!file) ::close(descriptor);
	return file;
}

FileHolder::~FileHolder() {
	if(file_) std::fclose(file_);
}

uint8_t FileHolder::get8() { return uint8_t(std::fgetc(file_)); }

bool FileHolder::put8(uint8_t value) {
	// fputc answers the byte written, or EOF; a written 0xFF is not EOF once compared as an int.
	return std::fputc(value, file_) == int(value);
}

void FileHolder::putn(size_t count, uint8_t value) {
	uint8_t chunk[4096];
	std::memset(chunk, value, sizeof(chunk));
	while(count) {
		const size_t length = count < sizeof(chunk) ? count : sizeof(chunk);
		if(std::fwrite(chunk, 1, length, file_) != length) return;
		count -= length;
	}
}

std::vector<uint8_t> FileHolder::read(size_t size) {
	std::vector<uint8_t> result(size);
	if(!size) return result;
	result.resize(std::fread(result.data(), 1, size, file_));
	return result;
}

size_t FileHolder::read(uint8_t *buffer, size_t size) { return std::fread(buffer, 1, size, file_); }

size_t FileHolder::write(const std::vector<uint8_t> &buffer) { return write(buffer.data(), buffer.size()); }

size_t FileHolder::write(const uint8_t *buffer, size_t size) {
	if(!size) return 0;
	return std::fwrite(buffer, 1, size, file_);
}

bool FileHolder::check_signature(std::string_view signature) {
	std::vector<uint8_t> bytes = read(signature.size());
	return bytes.size() == signature.size() &&
	       (signature.empty() || !std::memcmp(bytes.data(), signature.data(), signature.size()));
}

bool FileHolder::seek(long offset, int whence) { return std::fseek(file_, offset, whence) == 0; }

long FileHolder::tell() { return std::ftell(file_); }

void FileHolder::flush() { std::fflush(file_); }

// A stream that fails to read has ended as far as a reader is concerned; a reader that waits for the
// end must not loop on it.
bool FileHolder::eof() { return std::feof(file_) != 0 || std::ferror(file_) != 0; }

void FileHolder::ensure_is_at_least_length(long length) {
	std::fseek(file_, 0, SEEK_END);
	const long position = std::ftell(file_);
	if(position >= 0 && position < length) {
		putn(size_t(length - position), 0);
	}
}
