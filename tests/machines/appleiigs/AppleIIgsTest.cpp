// The Apple IIgs over the tests' own system ROM (rom/testrom.s): the ROM checks the memory map and the
// bus from inside and leaves its verdicts in bank E1; the tests read them, and look directly only at
// what a program cannot see (cycle lengths, where a block lies, the factory).

#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "instruction_sets/m50740/TestFirmware.hpp"
#include "machines/appleiigs/ConcreteMachine.hpp"
#include "tests/machines/HarnessPicture.hpp"
#include "tests/machines/PictureCapture.hpp"
#include "tests/storage/disk/AppleImageBuilder.hpp"
#include "tests/storage/disk/MacintoshImageBuilder.hpp"

#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/appleiigs/Target.hpp"
#include "machines/MachineForTarget.hpp"
#include "machines/appleiigs/ADBKeyboardMapper.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"
#include "storage/disk/formats/AppleDSK.hpp"
#include "storage/disk/formats/MacintoshIMG.hpp"
#include "utility/MemoryFill.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Target = Analyser::Static::AppleIIgs::Target;
using Model = Target::Model;
using MemoryModel = Target::MemoryModel;
using Apple::IIgs::ConcreteMachine;
using Operation = CPU::MOS6502Esque::BusOperation;

std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const std::vector<uint8_t> &test_rom() {
#ifdef VYBRM_APPLEIIGS_ROMS
	static const std::vector<uint8_t> rom = read_file(std::filesystem::path(VYBRM_APPLEIIGS_ROMS) / "testrom.rom");
#else
	static const std::vector<uint8_t> rom;
#endif
	return rom;
}

// The folder the build makes as a user would, the test ROM in it as ROM01.
std::filesystem::path test_system_folder() {
#ifdef VYBRM_APPLEIIGS_ROMS
	return std::filesystem::path(VYBRM_APPLEIIGS_ROMS) / "system";
#else
	return {};
#endif
}

#define REQUIRE_IIGS_TEST_ROM()                                                                                        \
	if(test_rom().size() != 0x2'0000)                                                                                  \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the Apple IIgs test ROM was not assembled (is cc65 installed?)"

// Answers the system ROM of any model with `system`, and the character and microcontroller ROMs with
// blank images of their sizes.
ROMMachine::ROMFetcher fetcher(const std::vector<uint8_t> &system,
                               const std::vector<uint8_t> &microcontroller = std::vector<uint8_t>(4096, 0)) {
	return [system, microcontroller](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::AppleIIgsROM00] = system;
		map[ROM::Name::AppleIIgsROM01] = system;
		map[ROM::Name::AppleIIgsROM03] = system;
		// Glyph rows that differ by code and row, so that text shows.
		std::vector<uint8_t> characters(4096);
		for(size_t index = 0; index < characters.size(); ++index)
			characters[index] = uint8_t((index * 37 + (index >> 3) * 11) & 0x7f);
		map[ROM::Name::AppleIIEnhancedECharacter] = characters;
		map[ROM::Name::AppleIIgsMicrocontrollerROM03] = microcontroller;
		return map;
	};
}

std::unique_ptr<ConcreteMachine>
make_machine(Model model = Model::ROM01, MemoryModel memory = MemoryModel::EightMB,
             std::shared_ptr<Storage::Disk::Disk> disk = nullptr, const std::vector<uint8_t> &system = test_rom(),
             const std::vector<uint8_t> &microcontroller = std::vector<uint8_t>(4096, 0)) {
	Memory::seed_random(1);
	Target target;
	target.model = model;
	target.memory_model = memory;
	if(disk) target.media.disks.push_back(disk);
	return std::make_unique<ConcreteMachine>(target, fetcher(system, microcontroller));
}

void set_quick_load(ConcreteMachine &machine, bool enabled) {
	auto options = machine.get_options();
	dynamic_cast<Apple::IIgs::Machine::Options &>(*options).quick_load = enabled;
	machine.set_options(options);
}

// An 800 KB ProDOS-order image whose every block is filled with its own number and a pattern, on disk
// in the test's temporary folder.
struct Image {
	std::filesystem::path path;
	std::vector<uint8_t> bytes;

	// Named for this process too, so that two test runs at once (a release and a sanitized one) keep apart.
	explicit Image(const std::string &name)
	    : path(std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name)) {
		bytes.resize(1600 * 512);
		for(size_t index = 0; index < bytes.size(); ++index) {
			const size_t block = index / 512;
			bytes[index] = uint8_t((index & 1) ? block : (block >> 8) ^ (index * 7));
		}
		std::ofstream(path, std::ios::binary)
		    .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	}
	~Image() {
		std::error_code ignored;
		std::filesystem::remove(path, ignored);
	}
	// Puts `boot` at the start of block 0, in memory and in the file.
	void set_boot_block(const std::vector<uint8_t> &boot) {
		std::copy(boot.begin(), boot.end(), bytes.begin());
		std::ofstream(path, std::ios::binary)
		    .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	}
	std::shared_ptr<Storage::Disk::Disk> disk() const {
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::MacintoshIMG>>(
		    path.string(), Storage::Disk::MacintoshIMG::FixedType::GCR, 0, 0);
	}
	const uint8_t *block(size_t number) const { return &bytes[number * 512]; }
};

// A byte of bank E0 or E1, by its 24-bit address.
uint8_t mega_ii(ConcreteMachine &machine, uint32_t address) {
	return machine.ram()[machine.ram().size() - 0x2'0000 + (address - 0xe0'0000)];
}

// Runs the test ROM until it says it has finished, for at most two emulated seconds.
bool run_test_rom(ConcreteMachine &machine) {
	for(int slice = 0; slice < 200; ++slice) {
		machine.run_for_cycles(Cycles(ConcreteMachine::MasterClock / 100));
		if(mega_ii(machine, 0xe1'03ff) == 0xa5) return true;
	}
	return false;
}

} // namespace

// MARK: - The test ROM.

TEST(AppleIIgsTestROM, ChecksMemoryMapShadowingAndSpeedFromInside) {
	REQUIRE_IIGS_TEST_ROM();
	for(const auto memory : {MemoryModel::OneMB, MemoryModel::EightMB}) {
		SCOPED_TRACE(int(memory));
		auto machine = make_machine(Model::ROM01, memory);
		ASSERT_TRUE(run_test_rom(*machine));
		EXPECT_EQ(mega_ii(*machine, 0xe1'0300), 1) << "language card: failed step";
		EXPECT_EQ(mega_ii(*machine, 0xe1'0301), 1) << "auxiliary switches: failed step";
		EXPECT_EQ(mega_ii(*machine, 0xe1'0302), 1) << "shadowing: failed step";
		EXPECT_EQ(mega_ii(*machine, 0xe1'0303), 1) << "speed";

		// Some 40 cycles at 2.8 MHz span about 14 columns of the 1 MHz counter; at 1 MHz about 40.
		const int fast = mega_ii(*machine, 0xe1'0304), slow = mega_ii(*machine, 0xe1'0305);
		EXPECT_GE(fast, 10);
		EXPECT_LE(fast, 24);
		EXPECT_GE(slow, 2 * fast + 10);
		EXPECT_LE(slow, 64);
	}
}

TEST(AppleIIgsTestROM, BlockReadIsTakenOverOnlyWithAcceleratedLoading) {
	REQUIRE_IIGS_TEST_ROM();
	const Image image("iigs-block-read.po");
	for(const bool quick : {false, true}) {
		SCOPED_TRACE(quick);
		auto machine = make_machine(Model::ROM01, MemoryModel::EightMB, image.disk());
		set_quick_load(*machine, quick);
		ASSERT_TRUE(run_test_rom(*machine));
		if(!quick) {
			EXPECT_EQ(mega_ii(*machine, 0xe1'0306), 2) << "the ROM's own routine runs";
			continue;
		}
		EXPECT_EQ(mega_ii(*machine, 0xe1'0306), 1);
		// Block 410 (track 17, side 0, sector 4) at 02/0000, without its tags.
		EXPECT_TRUE(std::equal(image.block(410), image.block(410) + 512, machine->ram().begin() + 0x2'0000));
		EXPECT_EQ(mega_ii(*machine, 0xe1'0f44), 0);
		EXPECT_EQ(mega_ii(*machine, 0xe1'0f22), 17) << "the driver's current track";
	}
}

TEST(AppleIIgsTestROM, ReadsASectorThroughTheIWM) {
	REQUIRE_IIGS_TEST_ROM();
	namespace GCR = Storage::Encodings::AppleGCR;
	const Image image("iigs-iwm-read.po");
	auto machine = make_machine(Model::ROM01, MemoryModel::EightMB, image.disk());
	ASSERT_TRUE(run_test_rom(*machine));
	ASSERT_EQ(mega_ii(*machine, 0xe1'0307), 1) << "the IWM check failed at step " << int(mega_ii(*machine, 0xe1'0307));

	// The header: track, sector, side, format and checksum, then the slip mark.
	std::array<int, 5> header{};
	for(size_t n = 0; n < 5; ++n) {
		const auto value = GCR::six_and_two_value(mega_ii(*machine, 0xe1'1000 + uint32_t(n)));
		ASSERT_TRUE(value) << "header byte " << n;
		header[n] = *value;
	}
	EXPECT_EQ(mega_ii(*machine, 0xe1'1005), 0xde);
	EXPECT_EQ(header[0] ^ header[1] ^ header[2] ^ header[3], header[4]) << "header checksum";
	const int track = header[0] | ((header[2] & 1) << 6);
	const int head = (header[2] & 0x20) ? 1 : 0;
	const int sector = header[1];
	EXPECT_EQ(head, 0);

	// The data field as the IWM delivered it is the block's own, encoded.
	const auto [first_block, sectors] = GCR::Macintosh::sectors_in_track(track);
	(void)sectors;
	const size_t block = size_t(first_block * 2 + sector);
	std::array<uint8_t, 524> tagged{};
	std::copy(image.block(block), image.block(block) + 512, tagged.begin() + 12);
	const auto expected = GCR::Macintosh::data_bytes(uint8_t(sector), tagged.data());
	for(size_t n = 0; n < 706; ++n) {
		ASSERT_EQ(mega_ii(*machine, 0xe1'1100 + uint32_t(n)), expected[n + 3]) << "data byte " << n;
	}
}

// The three screens as the CRT receives them, the video and DOC interrupts as the ROM's handler counted
// them.
TEST(AppleIIgsTestROM, DrawsItsScreensAndTakesVideoAndSoundInterrupts) {
	REQUIRE_IIGS_TEST_ROM();
	using Video = Apple::IIgs::Video::Video;
	auto machine = make_machine();
	PixelRuns::Capture<uint16_t> capture;
	machine->set_scan_target(&capture);

	// Runs until the ROM shows `screen`, then three frames more, and answers the last frame's rows.
	const auto frame_of = [&](int screen) {
		for(int slice = 0; slice < 200 && mega_ii(*machine, 0xe1'0308) != screen; ++slice)
			machine->run_for_cycles(Cycles(ConcreteMachine::MasterClock / 100));
		EXPECT_EQ(mega_ii(*machine, 0xe1'0308), screen);
		machine->run_for_cycles(Cycles(ConcreteMachine::MasterClock / 20));
		return capture.frame;
	};

	{
		SCOPED_TRACE("text");
		const auto rows = frame_of(1);
		ASSERT_EQ(rows.size(), 192u);
		const uint16_t foreground = Video::standard_colour(15), background = Video::standard_colour(2);
		bool seen_foreground = false, seen_background = false;
		for(const auto &row : rows) {
			ASSERT_EQ(row.size(), 7u + 40 * 7);
			for(size_t n = 7; n < row.size(); ++n) {
				ASSERT_TRUE(row[n] == foreground || row[n] == background) << n;
				seen_foreground |= row[n] == foreground;
				seen_background |= row[n] == background;
			}
			// Every line holds the same character, so glyph row r of it repeats every eight rows.
			ASSERT_EQ(row, rows[&row - rows.data() < 8 ? size_t(&row - rows.data()) : size_t(&row - rows.data()) % 8]);
		}
		EXPECT_TRUE(seen_foreground && seen_background);
		EXPECT_NE(rows[0], rows[1]);
	}
	{
		SCOPED_TRACE("high resolution");
		const auto rows = frame_of(2);
		ASSERT_EQ(rows.size(), 192u);
		for(const auto &row : rows) {
			ASSERT_EQ(row.size(), 14u + 40 * 14 + 14);
			// The colour decoder settles within the first and last few columns.
			for(size_t n = 42; n < row.size() - 42; ++n)
				ASSERT_EQ(row[n], Video::standard_colour(15)) << n;
		}
	}
	{
		SCOPED_TRACE("super hires");
		const auto rows = frame_of(3);
		ASSERT_EQ(rows.size(), 200u);
		for(size_t r = 0; r < rows.size(); ++r) {
			ASSERT_EQ(rows[r].size(), 8u + 320);
			const uint16_t colour = uint16_t(0x0111 * (r & 15));
			const uint16_t sample = uint16_t(((colour & 0xff) << 8) | (colour >> 8));
			for(size_t n = 8; n < rows[r].size(); ++n)
				ASSERT_EQ(rows[r][n], sample) << "row " << r << " sample " << n;
		}
	}

	ASSERT_TRUE(run_test_rom(*machine));
	EXPECT_GE(mega_ii(*machine, 0xe1'0310), 6) << "scan-line interrupts in eight frames of super hires";
	EXPECT_LE(mega_ii(*machine, 0xe1'0310), 9);
	EXPECT_EQ(mega_ii(*machine, 0xe1'0314), (0x100 + 100) >> 1) << "the scan-line interrupt's row";
	EXPECT_EQ(mega_ii(*machine, 0xe1'0311), 24) << "vertical-blank interrupts";
	EXPECT_EQ(mega_ii(*machine, 0xe1'0312), 1) << "DOC interrupts";
	EXPECT_EQ(mega_ii(*machine, 0xe1'0313), 0x41) << "oscillator 0 reported";
	EXPECT_EQ(mega_ii(*machine, 0xe1'0315) & 0x01, 0x01) << "the oscillator halted";
	EXPECT_EQ(mega_ii(*machine, 0xe1'0316), 0x80) << "its last non-zero sample";
}

// A key pressed on the host reaches the 65816 the whole way: the ADB keyboard, polled by the test
// firmware on the microcontroller, the GLU, C000, and the ROM's echo (the firmware passes ADB key codes on
// as they are).
TEST(AppleIIgsTestROM, HostKeysReachC000ThroughTheMicrocontroller) {
	REQUIRE_IIGS_TEST_ROM();
	const auto firmware = M50740Test::firmware("adbglu");
	if(firmware.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the M50740 test firmware was not assembled (ca65 missing)";
	auto machine = make_machine(Model::ROM01, MemoryModel::EightMB, nullptr, test_rom(), firmware);
	ASSERT_TRUE(run_test_rom(*machine));

	const auto *const mapper = machine->get_keyboard_mapper();
	std::vector<uint8_t> expected;
	for(const auto key : {Inputs::Keyboard::Key::J, Inputs::Keyboard::Key::Q}) {
		const uint16_t code = mapper->mapped_key_for_key(key);
		machine->set_key_state(code, true);
		machine->run_for_cycles(Cycles(ConcreteMachine::MasterClock / 20));
		machine->set_key_state(code, false);
		machine->run_for_cycles(Cycles(ConcreteMachine::MasterClock / 20));
		// Down, then up: C000 shows the code's seven bits either way, with the strobe.
		expected.push_back(uint8_t(0x80 | code));
		expected.push_back(uint8_t(0x80 | code));
	}
	const int count = mega_ii(*machine, 0xe1'033f);
	std::vector<uint8_t> echoed;
	for(int n = 0; n < count; ++n)
		echoed.push_back(mega_ii(*machine, 0xe1'0340 + uint32_t(n)));
	EXPECT_EQ(echoed, expected);
}

// Text typed as a person types it: a capital or a symbol is Shift held with its key, released in the
// opposite order; a small letter is its key alone while Caps Lock is up (the echo shows ADB key codes:
// Shift 38, A 00, H 04, 1 12).
TEST(AppleIIgsTestROM, CapitalsAndSymbolsAreTypedWithShift) {
	REQUIRE_IIGS_TEST_ROM();
	const auto firmware = M50740Test::firmware("adbglu");
	if(firmware.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the M50740 test firmware was not assembled (ca65 missing)";
	auto machine = make_machine(Model::ROM01, MemoryModel::EightMB, nullptr, test_rom(), firmware);
	ASSERT_TRUE(run_test_rom(*machine));

	const auto *const mapper = machine->get_keyboard_mapper();
	for(const char32_t character : {U'H', U'!', U'a'}) {
		const auto keys = machine->host_keys_for(character);
		ASSERT_FALSE(keys.empty());
		for(const auto key : keys) {
			machine->set_key_state(mapper->mapped_key_for_key(key), true);
			machine->run_for_cycles(Cycles(ConcreteMachine::MasterClock / 20));
		}
		for(auto key = keys.rbegin(); key != keys.rend(); ++key) {
			machine->set_key_state(mapper->mapped_key_for_key(*key), false);
			machine->run_for_cycles(Cycles(ConcreteMachine::MasterClock / 20));
		}
	}
	const std::vector<uint8_t> expected = {0xb8, 0x84, 0x84, 0xb8, 0xb8, 0x92, 0x92, 0xb8, 0x80, 0x80};
	std::vector<uint8_t> echoed;
	for(int n = 0; n < mega_ii(*machine, 0xe1'033f); ++n)
		echoed.push_back(mega_ii(*machine, 0xe1'0340 + uint32_t(n)));
	EXPECT_EQ(echoed, expected);
}

// The harness's picture as a user sees it, five seconds in, when the ROM shows super hires (row r in grey
// r & 15 of sixteen) inside a black border: the whole 320 x 200 lies inside the picture with the border
// all round it, as wide on the right as on the left, from row 1 (the first grey one, row 0 being black) to
// row 199, each row lit across its whole width, and nothing outside it but black.
TEST(AppleIIgsTestROM, TheHarnessShowsTheBorderAllRoundSuperHires) {
	REQUIRE_IIGS_TEST_ROM();
	TemporaryDirectory folder;
	const auto png = folder / "screen.png";
	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_apple2gs --system-dir " +
	                            test_system_folder().string() + " --option model=ROM01 --seconds 5 --png " +
	                            png.string() + " > " + (folder / "output.txt").string() + " 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	const HarnessPicture::Picture picture = HarnessPicture::read_png(png);
	ASSERT_GT(picture.width, 0);

	int left = picture.width, right = -1, top = picture.height, bottom = -1;
	for(int y = 0; y < picture.height; ++y) {
		for(int x = 0; x < picture.width; ++x) {
			if(picture.colour(x, y) == 0) continue;
			left = std::min(left, x);
			right = std::max(right, x);
			top = std::min(top, y);
			bottom = std::max(bottom, y);
		}
	}
	ASSERT_GE(right, left);
	const int border_left = left, border_right = picture.width - 1 - right;
	const int border_top = top, border_bottom = picture.height - 1 - bottom;
	EXPECT_GE(border_left, picture.width / 20);
	EXPECT_GE(border_right, picture.width / 20);
	EXPECT_GE(border_top, picture.height / 20);
	EXPECT_GE(border_bottom, picture.height / 20);
	EXPECT_NEAR(border_left, border_right, 4);

	const int middle = (left + right) / 2;
	EXPECT_EQ(picture.colour(middle, top), 0x111111u) << "row 1";
	EXPECT_EQ(picture.colour(middle, bottom), 0x777777u) << "row 199";
	for(int y = top; y <= bottom; ++y) {
		const uint32_t colour = picture.colour(middle, y);
		if(!colour) continue;
		ASSERT_EQ(picture.colour(left, y), colour) << "line " << y;
		ASSERT_EQ(picture.colour(right, y), colour) << "line " << y;
	}
}

// A line typed through the harness, as a user types it, with the microcontroller running the test
// firmware: after its checks the ROM echoes each key C000 gives on super hires row 0, eight pixels a key
// (its two hexadecimal digits in greys), so the picture shows the keys as they went down and came up,
// bit 7 set, Shift ($38) among them: H $04, i and I $22, comma $2B, space $31, g $05, s $01, 1 $12.
TEST(AppleIIgsTestROM, TheHarnessShowsATypedLineEchoed) {
	REQUIRE_IIGS_TEST_ROM();
	const auto system = test_system_folder().parent_path() / "system-typing";
	if(!std::filesystem::exists(system / "341s0632-2"))
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the M50740 test firmware was not assembled (ca65 missing)";
	TemporaryDirectory folder;
	const auto png = folder / "screen.png";
	const auto output = folder / "output.txt";
	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_apple2gs --system-dir " +
	                            system.string() + " --option model=ROM01 --seconds 4 --type \"Hi, IIgs!\" --png " +
	                            png.string() + " --status > " + output.string() + " 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	const auto status = TemporaryDirectory::read(output);
	EXPECT_NE(std::string(status.begin(), status.end()).find("\"started\":true,\"last_error\":\"\""),
	          std::string::npos);
	const HarnessPicture::Picture picture = HarnessPicture::read_png(png);
	ASSERT_GT(picture.width, 0);

	// Where super hires lies: its rows 1 and 199 are grey 1 and 7 across the whole width (the keys lie at
	// the left of row 0).
	int left = picture.width, right = -1, first = -1, last = -1;
	for(int y = 0; y < picture.height; ++y) {
		const uint32_t colour = picture.colour(picture.width / 2, y);
		if(colour == 0x111111 && first < 0) first = y;
		if(colour == 0x777777) last = y;
	}
	ASSERT_GT(first, 0);
	ASSERT_GT(last, first);
	for(int x = 0; x < picture.width; ++x) {
		if(picture.colour(x, first) != 0x111111) continue;
		left = std::min(left, x);
		right = std::max(right, x);
	}
	const double pitch = double(last + 1 - first) / 199.0, width = double(right + 1 - left) / 320.0;
	const int row0 = int(first - pitch / 2);

	// Row 0's keys, eight pixels each, up to the first that is still black.
	std::vector<uint8_t> echoed;
	for(int key = 0; key < 40; ++key) {
		uint8_t value = 0;
		for(int digit = 0; digit < 2; ++digit) {
			const uint32_t colour = picture.colour(int(left + (8 * key + 4 * digit + 2) * width), row0);
			ASSERT_EQ(colour % 0x111111, 0u) << "key " << key << " is not grey: " << std::hex << colour;
			value = uint8_t((value << 4) | (colour / 0x111111));
		}
		if(!value) break;
		echoed.push_back(value);
	}
	// A small letter's key goes down and comes up on its own; a capital's or a symbol's comes up with
	// Shift's, in the same frame, and those releases leave no echo.
	const std::vector<uint8_t> expected = {
	    0xb8, 0x84,                         // H
	    0xa2, 0xa2, 0xab, 0xab, 0xb1, 0xb1, // i, comma, space
	    0xb8, 0xa2, 0xb8, 0xa2,             // I, I
	    0x85, 0x85, 0x81, 0x81,             // g, s
	    0xb8, 0x92,                         // !
	};
	EXPECT_EQ(echoed, expected);
}

// The Macintosh's disk images, which the IIgs's 3.5-inch drives read, and a 140K 2MG, a 5.25-inch disk:
// the harness mounts each in the first bay as a user would, and the session says the bay holds it.
TEST(AppleIIgsTestROM, TheHarnessMountsMacintoshImagesAndA525Inch2MG) {
	REQUIRE_IIGS_TEST_ROM();
	namespace Mac = MacintoshImageBuilder;
	Mac::DiskCopy diskcopy;
	diskcopy.data = Mac::raw_image(Mac::DoubleSided);
	Mac::MOOF moof;
	moof.disk_type = 1;
	moof.track_map[0] = 0;
	const std::vector<bool> bits = Mac::macintosh_track(0, 12, [](int) { return Mac::Bytes(524, 0x42); });
	moof.tracks = {{Mac::pack_bits(bits), uint32_t(bits.size())}};
	struct Case {
		const char *name;
		Mac::Bytes contents;
	};
	const Case cases[] = {
	    {"disk.img", Mac::raw_image(Mac::DoubleSided)},
	    {"disk.image", diskcopy.file()},
	    {"disk.moof", moof.file()},
	    {"disk.2mg", Mac::two_mg(Mac::Bytes(143'360, 0))},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto disk = folder.write(test.name, test.contents);
		const auto output = folder / "output.txt";
		const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_apple2gs --system-dir " +
		                            test_system_folder().string() +
		                            " --option model=ROM01 --media fdd0=" + disk.string() + " --frames 2 --status > " +
		                            output.string() + " 2>&1";
		const int status = std::system(command.c_str());
		const auto bytes = TemporaryDirectory::read(output);
		const std::string text(bytes.begin(), bytes.end());
		EXPECT_EQ(status, 0) << text;
		EXPECT_NE(text.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << text;
		EXPECT_NE(text.find("\"bay\":\"fdd0\",\"path\":\"" + disk.string() + "\",\"mounted\":true"), std::string::npos)
		    << text;
	}
}

// MARK: - The user's own ROMs.

// With a real ROM01 or ROM03, the character ROM and the ADB microcontroller ROM, which only their user
// can supply: with no disk, the ROM comes up and puts its start-up text on text page 1.
TEST(AppleIIgsMachine, RealROMShowsItsStartUpText) {
	const auto iigs = std::filesystem::path(VYBRM_TESTDATA) / "roms" / "AppleIIgs";
	const auto characters =
	    read_file(std::filesystem::path(VYBRM_TESTDATA) / "roms" / "AppleII" / "apple2e-character.rom");
	const auto microcontroller = read_file(iigs / "341s0632-2");
	for(const auto &[model, name] :
	    {std::pair{Model::ROM01, "apple2gs.rom"}, std::pair{Model::ROM03, "apple2gs.rom2"}}) {
		const auto system = read_file(iigs / name);
		if(system.size() < 0x2'0000 || characters.size() != 4096 || microcontroller.size() != 4096) continue;
		SCOPED_TRACE(name);
		Memory::seed_random(1);
		Target target;
		target.model = model;
		target.memory_model = MemoryModel::OneMB;
		ConcreteMachine machine(target, [&](const ROM::Request &) {
			ROM::Map map;
			map[ROM::Name::AppleIIgsROM01] = system;
			map[ROM::Name::AppleIIgsROM03] = system;
			map[ROM::Name::AppleIIEnhancedECharacter] = characters;
			map[ROM::Name::AppleIIgsMicrocontrollerROM03] = microcontroller;
			return map;
		});
		machine.run_for_cycles(Cycles(ConcreteMachine::MasterClock * 5));

		// Text page 1 as the screen shows it, normal and inverse letters alike.
		std::string text;
		int letters = 0;
		for(int line = 0; line < 24; ++line) {
			for(int column = 0; column < 40; ++column) {
				const uint32_t address = 0xe0'0400 + uint32_t(0x80 * (line % 8) + 40 * (line / 8) + column);
				// Screen codes: the low six bits, 0x00..0x1F being @, A..Z and the rest, 0x20..0x3F as ASCII.
				const int code = mega_ii(machine, address) & 0x3f;
				const char shown = char(code < 0x20 ? code + 0x40 : code);
				letters += (shown >= 'A' && shown <= 'Z');
				text += shown;
			}
			text += '\n';
		}
		EXPECT_GE(letters, 10) << text;
		return;
	}
	VYBRM_SKIP_WITHOUT_USER_ROM() << "no Apple IIgs ROM01 or ROM03 with its character and ADB ROMs in "
	                              << iigs.string();
}

namespace {

// The user's ROMs, for the tests below: ROM01 (or, failing that, ROM03), the IIe character ROM and the
// ADB microcontroller ROM 341s0632-2.
struct RealROMs {
	std::filesystem::path folder = std::filesystem::path(VYBRM_TESTDATA) / "roms" / "AppleIIgs";
	Model model = Model::ROM01;
	std::vector<uint8_t> system, characters, microcontroller;

	RealROMs() {
		characters = read_file(std::filesystem::path(VYBRM_TESTDATA) / "roms" / "AppleII" / "apple2e-character.rom");
		microcontroller = read_file(folder / "341s0632-2");
		system = read_file(folder / "apple2gs.rom");
		if(system.size() < 0x2'0000) {
			model = Model::ROM03;
			system = read_file(folder / "apple2gs.rom2");
		}
	}
	bool present() const {
		return system.size() >= 0x2'0000 && characters.size() == 4096 && microcontroller.size() == 4096;
	}
};

const RealROMs &real_roms() {
	static const RealROMs roms;
	return roms;
}

#define REQUIRE_REAL_IIGS_ROMS()                                                                                       \
	if(!real_roms().present())                                                                                         \
	VYBRM_SKIP_WITHOUT_USER_ROM() << "no Apple IIgs ROM01 (apple2gs.rom) or ROM03 (apple2gs.rom2) with 341s0632-2 in " \
	                              << real_roms().folder.string() << " and apple2e-character.rom beside it in AppleII"

// A 1 MB machine on the user's ROMs with `media` in its drives, accelerated loading on or off.
std::unique_ptr<ConcreteMachine> real_machine(const Analyser::Static::Media &media, bool quick = false) {
	Memory::seed_random(1);
	Target target;
	target.model = real_roms().model;
	target.memory_model = MemoryModel::OneMB;
	target.media = media;
	auto machine = std::make_unique<ConcreteMachine>(target, [](const ROM::Request &) {
		const auto &roms = real_roms();
		ROM::Map map;
		map[ROM::Name::AppleIIgsROM01] = roms.system;
		map[ROM::Name::AppleIIgsROM03] = roms.system;
		map[ROM::Name::AppleIIEnhancedECharacter] = roms.characters;
		map[ROM::Name::AppleIIgsMicrocontrollerROM03] = roms.microcontroller;
		return map;
	});
	set_quick_load(*machine, quick);
	return machine;
}

Analyser::Static::Media media_of(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	Analyser::Static::Media media;
	media.disks.push_back(disk);
	return media;
}

// Runs in tenths of a second until `done` answers true or `seconds` have passed; answers `done()`.
template <typename Done> bool run_until(ConcreteMachine &machine, double seconds, Done done) {
	for(int tenth = 0; tenth < int(seconds * 10) && !done(); ++tenth)
		machine.run_for_cycles(Cycles(ConcreteMachine::MasterClock / 10));
	return done();
}

void run_seconds(ConcreteMachine &machine, double seconds) {
	machine.run_for_cycles(Cycles(int64_t(double(ConcreteMachine::MasterClock) * seconds)));
}

// One of the tests' boot programs (rom/boot35.s, rom/boot525.s), or empty without ca65.
std::vector<uint8_t> boot_program(const std::string &name) {
#ifdef VYBRM_APPLEIIGS_ROMS
	return read_file(std::filesystem::path(VYBRM_APPLEIIGS_ROMS) / (name + ".bin"));
#else
	(void)name;
	return {};
#endif
}

// An 800K image whose boot block is rom/boot35.s: it writes block 1599, then echoes keys to the top
// line of text page 1 and keeps what C024 gives at 00/1100 on.
struct EchoDisk {
	Image image;
	explicit EchoDisk(const std::string &name) : image(name) { image.set_boot_block(boot_program("boot35")); }

	static constexpr uint16_t WriteCarry = 0x1000, WriteDone = 0x1002, MouseCount = 0x1003, MouseReadings = 0x1100;
	static constexpr size_t WrittenBlock = 1599;

	// Boots it on the user's ROMs and runs until its block write has returned.
	std::unique_ptr<ConcreteMachine> boot(bool quick = false) const {
		auto machine = real_machine(media_of(image.disk()), quick);
		EXPECT_TRUE(run_until(*machine, 30.0, [&] { return machine->ram()[WriteDone] == 0xa5; }))
		    << "the boot block did not run, or its block write never returned";
		return machine;
	}
	// The block as the boot program writes it.
	static std::vector<uint8_t> written_block() {
		std::vector<uint8_t> block(512);
		for(size_t n = 0; n < block.size(); ++n)
			block[n] = uint8_t(((n * 3) & 0xff) ^ (n >> 8) ^ 0x5a);
		block[0] = uint8_t(WrittenBlock);
		block[1] = uint8_t(WrittenBlock >> 8);
		return block;
	}
};

#define REQUIRE_BOOT_PROGRAMS()                                                                                        \
	if(boot_program("boot35").size() != 512 || boot_program("boot525").size() != 256)                                  \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the Apple IIgs tests' boot programs were not assembled (is cc65 installed?)"

// A text page 1 character as the screen shows it: inverse and flashing codes as the letters and signs
// they show, normal ones as their ASCII.
char screen_character(uint8_t code) {
	const int ascii = code >= 0x80 ? (code & 0x7f) : (code & 0x3f);
	return char(ascii < 0x20 ? ascii + 0x40 : ascii);
}

// Text page 1 as forty columns (bank E0 alone) and as eighty (E1 and E0 interleaved), line by line.
std::string text_page(ConcreteMachine &machine) {
	std::string forty, eighty;
	for(int line = 0; line < 24; ++line) {
		for(int column = 0; column < 40; ++column) {
			const uint32_t offset = uint32_t(0x80 * (line % 8) + 40 * (line / 8) + column);
			eighty += screen_character(mega_ii(machine, 0xe1'0400 + offset));
			eighty += screen_character(mega_ii(machine, 0xe0'0400 + offset));
			forty += screen_character(mega_ii(machine, 0xe0'0400 + offset));
		}
		forty += '\n';
		eighty += '\n';
	}
	return forty + "\n" + eighty;
}

} // namespace

// Text typed on the host reaches the screen through the real ADB firmware: the disk's boot block,
// booted by the ROM from the 3.5-inch drive, echoes each key C000 gives along the top line; capitals
// and symbols go through Shift as a person types them.
TEST(AppleIIgsMachine, RealROMBootsA35InchDiskAndTypedTextAppears) {
	REQUIRE_REAL_IIGS_ROMS();
	REQUIRE_BOOT_PROGRAMS();
	const EchoDisk disk("iigs-real-typing.po");
	auto machine = disk.boot();
	run_seconds(*machine, 0.5);

	const std::string typed = "Hi, IIgs! 2+2=4 \"ok\"";
	const auto *const mapper = machine->get_keyboard_mapper();
	for(const char character : typed) {
		const auto keys = machine->host_keys_for(char32_t(character));
		ASSERT_FALSE(keys.empty()) << character;
		for(const auto key : keys) {
			machine->set_key_state(mapper->mapped_key_for_key(key), true);
			run_seconds(*machine, 0.03);
		}
		for(auto key = keys.rbegin(); key != keys.rend(); ++key) {
			machine->set_key_state(mapper->mapped_key_for_key(*key), false);
			run_seconds(*machine, 0.03);
		}
		run_seconds(*machine, 0.03);
	}
	run_seconds(*machine, 0.2);

	std::string line;
	for(size_t column = 0; column < 40; ++column) {
		const uint8_t code = mega_ii(*machine, 0xe0'0400 + uint32_t(column));
		EXPECT_TRUE(code & 0x80) << "column " << column;
		line += char(code & 0x7f);
	}
	EXPECT_EQ(line, typed + std::string(40 - typed.size(), ' '));
}

// A host mouse move to the right arrives at C024 as a positive delta.
TEST(AppleIIgsMachine, RealROMCarriesTheMouseToC024) {
	REQUIRE_REAL_IIGS_ROMS();
	REQUIRE_BOOT_PROGRAMS();
	const EchoDisk disk("iigs-real-mouse.po");
	auto machine = disk.boot();
	run_seconds(*machine, 0.5);
	const int before = machine->ram()[EchoDisk::MouseCount];
	for(int move = 0; move < 5; ++move) {
		machine->get_mouse().move(12, 0);
		run_seconds(*machine, 0.05);
	}
	run_seconds(*machine, 0.2);

	const int count = machine->ram()[EchoDisk::MouseCount];
	ASSERT_NE(count, before) << "C027 never said the mouse register was full";
	bool rightwards = false;
	for(int n = before; n != count; n = (n + 1) & 0xff) {
		const int delta = machine->ram()[EchoDisk::MouseReadings + n] & 0x7f;
		rightwards |= delta >= 1 && delta <= 0x3f;
	}
	EXPECT_TRUE(rightwards) << "no reading of C024 held a rightwards move";
}

// A block written through the boot slot's ProDOS block entry (the ROM's 3.5-inch driver, through the
// IWM) is in the image file once the machine lets the disk go, and nothing else in the file changed.
TEST(AppleIIgsMachine, RealROMWritesABlockBackToTheImageFile) {
	REQUIRE_REAL_IIGS_ROMS();
	REQUIRE_BOOT_PROGRAMS();
	const EchoDisk disk("iigs-real-write.po");
	{
		auto machine = disk.boot();
		EXPECT_EQ(machine->ram()[EchoDisk::WriteCarry], 0)
		    << "the block call failed with error $" << std::hex << int(machine->ram()[EchoDisk::WriteCarry + 1]);
		run_seconds(*machine, 1.0);
	}
	auto expected = disk.image.bytes;
	const auto block = EchoDisk::written_block();
	std::copy(block.begin(), block.end(), expected.begin() + EchoDisk::WrittenBlock * 512);
	const auto file = read_file(disk.image.path);
	ASSERT_EQ(file.size(), expected.size());
	EXPECT_TRUE(std::equal(block.begin(), block.end(), file.begin() + EchoDisk::WrittenBlock * 512))
	    << "block 1599 is not what the boot program wrote";
	EXPECT_TRUE(file == expected) << "other blocks changed";
}

// A 140K ProDOS-order image boots from the first 5.25-inch drive: the slot 6 firmware loads track 0
// sector 0 (rom/boot525.s) to $0800 and enters it with X = $60.
TEST(AppleIIgsMachine, RealROMBootsA525InchDisk) {
	REQUIRE_REAL_IIGS_ROMS();
	REQUIRE_BOOT_PROGRAMS();
	const auto path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-iigs-real-boot.po");
	{
		std::vector<uint8_t> bytes(35 * 16 * 256, 0);
		const auto boot = boot_program("boot525");
		std::copy(boot.begin(), boot.end(), bytes.begin());
		std::ofstream(path, std::ios::binary)
		    .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	}
	{
		auto machine = real_machine(
		    media_of(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::AppleDSK>>(path.string())));
		ASSERT_TRUE(machine->drive525(0).has_disk());
		static constexpr uint8_t mark[] = {'B', 'O', 'O', 'T'};
		const auto marked = [&] {
			return std::equal(std::begin(mark), std::end(mark), machine->ram().begin() + 0x1000);
		};
		EXPECT_TRUE(run_until(*machine, 30.0, marked)) << text_page(*machine);
		EXPECT_EQ(machine->ram()[0x1004], 0x60) << "the boot slot";
	}
	std::error_code ignored;
	std::filesystem::remove(path, ignored);
}

// MiniMemoryTester's 800K images boot from the 3.5-inch drive to its menu, read by the ROM's own driver
// and by the machine's fast block read.
TEST(AppleIIgsMachine, RealROMBootsMiniMemoryTester) {
	const auto folder = std::filesystem::path(VYBRM_TESTDATA) / "appleiigs";
	std::vector<std::filesystem::path> images;
	for(const char *const name : {"MMT800.2mg", "MMT800.po"}) {
		if(std::filesystem::exists(folder / name)) images.push_back(folder / name);
	}
	if(images.empty()) {
		VYBRM_SKIP_WITHOUT_USER_ROM() << "MiniMemoryTester's MMT800.2mg and MMT800.po are not in " << folder.string();
	}
	REQUIRE_REAL_IIGS_ROMS();
	for(const auto &path : images) {
		const std::string name = path.filename().string();
		for(const bool quick : {false, true}) {
			SCOPED_TRACE(name + (quick ? ", accelerated" : ""));
			auto machine = real_machine(Analyser::Static::GetMedia(path.string()), quick);
			ASSERT_TRUE(machine->drive35(0).has_disk());
			// The menu's title names the program.
			const auto shows_menu = [&] {
				std::string text = text_page(*machine);
				for(auto &c : text)
					c = char(std::toupper(static_cast<unsigned char>(c)));
				return text.find("MEMORY") != std::string::npos || text.find("TEST") != std::string::npos;
			};
			EXPECT_TRUE(run_until(*machine, 60.0, shows_menu)) << text_page(*machine);
		}
	}
}

// MARK: - Timing a program cannot see.

TEST(AppleIIgsBus, CycleLengths) {
	REQUIRE_IIGS_TEST_ROM();
	struct Case {
		const char *name;
		uint8_t speed;
		uint32_t address;
		int cycles;
		int ticks;
	};
	static constexpr Case cases[] = {
	    {"ten fast ROM reads", 0x80, 0xff'1000, 10, 50},
	    {"ten fast RAM reads pay one refresh", 0x80, 0x02'0000, 10, 55},
	    {"65 cycles at 1 MHz are one line", 0x00, 0xff'1000, 65, 912},
	    {"Wait cycles at full speed", 0x80, 0xff'ffff, 1, 5},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		auto machine = make_machine();
		uint8_t value = test.speed;
		machine->perform_bus_cycle(Operation::Write, 0x00'c036, &value);
		// From the start of a refresh period, or of a 1 MHz cycle.
		if(test.speed & 0x80) {
			while(machine->fast_access_phase())
				machine->perform_bus_cycle(Operation::Read, 0xff'0000, &value);
		} else {
			machine->perform_bus_cycle(Operation::Read, 0xff'0000, &value);
		}
		int total = 0;
		for(int n = 0; n < test.cycles; ++n) {
			const auto op = test.address == 0xff'ffff ? Operation::Ready : Operation::Read;
			total += int(machine->perform_bus_cycle(op, test.address, &value).as_integral());
		}
		EXPECT_EQ(total, test.ticks);
	}
}

TEST(AppleIIgsBus, ShadowedWritesAndVectors) {
	REQUIRE_IIGS_TEST_ROM();
	auto machine = make_machine();
	uint8_t value = 0x5a;
	// A text-page write is stored twice and is a 1 MHz cycle.
	const auto ticks = machine->perform_bus_cycle(Operation::Write, 0x00'0400, &value).as_integral();
	EXPECT_GE(ticks, 14);
	EXPECT_EQ(machine->ram()[0x400], 0x5a);
	EXPECT_EQ(mega_ii(*machine, 0xe0'0400), 0x5a);

	// With the language card reading RAM, a vector still comes from the ROM.
	uint8_t ignored = 0;
	machine->perform_bus_cycle(Operation::Read, 0x00'c08b, &ignored);
	machine->perform_bus_cycle(Operation::Read, 0x00'c08b, &ignored);
	value = 0x12;
	machine->perform_bus_cycle(Operation::Write, 0x00'fffc, &value);
	machine->perform_bus_cycle(Operation::Read, 0x00'fffc, &value);
	EXPECT_EQ(value, 0x12);
	machine->perform_bus_cycle(Operation::VectorFetch, 0x00'fffc, &value);
	EXPECT_EQ(value, test_rom()[0x1'fffc]);
}

// With the speed register's bit 4 set, writes to the video areas of every pair of fast banks are copied
// to E0 and E1, but never those to E0 and E1 themselves: with C029 bit 0 clear (E1 folded onto E0), a
// write to E1/0400 would otherwise land in E0/0400 on the models whose E0/E1 storage lies below 8 MB.
TEST(AppleIIgsBus, BankPairShadowingLeavesE0AndE1Alone) {
	REQUIRE_IIGS_TEST_ROM();
	struct Case {
		MemoryModel memory;
		uint8_t speed;
		bool has_bank_02;
	};
	static constexpr Case cases[] = {
	    {MemoryModel::TwoHundredAndFiftySixKB, 0x90, false},
	    {MemoryModel::OneMB, 0x90, true},
	    {MemoryModel::EightMB, 0x90, true},
	    {MemoryModel::OneMB, 0x80, true},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(std::to_string(int(test.memory)) + ", speed " + std::to_string(test.speed));
		auto machine = make_machine(Model::ROM01, test.memory);
		const auto write = [&](uint32_t address, uint8_t value) {
			machine->perform_bus_cycle(Operation::Write, address, &value);
		};
		write(0x00'c029, 0x00);
		write(0x00'c036, test.speed);
		write(0xe0'0400, 0x11);
		write(0xe1'0400, 0x5a);
		EXPECT_EQ(mega_ii(*machine, 0xe0'0400), 0x11);
		EXPECT_EQ(mega_ii(*machine, 0xe1'0400), 0x5a);
		// Bank 02 is one of the pair 02 and 03, copied only with bit 4 set.
		write(0x02'0400, 0x33);
		EXPECT_EQ(mega_ii(*machine, 0xe0'0400), (test.has_bank_02 && (test.speed & 0x10)) ? 0x33 : 0x11);
	}
}

TEST(AppleIIgsBus, BanksBeyondTheRAMFloat) {
	REQUIRE_IIGS_TEST_ROM();
	auto machine = make_machine(Model::ROM01, MemoryModel::TwoHundredAndFiftySixKB);
	EXPECT_EQ(machine->ram().size(), 0x4'0000u);
	uint8_t value = 0x77;
	machine->perform_bus_cycle(Operation::Write, 0x02'1234, &value);
	value = 0;
	machine->perform_bus_cycle(Operation::Read, 0x02'1234, &value);
	EXPECT_EQ(value, 0xff);
	// The 128 KB ROM is banks FE and FF; bank FF shows through C100..FFFF of bank E0.
	machine->perform_bus_cycle(Operation::Read, 0xfe'0010, &value);
	EXPECT_EQ(value, test_rom()[0x0010]);
	machine->perform_bus_cycle(Operation::Read, 0xe0'd000, &value);
	EXPECT_EQ(value, 0xc3);
}

// A halted oscillator whose interrupt is enabled and which sits on a zero byte interrupts again at each
// service after its acknowledgement. A ROM of the test's own sets one up and idles; its handler
// acknowledges through E0 and counts. The count in a run of whole frames, where the sound GLU is given its
// time in batches, matches the count in a run made 16 ticks at a time (one DOC cycle each).
TEST(AppleIIgsMachine, SoundInterruptsComeAsSoonInBatchedRuns) {
	std::vector<uint8_t> system(0x2'0000, 0xea);
	const std::vector<uint8_t> program = {
	    0x78,                                                       // SEI
	    0x64, 0x10, 0x64, 0x11,                                     // STZ $10; STZ $11
	    0xa9, 0x60, 0x8d, 0x3c, 0xc0,                               // sound RAM, auto-increment
	    0x9c, 0x3e, 0xc0, 0x9c, 0x3f, 0xc0, 0x9c, 0x3d, 0xc0,       // sound RAM 0000 := 0
	    0xa9, 0x00, 0x8d, 0x3c, 0xc0,                               // registers
	    0xa9, 0xe1, 0x8d, 0x3e, 0xc0, 0xa9, 0x02, 0x8d, 0x3d, 0xc0, // two oscillators
	    0xa9, 0xa0, 0x8d, 0x3e, 0xc0, 0xa9, 0x09, 0x8d, 0x3d, 0xc0, // oscillator 0 halted, interrupting
	    0xa9, 0xe0, 0x8d, 0x3e, 0xc0,                               // the interrupt register
	    0x58, 0x80, 0xfe,                                           // CLI; BRA *
	};
	const std::vector<uint8_t> handler = {
	    0x48, 0xad, 0x3d, 0xc0,             // PHA; LDA $C03D (acknowledges)
	    0xe6, 0x10, 0xd0, 0x02, 0xe6, 0x11, // INC $10, carrying into $11
	    0x68, 0x40,                         // PLA; RTI
	};
	std::copy(program.begin(), program.end(), system.begin() + 0x1'e000);
	std::copy(handler.begin(), handler.end(), system.begin() + 0x1'e040);
	system[0x1'fffc] = 0x00;
	system[0x1'fffd] = 0xe0;
	system[0x1'fffe] = 0x40;
	system[0x1'ffff] = 0xe0;

	constexpr int64_t ticks = ConcreteMachine::MasterClock / 50;
	const auto count = [](ConcreteMachine &machine) { return machine.ram()[0x10] | (machine.ram()[0x11] << 8); };
	auto batched = make_machine(Model::ROM01, MemoryModel::EightMB, nullptr, system);
	batched->run_for_cycles(Cycles(ticks));
	auto stepped = make_machine(Model::ROM01, MemoryModel::EightMB, nullptr, system);
	for(int64_t tick = 0; tick < ticks; tick += 16)
		stepped->run_for_cycles(Cycles(16));
	ASSERT_GT(count(*stepped), 500);
	EXPECT_NEAR(count(*batched), count(*stepped), count(*stepped) / 50 + 2);
}

// The whole machine in runs of any length: the test ROM reads the video counters, reads a sector
// through the IWM, takes vertical-blank, scan-line and DOC interrupts (logging the counters as each is
// served) and plays a voice, while the video, the IWM and its drives, the clock and the sound and ADB
// GLUs all run behind the processor. Runs of any length must give what runs of one tick give: the same
// registers, bus cycles and cycle phases at every checkpoint, and the same memory at the end.
TEST(AppleIIgsMachine, RunsOfAnyLengthDoWhatSingleTicksDo) {
	REQUIRE_IIGS_TEST_ROM();
	using Register = CPU::MOS6502Esque::Register;
	const Image image("iigs-runs.po");
	// Every run length divides a checkpoint's ticks; the ROM has finished by the last one.
	constexpr int64_t Checkpoint = 720'000;
	constexpr int Checkpoints = 10;
	const auto run = [&](int length) {
		auto machine = make_machine(Model::ROM01, MemoryModel::OneMB, image.disk());
		std::vector<uint64_t> state;
		for(int checkpoint = 0; checkpoint < Checkpoints; ++checkpoint) {
			for(int64_t ticks = 0; ticks < Checkpoint; ticks += length)
				machine->run_for_cycles(Cycles(length));
			auto &processor = machine->processor();
			for(const auto reg : {Register::A, Register::X, Register::Y, Register::StackPointer, Register::Flags,
			                      Register::ProgramCounter, Register::ProgramBank, Register::DataBank, Register::Direct,
			                      Register::EmulationFlag})
				state.push_back(processor.get_register_value(reg));
			state.push_back(machine->bus_cycles());
			state.push_back(uint64_t(machine->fast_access_phase() | (machine->slow_access_phase() << 8)));
		}
		EXPECT_EQ(mega_ii(*machine, 0xe1'03ff), 0xa5) << "the ROM did not finish in runs of " << length;
		return std::make_pair(state, machine->ram());
	};

	const auto reference = run(1);
	const auto &reference_state = reference.first;
	const auto &reference_ram = reference.second;
	const auto mega_ii_byte = [&](uint32_t address) {
		return reference_ram[reference_ram.size() - 0x2'0000 + (address - 0xe0'0000)];
	};
	ASSERT_EQ(mega_ii_byte(0xe1'0307), 1) << "the sector was read";
	ASSERT_GE(mega_ii_byte(0xe1'0310), 6) << "scan-line interrupts";
	ASSERT_EQ(mega_ii_byte(0xe1'0311), 24) << "vertical-blank interrupts";
	ASSERT_GE(mega_ii_byte(0xe1'0317), 31) << "interrupts logged";

	for(const int length : {3, 40, 1'000, 20'000}) {
		SCOPED_TRACE(length);
		const auto result = run(length);
		const auto &state = result.first;
		const auto &ram = result.second;
		ASSERT_EQ(state.size(), reference_state.size());
		const auto checkpoint = std::mismatch(state.begin(), state.end(), reference_state.begin());
		EXPECT_TRUE(checkpoint.first == state.end())
		    << "checkpoint " << (checkpoint.first - state.begin()) / 12 << " value "
		    << (checkpoint.first - state.begin()) % 12 << " differs";
		const auto byte = std::mismatch(ram.begin(), ram.end(), reference_ram.begin());
		EXPECT_TRUE(byte.first == ram.end())
		    << "RAM differs first at offset " << std::hex << (byte.first - ram.begin());
	}
}

// MARK: - The fast block read's own limits.

TEST(AppleIIgsFastDisk, SectorLocations) {
	struct Case {
		uint32_t block;
		bool double_sided;
		std::optional<Apple::IIgs::SectorLocation> location;
	};
	const Case cases[] = {
	    {0, true, Apple::IIgs::SectorLocation{0, 0, 0, 0}},
	    {12, true, Apple::IIgs::SectorLocation{1, 0, 0, 0}},
	    {384, true, Apple::IIgs::SectorLocation{0, 16, 0, 1}},
	    {1599, true, Apple::IIgs::SectorLocation{1, 79, 7, 4}},
	    {799, false, Apple::IIgs::SectorLocation{0, 79, 7, 4}},
	    // Beyond the last zone: nothing (the walk would otherwise reach 0 sectors a track).
	    {1600, true, std::nullopt},
	    {800, false, std::nullopt},
	    {0xff'ffff, true, std::nullopt},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.block);
		EXPECT_EQ(Apple::IIgs::sector_location(test.block, test.double_sided), test.location);
	}
}

namespace {

// Puts the processor and memory into the state of the ROM's block-read entry for `block` to `destination`.
void prepare_block_read(ConcreteMachine &machine, uint32_t block, uint32_t destination) {
	using Register = CPU::MOS6502Esque::Register;
	auto &cpu = machine.processor();
	cpu.set_register_value(Register::EmulationFlag, 0);
	cpu.set_register_value(Register::Flags, 0x31);
	cpu.set_register_value(Register::DataBank, 0xe1);
	cpu.set_register_value(Register::Direct, 0);
	cpu.set_register_value(Register::A, 0x12ff);
	machine.write_byte(0x45, 1);
	for(uint32_t n = 0; n < 3; ++n) {
		machine.write_byte(0x48 + n, uint8_t(block >> (8 * n)));
		machine.write_byte(0x42 + n, uint8_t(destination >> (8 * n)));
	}
	machine.write_byte(0xe1'0f28, 0);
	machine.write_byte(0xe1'0f24, 0x80);
	machine.write_byte(0xe1'0f51, 0xff);
}

} // namespace

TEST(AppleIIgsFastDisk, DeclinesBlocksBeyondTheDisk) {
	REQUIRE_IIGS_TEST_ROM();
	const Image image("iigs-beyond.po");
	auto machine = make_machine(Model::ROM01, MemoryModel::EightMB, image.disk());
	prepare_block_read(*machine, 1600, 0x02'0000);
	EXPECT_FALSE(machine->quick_load_block());
	prepare_block_read(*machine, 1599, 0x02'0000);
	ASSERT_TRUE(machine->quick_load_block());
	// Tags first (this image has none), then the block; A's high byte kept, carry clear.
	EXPECT_TRUE(std::equal(image.block(1599), image.block(1599) + 512, machine->ram().begin() + 0x2'000c));
	using Register = CPU::MOS6502Esque::Register;
	EXPECT_EQ(machine->processor().get_register_value(Register::A), 0x1200);
	EXPECT_EQ(machine->processor().get_register_value(Register::Flags) & 1, 0);
}

TEST(AppleIIgsFastDisk, CopyStopsAtTheTopOfTheAddressSpace) {
	REQUIRE_IIGS_TEST_ROM();
	const Image image("iigs-top.po");
	auto machine = make_machine(Model::ROM01, MemoryModel::EightMB, image.disk());
	prepare_block_read(*machine, 3, 0xff'ff00);
	const std::vector<uint8_t> bank_00(machine->ram().begin() + 0x100, machine->ram().begin() + 0x300);
	ASSERT_TRUE(machine->quick_load_block());
	// Nothing wrapped round into bank 00 (the request itself sits in page 0).
	EXPECT_TRUE(std::equal(bank_00.begin(), bank_00.end(), machine->ram().begin() + 0x100));
}

// MARK: - The machine as the session sees it.

TEST(AppleIIgsMachine, MediaPlacedInTheDriveOfItsKind) {
	REQUIRE_IIGS_TEST_ROM();
	auto machine = make_machine();
	EXPECT_FALSE(machine->insert_media(Analyser::Static::Media{})) << "nothing was inserted";

	// Each image as the user's file opens: a 5.25-inch WOZ says 40 tracks, as many as a 3.5-inch disk
	// has on a side in the IIgs's first zone, and a 140K 2MG holds a 5.25-inch ProDOS disk.
	using namespace AppleImageBuilder;
	std::array<uint8_t, 160> map{};
	map.fill(0xff);
	map[0] = 0;
	const auto woz = [&](uint8_t disk_type) {
		return woz_file(2, join({info_chunk(2, disk_type), tmap_chunk(map), woz2_tracks({std::vector<bool>(1000)})}));
	};
	Bytes two_mg(64, 0);
	std::memcpy(two_mg.data(), "2IMG", 4);
	put_le(two_mg, 8, 64, 2);
	put_le(two_mg, 12, 1, 4);
	put_le(two_mg, 24, 64, 4);
	put_le(two_mg, 28, 143'360, 4);
	two_mg.resize(64 + 143'360, 0);
	const Image prodos("iigs-media.po");
	struct Case {
		const char *name;
		Bytes contents;
		bool is_5_25_inch;
	};
	const Case cases[] = {
	    {"800K.po", prodos.bytes, false},      {"525.woz", woz(1), true},  {"35.woz", woz(2), false},
	    {"140K.dsk", Bytes(143'360, 0), true}, {"140K.2mg", two_mg, true},
	};
	TemporaryDirectory folder;
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto media = Analyser::Static::GetMedia(folder.write(test.name, test.contents).string());
		ASSERT_EQ(media.disks.size(), 1u);
		auto fresh = make_machine();
		EXPECT_TRUE(fresh->insert_media(media));
		EXPECT_EQ(fresh->drive525(0).has_disk(), test.is_5_25_inch);
		EXPECT_EQ(fresh->drive35(0).has_disk(), !test.is_5_25_inch);
	}
}

TEST(AppleIIgsMachine, ModelsAndOptions) {
	REQUIRE_IIGS_TEST_ROM();
	struct Case {
		Model model;
		uint8_t speed;
		int32_t quick_load_address;
	};
	static constexpr Case cases[] = {
	    {Model::ROM00, 0x80, 0xff'686e},
	    {Model::ROM01, 0x80, 0xff'597a},
	    {Model::ROM03, 0xc0, 0xff'3fc7},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.model));
		std::vector<uint8_t> system = test_rom();
		if(test.model == Model::ROM03) system.insert(system.begin(), 0x2'0000, 0xff);
		auto machine = make_machine(test.model, MemoryModel::EightMB, nullptr, system);
		EXPECT_EQ(machine->speed_register(), test.speed);
		EXPECT_EQ(machine->quick_load_address(), -1);
		set_quick_load(*machine, true);
		EXPECT_EQ(machine->quick_load_address(), test.quick_load_address);
		EXPECT_TRUE(dynamic_cast<Apple::IIgs::Machine::Options &>(*machine->get_options()).quick_load);
	}
	EXPECT_EQ(make_machine(Model::ROM01, MemoryModel::EightMB)->ram().size(), 8'519'680u);
	// The default parameter RAM's last bytes.
	EXPECT_EQ(make_machine()->clock().parameter_ram(0xff), 0x3c);
}

TEST(AppleIIgsMachine, FactoryReportsMissingROMs) {
	Target target;
	Machine::Error error = Machine::Error::None;
	const auto machine = Machine::create_for_target(
	    &target, [](const ROM::Request &) { return ROM::Map{}; }, &error);
	EXPECT_FALSE(machine);
	EXPECT_EQ(error, Machine::Error::MissingROMs);
}
