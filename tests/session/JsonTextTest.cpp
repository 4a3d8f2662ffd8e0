/*
 * Pins down the small JSON text helpers: readers that pull a string, an object or a flag out by
 * key, a strict bool parser, an escaper, a number formatter and a bounded writer. The string
 * reader takes the first matching quoted key at any depth rather than following the document's
 * structure. On a missing or unsuitable value the string and object readers clear their output,
 * while the flag reader leaves its argument as it was.
 */
#include "session/JsonText.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vy_brm;

namespace {

std::string read_string(const char *json, const char *key) {
	// Starts non-empty so that an expected empty result proves the reader cleared it, rather than
	// returned without touching it.
	std::string out = "stale";
	json_read_string(json, key, out);
	return out;
}

std::string read_object(const char *json, const char *key) {
	std::string out = "stale";
	json_read_object(json, key, out);
	return out;
}

} // namespace

TEST(JsonText, StringReaderFindsTheFirstQuotedKeyAnywhere) {
	struct Case {
		const char *json;
		const char *key;
		const char *expected;
	};
	const Case cases[] = {
	    {R"({"core_id":"brm_cpc"})", "core_id", "brm_cpc"},
	    {"{\"core_id\" \t:\n \"brm_cpc\"}", "core_id", "brm_cpc"},
	    // The first occurrence wins, even inside a nested object.
	    {R"({"media":{"path":"inner"},"path":"outer"})", "path", "inner"},
	    // Values that are not strings read as empty.
	    {R"({"rate":48000})", "rate", ""},
	    {R"({"flag":true})", "flag", ""},
	    {R"({"media":{"a":"b"}})", "media", ""},
	    // Escapes: \" and \\ and \/ literal, \n \r \t real, \u and its digits as plain letters.
	    {R"({"k":"a\"b\\c\/d"})", "k", "a\"b\\c/d"},
	    {R"({"k":"\t\n\r"})", "k", "\t\n\r"},
	    {R"({"k":"\u00e9"})", "k", "u00e9"},
	    // An unterminated value runs to the end; a final lone backslash stays.
	    {R"({"k":"open)", "k", "open"},
	    {"{\"k\":\"end\\", "k", "end\\"},
	    // No colon, no value, no key.
	    {R"({"k" "v"})", "k", ""},
	    {R"({"k")", "k", ""},
	    {R"({"other":"v"})", "k", ""},
	    {nullptr, "k", ""},
	    {R"({"":"v"})", "", ""},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.json ? test.json : "<null>");
		EXPECT_EQ(read_string(test.json, test.key), test.expected);
	}
	EXPECT_EQ(read_string(R"({"k":"v"})", nullptr), "");
}

TEST(JsonText, ObjectReaderMatchesBracesOutsideStrings) {
	EXPECT_EQ(read_object(R"({"options":{"a":"1","b":{"c":"2"}},"x":"y"})", "options"), R"({"a":"1","b":{"c":"2"}})");
	// Braces inside the string do not count, and the escaped quote does not end that string. The
	// result is the raw text with its escapes intact, so it can be read again.
	EXPECT_EQ(read_object(R"({"options": {"a":"}{\"}"} })", "options"), R"({"a":"}{\"}"})");
	// An object that is never closed reads as empty, unlike an unterminated string, which is
	// returned up to the end.
	EXPECT_EQ(read_object(R"({"options":{"a":"1")", "options"), "");
	EXPECT_EQ(read_object(R"({"options":"text"})", "options"), "");
	EXPECT_EQ(read_object(R"({"options":[1,2]})", "options"), "");
	EXPECT_EQ(read_object(nullptr, "options"), "");
}

// Matching is by prefix, so trueish counts as true, while "true" in quotes begins with a quote and
// changes nothing. The value 1 is tried from both initial states to show that no default is
// written.
TEST(JsonText, ReadOnlyReaderChangesOnlyForTrueOrFalse) {
	struct Case {
		const char *json;
		bool initial;
		bool expected;
	};
	const Case cases[] = {
	    {R"({"read_only":true})", false, true},    {R"({"read_only" : false})", true, false},
	    {R"({"read_only":1})", false, false},      {R"({"read_only":1})", true, true},
	    {R"({"read_only":"true"})", false, false}, {R"({"read_only":trueish})", false, true},
	    {R"({"bay":"fdd0"})", true, true},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.json);
		bool value = test.initial;
		json_read_read_only(test.json, value);
		EXPECT_EQ(value, test.expected);
	}
}

TEST(JsonText, BoolTextIsStrict) {
	for(const char *yes : {"1", "true", "TRUE", "on"})
		EXPECT_TRUE(parse_bool_text(yes)) << yes;
	// The cast gives the null the same type as the literals; a bare nullptr would keep the list
	// from having one element type.
	for(const char *no : {"0", "True", "yes", "ON", "", " true", static_cast<const char *>(nullptr)}) {
		EXPECT_FALSE(parse_bool_text(no)) << (no ? no : "<null>");
	}
}

TEST(JsonText, EscapeAndNumbers) {
	EXPECT_EQ(json_escape("a\"b\\c\td\ne\rf"), "a\\\"b\\\\c\\td\\ne\\rf");
	EXPECT_EQ(json_escape(std::string("\x01\x1f", 2)), "\\u0001\\u001f");
	// The explicit length keeps the zero byte, where a plain literal would give an empty string.
	EXPECT_EQ(json_escape(std::string("\0", 1)), "\\u0000");
	// Bytes above 0x7f must not be taken for negative and thus for control characters below 0x20.
	EXPECT_EQ(json_escape("\xc3\xa9\x7f/"), "\xc3\xa9\x7f/");

	// Six significant digits without trailing zeros, as printf's %g gives. 0.85f widens to about
	// 0.850000024 and rounds back to 0.85.
	EXPECT_EQ(json_number(4.0 / 3.0), "1.33333");
	EXPECT_EQ(json_number(60.0), "60");
	EXPECT_EQ(json_number(59.94), "59.94");
	EXPECT_EQ(json_number(512.0 / 342.0), "1.49708");
	EXPECT_EQ(json_number(double(0.85f)), "0.85");
}

TEST(JsonText, WriteTextCutsLikeSnprintfAndReturnsTheWholeLength) {
	char buffer[4] = {'x', 'x', 'x', 'x'};
	// Four bytes hold three characters and the terminator. The returned 6 tells the caller that
	// text was cut and that 7 bytes would hold it all.
	EXPECT_EQ(write_text("abcdef", buffer, sizeof(buffer)), 6);
	EXPECT_STREQ(buffer, "abc");
	EXPECT_EQ(write_text("abcdef", nullptr, 0), 6);
	// With size 0 not even a terminator is written, so the buffer keeps "abc" from the first call.
	EXPECT_EQ(write_text("abcdef", buffer, 0), 6);
	EXPECT_STREQ(buffer, "abc");
}
