#pragma once

// The catalogue of cores: one descriptor per emulated machine family, each holding the operation table
// that the host reads, plus the default core "brm" that hosts get when they name none.

#include "analyser/Machines.hpp"
#include "plugin/CoreCatalogueData.hpp"
#include "plugin/HostInterface.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vy_brm {

// A catalogue entry: the core's static data, the table the host reads and the core's options schema.
struct CoreDescriptor : CoreDefinition {
	CoreTable table;
	std::string options_schema;
};

// Every core, in catalogue order; built on first use and unchanged afterwards.
const std::vector<CoreDescriptor> &catalogue();

// Null, empty or "brm" gives the default core; any other id the catalogue entry or null.
const CoreTable *find_core(const char *core_id);

// The default core: a copy of the first entry's table that answers its probe with bare autodetection.
CoreTable *default_core();

const CoreDescriptor *core_for_machine(Analyser::Machine machine);

// The descriptor whose table this is (the default core counts as the first entry), or null.
const CoreDescriptor *descriptor_for_table(const CoreTable *table);

// The options schema of a core, as the schema slot and the schema export hand it out.
std::string build_options_schema(const CoreDescriptor &descriptor);

} // namespace vy_brm

VYBRM_EXPORT const vy_brm::CoreTable *vy_brm_emulator_core(const char *core_id);
VYBRM_EXPORT uint32_t vy_brm_core_count();
VYBRM_EXPORT const vy_brm::CoreTable *vy_brm_core_at(uint32_t index);
VYBRM_EXPORT uint32_t vy_brm_core_capabilities(const char *core_id);
VYBRM_EXPORT const char *vy_brm_runtime_version();
VYBRM_EXPORT const char *vy_brm_options_schema_json(const char *core_id);
