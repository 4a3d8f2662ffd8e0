// What the PC's display adaptors show, end to end: GLaBIOS's start screen on an XT with a CGA and with an
// MDA, read back from the adaptor's samples as text and compared with the cells in video memory (the
// test font spells each character's code in its top row), and drawn through the software renderer,
// checked by the checksums of its rows.

#include "PCFixture.hpp"
#include "TestInputs.hpp"

#include "components/RasterCapture.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/FAT12.hpp"

#include <algorithm>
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
int compare_text(const std::vector<std::vector<uint32_t>> &area, const uint8_t *cells, int cell_width, int cell_height,
                 int columns = 80, int dot_width = 1) {
	int compared = 0;
	for(int row = 0; row < 25; ++row) {
		for(int column = 0; column < columns; ++column) {
			const uint8_t *const cell = &cells[(row * columns + column) * 2];
			const uint8_t code = cell[0], attribute = cell[1];
			if((attribute & 0xf0) || !(attribute & 0x07)) continue;
			const auto &line = area.at(size_t(row * cell_height));
			uint8_t shown = 0;
			for(int dot = 0; dot < 8; ++dot)
				shown = uint8_t(shown << 1 | (line.at(size_t(column * cell_width + dot * dot_width)) != 0));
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

// What the machine shows after `fields` more fields, drawn through the software renderer, saved under
// `name` and summarised by its rows; the machine's scan target is then `restore`.
RowSummary drawn(::Machine::DynamicMachine &handle, int fields, const char *name,
                 Outputs::Display::ScanTarget *restore) {
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 480, 1.0f, 1.0f);
	handle.scan_producer()->set_scan_target(renderer->scan_target());
	Picture picture;
	for(int field = 0; field < fields; ++field) {
		handle.timed_machine()->run_for(1.0 / 60.0);
		handle.timed_machine()->flush_output(MachineTypes::TimedMachine::Output::Video);
		renderer->render_frame(picture.rgba, &picture.width, &picture.height, &picture.aspect);
	}
	handle.scan_producer()->set_scan_target(restore);
	save(name, picture.rgba, picture.width, picture.height);
	EXPECT_EQ(picture.rgba.size(), size_t(picture.width) * size_t(picture.height) * 4);
	const auto rows = picture.row_checksums();
	return {rows.size(), uint32_t(crc32(0, reinterpret_cast<const Bytef *>(rows.data()), uInt(rows.size() * 4)))};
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

	const RowSummary summary = drawn(*handle, 8, name, nullptr);
	EXPECT_EQ(summary, expected);
}

} // namespace

TEST(PCPicture, GLaBIOSOnCGA) { start_screen<PCCompatible::VideoAdaptor::CGA>({472, 0x3ef5cc90}, "xt_cga"); }

TEST(PCPicture, GLaBIOSOnMDA) { start_screen<PCCompatible::VideoAdaptor::MDA>({480, 0x1d7aa173}, "xt_mda"); }

#ifdef VYBRM_PC_DISKS
namespace {

// A turbo XT that boots the display modes disk and shows its stages one at a time.
template <PCCompatible::VideoAdaptor adaptor> struct ModesPC {
	static constexpr bool is_mda = adaptor == PCCompatible::VideoAdaptor::MDA;
	SystemDirectory system;
	std::unique_ptr<::Machine::DynamicMachine> handle;
	PCCompatible::ConcreteMachine<PCCompatible::Model::TurboXT, adaptor> *machine = nullptr;
	RasterCapture capture;
	int stage = 0;

	bool boot() {
		if(!system.present()) return false;
		const auto disk = std::filesystem::path(VYBRM_PC_DISKS) / "displaymodes.img";
		auto pc = target(Model::TurboXT, is_mda ? Adaptor::MDA : Adaptor::CGA);
		pc.media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FAT12>>(disk.string()));
		handle = system.build(pc);
		if(!handle) return false;
		machine = concrete<PCCompatible::Model::TurboXT, adaptor>(*handle);
		handle->scan_producer()->set_scan_target(&capture);
		return machine;
	}

	// Lets the program go on to its next stage, waits for it, and returns the pixels of a frame of it:
	// each line that shows any, as its data samples.
	std::vector<std::vector<uint32_t>> next_stage() {
		machine->memory()[0x4f1] = uint8_t(stage++);
		for(int slice = 0; slice < 400 && machine->memory()[0x4f0] != stage; ++slice)
			handle->timed_machine()->run_for(0.05);
		EXPECT_EQ(machine->memory()[0x4f0], stage);
		return pixels();
	}

	std::vector<std::vector<uint32_t>> pixels() {
		handle->timed_machine()->run_for(0.1);
		return data_lines(capture);
	}

	// The picture through the software renderer, summarised by its rows.
	RowSummary drawn(const char *name) { return ::drawn(*handle, 6, name, &capture); }
};

std::vector<uint32_t> colours_of(const std::vector<std::vector<uint32_t>> &lines) {
	std::vector<uint32_t> colours;
	for(const auto &line : lines)
		for(const auto value : line)
			if(std::find(colours.begin(), colours.end(), value) == colours.end()) colours.push_back(value);
	std::sort(colours.begin(), colours.end());
	return colours;
}

} // namespace

TEST(PCPicture, CGAModesThroughTheBIOS) {
	ModesPC<PCCompatible::VideoAdaptor::CGA> pc;
	if(!pc.boot()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no GLaBIOS at " << glabios_path();
	const uint8_t *const cells = pc.machine->memory() + 0xb8000;

	{
		SCOPED_TRACE("40 columns");
		const auto lines = pc.next_stage();
		ASSERT_EQ(lines.size(), 200u);
		EXPECT_GT(compare_text(lines, cells, 16, 8, 40, 2), 100);
		EXPECT_EQ(pc.drawn("cga_40"), (RowSummary{471, 0x2d9e416f}));
	}
	{
		SCOPED_TRACE("80 columns");
		const auto lines = pc.next_stage();
		ASSERT_EQ(lines.size(), 200u);
		EXPECT_GT(compare_text(lines, cells, 8, 8), 200);
		EXPECT_EQ(pc.drawn("cga_80"), (RowSummary{472, 0x5a9be6d0}));
	}
	struct Graphics {
		const char *name;
		std::vector<uint32_t> colours;
		RowSummary drawn;
	};
	const Graphics stages[] = {
	    {"cga_palette0", {0x00, 0x08, 0x20, 0x24}, {465, 0x84ecd434}},
	    {"cga_palette1", {0x00, 0x0a, 0x22, 0x2a}, {472, 0x493c3c69}},
	    {"cga_palette0_intense", {0x00, 0x0c, 0x30, 0x3c}, {472, 0xa00f4e7d}},
	    {"cga_palette1_intense", {0x00, 0x0f, 0x33, 0x3f}, {472, 0xa0205688}},
	    {"cga_640", {0x00, 0x3f}, {471, 0xb7d7b8b4}},
	};
	for(const auto &stage : stages) {
		SCOPED_TRACE(stage.name);
		const auto lines = pc.next_stage();
		ASSERT_EQ(lines.size(), 200u);
		EXPECT_EQ(colours_of(lines), stage.colours);
		EXPECT_EQ(pc.drawn(stage.name), stage.drawn);

		// A composite display has no brown circuit: palette 0's third colour is dark yellow there.
		if(stage.colours == std::vector<uint32_t>{0x00, 0x08, 0x20, 0x24}) {
			pc.machine->set_display_type(Outputs::Display::DisplayType::CompositeColour);
			EXPECT_EQ(colours_of(pc.pixels()), (std::vector<uint32_t>{0x00, 0x08, 0x20, 0x28}));
			pc.machine->set_display_type(Outputs::Display::DisplayType::RGB);
		}
	}
}

TEST(PCPicture, MDAAttributesThroughTheBIOS) {
	ModesPC<PCCompatible::VideoAdaptor::MDA> pc;
	if(!pc.boot()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no GLaBIOS at " << glabios_path();
	const auto lines = pc.next_stage();
	ASSERT_EQ(lines.size(), 350u);
	const auto cell = [&](int row, int column, int line) {
		const auto &samples = lines.at(size_t(row * 14 + line));
		return std::vector<uint32_t>(samples.begin() + column * 9, samples.begin() + column * 9 + 9);
	};
	const std::vector<uint32_t> lit(9, 9), dark(9, 0);
	EXPECT_EQ(cell(0, 3, 13), lit) << "underline";
	EXPECT_EQ(cell(0, 4, 13), std::vector<uint32_t>(9, 13)) << "intense underline";
	EXPECT_EQ(cell(0, 5, 0), dark) << "invisible";
	EXPECT_EQ(cell(0, 2, 0).back(), 9u) << "reverse video lights the ninth column";
	EXPECT_EQ(cell(0, 9, 1)[8], cell(0, 9, 1)[7]) << "line drawing joins";
	EXPECT_EQ(cell(5, 10, 12), lit) << "the cursor";
	EXPECT_EQ(pc.drawn("mda_attributes"), (RowSummary{480, 0x373bc6b8}));
}
#endif
