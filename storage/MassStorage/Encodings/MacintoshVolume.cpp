#include "storage/MassStorage/Encodings/MacintoshVolume.hpp"

namespace {

// Assembled from MacintoshDriver.s at build time.
constexpr uint8_t driver_image[] = {
#include "storage/MassStorage/Encodings/MacintoshDriver.inc"
};

} // namespace

std::span<const uint8_t> Storage::MassStorage::Encodings::Macintosh::driver() { return driver_image; }
