/*
 * Builds Spectrum snapshots in memory, byte by byte, or names prepared fixtures, loads them with
 * load_sna, load_z80 or load_szx, and checks the state attached to the returned target. Small
 * builders make the headers and memory blocks, which the tests join with the vector operator+ and
 * write into a TemporaryDirectory, because the loaders take a path. The tests first establish that
 * a state is present, then read the model, registers and RAM from it. Content that is refused
 * gives a null target, while a file that cannot be opened throws.
 */
#include "analyser/static/zxspectrum/Snapshots.hpp"
#include "analyser/static/zxspectrum/State.hpp"
#include "analyser/static/zxspectrum/Target.hpp"

#include "ByteStrings.hpp"
#include "TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <zlib.h>

using Analyser::Static::ZXSpectrum::load_sna, Analyser::Static::ZXSpectrum::load_szx,
    Analyser::Static::ZXSpectrum::load_z80;
using SpectrumTarget = Analyser::Static::ZXSpectrum::Target;
using SpectrumModel = SpectrumTarget::Model;
using SpectrumState = Sinclair::ZXSpectrum::State;

namespace {

std::string fixture(const std::string &name) {
	return std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser/fixtures/" + name;
}

// Gives null for a null target, for a target without a state and for a state of another type, so
// one ASSERT_TRUE on the result covers the three. The pointer is borrowed from the target and is
// valid only while that target lives.
const SpectrumState *state_of(const std::unique_ptr<Analyser::Static::Target> &target) {
	return target ? dynamic_cast<const SpectrumState *>(target->state.get()) : nullptr;
}

// Dereferences without a check, so call it only once the target is known to exist. The reference
// cast throws std::bad_cast if the target is for another machine.
SpectrumModel model_of(const std::unique_ptr<Analyser::Static::Target> &target) {
	return dynamic_cast<const SpectrumTarget &>(*target).model;
}

// Stores the low byte first, so 0x1234 becomes 34 12. It overwrites bytes that are already there
// and never grows the vector: offset + 1 must be below its size.
void put16(std::vector<uint8_t> &bytes, size_t offset, uint16_t value) {
	bytes[offset] = uint8_t(value);
	bytes[offset + 1] = uint8_t(value >> 8);
}

// The 48K machine that the snapconv fixtures were converted from: registers chosen to be told apart,
// RAM counting up from 0x4000, "HELLO" at 0x8000 and four 0xED bytes at 0xC000.
std::vector<uint8_t> sna_48k() {
	// A 27-byte header and then 48K of RAM, so the byte for address A is at 27 + A - 0x4000. For
	// example, 0x8000 is at 27 + 0x4000, where "HELLO" goes below.
	std::vector<uint8_t> file(27 + 49152, 0);
	file[0] = 0x3f;
	// In file order these are HL', DE', BC', AF', HL, DE, BC, IY and IX, filling bytes 1 to 18.
	// expect_common_48k_state looks for the same values, so change both together, and the
	// converted fixtures with them.
	const uint16_t words[] = {0x1122, 0x3344, 0x5566, 0x7788, 0x99aa, 0xbbcc, 0xddee, 0x5c3a, 0x1234};
	for(size_t c = 0; c < 9; c++)
		put16(file, 1 + c * 2, words[c]);
	// The one interrupt flag in this header is bit 2 here; the loader is expected to set both iff1
	// and iff2 from it.
	file[19] = 0x04;
	file[20] = 0x55;
	file[21] = 0x42;
	file[22] = 0x81;
	put16(file, 23, 0xff00);
	file[25] = 1;
	file[26] = 2;
	for(size_t c = 0; c < 256; c++)
		file[27 + c] = uint8_t(c);
	std::copy_n("HELLO", 5, file.begin() + 27 + 0x4000);
	std::fill_n(file.begin() + 27 + 0x8000, 4, 0xed);
	// This format has no field for the program counter: it lies on the stack. SP is 0xff00, so the
	// resume address 0x8000 is stored in RAM at 0xff00, low byte first.
	put16(file, 27 + 0xff00 - 0x4000, 0x8000);
	return file;
}

// Leaves out the program counter and stack pointer, since those differ between the formats. The
// ASSERT lines end only this function, not the calling test, which carries on with its own checks.
void expect_common_48k_state(const SpectrumState &state) {
	const auto &registers = state.z80.registers;
	EXPECT_EQ(registers.a, 0x81);
	EXPECT_EQ(registers.flags, 0x42);
	EXPECT_EQ(registers.bc, 0xddee);
	EXPECT_EQ(registers.de, 0xbbcc);
	EXPECT_EQ(registers.hl, 0x99aa);
	EXPECT_EQ(registers.af_dash, 0x7788);
	EXPECT_EQ(registers.bc_dash, 0x5566);
	EXPECT_EQ(registers.de_dash, 0x3344);
	EXPECT_EQ(registers.hl_dash, 0x1122);
	EXPECT_EQ(registers.ix, 0x1234);
	EXPECT_EQ(registers.iy, 0x5c3a);
	EXPECT_EQ(registers.ir, 0x3f55);
	EXPECT_EQ(registers.interrupt_mode, 1);
	EXPECT_TRUE(registers.iff1);
	EXPECT_TRUE(registers.iff2);
	EXPECT_EQ(state.video.border_colour, 2);

	// RAM is indexed from address 0x4000, with no space for the ROM. The size has to be asserted
	// before the indexing below, which would otherwise run past the end of a short vector.
	ASSERT_EQ(state.ram.size(), 49152u);
	for(size_t c = 0; c < 256; c++)
		ASSERT_EQ(state.ram[c], c);
	EXPECT_EQ(std::string(state.ram.begin() + 0x4000, state.ram.begin() + 0x4005), "HELLO");
	// The fifth byte shows where the run stops. Four 0xED bytes matter because ED ED introduces a
	// packed run in the Z80 format, so literal ones must survive packing and unpacking.
	EXPECT_EQ(std::vector<uint8_t>(state.ram.begin() + 0x8000, state.ram.begin() + 0x8005),
	          (std::vector<uint8_t>{0xed, 0xed, 0xed, 0xed, 0x00}));
}

} // namespace

TEST(ZXSpectrumSnapshots, TheSameMachineInEachFormat) {
	TemporaryDirectory directory;
	const auto sna = load_sna(directory.write("test.sna", sna_48k()).string());
	ASSERT_TRUE(state_of(sna));
	EXPECT_EQ(model_of(sna), SpectrumModel::FortyEightK);
	expect_common_48k_state(*state_of(sna));
	EXPECT_EQ(state_of(sna)->z80.registers.program_counter, 0x1d83) << "a 48K SNA resumes through the ROM";
	// SP has not moved, so 0x8000 is still on the stack for the ROM code to return to. The
	// converted files below have already popped it, which gives PC 0x8000 and SP 0xff00 + 2 =
	// 0xff02.
	EXPECT_EQ(state_of(sna)->z80.registers.stack_pointer, 0xff00);
	EXPECT_TRUE(sna->media.empty());
	EXPECT_FLOAT_EQ(sna->confidence, 0.5f);
	EXPECT_FALSE(dynamic_cast<const SpectrumTarget &>(*sna).boot_holding_enter);

	// snapconv pops the program counter when it converts.
	for(const auto &target : {load_z80(fixture("snapconv48.z80")), load_szx(fixture("snapconv48.szx"))}) {
		ASSERT_TRUE(state_of(target));
		EXPECT_EQ(model_of(target), SpectrumModel::FortyEightK);
		expect_common_48k_state(*state_of(target));
		EXPECT_EQ(state_of(target)->z80.registers.program_counter, 0x8000);
		EXPECT_EQ(state_of(target)->z80.registers.stack_pointer, 0xff02);
	}
}

// Gives every bank its own fill value, 0x10 plus its number, so that a bank loaded into the wrong
// place shows up by its contents.
TEST(ZXSpectrumSnapshots, OneTwoEightKSNABanks) {
	TemporaryDirectory directory;
	struct Case {
		uint8_t paged_bank;
		size_t size;
	};
	// The sizes follow from the layout: 27 + 3 * 16384 + 4 = 49183, then the banks not yet stored.
	// With bank 3 paged in, five are left and 49183 + 5 * 16384 = 131103. Bank 5 is already among
	// the first three, so it is stored twice, six are left, and the size is 147487.
	for(const auto &test : {Case{3, 131103}, Case{5, 147487}}) {
		std::vector<uint8_t> file(test.size, 0);
		const auto fill_bank = [&](size_t offset, uint8_t bank) {
			for(size_t c = 0; c < 16384; c++)
				file.at(offset + c) = uint8_t(0x10 + bank);
		};
		fill_bank(27, 5);
		fill_bank(27 + 16384, 2);
		fill_bank(27 + 32768, test.paged_bank);
		// Four more bytes follow the first 48K: the program counter, the last value written to
		// port 0x7ffd and the disk ROM flag. Here the program counter has its own field and is not
		// taken from the stack.
		put16(file, 49179, 0x1234);
		// The low three bits name the paged bank, which tells the loader where the third 16K
		// belongs. Bit 4 is set too, to show that the whole byte reaches last_7ffd: 0x13 for bank
		// 3.
		file[49181] = uint8_t(0x10 | test.paged_bank);
		size_t offset = 49183;
		// Banks 5 and 2 are missing from this list because they are always in the first 48K. The
		// paged bank is skipped as well, and the rest go in ascending order.
		for(const uint8_t bank : {0, 1, 3, 4, 6, 7}) {
			if(bank == test.paged_bank) continue;
			fill_bank(offset, bank);
			offset += 16384;
		}
		// Checks the layout built here against the expected size before the loader sees it, so a
		// mistake in the test is not taken for one in the loader.
		ASSERT_EQ(offset, test.size);

		const auto target = load_sna(directory.write("128.sna", file).string());
		ASSERT_TRUE(state_of(target)) << int(test.paged_bank);
		EXPECT_EQ(model_of(target), SpectrumModel::Plus2);
		const auto &state = *state_of(target);
		EXPECT_EQ(state.z80.registers.program_counter, 0x1234);
		EXPECT_EQ(state.last_7ffd, 0x10 | test.paged_bank);
		ASSERT_EQ(state.ram.size(), 131072u);
		// The first and last byte of a bank are enough to catch one that is shifted or cut short.
		for(uint8_t bank = 0; bank < 8; bank++) {
			EXPECT_EQ(state.ram[bank * 16384], 0x10 + bank) << "bank " << int(bank);
			EXPECT_EQ(state.ram[bank * 16384 + 16383], 0x10 + bank) << "bank " << int(bank);
		}

		file[49182] = 1; // A disk interface's ROM paged in.
		EXPECT_FALSE(load_sna(directory.write("rom.sna", file).string()));
	}
	// One byte less than the 27 + 49152 = 49179 that a 48K file needs.
	EXPECT_FALSE(load_sna(directory.write("short.sna", std::vector<uint8_t>(49178, 0)).string()));
}

namespace {

// A version 2 or 3 Z80 header of `extra` bytes after the first 30, for a hardware mode.
std::vector<uint8_t> z80_header(uint16_t extra, uint8_t hardware_mode, bool modify = false) {
	// Bytes 6 and 7 stay zero: a program counter there would mark a version 1 file, so the real
	// one is at byte 32. `extra` must be at least 23, since the sixteen sound registers end at
	// byte 54, the last of a 55-byte header.
	std::vector<uint8_t> header(32 + extra, 0);
	header[0] = 0x12;
	header[12] = 0x06; // Border 3.
	header[29] = 2;
	put16(header, 30, extra);
	put16(header, 32, 0x4321);
	header[34] = hardware_mode;
	header[35] = 0x07;
	header[37] = modify ? 0x80 : 0x00;
	header[38] = 0x0e;
	for(uint8_t c = 0; c < 16; c++)
		header[39 + c] = uint8_t(0xa0 + c);
	if(extra >= 54) {
		// The counter runs down from the end of a quarter frame. On a 48K machine a quarter is
		// 17472 T-states, so 17472 - 1 - 17372 = 99 have passed.
		put16(header, 55, 17472 - 100); // 99 T-states into the frame.
		header[57] = 0;
	}
	// Byte 86 exists only when 55 extra bytes are present; with 54 the header ends at byte 85.
	if(extra == 55) header[86] = 0x04;
	return header;
}

// A length field of 0xffff means the page is stored unpacked, as exactly 16384 bytes after the
// three-byte block header.
std::vector<uint8_t> raw_block(uint8_t page, uint8_t fill) {
	std::vector<uint8_t> block = {0xff, 0xff, page};
	block.resize(3 + 16384, fill);
	return block;
}

// A compressed block: `data` makes `produced` bytes, and runs of zeros make up the rest of the page.
std::vector<uint8_t> compressed_block(uint8_t page, std::vector<uint8_t> data, size_t produced) {
	// `produced` must be what `data` unpacks to and at most 16384, or the unsigned subtraction
	// wraps. With produced = 1, the remaining 16383 zeros become 64 runs of 255 and one of 63.
	for(size_t remaining = 16384 - produced; remaining;) {
		const size_t run = std::min<size_t>(remaining, 255);
		data = data + std::vector<uint8_t>{0xed, 0xed, uint8_t(run), 0x00};
		remaining -= run;
	}
	std::vector<uint8_t> block = {uint8_t(data.size()), uint8_t(data.size() >> 8), page};
	return block + data;
}

} // namespace

TEST(ZXSpectrumSnapshots, Z80VersionsModelsAndPages) {
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		std::vector<uint8_t> header;
		std::optional<SpectrumModel> model;
	};
	// The length of the extra header gives the version: 23 bytes for version 2, 54 or 55 for
	// version 3. The same mode can mean different machines, so mode 3 is a 128K in version 2 but a
	// 48K in version 3. An empty model means the file must be refused.
	const std::vector<Case> cases = {
	    {"version 2, mode 0", z80_header(23, 0), SpectrumModel::FortyEightK},
	    {"version 2, mode 3", z80_header(23, 3), SpectrumModel::OneTwoEightK},
	    {"version 2, mode 2 is refused", z80_header(23, 2), std::nullopt},
	    {"version 2, mode 5 is refused", z80_header(23, 5), std::nullopt},
	    {"version 3, mode 3", z80_header(54, 3), SpectrumModel::FortyEightK},
	    {"version 3, mode 4 modified", z80_header(54, 4, true), SpectrumModel::Plus2},
	    {"version 3, mode 7", z80_header(55, 7), SpectrumModel::Plus3},
	    {"version 3, mode 7 modified", z80_header(55, 7, true), SpectrumModel::Plus2a},
	    {"version 3, mode 0 modified", z80_header(54, 0, true), SpectrumModel::SixteenK},
	    {"version 3, mode 12", z80_header(54, 12), SpectrumModel::Plus2},
	    {"version 3, mode 13", z80_header(54, 13), SpectrumModel::Plus2a},
	    {"version 3, mode 10 is refused", z80_header(54, 10), std::nullopt},
	    {"an additional header of another length", z80_header(30, 0), std::nullopt},
	};
	for(const auto &test : cases) {
		// The memory block is needed even though only the header is under test, since a header
		// without memory is refused whatever its mode.
		const auto target = load_z80(directory.write("test.z80", test.header + raw_block(5, 0)).string());
		ASSERT_EQ(bool(target), bool(test.model)) << test.name;
		if(!target) continue;
		EXPECT_EQ(model_of(target), *test.model) << test.name;
		const auto &state = *state_of(target);
		EXPECT_EQ(state.z80.registers.program_counter, 0x4321) << test.name;
		EXPECT_EQ(state.z80.registers.interrupt_mode, 2) << test.name;
		EXPECT_EQ(state.video.border_colour, 3) << test.name;
		EXPECT_EQ(state.last_7ffd, 0x07) << test.name;
		EXPECT_EQ(state.ay.selected_register, 0x0e) << test.name;
		EXPECT_EQ(state.ay.registers[15], 0xaf) << test.name;
		if(test.header.size() == 32 + 55) {
			EXPECT_EQ(state.last_1ffd, 0x04) << test.name;
		}
		if(test.header.size() > 32 + 23) {
			const int quarter =
			    (*test.model == SpectrumModel::SixteenK || *test.model == SpectrumModel::FortyEightK) ? 17472 : 17727;
			// Works in half cycles, two to a T-state. A 48K machine gives 2 * (17471 - 17372) =
			// 198; with the longer quarter of 17727 the same header gives 2 * (17726 - 17372) =
			// 708.
			EXPECT_EQ(state.video.half_cycles_since_interrupt, 2 * (0 - (17472 - 100)) + 2 * (quarter - 1))
			    << test.name;
		}
	}

	// Pages: an uncompressed block is followed by the next 16K later; ED ED 05 AA is five 0xAA; a
	// compressed run may not pass the end of its page.
	const auto file = z80_header(54, 0) + raw_block(8, 0x11) +
	                  compressed_block(4, {0x01, 0xed, 0xed, 0x05, 0xaa, 0xed, 0x02, 0xed, 0xed, 0xff, 0x33}, 263) +
	                  compressed_block(5, {0x77}, 1) + compressed_block(9, {0x55}, 1);
	const auto target = load_z80(directory.write("pages.z80", file).string());
	ASSERT_TRUE(state_of(target));
	const auto &ram = state_of(target)->ram;
	ASSERT_EQ(ram.size(), 49152u);
	// On a 48K machine page 8 is at 0x4000, page 4 at 0x8000 and page 5 at 0xc000, so they land at
	// RAM offsets 0, 0x4000 and 0x8000.
	EXPECT_EQ(ram[0], 0x11);
	EXPECT_EQ(ram[0x3fff], 0x11);
	EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x4000, ram.begin() + 0x4009),
	          (std::vector<uint8_t>{0x01, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xed, 0x02, 0x33}));
	// Offset 262 is the last of the 263 bytes produced; the zeros that fill the page start at 263.
	EXPECT_EQ(ram[0x4000 + 262], 0x33);
	EXPECT_EQ(ram[0x4000 + 263], 0x00);
	EXPECT_EQ(ram[0x8000], 0x77);
	EXPECT_EQ(ram[0x8001], 0x00);
}

// A short compressed block is its page's whole store: its page ends in zeros rather than in the bytes of
// the blocks after it, and a file of thousands of empty blocks is read only as far as a real file's
// page numbers could go (each of those blocks once cost a page's worth of reading: seconds per file).
TEST(ZXSpectrumSnapshots, Z80PagesAreMadeFromTheirOwnBlocks) {
	TemporaryDirectory directory;
	// A length of 2, page 4 and two literal bytes: the block makes only two bytes of its 16K page.
	const std::vector<uint8_t> short_block = {0x02, 0x00, 0x04, 0x12, 0x34};
	const auto file = z80_header(54, 0) + short_block + compressed_block(5, {0x77}, 1);
	const auto target = load_z80(directory.write("short.z80", file).string());
	ASSERT_TRUE(state_of(target));
	const auto &ram = state_of(target)->ram;
	EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x4000, ram.begin() + 0x4004),
	          (std::vector<uint8_t>{0x12, 0x34, 0x00, 0x00}));
	EXPECT_TRUE(std::all_of(ram.begin() + 0x4002, ram.begin() + 0x8000, [](uint8_t byte) { return !byte; }));
	EXPECT_EQ(ram[0x8000], 0x77);

	// 256 empty blocks for page 8, then one that would fill it: a real file names each page once, so the
	// reading stops before it.
	std::vector<uint8_t> empties;
	for(int c = 0; c < 256; c++)
		empties = empties + std::vector<uint8_t>{0x00, 0x00, 0x08};
	const auto many = load_z80(directory.write("many.z80", z80_header(54, 0) + empties + raw_block(8, 0x11)).string());
	ASSERT_TRUE(state_of(many));
	EXPECT_EQ(state_of(many)->ram[0], 0x00);
}

TEST(ZXSpectrumSnapshots, Z80VersionOne) {
	TemporaryDirectory directory;
	std::vector<uint8_t> file(30, 0);
	// A nonzero program counter in bytes 6 and 7 is what makes this a version 1 file.
	put16(file, 6, 0x8000);
	file[11] = 0x12;
	file[12] = 255; // Read as 1: R's top bit set, border 0, not compressed.
	file.resize(30 + 49152, 0xed);
	auto target = load_z80(directory.write("v1.z80", file).string());
	ASSERT_TRUE(state_of(target));
	EXPECT_EQ(model_of(target), SpectrumModel::FortyEightK);
	// R is put together from two places: the low seven bits from byte 11 and the top bit from bit
	// 0 of byte 12, so 0x12 becomes 0x92.
	EXPECT_EQ(state_of(target)->z80.registers.ir & 0xff, 0x92);
	EXPECT_EQ(state_of(target)->video.border_colour, 0);
	EXPECT_EQ(state_of(target)->ram[49151], 0xed);

	// Compressed: a run to the end of memory and nothing after it read.
	file.resize(30);
	// Bit 5 marks the memory as packed; the other bits being clear, the border is 0 again.
	file[12] = 0x20;
	file = file + std::vector<uint8_t>{0xed, 0xed, 0x03, 0x44};
	// 49149 / 255 rounds down to 192 runs, which with the first three bytes fill 48963. The next
	// run claims 255 bytes when only 189 are left, so it has to stop at the end of memory.
	for(int c = 0; c < 49149 / 255; c++)
		file = file + std::vector<uint8_t>{0xed, 0xed, 0xff, 0x66};
	file = file + std::vector<uint8_t>{0xed, 0xed, 0xff, 0x77, 0x00, 0xed, 0xed, 0x00};
	target = load_z80(directory.write("v1c.z80", file).string());
	ASSERT_TRUE(state_of(target));
	EXPECT_EQ(state_of(target)->ram[0], 0x44);
	EXPECT_EQ(state_of(target)->ram[3], 0x66);
	EXPECT_EQ(state_of(target)->ram[49151], 0x77);
}

namespace {

// The array reference accepts only literals of four characters plus the terminator. It also keeps
// zeros inside the identifier, as in "AY\0\0", which a plain C string would lose.
std::vector<uint8_t> szx_block(const char (&identifier)[5], const std::vector<uint8_t> &body) {
	std::vector<uint8_t> block(identifier, identifier + 4);
	const uint32_t length = uint32_t(body.size());
	block = block +
	        std::vector<uint8_t>{uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
	return block + body;
}

// Byte 27 stays zero, so iff1 is set and iff2 is not, which shows that the two are read
// separately. `cycles` is 32 bits wide and is stored as two 16-bit halves, the low one first.
std::vector<uint8_t> z80r(uint8_t interrupt_mode, uint32_t cycles) {
	std::vector<uint8_t> body(37, 0);
	body[0] = 0x42;
	body[1] = 0x81;
	put16(body, 22, 0x8000);
	body[24] = 0x3f;
	body[25] = 0x55;
	body[26] = 1;
	body[28] = interrupt_mode;
	put16(body, 29, uint16_t(cycles));
	put16(body, 31, uint16_t(cycles >> 16));
	body[34] = 0x02;
	put16(body, 35, 0x1234);
	return body;
}

} // namespace

TEST(ZXSpectrumSnapshots, SZXBlocks) {
	TemporaryDirectory directory;
	const std::vector<uint8_t> header = {'Z', 'X', 'S', 'T', 1, 4, 2, 0};

	std::vector<uint8_t> page(16384);
	for(size_t c = 0; c < page.size(); c++)
		page[c] = uint8_t(c * 3);
	uLongf compressed_size = compressBound(16384);
	std::vector<uint8_t> compressed(compressed_size);
	// compress takes the buffer's capacity through compressed_size and replaces it with the length
	// used, so the vector must be cut down afterwards or the block would end in stray bytes.
	ASSERT_EQ(compress(compressed.data(), &compressed_size, page.data(), 16384), Z_OK);
	compressed.resize(compressed_size);

	std::vector<uint8_t> ay = {0, 0x07};
	for(uint8_t c = 0; c < 16; c++)
		ay.push_back(uint8_t(0x30 + c));
	// JUNK stands between blocks that matter: an unknown block has to be stepped over by its
	// length, or the sound registers and memory after it would be lost. A RAMP body is two flag
	// bytes, the page number and the data, with the first flag bit saying that the data is packed
	// by zlib.
	const auto file = header + szx_block("Z80R", z80r(1, 1000)) + szx_block("SPCR", {0x05, 0x13, 0x04, 0x00}) +
	                  szx_block("JUNK", {1, 2, 3}) + szx_block("AY\0\0", ay) +
	                  szx_block("RAMP", std::vector<uint8_t>{0x01, 0x00, 0x03} + compressed) +
	                  szx_block("RAMP", std::vector<uint8_t>{0x00, 0x00, 0x07} + std::vector<uint8_t>(16384, 0x99));
	const auto target = load_szx(directory.write("test.szx", file).string());
	ASSERT_TRUE(state_of(target));
	EXPECT_EQ(model_of(target), SpectrumModel::OneTwoEightK);
	const auto &state = *state_of(target);
	EXPECT_EQ(state.z80.registers.flags, 0x42);
	EXPECT_EQ(state.z80.registers.a, 0x81);
	EXPECT_EQ(state.z80.registers.program_counter, 0x8000);
	EXPECT_EQ(state.z80.registers.ir, 0x3f55);
	EXPECT_TRUE(state.z80.registers.iff1);
	EXPECT_FALSE(state.z80.registers.iff2);
	EXPECT_EQ(state.z80.registers.memptr, 0x1234);
	EXPECT_TRUE(state.z80.execution_state.is_halted);
	// The 1000 cycles in the registers block, counted in halves.
	EXPECT_EQ(state.video.half_cycles_since_interrupt, 2000);
	EXPECT_EQ(state.video.border_colour, 5);
	EXPECT_EQ(state.last_7ffd, 0x13);
	EXPECT_EQ(state.last_1ffd, 0x04);
	EXPECT_EQ(state.ay.selected_register, 0x07);
	EXPECT_EQ(state.ay.registers[15], 0x3f);
	EXPECT_EQ(std::vector<uint8_t>(state.ram.begin() + 3 * 16384, state.ram.begin() + 4 * 16384), page);
	EXPECT_EQ(state.ram[7 * 16384 + 100], 0x99);

	auto newer = header;
	newer[4] = 2;
	EXPECT_FALSE(load_szx(directory.write("v2.szx", newer).string()));
	auto unknown_machine = header;
	unknown_machine[6] = 9;
	EXPECT_FALSE(load_szx(directory.write("m9.szx", unknown_machine).string()));
	// A RAMP block claiming more than the file holds, and a damaged page, load as far as they go.
	const auto registers = szx_block("Z80R", z80r(1, 1000));
	const auto damaged =
	    header + registers + szx_block("RAMP", std::vector<uint8_t>{0x01, 0x00, 0x00, 0x78, 0x9c, 0x01});
	auto cut = damaged;
	// Past the 8-byte file header, the registers block and the four letters of RAMP is the low
	// byte of that block's length. It goes from 6 to 255 with only six bytes left in the file.
	cut[8 + registers.size() + 4] = 0xff;
	EXPECT_TRUE(load_szx(directory.write("cut.szx", cut).string()));
}

TEST(ZXSpectrumSnapshots, ProcessorStatesThatCannotBeResumedAreRefused) {
	TemporaryDirectory directory;
	const std::vector<uint8_t> szx_header = {'Z', 'X', 'S', 'T', 1, 4, 1, 0};
	auto sna = sna_48k();
	sna[25] = 3;
	// Each file is whole but for the one state: its memory is there.
	const auto page = raw_block(5, 0);
	const auto ramp = szx_block("RAMP", std::vector<uint8_t>{0, 0, 0} + std::vector<uint8_t>(16384, 0));
	auto z80 = z80_header(54, 0);
	z80[29] = 3;
	z80 = z80 + page;
	auto late_z80 = z80_header(54, 0);
	late_z80[57] = 9; // Nine quarters of a frame into the frame.
	late_z80 = late_z80 + page;
	// Text read as a header has a program counter, so is a version 1 file; its spaces and lower case set
	// the packed-memory bit, and it unpacks to far less than 48KB.
	std::vector<uint8_t> text_file;
	// Byte 12 of the text is the first "l" of "hello", 0x6c, in which bit 5 is set. Byte 29 is the
	// "i" of the second "print", 0x69, whose low two bits give interrupt mode 1, so the mode is no
	// reason to refuse it.
	for(int line = 10; line < 400; line += 10) {
		const std::string text = std::to_string(line) + " print \"hello, world\"\n";
		text_file.insert(text_file.end(), text.begin(), text.end());
	}
	// One byte short of 48K. The 0x80 in byte 6 makes the program counter nonzero and so the file
	// version 1; byte 12 is zero, so its memory is taken as unpacked.
	std::vector<uint8_t> short_v1(30 + 49151, 0);
	short_v1[6] = 0x80;

	struct Case {
		const char *name;
		const char *file;
		std::vector<uint8_t> bytes;
	};
	const std::vector<Case> cases = {
	    {"SNA in interrupt mode 3", "im.sna", sna},
	    {"Z80 in interrupt mode 3", "im.z80", z80},
	    {"Z80 more than a frame from its interrupt", "late.z80", late_z80},
	    {"SZX in interrupt mode 7", "im.szx", szx_header + szx_block("Z80R", z80r(7, 0)) + ramp},
	    {"SZX four billion cycles from its interrupt", "late.szx",
	     szx_header + szx_block("Z80R", z80r(1, 0xfffffff0)) + ramp},
	    // Files that only start like snapshots.
	    {"a text file", "text.z80", text_file},
	    {"a version 1 header whose memory ends short", "short.z80", short_v1},
	    {"a version 3 header and no memory", "empty.z80", z80_header(54, 0)},
	    {"an SZX header alone", "header.szx", szx_header},
	    {"SZX registers and no memory", "registers.szx", szx_header + szx_block("Z80R", z80r(1, 0))},
	    {"SZX memory and no registers", "memory.szx", szx_header + ramp},
	};
	for(const auto &test : cases) {
		const auto path = directory.write(test.file, test.bytes).string();
		// The last three characters of the path choose the loader, so each name in the table must
		// end in sna, z80 or szx; anything else would go to load_szx.
		const std::string extension = path.substr(path.size() - 3);
		const auto target = extension == "sna" ? load_sna(path) : extension == "z80" ? load_z80(path) : load_szx(path);
		EXPECT_FALSE(target) << test.name;
	}
	EXPECT_THROW(load_sna((directory.root() / "missing.sna").string()), Storage::FileHolder::Error);
}
