#pragma once

// The fetcher every machine factory is handed and what a machine constructor throws when its ROMs are
// missing live with the ROM catalogue and requests.
#include "rom/ROMMachine.hpp"
