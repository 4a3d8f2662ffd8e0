// An Enterprise 128 running 60 emulated seconds (or as many as the argument gives) of the tests' stand-in
// for EXOS, with no display attached: Nick fetching a text and a pixel band every frame, Dave's tone and
// interrupts running, and the processor scanning the keyboard in a loop that writes into video RAM (so
// contending with Nick) while a text is typed. Prints emulated seconds per second of CPU time.

#include "machines/enterprise/Enterprise.hpp"
#include "CPUTime.hpp"

#include "analyser/static/enterprise/Target.hpp"
#include "machines/KeyboardMachine.hpp"
#include "machines/TimedMachine.hpp"
#include "storage/FileBundle/LocalFSFileBundle.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {} // namespace

int main(int argc, char **argv) {
#ifndef VYBRM_ENTERPRISE_STANDIN
	(void)argc;
	(void)argv;
	std::fprintf(stderr, "the EXOS stand-in was not assembled (pasmo missing)\n");
	return 1;
#else
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
	std::ifstream file(VYBRM_ENTERPRISE_STANDIN, std::ios::binary);
	if(!file) {
		std::fprintf(stderr, "missing %s\n", VYBRM_ENTERPRISE_STANDIN);
		return 1;
	}
	const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

	// The stand-in opens IN and creates OUT in the folder it was given.
	std::string folder_pattern = (std::filesystem::temp_directory_path() / "vybrm-bench-XXXXXX").string();
	if(!mkdtemp(folder_pattern.data())) return 1;
	const std::filesystem::path folder(folder_pattern);
	std::ofstream(folder / "IN") << "HELLO FROM THE HOST";

	using Target = Analyser::Static::Enterprise::Target;
	Target target;
	target.model = Target::Model::Enterprise128;
	target.exos_version = Target::EXOSVersion::v10;
	target.basic_version = Target::BASICVersion::None;
	target.media.file_bundles.push_back(std::make_shared<Storage::FileBundle::LocalFSFileBundle>(folder));
	auto machine = Enterprise::Machine::create(&target, [&](const ROM::Request &) {
		return ROM::Map{{ROM::Name::EnterpriseEXOS10, rom}};
	});
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());
	auto *const keyboard = dynamic_cast<MachineTypes::KeyboardMachine *>(machine.get());

	constexpr double frame = 0.02;
	const double start = cpu_seconds();
	double emulated = 0.0;
	int typed = 0;
	for(; emulated < seconds; emulated += frame) {
		if(typed++ % 100 == 0) keyboard->type_string(U"Hello, Enterprise\n");
		timed->run_for(frame);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;
	machine.reset();
	std::error_code error;
	std::filesystem::remove_all(folder, error);

	std::printf("enterprise 128: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
	            emulated, elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 6'000'000.0);
	return 0;
#endif
}
