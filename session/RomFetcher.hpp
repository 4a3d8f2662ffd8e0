#pragma once

#include "machines/ROMMachine.hpp"
#include "session/BRMSession.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vy_brm {

// Reads a whole file; false when it cannot be opened, is empty or the read fails.
bool read_rom_file(std::vector<uint8_t> &data, const std::string &path);

// A fetcher answering requests from `index`, by CRC-32 first and then by file name, and appending an
// entry to `missing` for every required ROM it cannot find. Both must outlive the fetcher.
ROMMachine::ROMFetcher make_rom_fetcher(const RomIndex &index, std::vector<std::string> &missing);

// The largest file the index reads: anything bigger is not a system ROM of these machines.
constexpr uintmax_t MaximumRomFileSize = 4 * 1024 * 1024;

} // namespace vy_brm
