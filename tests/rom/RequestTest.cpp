/*
 * Tests the request tree that states which ROMs are needed: combining with && and ||, marking
 * parts optional, checking against the images found, and walking with callbacks. A leaf names one
 * ROM, and a list holds children under All or Any. shape and walk render trees and walks as text,
 * so a whole structure is compared as one string. validate does two jobs, deciding whether the
 * found map satisfies the tree and resizing the requested images to their catalogue sizes, which
 * is why it takes a map it may change.
 */
#include "rom/ROMMachine.hpp"
#include "rom/ROMRequest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

using ROM::Name;
using ROM::Request;
using ListType = ROM::Request::ListType;

namespace {

// Four ROMs of different catalogue sizes.
const Request a(Name::ZX80BASIC);    // 4096 bytes
const Request b(Name::ZX81BASIC);    // 8192 bytes
const Request c(Name::Spectrum48k);  // 16384 bytes
const Request d(Name::Spectrum128k); // 32768 bytes

// Renders a request tree as, e.g., "All[a?, b]", with ? after optional nodes.
std::string shape(const Request &request) {
	std::string result;
	if(request.type == ListType::Single) {
		// The letters are those of the constants above, so an expected string reads like the
		// expression behind it. Other names fall back to their number.
		switch(request.name) {
		case Name::None:
			result = "none";
			break;
		case Name::ZX80BASIC:
			result = "a";
			break;
		case Name::ZX81BASIC:
			result = "b";
			break;
		case Name::Spectrum48k:
			result = "c";
			break;
		case Name::Spectrum128k:
			result = "d";
			break;
		default:
			result = std::to_string(int(request.name));
			break;
		}
	} else {
		result = request.type == ListType::All ? "All[" : "Any[";
		for(size_t index = 0; index < request.children.size(); ++index) {
			if(index) result += ", ";
			result += shape(request.children[index]);
		}
		result += "]";
	}
	// The mark belongs to this node, so it follows a list's closing bracket: Any[a, b]? is one
	// optional list, whereas Any[a?, b?] would be a list of two optional ROMs.
	if(request.is_optional) result += "?";
	return result;
}

} // namespace

TEST(ROMRequest, CombinesAndReorders) {
	struct Case {
		Request request;
		const char *shape;
	};
	// Required members keep their order when lists merge, but optional ones need not: [a?, b]
	// joined with [c?, d] gives b, d, c?, a?, with c? now ahead of a?.
	const Case cases[] = {
	    // Combining two singles never reorders; extending a list moves optionals behind the required.
	    {a.make_optional() && b, "All[a?, b]"},
	    {(a.make_optional() && b) && c, "All[b, c, a?]"},
	    {a || b || c, "Any[a, b, c]"},
	    {a && (b || c), "All[a, Any[b, c]]"},
	    {(b || c) && a, "All[Any[b, c], a]"},
	    // A single joins a list of its own kind at the end, whichever side it is on.
	    {a || (b || c), "Any[b, c, a]"},
	    {(a && b) && (c && d), "All[a, b, c, d]"},
	    {(a.make_optional() && b) && (c.make_optional() && d), "All[b, d, c?, a?]"},
	    {(a && b.make_optional()) && c.make_optional(), "All[a, b?, c?]"},
	    // The merged list keeps the flags of the side it was copied from.
	    {(a || b).make_optional() || c, "Any[a, b, c]?"},
	    {(a || b).make_optional() && c, "All[Any[a, b]?, c]"},
	    // The empty request disappears.
	    {Request() && a, "a"},
	    {a || Request(), "a"},
	    {Request() && Request(), "none"},
	};
	for(const auto &test : cases) {
		EXPECT_EQ(shape(test.request), test.shape);
	}
}

TEST(ROMRequest, ValidatesAgainstWhatWasFound) {
	struct Case {
		Request request;
		std::vector<Name> present;
		bool valid;
	};
	// Where nothing is present, only the rows marked optional pass. That holds for the empty
	// request too, which fails on its own.
	const Case cases[] = {
	    {a, {}, false},
	    {a, {Name::ZX80BASIC}, true},
	    {a.make_optional(), {}, true},
	    {a && b, {Name::ZX80BASIC}, false},
	    {a && b, {Name::ZX80BASIC, Name::ZX81BASIC}, true},
	    {a || b, {Name::ZX81BASIC}, true},
	    {a || b, {}, false},
	    {a && b.make_optional(), {Name::ZX80BASIC}, true},
	    // An optional list is satisfied whatever its members are.
	    {(a || b).make_optional() && c, {Name::Spectrum48k}, true},
	    {(a || b) && c, {Name::Spectrum48k}, false},
	    {a && (b || c), {Name::ZX80BASIC, Name::Spectrum48k}, true},
	    {Request(), {}, false},
	    {Request().make_optional(), {}, true},
	};
	for(const auto &test : cases) {
		// A new map for each row, because validate resizes what it finds. The 100 bytes match none
		// of the catalogue sizes, so presence alone decides the result.
		ROM::Map map;
		for(const auto name : test.present)
			map[name] = std::vector<uint8_t>(100, 0xaa);
		EXPECT_EQ(test.request.validate(map), test.valid) << shape(test.request);
	}
}

TEST(ROMRequest, ValidationCutsAndPadsToTheCatalogueSize) {
	ROM::Map map;
	map[Name::EnterpriseBASIC10Part1] = std::vector<uint8_t>(16384, 0x55);            // expects 8193
	map[Name::EnterpriseBASIC11WithTrailingByte] = std::vector<uint8_t>(16384, 0x55); // expects 16385
	map[Name::ZX81BASIC] = std::vector<uint8_t>(8192, 0x11);                          // not asked for

	// One call covers both directions: the first image loses 16384 - 8193 = 8191 bytes at its end,
	// the second gains 16385 - 16384 = 1 zero byte.
	const Request request = Request(Name::EnterpriseBASIC10Part1) && Request(Name::EnterpriseBASIC11WithTrailingByte);
	ASSERT_TRUE(request.validate(map));

	const auto &cut = map[Name::EnterpriseBASIC10Part1];
	// An assertion that stops the test, because back() needs a non-empty image; the indexing
	// further down depends on its size check likewise.
	ASSERT_EQ(cut.size(), 8193u);
	EXPECT_EQ(cut.back(), 0x55);

	const auto &padded = map[Name::EnterpriseBASIC11WithTrailingByte];
	ASSERT_EQ(padded.size(), 16385u);
	// Index 16383 is the last byte supplied and 16384 the one added.
	EXPECT_EQ(padded[16383], 0x55);
	EXPECT_EQ(padded[16384], 0x00);

	EXPECT_EQ(map[Name::ZX81BASIC].size(), 8192u);
}

TEST(ROMRequest, ValidationResizesEveryPresentMemberOfAnAnyList) {
	ROM::Map map;
	map[Name::ZX80BASIC] = std::vector<uint8_t>(10);
	map[Name::ZX81BASIC] = std::vector<uint8_t>(10);
	// The first present member already satisfies the list, yet the second has to be resized too. A
	// check that stopped early would leave ZX81BASIC at 10 bytes.
	ASSERT_TRUE((a || b).validate(map));
	EXPECT_EQ(map[Name::ZX80BASIC].size(), 4096u);
	EXPECT_EQ(map[Name::ZX81BASIC].size(), 8192u);
}

TEST(ROMRequest, AbsentOptionalLeavesTheMapAlone) {
	ROM::Map map;
	EXPECT_TRUE(a.make_optional().validate(map));
	// Looking for the absent image must not create an empty entry, as operator[] on the map would.
	EXPECT_TRUE(map.empty());
}

namespace {

// Logs the callbacks in the order they arrive. A leaf reports the type of its enclosing list and
// how many siblings are still to come. front() relies on the description having a file name, as
// the catalogue's entries do.
std::string walk(const Request &request) {
	std::ostringstream text;
	request.visit([&](ListType type, size_t count) { text << "enter(" << int(type) << "," << count << ") "; },
	              [&] { text << "exit "; },
	              [&](ListType type, const ROM::Description &description, bool is_optional, size_t remaining) {
		              text << "leaf(" << int(type) << "," << description.file_names.front() << ","
		                   << (is_optional ? "opt" : "req") << "," << remaining << ") ";
	              });
	return text.str();
}

} // namespace

// A lone ROM is walked like a list of one: enter reports Single with a count of 1, but the leaf
// inside reports Any.
TEST(ROMRequest, WalksDepthFirst) {
	// Any 0, All 1, Single 2.
	EXPECT_EQ(walk(a), "enter(2,1) leaf(0,zx80.rom,req,0) exit ");
	EXPECT_EQ(walk(a.make_optional()), "enter(2,1) leaf(0,zx80.rom,opt,0) exit ");
	// The remaining count includes lists: after a come Any[b, c] and d, hence 2. It starts afresh
	// inside the nested list, where b has 1 left and c has 0.
	EXPECT_EQ(walk(a && (b || c) && d),
	          "enter(1,3) leaf(1,zx80.rom,req,2) enter(0,2) leaf(0,zx81.rom,req,1) leaf(0,48.rom,req,0) exit "
	          "leaf(1,128.rom,req,0) exit ");

	// A list's own optional flag reaches no callback; its members' flags do.
	EXPECT_EQ(walk((a || b.make_optional()).make_optional()),
	          "enter(0,2) leaf(0,zx80.rom,req,1) leaf(0,zx81.rom,opt,0) exit ");
}

TEST(ROMRequest, WalkingWithoutACallbackThrows) {
	// {} makes an empty std::function, which throws when called. The enter callback comes first
	// even for a single ROM, so the walk reaches it at once.
	EXPECT_THROW(a.visit(
	                 {}, [] {}, [](ListType, const ROM::Description &, bool, size_t) {}),
	             std::bad_function_call);
}

TEST(ROMMachine, FetcherAndValidationMakeTheMissingROMsError) {
	// The calling order every machine constructor follows.
	const ROMMachine::ROMFetcher fetcher = [](const Request &) {
		ROM::Map map;
		map[Name::ZX80BASIC] = std::vector<uint8_t>(4096);
		return map;
	};
	const auto construct = [&](const Request &request) {
		auto roms = fetcher(request);
		// The fetcher returns whatever it has without judging it. validate decides whether that is
		// enough, and the map is handed on only after it has passed.
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
		return roms;
	};
	EXPECT_NO_THROW(construct(a));
	try {
		construct(a && b);
		FAIL() << "expected a throw";
	} catch(ROMMachine::Error error) {
		// The fetcher supplies ZX80BASIC only, so a && b lacks its second ROM. The number behind
		// MissingROMs is pinned at 0.
		EXPECT_EQ(int(error), 0);
	}
}
