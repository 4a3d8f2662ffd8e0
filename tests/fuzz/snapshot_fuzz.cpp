// Snapshots applied to a machine: the first byte of each input chooses the format, the rest is the file.
// A snapshot that loads is given to the machine it describes, built with blank ROMs, which then runs for
// part of a frame from the saved state.

#include "analyser/static/StaticAnalyser.hpp"
#include "machines/DynamicMachine.hpp"
#include "machines/MachineForTarget.hpp"
#include "machines/TimedMachine.hpp"
#include "rom/ROMCatalogue.hpp"

#include "FuzzFile.hpp"

#include <cstdint>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if(!size) return 0;
	const std::string file = FuzzFile::write(extensions[data[0] % std::size(extensions)], data + 1, size - 1);

	const auto targets = Analyser::Static::GetTargets(file);
	for(const auto &target : targets) {
		Machine::Error error = Machine::Error::None;
		try {
			const auto machine = Machine::create_for_target(target.get(), blank_roms, &error);
			if(auto *const timed = machine ? machine->timed_machine() : nullptr) timed->run_for(0.002);
		} catch(...) {
		}
	}
	return 0;
}
