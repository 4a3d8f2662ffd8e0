#pragma once

// What a test does when something it reads or runs is not there. There are two kinds of absence:
//
// - The project's own test inputs: the shared test data beside the clone (../shared/testdata) and the
//   Debian packages that scripts/setup installs (assemblers, disk tools, libpng). A developer without
//   them sees the test skip with a message; CI has them, and sets VYBRM_REQUIRE_TESTDATA=1 so that a
//   missing one fails the test instead of letting a green run hide that it never ran.
//       if(!image) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "missing " << path;
//
// - A ROM that only its user can supply, which the project does not hold and may never hold: the
//   test skips with a message, in CI as anywhere else.
//       if(!rom) VYBRM_SKIP_WITHOUT_USER_ROM() << "no Macintosh Plus ROM in " << folder;

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace TestInputs {

// Whether the run must have every test input: VYBRM_REQUIRE_TESTDATA is set to anything but "" or "0".
inline bool required() {
	const char *const value = std::getenv("VYBRM_REQUIRE_TESTDATA");
	return value && *value && std::strcmp(value, "0") != 0;
}

inline ::testing::TestPartResult::Type missing_input_result() {
	return required() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char *missing_input_preamble() {
	return required() ? "VYBRM_REQUIRE_TESTDATA is set, but a test input is missing: " : "";
}

} // namespace TestInputs

// Skips the test, or with VYBRM_REQUIRE_TESTDATA set fails it, returning from the calling function;
// what is streamed into it says what is missing.
#define VYBRM_SKIP_WITHOUT_TEST_INPUT()                                                                                \
	return ::testing::internal::AssertHelper(::TestInputs::missing_input_result(), __FILE__, __LINE__,                 \
	                                         ::TestInputs::missing_input_preamble()) = ::testing::Message()

// Skips the test, in every run; what is streamed into it names the ROM and where it was looked for.
#define VYBRM_SKIP_WITHOUT_USER_ROM() GTEST_SKIP()
