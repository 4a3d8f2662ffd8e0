#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

namespace Storage {

// The one file type of the storage code: a buffered stream on an open file, with the name it was
// opened under, the file's status record as it was before opening, whether only reading was
// possible, and a mutex that users sharing the holder between threads take around each seek and the
// transfers that depend on it. The holder itself locks nothing and reports nothing after
// construction: failures show only in results (short reads, false answers, 0xFF at end of file).
class FileHolder final {
public:
	enum Error : int {
		CantOpen = -1,
	};

	enum class FileMode : int {
		ReadWrite = 0, // Read and write, falling back to read-only when the file can't be written.
		Read = 1,      // Read only.
		Rewrite = 2,   // Created, or truncated to empty, for writing.
	};

	// Throws Error::CantOpen when no stream can be opened in the requested mode.
	FileHolder(const std::string &file_name, FileMode mode = FileMode::ReadWrite);
	~FileHolder();

	FileHolder(const FileHolder &) = delete;
	FileHolder &operator=(const FileHolder &) = delete;
	FileHolder(FileHolder &&) = delete;
	FileHolder &operator=(FileHolder &&) = delete;

	// Single bytes. At end of file get8 answers 0xFF (the low byte of EOF) and eof() turns true.
	uint8_t get8();
	bool put8(uint8_t value);
	void putn(size_t count, uint8_t value);

	// Bulk transfers, each one stream call; the results count what was actually transferred.
	std::vector<uint8_t> read(size_t size);
	size_t read(uint8_t *buffer, size_t size);
	size_t write(const std::vector<uint8_t> &buffer);
	size_t write(const uint8_t *buffer, size_t size);

	// Fixed-width fields, read or written with one transfer of the field's width. At end of file the
	// missing bytes read as zero; eof() tells the caller.
	template <typename IntType> IntType get_le() { return get_ordered<IntType>(false); }
	template <typename IntType> IntType get_be() { return get_ordered<IntType>(true); }
	template <typename IntType> bool put_le(IntType value) { return put_ordered(value, false); }
	template <typename IntType> bool put_be(IntType value) { return put_ordered(value, true); }

	// Reads signature.size() bytes and answers whether they match; the position moves on either way.
	bool check_signature(std::string_view signature);

	bool seek(long offset, int whence);
	long tell();
	void flush();
	bool eof();

	// The name exactly as passed to the constructor.
	const std::string &name() const { return name_; }

	// Extends the file with zero bytes to at least length bytes; leaves the position at the end.
	void ensure_is_at_least_length(long length);

	bool get_is_known_read_only() const { return is_read_only_; }
	const struct stat &stats() const { return file_stats_; }
	std::mutex &get_file_access_mutex() { return file_access_mutex_; }

private:
	// A stream on `file_name` opened with `flags`, or null when it can't be opened or isn't a regular file.
	static FILE *open_regular(const std::string &file_name, int flags, const char *stream_mode);

	template <typename IntType> IntType get_ordered(bool big_endian) {
		uint8_t bytes[sizeof(IntType)]{};
		read(bytes, sizeof(IntType));
		using Unsigned = std::make_unsigned_t<IntType>;
		Unsigned result = 0;
		for(size_t c = 0; c < sizeof(IntType); c++) {
			const size_t index = big_endian ? c : sizeof(IntType) - 1 - c;
			result = Unsigned((uint64_t(result) << 8) | bytes[index]);
		}
		return IntType(result);
	}

	template <typename IntType> bool put_ordered(IntType value, bool big_endian) {
		uint8_t bytes[sizeof(IntType)];
		auto bits = uint64_t(std::make_unsigned_t<IntType>(value));
		for(size_t c = 0; c < sizeof(IntType); c++) {
			const size_t index = big_endian ? sizeof(IntType) - 1 - c : c;
			bytes[index] = uint8_t(bits);
			bits >>= 8;
		}
		return write(bytes, sizeof(IntType)) == sizeof(IntType);
	}

	FILE *file_ = nullptr;
	const std::string name_;
	struct stat file_stats_ {};
	bool is_read_only_ = false;
	std::mutex file_access_mutex_;
};

} // namespace Storage
