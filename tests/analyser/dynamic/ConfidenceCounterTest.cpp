#include "analyser/dynamic/ConfidenceCounter.hpp"

#include <gtest/gtest.h>

using Analyser::Dynamic::ConfidenceCounter;

TEST(ConfidenceCounter, ScoresHitsMissesAndEquivocalEvidence) {
	ConfidenceCounter counter;
	EXPECT_FLOAT_EQ(counter.get_confidence(), 0.5f);

	// Equivocal evidence on an undecided counter changes nothing.
	counter.add_equivocal();
	EXPECT_FLOAT_EQ(counter.get_confidence(), 0.5f);

	counter.add_hit();
	counter.add_hit();
	EXPECT_FLOAT_EQ(counter.get_confidence(), 0.75f);

	// ...but pulls a confident one back toward 0.5.
	counter.add_equivocal();
	EXPECT_FLOAT_EQ(counter.get_confidence(), 4.0f / 6.0f);

	// And leaves a doubtful one alone.
	ConfidenceCounter doubtful;
	doubtful.add_miss();
	doubtful.add_miss();
	doubtful.add_equivocal();
	EXPECT_FLOAT_EQ(doubtful.get_confidence(), 0.25f);

	// Reached through the interface machines answer with.
	Analyser::Dynamic::ConfidenceSource &source = doubtful;
	EXPECT_FLOAT_EQ(source.get_confidence(), 0.25f);
}
