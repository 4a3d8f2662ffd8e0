// A turbo XT and an XT with CGA, and an XT with MDA, running the bench ROM in GLaBIOS's place: the timer
// interrupting at about 1.2 kHz while a loop of arithmetic, string stores to video memory and port reads
// runs. Then an AT with CGA running the AT test BIOS through its steps to the same kind of loop (with a
// key typed when it asks for one). The argument is the emulated seconds each machine runs (default 20).
// Prints, per machine, emulated seconds per CPU second; the "emulated cycles" line counts timer clocks
// (1,193,182 Hz) of all machines. `pc turbo N`, `pc xt N`, `pc mda N` or `pc at N` runs one machine alone,
// to measure it by itself under callgrind.

#include "CPUTime.hpp"
#include "SinkScanTarget.hpp"
#include "analyser/static/pccompatible/Target.hpp"
#include "machines/pccompatible/ConcreteMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

template <PCCompatible::Model model, PCCompatible::VideoAdaptor adaptor>
double run(const char *name, const std::vector<uint8_t> &rom, double seconds, uint16_t &ticks) {
	constexpr bool is_at = model == PCCompatible::Model::AT;
	const ROMMachine::ROMFetcher fetcher = [&rom](const ROM::Request &) {
		ROM::Map roms;
		if(is_at) {
			roms[ROM::Name::PCCompatiblePhoenix80286BIOS] = rom;
		} else {
			roms[ROM::Name::PCCompatibleGLaBIOS] = rom;
			roms[ROM::Name::PCCompatibleGLaTICK] = std::vector<uint8_t>(2048, 0xff);
		}
		roms[ROM::Name::PCCompatibleCGAFont] = std::vector<uint8_t>(2048, 0x55);
		roms[ROM::Name::PCCompatibleMDAFont] = std::vector<uint8_t>(3584, 0x55);
		return roms;
	};
	Analyser::Static::PCCompatible::Target target;
	target.model = model;
	target.adaptor = adaptor == PCCompatible::VideoAdaptor::MDA
	                     ? Analyser::Static::PCCompatible::Target::VideoAdaptor::MDA
	                     : Analyser::Static::PCCompatible::Target::VideoAdaptor::CGA;
	PCCompatible::ConcreteMachine<model, adaptor> machine(target, fetcher);
	SinkScanTarget sink;
	machine.set_scan_target(&sink);
	uint8_t *const memory = machine.memory();

	// The AT test BIOS waits for a key at 0000:050E, and counts ticks at 0000:0640 rather than 0000:0600.
	const auto key = machine.get_keyboard_mapper()->mapped_key_for_key(Inputs::Keyboard::Key::A);
	const size_t tick_address = is_at ? 0x640 : 0x600;

	constexpr double frame = 1.0 / 60.0;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		machine.run_for(frame);
		machine.flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
		if(is_at && memory[0x50e] == 1) {
			machine.set_key_state(key, true);
			machine.run_for(frame);
			machine.set_key_state(key, false);
			emulated += frame;
		}
	}
	const double elapsed = cpu_seconds() - start;
	ticks = uint16_t(memory[tick_address] | (memory[tick_address + 1] << 8));
	std::printf("pc: %s, %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second (%u ticks)\n",
	            name, emulated, elapsed, emulated / elapsed, ticks);
	machine.set_scan_target(nullptr);
	return emulated * machine.get_clock_rate();
}

std::vector<uint8_t> read(const char *path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char **argv) {
	const char *only = nullptr;
	double seconds = 20.0;
	for(int argument = 1; argument < argc; ++argument) {
		if(!std::strcmp(argv[argument], "turbo") || !std::strcmp(argv[argument], "xt") ||
		   !std::strcmp(argv[argument], "mda") || !std::strcmp(argv[argument], "at")) {
			only = argv[argument];
		} else {
			seconds = std::max(1.0, std::atof(argv[argument]));
		}
	}

#if defined(VYBRM_PC_BENCH_ROM) && defined(VYBRM_PC_AT_BENCH_ROM)
	const std::vector<uint8_t> rom = read(VYBRM_PC_BENCH_ROM), at_rom = read(VYBRM_PC_AT_BENCH_ROM);
#else
	const std::vector<uint8_t> rom, at_rom;
#endif
	if(rom.size() != 8192 || at_rom.size() != 32768) {
		std::fprintf(stderr, "pc: no bench ROMs (nasm assembles them with the benches)\n");
		return 1;
	}

	using enum PCCompatible::VideoAdaptor;
	using enum PCCompatible::Model;
	const auto chosen = [only](const char *name) { return !only || !std::strcmp(only, name); };
	double cycles = 0.0;
	uint16_t ticks = 0;
	if(chosen("turbo")) {
		cycles += run<TurboXT, CGA>("turbo XT", rom, seconds, ticks);
		if(!ticks) return 1;
	}
	if(chosen("xt")) {
		cycles += run<XT, CGA>("XT", rom, seconds, ticks);
		if(!ticks) return 1;
	}
	if(chosen("mda")) {
		cycles += run<XT, MDA>("XT with MDA", rom, seconds, ticks);
		if(!ticks) return 1;
	}
	if(chosen("at")) {
		cycles += run<AT, CGA>("AT", at_rom, seconds, ticks);
		if(!ticks) return 1;
	}
	std::printf("emulated cycles: %.0f\n", cycles);
	return 0;
}
