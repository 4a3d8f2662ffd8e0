#pragma once

#include "plugin/HostInterface.hpp"

namespace vy_brm {

// Picks the core for a configuration JSON (or probe hints): its "core_id", else the fallback id, else the
// default core; an id the catalogue lacks also gives the default core.
const CoreTable &choose_core(const char *json, const char *fallback_core_id);

} // namespace vy_brm

VYBRM_EXPORT const vy_brm::EnginePluginTable *vy_android_engine_plugin_v1();
