// The stand-in for EXOS run by the host harness through the plugin, as a user would: the core found, its ROM
// found in a system folder by file name, a folder for the FILE device, the screen written
// as a PNG.

#include "StandInFixture.hpp"
#include "StandInScreen.hpp"

#ifdef VYBRM_ENTERPRISE_HARNESS
#include <png.h>
#endif

#include <cstdlib>
#include <filesystem>

#ifdef VYBRM_ENTERPRISE_HARNESS

namespace {

bool read_png(const std::filesystem::path &path, EnterpriseTest::Frame &frame) {
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	if(!png_image_begin_read_from_file(&image, path.c_str())) return false;
	image.format = PNG_FORMAT_RGBA;
	frame.width = int(image.width);
	frame.height = int(image.height);
	frame.rgba.resize(PNG_IMAGE_SIZE(image));
	return png_image_finish_read(&image, nullptr, frame.rgba.data(), 0, nullptr) != 0;
}

} // namespace

TEST(EnterpriseHarness, ShowsTheStandInScreenAndWritesThroughTheFileDevice) {
	REQUIRE_STANDIN();
	TemporaryDirectory system;
	system.write("exos10.bin", EnterpriseTest::standin_image());

	// The FILE device's folder reached both ways a user mounts it: a folder in the host-folder bay, and a
	// program with an EXOS module header (machine code, 16 bytes) whose folder it opens.
	for(const bool through_program : {false, true}) {
		SCOPED_TRACE(through_program ? "program" : "folder");
		TemporaryDirectory host, output;
		host.write_text("IN", "HELLO FROM THE HOST");
		std::vector<uint8_t> program = {0x00, 0x05, 16, 0};
		program.resize(16, 0x00);
		program.resize(32, 0xc9);
		const auto program_path = host.write("PROG.COM", program);
		const std::string media = through_program ? program_path.string() : "hostfs0=" + host.root().string();

		// The GL driver the harness may try leaves allocations behind that leak checking reports once the
		// driver is unloaded; the machine's own code is leak-checked by the tests running in this process.
		const std::string command =
		    std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" \"") + VYBRM_ENTERPRISE_HARNESS +
		    "\" --core brm_enterprise --system-dir \"" + system.root().string() +
		    "\" --option exos_version=v10 --option basic_version=None --media \"" + media + "\" --seconds 1 --png \"" +
		    (output / "screen.png").string() + "\" > \"" + (output / "log.txt").string() + "\" 2>&1";
		ASSERT_EQ(std::system(command.c_str()), 0) << command;

		EnterpriseTest::Frame frame;
		ASSERT_TRUE(read_png(output / "screen.png", frame));
		EnterpriseTest::check_standin_screen(frame);

		const auto out = TemporaryDirectory::read(host / "OUT");
		EXPECT_EQ(std::string(out.begin(), out.end()), "WRITTEN BY THE Z80");
	}
}

#endif
