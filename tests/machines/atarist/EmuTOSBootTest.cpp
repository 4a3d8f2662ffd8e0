// EmuTOS, a free TOS, boots the ST with a colour monitor to its GEM desktop; keys typed on the keyboard
// and mouse motion reach it through the keyboard processor, its ACIA and the MFP.

#include "TestInputs.hpp"
#include "tests/machines/atarist/AtariSTFixture.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/FAT12.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

using namespace AtariSTTest;
using Atari::ST::ConcreteMachine;

constexpr int LineBytes = 160; // low resolution: 320 pixels in four planes

// The desktop's menu bar ("Desk File View Options" over its rule), the icons of drives A and B, and a
// band of its plain pattern, as line checksums of the screen.
constexpr uint32_t MenuBarCRC = 0x357756c4, DriveIconsCRC = 0x9a33c5e1, PatternCRC = 0x5b56450b;

// A blank double-sided 720 KB floppy as TOS formats it: boot sector, two FATs, an empty root directory.
// With a disk in drive A, TOS's reads of it succeed at once rather than each waiting out its retries.
std::vector<uint8_t> blank_floppy() {
	std::vector<uint8_t> image(80 * 2 * 9 * 512);
	const auto put16 = [&](size_t offset, int value) {
		image[offset] = uint8_t(value);
		image[offset + 1] = uint8_t(value >> 8);
	};
	image[0] = 0x60; // a BRA.S past the parameters, for anything that looks
	image[1] = 0x38;
	put16(11, 512);  // bytes a sector
	image[13] = 2;   // sectors a cluster
	put16(14, 1);    // reserved sectors
	image[16] = 2;   // FATs
	put16(17, 112);  // root entries
	put16(19, 1440); // sectors
	image[21] = 0xf9;
	put16(22, 3); // sectors a FAT
	put16(24, 9); // sectors a track
	put16(26, 2); // sides
	for(const size_t fat : {size_t(512), size_t(4 * 512)}) {
		image[fat] = 0xf9;
		image[fat + 1] = image[fat + 2] = 0xff;
	}
	return image;
}

// A file of the test's own, in a folder named for the process, gone with the object.
struct TemporaryFile {
	explicit TemporaryFile(const std::string &name, const std::vector<uint8_t> &bytes)
	    : folder(std::filesystem::temp_directory_path() / ("vybrm-st-" + std::to_string(::getpid()))),
	      path(folder / name) {
		std::filesystem::create_directories(folder);
		std::ofstream(path, std::ios::binary)
		    .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	}
	~TemporaryFile() {
		std::error_code error;
		std::filesystem::remove(path, error);
		std::filesystem::remove(folder, error);
	}
	std::filesystem::path folder, path;
};

Analyser::Static::Media floppy_media(const std::filesystem::path &path) {
	Analyser::Static::Media media;
	media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FAT12>>(path.string()));
	return media;
}

class EmuTOS : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		const auto tos = read_file(std::filesystem::path(VYBRM_TESTDATA) / "roms/AtariST/etos192us.img");
		if(tos.empty()) return;
		floppy_ = new TemporaryFile("blank.st", blank_floppy());
		fixture_ = new Fixture(tos, Target::MemorySize::OneMegabyte, floppy_media(floppy_->path));
		if(!fixture_->machine) return;
		// Until the desktop is drawn, or at most 30 seconds.
		for(int tenth = 0; tenth < 300 && !desktop_is_drawn(); tenth++)
			run_seconds(0.1);
	}
	static void TearDownTestSuite() {
		delete fixture_;
		fixture_ = nullptr;
		delete floppy_;
		floppy_ = nullptr;
	}
	void SetUp() override {
		if(!fixture_) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no EmuTOS image in the test data";
		ASSERT_TRUE(fixture_->machine);
	}

	static void run_seconds(double seconds) {
		for(int frame = 0; frame < int(seconds * 50.0); frame++)
			fixture_->machine->run_for_cycles(Cycles(ConcreteMachine::ClockRate / 50));
	}

	// The screen as TOS left its address in the system variable at 0x44E.
	static uint32_t screen_base() { return uint32_t(fixture_->word(0x44e) << 16) | fixture_->word(0x450); }
	static bool screen_is_in_ram() {
		return uint64_t(screen_base()) + 200 * LineBytes <= 2 * uint64_t(fixture_->machine->ram().size());
	}
	static uint16_t screen_word(int line, int word) {
		return fixture_->word(screen_base() + uint32_t(line * LineBytes + word * 2));
	}
	static uint32_t line_crc(int first, int count) {
		std::vector<uint8_t> bytes;
		for(int line = first; line < first + count; line++) {
			for(int word = 0; word < LineBytes / 2; word++) {
				const uint16_t value = screen_word(line, word);
				bytes.push_back(uint8_t(value >> 8));
				bytes.push_back(uint8_t(value));
			}
		}
		return uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
	}
	static bool desktop_is_drawn() {
		return screen_is_in_ram() && line_crc(0, 11) == MenuBarCRC && line_crc(20, 30) == DriveIconsCRC &&
		       line_crc(120, 10) == PatternCRC;
	}

	static Fixture *fixture_;
	static TemporaryFile *floppy_;
};
Fixture *EmuTOS::fixture_ = nullptr;
TemporaryFile *EmuTOS::floppy_ = nullptr;

TEST_F(EmuTOS, BootsToTheDesktop) {
	// Low resolution at 60 Hz, the US build's choice, with the screen at the top of the 1 MB.
	auto &video = fixture_->machine->video();
	EXPECT_EQ(video.field_frequency(), Atari::ST::Video::FieldFrequency::Sixty);
	EXPECT_EQ(screen_base(), 0x0f'8000u);

	ASSERT_TRUE(screen_is_in_ram());
	EXPECT_EQ(line_crc(0, 11), MenuBarCRC) << "menu bar";
	EXPECT_EQ(line_crc(20, 30), DriveIconsCRC) << "drive icons";
	EXPECT_EQ(line_crc(120, 10), PatternCRC) << "desktop pattern";
}

TEST_F(EmuTOS, TypedKeysReachTheKeyboardBuffer) {
	// TOS's keyboard interrupt files each key as a long, scan code above ASCII, in its ring buffer.
	auto &machine = *fixture_->machine;
	for(const uint16_t key : {0x1e, 0x30, 0x2e}) { // a, b, c
		machine.set_key_state(key, true);
		run_seconds(0.1);
		machine.set_key_state(key, false);
		run_seconds(0.1);
	}
	const uint16_t expected[] = {0x001e, 0x0061, 0x0030, 0x0062, 0x002e, 0x0063};
	const auto &ram = machine.ram();
	EXPECT_NE(std::search(ram.begin(), ram.end(), std::begin(expected), std::end(expected)), ram.end());
}

TEST_F(EmuTOS, MouseMotionMovesThePointer) {
	// The pointer is drawn into the screen; moving it changes the screen where it was and where it goes.
	std::vector<uint16_t> before;
	for(int line = 0; line < 200; line++)
		for(int word = 0; word < LineBytes / 2; word++)
			before.push_back(screen_word(line, word));

	for(int step = 0; step < 10; step++) {
		fixture_->machine->get_mouse().move(8, 4);
		run_seconds(0.04);
	}
	run_seconds(0.2);

	int top = 200, bottom = -1, left = LineBytes, right = -1;
	for(int line = 0; line < 200; line++) {
		for(int word = 0; word < LineBytes / 2; word++) {
			if(screen_word(line, word) == before[size_t(line * LineBytes / 2 + word)]) continue;
			top = std::min(top, line);
			bottom = std::max(bottom, line);
			left = std::min(left, word / 4);
			right = std::max(right, word / 4);
		}
	}
	ASSERT_GE(bottom, 0) << "the screen did not change";
	EXPECT_GE(right - left, 2) << "the pointer moved across at least two 16-pixel columns";
	EXPECT_GE(bottom - top, 20) << "and down";
}

// MARK: - A TOS program from the boot floppy's AUTO folder.

// Reads the file `name` (8.3, space padded, 11 characters) from a FAT12 image, following its chain of
// clusters through the first FAT; empty when it is not there.
std::string read_fat12_file(const std::vector<uint8_t> &image, const char *name) {
	if(image.size() < 512) return {};
	const auto word = [&](size_t offset) { return size_t(image[offset] | (image[offset + 1] << 8)); };
	const size_t sector = word(11), cluster_sectors = image[13], reserved = word(14), fats = image[16];
	const size_t root_entries = word(17), fat_sectors = word(22);
	const size_t root = (reserved + fats * fat_sectors) * sector;
	const size_t data = root + root_entries * 32;
	const size_t cluster_bytes = cluster_sectors * sector;
	for(size_t entry = root; entry + 32 <= data && entry + 32 <= image.size(); entry += 32) {
		if(!std::equal(name, name + 11, image.begin() + std::ptrdiff_t(entry))) continue;
		size_t cluster = word(entry + 26);
		size_t remaining = word(entry + 28) | (word(entry + 30) << 16);
		std::string contents;
		while(remaining && cluster >= 2 && cluster < 0xff0) {
			const size_t start = data + (cluster - 2) * cluster_bytes;
			const size_t length = std::min(remaining, cluster_bytes);
			if(start + length > image.size()) return {};
			contents.append(image.begin() + std::ptrdiff_t(start), image.begin() + std::ptrdiff_t(start + length));
			remaining -= length;
			const size_t fat = reserved * sector + cluster * 3 / 2;
			cluster = (cluster & 1) ? word(fat) >> 4 : word(fat) & 0xfff;
		}
		return contents;
	}
	return {};
}

TEST(EmuTOSAutoFolder, TimersInterruptsAndKeyboardFromInsideTOS) {
	const auto tos = read_file(std::filesystem::path(VYBRM_TESTDATA) / "roms/AtariST/etos192us.img");
	if(tos.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no EmuTOS image in the test data";
#ifndef VYBRM_ATARIST_ROMS
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the AUTO-folder floppy was not built";
#else
	const std::filesystem::path built = std::filesystem::path(VYBRM_ATARIST_ROMS) / "autotest.st";
	if(!std::filesystem::exists(built)) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the AUTO-folder floppy was not built";

	// A copy of the floppy, which TOS writes its verdict onto.
	const auto folder = std::filesystem::temp_directory_path() / ("vybrm-st-auto-" + std::to_string(::getpid()));
	std::filesystem::create_directories(folder);
	const auto image = folder / "autotest.st";
	std::filesystem::copy_file(built, image, std::filesystem::copy_options::overwrite_existing);
	{
		Analyser::Static::Media media;
		media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FAT12>>(image.string()));
		Fixture fixture(tos, Target::MemorySize::OneMegabyte, media);
		ASSERT_TRUE(fixture.machine);
		// Until the program marks its verdict written, or at most 60 seconds.
		static constexpr uint16_t finished[] = {0x5354, 0x5445, 0x5354, 0x4f4b}; // "STTESTOK"
		const auto &ram = fixture.machine->ram();
		for(int quarter = 0; quarter < 60 * 4; quarter++) {
			if(std::search(ram.begin(), ram.end(), std::begin(finished), std::end(finished)) != ram.end()) break;
			for(int frame = 0; frame < 50 / 4; frame++)
				fixture.machine->run_for_cycles(Cycles(ConcreteMachine::ClockRate / 50));
		}
	}

	const std::string verdict = read_fat12_file(read_file(image), "RESULT  TXT");
	std::filesystem::remove_all(folder);
	ASSERT_FALSE(verdict.empty()) << "no RESULT.TXT on the floppy";

	std::map<std::string, unsigned> values;
	std::istringstream lines(verdict);
	std::string field, value;
	while(lines >> field >> value)
		values[field] = unsigned(std::stoul(value, nullptr, 16));
	for(const char *name : {"SYNC", "FRAMES", "TIMERA", "TIMERB", "TIMERC", "TIMERD", "VBLIPL", "HBLIPL", "LINES",
	                        "RESET", "JOYSTK", "GPIP"})
		ASSERT_TRUE(values.count(name)) << name << " missing from:\n" << verdict;

	// The US build runs at 60 Hz: 263 lines of 508 cycles a frame. Each timer's count over the frames
	// counted follows from the MFP's 2.4576 MHz clock.
	EXPECT_EQ(values["SYNC"] & 2, 0u);
	const double seconds = double(values["FRAMES"]) * 263.0 * 508.0 / double(ConcreteMachine::ClockRate);
	ASSERT_GT(seconds, 0.5);
	struct Timer {
		const char *name;
		double hz;
	} timers[] = {
	    {"TIMERA", 2'457'600.0 / (200.0 * 123.0)},
	    {"TIMERC", 200.0},
	    {"TIMERD", 2'457'600.0 / (200.0 * 246.0)},
	};
	for(const auto &timer : timers)
		EXPECT_NEAR(double(values[timer.name]), seconds * timer.hz, 2.0) << timer.name;

	// Timer B counts display enable's falling edges: 200 a frame, less the part frames at either end.
	EXPECT_LE(values["TIMERB"], values["FRAMES"] * 200);
	EXPECT_GE(values["TIMERB"], values["FRAMES"] * 200 - 200);

	// The blank interrupts arrive at their own levels; a frame's horizontal blanks are its 263 lines, less
	// the few that fall while TOS's own vertical blank handler holds the mask at 4.
	EXPECT_EQ(values["VBLIPL"], 4u);
	EXPECT_EQ(values["HBLIPL"], 2u);
	EXPECT_LE(values["LINES"], 263u);
	EXPECT_GE(values["LINES"], 255u);

	// The keyboard's answers: 0xF0 after a reset, and 0xFD with both sticks centred when interrogated.
	EXPECT_EQ(values["RESET"], 0xf0u);
	EXPECT_EQ(values["JOYSTK"], 0xfd'0000u);
	// A colour monitor (bit 7), no interrupt from the floppy controller (5) or the ACIAs (4).
	EXPECT_EQ(values["GPIP"] & 0xb0, 0xb0u);
#endif
}

} // namespace
