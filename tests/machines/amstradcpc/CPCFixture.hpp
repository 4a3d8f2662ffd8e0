#pragma once

#include "machines/amstradcpc/ConcreteMachine.hpp"
#include "tests/storage/disk/DSKBuilder.hpp"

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

// A formatted, empty CPC data disk, as AMSDOS formats one: 40 tracks of nine 512-byte sectors, C1 to C9,
// every byte 0xE5 (an empty directory), as a standard DSK image.
inline std::vector<uint8_t> blank_data_disk() {
	std::vector<DSKFixtures::TrackBlock> tracks(40);
	for(uint8_t track = 0; track < 40; ++track) {
		tracks[track].track = track;
		for(uint8_t id = 0xc1; id <= 0xc9; ++id) {
			DSKFixtures::Sector sector;
			sector.track = track;
			sector.id = id;
			sector.copies.push_back(std::vector<uint8_t>(512, 0xe5));
			tracks[track].sectors.push_back(sector);
		}
	}
	return DSKFixtures::image(tracks, 40, 1, false, 256 + 9 * 512);
}

} // namespace CPCTest
