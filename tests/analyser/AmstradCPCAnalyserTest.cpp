#include "analyser/static/amstradcpc/StaticAnalyser.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/DSKBuilder.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace Analyser::Static;

namespace {

using Bytes = std::vector<uint8_t>;

CPM::DirectoryFile file(const std::string &name, const std::string &type, bool system = false) {
	CPM::DirectoryFile result;
	result.name = name;
	result.name.resize(8, ' ');
	result.type = type;
	result.type.resize(3, ' ');
	result.system = system;
	return result;
}

std::wstring command_for(const std::vector<CPM::DirectoryFile> &files) {
	CPM::Directory directory;
	directory.files = files;
	AmstradCPC::Target target;
	AmstradCPC::inspect_directory(directory, target);
	return target.load_command;
}

// The CPC targets analysis proposes for a file.
std::vector<const AmstradCPC::Target *> cpc_targets(const TargetList &targets) {
	std::vector<const AmstradCPC::Target *> result;
	for(const auto &target : targets) {
		if(target->machine == Analyser::Machine::AmstradCPC) {
			result.push_back(static_cast<const AmstradCPC::Target *>(target.get()));
		}
	}
	return result;
}

// A disk made by cpmtools (mkfs.cpm -f cpcdata; cpmcp of GAME.BAS, a 43-byte BASIC loader, and GAME.BIN,
// 300 bytes): its first track, which holds the directory, with its label entry, and both files.
Bytes cpmtools_first_track() {
	return TemporaryDirectory::read(std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser/fixtures/cpcdata_game.bin");
}

// The directory entries of one file each, in a 2 KB directory.
Bytes directory_of(const std::vector<std::string> &names) {
	Bytes entries(2048, 0xe5);
	for(size_t c = 0; c < names.size(); c++) {
		Bytes entry(32, 0);
		std::memset(&entry[1], ' ', 11);
		const auto dot = names[c].find('.');
		std::memcpy(&entry[1], names[c].data(), dot);
		std::memcpy(&entry[9], names[c].data() + dot + 1, names[c].size() - dot - 1);
		std::copy(entry.begin(), entry.end(), entries.begin() + std::ptrdiff_t(c * 32));
	}
	return entries;
}

} // namespace

TEST(AmstradCPCAnalyser, TheDirectoryChoosesWhatToRun) {
	const std::pair<std::vector<CPM::DirectoryFile>, std::wstring> cases[] = {
	    {{file("GAME", "BAS")}, L"run\"GAME\n"},
	    {{file("LOADER", "COM")}, L"run\"LOADER.COM\n"},
	    {{file("GAME", "BAS"), file("GAME", "BIN")}, L"run\"GAME\n"},
	    {{file("DISC", "BAS"), file("DATA", "BIN"), file("DATA", "BAS")}, L"run\"DISC\n"},
	    {{file("DISC", "BAS"), file("DATA", "BIN"), file("DATA", "DAT")}, L"cat\n"},
	    {{file("GAME", "BAS"), file("GAME1", "BIN"), file("GAME2", "BIN")}, L"run\"GAME\n"},
	    {{file("AB", "BAS"), file("ABC", "BIN"), file("XYZ", "BIN")}, L"cat\n"},
	    {{file("MENU", "bin", true), file("MENU", "DAT", true)}, L"run\"MENU\n"},
	    {{file("HIDDEN", "BAS", true), file("SHOWN", "BIN")}, L"run\"SHOWN\n"},
	    {{file("ODD\x01", "BAS"), file("GOOD", "   ")}, L"run\"GOOD\n"},
	    {{file("        ", "   "), file("ONE", "BAS"), file("TWO", "BIN")}, L"cat\n"},
	    {{}, L"cat\n"},
	};
	for(const auto &[files, command] : cases) {
		SCOPED_TRACE(std::string(command.begin(), command.end()));
		EXPECT_EQ(command_for(files), command);
	}
}

TEST(AmstradCPCAnalyser, DisksAreKnownByTheirDirectoryOrBootSector) {
	using namespace DSKFixtures;
	Bytes boot(512);
	for(size_t c = 0; c < boot.size(); c++)
		boot[c] = uint8_t(c * 3);

	struct Case {
		const char *name;
		Bytes dsk;
		std::optional<std::wstring> command; // Nothing: no CPC target.
	};
	const Case cases[] = {
	    {"a data disk made by cpmtools", cpm_disk(0xc1, {}, cpmtools_first_track(), 0), L"run\"GAME\n"},
	    {"a system disk with a boot sector", cpm_disk(0x41, boot, directory_of({"GAME.BAS"}), 2), L"|cpm\n"},
	    {"a system disk whose first sector is filler", cpm_disk(0x41, {}, directory_of({"GAME.BAS"}), 2),
	     L"run\"GAME\n"},
	    {"a data disk with a DISK file and nothing else to go on", cpm_disk(0xc1, {}, directory_of({"DISK.BAS"}), 0),
	     std::nullopt},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto targets = GetTargets(folder.write("game.dsk", test.dsk).string());
		const auto cpc = cpc_targets(targets);
		if(!test.command) {
			EXPECT_TRUE(cpc.empty());
			continue;
		}
		ASSERT_EQ(cpc.size(), 1u);
		EXPECT_EQ(cpc[0]->load_command, *test.command);
		EXPECT_EQ(cpc[0]->model, AmstradCPC::Target::Model::CPC6128);
		EXPECT_EQ(cpc[0]->media.disks.size(), 1u);
		EXPECT_TRUE(cpc[0]->media.tapes.empty());
	}
}

TEST(AmstradCPCAnalyser, TapesAreKnownByTheFirmwaresSyncByte) {
	// A CDT: a long pulse as the gap before the firmware's recording, then a block at 1000 baud (pilot
	// and 1 bits of 1750 T-states at the Spectrum's clock, 0 bits and the sync of 875) starting 0x2C.
	Bytes cdt = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 20};
	const Bytes gap = {0x12, 0x20, 0x4e, 0x01, 0x00};
	const Bytes turbo = {0x11, 0xd6, 0x06, 0x6b, 0x03, 0x6b, 0x03, 0x6b, 0x03, 0xd6, 0x06, 0x00,
	                     0x08, 8,    0xe8, 0x03, 4,    0,    0,    0x2c, 'R',  'U',  'N'};
	cdt.insert(cdt.end(), gap.begin(), gap.end());
	cdt.insert(cdt.end(), turbo.begin(), turbo.end());

	TemporaryDirectory folder;
	const auto all = GetTargets(folder.write("game.cdt", cdt).string());
	const auto targets = cpc_targets(all);
	ASSERT_EQ(targets.size(), 1u);
	EXPECT_EQ(targets[0]->load_command, L"|tape\nrun\"\n\b\b");
	EXPECT_EQ(targets[0]->media.tapes.size(), 1u);

	// A tape of ZX Spectrum blocks, flag bytes 0x00 and 0xFF, is no CPC tape.
	const auto spectrum =
	    TemporaryDirectory::read(std::string(VYBRM_TEST_SOURCE_DIR) + "/storage/tape/fixtures/two_blocks.tzx");
	EXPECT_TRUE(cpc_targets(GetTargets(folder.write("spectrum.cdt", spectrum).string())).empty());
}
