#pragma once

#include "machines/amstradcpc/ConcreteMachine.hpp"
#include "tests/storage/disk/DSKBuilder.hpp"
#include "utility/CRC.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace CPCTest {

using Model = Analyser::Static::AmstradCPC::Target::Model;

inline std::filesystem::path rom_folder() { return std::filesystem::path(VYBRM_TESTDATA) / "roms" / "AmstradCPC"; }

inline std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Answers every CPC ROM from the shared test data, where present.
inline ROM::Map real_roms(const ROM::Request &) {
	ROM::Map map;
	const std::pair<ROM::Name, const char *> files[] = {
	    {ROM::Name::AMSDOS, "amsdos.rom"},          {ROM::Name::CPC464Firmware, "os464.rom"},
	    {ROM::Name::CPC464BASIC, "basic464.rom"},   {ROM::Name::CPC664Firmware, "os664.rom"},
	    {ROM::Name::CPC664BASIC, "basic664.rom"},   {ROM::Name::CPC6128Firmware, "os6128.rom"},
	    {ROM::Name::CPC6128BASIC, "basic6128.rom"},
	};
	for(const auto &[name, file] : files) {
		const auto path = rom_folder() / file;
		if(std::filesystem::exists(path)) map[name] = read_file(path);
	}
	return map;
}

inline bool have_real_roms() {
	for(const char *file :
	    {"os464.rom", "basic464.rom", "os664.rom", "basic664.rom", "os6128.rom", "basic6128.rom", "amsdos.rom"}) {
		if(!std::filesystem::exists(rom_folder() / file)) return false;
	}
	return true;
}

// A firmware image built by a test: `program` at 0, the rest `fill`; BASIC and AMSDOS are filled alike.
inline ROMMachine::ROMFetcher test_rom(const std::vector<uint8_t> &program, uint8_t fill = 0x00) {
	return [program, fill](const ROM::Request &) {
		ROM::Map map;
		std::vector<uint8_t> image(16384, fill);
		std::copy(program.begin(), program.end(), image.begin());
		for(const auto name : {ROM::Name::CPC464Firmware, ROM::Name::CPC664Firmware, ROM::Name::CPC6128Firmware}) {
			map[name] = image;
		}
		const std::vector<uint8_t> other(16384, fill);
		for(const auto name :
		    {ROM::Name::CPC464BASIC, ROM::Name::CPC664BASIC, ROM::Name::CPC6128BASIC, ROM::Name::AMSDOS}) {
			map[name] = other;
		}
		return map;
	};
}

template <bool has_fdc> using CPCMachine = AmstradCPC::ConcreteMachine<has_fdc, false>;

template <bool has_fdc>
std::unique_ptr<CPCMachine<has_fdc>> make_machine(Model model, const ROMMachine::ROMFetcher &fetcher,
                                                  const std::string &command = {},
                                                  const Analyser::Static::Media &media = {}) {
	Analyser::Static::AmstradCPC::Target target;
	target.model = model;
	target.load_command = std::wstring(command.begin(), command.end());
	target.media = media;
	return std::make_unique<CPCMachine<has_fdc>>(target, fetcher);
}

template <typename M> void run_seconds(M &machine, double seconds) {
	const int slices = int(seconds * 50.0);
	for(int c = 0; c < slices; ++c)
		machine.run_for(0.02);
}

// Reads the firmware's mode 1 text screen back, 40 columns by 25 rows, by comparing each cell with the
// firmware's own character set (at 0x3800 of its ROM), in pen 1 on pen 0 or inverted. The screen's
// origin is taken from the CRTC's start address, so a scrolled screen reads correctly. Unrecognised cells
// read as '?'.
template <typename M> std::vector<std::string> screen_text(M &machine, const std::vector<uint8_t> &firmware) {
	auto &crtc = machine.crtc();
	crtc.select_register(12);
	const int r12 = crtc.get_register();
	crtc.select_register(13);
	const int r13 = crtc.get_register();
	const int base = ((r12 >> 4) & 3) << 14;
	const int offset = (((r12 & 3) << 8) | r13) << 1;

	const uint8_t *ram = machine.ram();
	std::vector<std::string> lines;
	for(int row = 0; row < 25; ++row) {
		std::string line;
		for(int column = 0; column < 40; ++column) {
			uint8_t cell[8];
			for(int k = 0; k < 8; ++k) {
				const int position = (offset + row * 80 + column * 2) & 0x7ff;
				const uint8_t left = ram[base + k * 0x800 + position];
				const uint8_t right = ram[base + k * 0x800 + ((position + 1) & 0x7ff)];
				// Mode 1: pixel p of a byte has pen (bit 3-p, bit 7-p); anything but pen 0 is ink.
				uint8_t bits = 0;
				for(int p = 0; p < 4; ++p) {
					if(((left >> (7 - p)) | (left >> (3 - p))) & 1) bits |= uint8_t(0x80 >> p);
					if(((right >> (7 - p)) | (right >> (3 - p))) & 1) bits |= uint8_t(0x08 >> p);
				}
				cell[k] = bits;
			}
			char found = '?';
			for(int c = 0x20; c < 0x7f && found == '?'; ++c) {
				const uint8_t *glyph = &firmware[size_t(0x3800 + c * 8)];
				bool same = true, inverse = true;
				for(int k = 0; k < 8; ++k) {
					same &= cell[k] == glyph[k];
					inverse &= cell[k] == uint8_t(~glyph[k]);
				}
				if(same || inverse) found = char(c);
			}
			line.push_back(found);
		}
		lines.push_back(line);
	}
	return lines;
}

inline std::string joined(const std::vector<std::string> &lines) {
	std::string all;
	for(const auto &line : lines)
		all += line + "\n";
	return all;
}

// A formatted, empty data disk.
using DSKFixtures::blank_data_disk;

// A CDT holding one BASIC program as the CPC's firmware records it: a header record (sync byte 0x2C) and a
// data record (0x16), each a 256-byte segment followed by its CRC (CCITT, inverted, high byte first) and a
// trailer of 32 one bits.
//
// As a turbo-speed block, each record has the firmware's timings at its standard 1000 baud: a one is two
// pulses of 667 us (2333 T-states at the format's 3.5 MHz), a zero two of 333 us, and the pilot 4096
// pulses of a one's length followed by a zero as its sync. As a standard-speed block it has the Spectrum
// ROM's timings: 8063 or 3223 pilot pulses of 2168 T-states, two short sync pulses, and bits of 855 and
// 1710 T-states a pulse. The firmware's own reading measures the pilot and takes a 1 only at about four
// fifths of a pilot pulse or more, which the Spectrum's 1s (0.79 of its pilot) fall just short of, so a
// real CPC doesn't read such a block by itself; the fast loader, on by default, reads each block at the
// speed its pilot shows.
enum class TapeBlocks { Turbo, Standard };
inline std::vector<uint8_t> recorded_tape(TapeBlocks blocks = TapeBlocks::Turbo) {
	// 10 PRINT "TAPE OK", tokenised.
	const std::vector<uint8_t> program = {0x10, 0x00, 0x0a, 0x00, 0xbf, 0x20, 0x22, 0x54, 0x41,
	                                      0x50, 0x45, 0x20, 0x4f, 0x4b, 0x22, 0x00, 0x00, 0x00};
	std::vector<uint8_t> header(64, 0);
	const std::string name = "TAPETEST";
	std::copy(name.begin(), name.end(), header.begin());
	header[16] = 1;                       // block number
	header[17] = 0xff;                    // last block
	header[18] = 0;                       // an unprotected BASIC program
	header[19] = uint8_t(program.size()); // this block's length
	header[21] = 0x70;                    // load address 0x0170, where BASIC keeps its program
	header[22] = 0x01;
	header[23] = 0xff;                    // first block
	header[24] = uint8_t(program.size()); // the file's length

	const auto record = [blocks](uint8_t sync, const std::vector<uint8_t> &contents) {
		std::vector<uint8_t> segment(256, 0);
		std::copy(contents.begin(), contents.end(), segment.begin());
		const uint16_t crc = uint16_t(~CRC::CCITT::crc_of(segment));
		std::vector<uint8_t> data = {sync};
		data.insert(data.end(), segment.begin(), segment.end());
		data.push_back(uint8_t(crc >> 8));
		data.push_back(uint8_t(crc));
		data.insert(data.end(), 4, 0xff);

		if(blocks == TapeBlocks::Standard) {
			// A second's pause after.
			std::vector<uint8_t> block = {0x10, 0xe8, 0x03, uint8_t(data.size()), uint8_t(data.size() >> 8)};
			block.insert(block.end(), data.begin(), data.end());
			return block;
		}

		const std::vector<uint8_t> timings = {
		    0x1d, 0x09, // pilot pulse, 2333
		    0x8f, 0x04, // first sync pulse, 1167
		    0x8f, 0x04, // second sync pulse
		    0x8f, 0x04, // zero pulse
		    0x1d, 0x09, // one pulse
		    0x00, 0x10, // 4096 pilot pulses
		    8,          // every bit of the last byte is used
		    0xe8, 0x03, // a second's pause after
		};
		std::vector<uint8_t> block = {0x11};
		block.insert(block.end(), timings.begin(), timings.end());
		const uint8_t length[] = {uint8_t(data.size()), uint8_t(data.size() >> 8), 0};
		block.insert(block.end(), std::begin(length), std::end(length));
		block.insert(block.end(), data.begin(), data.end());
		return block;
	};

	std::vector<uint8_t> tape = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 20};
	for(const auto &block : {record(0x2c, header), record(0x16, program)})
		tape.insert(tape.end(), block.begin(), block.end());
	return tape;
}

} // namespace CPCTest
