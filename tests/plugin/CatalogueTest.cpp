/*
 * Holds the plugin's core catalogue, as seen through its exports and its own lookup functions,
 * against a hand-readable expected list. Bays, ROMs and options are each flattened to one line of
 * text, so a whole table compares as a vector of rows and a mismatch in count, order or content
 * shows up as readable strings. Option rows are built twice, from the C structures and from the
 * schema JSON, and both must equal the same expected rows. The later tests cover lookups that find
 * nothing, writes into short buffers, the default core, string escaping and agreement with the ROM
 * catalogue.
 */
#include "plugin/CoreCatalogue.hpp"
#include "plugin/ExpectedCatalogue.hpp"
#include "plugin/JsonMembers.hpp"
#include "rom/ROMCatalogue.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace vy_brm;

namespace {

// Building a std::string from a null pointer is undefined, so null gets a visible marker. It also
// keeps a null field distinct from an empty one in the rows.
std::string text(const char *value) { return value ? value : "<null>"; }

// An empty field still keeps its separators, so fields cannot shift unnoticed: "a", "", "b" gives
// "a ~  ~ b".
std::string join(const std::vector<std::string> &fields) {
	std::string out;
	for(size_t index = 0; index < fields.size(); ++index) {
		if(index) out += " ~ ";
		out += fields[index];
	}
	return out;
}

std::string bay_row(const MediaBayInfo &bay) {
	std::string extensions = text(bay.extensions);
	// Extensions separated by bars become separated by spaces, so "a|b" appears in the row as "a
	// b".
	for(char &c : extensions) {
		if(c == '|') c = ' ';
	}
	return join({text(bay.id), text(bay.label), std::to_string(int(bay.kind)), std::to_string(bay.first_flag),
	             std::to_string(bay.second_flag), extensions});
}

std::string rom_row(const RomInfo &rom) {
	return join({text(rom.file_name), text(rom.title), text(rom.group), rom.required ? "yes" : "no", text(rom.help)});
}

std::string type_text(OptionType type) {
	switch(type) {
	case OptionType::Bool:
		return "bool";
	case OptionType::Enum:
		return "enum";
	case OptionType::Int:
		return "int";
	// Any value other than the three above reads as "string", which is also what the schema
	// builder writes for the out-of-range type in the escaping test.
	default:
		return "string";
	}
}

std::string option_row(const OptionInfo &option) {
	std::string type = type_text(option.type);
	// Only integer options show their range, as in "int -2..7 step 1"; for other types the three
	// numbers are left out of the row.
	if(option.type == OptionType::Int) {
		type += " " + std::to_string(option.minimum) + ".." + std::to_string(option.maximum) + " step " +
		        std::to_string(option.step);
	}
	std::string choices;
	for(int32_t index = 0; index < option.choice_count; ++index) {
		if(index) choices += "; ";
		choices += text(option.choices[index].value) + " = " + text(option.choices[index].label);
	}
	return join({text(option.key), text(option.label), text(option.category), type, text(option.default_value),
	             option.requires_reset ? "yes" : "no", choices, text(option.description)});
}

// The same row, read back from the options schema JSON.
std::string option_row(const nlohmann::ordered_json &option) {
	// The format must stay identical to the row built from OptionInfo, since both are compared
	// with the same list. A missing member makes at() throw, which fails the test.
	std::string type = option.at("type");
	if(type == "int") {
		type += " " + std::to_string(int(option.at("min"))) + ".." + std::to_string(int(option.at("max"))) + " step " +
		        std::to_string(int(option.at("step")));
	}
	std::string choices;
	// Options without choices have no such member in the schema, and give an empty field just as a
	// zero choice_count does.
	if(option.contains("choices")) {
		for(const auto &choice : option.at("choices")) {
			if(!choices.empty()) choices += "; ";
			choices += std::string(choice.at("value")) + " = " + std::string(choice.at("label"));
		}
	}
	return join({option.at("key"), option.at("label"), option.at("category"), type, option.at("default"),
	             option.at("requires_reset") ? "yes" : "no", choices, option.at("description")});
}

} // namespace

TEST(CoreCatalogue, EveryCoreIsReadableThroughTheExportsAsListed) {
	// An assertion, because the loop below walks the expected list and relies on the catalogue
	// having an entry at each position.
	ASSERT_EQ(vy_brm_core_count(), expected_catalogue.size());

	for(uint32_t position = 0; position < expected_catalogue.size(); ++position) {
		const ExpectedCore &expected = expected_catalogue[position];
		SCOPED_TRACE(expected.id);
		const CoreTable *table = vy_brm_core_at(position);
		ASSERT_NE(table, nullptr);

		EXPECT_EQ(table->version, 1u);
		EXPECT_EQ(text(table->id), expected.id);
		EXPECT_EQ(text(table->display_name), expected.display_name);
		EXPECT_EQ(text(table->core_version), "BRM-6c5abfaa (VYBRM v1)");
		EXPECT_EQ(table->fps, expected.fps);
		EXPECT_EQ(table->aspect, expected.aspect);
		// Compares pointers: looking a core up by id must yield the very table found by position,
		// not an equal copy.
		EXPECT_EQ(vy_brm_emulator_core(expected.id), table);
		EXPECT_EQ(vy_brm_core_capabilities(expected.id), expected.capabilities);
		EXPECT_EQ(catalogue()[position].machine, expected.machine);

		std::vector<std::string> bays;
		for(uint32_t index = 0; index < table->bay_count; ++index) {
			bays.push_back(bay_row(table->bays[index]));
			EXPECT_EQ(table->bays[index].zero, 0);
		}
		EXPECT_EQ(bays, expected.bays);

		std::vector<std::string> roms;
		for(uint32_t index = 0; index < table->rom_count; ++index)
			roms.push_back(rom_row(table->roms[index]));
		EXPECT_EQ(roms, expected.roms);
		// A core without ROMs must have a null pointer here, not a pointer to an empty list.
		if(expected.roms.empty()) {
			EXPECT_EQ(table->roms, nullptr);
		}

		// A core's own options come first and the shared ones follow; the comparison depends on
		// that order.
		std::vector<std::string> wanted_options = expected.own_options;
		wanted_options.insert(wanted_options.end(), expected_common_options.begin(), expected_common_options.end());
		std::vector<std::string> options;
		for(uint32_t index = 0; index < table->option_count; ++index) {
			const OptionInfo &option = table->options[index];
			options.push_back(option_row(option));
			EXPECT_EQ(option.choices == nullptr, option.choice_count == 0) << option.key;
		}
		EXPECT_EQ(options, wanted_options);

		// The schema says the same, in the same order, as JSON a real parser accepts.
		const char *schema_text = vy_brm_options_schema_json(expected.id);
		ASSERT_NE(schema_text, nullptr);
		// The ordered variant keeps members as they stand in the text, which the name-order checks
		// and the dump comparison below need. Malformed text throws.
		const auto schema = nlohmann::ordered_json::parse(schema_text);
		EXPECT_EQ(member_names(schema),
		          (std::vector<std::string>{"core_id", "display_name", "core_version", "capabilities", "options"}));
		EXPECT_EQ(schema.at("core_id"), expected.id);
		EXPECT_EQ(schema.at("display_name"), expected.display_name);
		EXPECT_EQ(schema.at("core_version"), "BRM-6c5abfaa (VYBRM v1)");
		EXPECT_EQ(schema.at("capabilities"), expected.capabilities);
		std::vector<std::string> schema_options;
		for(const auto &option : schema.at("options")) {
			std::vector<std::string> members = member_names(option);
			// These seven names open every option in this order. Whatever depends on the type,
			// such as min, max and step, comes after them and is checked through the row.
			EXPECT_EQ(std::vector<std::string>(members.begin(), members.begin() + 7),
			          (std::vector<std::string>{"key", "label", "description", "category", "type", "default",
			                                    "requires_reset"}));
			schema_options.push_back(option_row(option));
		}
		EXPECT_EQ(schema_options, wanted_options);

		// The schema has no white space between its tokens.
		EXPECT_EQ(schema.dump(), schema_text);

		// The table's own schema slot hands out the same text.
		const int length = table->options_schema_json(nullptr, 0);
		EXPECT_EQ(length, int(strlen(schema_text)));
		// The returned length leaves out the terminator, hence one more character. That extra
		// character is part of the string, so the comparison goes through c_str().
		std::string through_slot(size_t(length) + 1, '\0');
		table->options_schema_json(through_slot.data(), through_slot.size());
		EXPECT_STREQ(through_slot.c_str(), schema_text);
	}
}

TEST(CoreCatalogue, LookupsRefuseWhatTheCatalogueLacks) {
	EXPECT_EQ(vy_brm_core_at(21), nullptr);
	EXPECT_EQ(vy_brm_core_at(0xffffffff), nullptr);
	EXPECT_STREQ(vy_brm_core_at(0)->id, "brm_electron");

	// Ids match exactly, including case. Even "brm", which find_core accepts for the default core,
	// is refused by these exports. The cast gives the list a single element type.
	for(const char *absent : {static_cast<const char *>(nullptr), "", "brm", "BRM_ELECTRON", "brm_pc"}) {
		SCOPED_TRACE(text(absent));
		EXPECT_EQ(vy_brm_emulator_core(absent), nullptr);
		EXPECT_EQ(vy_brm_core_capabilities(absent), 0u);
		EXPECT_EQ(vy_brm_options_schema_json(absent), nullptr);
	}
	EXPECT_EQ(vy_brm_core_capabilities("brm_atari2600"), 836u);
	EXPECT_STREQ(vy_brm_runtime_version(), "BRM-6c5abfaa (VYBRM v1)");

	EXPECT_EQ(core_for_machine(Analyser::Machine::PCCompatible), nullptr);
	EXPECT_EQ(core_for_machine(Analyser::Machine::ZXSpectrum), &catalogue()[16]);
}

TEST(CoreCatalogue, SchemaSlotWritesLikeSnprintf) {
	const CoreTable *table = vy_brm_emulator_core("brm_cpc");
	const int length = table->options_schema_json(nullptr, 0);
	// Makes sure the ten-byte buffer below is really too short.
	ASSERT_GT(length, 10);

	char buffer[10];
	memset(buffer, 'x', sizeof(buffer));
	EXPECT_EQ(table->options_schema_json(buffer, sizeof(buffer)), length);
	// Ten bytes hold nine characters and a terminator. The buffer was filled with 'x', so the text
	// ends there only if the terminator was written.
	EXPECT_EQ(std::string(buffer), std::string(vy_brm_options_schema_json("brm_cpc")).substr(0, 9));

	char one = 'x';
	// With room for one byte only the terminator fits, yet the full length is still returned.
	EXPECT_EQ(table->options_schema_json(&one, 1), length);
	EXPECT_EQ(one, '\0');
}

TEST(CoreCatalogue, DefaultCoreIsTheElectronUnderItsOwnName) {
	const CoreTable *core = default_core();
	ASSERT_NE(core, nullptr);
	// Null, empty and "brm" all mean the default core, while an unknown name gives null instead of
	// falling back to it.
	EXPECT_EQ(find_core(nullptr), core);
	EXPECT_EQ(find_core(""), core);
	EXPECT_EQ(find_core("brm"), core);
	EXPECT_EQ(find_core("no_such_core"), nullptr);
	EXPECT_EQ(find_core("brm_zxspectrum"), vy_brm_emulator_core("brm_zxspectrum"));

	EXPECT_STREQ(core->id, "brm");
	EXPECT_STREQ(core->display_name, "Multi-System Emulation");
	EXPECT_STREQ(core->core_version, "BRM-6c5abfaa (VYBRM v1)");
	EXPECT_EQ(core->fps, 50.0);
	// The default table has its own id and display name but shares the first core's bays and
	// session function by pointer.
	EXPECT_EQ(core->bays, vy_brm_core_at(0)->bays);
	EXPECT_EQ(core->create_session, vy_brm_core_at(0)->create_session);
	EXPECT_EQ(descriptor_for_table(core), &catalogue().front());

	// Its schema is the Electron's, which names the Electron.
	std::string schema(size_t(core->options_schema_json(nullptr, 0)) + 1, '\0');
	core->options_schema_json(schema.data(), schema.size());
	EXPECT_EQ(nlohmann::json::parse(schema.c_str()).at("core_id"), "brm_electron");

	// Its probe is bare identification, whatever the hints say.
	char with_hints[256], without_hints[256];
	core->probe_json("", "{\"core_id\":\"brm_cpc\"}", with_hints, sizeof(with_hints));
	core->probe_json("", nullptr, without_hints, sizeof(without_hints));
	EXPECT_STREQ(with_hints, "{\"detected\":false,\"candidates\":[]}");
	EXPECT_STREQ(without_hints, with_hints);
}

TEST(CoreCatalogue, SchemaEscapesOnlyWhatWouldBreakItsStrings) {
	const OptionChoice choices[] = {{"a\\b", "tab\there"}};
	// The first option gathers the odd cases: a null category becomes an empty string, type 9
	// becomes "string", quote and newline are escaped, and the 0x01 character passes through
	// unchanged.
	const OptionInfo options[] = {
	    {"quote\"key", "control\x01label", "line\nbreak", nullptr, OptionType(9), "d", 0, 0, 0, 0, choices, 1},
	    {"count", "Count", "", "", OptionType::Int, "3", -2, 7, 1, 1, nullptr, 0},
	};
	CoreDescriptor descriptor{};
	descriptor.id = "test";
	descriptor.display_name = "Test \"Core\"";
	// The schema writes this in decimal: 0x104 is 256 + 4 = 260.
	descriptor.capabilities = 0x104;
	descriptor.options = options;
	descriptor.option_count = 2;

	const std::string schema = build_options_schema(descriptor);
	EXPECT_EQ(
	    schema,
	    "{\"core_id\":\"test\",\"display_name\":\"Test \\\"Core\\\"\",\"core_version\":\"BRM-6c5abfaa (VYBRM v1)\","
	    "\"capabilities\":260,\"options\":["
	    "{\"key\":\"quote\\\"key\",\"label\":\"control\x01label\",\"description\":\"line\\nbreak\",\"category\":\"\","
	    "\"type\":\"string\",\"default\":\"d\",\"requires_reset\":false,"
	    "\"choices\":[{\"value\":\"a\\\\b\",\"label\":\"tab\\there\"}]},"
	    "{\"key\":\"count\",\"label\":\"Count\",\"description\":\"\",\"category\":\"\",\"type\":\"int\","
	    "\"default\":\"3\",\"requires_reset\":true,\"min\":-2,\"max\":7,\"step\":1}]}");
}

// A ROM file a core tells the host to provide must be one the machines can be given: the ROM catalogue,
// which the session's lookup goes by, knows it under that name.
TEST(CoreCatalogue, EveryRomFileACoreShowsIsInTheRomCatalogue) {
	// A description may list several file names, and a core may show any one of them, so all go
	// into one set.
	std::set<std::string> known;
	for(const auto &description : ROM::Description::all_descriptions()) {
		known.insert(description.file_names.begin(), description.file_names.end());
	}
	for(const auto &core : vy_brm::catalogue()) {
		for(uint32_t index = 0; index < core.rom_count; ++index) {
			EXPECT_TRUE(known.count(core.roms[index].file_name)) << core.id << ": " << core.roms[index].file_name;
		}
	}
}
