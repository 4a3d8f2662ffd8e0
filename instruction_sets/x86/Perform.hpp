#pragma once

// The x86 execution template: `perform(instruction, context)` carries out one decoded instruction on any
// context that offers the members RealModeContext.hpp lists, and `Executor` is the instruction step
// around it (fetch, decode, repetition, the single-step trap, interrupt acceptance).
#include "instruction_sets/x86/Implementation/PerformImplementation.hpp"
