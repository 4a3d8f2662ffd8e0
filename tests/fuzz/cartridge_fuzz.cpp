// Cartridge analysis against arbitrary ROM contents. The first byte of each input picks the image's size
// (some beyond what the file-based target's inputs reach, so that mega-ROM mapper guessing runs) and
// whether it carries the MSX's "AB" header; the rest is the start of the image, zero-padded. Every
// cartridge analyser sees it, and the Z80 disassembler walks the bytes given, up to its first page, from an
// entry point they name.

#include "FuzzFiles.hpp"
#include "analyser/static/atari2600/StaticAnalyser.hpp"
#include "analyser/static/colecovision/StaticAnalyser.hpp"
#include "analyser/static/disassembler/AddressMapper.hpp"
#include "analyser/static/disassembler/Z80.hpp"
#include "analyser/static/mastersystem/StaticAnalyser.hpp"
#include "analyser/static/msx/StaticAnalyser.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	FuzzFiles::silence_log();
	if(!size) return 0;
	static constexpr size_t sizes[] = {0x800,  0x1000, 0x2000, 0x4000,  0x6000,  0x7ff8,      0x8000, 0x80e8,
	                                   0xa000, 0xc000, 0xc001, 0x10000, 0x20000, 0x2000 + 64, 3,      10495};
	const size_t image_size = sizes[data[0] & 15];
	std::vector<uint8_t> image(data + 1, data + std::min(size, image_size + 1));
	image.resize(image_size, 0);
	if((data[0] & 0x10) && image_size >= 2) {
		image[0] = 'A';
		image[1] = 'B';
	}

	using Segment = Storage::Cartridge::Cartridge::Segment;
	std::vector<Segment> segments;
	segments.emplace_back(Segment::UnknownAddress, Segment::UnknownAddress, image);
	Analyser::Static::Media media;
	media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments)));

	namespace AS = Analyser::Static;
	AS::MSX::GetTargets(media, "game.rom", TargetPlatform::MSX, false);
	AS::Sega::GetTargets(media, (data[0] & 0x20) ? "game.sg" : "Game (US).sms", TargetPlatform::Sega, true);
	AS::Atari2600::GetTargets(media, "game.a26", TargetPlatform::Atari2600, true);
	AS::ColecoVision::GetTargets(media, "game.col", TargetPlatform::ColecoVision, (data[0] & 0x40) != 0);

	// The disassembler over at most one page, as the MSX analyser uses it, of the bytes the input gave: the
	// zeroes that pad it out would only be walked as thousands of NOPs. Its tests cover whole address spaces.
	if(image.size() >= 4) {
		const uint16_t entry = uint16_t(image[2] | (image[3] << 8));
		const uint16_t start = (data[0] & 0x80) ? 0x0000 : 0x4000;
		image.resize(std::clamp<size_t>(size - 1, 4, std::min<size_t>(image.size(), 0x2000)));
		AS::Disassembler::DisassembleZ80(image, AS::Disassembler::OffsetMapper(start), {entry, start},
		                                 AS::Disassembler::Approach::Exhaustive);
	}
	return 0;
}
