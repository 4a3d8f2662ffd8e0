/*
 * Writes small files under various names and checks what media is gathered from each and which
 * platforms it is attributed to, without going on to choose targets. Some rows rest on the
 * extension, others on the contents too.
 */
#include "TemporaryDirectory.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "storage/tape/MSXCASFixtures.hpp"

#include <gtest/gtest.h>

using namespace Analyser::Static;
namespace TP = TargetPlatform;

TEST(MediaGathering, CartridgeAndMSXTapeExtensions) {
	using Bytes = std::vector<uint8_t>;
	// Load address 0xA000, low byte first. The signature at file offset 6 therefore lands at
	// 0xA004, after two bytes of load address and four of vectors.
	Bytes vic20 = {0x00, 0xa0};
	vic20.resize(2 + 4096, 0);
	const Bytes signature = {0x41, 0x30, 0xc3, 0xc2, 0xcd};
	std::copy(signature.begin(), signature.end(), vic20.begin() + 6);

	struct Case {
		const char *file_name;
		Bytes contents;
		size_t cartridges, tapes;
		TP::IntType platforms;
	};
	// Platforms must match exactly, not just overlap. The capitals of GAME.BIN show that case
	// doesn't matter, and the empty and noise rows that an extension alone doesn't suffice.
	const Case cases[] = {
	    {"game.a26", binary_bytes(4096), 1, 0, TP::Atari2600},
	    {"GAME.BIN", binary_bytes(4096), 1, 0, TP::AcornElectron | TP::Atari2600 | TP::ColecoVision | TP::MSX},
	    {"game.rom", binary_bytes(4096), 1, 0, TP::AcornElectron | TP::ColecoVision | TP::MSX | TP::ThomsonMO},
	    {"game.ccc", binary_bytes(4096), 1, 0, TP::CoCo},
	    {"game.col", binary_bytes(4096), 1, 0, TP::ColecoVision},
	    {"game.m5", binary_bytes(4096), 1, 0, TP::ThomsonMO},
	    {"game.mx2", binary_bytes(4096), 1, 0, TP::MSX},
	    {"game.sg", binary_bytes(4096), 1, 0, TP::Sega},
	    {"game.sms", binary_bytes(4096), 1, 0, TP::Sega},
	    {"empty.sms", {}, 0, 0, 0},
	    {"cart.prg", vic20, 1, 0, TP::Vic20},
	    // A program for either machine's deck; a cartridge only the Vic-20 has.
	    {"program.prg", Bytes{0x01, 0x10, 0x0b, 0x10, 0x0a, 0x00, 0x99, 0, 0, 0}, 0, 1, TP::Vic20 | TP::Plus4},
	    {"game.cas", MSXCASFixtures::name_block(0xd3, "PROG"), 0, 1, TP::MSX},
	    {"noise.cas", binary_bytes(4096), 0, 0, 0},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.file_name);
		TemporaryDirectory folder;
		TP::IntType platforms = 0;
		const Media media = GetMediaAndPlatforms(folder.write(test.file_name, test.contents).string(), platforms);
		EXPECT_EQ(media.cartridges.size(), test.cartridges);
		EXPECT_EQ(media.tapes.size(), test.tapes);
		EXPECT_TRUE(media.disks.empty());
		EXPECT_EQ(platforms, test.platforms);
		// The size test leaves out cart.prg, 4098 bytes with its load address; the cartridge test
		// leaves out noise.cas, which is 4096 bytes but yields no cartridge to index.
		if(test.cartridges && test.contents.size() == 4096) {
			EXPECT_EQ(media.cartridges[0]->get_segments().at(0).data, test.contents);
		}
	}
}
