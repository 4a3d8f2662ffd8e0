#pragma once

#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace Reflection {

// The process-wide registry of announced enumerations: for each enum type, the name it was announced
// with and the names of its members, member i naming the value i.
//
// Records of different types announce their enums during their first construction, and media
// analysis makes targets on whatever thread asks for it while sessions build machines on others, so
// the registry takes a lock around every access; answers are copies.
class Enum {
public:
	// Announces E as `name` with the member list `members`. A member is a letter followed by any run of
	// letters, digits and underscores ("None, CD90_640" gives None and CD90_640); every other character
	// separates members. A type already announced keeps its first name and list.
	template <typename E> static void declare(const char *name, const char *members) {
		static_assert(std::is_enum_v<E>, "only enumerations can be announced");
		static_assert(sizeof(E) == 4, "integer setters store announced enums as 32-bit values");
		declare(typeid(E), name, members);
	}

	// The announced name, or an empty string for a type never announced.
	static std::string name_of(const std::type_info &type);
	template <typename E> static std::string name_of() { return name_of(typeid(E)); }

	// The announced member names in value order, or an empty list for a type never announced.
	static std::vector<std::string> members_of(const std::type_info &type);
	template <typename E> static std::vector<std::string> members_of() { return members_of(typeid(E)); }

	// Splits a member list into names as `declare` does.
	static std::vector<std::string> parse_members(const char *members);

private:
	static void declare(const std::type_info &type, const char *name, const char *members);
};

} // namespace Reflection
