/*
 * Keeps one shared table, keyed by type, of enum names and member lists. The private declare
 * splits the list text and files both results together, while name_of and members_of look up by
 * the same key and copy out under the same mutex.
 */
#include "reflection/Enum.hpp"

#include <mutex>
#include <unordered_map>

namespace Reflection {

namespace {

struct Registry {
	std::mutex mutex;
	std::unordered_map<std::type_index, std::string> names;
	std::unordered_map<std::type_index, std::vector<std::string>> members;
};

Registry &registry() {
	static Registry instance;
	return instance;
}

constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::vector<std::string> Enum::parse_members(const char *members) {
	std::vector<std::string> result;
	if(!members) return result;

	const char *cursor = members;
	while(*cursor) {
		// Digits and underscores only count once a letter has begun a name, so "_A, 2B" gives A
		// and B.
		if(!is_letter(*cursor)) {
			++cursor;
			continue;
		}
		// Underscores belong to a member: enumerators such as CD90_640 or KS13_A500 are single names.
		const char *const start = cursor;
		while(is_letter(*cursor) || is_digit(*cursor) || *cursor == '_')
			++cursor;
		result.emplace_back(start, cursor);
	}
	return result;
}

void Enum::declare(const std::type_info &type, const char *name, const char *members) {
	// Parsing touches no shared state, so it runs before the lock is taken.
	auto parsed = parse_members(members);
	Registry &r = registry();
	std::lock_guard lock(r.mutex);
	const std::type_index index(type);
	// Testing names alone is enough, because both maps receive a type's entry together below.
	if(r.names.find(index) != r.names.end()) return;
	r.names.emplace(index, name ? name : "");
	r.members.emplace(index, std::move(parsed));
}

std::string Enum::name_of(const std::type_info &type) {
	Registry &r = registry();
	std::lock_guard lock(r.mutex);
	const auto found = r.names.find(std::type_index(type));
	return found == r.names.end() ? std::string() : found->second;
}

std::vector<std::string> Enum::members_of(const std::type_info &type) {
	Registry &r = registry();
	std::lock_guard lock(r.mutex);
	const auto found = r.members.find(std::type_index(type));
	return found == r.members.end() ? std::vector<std::string>() : found->second;
}

} // namespace Reflection
