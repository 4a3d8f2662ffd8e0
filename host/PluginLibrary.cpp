/*
 * Opens the plugin with dlopen and fills one function pointer for each export the host uses,
 * succeeding only when all are found.
 */
#include "PluginLibrary.hpp"

#include <dlfcn.h>

namespace {

// The cast takes its type from the pointer passed in, so name and pointer must belong to the same
// export.
template <typename Function> bool look_up(void *handle, const char *name, Function &function, std::string &error) {
	function = reinterpret_cast<Function>(dlsym(handle, name));
	if(!function) error = std::string("the plugin does not export ") + name;
	return function != nullptr;
}

} // namespace

PluginLibrary::~PluginLibrary() {
	if(handle_) dlclose(handle_);
}

bool PluginLibrary::open(const std::string &path, std::string &error) {
	// RTLD_NOW resolves the functions the library itself needs at load, so a missing one fails
	// here and not in mid-run.
	handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if(!handle_) {
		const char *reason = dlerror();
		error = "cannot load " + path + ": " + (reason ? reason : "unknown error");
		return false;
	}
	// The first missing export ends the chain and is the one the error names; the pointers after
	// it stay null, and the library stays loaded until the destructor closes it.
	return look_up(handle_, "vy_android_engine_plugin_v1", engine_plugin, error) &&
	       look_up(handle_, "vy_brm_emulator_core", emulator_core, error) &&
	       look_up(handle_, "vy_brm_core_count", core_count, error) &&
	       look_up(handle_, "vy_brm_core_at", core_at, error) &&
	       look_up(handle_, "vy_brm_core_capabilities", core_capabilities, error) &&
	       look_up(handle_, "vy_brm_runtime_version", runtime_version, error) &&
	       look_up(handle_, "vy_brm_options_schema_json", options_schema_json, error) &&
	       look_up(handle_, "vy_brm_autodetect_media", autodetect_media, error) &&
	       look_up(handle_, "vy_brm_host_keys_for_character", host_keys_for_character, error) &&
	       look_up(handle_, "vy_brm_host_keys_before_character", host_keys_before_character, error) &&
	       look_up(handle_, "vy_brm_key_release_frames", key_release_frames, error) &&
	       look_up(handle_, "vy_brm_machine_is_typing", machine_is_typing, error);
}
