// What the PC's display adaptors show, end to end: GLaBIOS's start screen on an XT with a CGA and with an
// MDA, read back from the adaptor's samples as text and compared with the cells in video memory (the
// test font spells each character's code in its top row), and drawn through the software renderer,
// checked by the checksums of its rows.

#include "PCFixture.hpp"
#include "TestInputs.hpp"

#include "components/RasterCapture.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <zlib.h>

using namespace PCTest;

namespace {

// For looking at by eye: VYBRM_PC_PICTURES names a folder to write PPMs to.
void save(const std::string &name, const std::vector<uint8_t> &rgba, int width, int height) {
	const char *const folder = std::getenv("VYBRM_PC_PICTURES");
	if(!folder) return;
	std::ofstream file(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
	file << "P6 " << width << " " << height << " 255\n";
	for(size_t c = 0; c < rgba.size(); c += 4)
		file.write(reinterpret_cast<const char *>(&rgba[c]), 3);
}

struct Picture {
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 0.0;

	// The CRC-32 of each row of pixels that is not all one colour.
	std::vector<uint32_t> row_checksums() const {
		std::vector<uint32_t> sums;
		for(int y = 0; y < height; ++y) {
			const uint8_t *const row = &rgba[size_t(y) * size_t(width) * 4];
			bool uniform = true;
			for(int x = 1; x < width && uniform; ++x)
				uniform = std::memcmp(row, row + x * 4, 4) == 0;
			if(uniform) continue;
			sums.push_back(uint32_t(crc32(0, row, uInt(width * 4))));
		}
		return sums;
	}
};

// Reads a text screen back from the adaptor's pixels: for every cell on a black background whose
// foreground shows, the dots of its top scan line spell its code. Returns the number of cells compared
// and reports each mismatch.
int compare_text(const std::vector<std::vector<uint32_t>> &area, const uint8_t *cells, int cell_width,
                 int cell_height) {
	int compared = 0;
	for(int row = 0; row < 25; ++row) {
		for(int column = 0; column < 80; ++column) {
			const uint8_t code = cells[row * 160 + column * 2], attribute = cells[row * 160 + column * 2 + 1];
			if((attribute & 0xf0) || !(attribute & 0x07)) continue;
			const auto &line = area.at(size_t(row * cell_height));
			uint8_t shown = 0;
			for(int dot = 0; dot < 8; ++dot)
				shown = uint8_t(shown << 1 | (line.at(size_t(column * cell_width + dot)) != 0));
			EXPECT_EQ(int(shown), int(code)) << "row " << row << " column " << column;
			++compared;
		}
	}
	return compared;
}

// The picture's rows, as the number that are not all one colour and the CRC-32 of their checksums in order.
struct RowSummary {
	size_t rows = 0;
	uint32_t checksum = 0;
	bool operator==(const RowSummary &) const = default;
};
void PrintTo(const RowSummary &summary, std::ostream *stream) {
	*stream << "{" << summary.rows << ", 0x" << std::hex << summary.checksum << "}";
}

template <PCCompatible::VideoAdaptor adaptor> void start_screen(const RowSummary &expected, const char *name) {
	SystemDirectory system;
	if(!system.present()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no GLaBIOS at " << glabios_path();
	constexpr bool is_mda = adaptor == PCCompatible::VideoAdaptor::MDA;
	auto handle = system.build(target(Model::XT, is_mda ? Adaptor::MDA : Adaptor::CGA));
	ASSERT_NE(handle, nullptr);
	auto *const machine = concrete<PCCompatible::Model::XT, adaptor>(*handle);
	ASSERT_NE(machine, nullptr);

	RasterCapture capture;
	handle->scan_producer()->set_scan_target(&capture);
	handle->timed_machine()->run_for(8.0);
	const uint8_t *const cells = machine->memory() + (is_mda ? 0xb0000 : 0xb8000);
	const auto area = capture.data_area();
	ASSERT_EQ(area.size(), is_mda ? 350u : 200u);
	ASSERT_EQ(area[0].size(), 720u - (is_mda ? 0u : 80u));
	EXPECT_GT(compare_text(area, cells, is_mda ? 9 : 8, is_mda ? 14 : 8), 1000);
	EXPECT_NE(screen_text(machine->memory(), is_mda ? 0xb0000 : 0xb8000).find("GLaBIOS"), std::string::npos);

	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 480, 1.0f, 1.0f);
	handle->scan_producer()->set_scan_target(renderer->scan_target());
	Picture picture;
	for(int field = 0; field < 8; ++field) {
		handle->timed_machine()->run_for(1.0 / 60.0);
		handle->timed_machine()->flush_output(MachineTypes::TimedMachine::Output::Video);
		renderer->render_frame(picture.rgba, &picture.width, &picture.height, &picture.aspect);
	}
	handle->scan_producer()->set_scan_target(nullptr);
	save(name, picture.rgba, picture.width, picture.height);
	ASSERT_EQ(picture.rgba.size(), size_t(picture.width) * size_t(picture.height) * 4);
	const auto rows = picture.row_checksums();
	const RowSummary summary{
	    rows.size(), uint32_t(crc32(0, reinterpret_cast<const Bytef *>(rows.data()), uInt(rows.size() * 4)))};
	EXPECT_EQ(summary, expected) << "row checksums: " << testing::PrintToString(rows);
}

} // namespace

TEST(PCPicture, GLaBIOSOnCGA) { start_screen<PCCompatible::VideoAdaptor::CGA>({472, 0x3ef5cc90}, "xt_cga"); }

TEST(PCPicture, GLaBIOSOnMDA) { start_screen<PCCompatible::VideoAdaptor::MDA>({480, 0x1d7aa173}, "xt_mda"); }
