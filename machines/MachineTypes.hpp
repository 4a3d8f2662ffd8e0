#pragma once

// Every interface through which a machine is driven.
#include "machines/AudioProducer.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/KeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/MouseMachine.hpp"
#include "machines/Resettable.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
