#include "components/9918/TMS9918.hpp"

#include "components/9918/Implementation/Draw.hpp"
#include "components/9918/Implementation/Fetch.hpp"
#include "components/9918/Implementation/Registers.hpp"
#include "components/9918/Implementation/RunLoop.hpp"

// The Yamaha V9938 is instantiated in V9938.cpp, beside its own registers, fetch, drawing and commands.
template class TI::TMS::TMS9918<TI::TMS::Personality::TMS9918A>;
template class TI::TMS::TMS9918<TI::TMS::Personality::SMSVDP>;
template class TI::TMS::TMS9918<TI::TMS::Personality::SMS2VDP>;
