/*
 * Fixes the number of cores and declares the ordered array of their definitions.
 */
#pragma once

#include "analyser/static/CoreDefinition.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vy_brm {

constexpr size_t CoreCount = 21;
extern const CoreDefinition *const core_definitions[CoreCount];

} // namespace vy_brm
