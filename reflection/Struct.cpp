/*
 * Writes integers and bools into a record's field by name. Each overload asks the record for the
 * field's type, converts the value to exactly that type, and passes its address to Struct::set,
 * which copies raw bytes.
 */
#include "reflection/Struct.hpp"

namespace Reflection {

namespace {

// Narrowing must come first, since Struct::set reads as many bytes as the field's element has: 300
// for an unsigned char is stored as 44. An index past the field's count writes nothing and still
// answers true.
template <typename Narrow> bool store_as(Struct &target, const std::string &name, int64_t value, size_t index) {
	const auto narrowed = static_cast<Narrow>(value);
	target.set(name, &narrowed, index);
	return true;
}

} // namespace

bool set(Struct &target, const std::string &name, int64_t value, size_t index) {
	const std::type_info *const type = target.type_of(name);
	if(!type) return false;

	// The order matters only for int versus an announced enum; both are stored as 32 bits.
	if(*type == typeid(int)) return store_as<int32_t>(target, name, value, index);
	// The type_of call above has already run the record's field declarations, which may announce
	// this enum. One announced with an empty name is refused.
	if(!Enum::name_of(*type).empty()) return store_as<int32_t>(target, name, value, index);

	if(*type == typeid(long)) return store_as<long>(target, name, value, index);
	if(*type == typeid(long long)) return store_as<long long>(target, name, value, index);
	if(*type == typeid(unsigned char)) return store_as<unsigned char>(target, name, value, index);
	if(*type == typeid(signed char)) return store_as<signed char>(target, name, value, index);
	if(*type == typeid(unsigned short)) return store_as<unsigned short>(target, name, value, index);
	if(*type == typeid(short)) return store_as<short>(target, name, value, index);
	if(*type == typeid(unsigned int)) return store_as<unsigned int>(target, name, value, index);
	if(*type == typeid(unsigned long)) return store_as<unsigned long>(target, name, value, index);
	if(*type == typeid(unsigned long long)) return store_as<unsigned long long>(target, name, value, index);
	return false;
}

// The cast selects the int64_t overload; without it this function would call itself.
bool set(Struct &target, const std::string &name, int value, size_t index) {
	return set(target, name, int64_t(value), index);
}

bool set(Struct &target, const std::string &name, bool value, size_t index) {
	const std::type_info *const type = target.type_of(name);
	if(!type || *type != typeid(bool)) return false;
	target.set(name, &value, index);
	return true;
}

} // namespace Reflection
