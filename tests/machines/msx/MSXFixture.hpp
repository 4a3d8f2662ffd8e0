/*
 * Builds MSX machines on substitute ROM images and drives them with small tables of bus
 * operations. A test composes a vector of steps with the short builder functions, gets a machine
 * from make_machine and hands both to run_table. That function serialises the table into the
 * machine's RAM, lets the emulated processor work through it, and collects the results from RAM
 * afterwards. The table and result addresses and the seven-byte entry layout are a contract with
 * the BIOS program, so both sides must change together.
 */
#pragma once

#include "machines/msx/rom/TestBIOS.hpp"

#include "machines/msx/ConcreteMachine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace MSXTest {

using Model = Analyser::Static::MSX::Target::Model;
using Target = Analyser::Static::MSX::Target;
template <Model model, bool opll = false> using MSXMachine = MSX::ConcreteMachine<model, opll>;

inline std::filesystem::path cbios_folder() { return std::filesystem::path(VYBRM_TESTDATA) / "msx-cbios"; }
inline bool have_cbios() { return std::filesystem::exists(cbios_folder() / "cbios_main_msx1.rom"); }

// A file that can't be opened gives an empty vector, not an error.
inline std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Answers every request with the images given, whatever was asked.
inline ROMMachine::ROMFetcher fetcher(ROM::Map roms) {
	// The map is captured by value, so the fetcher stays usable after the caller's map has gone.
	return [roms](const ROM::Request &) { return roms; };
}

inline std::vector<uint8_t> test_bios() { return {test_bios_bytes.begin(), test_bios_bytes.end()}; }

// The stand-in BIOS as every BIOS the machines ask for, a sub-ROM whose first byte is 0x5B, and
// an MSX-MUSIC ROM and a disk ROM filled with recognisable bytes.
inline ROM::Map test_roms() {
	ROM::Map roms;
	for(const auto name : {ROM::Name::MSXGenericBIOS, ROM::Name::MSX2GenericBIOS}) {
		roms[name] = test_bios();
	}
	roms[ROM::Name::MSX2Extension] = std::vector<uint8_t>(0x4000, 0x5b);
	roms[ROM::Name::MSXMusic] = std::vector<uint8_t>(0x10000, 0x3c);
	std::vector<uint8_t> disk(0x4000);
	// Mixing in the high byte makes 256-byte pages differ: offset 0x0123 holds 0x23 ^ 0x01 = 0x22,
	// where offset 0x0023 holds 0x23.
	for(size_t c = 0; c < disk.size(); ++c)
		disk[c] = uint8_t(c ^ (c >> 8));
	roms[ROM::Name::MSXDOS] = disk;
	return roms;
}

template <Model model, bool opll = false>
std::unique_ptr<MSXMachine<model, opll>> make_machine(const ROM::Map &roms, Target &target) {
	// The template arguments overwrite these two fields in the caller's target; the rest, such as
	// its media, goes through as the caller set it.
	target.model = model;
	target.has_msx_music = opll;
	return std::make_unique<MSXMachine<model, opll>>(target, fetcher(roms));
}
template <Model model, bool opll = false> std::unique_ptr<MSXMachine<model, opll>> make_machine(const ROM::Map &roms) {
	Target target;
	return make_machine<model, opll>(roms, target);
}

// One bus operation of the stand-in BIOS's table (see rom/test_bios.asm).
struct Step {
	// Present is added by run_table, not by the builders: a plain memory step has kind 0, which
	// would otherwise look like the end of the table.
	enum Kind : uint8_t { WritePort = 0x01, ReadPort = 0x02, NoWrite = 0x04, NoRead = 0x08, Present = 0x80 };
	uint8_t kind;
	uint16_t write_address;
	uint8_t value;
	uint16_t read_address;
	uint8_t expected;
};

inline Step mem(uint16_t write_address, uint8_t value, uint16_t read_address, uint8_t expected) {
	return {0, write_address, value, read_address, expected};
}
inline Step write_mem(uint16_t address, uint8_t value) { return {Step::NoRead, address, value, 0, 0}; }
inline Step read_mem(uint16_t address, uint8_t expected) { return {Step::NoWrite, 0, 0, address, expected}; }
inline Step out(uint8_t port, uint8_t value) { return {Step::WritePort | Step::NoRead, port, value, 0, 0}; }
inline Step in(uint8_t port, uint8_t expected) { return {Step::NoWrite | Step::ReadPort, 0, 0, port, expected}; }
inline Step out_in(uint8_t port, uint8_t value, uint8_t read_port, uint8_t expected) {
	return {Step::WritePort | Step::ReadPort, port, value, read_port, expected};
}

// The outcome of a table: whether the program finished, how many reads differed, and every value read.
struct Verdict {
	bool finished = false;
	// A finished run stores a RAM byte here, so -1 can only mean that no result was collected.
	int mismatches = -1;
	std::vector<uint8_t> read;
};

template <typename MachineT> Verdict run_table(MachineT &machine, const std::vector<Step> &steps) {
	uint16_t address = 0xc800;
	for(const auto &step : steps) {
		// Addresses go low byte first. For example, out(0xa8, 0xd4) becomes 89 a8 00 d4 00 00 00.
		for(const uint8_t byte :
		    {uint8_t(step.kind | Step::Present), uint8_t(step.write_address), uint8_t(step.write_address >> 8),
		     step.value, uint8_t(step.read_address), uint8_t(step.read_address >> 8), step.expected}) {
			machine.ram(address++) = byte;
		}
	}
	// A kind without the Present bit ends the table, and also cuts off entries left by a longer
	// earlier one.
	machine.ram(address) = 0;
	machine.run_for(0.05);

	Verdict verdict;
	verdict.finished = machine.ram(0xe000) == 0xaa;
	verdict.mismatches = machine.ram(0xe001);
	// Results are indexed by step, with a slot even for steps that read nothing.
	for(size_t c = 0; c < steps.size(); ++c)
		verdict.read.push_back(machine.ram(uint16_t(0xe010 + c)));
	return verdict;
}

// Every value read against every value expected, for a readable failure.
inline std::string describe(const std::vector<Step> &steps, const Verdict &verdict) {
	std::string text;
	char line[80];
	for(size_t c = 0; c < steps.size() && c < verdict.read.size(); ++c) {
		// Skipped steps still advance c, so the printed number is the position in the table.
		if(steps[c].kind & Step::NoRead) continue;
		snprintf(line, sizeof(line), "step %zu: read %04x gave %02x, expected %02x\n", c, steps[c].read_address,
		         verdict.read[c], steps[c].expected);
		text += line;
	}
	return text;
}

} // namespace MSXTest
