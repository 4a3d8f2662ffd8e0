#include "storage/FileHolder.hpp"

#include <cstring>

using namespace Storage;

FileHolder::FileHolder(const std::string &file_name, FileMode mode) : name_(file_name) {
	// The status record is taken before opening; a Rewrite of a file that doesn't exist yet leaves it empty.
	if(stat(file_name.c_str(), &file_stats_) != 0) {
		file_stats_ = {};
	}

	switch(mode) {
	case FileMode::ReadWrite:
		file_ = std::fopen(file_name.c_str(), "rb+");
		if(file_) break;
		is_read_only_ = true;
		file_ = std::fopen(file_name.c_str(), "rb");
		break;
	case FileMode::Read:
		is_read_only_ = true;
		file_ = std::fopen(file_name.c_str(), "rb");
		break;
	case FileMode::Rewrite:
		file_ = std::fopen(file_name.c_str(), "wb");
		break;
	}

	if(!file_) throw Error::CantOpen;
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

bool FileHolder::eof() { return std::feof(file_) != 0; }

void FileHolder::ensure_is_at_least_length(long length) {
	std::fseek(file_, 0, SEEK_END);
	const long position = std::ftell(file_);
	if(position >= 0 && position < length) {
		putn(size_t(length - position), 0);
	}
}
