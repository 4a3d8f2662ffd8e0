#pragma once

// The plugin as a host sees it: a shared library opened with dlopen and reached only through its exports.

#include "plugin/HostInterface.hpp"

#include <string>

class PluginLibrary {
public:
	PluginLibrary() = default;
	~PluginLibrary();
	PluginLibrary(const PluginLibrary &) = delete;
	PluginLibrary &operator=(const PluginLibrary &) = delete;

	// Loads the library and looks up every export; on failure error says what was missing.
	bool open(const std::string &path, std::string &error);

	VyBrmEnginePluginExport engine_plugin = nullptr;
	VyBrmEmulatorCoreExport emulator_core = nullptr;
	VyBrmCoreCountExport core_count = nullptr;
	VyBrmCoreAtExport core_at = nullptr;
	VyBrmCoreCapabilitiesExport core_capabilities = nullptr;
	VyBrmRuntimeVersionExport runtime_version = nullptr;
	VyBrmOptionsSchemaExport options_schema_json = nullptr;
	VyBrmAutodetectExport autodetect_media = nullptr;
	VyBrmHostKeysForCharacterExport host_keys_for_character = nullptr;
	VyBrmHostKeysBeforeCharacterExport host_keys_before_character = nullptr;
	VyBrmKeyReleaseFramesExport key_release_frames = nullptr;
	VyBrmMachineIsTypingExport machine_is_typing = nullptr;

private:
	void *handle_ = nullptr;
};
