#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A fresh directory under the system's temporary folder, removed with everything in it at the end.
class TemporaryDirectory {
public:
	TemporaryDirectory() {
		std::string pattern = (std::filesystem::temp_directory_path() / "vybrm-test-XXXXXX").string();
		if(!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary directory";
		root_ = pattern;
	}
	~TemporaryDirectory() {
		std::error_code error;
		std::filesystem::remove_all(root_, error);
	}

	const std::filesystem::path &root() const { return root_; }
	std::filesystem::path operator/(const std::string &name) const { return root_ / name; }

	// Writes a file (making its folders) and returns its path.
	std::filesystem::path write(const std::string &relative, const std::vector<uint8_t> &bytes) const {
		const auto path = root_ / relative;
		std::filesystem::create_directories(path.parent_path());
		std::ofstream stream(path, std::ios::binary);
		stream.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
		return path;
	}
	std::filesystem::path write_text(const std::string &relative, const std::string &text) const {
		return write(relative, std::vector<uint8_t>(text.begin(), text.end()));
	}

	static std::vector<uint8_t> read(const std::filesystem::path &file) {
		std::ifstream stream(file, std::ios::binary);
		return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
	}

private:
	std::filesystem::path root_;
};

// Bytes that neither the text nor the signature tests take for anything: control bytes and 0xff
// alternating, with no zero byte.
inline std::vector<uint8_t> binary_bytes(size_t size) {
	std::vector<uint8_t> bytes(size);
	for(size_t index = 0; index < size; ++index)
		bytes[index] = (index & 1) ? 0xff : 0x01;
	return bytes;
}
