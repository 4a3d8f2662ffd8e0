// The MSX core as a host runs it: a session given a system folder holding C-BIOS under the catalogue's
// file names builds the machine its options name and shows the BIOS's banner.

#include "MSXFixture.hpp"
#include "TestInputs.hpp"

#include "TemporaryDirectory.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "plugin/HostInterface.hpp"

#include <zlib.h>

#include <cstdlib>
#include <map>
#include <optional>

using namespace MSXTest;

namespace {

struct Configuration {
	const char *name;
	const char *options_json;
	std::map<std::string, std::string> files; // catalogue file name: C-BIOS file
};

// The share of a picture's pixels (four bytes each) that differ from its commonest colour: text over a
// plain background.
double foreground_share(const uint8_t *pixels, int width, int height, size_t stride) {
	std::map<uint32_t, int> counts;
	for(int y = 0; y < height; ++y) {
		const uint8_t *const row = pixels + size_t(y) * stride;
		for(int x = 0; x < width; ++x) {
			const uint8_t *const pixel = row + size_t(x) * 4;
			++counts[uint32_t(pixel[0] | (pixel[1] << 8) | (pixel[2] << 16))];
		}
	}
	int commonest = 0;
	for(const auto &[colour, count] : counts)
		commonest = std::max(commonest, count);
	const int total = width * height;
	return total ? double(total - commonest) / double(total) : 0.0;
}

struct Picture {
	int width = 0, height = 0;
	std::vector<uint8_t> rgba;
};

uint32_t big_endian(const std::vector<uint8_t> &bytes, size_t offset) {
	return uint32_t(bytes[offset] << 24 | bytes[offset + 1] << 16 | bytes[offset + 2] << 8 | bytes[offset + 3]);
}

// Reads the harness's PNG: 8-bit RGBA, not interlaced.
std::optional<Picture> read_png(const std::filesystem::path &path) {
	const auto file = read_file(path);
	if(file.size() < 8 || file[1] != 'P' || file[2] != 'N' || file[3] != 'G') return std::nullopt;
	Picture picture;
	std::vector<uint8_t> compressed;
	for(size_t position = 8; position + 12 <= file.size();) {
		const size_t length = big_endian(file, position);
		const std::string type(file.begin() + long(position + 4), file.begin() + long(position + 8));
		if(position + 12 + length > file.size()) return std::nullopt;
		const size_t data = position + 8;
		if(type == "IHDR") {
			picture.width = int(big_endian(file, data));
			picture.height = int(big_endian(file, data + 4));
			if(file[data + 8] != 8 || file[data + 9] != 6 || file[data + 12] != 0) return std::nullopt;
		} else if(type == "IDAT") {
			compressed.insert(compressed.end(), file.begin() + long(data), file.begin() + long(data + length));
		}
		position += 12 + length;
	}

	const size_t row_bytes = size_t(picture.width) * 4;
	std::vector<uint8_t> filtered((row_bytes + 1) * size_t(picture.height));
	uLongf size = uLongf(filtered.size());
	if(uncompress(filtered.data(), &size, compressed.data(), uLong(compressed.size())) != Z_OK) return std::nullopt;

	picture.rgba.resize(row_bytes * size_t(picture.height));
	for(size_t y = 0; y < size_t(picture.height); ++y) {
		const uint8_t filter = filtered[y * (row_bytes + 1)];
		const uint8_t *const in = &filtered[y * (row_bytes + 1) + 1];
		uint8_t *const out = &picture.rgba[y * row_bytes];
		const uint8_t *const above = y ? out - row_bytes : nullptr;
		for(size_t x = 0; x < row_bytes; ++x) {
			const int a = x >= 4 ? out[x - 4] : 0, b = above ? above[x] : 0, c = above && x >= 4 ? above[x - 4] : 0;
			int predictor = 0;
			switch(filter) {
			case 1:
				predictor = a;
				break;
			case 2:
				predictor = b;
				break;
			case 3:
				predictor = (a + b) / 2;
				break;
			case 4: {
				const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
				predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
			} break;
			default:
				break;
			}
			out[x] = uint8_t(in[x] + predictor);
		}
	}
	return picture;
}

// Copies the C-BIOS files into a folder under the names the catalogue gives them.
std::string system_folder(const TemporaryDirectory &directory, const Configuration &configuration) {
	for(const auto &[catalogue_name, file] : configuration.files)
		directory.write("system/" + catalogue_name, read_file(cbios_folder() / file));
	return (directory / "system").string();
}

// As a new user starts them: the model alone, with MSX-MUSIC on by default and no fmpac.rom, which the
// machine then leaves out.
const std::vector<Configuration> configurations = {
    {"MSX 1", R"({"model":"MSX1"})", {{"msx.rom", "cbios_main_msx1.rom"}}},
    {"MSX 2", R"({"model":"MSX2"})", {{"msx2.rom", "cbios_main_msx2.rom"}, {"msx2ext.rom", "cbios_sub.rom"}}},
};

} // namespace

TEST(MSXSession, CBIOSBannerThroughTheSession) {
	if(!have_cbios()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no C-BIOS in " << cbios_folder();

	const std::vector<Configuration> configurations = {
	    {"MSX 1",
	     R"({"model":"MSX1","has_msx_music":"false","region":"Europe"})",
	     {{"msx.rom", "cbios_main_msx1.rom"}}},
	    {"MSX 2",
	     R"({"model":"MSX2","has_msx_music":"true"})",
	     {{"msx2.rom", "cbios_main_msx2.rom"}, {"msx2ext.rom", "cbios_sub.rom"}, {"fmpac.rom", "cbios_music.rom"}}},
	};
	const auto &core = *vy_brm_emulator_core("brm_msx");

	for(const auto &configuration : configurations) {
		SCOPED_TRACE(configuration.name);
		TemporaryDirectory directory;
		const std::string system = system_folder(directory, configuration);

		vy_brm::CreateParams params{};
		params.size = sizeof(params);
		params.system_dir = system.c_str();
		params.options_json = configuration.options_json;
		params.sample_rate = 44100;
		const auto handle = core.create_session(&params, nullptr);
		ASSERT_NE(handle, nullptr);
		ASSERT_EQ(core.start(handle), 0) << core.last_error(handle);
		// Four seconds, a frame at a time.
		for(int frame = 0; frame < 240; ++frame)
			ASSERT_EQ(core.step_frame(handle), 0);

		vy_brm::CoreVideoFrame frame{};
		ASSERT_EQ(core.get_video_frame(handle, &frame), 0);
		ASSERT_NE(frame.pixels, nullptr);
		EXPECT_GE(frame.width, 256);
		EXPECT_GE(frame.height, 192);
		// The banner's lines of text: some of the picture, not none and not most.
		const double share = foreground_share(frame.pixels, frame.width, frame.height, size_t(frame.stride));
		EXPECT_GT(share, 0.005);
		EXPECT_LT(share, 0.5);
		core.destroy(handle);
	}
}

// Both with the files under the catalogue's names and with C-BIOS's folder as it comes, whose files the
// catalogue knows by their own names and contents.
TEST(MSXSession, CBIOSBannerOnTheHarnessPicture) {
	if(!have_cbios()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no C-BIOS in " << cbios_folder();
	for(const auto &[configuration, as_it_comes] :
	    {std::pair{configurations[0], false}, std::pair{configurations[1], false}, std::pair{configurations[0], true},
	     std::pair{configurations[1], true}}) {
		SCOPED_TRACE(std::string(configuration.name) + (as_it_comes ? ", C-BIOS's folder" : ", catalogue names"));
		TemporaryDirectory directory;
		const std::string system = as_it_comes ? cbios_folder().string() : system_folder(directory, configuration);
		const auto png = directory / "frame.png";
		// The GL driver the harness may try leaves allocations behind that leak checking reports once the
		// driver is unloaded; the machine's own code is leak-checked by the tests running in this process.
		std::string command = std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" ") + VYBRM_HOST_PATH +
		                      " --core brm_msx --system-dir '" + system + "'";
		const bool msx1 = std::string(configuration.name) == "MSX 1";
		command += msx1 ? " --option model=MSX1" : " --option model=MSX2";
		command += " --seconds 4 --png '" + png.string() + "' > /dev/null 2>&1";
		ASSERT_EQ(std::system(command.c_str()), 0) << command;
		if(!std::filesystem::exists(png)) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the harness was built without PNG output";

		const auto picture = read_png(png);
		ASSERT_TRUE(picture);
		EXPECT_EQ(picture->width, 640);
		EXPECT_EQ(picture->height, 480);
		const double share =
		    foreground_share(picture->rgba.data(), picture->width, picture->height, size_t(picture->width) * 4);
		EXPECT_GT(share, 0.005);
		EXPECT_LT(share, 0.5);
	}
}
