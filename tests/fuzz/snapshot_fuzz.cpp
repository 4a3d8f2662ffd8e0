// Snapshots applied to a machine: the first byte of each input chooses the format, the rest is the file.
// A snapshot that loads is given to a machine of the model it describes, built with blank ROMs, which
// then runs for part of a frame from the saved state.
//
// The machine is built through its family's own factory rather than the all-machines one, so that the
// binary holds only the code this target can reach: libFuzzer looks over every counter of the binary
// after each input, and the other machines' would be most of them.
//
// One machine per model serves every input: building a machine (its processor's programs, its video
// and audio) costs many times what applying a snapshot does, and applying one starts the machine again
// from everything the snapshot holds, with RAM refilled as a new machine's would be. So that an input
// runs the same however many came before it, the random fill starts from the same seed for each, and
// the machine runs for a whole number of its cycles rather than for a time whose fraction of a cycle
// would carry to the next input.
//
// The run is 2 ms of the machine's time, about a tenth of a frame and a few thousand instructions: long
// enough for a snapshot's program to take its first interrupt where it is near, page memory, touch the
// ports and write the screen. No display is attached, so applying the snapshot moves the video to the
// snapshot's point in the frame in one step rather than running up to a frame of it.

#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/zxspectrum/Target.hpp"
#include "machines/TimedMachine.hpp"
#include "machines/zxspectrum/ZXSpectrum.hpp"
#include "rom/ROMCatalogue.hpp"
#include "utility/MemoryFill.hpp"

#include "FuzzFiles.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *const extensions[] = {".z80", ".sna", ".szx"};

// Every ROM asked for, as 64KB of 0xFF: the processor runs whatever the snapshot left in RAM or
// idles in the ROM, and the machine can be built without real firmware.
ROM::Map blank_roms(const ROM::Request &request) {
	ROM::Map map;
	request.visit([](ROM::Request::ListType, size_t) {}, [] {},
	              [&](ROM::Request::ListType, const ROM::Description &description, bool, size_t) {
		              map[description.name] = std::vector<uint8_t>(65536, 0xff);
	              });
	return map;
}

using Model = Analyser::Static::ZXSpectrum::Target::Model;

// The machine for `target`, as it starts from the target's snapshot: built on first use of its model,
// then given the snapshot afresh, the first time as every time after, so that what the machine starts
// from never depends on whether it was just built.
Sinclair::ZXSpectrum::Machine *machine_for(const Analyser::Static::Target &target) {
	static std::map<Model, std::unique_ptr<Sinclair::ZXSpectrum::Machine>> machines;
	const auto *const spectrum = dynamic_cast<const Analyser::Static::ZXSpectrum::Target *>(&target);
	if(!spectrum) return nullptr;

	auto &machine = machines[spectrum->model];
	if(!machine) {
		machine = Sinclair::ZXSpectrum::Machine::create(&target, blank_roms);
		if(!machine) return nullptr;
	}
	return machine->apply_snapshot(target) ? machine.get() : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if(!size) return 0;
	const std::string file = FuzzFiles::write(extensions[data[0] % std::size(extensions)], data + 1, size - 1);

	for(const auto &target : Analyser::Static::GetTargets(file)) {
		try {
			Memory::seed_random(1);
			auto *const machine = machine_for(*target);
			if(auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine)) {
				timed->run_for_cycles(Cycles(int(timed->get_clock_rate() * 0.002)));
			}
		} catch(...) {
		}
	}
	return 0;
}
