/*
 * Checks how the model, region and paging scheme of a Sega cartridge follow from its file name and
 * the headers inside its image. Images are zero-filled apart from the headers asked for, written
 * under the name being tested, and passed through the general entry point, because the name is
 * part of the evidence. A final call makes sure that a suitable name without a cartridge gives no
 * target.
 */
#include "analyser/static/mastersystem/StaticAnalyser.hpp"

#include "TemporaryDirectory.hpp"
#include "analyser/static/mastersystem/Target.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace Analyser::Static;
using SegaTarget = Sega::Target;

namespace {

using Bytes = std::vector<uint8_t>;

// An image of `size` bytes with Sega's header at `place`, its region code in the high nibble of the
// header's last byte; with a Codemasters header (of that checksum) below 0x7FF0 when asked.
Bytes image(size_t size, std::optional<size_t> place, uint8_t region_byte = 0x4c,
            std::optional<uint16_t> codemasters_checksum = std::nullopt) {
	Bytes bytes(size, 0x00);
	// Writes past the end are dropped, which lets a row describe a header that is cut off. With
	// 0x7ff8 bytes, the "TMR SEGA" text just fits, but the region byte at 0x7fff does not.
	const auto put = [&](size_t offset, uint8_t value) {
		if(offset < bytes.size()) bytes[offset] = value;
	};
	if(place) {
		for(size_t c = 0; c < 8; c++)
			put(*place + c, uint8_t("TMR SEGA"[c]));
		put(*place + 15, region_byte);
	}
	if(codemasters_checksum) {
		put(0x7fe3, 0x93);
		put(0x7fe6, uint8_t(*codemasters_checksum));
		put(0x7fe7, uint8_t(*codemasters_checksum >> 8));
		// The checksum and its complement add up to 0x10000: 0x1234 goes with 0xEDCC, stored low
		// byte first as 0xcc, 0xed. A checksum of 0 has complement 0 once cut to 16 bits.
		const uint16_t complement = uint16_t(0x10000 - *codemasters_checksum);
		put(0x7fe8, uint8_t(complement));
		put(0x7fe9, uint8_t(complement >> 8));
	}
	return bytes;
}

} // namespace

TEST(SegaAnalyser, ModelRegionAndPagingComeFromTheNameAndHeaders) {
	struct Case {
		const char *file_name;
		Bytes bytes;
		SegaTarget::Model model;
		SegaTarget::Region region;
		SegaTarget::PagingScheme paging = SegaTarget::PagingScheme::Sega;
	};
	using M = SegaTarget::Model;
	using R = SegaTarget::Region;
	using P = SegaTarget::PagingScheme;
	// A high nibble of 3 in the region byte means Japan and overrules "(US)" in the name; with 4
	// the name decides, and Europe is the fallback. Without a complete Sega header the region is
	// Japan, and a Codemasters header is ignored. In "Middle.sms" the Codemasters bytes would
	// start at 0x7fe3, beyond the 0x4000 bytes of the image, so they are never written.
	const Case cases[] = {
	    {"game.sg", image(0x8000, 0x7ff0, 0x4c, 0x1234), M::SG1000, R::Japan},
	    {"GAME.SG", image(0x8000, 0x7ff0), M::MasterSystem, R::Europe},
	    {"Game.sms", image(0x8000, 0x7ff0), M::MasterSystem, R::Europe},
	    {"Game (US).sms", image(0x8000, 0x7ff0), M::MasterSystem, R::USA},
	    {"Game (NTSC).sms", image(0x8000, 0x7ff0), M::MasterSystem, R::USA},
	    {"Game (JP) (US).sms", image(0x8000, 0x7ff0), M::MasterSystem, R::Japan},
	    {"Game.sms", image(0x8000, 0x7ff0, 0x3c), M::MasterSystem, R::Japan},
	    {"Game (US).sms", image(0x8000, 0x7ff0, 0x3c), M::MasterSystem, R::Japan},
	    {"Micro.sms", image(0x20000, 0x7ff0, 0x4c, 0x1234), M::MasterSystem2, R::Europe, P::Codemasters},
	    {"Zero.sms", image(0x8000, 0x7ff0, 0x3c, 0x0000), M::MasterSystem2, R::Japan, P::Codemasters},
	    {"Unsigned.sms", image(0x8000, std::nullopt, 0x4c, 0x1234), M::MasterSystem, R::Japan},
	    {"Small.sms", image(0x2000, 0x1ff0), M::MasterSystem, R::Europe},
	    {"Middle.sms", image(0x4000, 0x3ff0, 0x4c, 0x1234), M::MasterSystem, R::Europe},
	    // The header's last byte would lie past the end of the image.
	    {"Short.sms", image(0x7ff8, 0x7ff0), M::MasterSystem, R::Japan},
	    {"Tiny.sms", Bytes(16, 0), M::MasterSystem, R::Japan},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.file_name);
		TemporaryDirectory folder;
		const auto targets = GetTargets(folder.write(test.file_name, test.bytes).string());
		ASSERT_EQ(targets.size(), 1u);
		// Asserted first, because the static_cast below is only valid for a Sega target.
		ASSERT_EQ(targets[0]->machine, Analyser::Machine::MasterSystem);
		const auto &target = static_cast<const SegaTarget &>(*targets[0]);
		EXPECT_EQ(target.model, test.model);
		EXPECT_EQ(target.region, test.region);
		EXPECT_EQ(target.paging_scheme, test.paging);
		EXPECT_EQ(target.confidence, 0.5f);
		EXPECT_EQ(target.media.cartridges.size(), 1u);
	}

	EXPECT_TRUE(Sega::GetTargets({}, "game.sms", TargetPlatform::Sega, true).empty());
}
