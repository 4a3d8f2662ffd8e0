/*
 * Gives a test a real folder on disk: the constructor creates it, write() and read() move whole
 * files of bytes in and out, and the destructor deletes it, so the paths handed out are good only
 * while the object lives.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A folder of its own for each test, removed with everything in it afterwards.
class TemporaryDirectory {
public:
	TemporaryDirectory() {
		std::string pattern = (std::filesystem::temp_directory_path() / "vybrm-test-XXXXXX").string();
		// mkdtemp replaces the XXXXXX in place, so pattern holds the real name afterwards.
		if(!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
		path_ = pattern;
	}
	~TemporaryDirectory() {
		// With an error_code, a failed removal does not throw out of the destructor.
		std::error_code error;
		std::filesystem::remove_all(path_, error);
	}

	const std::filesystem::path &path() const { return path_; }
	std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

	std::filesystem::path write(const std::string &name, const std::vector<uint8_t> &contents) const {
		const auto file = path_ / name;
		std::ofstream stream(file, std::ios::binary);
		stream.write(reinterpret_cast<const char *>(contents.data()), std::streamsize(contents.size()));
		return file;
	}

	static std::vector<uint8_t> read(const std::filesystem::path &file) {
		std::ifstream stream(file, std::ios::binary);
		return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
	}

private:
	std::filesystem::path path_;
};
