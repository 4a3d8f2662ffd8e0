/*
 * Builds small Commodore BASIC and machine-code programs in memory, wraps them as files, tape
 * recordings or disk images, and checks what the static analyser makes of them: entry addresses,
 * LOAD commands, machines, RAM banks and region. Bytes from basic() go into program() for direct
 * analysis, or through signal_of() to become TAP or CSW contents; vic20(), plus4() and banks()
 * then pick apart the resulting target list. Tests are mostly tables of cases, where an ASSERT
 * guards any pointer or optional used after it, so a failed one ends the whole table.
 */
#include "TestInputs.hpp"
#include "analyser/static/commodore/StaticAnalyser.hpp"

#include "CommodoreDiskImages.hpp"
#include "analyser/static/plus4/Target.hpp"
#include "analyser/static/vic20/Target.hpp"
#include "storage/tape/CommodoreSignal.hpp"

#include <gtest/gtest.h>

using namespace Analyser::Static;
using namespace Analyser::Static::Commodore;
using Bytes = std::vector<uint8_t>;

namespace {

// A BASIC listing at `start`: each line's text after its link and line number, then the end marker.
Bytes basic(uint16_t start, const std::vector<std::string> &lines) {
	Bytes bytes;
	for(size_t c = 0; c < lines.size(); c++) {
		// The link is the address of the next line: two link bytes, two line-number bytes, the
		// text and its closing zero. At 0x1001 with the five characters of PRINT it is 0x1001 + 0
		// + 4 + 5 + 1 = 0x100b. It must be worked out before this line's bytes are appended, as
		// bytes.size() gives the line's own start.
		const size_t link = start + bytes.size() + 4 + lines[c].size() + 1;
		// Line numbers run 10, 20, 30 with a high byte fixed at zero, so a listing can have 25
		// lines before the low byte wraps.
		bytes.insert(bytes.end(), {uint8_t(link), uint8_t(link >> 8), uint8_t(10 * (c + 1)), 0});
		bytes.insert(bytes.end(), lines[c].begin(), lines[c].end());
		bytes.push_back(0);
	}
	bytes.insert(bytes.end(), {0, 0});
	return bytes;
}
// BASIC's one-byte tokens. They are joined to digits with + because "\x9e4109" in one literal
// would take the digits into the hex escape.
const std::string SYS = "\x9e";
const std::string REM = "\x8f";

File program(uint16_t start, Bytes data, File::Type type = File::RelocatableProgram) {
	File file;
	file.starting_address = start;
	// The end is exclusive: five bytes at 0x1001 end at 0x1006. The size has to be read before
	// data is moved from below.
	file.ending_address = uint16_t(start + data.size());
	file.data = std::move(data);
	file.type = type;
	return file;
}

} // namespace

TEST(CommodoreAnalyser, MachineCodeFoundInPrograms) {
	struct Case {
		const char *name;
		File file;
		// No value means the file isn't analysed as a program; an empty list means it is BASIC
		// that calls no machine code.
		std::optional<std::vector<uint16_t>> addresses;
	};
	Bytes looping = basic(0x1001, {"PRINT", "GOTO 10"});
	// These two bytes sit where a third line's link would be, and 0x01, 0x10 is 0x1001 with the
	// low byte first. Following links until a zero would go round for ever here, so the analysis
	// has to notice the repeat.
	looping[looping.size() - 2] = 0x01; // The end marker links back to the first line.
	looping[looping.size() - 1] = 0x10;
	// Where the bytes don't form a listing, the load address itself is the expected entry point:
	// 0x00, 0x08 reads as a link to 0x0800, below 0x1001, so the answer is 0x1001. SYS arguments
	// are expected in listing order, and a space straight after the token gives 0 rather than
	// 4109.
	const Case cases[] = {
	    {"SYS and its number", program(0x1001, basic(0x1001, {SYS + "4109"})), std::vector<uint16_t>{4109}},
	    {"a space after SYS", program(0x1001, basic(0x1001, {SYS + " 4109"})), std::vector<uint16_t>{0}},
	    {"several lines, several SYSs",
	     program(0x1201, basic(0x1201, {"A=1", SYS + "8192:" + SYS + "49152", SYS + "9"})),
	     std::vector<uint16_t>{8192, 49152, 9}},
	    {"BASIC without SYS", program(0x1001, basic(0x1001, {"PRINT 1", "GOTO 10"})), std::vector<uint16_t>{}},
	    {"SYS after REM", program(0x1001, basic(0x1001, {REM + SYS + "123"})), std::vector<uint16_t>{}},
	    {"a link below the load address", program(0x1001, {0x00, 0x08, 0x0a, 0x00, 0x99, 0x00, 0x00, 0x00}),
	     std::vector<uint16_t>{0x1001}},
	    {"machine code", program(0x2000, {0x8d, 0x3f, 0xff, 0x60, 0xea, 0xea, 0xea}), std::vector<uint16_t>{0x2000}},
	    {"a listing that loops", program(0x1001, looping), std::vector<uint16_t>{}},
	    {"five bytes or fewer", program(0x1001, {1, 2, 3, 4, 5}), std::vector<uint16_t>{0x1001}},
	    {"a user file", program(0x4000, {1, 2}, File::User), std::vector<uint16_t>{0x4000}},
	    {"no data", program(0x1001, {}), std::nullopt},
	    {"a data file", program(0x1001, basic(0x1001, {SYS + "1"}), File::DataSequence), std::nullopt},
	    {"a relative file", program(0x1001, {}, File::Relative), std::nullopt},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto analysis = analyse_program(test.file);
		// Both must agree before the optional in the case is dereferenced below.
		ASSERT_EQ(analysis.has_value(), test.addresses.has_value());
		if(analysis) {
			EXPECT_EQ(analysis->machine_code_addresses, *test.addresses);
		}
	}
}

TEST(CommodoreAnalyser, LoadingCommands) {
	const auto plain = program(0x1001, basic(0x1001, {"PRINT"}));
	const auto with_sys = program(0x1001, basic(0x1001, {SYS + "4109"}));
	const auto data = program(0x1001, basic(0x1001, {SYS + "4109"}), File::DataSequence);
	EXPECT_EQ(loading_command(1, {plain}, false), L"LOAD\"\",1\nRUN\n");
	// The first file settles the command: with machine code in it, ",1" is added to load at the
	// file's own address. Swapping the two files, as in the next check, drops it.
	EXPECT_EQ(loading_command(8, {with_sys, plain}, true), L"LOAD\"*\",8,1\nRUN\n");
	EXPECT_EQ(loading_command(8, {plain, with_sys}, true), L"LOAD\"*\",8\nRUN\n");
	// The bytes contain a SYS, but a data sequence isn't analysed as a program, so no ",1"
	// follows.
	EXPECT_EQ(loading_command(1, {data}, false), L"LOAD\"\",1\nRUN\n");
}

namespace {

using Programs = std::vector<std::pair<uint16_t, Bytes>>;

// The recording of programs, at the lengths a program file plays with for the Vic-20 unless given others.
TapeFixtures::CommodoreSignal signal_of(const Programs &programs, uint16_t end_address = 0,
                                        TapeFixtures::CommodoreSignal::Lengths lengths = {}) {
	TapeFixtures::CommodoreSignal signal;
	signal.lengths = lengths;
	signal.leader(500);
	for(const auto &[start, data] : programs) {
		// A recorded program is two blocks, header first and then contents. A nonzero end_address
		// replaces the computed end in every header without changing the data, so a tape can claim
		// a long program while holding a few bytes.
		signal.block(TapeFixtures::CommodoreSignal::header(
		    1, start, end_address ? end_address : uint16_t(start + data.size()), "GAME"));
		signal.block(data);
	}
	return signal;
}

// A tape holding programs, as a TAP file naming `machine`.
Bytes tape_of(uint8_t machine, const Programs &programs, uint16_t end_address = 0) {
	return TapeFixtures::commodore_tap(signal_of(programs, end_address).pulses, machine);
}

// A real Vic-20's recording of programs, as a TAP file or a CSW.
Bytes vic20_tap_of(const Programs &programs) {
	return TapeFixtures::commodore_tap(signal_of(programs, 0, TapeFixtures::CommodoreSignal::Vic20Recording).pulses, 1);
}
// A CSW is given no machine number, unlike the TAP above, so the cases below expect the same
// recording to suit the Plus/4 too.
Bytes vic20_csw_of(const Programs &programs) {
	return TapeFixtures::commodore_csw(signal_of(programs, 0, TapeFixtures::CommodoreSignal::Vic20Recording).pulses);
}

// Gives the first Vic-20 target, or null if there is none. The pointer belongs to the list and is
// valid only while that lives; the cast relies on the machine field matching the target's real
// type.
const Vic20Target *vic20(const TargetList &targets) {
	for(const auto &target : targets) {
		if(target->machine == Analyser::Machine::Vic20) return static_cast<const Vic20Target *>(target.get());
	}
	return nullptr;
}
const Plus4Target *plus4(const TargetList &targets) {
	for(const auto &target : targets) {
		if(target->machine == Analyser::Machine::Plus4) return static_cast<const Plus4Target *>(target.get());
	}
	return nullptr;
}

// The order is banks 0, 1, 2, 3 and 5, with no bank 4, so the last element of an expected list
// stands for bank 5.
std::vector<bool> banks(const Vic20Target &target) {
	const auto &ram = target.enabled_ram;
	return {ram.bank0, ram.bank1, ram.bank2, ram.bank3, ram.bank5};
}

} // namespace

// Files through media gathering to targets: which machines, which memory, what is typed.
TEST(CommodoreAnalyser, TargetsForFiles) {
	TemporaryDirectory directory;
	const std::vector<bool> none(5, false), bank0 = {true, false, false, false, false}, all(5, true);
	// SYS 4109 is 0x100d, the first byte after this listing: the line takes ten bytes from 0x1001
	// and the end marker sits at 0x100b and 0x100c. In the same way 4621 fits a listing at 0x1201
	// and 1037 one at 0x0401.
	const Bytes with_sys = basic(0x1001, {SYS + "4109"});
	const Bytes ted = {0x8d, 0x3f, 0xff, 0x60, 0xea, 0xea, 0xea, 0xea}; // STA $FF3F

	struct Case {
		const char *name;
		std::string file_name;
		Bytes contents;
		bool has_vic20, has_plus4;
		std::vector<bool> banks = {};
		std::wstring command = L"";
		// Left empty, the Plus/4's command isn't checked, even where has_plus4 is true.
		std::wstring plus4_command = L""; // when the Plus/4 is offered a program to load
	};
	auto prg = basic(0x1001, {"PRINT"});
	// A program file opens with its load address, low byte first. It has to match the start given
	// to basic(), or the links would point elsewhere.
	prg.insert(prg.begin(), {0x01, 0x10});
	auto expanded_prg = basic(0x1201, {SYS + "4621"});
	expanded_prg.insert(expanded_prg.begin(), {0x01, 0x12});
	auto ted_prg = ted;
	ted_prg.insert(ted_prg.begin(), {0x01, 0x10});
	const Case cases[] = {
	    // A program file is for either machine's deck, each loading it with the command it would type for a
	    // file for it alone: the Vic-20 loads BASIC to wherever its expansion puts BASIC.
	    {"a BASIC program file", "game.prg", prg, true, true, none, L"LOAD\"\",1\nRUN\n", L"LOAD\"\",1,1\nRUN\n"},
	    {"a program file for the expanded Vic-20", "big.prg", expanded_prg, true, true, all, L"LOAD\"\",1,1\nRUN\n",
	     L"LOAD\"\",1,1\nRUN\n"},
	    {"a program file that uses the TED", "ted.prg", ted_prg, false, true, {}, L"", L"LOAD\"\",1,1\nRUN\n"},
	    {"a Commodore 64 tape is for neither", "c64.tap", tape_of(0, {{0x0801, with_sys}}), false, false},
	    {"a Vic-20 tape", "vic.tap", tape_of(1, {{0x1001, with_sys}}), true, false, none, L"LOAD\"\",1,1\nRUN\n"},
	    {"a Vic-20 tape at a real Vic-20's lengths", "vic.tap", vic20_tap_of({{0x1001, with_sys}}), true, false, none,
	     L"LOAD\"\",1,1\nRUN\n"},
	    {"a recording of a real Vic-20's tape", "vic.csw", vic20_csw_of({{0x1001, with_sys}}), true, true, none,
	     L"LOAD\"\",1,1\nRUN\n"},
	    {"a tape for the 3KB expansion", "any.tap", tape_of(7, {{0x0401, basic(0x0401, {SYS + "1037"})}}), true, true,
	     bank0, L"LOAD\"\",1,1\nRUN\n"},
	    {"a tape for the full expansion", "any.tap", tape_of(7, {{0x1201, basic(0x1201, {"PRINT"})}}), true, true, all,
	     L"LOAD\"\",1\nRUN\n"},
	    {"an unexpanded machine's tape", "any.tap", tape_of(7, {{0x1001, with_sys}}), true, true, none,
	     L"LOAD\"\",1,1\nRUN\n"},
	    {"a program too long for the Vic-20", "any.tap", tape_of(7, {{0x1001, with_sys}}, 0x8000), false, true},
	    {"a program that uses the TED", "any.tap", tape_of(7, {{0x1001, with_sys}, {0x2000, ted}}), false, true},
	    {"not a tape", "any.tap", Bytes(100, 0x11), false, false},
	};
	// Several cases share a file name, so each writes its contents just before they are analysed.
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto path = directory.write(test.file_name, test.contents);
		const auto targets = GetTargets(path.string());
		const auto *const vic = vic20(targets);
		ASSERT_EQ(vic != nullptr, test.has_vic20);
		ASSERT_EQ(plus4(targets) != nullptr, test.has_plus4);
		if(vic) {
			EXPECT_EQ(banks(*vic), test.banks);
			EXPECT_EQ(vic->load_command, test.command);
			EXPECT_EQ(vic->media.tapes.size(), 1u);
			EXPECT_FALSE(vic->has_c1540);
			EXPECT_EQ(vic->region, Vic20Target::Region::European);
		}
		// When both machines fit, the Vic-20 has to be offered first.
		if(vic && plus4(targets)) {
			EXPECT_EQ(targets.front().get(), vic);
		}
		// Cases that give this command also set has_plus4, so the assertion above has already
		// ruled out a null pointer.
		if(!test.plus4_command.empty()) {
			EXPECT_EQ(plus4(targets)->load_command, test.plus4_command);
			EXPECT_EQ(plus4(targets)->media.tapes.size(), 1u);
		}
	}
}

TEST(CommodoreAnalyser, TargetsForADisk) {
	using namespace CommodoreDiskImages;
	if(!have_cc1541()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "cc1541 (Debian package cc1541) is needed to make the disk";
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		Bytes first;
		std::wstring command;
	};
	// Both start at 0x1201, where BASIC lies on the fully expanded Vic-20. The second file on the
	// disk loads at 0x1001, yet five enabled banks are expected, so the first file decides.
	Bytes with_sys = basic(0x1201, {SYS + "4621"}), plain = basic(0x1201, {"PRINT"});
	with_sys.insert(with_sys.begin(), {0x01, 0x12});
	plain.insert(plain.begin(), {0x01, 0x12});
	const Case cases[] = {
	    {"a program with machine code", with_sys, L"LOAD\"*\",8,1\nRUN\n"},
	    {"a BASIC program", plain, L"LOAD\"*\",8\nRUN\n"},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		directory.write("first.bin", test.first);
		directory.write("second.bin", program(0x1001, 100));
		// Clears the previous case's image so that cc1541 starts afresh; on the first pass there
		// is nothing to remove, which isn't an error.
		std::filesystem::remove(directory / "game.d64");
		ASSERT_TRUE(make_image(directory, "-f first -w first.bin -f second -w second.bin", "game.d64"));

		const auto targets = GetTargets((directory / "game.d64").string());
		ASSERT_EQ(targets.size(), 2u);
		const auto *const vic = vic20(targets);
		ASSERT_TRUE(vic);
		EXPECT_EQ(targets.front().get(), vic);
		EXPECT_EQ(banks(*vic), std::vector<bool>(5, true));
		EXPECT_EQ(vic->load_command, test.command);
		EXPECT_TRUE(vic->has_c1540);
		EXPECT_EQ(vic->media.disks.size(), 1u);
		const auto *const plus = plus4(targets);
		ASSERT_TRUE(plus);
		EXPECT_TRUE(plus->has_c1541);
		// From disk the Plus/4 is expected to type the same command as the Vic-20, whereas a plain
		// BASIC program file on tape gives it an extra ",1".
		EXPECT_EQ(plus->load_command, test.command);
	}
}

TEST(CommodoreAnalyser, FileNameTags) {
	TapeFixtures::CommodoreSignal signal;
	// A program at 0x1001 needs no expansion, so any bank enabled below comes from the name.
	signal.program(0x1001, basic(0x1001, {"PRINT"}));
	Media media;
	media.tapes.push_back(signal.tape());

	using Region = Vic20Target::Region;
	struct Case {
		std::string name;
		std::vector<bool> banks;
		Region region;
	};
	// Tags are two-character pairs after the underscore, in either case: b1b2tn enables banks 1
	// and 2 and picks American. Unknown pairs and a lone trailing character are passed over, so
	// xxb2 still gives bank 2 and b0b gives bank 0. A tag in a folder's name doesn't count, while
	// ntsc is recognised at the start of a name.
	const Case cases[] = {
	    {"game_b1b2tn.tap", {false, true, true, false, false}, Region::American},
	    {"game_tp.tap", {false, false, false, false, false}, Region::European},
	    {"game_b3.prg", {false, false, false, true, false}, Region::European},
	    {"ntsc_game.d64", {false, false, false, false, false}, Region::American},
	    {"GAME_B0B5.TAP", {true, false, false, false, true}, Region::European},
	    {"game_.tap", {false, false, false, false, false}, Region::European},
	    {"game_b0b.tap", {true, false, false, false, false}, Region::European},
	    {"game_xxb2.tap", {false, false, true, false, false}, Region::European},
	    {"folder_b1/game.tap", {false, false, false, false, false}, Region::European},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		// The media is passed in directly, so the name is just text and no such file has to exist.
		const auto targets = Commodore::GetTargets(media, test.name, TargetPlatform::Vic20, true);
		ASSERT_EQ(targets.size(), 1u);
		const auto &vic = static_cast<const Vic20Target &>(*targets.front());
		EXPECT_EQ(banks(vic), test.banks);
		EXPECT_EQ(vic.region, test.region);
	}

	// Without media, the name says nothing.
	const auto targets = Commodore::GetTargets(Media{}, "game_b1tn.tap", TargetPlatform::Vic20, false);
	ASSERT_EQ(targets.size(), 1u);
	EXPECT_EQ(banks(static_cast<const Vic20Target &>(*targets.front())), std::vector<bool>(5, false));
}

namespace {

// A tape that never ends: leader tone for ever.
class EndlessTape : public Storage::Tape::Tape {
	using Pulse = Storage::Tape::Tape::Pulse;

public:
	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>();
	}

private:
	class Serialiser : public Storage::Tape::FormatSerialiser {
	public:
		Pulse get_next_pulse() override {
			// Flipping before use makes a new serialiser's first pulse high.
			high_ = !high_;
			// Every half-wave lasts 179 microseconds, a steady tone of about 2.8 kHz that never
			// forms a header or data.
			return Pulse(high_ ? Pulse::High : Pulse::Low, Storage::Time(179, 1'000'000));
		}
		void reset() override {}
		// Code that listens until the tape ends would never return, so any limit has to come from
		// the analyser. If that limit were lost, the test below would hang rather than fail.
		bool is_at_end() const override { return false; }

	private:
		bool high_ = false;
	};
};

} // namespace

// Looking at a tape costs no more than a real tape could hold, however long the file says it runs.
TEST(CommodoreAnalyser, TapesAreHeardForABoundedTime) {
	Media media;
	media.tapes.push_back(std::make_shared<EndlessTape>());
	const auto targets = Commodore::GetTargets(media, "endless.tap", TargetPlatform::Vic20, false);
	ASSERT_EQ(targets.size(), 1u);
	// A target is still expected for the requested platform, but with nothing to type, as no
	// program was found.
	EXPECT_TRUE(static_cast<const Vic20Target &>(*targets.front()).load_command.empty());
}
