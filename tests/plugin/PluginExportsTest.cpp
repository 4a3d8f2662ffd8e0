// The library as a host meets it: loaded with dlopen and reached only through the exported symbols.

#include "TemporaryDirectory.hpp"
#include "plugin/HostInterface.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// Holds the library open for as long as the object lives. RTLD_NOW makes the load fail at once if
// a symbol cannot be resolved, and RTLD_LOCAL keeps the library's symbols out of the global scope,
// so the test reaches them through the handle.
class LoadedPlugin {
public:
	LoadedPlugin() : handle_(dlopen(VYBRM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {}
	~LoadedPlugin() {
		if(handle_) dlclose(handle_);
	}
	bool loaded() const { return handle_ != nullptr; }

	// Gives null for a name the library does not export. The caller names the function type, which
	// nothing here can check.
	template <typename Function> Function get(const char *name) const {
		return reinterpret_cast<Function>(dlsym(handle_, name));
	}

private:
	void *handle_;
};

} // namespace

TEST(PluginExports, HostFindsEveryEntryPointAndDrivesThem) {
	// Declared first and so unloaded last: the functions and tables fetched below lie inside the
	// library and are valid only while it is open.
	LoadedPlugin plugin;
	ASSERT_TRUE(plugin.loaded()) << dlerror();

	const auto engine_plugin = plugin.get<VyBrmEnginePluginExport>("vy_android_engine_plugin_v1");
	const auto emulator_core = plugin.get<VyBrmEmulatorCoreExport>("vy_brm_emulator_core");
	const auto core_count = plugin.get<VyBrmCoreCountExport>("vy_brm_core_count");
	const auto core_at = plugin.get<VyBrmCoreAtExport>("vy_brm_core_at");
	const auto capabilities = plugin.get<VyBrmCoreCapabilitiesExport>("vy_brm_core_capabilities");
	const auto runtime_version = plugin.get<VyBrmRuntimeVersionExport>("vy_brm_runtime_version");
	const auto options_schema = plugin.get<VyBrmOptionsSchemaExport>("vy_brm_options_schema_json");
	const auto autodetect = plugin.get<VyBrmAutodetectExport>("vy_brm_autodetect_media");
	ASSERT_TRUE(engine_plugin && emulator_core && core_count && core_at && capabilities && runtime_version &&
	            options_schema && autodetect);

	// Internals stay inside.
	EXPECT_EQ(plugin.get<void *>("_ZN6vy_brm9find_coreEPKc"), nullptr);

	EXPECT_STREQ(runtime_version(), "BRM-6c5abfaa (VYBRM v1)");
	ASSERT_EQ(core_count(), 21u);
	for(uint32_t index = 0; index < core_count(); ++index) {
		const vy_brm::CoreTable *core = core_at(index);
		ASSERT_NE(core, nullptr);
		// Looking a core up by id must give the very table found by index, not an equal copy.
		EXPECT_EQ(emulator_core(core->id), core);
		const auto schema = nlohmann::json::parse(options_schema(core->id));
		EXPECT_EQ(schema.at("core_id"), core->id);
		EXPECT_EQ(schema.at("capabilities"), capabilities(core->id));
		EXPECT_EQ(schema.at("options").size(), core->option_count);
	}
	// With 21 cores the last index is 20, so 21 is the first one out of range.
	EXPECT_EQ(core_at(21), nullptr);
	// "brm" is the id in the engine's own table and does not name an emulator core.
	EXPECT_EQ(emulator_core("brm"), nullptr);
	EXPECT_EQ(capabilities("brm_sms"), 0x304u);

	const vy_brm::EnginePluginTable *table = engine_plugin();
	ASSERT_NE(table, nullptr);
	EXPECT_EQ(engine_plugin(), table);
	EXPECT_EQ(table->api_version, 2u);
	EXPECT_STREQ(table->core_id, "brm");

	// Create and destroy: a null configuration is refused; a real one gives an instance only when the
	// core can make a session, and never reports anything for the attempt.
	EXPECT_EQ(table->create_instance(nullptr, nullptr), nullptr);
	std::vector<std::string> messages;
	vy_brm::HostCallbacks callbacks{};
	callbacks.user_data = &messages;
	// A null text is stored as an empty string, so even a message without words would be counted.
	callbacks.message = [](void *user, int, const char *, const char *text) {
		static_cast<std::vector<std::string> *>(user)->push_back(text ? text : "");
	};
	vy_brm::HostConfig config{};
	config.config_json = R"({"core_id":"brm_electron","options":{"has_dfs":"true"}})";
	config.sample_rate = 44100;
	vy_brm::PluginInstance *instance = table->create_instance(&config, &callbacks);
	// Either outcome is accepted, so the status is read only when there is an instance. Its size
	// is fixed at 72 bytes because host and plugin must agree on the layout.
	if(instance) {
		vy_brm::HostStatus status{};
		table->get_status(instance, &status);
		EXPECT_EQ(status.size, 72u);
		EXPECT_EQ(status.running, 0u);
		table->destroy_instance(instance);
	}
	// Holds whether or not an instance was made: the attempt itself must stay silent.
	EXPECT_TRUE(messages.empty());
	// Destroying nothing must be harmless, as creation can return null.
	table->destroy_instance(nullptr);

	// Identification through the export: the length first, then the whole verdict.
	TemporaryDirectory folder;
	folder.write("game.uef", binary_bytes(4096));
	const int length = autodetect(folder.root().c_str(), nullptr, 0);
	ASSERT_GT(length, 0);
	std::string verdict(size_t(length) + 1, '\0');
	EXPECT_EQ(autodetect(folder.root().c_str(), verdict.data(), verdict.size()), length);
	EXPECT_TRUE(nlohmann::json::accept(verdict.c_str()));

	char probe[1024];
	// The core named in the configuration decides which core answers the probe, whatever lies in
	// the folder.
	table->probe_media(folder.root().c_str(), R"({"core_id":"brm_bbcmicro"})", probe, sizeof(probe));
	EXPECT_EQ(nlohmann::json::parse(probe).at("display_name"), "BBC Micro");
}
