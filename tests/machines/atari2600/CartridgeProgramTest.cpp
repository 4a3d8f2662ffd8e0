// Test cartridges that check themselves: one per paging scheme, the display processor's, and the RIOT's.
// Each runs on the console and leaves its verdict in the background colour register: green for a pass, red
// with the failing check's number as its luminance.

#include "Atari2600Fixture.hpp"

using namespace Atari2600Test;

namespace {

constexpr uint8_t Pass = 0xc8;

struct Program {
	const char *cart;
	PagingModel model;
	bool uses_superchip;
};

std::string verdict(uint8_t colour) {
	if(colour == Pass) return "pass";
	if((colour & 0xf0) == 0x40) return "check " + std::to_string((colour >> 1) & 7) + " failed";
	return "no verdict (background " + std::to_string(colour) + ")";
}

} // namespace

TEST(Atari2600Programs, EachSchemeEachChip) {
	SKIP_WITHOUT_CARTS();
	const Program programs[] = {
	    {"paging_commavid", PagingModel::CommaVid, false},
	    {"paging_atari8k", PagingModel::Atari8k, false},
	    {"paging_atari8k_superchip", PagingModel::Atari8k, true},
	    {"paging_atari16k", PagingModel::Atari16k, false},
	    {"paging_atari16k_superchip", PagingModel::Atari16k, true},
	    {"paging_atari32k", PagingModel::Atari32k, false},
	    {"paging_atari32k_superchip", PagingModel::Atari32k, true},
	    {"paging_activision", PagingModel::ActivisionStack, false},
	    {"paging_parkerbros", PagingModel::ParkerBros, false},
	    {"paging_tigervision", PagingModel::Tigervision, false},
	    {"paging_cbsramplus", PagingModel::CBSRamPlus, false},
	    {"paging_mnetwork", PagingModel::MNetwork, false},
	    {"paging_megaboy", PagingModel::MegaBoy, false},
	    {"pitfall2", PagingModel::Pitfall2, false},
	    {"riot", PagingModel::None, false},
	};
	for(const auto &program : programs) {
		SCOPED_TRACE(program.cart);
		const auto image = read_cart(program.cart);
		ASSERT_FALSE(image.empty());
		auto machine = make_machine(image, program.model, program.uses_superchip);
		ASSERT_TRUE(machine);
		run_frames(*machine, 10);
		EXPECT_EQ(verdict(machine->bus().tia.colour_register(0)), "pass");
	}
}

TEST(Atari2600Programs, AShortImageFillsEveryScheme) {
	SKIP_WITHOUT_CARTS();
	// A 2 KB program under every scheme, however large the scheme's windows: the image is repeated to the
	// scheme's extent, so every window holds the program, which runs and draws its eight bands. M Network's
	// RAM covers the bottom of the program's 2 KB, so there it need only run without reading outside.
	const auto image = read_cart("ntsc");
	ASSERT_EQ(image.size(), 2048u);
	const PagingModel models[] = {
	    PagingModel::None,     PagingModel::CommaVid,   PagingModel::Atari8k,     PagingModel::Atari16k,
	    PagingModel::Atari32k, PagingModel::ParkerBros, PagingModel::Tigervision, PagingModel::CBSRamPlus,
	    PagingModel::MNetwork, PagingModel::MegaBoy,    PagingModel::Pitfall2,
	};
	for(const PagingModel model : models) {
		SCOPED_TRACE(int(model));
		auto machine = make_machine(image, model);
		LineCapture capture;
		machine->set_scan_target(&capture);
		run_frames(*machine, 5);
		if(model == PagingModel::MNetwork) continue;
		ASSERT_EQ(capture.frame.size(), 192u);
		for(size_t line = 1; line < 192; line += 24)
			EXPECT_EQ(capture.frame[line][0], ntsc_sample(uint8_t(((7 - (line - 1) / 24) << 5) | 0x08))) << line;
	}
}
