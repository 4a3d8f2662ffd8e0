/*
 * Builds Atari 2600 cartridge images byte by byte and checks which paging scheme the static
 * analyser reports for them, and whether it sees a superchip. The helpers vary the size, the few
 * instructions planted at the reset address, the vectors and the repeated opening bytes, so a
 * table row can present one clue at a time. Those rows go through a file on disk and the general
 * entry point, while the last test hands media straight to the Atari analyser.
 */
#include "analyser/static/atari2600/StaticAnalyser.hpp"

#include "TemporaryDirectory.hpp"
#include "analyser/static/atari2600/Target.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace Analyser::Static;
using PagingModel = Atari2600::Target::PagingModel;

namespace {

using Bytes = std::vector<uint8_t>;

// A cartridge image of `size` bytes whose last 4 KB starts, at 0xF000, with `code` and then a jump back
// to it; both vectors point there. Bytes elsewhere count up, so that no two 128-byte runs match.
Bytes cartridge(size_t size, const Bytes &code = {}) {
	Bytes image(size);
	// Bytes 128 apart in the first 256 differ by 7 * 128 = 896, which is 128 modulo 256, so a
	// plain image can't pass for one with a superchip.
	for(size_t c = 0; c < size; c++)
		image[c] = uint8_t(c * 7 + c / 256);
	if(size < 4096) return image;

	Bytes program = code;
	// The jump closes the planted code into a loop; without it, code followed from the reset
	// vector would run on into the filler and decode it as instructions.
	program.insert(program.end(), {0x4c, 0x00, 0xf0}); // JMP $F000
	std::copy(program.begin(), program.end(), image.end() - 4096);
	const Bytes vectors = {0x00, 0xf0, 0x00, 0xf0};
	std::copy(vectors.begin(), vectors.end(), image.end() - 4);
	return image;
}

// Touches each address by loading from it.
Bytes reads_of(std::initializer_list<uint16_t> addresses) {
	Bytes code;
	for(const auto address : addresses)
		code.insert(code.end(), {0xad, uint8_t(address), uint8_t(address >> 8)});
	return code;
}

// Repeats the first 128 bytes in the next 128, which the rows expect to be taken for a superchip.
// The image must hold at least 256 bytes.
Bytes with_superchip(Bytes image) {
	std::copy(image.begin(), image.begin() + 128, image.begin() + 128);
	return image;
}

// A 2 KB cartridge, seen at 0x1800-0x1FFF and its mirrors: `code` at its start, the vectors given.
Bytes two_k(const Bytes &code, uint16_t reset) {
	Bytes image(2048, 0xea);
	std::copy(code.begin(), code.end(), image.begin());
	const Bytes jump = {0x4c, uint8_t(reset), uint8_t(reset >> 8)};
	std::copy(jump.begin(), jump.end(), image.begin() + ptrdiff_t(code.size()));
	// Reset and interrupt vectors both point to `reset`. In 13 bits 0xf800 is 0x1800, inside the
	// window, but 0xf000 is 0x1000, below it.
	image[0x7fc] = image[0x7fe] = uint8_t(reset);
	image[0x7fd] = image[0x7ff] = uint8_t(reset >> 8);
	return image;
}

// An 8 KB image whose first 4 KB opens with SEI and ends in vectors to 0xF000, while the vectors
// of its second 4 KB are moved to 0xF800, so that the two banks disagree.
Bytes activision() {
	Bytes image = cartridge(8192);
	image[0] = 0x78; // SEI
	const Bytes first_bank_vectors = {0x00, 0xf0, 0x00, 0xf0};
	std::copy(first_bank_vectors.begin(), first_bank_vectors.end(), image.begin() + 0xffc);
	image[0x1ffd] = image[0x1fff] = 0xf8;
	return image;
}

} // namespace

TEST(Atari2600Analyser, SizesAndCodeChooseThePagingScheme) {
	struct Case {
		const char *name;
		Bytes image;
		PagingModel paging;
		bool superchip = false;
	};
	// Rows that leave out the last field expect no superchip, even where the opening bytes repeat,
	// as at 12 KB. A mirror write is STA $203F, which is 0x3F in 13 bits; it counts at 8 KB but
	// not at 64 KB.
	const Case cases[] = {
	    {"2 KB storing through a pointer", two_k({0x91, 0x80}, 0xf800), PagingModel::CommaVid},
	    {"2 KB storing directly", two_k({0x85, 0x80}, 0xf800), PagingModel::None},
	    {"2 KB whose vectors point below its window", two_k({0x91, 0x80}, 0xf000), PagingModel::None},
	    {"2 KB never has a superchip", with_superchip(two_k({}, 0xf800)), PagingModel::None},
	    {"4 KB", cartridge(4096), PagingModel::None},
	    {"4 KB with a superchip", with_superchip(cartridge(4096)), PagingModel::None, true},
	    {"6 KB writing 0x3F", cartridge(6144, {0x85, 0x3f}), PagingModel::Tigervision},
	    {"6 KB writing elsewhere", cartridge(6144, {0x85, 0x3e}), PagingModel::None},
	    {"8 KB touching 0x1FF8 and 0x1FF9", cartridge(8192, reads_of({0xfff8, 0xfff9})), PagingModel::Atari8k},
	    {"8 KB touching 0x1FE0 and 0x1FE8", cartridge(8192, reads_of({0xffe0, 0xffe8})), PagingModel::ParkerBros},
	    {"8 KB in a tie", cartridge(8192, reads_of({0xffe0, 0xfff8})), PagingModel::Atari8k},
	    {"8 KB writing 0x3F's mirror", cartridge(8192, {0x8d, 0x3f, 0x20}), PagingModel::Tigervision},
	    {"8 KB starting in its first bank", activision(), PagingModel::ActivisionStack},
	    {"the Pitfall II image", cartridge(10495), PagingModel::Pitfall2},
	    {"12 KB", with_superchip(cartridge(12288)), PagingModel::CBSRamPlus},
	    {"16 KB touching 0x1FF6 to 0x1FF9", with_superchip(cartridge(16384, reads_of({0xfff6, 0xfff9}))),
	     PagingModel::Atari16k, true},
	    {"16 KB touching 0x1FE7", with_superchip(cartridge(16384, reads_of({0xffe7, 0xfff6}))), PagingModel::MNetwork},
	    {"32 KB of 0xFF",
	     [] {
		     Bytes image = cartridge(32768);
		     // Filling just the first 256 bytes makes the two 128-byte runs equal, hence the
		     // superchip expected below; the code in the last 4 KB stays intact.
		     std::fill(image.begin(), image.begin() + 256, 0xff);
		     return image;
	     }(),
	     PagingModel::Atari32k, true},
	    {"64 KB", cartridge(65536), PagingModel::MegaBoy},
	    {"64 KB writing 0x3F", cartridge(65536, {0x85, 0x3f}), PagingModel::Tigervision},
	    {"64 KB writing 0x3F's mirror", cartridge(65536, {0x8d, 0x3f, 0x20}), PagingModel::MegaBoy},
	    {"too short for its vectors", Bytes{0x4c, 0x00}, PagingModel::None},
	    {"too short for a superchip", Bytes(200, 0), PagingModel::None},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto targets = GetTargets(folder.write("game.a26", test.image).string());
		ASSERT_EQ(targets.size(), 1u);
		// Must stop the test on a mismatch, as the static_cast below doesn't check the type.
		ASSERT_EQ(targets[0]->machine, Analyser::Machine::Atari2600);
		const auto &target = static_cast<const Atari2600::Target &>(*targets[0]);
		EXPECT_EQ(target.paging_model, test.paging);
		EXPECT_EQ(target.uses_superchip, test.superchip);
		EXPECT_EQ(target.confidence, 0.5f);
		EXPECT_EQ(target.media.cartridges.size(), 1u);
	}
}

TEST(Atari2600Analyser, ATargetEvenWithoutACartridge) {
	const auto targets = Atari2600::GetTargets({}, "", TargetPlatform::Atari2600, true);
	ASSERT_EQ(targets.size(), 1u);
	const auto &target = static_cast<const Atari2600::Target &>(*targets[0]);
	EXPECT_EQ(target.paging_model, PagingModel::None);
	EXPECT_FALSE(target.uses_superchip);
	EXPECT_TRUE(target.media.empty());

	// Nor is a cartridge of two segments looked into.
	using Segment = Storage::Cartridge::Cartridge::Segment;
	std::vector<Segment> segments;
	// The first segment writes 0x3F, the clue that gives Tigervision in the 6 KB row, so a result
	// of None shows that it was not used.
	segments.emplace_back(0x1000, 0x2000, cartridge(4096, {0x85, 0x3f}));
	segments.emplace_back(0x1000, 0x2000, cartridge(4096));
	Media media;
	media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments)));
	const auto two = Atari2600::GetTargets(media, "", TargetPlatform::Atari2600, true);
	EXPECT_EQ(static_cast<const Atari2600::Target &>(*two.at(0)).paging_model, PagingModel::None);
}
