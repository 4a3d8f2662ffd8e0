/*
 * Scans null-terminated text byte by byte and builds no tree. The single-value readers share one
 * search that lands on a value's first byte, and that byte decides whether the value is of the
 * type they want. The options reader walks one object from its opening brace instead. For output,
 * strings are escaped, numbers formatted, and finished text copied into a caller's buffer.
 */
#include "session/JsonText.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vy_brm {

namespace {

// Bytes 9 to 13 run from tab to carriage return. The terminator is not blank, so loops that skip
// blanks stop at the end of the text.
bool is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Finds the first "key", then the colon after it; returns the first byte of the value or null.
const char *find_value(const char *json, const char *key) {
	if(!json || !key || !*key) return nullptr;
	const std::string needle = std::string("\"") + key + "\"";
	const char *found = strstr(json, needle.c_str());
	if(!found) return nullptr;
	const char *cursor = found + needle.size();
	if(!*cursor) return nullptr;
	while(is_blank(*cursor))
		++cursor;
	if(*cursor != ':') return nullptr;
	++cursor;
	while(is_blank(*cursor))
		++cursor;
	return cursor;
}

} // namespace

bool read_json_string(const char *&cursor, std::string &out) {
	out.clear();
	while(*cursor && *cursor != '"') {
		if(*cursor == '\\' && cursor[1]) {
			++cursor;
			switch(*cursor) {
			case 'n':
				out.push_back('\n');
				break;
			case 'r':
				out.push_back('\r');
				break;
			case 't':
				out.push_back('\t');
				break;
			default:
				out.push_back(*cursor);
				break;
			}
		} else {
			out.push_back(*cursor);
		}
		++cursor;
	}
	if(!*cursor) return false;
	++cursor;
	return true;
}

void json_read_string(const char *json, const char *key, std::string &out) {
	out.clear();
	const char *cursor = find_value(json, key);
	if(!cursor || *cursor != '"') return;
	++cursor;
	// A value that is not closed ends at the end of the text.
	read_json_string(cursor, out);
}

void parse_options_json(const char *text, std::unordered_map<std::string, std::string> &out) {
	if(!text) return;
	const char *cursor = strchr(text, '{');
	if(!cursor) return;
	++cursor;
	while(true) {
		while(is_blank(*cursor) || *cursor == ',')
			++cursor;
		if(!*cursor || *cursor == '}') return;
		if(*cursor != '"') return;
		++cursor;
		std::string key, value;
		if(!read_json_string(cursor, key)) return;
		while(is_blank(*cursor))
			++cursor;
		if(*cursor != ':') return;
		++cursor;
		while(is_blank(*cursor))
			++cursor;
		if(*cursor == '"') {
			++cursor;
			if(!read_json_string(cursor, value)) return;
		} else {
			// A bare value is kept as its raw text: {"a": 1.5, "b":true} stores "1.5" and "true".
			while(*cursor && !is_blank(*cursor) && *cursor != ',' && *cursor != '}')
				value.push_back(*cursor++);
		}
		// A repeated key keeps its last value here, whereas the single-value readers take the
		// first.
		out[key] = value;
	}
}

void json_read_object(const char *json, const char *key, std::string &out) {
	out.clear();
	const char *const start = find_value(json, key);
	if(!start || *start != '{') return;

	// Braces inside strings must not count: from {"a":"}","b":{}} the depth goes 1, 2, 1, 0 and
	// the whole object is taken. An object that never closes leaves out empty.
	int depth = 0;
	bool in_string = false;
	for(const char *cursor = start; *cursor; ++cursor) {
		if(in_string) {
			if(*cursor == '\\') {
				// Skipping the escaped byte here would land on the terminator, and the loop's own
				// step would then run past it.
				if(!cursor[1]) return;
				++cursor;
			} else if(*cursor == '"') {
				in_string = false;
			}
			continue;
		}
		switch(*cursor) {
		case '"':
			in_string = true;
			break;
		case '{':
			++depth;
			break;
		case '}':
			if(!--depth) {
				out.assign(start, size_t(cursor - start + 1));
				return;
			}
			break;
		default:
			break;
		}
	}
}

void json_read_read_only(const char *json, bool &out) {
	const char *cursor = find_value(json, "read_only");
	if(!cursor) return;
	// Only the bare literals match; a quoted "true" begins with its quote and changes nothing.
	if(!strncmp(cursor, "true", 4)) {
		out = true;
	} else if(!strncmp(cursor, "false", 5)) {
		out = false;
	}
}

void append_escaped(std::string &out, std::string_view text, ControlBytes controls) {
	for(const char c : text) {
		// Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the test for
		// control bytes below.
		const auto byte = uint8_t(c);
		switch(c) {
		case '\t':
			out += "\\t";
			break;
		case '\n':
			out += "\\n";
			break;
		case '\r':
			out += "\\r";
			break;
		case '"':
			out += "\\\"";
			break;
		case '\\':
			out += "\\\\";
			break;
		default:
			if(byte < 0x20 && controls == ControlBytes::Escaped) {
				char escaped[8];
				snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
				out += escaped;
			} else {
				out.push_back(c);
			}
			break;
		}
	}
}

std::string json_escape(const std::string &in) {
	std::string out;
	out.reserve(in.size() + 8);
	append_escaped(out, in, ControlBytes::Escaped);
	return out;
}

std::string json_number(double value) {
	char text[32];
	snprintf(text, sizeof(text), "%g", value);
	return text;
}

int write_text(const std::string &text, char *out, size_t size) {
	// With a null buffer or size 0 the call only measures. Otherwise a result of at least size
	// means the text was cut: "hello" into 4 bytes writes "hel" and returns 5.
	if(out && size) {
		const size_t length = std::min(text.size(), size - 1);
		memcpy(out, text.data(), length);
		out[length] = '\0';
	}
	return text.size() > size_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(text.size());
}

} // namespace vy_brm
