/*
 * Checks how the MSX analyser recognises cartridges and tapes and sets up a machine for them.
 * msx_cartridge() builds a ROM whose start-up code makes chosen bank-selecting stores; GetTargets
 * then has to place it in memory or, for a larger one, rank the mappers that those stores suggest.
 * Tapes are built from MSXCASFixtures, and are tested first as a list of files and then as the
 * command typed for the first of them. Each file is written to a temporary directory so that the
 * whole path from its extension onwards is used.
 */
#include "analyser/static/msx/StaticAnalyser.hpp"

#include "ByteStrings.hpp"
#include "TemporaryDirectory.hpp"
#include "analyser/static/msx/Cartridge.hpp"
#include "analyser/static/msx/Tape.hpp"
#include "analyser/static/msx/Target.hpp"
#include "storage/tape/MSXCASFixtures.hpp"
#include "storage/tape/formats/MSXCAS.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace Analyser::Static;
using Type = MSX::Cartridge::Type;

namespace {

using Bytes = std::vector<uint8_t>;

// A cartridge ROM of `size` bytes that the BIOS finds at 0x4000, or at 0 when `page_zero` (its "AB" then
// at 0x4000), whose initialisation code calls a routine that selects banks by storing A to each of
// `stores`.
Bytes msx_cartridge(size_t size, const std::vector<uint16_t> &stores = {}, bool page_zero = false) {
	// Filled with 0xFF, so that what isn't written below looks like blank ROM. A page-zero ROM has
	// to be larger than 16 KB to have room for its header.
	Bytes rom(size, 0xff);
	const uint16_t base = page_zero ? 0x0000 : 0x4000;
	const size_t header = page_zero ? 0x4000 : 0;
	rom[header] = 'A';
	rom[header + 1] = 'B';
	// The initialisation address is read from offset 2 either way.
	const uint16_t init = base + 0x10;
	// Low byte first: with the ROM at 0x4000 the address is 0x4010, stored as 0x10, 0x40.
	rom[2] = uint8_t(init);
	rom[3] = uint8_t(init >> 8);

	// init: CALL select; JR $      select: LD A,n; LD (nn),A ...; RET
	const uint16_t select = base + 0x20;
	// JR with 0xFE jumps to itself, so after the CALL returns the code never runs on into the
	// bytes that follow.
	const Bytes code = {0xcd, uint8_t(select), uint8_t(select >> 8), 0x18, 0xfe};
	std::copy(code.begin(), code.end(), rom.begin() + 0x10);
	size_t pointer = 0x20;
	uint8_t bank = 1;
	for(const auto address : stores) {
		// Five bytes for each store, from offset 0x20: the second starts at 0x25. Only the address
		// matters to the tests; the bank number just counts up from 1.
		const Bytes store = {0x3e, bank++, 0x32, uint8_t(address), uint8_t(address >> 8)};
		std::copy(store.begin(), store.end(), rom.begin() + std::ptrdiff_t(pointer));
		pointer += store.size();
	}
	// Ends the routine right after the last store. With no stores this is its only instruction.
	rom[pointer] = 0xc9;
	return rom;
}

struct Proposal {
	Type type;
	float confidence;
};

// Lists each cartridge target's mapper and confidence in the order given. Targets without exactly
// one cartridge are skipped, so an index in the result matches the same index in `targets` only
// while none is.
std::vector<Proposal> proposals(const TargetList &targets) {
	std::vector<Proposal> result;
	for(const auto &target : targets) {
		const auto &cartridges = target->media.cartridges;
		if(cartridges.size() != 1) continue;
		const auto *typed = dynamic_cast<const MSX::Cartridge *>(cartridges.front().get());
		// A cartridge that isn't an MSX::Cartridge has no mapper, and is reported as Type::None
		// rather than left out.
		result.push_back({typed ? typed->type : Type::None, target->confidence});
	}
	return result;
}

// The machine is checked first because the static_cast relies on it. The reference is valid only
// as long as `target` owns the object.
const MSX::Target &msx(const std::unique_ptr<Target> &target) {
	EXPECT_EQ(target->machine, Analyser::Machine::MSX);
	return static_cast<const MSX::Target &>(*target);
}

} // namespace

TEST(MSXAnalyser, CartridgesArePlacedWhereTheBIOSFindsThem) {
	struct Case {
		const char *name;
		Bytes rom;
		std::optional<int64_t> start, end; // Nothing: no target.
		MSX::Target::Model model = MSX::Target::Model::MSX1;
	};
	// A ROM's end is its start plus its size without the trailer: 0x4000 + 0xA000 = 0xE000. One
	// byte more than the 64 allowed and the file is refused. At 48 KB the end is 0x10000, which
	// doesn't fit in 16 bits, hence the 64-bit fields. The last case is a byte short of an 8 KB
	// page.
	const Case cases[] = {
	    {"16 KB from 0x4000", msx_cartridge(0x4000), 0x4000, 0x8000},
	    {"32 KB with its header at 0x4000 starts at 0", msx_cartridge(0x8000, {}, true), 0x0000, 0x8000},
	    {"40 KB and a 64-byte trailer", msx_cartridge(0xa000 + 64), 0x4000, 0xe000},
	    {"48 KB needs no mapper but an MSX2", msx_cartridge(0xc000), 0x4000, 0x10000, MSX::Target::Model::MSX2},
	    {"40 KB and 65 bytes", msx_cartridge(0xa000 + 65), std::nullopt, std::nullopt},
	    {"no header", Bytes(0x4000, 0), std::nullopt, std::nullopt},
	    {"less than a page", msx_cartridge(0x1fff), std::nullopt, std::nullopt},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		// Every ROM has the same extension, .mx2, though several cases expect an MSX1, so the
		// extension alone mustn't decide the model.
		const auto targets = GetTargets(folder.write("game.mx2", test.rom).string());
		if(!test.start) {
			EXPECT_TRUE(targets.empty());
			continue;
		}
		ASSERT_EQ(targets.size(), 1u) << "one target, and none for tapes or disks";
		const auto &target = msx(targets[0]);
		EXPECT_EQ(target.confidence, 1.0f);
		EXPECT_EQ(target.model, test.model);
		EXPECT_EQ(target.region, MSX::Target::Region::USA);
		EXPECT_FALSE(target.has_disk_drive);
		ASSERT_EQ(target.media.cartridges.size(), 1u);
		EXPECT_FALSE(dynamic_cast<const MSX::Cartridge *>(target.media.cartridges[0].get())) << "no mapper";
		const auto &segment = target.media.cartridges[0]->get_segments().at(0);
		EXPECT_EQ(segment.start_address, *test.start);
		EXPECT_EQ(segment.end_address, *test.end);
		// The data must stop at the end address, so a trailer is left out: 0xA000 bytes are kept
		// of the 0xA040 in the file.
		EXPECT_EQ(segment.data, Bytes(test.rom.begin(), test.rom.begin() + (*test.end - *test.start)));
	}
}

TEST(MSXAnalyser, MegaROMMappersAreGuessedFromTheStartUpCodesStores) {
	struct Case {
		const char *name;
		std::vector<uint16_t> stores;
		std::vector<Proposal> expected; // ranked
		// 128 KB unless a case says otherwise, well past the 48 KB that can be mapped without
		// banks.
		size_t size = 0x20000;
	};
	// A store counts for every mapper with a register there, and a mapper's confidence is its
	// share of all the counts. For 0x6000, 0x8000, 0xA000, Konami scores 3 and the two ASCII
	// mappers 1 each for 0x6000, giving 3/5. Reaching 60% is enough to be the only proposal. For
	// 0x5000, 0x7000, 0x9000, 0xB000, the SCC mapper scores 4 and each ASCII mapper 1 for 0x7000,
	// giving 4/6. With no stores the confidences must be 0, not the result of dividing by zero.
	const Case cases[] = {
	    {"Konami with SCC", {0x5000, 0x7000, 0x9000, 0xb000}, {{Type::KonamiWithSCC, 4.0f / 6.0f}}},
	    {"Konami", {0x6000, 0x8000, 0xa000}, {{Type::Konami, 3.0f / 5.0f}}},
	    {"ASCII 8 KB", {0x6000, 0x6800, 0x6800, 0x7000, 0x7800, 0x7800}, {{Type::ASCII8kb, 0.6f}}},
	    {"ASCII 16 KB", {0x6000, 0x77ff, 0x77ff}, {{Type::ASCII16kb, 0.6f}}},
	    {"no mapper holds 60%: all four, best first",
	     {0x6000},
	     {{Type::ASCII8kb, 1.0f / 3.0f},
	      {Type::ASCII16kb, 1.0f / 3.0f},
	      {Type::Konami, 1.0f / 3.0f},
	      {Type::KonamiWithSCC, 0.0f}}},
	    {"no stores at all: all four, none favoured",
	     {},
	     {{Type::ASCII8kb, 0.0f}, {Type::ASCII16kb, 0.0f}, {Type::Konami, 0.0f}, {Type::KonamiWithSCC, 0.0f}}},
	    {"one byte past 48 KB is guessed too", {0x5000, 0x9000}, {{Type::KonamiWithSCC, 1.0f}}, 0xc001},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const Bytes rom = msx_cartridge(test.size, test.stores);
		const auto targets = GetTargets(folder.write("game.mx2", rom).string());
		const auto found = proposals(targets);
		// Must stop the test on a mismatch, as the loop indexes both lists and the targets by the
		// same number.
		ASSERT_EQ(found.size(), test.expected.size());
		for(size_t c = 0; c < found.size(); c++) {
			EXPECT_EQ(found[c].type, test.expected[c].type) << c;
			EXPECT_FLOAT_EQ(found[c].confidence, test.expected[c].confidence) << c;
			const auto &target = msx(targets[c]);
			EXPECT_EQ(target.model, MSX::Target::Model::MSX2);
			const auto &segment = target.media.cartridges[0]->get_segments().at(0);
			EXPECT_EQ(segment.start_address, 0x4000);
			// The integer division drops a partial 8 KB bank: 0xC001 bytes become 0xC000.
			EXPECT_EQ(segment.data.size(), test.size / 0x2000 * 0x2000);
		}
	}
}

TEST(MSXAnalyser, TapesAreListedAsTheBIOSWouldFindTheirFiles) {
	using MSXCASFixtures::ascii_file, MSXCASFixtures::basic_file, MSXCASFixtures::binary_file,
	    MSXCASFixtures::name_block, MSXCASFixtures::word;
	TemporaryDirectory folder;
	const Bytes code = {0x21, 0x00, 0xc0, 0x36, 0x1f, 0xc9};
	// The incomplete file is put last, so that its missing data can't be made up from a block
	// belonging to another file.
	const Bytes cas = basic_file("PROG", {{10, 0, 0x91, ' ', '1', 0}}) + binary_file("CODE", 0xc000, code, 0xc003) +
	                  ascii_file("TEXT", "10 PRINT \"HI\"\r\n") +
	                  // A binary file whose data block never comes: dropped.
	                  name_block(0xd0, "LOST");
	const auto files = MSX::GetFiles(std::make_shared<Storage::Tape::MSXCAS>(folder.write("t.cas", cas).string()));

	ASSERT_EQ(files.size(), 3u);
	EXPECT_EQ(files[0].name, "PROG  ");
	EXPECT_EQ(files[0].type, MSX::File::Type::TokenisedBASIC);
	// The tokenised program begins with the address of the following line: 0x8001, where BASIC
	// programs start, plus 2 for the address itself and 6 for the line is 0x8009. A zero word ends
	// the program.
	EXPECT_EQ(files[0].data, (word(0x8009) + Bytes{10, 0, 0x91, ' ', '1', 0} + word(0)));

	EXPECT_EQ(files[1].name, "CODE  ");
	EXPECT_EQ(files[1].type, MSX::File::Type::Binary);
	// Only the code itself: the start, end and entry addresses that precede it on tape are taken
	// out into their own fields.
	EXPECT_EQ(files[1].data, code);
	EXPECT_EQ(files[1].starting_address, 0xc000);
	// Differs from the starting address so that swapping the two would show.
	EXPECT_EQ(files[1].entry_address, 0xc003);

	EXPECT_EQ(files[2].name, "TEXT  ");
	EXPECT_EQ(files[2].type, MSX::File::Type::ASCII);
	// ASCII files are recorded in blocks of 256 bytes, so the 15 characters of text come with
	// padding, and only the first 15 are compared.
	ASSERT_EQ(files[2].data.size(), 256u);
	EXPECT_EQ(std::string(files[2].data.begin(), files[2].data.begin() + 15), "10 PRINT \"HI\"\r\n");

	// Listening can stop once enough files are found; those found are as before.
	for(const size_t limit : {size_t(1), size_t(2)}) {
		// A new tape for each limit, so that listening starts from the beginning. The budget has
		// to be spelled out to reach the limit after it.
		const auto first = MSX::GetFiles(std::make_shared<Storage::Tape::MSXCAS>(folder.write("t.cas", cas).string()),
		                                 MSX::HourOfPulses, limit);
		ASSERT_EQ(first.size(), limit);
		for(size_t c = 0; c < limit; c++) {
			EXPECT_EQ(first[c].name, files[c].name);
			EXPECT_EQ(first[c].data, files[c].data);
		}
	}
}

TEST(MSXAnalyser, TheFirstFileOnATapeSaysWhatToType) {
	using MSXCASFixtures::ascii_file, MSXCASFixtures::basic_file, MSXCASFixtures::binary_file, MSXCASFixtures::block;
	// The second tape holds a binary file and then a BASIC one. CLOAD would skip to the BASIC
	// program, so the expected BLOAD shows that the first file decides, whatever follows it.
	const std::pair<Bytes, std::wstring> cases[] = {
	    {basic_file("PROG", {{10, 0, 0x81, ' ', '1', 0}}), L"CLOAD\rRUN\r"},
	    {binary_file("CODE", 0xc000, {0xc9, 0, 0, 0}, 0xc000) + basic_file("PROG", {{10, 0, 0x81, 0}}),
	     L"BLOAD\"CAS:\",R\r"},
	    {ascii_file("TEXT", "10 END"), L"RUN\"CAS:\r"},
	};
	for(const auto &[cas, command] : cases) {
		// Narrowing each character is enough here as the commands are plain ASCII.
		SCOPED_TRACE(std::string(command.begin(), command.end()));
		TemporaryDirectory folder;
		// Padding after the last block, as CAS files carry, so that nothing of it is short of a header's length.
		const auto targets = GetTargets(folder.write("game.cas", cas + Bytes(8, 0)).string());
		ASSERT_EQ(targets.size(), 1u);
		const auto &target = msx(targets[0]);
		EXPECT_EQ(target.load_command, command);
		EXPECT_EQ(target.region, MSX::Target::Region::Europe);
		EXPECT_EQ(target.confidence, 0.5f);
		EXPECT_FALSE(target.has_disk_drive);
		EXPECT_EQ(target.media.tapes.size(), 1u);
	}

	// A tape with no file the BIOS would find is left out, and with it the target.
	TemporaryDirectory folder;
	// The block itself is well formed, but its 300 bytes of 0x55 aren't a file header, so it shows
	// that a readable tape isn't enough to give a target.
	EXPECT_TRUE(GetTargets(folder.write("noise.cas", block(Bytes(300, 0x55))).string()).empty());
}
