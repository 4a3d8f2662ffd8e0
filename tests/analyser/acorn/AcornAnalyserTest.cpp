/*
 * Builds small tapes, discs, cartridges and hard discs as bytes, writes them to files and opens
 * them with the real storage classes, then checks what the Acorn analyser makes of them. The
 * fixture turns bytes into media. Some tests read a tape's files back through a serialiser; others
 * hand media to GetTargets and compare the machine chosen, the command to type and the hardware
 * fitted. The last four tests deal with how many pulses of a tape are heard, which depends on the
 * size of its file, so they keep the real path or size along with the tape.
 */
#include "analyser/static/acorn/StaticAnalyser.hpp"
#include "analyser/static/acorn/Tape.hpp"
#include "analyser/static/archimedes/Target.hpp"
#include "analyser/static/bbcmicro/Target.hpp"
#include "analyser/static/electron/Target.hpp"

#include "storage/MassStorage/formats/DAT.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/AcornADF.hpp"
#include "storage/disk/formats/SSD.hpp"
#include "storage/tape/BudgetedTape.hpp"
#include "storage/tape/formats/UEF.hpp"

#include "TemporaryDirectory.hpp"
#include "analyser/acorn/AcornDiscs.hpp"
#include "storage/tape/AcornTapes.hpp"
#include "storage/tape/PulseFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace Analyser::Static;
using namespace Analyser::Static::Acorn;
using AcornDiscs::ADFSDisc;
using AcornDiscs::dfs_image;
using AcornTapes::Block;
using Bytes = std::vector<uint8_t>;
using Tube = BBCMicroTarget::TubeProcessor;

namespace {

// Machine code that stores to the given addresses, once each.
Bytes stores_to(std::initializer_list<uint16_t> addresses) {
	// Each address becomes LDA #0 and an absolute STA with the low byte first: 0xfe40 gives a9 00
	// 8d 40 fe. The uint8_t casts are needed because braces don't allow narrowing.
	Bytes code;
	for(const uint16_t address : addresses) {
		code.insert(code.end(), {0xa9, 0x00, 0x8d, uint8_t(address), uint8_t(address >> 8)});
	}
	// RTS ends the routine, so an empty list still gives one byte of code.
	code.push_back(0x60);
	return code;
}

// Stores to the first `count` of the SID's 25 registers.
Bytes sid_stores(int count) {
	// Each register takes three bytes, a STA to 0xfc20 plus its number, with no load before it. A
	// count of 21 reaches 0xfc34, and 25 would reach 0xfc38.
	Bytes code;
	for(int reg = 0; reg < count; reg++)
		code.insert(code.end(), {0x8d, uint8_t(0x20 + reg), 0xfc});
	return code;
}

// A sideways ROM's first bytes: a language entry (or none), a service entry, the type byte, the
// copyright offset and the string it points to.
Bytes sideways_rom(size_t size, bool language, bool copyright) {
	Bytes rom(size, 0xff);
	const Bytes header = language ? Bytes{0x4c, 0x00, 0x80} : Bytes{0x00, 0x00, 0x00};
	std::copy(header.begin(), header.end(), rom.begin());
	const Bytes rest{0x4c, 0x20, 0x80, 0x82, 0x09, 'G', 0x00};
	std::copy(rest.begin(), rest.end(), rom.begin() + 3);
	if(copyright) {
		const Bytes marker{0x00, '(', 'C', ')'};
		std::copy(marker.begin(), marker.end(), rom.begin() + 9);
	}
	return rom;
}

// Turns blocks or image bytes into opened media. Each helper writes a new file first, because the
// format classes are given a path and not bytes.
class AcornAnalyser : public ::testing::Test {
protected:
	std::shared_ptr<Storage::Tape::Tape> uef(const std::vector<Block> &blocks) {
		return std::make_shared<Storage::Tape::UEF>(write(".uef", AcornTapes::uef_of(blocks)));
	}
	std::shared_ptr<Storage::Disk::Disk> ssd(const Bytes &image) {
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::SSD>>(write(".ssd", image));
	}
	std::shared_ptr<Storage::Disk::Disk> adf(const Bytes &image) {
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::AcornADF>>(write(".adf", image));
	}
	std::shared_ptr<Storage::MassStorage::MassStorageDevice> dat(const Bytes &image) {
		return std::make_shared<Storage::MassStorage::DAT>(write(".dat", image));
	}

	// Reads a tape as analysis does, from blocks to the files assembled from them. The default
	// limit of SIZE_MAX is in effect no limit.
	std::vector<File> tape_files(const std::vector<Block> &blocks, size_t most_files = SIZE_MAX) {
		// Held in a local until the files are read, since the serialiser is obtained through a
		// reference to this tape.
		const auto tape = uef(blocks);
		const auto serialiser = analysis_serialiser(*tape, 0);
		return files_from_tape(*serialiser, most_files);
	}

private:
	// The counter gives each medium a name of its own (medium0.uef, medium1.ssd), so a test can
	// have several open without one overwriting another.
	std::string write(const std::string &extension, const Bytes &bytes) {
		return folder_.write("medium" + std::to_string(count_++) + extension, bytes).string();
	}
	// Belongs to the fixture, so it outlasts the media that a test body opens from it.
	TemporaryDirectory folder_;
	int count_ = 0;
};

} // namespace

TEST_F(AcornAnalyser, TapeFilesAreAssembledFromConsecutiveGoodBlocks) {
	// Load and execution addresses aren't set here, so the values expected for GAME below are the
	// defaults of Block.
	const auto block = [](const std::string &name, uint16_t number, uint8_t flag, const Bytes &data) {
		Block result;
		result.name = name;
		result.number = number;
		result.flag = flag;
		result.data = data;
		return result;
	};
	const Bytes first(256, 0x11), second(100, 0x22);
	// Flagged as a last block and numbered 0, this would be a whole file by itself: the header CRC
	// is what keeps it out.
	Block bad_header = block("LOST", 0, 0x80, {1, 2, 3});
	bad_header.corrupt_header_crc = true;

	const std::vector<Block> blocks{
	    // A file of two blocks, the last protected.
	    block("GAME", 0, 0x00, first),
	    block("GAME", 1, 0x81, second),
	    // One whose header fails its CRC is never seen.
	    bad_header,
	    // A repeated block abandons its file...
	    block("TWICE", 0, 0x00, first),
	    block("TWICE", 1, 0x00, first),
	    block("TWICE", 1, 0x00, first),
	    block("TWICE", 2, 0x80, first),
	    // ... but the next file starting at block 0 is found.
	    block("AFTER", 0, 0x80, second),
	    // An empty block counts as read.
	    block("EMPTY", 0, 0x80, {}),
	};
	const auto files = tape_files(blocks);

	// Of the five names on the tape, LOST and TWICE leave nothing behind. Stopping here on a wrong
	// count protects the indexing below.
	ASSERT_EQ(files.size(), 3u);
	EXPECT_EQ(files[0].name, "GAME");
	EXPECT_EQ(files[0].load_address, 0xffff0e00u);
	EXPECT_EQ(files[0].execution_address, 0xffff8023u);
	EXPECT_EQ(files[0].flags, 0x61 | File::ExecuteOnly);
	ASSERT_EQ(files[0].chunks.size(), 2u);
	EXPECT_TRUE(files[0].chunks[1].header_crc_matched);
	EXPECT_TRUE(files[0].chunks[1].data_crc_matched);
	// GAME's data is the two blocks end to end, 256 + 100 = 356 bytes, with nothing padded or
	// dropped at the join.
	Bytes joined = first;
	joined.insert(joined.end(), second.begin(), second.end());
	EXPECT_EQ(files[0].data, joined);

	EXPECT_EQ(files[1].name, "AFTER");
	EXPECT_EQ(files[1].flags, 0x61);
	EXPECT_EQ(files[1].data, second);
	EXPECT_EQ(files[2].name, "EMPTY");
	EXPECT_TRUE(files[2].data.empty());

	// Asked for fewer, the reading gives the same first files.
	for(size_t most = 1; most <= 3; most++) {
		// Each pass writes and opens the tape afresh, so no reading position carries over from the
		// pass before. The last pass asks for exactly as many files as there are.
		const auto some = tape_files(blocks, most);
		ASSERT_EQ(some.size(), most);
		for(size_t index = 0; index < most; index++) {
			EXPECT_EQ(some[index].name, files[index].name);
			EXPECT_EQ(some[index].data, files[index].data);
			EXPECT_EQ(some[index].flags, files[index].flags);
			EXPECT_EQ(some[index].chunks.size(), files[index].chunks.size());
		}
	}
}

TEST_F(AcornAnalyser, TapeFilesReadFromASoundRecordingAreThoseOfItsUEF) {
	// The blocks as a sound card records them, in 44.1kHz samples from a cassette whose speed wanders:
	// every block is found between the tones, and read to the same files.
	Block first, second, other;
	// Flag 0x00 leaves the file open, and the block numbered 1 then continues it. The third block
	// has another name and starts a second file, hence two files from three blocks.
	first.data = Bytes(256, 0x5a);
	first.flag = 0x00;
	second.number = 1;
	second.data = AcornTapes::basic_program();
	other.name = "SECOND";
	// The cast wraps the values round: index 85 gives 255 and index 86 gives 2, so the bytes vary
	// over the whole range.
	for(int index = 0; index < 200; index++)
		other.data.push_back(uint8_t(index * 3));
	const std::vector<Block> blocks{first, second, other};

	const auto uef_files = tape_files(blocks);
	ASSERT_EQ(uef_files.size(), 2u);
	TapeFixtures::PulseTape recording;
	// The same blocks are flattened to pulses, resampled and replayed by another tape class.
	// Names, data and chunk counts must still agree with the direct reading, which is the
	// reference here.
	recording.pulses = AcornTapes::sampled(TapeFixtures::all_pulses(*uef(blocks)->format_serialiser()));
	const auto serialiser = recording.serialiser();
	const auto files = files_from_tape(*serialiser);
	ASSERT_EQ(files.size(), uef_files.size());
	for(size_t index = 0; index < files.size(); index++) {
		EXPECT_EQ(files[index].name, uef_files[index].name);
		EXPECT_EQ(files[index].data, uef_files[index].data);
		EXPECT_EQ(files[index].chunks.size(), uef_files[index].chunks.size());
		for(const auto &chunk : files[index].chunks)
			EXPECT_TRUE(chunk.data_crc_matched);
	}
}

// Each case builds one set of media and states the one target expected from it, or none.
// Neighbouring cases often differ in a single feature, so a failure points to the evidence that
// was weighed wrongly.
TEST_F(AcornAnalyser, MachineCommandAndOptionsFollowTheMedia) {
	using AcornDiscs::basic_program;
	// A store to 0x7000 says nothing about the machine: the same code leads to the BBC on a DFS
	// disc and to the Electron on an ADFS disc.
	const Bytes code = stores_to({0x7000});
	// Two stores to 0xfe05 outweigh the DFS format, which otherwise leads to the BBC in these
	// cases.
	const Bytes electron_code = stores_to({0xfe05, 0xfe05});

	// Shared by the two hard-disc cases. The one that boots changes a copy, so this one keeps its
	// default boot option.
	ADFSDisc adfs;
	adfs.files = {{"Prog", basic_program()}, {"Code", code}};

	enum class Machine { None, Electron, BBC };
	// The first letter of a disc case's name is part of the test: the checks at the end take D to
	// mean DFS and A to mean ADFS. Cases are filled in by position, so a new field belongs at the
	// end, with a default. The media are a function so that files are written when the case runs.
	struct Case {
		const char *name;
		std::function<Media()> media;
		Machine machine;
		std::wstring command;
		bool autoboot = false;
		Tube tube = Tube::None;
		// Stands for two expectations on the Electron, the AP6 ROM and sideways RAM, which are
		// checked with the same value.
		bool ap6 = false;
		bool beebsid = false;
	};

	// Makes a tape of one single-block file. Flag 0x80 marks the last block, and 0x81 marks it
	// protected as well, which turns CHAIN into *RUN even for BASIC.
	const auto tape_of = [&](const Bytes &data, uint8_t flag) {
		Block block;
		block.data = data;
		block.flag = flag;
		Media media;
		media.tapes.push_back(uef({block}));
		return media;
	};
	// The title is the same for each case, so it can't be what tells two DFS cases apart.
	const auto dfs = [&](std::vector<AcornDiscs::DFSFile> files, int boot_option = 0) {
		Media media;
		media.disks.push_back(ssd(dfs_image("DISC", files, boot_option)));
		return media;
	};
	const auto adfs_with = [&](std::vector<AcornDiscs::ADFSFile> files) {
		ADFSDisc disc;
		disc.files = std::move(files);
		Media media;
		media.disks.push_back(adf(disc.image()));
		return media;
	};

	const Case cases[] = {
	    {"BASIC tape", [&] { return tape_of(basic_program(), 0x80); }, Machine::Electron, L"CHAIN\"\"\n"},
	    {"machine-code tape", [&] { return tape_of(code, 0x80); }, Machine::Electron, L"*RUN\n"},
	    {"protected BASIC tape", [&] { return tape_of(basic_program(), 0x81); }, Machine::Electron, L"*RUN\n"},
	    {"tape of bad headers",
	     [&] {
		     // Both copies fail the header CRC, so the tape yields no file and there must be no
		     // target.
		     Block block;
		     block.corrupt_header_crc = true;
		     Media media;
		     media.tapes.push_back(uef({block, block}));
		     return media;
	     },
	     Machine::None, L""},
	    {"DFS asking to boot",
	     [&] {
		     // The boot option replaces the typed command: shift is held at start-up and the
		     // command stays empty.
		     return dfs({{"!BOOT", code}}, 3);
	     },
	     Machine::BBC, L"", true},
	    {"DFS, one BASIC program",
	     [&] {
		     // A single BASIC program is chained even with machine code beside it. DFS names are
		     // padded to seven characters, so MENU carries three spaces into the command.
		     return dfs({{"MENU", basic_program()}, {"CODE", code}});
	     },
	     Machine::BBC, L"CHAIN \"$.MENU   \"\n"},
	    {"DFS, two BASIC programs",
	     [&] {
		     // With two BASIC programs neither is picked, and the command just lists the disc.
		     return dfs({{"ONE", basic_program()}, {"TWO", basic_program()}});
	     },
	     Machine::BBC, L"*CAT\n"},
	    {"DFS CP/M disc",
	     [&] {
		     // The code is the same as in plain cases, so the file's name is what brings in the
		     // Z80.
		     return dfs({{"CPMDISC", code}});
	     },
	     Machine::BBC, L"", false, Tube::Z80},
	    // Both high address bits set mark a file for the I/O processor, the BBC itself: no second processor.
	    {"DFS, code for the I/O processor",
	     [&] {
		     // 0x30800 is 0x30000, the two high bits, plus 0x0800.
		     return dfs({{"CODE", code, '$', false, 0x30800, 0x30800}});
	     },
	     Machine::BBC, L"*CAT\n", false, Tube::None},
	    {"ADFS, nothing machine-specific",
	     [&] {
		     // The same contents as the DFS case with one BASIC program, yet ADFS leads to the
		     // Electron. ADFS names aren't padded in the command.
		     return adfs_with({{"Prog", basic_program()}, {"Code", code}});
	     },
	     Machine::Electron, L"CHAIN \"Prog\"\n"},
	    {"DFS, Electron stores",
	     [&] {
		     return dfs({{"CODE", electron_code}});
	     },
	     Machine::Electron, L"*CAT\n"},
	    {"DFS, BBC stores",
	     [&] {
		     return dfs({{"CODE", stores_to({0xfe40})}});
	     },
	     Machine::BBC, L"*CAT\n"},
	    {"ADFS, MODE 7",
	     [&] {
		     // These two bytes are BBC BASIC's token for MODE and the character 7. That is enough
		     // to move an ADFS disc from the Electron to the BBC.
		     return adfs_with({{"Code", Bytes{0xeb, 0x37}}});
	     },
	     Machine::BBC, L"*CAT\n"},
	    {"ADFS, sideways-RAM loader",
	     [&] {
		     // The command is plain text ended by a carriage return. Finding it asks for the AP6
		     // ROM and sideways RAM, but leaves the machine an Electron.
		     return adfs_with({{"Load", Bytes{'*', 'S', 'R', 'L', 'O', 'A', 'D', 13}}});
	     },
	     Machine::Electron, L"*CAT\n", false, Tube::None, true},
	    {"DFS, 21 SID registers",
	     [&] {
		     // The lowest count that fits a BeebSID: 21 different registers are enough, and the
		     // next case shows that 20 are not.
		     return dfs({{"SID", sid_stores(21)}});
	     },
	     Machine::BBC, L"*CAT\n", false, Tube::None, false, true},
	    {"DFS, 20 SID registers",
	     [&] {
		     return dfs({{"SID", sid_stores(20)}});
	     },
	     Machine::BBC, L"*CAT\n"},
	    {"16KB sideways ROM",
	     [&] {
		     Media media;
		     // The segment's range matches the ROM's size, 0xc000 - 0x8000 = 16384 bytes. No
		     // command is typed for a cartridge.
		     media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(
		         std::vector{Storage::Cartridge::Cartridge::Segment(0x8000, 0xc000, sideways_rom(16384, true, true))}));
		     return media;
	     },
	     Machine::Electron, L""},
	    {"8KB ROM without its copyright",
	     [&] {
		     Media media;
		     media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::vector{
		         Storage::Cartridge::Cartridge::Segment(0x8000, 0xa000, sideways_rom(8192, false, false))}));
		     return media;
	     },
	     Machine::None, L""},
	    {"hard disc, no boot",
	     [&] {
		     Media media;
		     // A hard disc brings the AP6 ROM, sideways RAM and Acorn's ADFS, not the PRES ADFS
		     // expected for floppy discs.
		     media.mass_storage_devices.push_back(dat(adfs.image()));
		     return media;
	     },
	     Machine::Electron, L"*CAT\n", false, Tube::None, true},
	    {"hard disc asking to boot",
	     [&] {
		     ADFSDisc disc = adfs;
		     disc.boot_option = 2;
		     Media media;
		     media.mass_storage_devices.push_back(dat(disc.image()));
		     return media;
	     },
	     Machine::Electron, L"", true, Tube::None, true},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const Media media = test.media();
		// The path is the same for each case, so no difference between results can come from the
		// file's name.
		const auto targets = GetTargets(media, "/discs/software.ext", TargetPlatform::Acorn, false);
		if(test.machine == Machine::None) {
			EXPECT_TRUE(targets.empty());
			continue;
		}
		// A failed ASSERT leaves the whole test, not just this pass, so the cases after it don't
		// run.
		ASSERT_EQ(targets.size(), 1u);
		if(test.machine == Machine::Electron) {
			// The cast gives null if the target is for another machine, so it must be checked
			// before the fields are read.
			const auto *const electron = dynamic_cast<const ElectronTarget *>(targets.front().get());
			ASSERT_TRUE(electron);
			EXPECT_EQ(electron->load_command, test.command);
			EXPECT_EQ(electron->boot_holding_shift, test.autoboot);
			EXPECT_EQ(electron->has_ap6_rom, test.ap6);
			EXPECT_EQ(electron->has_sideways_ram, test.ap6);
			// The Electron also runs the tape, cartridge and hard-disc cases, so the letter counts
			// only when there is a disc.
			EXPECT_EQ(electron->has_dfs, !media.disks.empty() && test.name[0] == 'D');
			EXPECT_EQ(electron->has_pres_adfs, !media.disks.empty() && test.name[0] == 'A');
			EXPECT_EQ(electron->has_acorn_adfs, !media.mass_storage_devices.empty());
			// These vectors hold shared pointers, which compare by address: the target must carry
			// the very media it was given, not equal copies.
			EXPECT_EQ(electron->media.tapes, media.tapes);
			EXPECT_EQ(electron->media.disks, media.disks);
			EXPECT_EQ(electron->media.cartridges, media.cartridges);
			EXPECT_EQ(electron->media.mass_storage_devices, media.mass_storage_devices);
		} else {
			const auto *const bbc = dynamic_cast<const BBCMicroTarget *>(targets.front().get());
			ASSERT_TRUE(bbc);
			EXPECT_EQ(bbc->load_command, test.command);
			EXPECT_EQ(bbc->boot_holding_shift, test.autoboot);
			EXPECT_EQ(bbc->tube_processor, test.tube);
			EXPECT_EQ(bbc->has_beebsid, test.beebsid);
			EXPECT_EQ(bbc->has_1770dfs, test.name[0] == 'D');
			EXPECT_EQ(bbc->has_adfs, test.name[0] == 'A');
			// Each BBC case holds one disc and no other medium, so this is the one list compared.
			EXPECT_EQ(bbc->media.disks, media.disks);
		}
	}
}

// Sectors of 1024 bytes lead to the Archimedes, where an application is launched by name instead
// of a typed command.
TEST_F(AcornAnalyser, ArchimedesDiscLaunchesTheApplicationNamedLikeTheDisc) {
	ADFSDisc disc;
	disc.sector_size = 1024;
	disc.files = {{"!Boot", {}}, {"!Game", {}}, {"!ReadMe", {}}};
	Media media;
	media.disks.push_back(adf(disc.image()));

	// The file name matters here: of the three entries, !Game is the one that resembles Game.adf.
	const auto targets = GetTargets(media, "/home/user/Game.adf", TargetPlatform::Acorn, false);
	ASSERT_EQ(targets.size(), 1u);
	const auto *const archimedes = dynamic_cast<const ArchimedesTarget *>(targets.front().get());
	ASSERT_TRUE(archimedes);
	EXPECT_EQ(archimedes->main_program, "!Game");
	EXPECT_EQ(archimedes->media.disks, media.disks);

	// The scores are twice the shared pairs of neighbouring letters over the pairs in both names.
	// Game has ga, am, me and Game.adf adds ad, df: 2 * 3 / 8 = 0.75. Night and Nacht share just
	// ht: 2 * 1 / 8 = 0.25. A lone letter or a string of digits has no such pair, so it scores
	// zero even against itself.
	EXPECT_DOUBLE_EQ(name_similarity("!Game", "Game.adf"), 0.75);
	EXPECT_DOUBLE_EQ(name_similarity("Night", "Nacht"), 0.25);
	EXPECT_DOUBLE_EQ(name_similarity("a", "a"), 0.0);
	EXPECT_DOUBLE_EQ(name_similarity("12", "12"), 0.0);
}

// Goes through Analyse with nothing but a path, so choosing the format and unpacking the gzipped
// tape are tested along with the target.
TEST_F(AcornAnalyser, MediaTableOffersUEFTapesToTheElectron) {
	Block block;
	block.data = AcornDiscs::basic_program();
	TemporaryDirectory folder;
	const auto path = folder.write("Game.uef", AcornTapes::gzipped(AcornTapes::uef_of({block})));
	const auto analysis = Analyse(path.string());
	ASSERT_EQ(analysis.media.tapes.size(), 1u);
	// Further targets may follow; the Electron must come first.
	ASSERT_FALSE(analysis.targets.empty());
	const auto *const electron = dynamic_cast<const ElectronTarget *>(analysis.targets.front().get());
	ASSERT_TRUE(electron);
	EXPECT_EQ(electron->load_command, L"CHAIN\"\"\n");
	EXPECT_EQ(electron->media.tapes, analysis.media.tapes);
}

TEST_F(AcornAnalyser, TapeAnalysisListensNoLongerThanTheFileCouldHold) {
	// Each eight-byte carrier chunk claims 55 seconds of tone. Two thousand of them, over a day of tone from
	// 16KB, are far more than a recording that size could hold: a file after them is beyond what analysis
	// listens to. After one such tone, a long lead-in, the file is found.
	Block block;
	block.data = AcornDiscs::basic_program();
	for(const int tones : {1, 2000}) {
		SCOPED_TRACE(tones);
		Bytes prefix;
		// The operator is called by its qualified name because prefix is a plain std::vector, for
		// which argument-dependent lookup doesn't search AcornTapes.
		for(int tone = 0; tone < tones; tone++)
			prefix = AcornTapes::operator+(prefix, AcornTapes::carrier(0xffff));
		TemporaryDirectory folder;
		const auto path = folder.write("long.uef", AcornTapes::uef_of({block}, prefix)).string();
		Media media;
		media.tapes.push_back(std::make_shared<Storage::Tape::UEF>(path));
		// The path is that of the file just written, since its size sets how far analysis listens.
		// One tone gives one target, 2000 give none.
		EXPECT_EQ(GetTargets(media, path, TargetPlatform::Acorn, false).size(), tones == 1 ? 1u : 0u);
	}
}

TEST_F(AcornAnalyser, CompressedTapeAnalysisListensNoLongerThanItsFileCouldHold) {
	// 200KB of zero bytes before the file: four million pulses, far more than the few hundred bytes they
	// deflate to could hold as a recording. Stored plain, the file after them is found; compressed, analysis
	// stops listening well before it.
	Block block;
	block.data = AcornDiscs::basic_program();
	const Bytes prefix = AcornTapes::chunk(0x0100, Bytes(200 * 1024, 0));
	// Both passes use the same bytes and the same file name, so compression is the one thing that
	// can change the result.
	for(const bool compressed : {false, true}) {
		SCOPED_TRACE(compressed);
		const Bytes plain = AcornTapes::uef_of({block}, prefix);
		TemporaryDirectory folder;
		const auto path = folder.write("long.uef", compressed ? AcornTapes::gzipped(plain) : plain).string();
		Media media;
		media.tapes.push_back(std::make_shared<Storage::Tape::UEF>(path));
		EXPECT_EQ(GetTargets(media, path, TargetPlatform::Acorn, false).size(), compressed ? 0u : 1u);
	}
}

TEST_F(AcornAnalyser, ACompressedTapeIsHeardNoFurtherThanARealFirstFile) {
	// Two megabytes of 300-baud bytes inflate from a few kilobytes, padded with 64KB that doesn't deflate:
	// measured by its bytes alone this file could hold a recording of 180 million pulses. A real tape's
	// first file ends within the bound whatever the file's size, so no more is heard than that.
	Bytes noise(64 * 1024);
	// A fixed seed gives the same noise, and so the same file size, on each run. The sum wraps at
	// 32 bits, and the top byte is taken because the low bits of such a generator repeat quickly
	// and would deflate. The first byte is 1103527590 >> 24 = 65.
	uint32_t seed = 1;
	for(auto &byte : noise) {
		seed = seed * 1103515245 + 12345;
		byte = uint8_t(seed >> 24);
	}
	Block block;
	block.data = AcornDiscs::basic_program();
	// The baud chunk must come first to apply to the data after it. Its two bytes are
	// little-endian: 0x012c is 300.
	const Bytes prefix = AcornTapes::operator+(AcornTapes::chunk(0x0117, Bytes{0x2c, 0x01}),
	                                           AcornTapes::chunk(0x0100, Bytes(2 * 1024 * 1024, 0xff)));
	// The noise comes after the block, so it adds to the file's size without standing between the
	// start and the file.
	const Bytes plain = AcornTapes::operator+(AcornTapes::uef_of({block}, prefix), AcornTapes::chunk(0x0003, noise));
	TemporaryDirectory folder;
	const Bytes file = AcornTapes::gzipped(plain);
	const auto path = folder.write("long.uef", file).string();
	const auto tape = std::make_shared<Storage::Tape::UEF>(path);

	// 524,288 + 6,553,600 = 7,077,888 pulses.
	constexpr uint64_t Bound = 64 * 8192 + 40 * 1024 * 160;
	// Makes sure the byte count alone would allow over 141 million pulses. Otherwise the equality
	// below could hold because the file is small, and not because of the bound.
	ASSERT_GT(Storage::Tape::analysis_pulse_budget(UINT64_MAX, 160, file.size() * 16), 20 * Bound);
	EXPECT_EQ(analysis_serialiser(*tape, file.size())->pulses_before_limit(), Bound);

	Media media;
	media.tapes.push_back(tape);
	// Even at one pulse a bit, the two megabytes ahead of the file take over 16 million pulses,
	// more than twice the bound, so the file is never reached.
	EXPECT_TRUE(GetTargets(media, path, TargetPlatform::Acorn, false).empty());
}

TEST_F(AcornAnalyser, ACompressedTapeIsMeasuredByItsInflatedBytesThroughABudget) {
	// 4KB of zeroes deflate to a few dozen bytes: the listening allowed is measured from the inflated
	// bytes (at most sixteen times the file), and stays so when the tape is heard through a budget.
	Block block;
	block.data = AcornDiscs::basic_program();
	TemporaryDirectory folder;
	const Bytes file = AcornTapes::gzipped(AcornTapes::uef_of({block}, AcornTapes::chunk(0x0100, Bytes(4096, 0))));
	const auto path = folder.write("long.uef", file).string();
	const auto tape = std::make_shared<Storage::Tape::UEF>(path);
	// This budget is far larger than the tape's own limit, so it can't be what sets the result.
	// The cast comes before the shift because 1 << 40 doesn't fit an int.
	Storage::Tape::BudgetedTape budgeted(tape, uint64_t(1) << 40);

	const uint64_t own = analysis_serialiser(*tape, file.size())->pulses_before_limit();
	// If the compressed size alone were used, the two would be equal.
	EXPECT_NE(own, Storage::Tape::analysis_pulse_budget(file.size(), 160));
	EXPECT_EQ(analysis_serialiser(budgeted, file.size())->pulses_before_limit(), own);
}
