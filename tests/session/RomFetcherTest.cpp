/*
 * Checks the wording of the list of missing ROMs against a table of requests. For each row,
 * missing_for fills a temporary system folder, indexes it, runs a fetcher over the request and
 * returns the list that the fetcher wrote. The test then compares that list with the row's
 * expected strings, so both the text and the order of the entries matter.
 */
#include "TemporaryDirectory.hpp"

#include "rom/ROMRequest.hpp"
#include "session/RomFetcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ROM::Name;
using ROM::Request;

// What the fetcher lists as missing for a request, when the system directory holds only `present`.
std::vector<std::string> missing_for(const Request &request, const std::vector<std::string> &present) {
	TemporaryDirectory directory;
	for(const auto &file : present)
		directory.write("system/" + file, std::vector<uint8_t>(16, 0x5a));
	vy_brm::RomIndex index;
	vy_brm::BRMSession::build_rom_index(index, (directory / "system").string(), 1);
	std::vector<std::string> missing;
	// The fetcher's own result is dropped; what matters is that calling it fills `missing`, which
	// it was given when it was made.
	vy_brm::make_rom_fetcher(index, missing)(request);
	return missing;
}

// A person reading the list learns which ROMs are needed together and which stand in for each other:
// alternatives are one entry, and none of them is named once one was found.
TEST(RomFetcher, MissingListSaysWhichRomsAreAlternatives) {
	const std::string exos10 = "exos10.bin (the Enterprise EXOS ROM v1.0, 32768 B)";
	const std::string exos20 = "exos20.bin (the Enterprise EXOS ROM v2.0, 32768 B)";
	const std::string basic10 = "basic10.bin (the Enterprise BASIC ROM v1.0, 16384 B)";
	const std::string half1 =
	    "BASIC 1.0 - EPROM 1-2 (198x)(Enterprise).bin (the Enterprise BASIC ROM v1.0, Part 1, 8193 B)";
	const std::string half2 =
	    "BASIC 1.0 - EPROM 2-2 (198x)(Enterprise).bin (the Enterprise BASIC ROM v1.0, Part 2, 8193 B)";
	const std::string msx_american = "msx-american.rom (an American MSX BIOS, 32768 B)";
	const std::string msx_generic = "msx.rom (a generic MSX BIOS, 32768 B)";

	const Request exos = Request(Name::EnterpriseEXOS10) || Request(Name::EnterpriseEXOS20);
	const Request basic = Request(Name::EnterpriseBASIC10) ||
	                      (Request(Name::EnterpriseBASIC10Part1) && Request(Name::EnterpriseBASIC10Part2));
	const Request msx1 = Request(Name::MSXAmericanBIOS) || Request(Name::MSXGenericBIOS);

	struct Case {
		const char *what;
		Request request;
		std::vector<std::string> present;
		// One string for each unmet requirement, in request order. Alternatives are joined by
		// "or", and ROMs needed together by "and" inside brackets.
		std::vector<std::string> missing;
	};
	// In the "half of a pair found" row, exos10.bin settles the first set, and the first EPROM
	// leaves only its partner wanting, so the bracketed pair shrinks to a plain name: "one of:
	// basic10 or half2".
	const Case cases[] = {
	    {"a single ROM", Request(Name::Spectrum48k), {}, {"48.rom (the 48kb ROM, 16384 B)"}},
	    {"two alternatives", msx1, {}, {"one of: " + msx_american + " or " + msx_generic}},
	    {"an alternative found", msx1, {"msx.rom"}, {}},
	    {"all of two sets of alternatives",
	     exos && basic,
	     {},
	     {"one of: " + exos10 + " or " + exos20, "one of: " + basic10 + " or (" + half1 + " and " + half2 + ")"}},
	    {"one set satisfied",
	     exos && basic,
	     {"exos20.bin"},
	     {"one of: " + basic10 + " or (" + half1 + " and " + half2 + ")"}},
	    {"half of a pair found",
	     exos && basic,
	     {"exos10.bin", "BASIC 1.0 - EPROM 1-2 (198x)(Enterprise).bin"},
	     {"one of: " + basic10 + " or " + half2}},
	    {"an optional set of alternatives",
	     Request(Name::CoCoExtendedBASIC10).make_optional() && Request(Name::Spectrum48k),
	     {"48.rom"},
	     {}},
	    {"optional alternatives beside a required ROM",
	     (Request(Name::CoCoExtendedBASIC10) || Request(Name::CoCoExtendedBASIC11)).make_optional() &&
	         Request(Name::Spectrum48k),
	     {},
	     {"48.rom (the 48kb ROM, 16384 B)"}},
	};
	for(const auto &test : cases) {
		EXPECT_EQ(missing_for(test.request, test.present), test.missing) << test.what;
	}
}

} // namespace
