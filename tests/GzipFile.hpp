#pragma once

// The whole of a gzip-compressed file, as the test data keeps its larger vectors; none when it can't be
// opened.

#include <zlib.h>

#include <optional>
#include <string>

inline std::optional<std::string> read_gzip(const std::string &path) {
	gzFile file = gzopen(path.c_str(), "rb");
	if(!file) return std::nullopt;
	std::string contents;
	char buffer[65536];
	int count;
	while((count = gzread(file, buffer, sizeof(buffer))) > 0)
		contents.append(buffer, size_t(count));
	gzclose(file);
	return contents;
}
