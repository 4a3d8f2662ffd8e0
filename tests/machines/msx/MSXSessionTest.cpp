// The MSX core as a host runs it: a session given a system folder holding C-BIOS under the catalogue's
// file names builds the machine its options name and shows the BIOS's banner.

#include "MSXFixture.hpp"

#include "TemporaryDirectory.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "plugin/HostInterface.hpp"

#include <map>

using namespace MSXTest;

namespace {

struct Configuration {
	const char *name;
	const char *options_json;
	std::map<std::string, std::string> files; // catalogue file name: C-BIOS file
};

// The share of the frame's pixels that differ from its commonest colour: text over a plain background.
double foreground_share(const vy_brm::CoreVideoFrame &frame) {
	std::map<uint32_t, int> counts;
	for(int y = 0; y < frame.height; ++y) {
		const auto *row = reinterpret_cast<const uint32_t *>(frame.pixels + size_t(y) * size_t(frame.stride));
		for(int x = 0; x < frame.width; ++x)
			++counts[row[x]];
	}
	int commonest = 0;
	for(const auto &[colour, count] : counts)
		commonest = std::max(commonest, count);
	const int total = frame.width * frame.height;
	return total ? double(total - commonest) / double(total) : 0.0;
}

} // namespace

TEST(MSXSession, CBIOSBannerThroughTheSession) {
	if(!have_cbios()) GTEST_SKIP() << "no C-BIOS in " << cbios_folder();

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
		for(const auto &[catalogue_name, file] : configuration.files)
			directory.write("system/" + catalogue_name, read_file(cbios_folder() / file));
		const std::string system = (directory / "system").string();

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
		const double share = foreground_share(frame);
		EXPECT_GT(share, 0.005);
		EXPECT_LT(share, 0.5);
		core.destroy(handle);
	}
}
