#pragma once

// The small JSON vocabulary the host and the library share. Incoming texts are never parsed as a whole:
// each value is found by searching for its quoted key, so hosts may send anything around it. Outgoing
// texts are built by concatenation, strings escaped with json_escape.

#include <string>
#include <string_view>

namespace vy_brm {

// The text value of the first occurrence of "key" anywhere in json (nested objects and string contents
// included), or empty when that value is not a string.
void json_read_string(const char *json, const char *key, std::string &out);

// The raw text, braces included, of the object value of the first occurrence of "key"; empty otherwise.
void json_read_object(const char *json, const char *key, std::string &out);

// Sets out from a true or false value of "read_only"; leaves it unchanged for any other value.
void json_read_read_only(const char *json, bool &out);

// True exactly for "1", "true", "TRUE" and "on".
bool parse_bool_text(const char *text);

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
