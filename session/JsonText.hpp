#pragma once

// The small JSON vocabulary the host and the library share. Incoming texts are never parsed as a whole:
// each value is found by searching for its quoted key, so hosts may send anything around it. Outgoing
// texts are built by concatenation, strings escaped with json_escape.

#include "utility/TrueText.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

namespace vy_brm {

// The text value of the first occurrence of "key" anywhere in json (nested objects and string contents
// included), or empty when that value is not a string.
void json_read_string(const char *json, const char *key, std::string &out);

// The raw text, braces included, of the object value of the first occurrence of "key"; empty otherwise.
void json_read_object(const char *json, const char *key, std::string &out);

// Sets out from a true or false value of "read_only"; leaves it unchanged for any other value.
void json_read_read_only(const char *json, bool &out);

// Reads a quoted text from just after its opening quote up to its closing one, leaving the cursor after
// that quote. A backslash takes the next byte: n, r and t give a line feed, carriage return and tab, any
// other byte stands for itself, and a backslash that ends the text stays a backslash. False when the
// text ends before the closing quote; `out` then holds what was read.
bool read_json_string(const char *&cursor, std::string &out);

// Reads a flat JSON object of strings, numbers and literals into key/value texts; entries read before a
// malformed one remain.
void parse_options_json(const char *text, std::unordered_map<std::string, std::string> &out);

// Host command texts are true as sent ("1", "true", "TRUE", "on"); option values in any case, "yes"
// included (Utility::text_is_true).
inline bool parse_bool_text(const char *text) { return text && Utility::text_is_true(text, Utility::TrueText::AsSent); }
inline bool option_is_true(const std::string &text) { return Utility::text_is_true(text, Utility::TrueText::AnyCase); }

std::string json_escape(const std::string &in);

// Appends text with tab, line feed, carriage return, double quote and backslash escaped; other bytes below
// 0x20 as \u00xx, or raw.
enum class ControlBytes { Escaped, Raw };
void append_escaped(std::string &out, std::string_view text, ControlBytes controls);

// A double as a default-formatted stream writes it: printf's %g, six significant digits.
std::string json_number(double value);

// Writes text into out as snprintf("%s") would (cut to size - 1 and terminated when out and size are
// non-zero) and returns the length of the whole text.
int write_text(const std::string &text, char *out, size_t size);

} // namespace vy_brm
