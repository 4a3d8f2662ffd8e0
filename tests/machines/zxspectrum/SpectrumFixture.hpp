#pragma once

#include "machines/zxspectrum/ConcreteMachine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace SpectrumTest {

using Sinclair::ZXSpectrum::ConcreteMachine;
using Model = Analyser::Static::ZXSpectrum::Target::Model;

inline std::filesystem::path rom_folder() { return std::filesystem::path(VYBRM_TESTDATA) / "roms" / "ZXSpectrum"; }

inline std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Answers every Spectrum ROM from the shared test data, where present.
inline ROM::Map real_roms(const ROM::Request &) {
	ROM::Map map;
	const std::pair<ROM::Name, const char *> files[] = {
	    {ROM::Name::Spectrum48k, "48.rom"},
	    {ROM::Name::Spectrum128k, "128.rom"},
	    {ROM::Name::SpectrumPlus2, "plus2.rom"},
	    {ROM::Name::SpectrumPlus3, "plus3.rom"},
	};
	for(const auto &[name, file] : files) {
		const auto path = rom_folder() / file;
		if(std::filesystem::exists(path)) map[name] = read_file(path);
	}
	return map;
}

inline bool have_real_roms() { return std::filesystem::exists(rom_folder() / "48.rom"); }

// A 64 KiB image built by a test: every page filled with `fill`, then `program` placed at 0.
inline ROMMachine::ROMFetcher test_rom(const std::vector<uint8_t> &program, uint8_t fill = 0x00) {
	return [program, fill](const ROM::Request &) {
		ROM::Map map;
		std::vector<uint8_t> image(65536, fill);
		std::copy(program.begin(), program.end(), image.begin());
		for(const auto name :
		    {ROM::Name::Spectrum48k, ROM::Name::Spectrum128k, ROM::Name::SpectrumPlus2, ROM::Name::SpectrumPlus3}) {
			map[name] = image;
		}
		return map;
	};
}

template <Model model>
std::unique_ptr<ConcreteMachine<Sinclair::ZXSpectrum::board_of(model)>>
make_machine(const ROMMachine::ROMFetcher &fetcher, bool hold_enter = false) {
	Analyser::Static::ZXSpectrum::Target target;
	target.model = model;
	target.boot_holding_enter = hold_enter;
	return std::make_unique<ConcreteMachine<Sinclair::ZXSpectrum::board_of(model)>>(target, fetcher);
}

// Reads the 32 x 24 character screen of a bank back as text, by comparing every cell with the 48K
// ROM's character set (ink on paper, or inverted). Unrecognised cells read as '?', empty ones as ' '.
inline std::vector<std::string> screen_text(const uint8_t *bank, const std::vector<uint8_t> &rom48) {
	std::vector<std::string> lines;
	for(int row = 0; row < 24; ++row) {
		std::string line;
		for(int column = 0; column < 32; ++column) {
			uint8_t cell[8];
			for(int k = 0; k < 8; ++k)
				cell[k] = bank[((row & 0x18) << 8) | ((row & 7) << 5) | (k << 8) | column];
			char found = '?';
			for(int c = 0x20; c < 0x80 && found == '?'; ++c) {
				const uint8_t *glyph = &rom48[size_t(0x3d00 + (c - 0x20) * 8)];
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

// One port cycle on the machine's bus, as the processor makes it; answers the byte on the bus after it.
template <typename M>
uint8_t port_cycle(M &machine, CPU::Z80::MachineCycle::Operation operation, uint16_t port, uint8_t value = 0) {
	CPU::Z80::MachineCycle cycle;
	cycle.operation = operation;
	cycle.length = HalfCycles(3);
	cycle.address = &port;
	cycle.value = &value;
	machine.perform_bus_cycle(cycle);
	return value;
}

template <typename M> void run_seconds(M &machine, double seconds) {
	const int slices = int(seconds * 50.0);
	for(int c = 0; c < slices; ++c)
		machine.run_for(0.02);
}

} // namespace SpectrumTest
