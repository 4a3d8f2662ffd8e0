/*
 * Turns the JSON texts the library hands back into plain structures for the host. A small
 * recursive-descent parser builds a tree of values from a whole text, and the functions at the end
 * pick named members out of that tree and copy them, so their results outlive it. A text that does
 * not parse, or has the wrong outer shape, gives nothing; a missing string member merely reads as
 * empty.
 */
#include "MediaChoice.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// A JSON value as the library writes them: objects, arrays, strings, numbers and the three literals.
struct JsonMember;
// The type decides which of the other fields are filled; the rest stay empty, so a member looked
// up in a number or an array is simply not found.
struct JsonValue {
	enum class Type { Null, Boolean, Number, String, Array, Object };
	Type type = Type::Null;
	bool boolean = false;
	std::string text; // a string's contents, or a number as written
	std::vector<JsonValue> items;
	std::vector<JsonMember> members; // in the order written

	const JsonValue *member(const std::string &key) const;
	std::string string_member(const std::string &key) const;
};

struct JsonMember {
	std::string name;
	JsonValue value;
};

// The first of duplicate names wins. The pointer leads into this value's own tree and lasts only
// as long as that.
const JsonValue *JsonValue::member(const std::string &key) const {
	for(const auto &[name, value] : members) {
		if(name == key) return &value;
	}
	return nullptr;
}

std::string JsonValue::string_member(const std::string &key) const {
	const JsonValue *const value = member(key);
	return value && value->type == Type::String ? value->text : std::string();
}

class JsonParser {
public:
	explicit JsonParser(const std::string &text) : text_(text) {}

	// The text must be one value with nothing but blanks after it: "{} x" gives nothing.
	std::optional<JsonValue> document() {
		JsonValue value;
		if(!parse_value(value, 0)) return std::nullopt;
		skip_blanks();
		if(position_ != text_.size()) return std::nullopt;
		return value;
	}

private:
	// Deeper than any document the library writes.
	static constexpr int DeepestNesting = 16;

	void skip_blanks() {
		while(position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
		                                   text_[position_] == '\n' || text_[position_] == '\r')) {
			++position_;
		}
	}

	bool take(char c) {
		skip_blanks();
		if(position_ >= text_.size() || text_[position_] != c) return false;
		++position_;
		return true;
	}

	bool take_word(const char *word) {
		const std::string wanted(word);
		if(text_.compare(position_, wanted.size(), wanted) != 0) return false;
		position_ += wanted.size();
		return true;
	}

	// For example, 0xe9 takes the two-byte form: 0xc0 | 3 and 0x80 | 0x29, the bytes c3 a9.
	static void append_utf8(std::string &out, unsigned code) {
		if(code < 0x80) {
			out += char(code);
		} else if(code < 0x800) {
			out += char(0xc0 | (code >> 6));
			out += char(0x80 | (code & 0x3f));
		} else {
			out += char(0xe0 | (code >> 12));
			out += char(0x80 | ((code >> 6) & 0x3f));
			out += char(0x80 | (code & 0x3f));
		}
	}

	// Blanks are skipped before the opening quote only; after it they belong to the string.
	// Running out of text before the closing quote fails.
	bool parse_string(std::string &out) {
		if(!take('"')) return false;
		while(position_ < text_.size()) {
			const char c = text_[position_++];
			if(c == '"') return true;
			if(c != '\\') {
				out += c;
				continue;
			}
			if(position_ >= text_.size()) return false;
			const char escaped = text_[position_++];
			switch(escaped) {
			case 'n':
				out += '\n';
				break;
			case 't':
				out += '\t';
				break;
			case 'r':
				out += '\r';
				break;
			case 'b':
				out += '\b';
				break;
			case 'f':
				out += '\f';
				break;
			case 'u': {
				if(position_ + 4 > text_.size()) return false;
				const std::string digits = text_.substr(position_, 4);
				char *end = nullptr;
				const unsigned long code = strtoul(digits.c_str(), &end, 16);
				if(*end) return false;
				append_utf8(out, unsigned(code));
				position_ += 4;
				break;
			}
			default:
				out += escaped;
			}
		}
		return false;
	}

	// The outermost value has depth 0 and each object or array adds one, so a value at depth 16 is
	// read and one at 17 refused, which bounds the recursion.
	bool parse_value(JsonValue &value, int depth) {
		if(depth > DeepestNesting) return false;
		skip_blanks();
		if(position_ >= text_.size()) return false;
		const char c = text_[position_];
		if(c == '"') {
			value.type = JsonValue::Type::String;
			return parse_string(value.text);
		}
		if(c == '{') {
			++position_;
			value.type = JsonValue::Type::Object;
			// The empty object is taken here because the loop insists on a key each time round,
			// which also makes a comma before the closing brace fail.
			if(take('}')) return true;
			do {
				std::string key;
				JsonValue member;
				if(!parse_string(key) || !take(':') || !parse_value(member, depth + 1)) return false;
				value.members.push_back(JsonMember{std::move(key), std::move(member)});
			} while(take(','));
			return take('}');
		}
		if(c == '[') {
			++position_;
			value.type = JsonValue::Type::Array;
			if(take(']')) return true;
			do {
				JsonValue item;
				if(!parse_value(item, depth + 1)) return false;
				value.items.push_back(std::move(item));
			} while(take(','));
			return take(']');
		}
		if(take_word("true") || take_word("false")) {
			value.type = JsonValue::Type::Boolean;
			value.boolean = c == 't';
			return true;
		}
		if(take_word("null")) return true;

		// What is left can only be a number, kept as written and not converted; when no such
		// character stands here, there is no value.
		const size_t start = position_;
		while(position_ < text_.size() &&
		      std::string_view("+-0123456789.eE").find(text_[position_]) != std::string::npos)
			++position_;
		if(position_ == start) return false;
		value.type = JsonValue::Type::Number;
		value.text = text_.substr(start, position_ - start);
		return true;
	}

	// Held by reference: the text must outlive the parser, though not the values, which hold
	// copies.
	const std::string &text_;
	size_t position_ = 0;
};

} // namespace

std::string default_core_id(PluginLibrary &plugin) {
	const vy_brm::EnginePluginTable *const table = plugin.engine_plugin();
	return table && table->core_id ? table->core_id : "brm";
}

std::optional<MediaVerdict> identify_media(PluginLibrary &plugin, const std::string &path, std::string *text) {
	// Each call identifies the file afresh, so a buffer that fits most verdicts is offered first; only a
	// longer verdict is asked for again, now knowing its length.
	std::vector<char> buffer(16384);
	int length = plugin.autodetect_media(path.c_str(), buffer.data(), buffer.size());
	// A length equal to the buffer's size counts as too long, for want of room for the closing
	// zero: 16384 is asked for again with 16385 bytes.
	if(length >= 0 && size_t(length) >= buffer.size()) {
		buffer.resize(size_t(length) + 1);
		length = plugin.autodetect_media(path.c_str(), buffer.data(), buffer.size());
	}
	if(length < 0) return std::nullopt;
	const std::string verdict_text(buffer.data());
	// Handed over before parsing, so that the caller has the text even when it cannot be read as a
	// verdict.
	if(text) *text = verdict_text;

	const auto document = JsonParser(verdict_text).document();
	if(!document || document->type != JsonValue::Type::Object) return std::nullopt;
	MediaVerdict verdict;
	const JsonValue *const detected = document->member("detected");
	verdict.detected = detected && detected->type == JsonValue::Type::Boolean && detected->boolean;
	verdict.core_id = document->string_member("core_id");
	verdict.display_name = document->string_member("display_name");
	verdict.bay = document->string_member("media_bay");
	verdict.reason = document->string_member("reason");
	// Candidates that are not an array have no items, and add nothing.
	if(const JsonValue *const candidates = document->member("candidates")) {
		for(const auto &candidate : candidates->items)
			verdict.candidates.emplace_back(candidate.string_member("core_id"), candidate.string_member("media_bay"));
	}
	return verdict;
}

// An empty array of bays gives an empty list, not nothing. A bay without a path is still listed,
// with an empty one.
std::optional<std::vector<std::pair<std::string, std::string>>> bay_paths(const std::string &media_state) {
	const auto document = JsonParser(media_state).document();
	const JsonValue *const bays = document ? document->member("bays") : nullptr;
	if(!bays || bays->type != JsonValue::Type::Array) return std::nullopt;
	std::vector<std::pair<std::string, std::string>> paths;
	for(const auto &bay : bays->items)
		paths.emplace_back(bay.string_member("bay"), bay.string_member("path"));
	return paths;
}
