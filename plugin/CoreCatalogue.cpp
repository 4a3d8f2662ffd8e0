/*
 * Builds the catalogue's descriptors once from the static core definitions and finds them again by
 * id, machine, index or table address. The first call to catalogue() runs build_catalogue, which
 * copies each definition, fills its CoreTable and then renders its options schema. The slots in a
 * table are not told which core they belong to, so each is a template instance that carries its
 * catalogue position and looks its descriptor up when the host calls. Exports that read the
 * catalogue run inside guarded and give null or zero on an exception.
 */
#include "plugin/CoreCatalogue.hpp"

#include "plugin/CoreCatalogueData.hpp"
#include "plugin/Guard.hpp"
#include "plugin/MediaAutodetect.hpp"
#include "plugin/SessionSlots.hpp"
#include "session/JsonText.hpp"

#include <array>
#include <cstring>
#include <mutex>
#include <utility>

namespace vy_brm {

namespace {

// Built once on first use and freed when the library is unloaded; the host holds pointers into the
// descriptors' tables, so the vector is reserved in full before anything is appended.
std::vector<CoreDescriptor> descriptors;
std::once_flag descriptors_built;

// A separate object rather than a catalogue entry, so its address differs from every descriptor's
// table; descriptor_for_table relies on that.
CoreTable default_table;
std::once_flag default_table_built;

// MARK: - The three slots bound to one catalogue position.

template <size_t Position> int schema_slot(char *out, size_t size) {
	// The schema text was rendered when the catalogue was built, so this only copies it out.
	return guarded("options_schema_json", -1,
	               [&] { return write_text(catalogue()[Position].options_schema, out, size); });
}

template <size_t Position> int probe_slot(const char *path, const char *hints, char *out, size_t size) {
	return guarded("probe_json", -1, [&] { return core_probe_json(&catalogue()[Position], path, hints, out, size); });
}

template <size_t Position> SessionHandle create_slot(const CreateParams *params, HostServices *services) {
	return guarded("create_session", SessionHandle(nullptr),
	               [&] { return create_session(catalogue()[Position], params, services); });
}

// Taking the types from CoreTable makes a changed slot signature fail to compile here.
struct PositionSlots {
	decltype(CoreTable::options_schema_json) schema;
	decltype(CoreTable::probe_json) probe;
	decltype(CoreTable::create_session) create;
};

// Expands to one PositionSlots per index: with CoreCount at 21, element 0 holds the slots for
// position 0 and element 20 those for position 20.
template <size_t... Positions> constexpr auto make_position_slots(std::index_sequence<Positions...>) {
	return std::array<PositionSlots, sizeof...(Positions)>{
	    PositionSlots{schema_slot<Positions>, probe_slot<Positions>, create_slot<Positions>}...};
}

constexpr auto position_slots = make_position_slots(std::make_index_sequence<CoreCount>());

// MARK: - Options schema.

void append_member(std::string &out, const char *name, const char *text) {
	// The name is written unescaped, so it must already be valid inside a JSON string; only the
	// text is escaped, and null text becomes an empty string.
	out += '"';
	out += name;
	out += "\":\"";
	// The schema escapes only what would break its strings; other control bytes pass through raw.
	append_escaped(out, text ? text : "", ControlBytes::Raw);
	out += '"';
}

const char *type_name(OptionType type) {
	switch(type) {
	case OptionType::Bool:
		return "bool";
	case OptionType::Enum:
		return "enum";
	case OptionType::Int:
		return "int";
	// An option type without a case above is also reported as a string.
	default:
		return "string";
	}
}

void build_catalogue() {
	descriptors.reserve(CoreCount);
	for(size_t position = 0; position < CoreCount; ++position) {
		const CoreDefinition &definition = *core_definitions[position];
		CoreDescriptor &descriptor = descriptors.emplace_back();
		// Assigns only the CoreDefinition part of the descriptor; the table and the schema are
		// filled in below.
		static_cast<CoreDefinition &>(descriptor) = definition;

		CoreTable &table = descriptor.table;
		table = {};
		table.version = 1;
		table.id = definition.id;
		table.display_name = definition.display_name;
		table.core_version = RuntimeVersion;
		table.fps = definition.fps;
		table.aspect = definition.aspect;
		table.bays = definition.bays;
		table.bay_count = definition.bay_count;
		table.roms = definition.roms;
		table.rom_count = definition.rom_count;
		table.options = definition.options;
		table.option_count = definition.option_count;
		// The slots and core_definitions share the same index, which is what ties a slot to the
		// right core.
		table.options_schema_json = position_slots[position].schema;
		table.probe_json = position_slots[position].probe;
		table.create_session = position_slots[position].create;
		// Must follow the reset of the table above, which would wipe slots installed earlier.
		install_session_slots(table);

		// Reads the copied definition, so it has to come after the base assignment.
		descriptor.options_schema = build_options_schema(descriptor);
	}
}

// Ignores the hints, unlike the probe slots of the catalogue entries, which pass them on.
int default_probe(const char *path, const char *, char *out, size_t size) {
	return guarded("probe_json", -1, [&] { return vy_brm_autodetect_media(path, out, size); });
}

// The match is exact and case-sensitive, and the first entry with the id wins.
const CoreDescriptor *find_descriptor(const char *core_id) {
	if(!core_id || !*core_id) return nullptr;
	for(const auto &descriptor : catalogue()) {
		if(!strcmp(descriptor.id, core_id)) return &descriptor;
	}
	return nullptr;
}

} // namespace

// Concurrent first callers wait until the build is complete. Nothing that build_catalogue runs may
// call this function, because entering call_once again on the same flag can deadlock.
const std::vector<CoreDescriptor> &catalogue() {
	std::call_once(descriptors_built, build_catalogue);
	return descriptors;
}

// Takes the descriptor as an argument instead of looking it up, since it runs while the catalogue
// is still being built. Commas go before every array element but the first, so a core without
// options ends in an empty options array.
std::string build_options_schema(const CoreDescriptor &descriptor) {
	std::string out = "{";
	append_member(out, "core_id", descriptor.id);
	out += ',';
	append_member(out, "display_name", descriptor.display_name);
	out += ',';
	append_member(out, "core_version", RuntimeVersion);
	out += ",\"capabilities\":" + std::to_string(descriptor.capabilities);
	out += ",\"options\":[";
	for(uint32_t index = 0; index < descriptor.option_count; ++index) {
		const OptionInfo &option = descriptor.options[index];
		if(index) out += ',';
		out += '{';
		append_member(out, "key", option.key);
		out += ',';
		append_member(out, "label", option.label);
		out += ',';
		append_member(out, "description", option.description);
		out += ',';
		append_member(out, "category", option.category);
		out += ',';
		append_member(out, "type", type_name(option.type));
		out += ',';
		append_member(out, "default", option.default_value);
		out += ",\"requires_reset\":";
		out += option.requires_reset ? "true" : "false";
		// The range members appear for integer options only; a reader of the schema cannot expect
		// them on other types.
		if(option.type == OptionType::Int) {
			out += ",\"min\":" + std::to_string(option.minimum);
			out += ",\"max\":" + std::to_string(option.maximum);
			out += ",\"step\":" + std::to_string(option.step);
		}
		// Without choices the member is left out altogether rather than written as an empty array.
		if(option.choices && option.choice_count > 0) {
			out += ",\"choices\":[";
			for(int32_t choice = 0; choice < option.choice_count; ++choice) {
				if(choice) out += ',';
				out += '{';
				append_member(out, "value", option.choices[choice].value);
				out += ',';
				append_member(out, "label", option.choices[choice].label);
				out += '}';
			}
			out += ']';
		}
		out += '}';
	}
	out += "]}";
	return out;
}

CoreTable *default_core() {
	std::call_once(default_table_built, [] {
		// Everything not overwritten below stays that of the first entry. The schema slot is still
		// the one for position 0, so it reports the first entry's id, not brm, and create_session
		// likewise passes on the first entry's descriptor.
		default_table = catalogue().front().table;
		default_table.version = 1;
		default_table.id = "brm";
		default_table.display_name = "Multi-System Emulation";
		default_table.core_version = RuntimeVersion;
		default_table.probe_json = default_probe;
	});
	return &default_table;
}

const CoreTable *find_core(const char *core_id) {
	// The alias and the empty id are handled here because vy_brm_emulator_core searches the
	// catalogue only and gives null for an empty id.
	if(!core_id || !*core_id || !strcmp(core_id, "brm")) return default_core();
	return vy_brm_emulator_core(core_id);
}

const CoreDescriptor *core_for_machine(Analyser::Machine machine) {
	for(const auto &descriptor : catalogue()) {
		if(descriptor.machine == machine) return &descriptor;
	}
	return nullptr;
}

// Compares addresses, not ids, so a copy of a table made by a caller is not recognised. The
// default table lies outside the catalogue and needs its own test.
const CoreDescriptor *descriptor_for_table(const CoreTable *table) {
	if(!table) return nullptr;
	if(table == default_core()) return &catalogue().front();
	for(const auto &descriptor : catalogue()) {
		if(&descriptor.table == table) return &descriptor;
	}
	return nullptr;
}

} // namespace vy_brm

using namespace vy_brm;

const CoreTable *vy_brm_emulator_core(const char *core_id) {
	return guarded("vy_brm_emulator_core", static_cast<const CoreTable *>(nullptr), [&]() -> const CoreTable * {
		const CoreDescriptor *descriptor = find_descriptor(core_id);
		return descriptor ? &descriptor->table : nullptr;
	});
}

uint32_t vy_brm_core_count() {
	return guarded("vy_brm_core_count", uint32_t(0), [] { return uint32_t(catalogue().size()); });
}

const CoreTable *vy_brm_core_at(uint32_t index) {
	return guarded("vy_brm_core_at", static_cast<const CoreTable *>(nullptr), [&]() -> const CoreTable * {
		const auto &cores = catalogue();
		// With 21 entries, index 20 gives the last table and index 21 gives null.
		return index < cores.size() ? &cores[index].table : nullptr;
	});
}

uint32_t vy_brm_core_capabilities(const char *core_id) {
	return guarded("vy_brm_core_capabilities", uint32_t(0), [&] {
		const CoreDescriptor *descriptor = find_descriptor(core_id);
		// An unknown id gives 0, the same answer as a core whose capabilities are 0.
		return descriptor ? descriptor->capabilities : 0u;
	});
}

const char *vy_brm_runtime_version() { return RuntimeVersion; }

const char *vy_brm_options_schema_json(const char *core_id) {
	return guarded("vy_brm_options_schema_json", static_cast<const char *>(nullptr), [&]() -> const char * {
		const CoreDescriptor *descriptor = find_descriptor(core_id);
		// The text belongs to the catalogue, which does not change after the build; the caller
		// must not free it.
		return descriptor ? descriptor->options_schema.c_str() : nullptr;
	});
}
