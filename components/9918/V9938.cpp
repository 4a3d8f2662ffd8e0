/*
 * Explicitly instantiates the TMS9918 template for the V9938 personality; the implementation
 * headers come first because an explicit instantiation emits only members already defined at that
 * point.
 */
#include "components/9918/TMS9918.hpp"

#include "components/9918/Implementation/Draw.hpp"
#include "components/9918/Implementation/Fetch.hpp"
#include "components/9918/Implementation/Registers.hpp"
#include "components/9918/Implementation/RunLoop.hpp"
#include "components/9918/Implementation/YamahaCommands.hpp"
#include "components/9918/Implementation/YamahaDraw.hpp"
#include "components/9918/Implementation/YamahaFetch.hpp"
#include "components/9918/Implementation/YamahaRegisters.hpp"

template class TI::TMS::TMS9918<TI::TMS::Personality::V9938>;
