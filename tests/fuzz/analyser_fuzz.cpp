// Media analysis of disks, hard disks, snapshots, cartridges and ROMs against arbitrary files (see
// AnalyserFuzz.hpp); tapes have a target of their own, tape_analyser_fuzz. Disk images run to
// hundreds of kilobytes, so this target's inputs may grow as large as its largest seed, a whole
// 720 KB disk; what analysing a disk costs follows its tracks, not its length.

#include "AnalyserFuzz.hpp"

#include <cstddef>
#include <cstdint>

namespace {

const char *const extensions[] = {
    ".dsk", ".img", ".ima", ".st",  ".adf", ".adl", ".ssd", ".dsd",   ".fd",   ".com", ".bas", ".DSK",
    ".IMG", ".rom", ".bin", ".sna", ".z80", ".hfe", ".ipf", ".2mg",   ".szx",  ".dat", ".hdv", ".g64",
    ".prg", ".d64", ".msa", ".stx", ".dmk", ".imd", ".jfd", ".do",    ".po",   ".nib", ".woz", ".sap",
    ".mx2", ".sms", ".sg",  ".col", ".a26", ".ccc", ".m5",  ".image", ".moof", ".hfv",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	return AnalyserFuzz::analyse(extensions, data, size);
}
