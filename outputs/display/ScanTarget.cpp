/*
 * Provides the shared target that discards all output given to it.
 */
#include "outputs/display/ScanTarget.hpp"

namespace Outputs::Display {

NullScanTarget NullScanTarget::singleton;

} // namespace Outputs::Display
