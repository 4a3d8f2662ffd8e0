#pragma once

#include "analyser/static/Target.hpp"
#include "storage/FileHolder.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ZX Spectrum snapshots: SNA, Z80 and SZX files, each turned into a ZX Spectrum target that starts
// from the saved machine. A file that isn't usable, or whose saved processor couldn't be resumed
// safely, gives no target; one that can't be opened throws FileHolder::Error.
namespace Analyser::Static::ZXSpectrum {

std::unique_ptr<Analyser::Static::Target> load_sna(const std::string &file_name);
std::unique_ptr<Analyser::Static::Target> load_szx(const std::string &file_name);
std::unique_ptr<Analyser::Static::Target> load_z80(const std::string &file_name);

// `length` bytes of a Z80 file's memory, as stored or in its ED ED run-length form. Reading stops
// once `length` bytes are made or the file ends; what wasn't made stays zero, and `complete`, when
// given, says whether all of it was made.
std::vector<uint8_t> read_z80_page(Storage::FileHolder &file, size_t length, bool is_compressed,
                                   bool *complete = nullptr);

} // namespace Analyser::Static::ZXSpectrum
