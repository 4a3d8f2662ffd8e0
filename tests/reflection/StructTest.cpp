/*
 * Exercises the reflection layer through records that register their own fields: typed setters by
 * key, array bounds, type and count queries, enum member lists, and first constructions on several
 * threads. A record's constructor calls declare_fields_once, whose base class calls back into
 * declare_fields. From then on the tests reach the fields by string key and compare the result
 * with the plain members. Field tables are kept per record type and enum announcements per enum
 * type, not per object, so both outlive the test that caused them.
 */
#include "reflection/Struct.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Members count up from 0 in the same order as the text passed to Enum::declare. Names are matched
// to values by position, so the two lists have to change together.
enum class Announced : int32_t { Zero, One, Two };
// Left out of the Enum::declare calls, so its name reads as empty, its member list is empty and
// the integer setters refuse a field of this type.
enum class NeverAnnounced : int32_t { Zero, One };
enum class Wide : int32_t { M0, M1, M2, M3, M4, M5, M6, M7, M8, M9 };

// Counts the runs of Everything::declare_fields in the whole process. It also serves as a variable
// outside the record when restrict_enum_values is given something that was never registered.
std::atomic<int> declarations = 0;

// A record with a field of every kind the setters distinguish.
struct Everything : public Reflection::StructImpl<Everything> {
	// The fields start at zero, so a refused write can be recognised by stored bytes that are
	// still 0.
	int i32 = 0;
	bool flag = false;
	uint8_t u8 = 0;
	int8_t s8 = 0;
	uint16_t u16 = 0;
	int16_t s16 = 0;
	uint32_t u32 = 0;
	int64_t s64 = 0;
	uint64_t u64 = 0;
	char plain_char = 0;
	float real = 0.0f;
	Announced announced = Announced::Zero;
	NeverAnnounced unannounced = NeverAnnounced::Zero;
	// only_even follows directly, and the bounds test reads it to notice a write past the fourth
	// element. A field placed between the two would blunt that check.
	int array[4] = {0, 0, 0, 0};
	Wide only_even = Wide::M0;
	Wide only_nine = Wide::M0;
	Wide unrestricted = Wide::M0;

	// Registration needs references to real members, so it is started from an object under
	// construction. Later constructions leave the tables as they are.
	Everything() { declare_fields_once(); }

private:
	// The base calls declare_fields, which is private here.
	friend Reflection::StructImpl<Everything>;
	void declare_fields(Declarer &declare) {
		++declarations;
		Reflection::Enum::declare<Announced>("Announced", "Zero, One, Two");
		Reflection::Enum::declare<Wide>("Wide", "M0, M1, M2, M3, M4, M5, M6, M7, M8, M9");
		declare.declare_field(i32, "i32");
		declare.declare_field(flag, "flag");
		declare.declare_field(u8, "u8");
		declare.declare_field(s8, "s8");
		declare.declare_field(u16, "u16");
		declare.declare_field(s16, "s16");
		declare.declare_field(u32, "u32");
		declare.declare_field(s64, "s64");
		declare.declare_field(u64, "u64");
		declare.declare_field(plain_char, "plain_char");
		declare.declare_field(real, "real");
		declare.declare_field(announced, "announced");
		declare.declare_field(unannounced, "unannounced");
		declare.declare_field(array, "array");
		declare.declare_field(only_even, "only_even");
		declare.declare_field(only_nine, "only_nine");
		declare.declare_field(unrestricted, "unrestricted");
		// The first registration of a key stands.
		declare.declare_field(u8, "i32");

		// Reading stops at -1, so the 8 behind it grants nothing: M0, M2, M4 and M6 are permitted,
		// M8 is not.
		declare.restrict_enum_values(only_even, {0, 2, 4, 6, -1, 8});
		declare.restrict_enum_values(only_nine, {9});
		// A second restriction of one key keeps the first; an unregistered field gets none.
		declare.restrict_enum_values(only_nine, {0});
		declare.restrict_enum_values(declarations, {0});
	}
};

// Registers no fields, to show that queries on empty tables still answer with empty lists and null
// pointers.
struct Empty : public Reflection::StructImpl<Empty> {
	Empty() { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Empty>;
	void declare_fields(Declarer &) {}
};

// Copies sizeof(T) bytes, so T has to be the field's own type. The key has to be registered,
// because get returns null for an unknown one.
template <typename T> T read(const Reflection::Struct &record, const std::string &key) {
	T value;
	std::memcpy(&value, record.get(key), sizeof(T));
	return value;
}

} // namespace

TEST(Reflection, IntegerSettersConvertToTheFieldOrRefuse) {
	struct Case {
		const char *key;
		int64_t value;
		bool accepted;
		size_t size;     // bytes of the field
		uint64_t stored; // the field's bytes afterwards, zero-extended
	};
	// Narrowing keeps the low bits: 300 in u8 is 300 - 256 = 44, 200 in s8 is 200 - 256 = -56, and
	// 40000 in s16 is 40000 - 65536 = -25536.
	const Case cases[] = {
	    {"i32", -5, true, 4, uint32_t(-5)},
	    {"u8", 300, true, 1, 44},
	    {"s8", 200, true, 1, uint8_t(-56)},
	    {"u16", -1, true, 2, 65535},
	    {"s16", 40000, true, 2, uint16_t(-25536)},
	    {"u32", -1, true, 4, 0xffffffff},
	    {"s64", -1, true, 8, ~uint64_t(0)},
	    {"u64", -1, true, 8, ~uint64_t(0)},
	    {"announced", 7, true, 4, 7}, // not checked against the members
	    {"unannounced", 1, false, 4, 0},
	    {"flag", 1, false, 1, 0},
	    {"plain_char", 65, false, 1, 0},
	    {"real", 1, false, 4, 0},
	    {"missing", 1, false, 0, 0},
	};

	for(const auto &c : cases) {
		// Both integer overloads have to agree on each row. The values in the table fit an int, so
		// the cast for the first overload loses nothing.
		for(const bool as_int : {true, false}) {
			SCOPED_TRACE(std::string(c.key) + (as_int ? " as int" : " as int64"));
			Everything record;
			const bool accepted =
			    as_int ? Reflection::set(record, c.key, int(c.value)) : Reflection::set(record, c.key, c.value);
			EXPECT_EQ(accepted, c.accepted);

			uint64_t stored = 0;
			// A size of 0 marks the key without a field, whose get is null; stored then stays 0.
			// Copying into the first bytes of a zeroed word is a zero extension on a little-endian
			// host.
			if(c.size) std::memcpy(&stored, record.get(c.key), c.size);
			EXPECT_EQ(stored, c.stored);
		}
	}
}

TEST(Reflection, BoolSetterTakesBoolFieldsOnly) {
	Everything record;
	EXPECT_TRUE(Reflection::set(record, "flag", true));
	EXPECT_TRUE(record.flag);
	// C++ would convert a bool to int silently; the setter goes by the field's exact kind instead.
	// The flag row of the integer table covers the other direction.
	EXPECT_FALSE(Reflection::set(record, "i32", true));
	EXPECT_EQ(record.i32, 0);
	EXPECT_FALSE(Reflection::set(record, "missing", true));
}

TEST(Reflection, ArrayElementsAreSetByIndexAndNeverBeyond) {
	Everything record;
	EXPECT_EQ(record.count_of("array"), 4u);
	// The value comes before the index: 9 goes into element 2.
	EXPECT_TRUE(Reflection::set(record, "array", 9, 2));
	EXPECT_EQ(record.array[0], 0);
	EXPECT_EQ(record.array[1], 0);
	EXPECT_EQ(record.array[2], 9);
	EXPECT_EQ(record.array[3], 0);

	// Past the end: nothing is written, the field after the array included.
	const int value = 5;
	// Index 4 is one past the last element and would land on only_even. For the scalar i32, whose
	// count is 1, index 1 is already outside.
	record.set("array", &value, 4);
	record.set("i32", &value, 1);
	EXPECT_EQ(record.i32, 0);
	EXPECT_EQ(record.only_even, Wide::M0);
}

TEST(Reflection, QueriesAnswerFromTheTypeTables) {
	Everything first, second;
	// Stays 1 with two objects here, and also when earlier tests in the same process have built
	// further ones.
	EXPECT_EQ(declarations.load(), 1);

	// The first registration of "i32" stood: it is still the int.
	EXPECT_EQ(*first.type_of("i32"), typeid(int));
	EXPECT_EQ(first.count_of("i32"), 1u);
	EXPECT_EQ(first.all_keys(), second.all_keys());
	// Seventeen different keys were declared; the second use of "i32" adds none.
	EXPECT_EQ(first.all_keys().size(), 17u);

	// Each object's fields are found inside that object, through both overloads.
	EXPECT_EQ(first.get("u16"), &first.u16);
	// Would fail if the shared table kept the first object's addresses.
	EXPECT_EQ(second.get("u16"), &second.u16);
	EXPECT_EQ(static_cast<const Reflection::Struct &>(first).get("u16"), first.get("u16"));

	// Writing through the interface copies the bytes as given.
	const uint8_t one = 1;
	// The raw interface does no type check: a uint8_t goes into the bool's byte, although the
	// integer setters refuse this field. The source has to hold a valid value of the field's type.
	first.set("flag", &one, 0);
	EXPECT_TRUE(read<bool>(first, "flag"));
	EXPECT_FALSE(second.flag);

	EXPECT_EQ(first.type_of("missing"), nullptr);
	EXPECT_EQ(first.count_of("missing"), 0u);
	EXPECT_EQ(first.get("missing"), nullptr);
	EXPECT_TRUE(first.values_for("missing").empty());
	EXPECT_TRUE(first.always_true_predicate());

	Empty empty;
	EXPECT_TRUE(empty.all_keys().empty());
	EXPECT_EQ(empty.type_of("i32"), nullptr);
	EXPECT_TRUE(empty.values_for("i32").empty());
}

TEST(Reflection, ValuesForReportsPermittedMembersInMemberOrder) {
	const Everything record;
	using Names = std::vector<std::string>;
	EXPECT_EQ(record.values_for("announced"), (Names{"Zero", "One", "Two"}));
	EXPECT_EQ(record.values_for("only_even"), (Names{"M0", "M2", "M4", "M6"})); // the list ends at -1
	EXPECT_EQ(record.values_for("only_nine"), (Names{"M9"}));                   // the flags doubled to reach 9
	EXPECT_EQ(record.values_for("unrestricted").size(), 10u);
	EXPECT_TRUE(record.values_for("flag").empty());
	EXPECT_TRUE(record.values_for("i32").empty());
	EXPECT_TRUE(record.values_for("unannounced").empty());
}

TEST(Reflection, MemberListsSplitIntoWholeNames) {
	using Names = std::vector<std::string>;
	const struct {
		const char *list;
		Names names;
	} cases[] = {
	    {"", {}},
	    {" , ,, ", {}},
	    {"CPC464, CPC664, CPC6128", {"CPC464", "CPC664", "CPC6128"}},
	    {", SixteenK, Plus3,", {"SixteenK", "Plus3"}},
	    {"None, CD90_640", {"None", "CD90_640"}},
	    {"KS12, KS13_A500, KS13_A3000, KS20", {"KS12", "KS13_A500", "KS13_A3000", "KS20"}},
	    {"1st, _x, a-b", {"st", "x", "a", "b"}}, // a name begins with a letter
	};
	// A letter starts a name; letters, digits and underscores continue it. So "1st" loses its
	// digit, "_x" its underscore, and the hyphen splits "a-b" in two.
	for(const auto &c : cases) {
		EXPECT_EQ(Reflection::Enum::parse_members(c.list), c.names) << '"' << c.list << '"';
	}
}

TEST(Reflection, AnEnumKeepsItsFirstAnnouncement) {
	// Local to this function, so no other test can have announced it earlier and taken the first
	// place.
	enum class Local : int32_t { A, B };
	Reflection::Enum::declare<Local>("Local", "A, B");
	Reflection::Enum::declare<Local>("Other", "X, Y, Z");
	EXPECT_EQ(Reflection::Enum::name_of<Local>(), "Local");
	EXPECT_EQ(Reflection::Enum::members_of<Local>(), (std::vector<std::string>{"A", "B"}));
	EXPECT_EQ(Reflection::Enum::name_of<NeverAnnounced>(), "");
	EXPECT_TRUE(Reflection::Enum::members_of<NeverAnnounced>().empty());
}

namespace {

// Distinct record types, each announcing an enum of its own, for first constructions that overlap.
template <int N> struct Numbered : public Reflection::StructImpl<Numbered<N>> {
	enum class Choice : int32_t { First, Second };
	Choice choice = Choice::First;

	// The base depends on N, so the inherited function is found only through this->.
	Numbered() { this->declare_fields_once(); }

	void declare_fields(typename Reflection::StructImpl<Numbered<N>>::Declarer &declare) {
		Reflection::Enum::declare<Choice>("Choice", "First, Second");
		declare.declare_field(choice, "choice");
	}
};

template <int... N>
void construct_all(std::integer_sequence<int, N...>, std::vector<std::vector<std::string>> &answers) {
	(answers.push_back(Numbered<N>().values_for("choice")), ...);
}

} // namespace

TEST(ReflectionThreaded, FirstConstructionsOfDifferentTypesMayOverlap) {
	constexpr int threads = 4;
	// All slots exist before the first thread starts and each thread appends only to its own, so
	// the workers need no lock.
	std::vector<std::vector<std::vector<std::string>>> answers(threads);
	std::vector<std::thread> workers;
	for(int t = 0; t < threads; ++t) {
		// Every thread walks the same 24 types, so registration is contended on one type as well
		// as between types when the threads drift apart.
		workers.emplace_back(
		    [&answers, t] { construct_all(std::make_integer_sequence<int, 24>(), answers[size_t(t)]); });
	}
	for(auto &worker : workers)
		worker.join();

	for(const auto &per_thread : answers) {
		ASSERT_EQ(per_thread.size(), 24u);
		for(const auto &names : per_thread)
			EXPECT_EQ(names, (std::vector<std::string>{"First", "Second"}));
	}
}
