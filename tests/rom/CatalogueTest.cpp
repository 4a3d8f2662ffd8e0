/*
 * Verifies the ROM catalogue as data: complete entries, gapless numbering, unique file names,
 * selected rows against literal copies, and the special cases of no name and no CRC.
 * all_descriptions hands out one shared vector, while a Description constructed from a Name looks
 * up the matching entry. The tests use both paths, so a lookup that returned the wrong entry would
 * show up as well as wrong data.
 */
#include "rom/ROMCatalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <thread>
#include <vector>

using ROM::Description;
using ROM::Name;

TEST(ROMCatalogue, HoldsOneEntryPerName) {
	const auto &catalogue = Description::all_descriptions();
	ASSERT_EQ(catalogue.size(), 147u);

	std::map<int, int> seen;
	for(const auto &entry : catalogue) {
		++seen[int(entry.name)];
		EXPECT_FALSE(entry.machine_name.empty()) << int(entry.name);
		EXPECT_FALSE(entry.descriptive_name.empty()) << int(entry.name);
		EXPECT_FALSE(entry.file_names.empty()) << int(entry.name);
		EXPECT_GT(entry.size, 0u) << int(entry.name);

		// Every lookup finds its own entry.
		EXPECT_EQ(Description(entry.name).descriptive_name, entry.descriptive_name);
	}
	// 147 distinct whole numbers with 1 as the smallest and 147 as the largest leave no gap and no
	// duplicate.
	ASSERT_EQ(seen.size(), 147u);
	EXPECT_EQ(seen.begin()->first, 1);
	EXPECT_EQ(seen.rbegin()->first, 147);
}

TEST(ROMCatalogue, NoFileNameIsSharedEvenIgnoringCase) {
	// The fetcher compares file names in lower case; a shared name would hand one file to two ROMs.
	std::map<std::string, Name> owners;
	for(const auto &entry : Description::all_descriptions()) {
		// Copied, because the lowering works in place and the catalogue is const. Two spellings
		// inside one entry would clash too; Disk21.bin and DISK21.ROM pass because their
		// extensions differ.
		for(auto file_name : entry.file_names) {
			// The parameter is unsigned char because tolower is undefined for negative values
			// other than EOF, which a plain char above 0x7f can become.
			std::transform(file_name.begin(), file_name.end(), file_name.begin(),
			               [](unsigned char c) { return char(std::tolower(c)); });
			// emplace keeps the earlier owner on a clash, so the message can name both entries.
			const auto [previous, inserted] = owners.emplace(file_name, entry.name);
			EXPECT_TRUE(inserted) << file_name << " in " << int(entry.name) << " and " << int(previous->second);
		}
	}
}

TEST(ROMCatalogue, OnlyTheAmericanAndEuropeanMSXBIOSesLackACRC) {
	std::vector<Name> without;
	for(const auto &entry : Description::all_descriptions()) {
		if(entry.crc32s.empty()) without.push_back(entry.name);
		// No catalogue entry may carry 0 as a checksum; an unknown one is expressed by an empty
		// set.
		EXPECT_FALSE(entry.crc32s.contains(0)) << int(entry.name);
	}
	// The comparison is ordered, so the American entry also has to precede the European one in the
	// catalogue.
	EXPECT_EQ(without, (std::vector<Name>{Name::MSXAmericanBIOS, Name::MSXEuropeanBIOS}));
}

TEST(ROMCatalogue, RowsMatchTheirSources) {
	struct Row {
		Name name;
		// Pins the number behind the name, so a reordered enum is noticed even when all texts
		// still match.
		int value;
		const char *machine_name;
		const char *descriptive_name;
		std::vector<std::string> file_names;
		// Bytes, not necessarily a power of two: 8193 and 1984 both occur below.
		size_t size;
		// As a set, it compares equal whatever order the checksums are written in. An empty one
		// means that none is known.
		std::set<uint32_t> crc32s;
	};
	// clang-format off
	const Row rows[] = {
	    {Name::AcornArthur030, 1, "Archimedes", "Arthur v0.30", {"ROM030"}, 524288, {0x5df8ed42}},
	    {Name::AcornElectronMOS100, 6, "Electron", "the Electron MOS ROM v1.00", {"os.rom"}, 16384,
	        {0x0886741b, 0x406a42ce, 0x6fea0978, 0xbf63fb1f, 0xd61135d7}},
	    {Name::AppleIIgsROM01, 40, "AppleIIgs", "the Apple IIgs ROM01", {"apple2gs.rom", "342-0077-b"}, 131072,
	        {0x42f124b0}},
	    {Name::Dragon64ROM2, 63, "Dragon", "the Dragon 64 ROM 2", {"d64rom2.rom", "d64tano2.rom", "d200rom2.rom"},
	        16384, {0x17893a42}},
	    {Name::EnterpriseBASIC10Part1, 69, "Enterprise", "the Enterprise BASIC ROM v1.0, Part 1",
	        {"BASIC 1.0 - EPROM 1-2 (198x)(Enterprise).bin"}, 8193, {0x37bf48e1}},
	    {Name::EnterpriseBASIC21, 73, "Enterprise", "the Enterprise BASIC ROM v2.1",
	        {"basic21.bin", "BASIC Interpreter v2.1 (1985)(Intelligent Software).bin",
	         "BASIC Interpreter v2.1 (1985)(Intelligent Software)[a].bin"},
	        16384, {0x55f96251, 0x683cf455}},
	    {Name::MacintoshPlus, 78, "Macintosh", "the Macintosh Plus ROM", {"macplus.rom"}, 131072,
	        {0x4fa5b399, 0x7cacd18f, 0xb2102e8e}},
	    {Name::MSXGenericBIOS, 81, "MSX", "a generic MSX BIOS", {"msx.rom", "cbios_main_msx1.rom"}, 32768,
	        {0x94ee12f3, 0xed9b4932}},
	    {Name::MSXEuropeanBIOS, 84, "MSX", "a European MSX BIOS", {"msx-european.rom"}, 32768, {}},
	    {Name::PCCompatibleIBMATBIOSNov85U27, 103, "PCCompatible", "IBM PC AT BIOS; 15th Nov 1985; U27",
	        {"BIOS_5170_15NOV85_U27_61X9266_27256.BIN"}, 32768, {0x4995be7a}},
	    {Name::SinclairQLJS, 114, "SinclairQL", "the Sinclair QL 'JS' ROM", {"js.rom"}, 49152, {0x0f95aab5}},
	    {Name::CoCoDiskBASIC21, 124, "TandyCoCo", "Disk BASIC 2.1", {"Disk21.bin", "DISK21.ROM"}, 16384, {0xdf9dd220}},
	    {Name::ThomsonCD90640, 131, "Thomson", "the Thomson CD90-640 ROM", {"cd90-640.rom"}, 1984, {0x5114c0a5}},
	    {Name::SpectrumPlus3, 147, "ZXSpectrum", "the +2a/+3 ROM", {"plus3.rom"}, 65536, {0x96e3c17a, 0xbe0d9ec4}},
	};
	// clang-format on
	for(const auto &row : rows) {
		EXPECT_EQ(int(row.name), row.value);
		// Fetched by name rather than by position, so each row tests the lookup too.
		const Description entry(row.name);
		EXPECT_EQ(entry.name, row.name);
		EXPECT_EQ(entry.machine_name, row.machine_name) << row.value;
		EXPECT_EQ(entry.descriptive_name, row.descriptive_name) << row.value;
		EXPECT_EQ(entry.file_names, row.file_names) << row.value;
		EXPECT_EQ(entry.size, row.size) << row.value;
		EXPECT_EQ(entry.crc32s, row.crc32s) << row.value;
	}
}

// Checksums may repeat between entries, unlike file names. A matching CRC alone therefore does not
// settle which name an image belongs to.
TEST(ROMCatalogue, OneImageMaySatisfyTwoNames) {
	EXPECT_TRUE(Description(Name::EnterpriseBASIC11).crc32s.contains(0x683cf455));
	EXPECT_TRUE(Description(Name::EnterpriseBASIC21).crc32s.contains(0x683cf455));
}

TEST(ROMCatalogue, NoneLooksUpTheEmptyDescription) {
	// Names in the catalogue start at 1, so None has no entry. The lookup answers with a blank
	// description instead of failing.
	const Description none(Name::None);
	EXPECT_EQ(none.name, Name::None);
	EXPECT_TRUE(none.machine_name.empty());
	EXPECT_TRUE(none.descriptive_name.empty());
	EXPECT_TRUE(none.file_names.empty());
	EXPECT_EQ(none.size, 0u);
	EXPECT_TRUE(none.crc32s.empty());
}

TEST(ROMCatalogue, ALoneZeroCRCMeansNoneKnown) {
	// The rule looks at the whole set, not at each value: {0} becomes empty, while {0, 0x1234}
	// keeps both.
	const Description unknown(Name::MSXAmericanBIOS, "MSX", "x", {"x.rom"}, 16, {0});
	EXPECT_TRUE(unknown.crc32s.empty());

	// Zero beside other values is a real CRC.
	const Description with_zero(Name::MSXAmericanBIOS, "MSX", "x", {"x.rom"}, 16, {0, 0x1234});
	EXPECT_EQ(with_zero.crc32s, (std::set<uint32_t>{0, 0x1234}));
}

TEST(ROMCatalogueThreaded, FirstUseFromManyThreadsBuildsOneCatalogue) {
	// Whichever thread builds the catalogue, every caller gets the same finished object.
	constexpr int thread_count = 8;
	// Both vectors have their full length before any thread starts, and each thread writes only at
	// its own index, so no lock is needed.
	std::vector<const std::vector<Description> *> seen(thread_count);
	std::vector<size_t> sizes(thread_count);
	std::vector<std::thread> threads;
	for(int c = 0; c < thread_count; ++c) {
		threads.emplace_back([&seen, &sizes, c] {
			// The address is kept, not the content: a second catalogue with equal entries would
			// still fail the comparison.
			seen[size_t(c)] = &Description::all_descriptions();
			// The lookup joins the race as well; a size of 8192 shows that this thread found the
			// entry already filled in.
			sizes[size_t(c)] = Description(Name::ZX81BASIC).size;
		});
	}
	for(auto &thread : threads)
		thread.join();
	for(int c = 0; c < thread_count; ++c) {
		EXPECT_EQ(seen[size_t(c)], seen[0]);
		EXPECT_EQ(sizes[size_t(c)], 8192u);
	}
}
