#pragma once

// The PNG the host harness writes, read back for the machine tests that run the harness as a user would.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace HarnessPicture {

struct Picture {
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;

	const uint8_t *pixel(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
	bool lit(int x, int y) const { return pixel(x, y)[0] > 128; }
	uint32_t colour(int x, int y) const {
		const uint8_t *const p = pixel(x, y);
		return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
	}
	uint32_t row_crc(int y) const { return uint32_t(crc32(0, pixel(0, y), uInt(width * 4))); }
};

// An empty picture when the file cannot be read.
inline Picture read_png(const std::filesystem::path &path) {
	Picture picture;
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	if(!png_image_begin_read_from_file(&image, path.c_str())) return picture;
	image.format = PNG_FORMAT_RGBA;
	picture.rgba.resize(PNG_IMAGE_SIZE(image));
	if(!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return {};
	picture.width = int(image.width);
	picture.height = int(image.height);
	return picture;
}

// The harness as these tests run it. The pictures they pin are the software renderer's: a GL context that
// the environment would offer (EGL_PLATFORM, from the developer's shell or set by a GL test earlier in this
// process) draws them otherwise, so the harness is started without one. The GL driver it still tries leaves
// allocations behind that leak checking reports once the driver is unloaded; the machine's own code is
// leak-checked by the tests running in this process.
inline std::string harness(const char *path) {
	return std::string("env -u EGL_PLATFORM ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" ") + path;
}

} // namespace HarnessPicture
