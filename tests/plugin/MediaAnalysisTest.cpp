#include "plugin/MediaAnalysis.hpp"

#include <gtest/gtest.h>

// Media identification reaches the analysers: an EXDOS disk is an Enterprise disk, and a file nothing
// recognises proposes nothing.
TEST(MediaAnalysis, TargetsComeFromTheAnalysersInTheirOrder) {
	const auto targets =
	    vy_brm::analyse_media_file(std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser/fixtures/exdos-720k.img");
	ASSERT_EQ(targets.size(), 1u);
	EXPECT_EQ(targets[0].machine, Analyser::Machine::Enterprise);
	EXPECT_FLOAT_EQ(targets[0].confidence, 0.5f);

	EXPECT_TRUE(
	    vy_brm::analyse_media_file(std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser/fixtures/absent.img").empty());
	EXPECT_TRUE(vy_brm::analyse_media_file(std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser").empty());
}
