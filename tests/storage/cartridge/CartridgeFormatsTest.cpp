/*
 * Writes files into a temporary folder and opens them by path with two cartridge readers. A good
 * file must yield one segment with the expected addresses and bytes; a bad one must make the
 * constructor throw. The PRG cases form a table in which each row holds a file and its expected
 * end address, or none for a refusal.
 */
#include "storage/cartridge/formats/BinaryDump.hpp"
#include "storage/cartridge/formats/PRG.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/FileHolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace Storage::Cartridge;

namespace {

using Bytes = std::vector<uint8_t>;

// A Vic-20 program file loading at `load_address`: contents of `size` bytes carrying the autostart
// signature at offset 4 when asked, the other bytes counting up.
Bytes vic20_program(uint16_t load_address, size_t size, bool signed_contents = true) {
	// Low byte first: 0xa000 is stored as 00 a0.
	Bytes file = {uint8_t(load_address), uint8_t(load_address >> 8)};
	for(size_t c = 0; c < size; c++)
		file.push_back(uint8_t(c * 7 + 1));
	// The signature takes five bytes from offset 4, so contents under 9 bytes stay unsigned; in
	// the file it starts at 6, after the two address bytes.
	if(signed_contents && size >= 9) {
		const uint8_t signature[] = {0x41, 0x30, 0xc3, 0xc2, 0xcd};
		std::copy(std::begin(signature), std::end(signature), file.begin() + 6);
	}
	return file;
}

} // namespace

TEST(BinaryDump, TheWholeFileIsOneSegmentAtNoKnownAddress) {
	TemporaryDirectory folder;
	const Bytes contents = binary_bytes(3000);
	const BinaryDump dump(folder.write("game.rom", contents).string());

	ASSERT_EQ(dump.get_segments().size(), 1u);
	const auto &segment = dump.get_segments().front();
	EXPECT_EQ(segment.start_address, -1);
	EXPECT_EQ(segment.end_address, -1);
	EXPECT_EQ(segment.data, contents);
}

TEST(BinaryDump, RefusesWhatCannotBeACartridge) {
	TemporaryDirectory folder;
	EXPECT_THROW(BinaryDump(folder.write("empty.bin", {}).string()), BinaryDump::Error);
	EXPECT_THROW(BinaryDump((folder / "missing.bin").string()), Storage::FileHolder::Error);

	// A file larger than any cartridge is refused before anything is read: this one is sparse.
	const auto huge = folder / "huge.bin";
	// resize_file needs an existing file, so one byte is written first and the rest grows as
	// zeros.
	folder.write("huge.bin", {1});
	std::filesystem::resize_file(huge, uintmax_t(BinaryDump::MaximumSize) + 1);
	EXPECT_THROW(BinaryDump(huge.string()), BinaryDump::Error);
	// The limit is inclusive: exactly MaximumSize bytes still load.
	std::filesystem::resize_file(huge, uintmax_t(BinaryDump::MaximumSize));
	EXPECT_EQ(BinaryDump(huge.string()).get_segments().front().data.size(), size_t(BinaryDump::MaximumSize));
}

TEST(VicCartridgePRG, AcceptsAutostartCartridgesAtA000Only) {
	struct Case {
		const char *name;
		Bytes file;
		// Exclusive, and counted before padding: 3000 bytes (0xbb8) from 0xa000 end at 0xabb8,
		// though the data is padded to 4096.
		std::optional<int64_t> end; // Nothing: refused.
		size_t data_size = 0;
	};
	const Case cases[] = {
	    {"4 KB", vic20_program(0xa000, 4096), 0xb000, 4096},
	    {"contents padded to the next power of two", vic20_program(0xa000, 3000), 0xabb8, 4096},
	    {"8 KB, the largest", vic20_program(0xa000, 8192), 0xc000, 8192},
	    {"513 bytes pad to 1 KB", vic20_program(0xa000, 513), 0xa201, 1024},
	    {"512 bytes are too few for the signature to count", vic20_program(0xa000, 512), std::nullopt},
	    {"one byte too many", vic20_program(0xa000, 8193), std::nullopt},
	    {"no signature", vic20_program(0xa000, 4096, false), std::nullopt},
	    {"a BASIC program's load address", vic20_program(0x1001, 4096), std::nullopt},
	    {"only a load address", vic20_program(0xa000, 0), std::nullopt},
	    {"half a load address", Bytes{0x00}, std::nullopt},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto path = folder.write("cart.prg", test.file).string();
		if(!test.end) {
			// The braces matter: PRG(path) as a statement of its own would declare a variable
			// named path instead of opening the file.
			EXPECT_THROW(PRG{path}, PRG::Error);
			continue;
		}
		const PRG cartridge(path);
		ASSERT_EQ(cartridge.get_segments().size(), 1u);
		const auto &segment = cartridge.get_segments().front();
		EXPECT_EQ(segment.start_address, 0xa000);
		EXPECT_EQ(segment.end_address, *test.end);
		ASSERT_EQ(segment.data.size(), test.data_size);
		const size_t contents = test.file.size() - 2;
		EXPECT_TRUE(
		    std::equal(segment.data.begin(), segment.data.begin() + std::ptrdiff_t(contents), test.file.begin() + 2));
		// The padding must be zeros; for contents of 4096 or 8192 bytes this range is empty and
		// the check passes.
		EXPECT_TRUE(std::all_of(segment.data.begin() + std::ptrdiff_t(contents), segment.data.end(),
		                        [](uint8_t byte) { return !byte; }));
	}
}
