// Whole programs through the Apple II's own bus: Dormann's 6502 functional test on a II+ and his 65C02
// extended-opcode test on an enhanced IIe, each loaded into main RAM with its vectors in language-card
// RAM, which a bootstrap of the test's own pages in before jumping to the test.

#include "AppleIIFixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace AppleIITest;
using Register = CPU::MOS6502Esque::Register;

std::filesystem::path testdata() { return std::filesystem::path(VYBRM_TESTDATA) / "6502"; }

// A system ROM of the test's own: reset jumps to $BF00, where the test places its bootstrap.
std::vector<uint8_t> bootstrap_rom(bool is_iie) {
	std::vector<uint8_t> image(is_iie ? 32768 : 12288, 0xff);
	const size_t d000 = is_iie ? 0x5000 : 0x0000;
	const uint8_t jump[] = {0x4c, 0x00, 0xbf}; // JMP $BF00
	std::copy(std::begin(jump), std::end(jump), image.begin() + std::ptrdiff_t(d000));
	image[image.size() - 4] = 0x00; // reset vector: $D000
	image[image.size() - 3] = 0xd0;
	return image;
}

// Loads the 64 KB image: $0000..$BFFF into main RAM, $D000..$FFFF into the language card's bank 2 and
// common RAM; then the bootstrap, which switches the card to RAM for reads and jumps to $0400.
template <typename M> void load(M &machine, const std::vector<uint8_t> &image) {
	std::copy(image.begin(), image.begin() + 0xc000, machine.ram());
	std::copy(image.begin() + 0xd000, image.end(), machine.ram() + 0xd000);
	const uint8_t bootstrap[] = {0xad, 0x83, 0xc0, 0xad, 0x83, 0xc0, 0x4c, 0x00, 0x04}; // LDA $C083 ×2; JMP $0400
	std::copy(std::begin(bootstrap), std::end(bootstrap), machine.ram() + 0xbf00);
}

// Runs until the program settles in a JMP * loop; answers where.
template <typename M> uint16_t run_to_loop(M &machine, int64_t limit) {
	uint16_t previous = 0xffff;
	for(int64_t run = 0; run < limit; run += 100'000) {
		machine.run_for_cycles(Cycles(100'000));
		const uint16_t address = machine.processor().get_register_value(Register::InstructionAddress);
		// The same place twice could be a long loop's period; only a JMP to itself ends the run.
		const bool jumps_to_itself = machine.peek(address) == 0x4c &&
		                             machine.peek(uint16_t(address + 1)) == uint8_t(address) &&
		                             machine.peek(uint16_t(address + 2)) == uint8_t(address >> 8);
		if(address == previous && jumps_to_itself) return address;
		previous = address;
	}
	return 0xffff;
}

} // namespace

TEST(AppleIIPrograms, TheFunctionalTestPassesOnAnIIPlus) {
	const auto image = read_file(testdata() / "6502_functional_test.bin");
	if(image.size() != 65536) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no 6502 functional test in " << testdata();
	auto machine = make_machine<Model::IIplus>(test_roms(bootstrap_rom(false)));
	load(*machine, image);
	EXPECT_EQ(run_to_loop(*machine, 200'000'000), 0x3469) << "see the failure trap in the listing";
}

TEST(AppleIIPrograms, TheExtendedOpcodeTestPassesOnAnEnhancedIIe) {
	auto image = read_file(testdata() / "65C02_extended_opcodes_test.bin");
	if(image.size() != 65536) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no 65C02 extended-opcode test in " << testdata();

	// This build of the test also checks the Rockwell and WDC bit instructions, which the enhanced
	// IIe's 65C02 does not have: its two blocks of them are stepped over, each by setting the test
	// number it would have left behind and jumping to the code after it (addresses from its listing).
	const auto skip = [&](uint16_t from, uint8_t test_number, uint16_t to) {
		const uint8_t patch[] = {0xa9, test_number, 0x8d, 0x02, 0x02, 0x4c, uint8_t(to), uint8_t(to >> 8)};
		std::copy(std::begin(patch), std::end(patch), image.begin() + from);
	};
	skip(0x071c, 0x08, 0x0c04); // BBR and BBS
	skip(0x1e69, 0x12, 0x2236); // RMB and SMB

	auto machine = make_machine<Model::EnhancedIIe>(test_roms(bootstrap_rom(true)));
	load(*machine, image);
	EXPECT_EQ(run_to_loop(*machine, 200'000'000), 0x24f1) << "see the failure trap in the listing";
}
