#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/amstradcpc/Target.hpp"
#include "analyser/static/bbcmicro/Target.hpp"
#include "analyser/static/coco/Target.hpp"
#include "analyser/static/electron/Target.hpp"
#include "analyser/static/msx/Target.hpp"
#include "analyser/static/oric/Target.hpp"
#include "analyser/static/plus4/Target.hpp"
#include "analyser/static/thomsonmo/Target.hpp"
#include "analyser/static/vic20/Target.hpp"
#include "analyser/static/zx8081/Target.hpp"
#include "analyser/static/zxspectrum/Target.hpp"
#include "storage/tape/BudgetedTape.hpp"

#include "ByteStrings.hpp"
#include "TemporaryDirectory.hpp"
#include "fuzz/AnalyserFuzz.hpp"
#include "storage/tape/AcornTapes.hpp"
#include "storage/tape/CoCoTapes.hpp"
#include "storage/tape/CommodoreSignal.hpp"
#include "storage/tape/MSXCASFixtures.hpp"
#include "storage/tape/OricTapes.hpp"
#include "storage/tape/ThomsonTapes.hpp"
#include "storage/tape/ZX8081Programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Analyser::Static;
using Bytes = std::vector<uint8_t>;

namespace {

const std::string FixtureFolder = std::string(VYBRM_TEST_SOURCE_DIR) + "/storage/tape/fixtures/";

template <typename T> bool command_of(const Target &target, std::wstring &command) {
	const auto *const typed = dynamic_cast<const T *>(&target);
	if(typed) command = typed->load_command;
	return typed;
}

// What a look found, a line for each target: the machine, its confidence, its media, what it would
// type and every configured field.
std::string found(const Analysis &analysis) {
	std::ostringstream text;
	for(const auto &target : analysis.targets) {
		std::wstring command;
		command_of<AmstradCPC::Target>(*target, command) || command_of<Acorn::BBCMicroTarget>(*target, command) ||
		    command_of<Acorn::ElectronTarget>(*target, command) || command_of<TandyCoCo::Target>(*target, command) ||
		    command_of<MSX::Target>(*target, command) || command_of<Oric::Target>(*target, command) ||
		    command_of<Commodore::Plus4Target>(*target, command) ||
		    command_of<Commodore::Vic20Target>(*target, command) || command_of<Thomson::MOTarget>(*target, command) ||
		    command_of<ZX8081::Target>(*target, command) || command_of<ZXSpectrum::Target>(*target, command);
		text << int(target->machine) << " " << target->confidence << " tapes " << target->media.tapes.size()
		     << " disks " << target->media.disks.size() << " [" << std::string(command.begin(), command.end()) << "]";
		if(const auto *const fields = dynamic_cast<const Reflection::Struct *>(target.get())) {
			for(const auto &key : fields->all_keys()) {
				const void *const value = fields->get(key);
				if(*fields->type_of(key) == typeid(bool))
					text << " " << key << "=" << *static_cast<const bool *>(value);
				else if(!fields->values_for(key).empty())
					text << " " << key << "=" << *static_cast<const int32_t *>(value);
			}
		}
		text << "\n";
	}
	return text.str();
}

// Whether every tape a target holds is one of the analysis's own, and none is a view of one.
bool targets_hold_the_tapes_found(const Analysis &analysis) {
	for(const auto &target : analysis.targets) {
		for(const auto &tape : target->media.tapes) {
			if(std::find(analysis.media.tapes.begin(), analysis.media.tapes.end(), tape) == analysis.media.tapes.end())
				return false;
		}
	}
	return std::none_of(analysis.media.tapes.begin(), analysis.media.tapes.end(), [](const auto &tape) {
		return dynamic_cast<const Storage::Tape::BudgetedTape *>(tape.get()) != nullptr;
	});
}

std::vector<std::string> tape_types(const Analysis &analysis) {
	std::vector<std::string> types;
	for(const auto &tape : analysis.media.tapes)
		types.push_back(typeid(*tape).name());
	return types;
}

// Commodore programs as the ROM saves them after a leader of `tokens`, each two leader waves.
Bytes commodore_tape(uint8_t machine, int tokens) {
	TapeFixtures::CommodoreSignal signal;
	signal.leader(tokens);
	signal.program(0x1001, {0x0b, 0x10, 0x0a, 0x00, 0x99, 0x00, 0x00, 0x00}, "GAME");
	return TapeFixtures::commodore_tap(signal.pulses, machine);
}

AcornTapes::Block acorn_program() {
	AcornTapes::Block block;
	block.data = AcornTapes::basic_program();
	return block;
}

// A TZX of a pure tone of `pilots` pulses of the ROM's pilot length, then a header block as the ROM
// saves it, its own pilot before it.
Bytes tzx_after_a_tone(uint16_t pilots) {
	Bytes header = {0x00, 0x00, 'G', 'A', 'M', 'E', ' ', ' ', ' ', ' ', ' ', ' ', 0x10, 0x00, 0x0a, 0x00, 0x10, 0x00};
	uint8_t check = 0;
	for(const auto byte : header)
		check ^= byte;
	header.push_back(check);

	Bytes file = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 20};
	file.insert(file.end(), {0x12, 0x78, 0x08, uint8_t(pilots), uint8_t(pilots >> 8)});
	file.insert(file.end(), {0x10, 0xe8, 0x03, uint8_t(header.size()), 0x00});
	file.insert(file.end(), header.begin(), header.end());
	return file;
}

Bytes twelve_blocks() {
	Bytes blocks;
	for(int block = 0; block < 12; block++)
		blocks = blocks + CoCoTapes::block(0x01, Bytes(255, 0x00));
	return blocks;
}

} // namespace

// The tapes of every machine, at the length real recordings have: the fuzzer's cap lets each analyser hear
// their first files, and a cap changes nothing about which objects the analysis answers with.
TEST(CappedAnalysis, TheFuzzersCapHearsTheFirstFilesOfRealTapes) {
	using AcornTapes::carrier, AcornTapes::gzipped, AcornTapes::uef_of;
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		std::string path;
	};
	const auto write = [&](const std::string &name, const Bytes &bytes) {
		return directory.write(name, bytes).string();
	};
	const Case cases[] = {
	    {"a Spectrum TZX", FixtureFolder + "two_blocks.tzx"},
	    {"a CSW, heard by every machine", FixtureFolder + "two_blocks.csw"},
	    // A 5 s carrier before the file, compressed.
	    {"an Acorn UEF", write("acorn.uef", gzipped(uef_of({acorn_program()}, carrier(12000))))},
	    // About 10 s of leader.
	    {"a Vic-20 tape", write("vic.tap", commodore_tape(1, 13568))},
	    {"a Plus/4 tape", write("plus4.tap", commodore_tape(2, 13568))},
	    {"an MSX CAS", write("msx.cas", MSXCASFixtures::binary_file("GAME", 0xc000, Bytes(600, 0xc9), 0xc000))},
	    {"a CoCo CAS", write("coco.cas", CoCoTapes::name_block("GAME", 2) + CoCoTapes::block(0xff, {}))},
	    {"an Oric TAP", write("oric.tap", OricTapes::tap_file("GAME", 0x00, 0x80, 0x0501, Bytes(600, 0xea)))},
	    {"a Thomson K7", write("mo.k7", ThomsonTapes::file("GAME", "BAS", 0x00, Bytes(600, 0x20)))},
	    {"a ZX81 program", write("zx81.p", ZX8081Programs::zx81_program(1024))},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto uncapped = Analyse(test.path);
		ASSERT_TRUE(std::any_of(uncapped.targets.begin(), uncapped.targets.end(),
		                        [](const auto &target) { return !target->media.tapes.empty(); }));

		const auto capped = Analyse(test.path, AnalyserFuzz::TapePulseCap);
		EXPECT_EQ(found(capped), found(uncapped));
		EXPECT_EQ(tape_types(capped), tape_types(uncapped));
		EXPECT_TRUE(targets_hold_the_tapes_found(capped));
	}
}

// A file that lies past the cap is not heard; under a cap that reaches it, it is. The CAS and K7 rows are
// read from their bytes rather than their pulses, and must stop where a player of their pulses would.
TEST(CappedAnalysis, AFileBeyondTheCapIsNotFound) {
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		std::string file_name;
		Bytes contents;
		Analyser::Machine machine;
	};
	const Case cases[] = {
	    // 68,063 pulses of pilot before the header's sync.
	    {"a Spectrum header after a tone", "tone.tzx", tzx_after_a_tone(60000), Analyser::Machine::ZXSpectrum},
	    // 80,000 pulses of carrier before the file's.
	    {"an Acorn file after a carrier", "carrier.uef",
	     AcornTapes::uef_of({acorn_program()}, AcornTapes::carrier(40000)), Analyser::Machine::Electron},
	    // Twelve blocks of 16 pulses for each of 387 bytes of leader and block: 74,304 before the name block.
	    {"a CoCo file after other blocks", "blocks.cas",
	     twelve_blocks() + CoCoTapes::name_block("GAME", 2) + CoCoTapes::block(0xff, {}), Analyser::Machine::CoCo},
	    {"a Thomson file after filler", "filler.k7",
	     Bytes(10000, 0x01) + ThomsonTapes::file("GAME", "BAS", 0x00, Bytes(10, 0x20)), Analyser::Machine::ThomsonMO},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto path = directory.write(test.file_name, test.contents).string();
		const auto loads_from_tape = [&](const Analysis &analysis) {
			return std::any_of(analysis.targets.begin(), analysis.targets.end(), [&](const auto &target) {
				std::wstring command;
				command_of<Acorn::ElectronTarget>(*target, command) ||
				    command_of<TandyCoCo::Target>(*target, command) || command_of<Thomson::MOTarget>(*target, command);
				return target->machine == test.machine && !target->media.tapes.empty() &&
				       (test.machine == Analyser::Machine::ZXSpectrum || !command.empty());
			});
		};
		EXPECT_TRUE(loads_from_tape(Analyse(path)));
		EXPECT_TRUE(loads_from_tape(Analyse(path, 1 << 18)));
		EXPECT_FALSE(loads_from_tape(Analyse(path, 1 << 16)));
	}
}
