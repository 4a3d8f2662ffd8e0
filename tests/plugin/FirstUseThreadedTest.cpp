/*
 * Eight threads call the plugin's entry points at once, and each keeps the pointers it got in its
 * own slot. After the join every slot must equal slot 0, which holds only if all threads were
 * given the same objects.
 */
#include "plugin/CoreCatalogue.hpp"
#include "plugin/EnginePluginTable.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Hosts may make their first calls from several threads at once; each table is built exactly once.
TEST(PluginFirstUseThreaded, ConcurrentFirstCallsSeeOneTable) {
	constexpr int Threads = 8;
	std::vector<const vy_brm::EnginePluginTable *> tables(Threads);
	std::vector<const vy_brm::CoreTable *> cores(Threads), defaults(Threads);
	std::vector<const char *> schemas(Threads);
	std::vector<std::thread> threads;
	for(int index = 0; index < Threads; ++index) {
		threads.emplace_back([&, index] {
			// Odd and even threads ask for the two tables in opposite orders, so a build of either
			// one can overlap a build of the other.
			if(index & 1) {
				tables[index] = vy_android_engine_plugin_v1();
				cores[index] = vy_brm_core_at(20);
			} else {
				cores[index] = vy_brm_core_at(20);
				tables[index] = vy_android_engine_plugin_v1();
			}
			defaults[index] = vy_brm::find_core("brm");
			schemas[index] = vy_brm_options_schema_json("brm_amiga");
		});
	}
	for(auto &thread : threads)
		thread.join();

	for(int index = 0; index < Threads; ++index) {
		EXPECT_EQ(tables[index], tables[0]);
		EXPECT_EQ(cores[index], cores[0]);
		EXPECT_EQ(defaults[index], defaults[0]);
		EXPECT_EQ(schemas[index], schemas[0]);
	}
	ASSERT_NE(tables[0], nullptr);
	EXPECT_STREQ(tables[0]->core_id, "brm");
	EXPECT_STREQ(cores[0]->id, "brm_amiga");
}
