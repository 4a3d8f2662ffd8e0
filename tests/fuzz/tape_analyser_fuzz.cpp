// Media analysis of tapes against arbitrary files (see AnalyserFuzz.hpp). Tapes are analysed by
// playing them through every machine's parser, within a budget of pulses for each byte of the file: the
// most a real recording of that length can hold, 152 for a ZX80/81 byte. So a tape's cost grows with
// its length, and a search left to grow tapes towards the size of a whole disk image spends most of its
// time playing ever longer stretches of the same few structures. This target keeps tapes apart from the
// disk images and caps their length at what one load of these machines can fill (scripts/fuzz), so
// that its time goes on the structures within them. Compressed formats (CSW, gzipped UEF) escape the
// per-byte measure: a few kilobytes inflate to millions of pulses. The harness's pulse cap bounds every
// reading whatever the format, at what the first files of a real tape take.

#include "AnalyserFuzz.hpp"

#include <cstddef>
#include <cstdint>

namespace {

const char *const extensions[] = {
    ".tap", ".uef", ".tzx", ".csw", ".cdt", ".tsx", ".p", ".81", ".o", ".80", ".p81", ".cas", ".k5", ".k7", ".lep",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	return AnalyserFuzz::analyse(extensions, data, size);
}
