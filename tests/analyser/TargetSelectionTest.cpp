/*
 * Checks which machine is chosen for a disk image, a host file or a set of media, and how the
 * target is then configured. Some tests write a patched file and go through GetTargets, as a
 * user's file would; others hand Media straight to one machine's analyser, with TrackZeroDisk
 * standing in for a real disk. The FAT volume tests come first because the Enterprise load command
 * depends on the directory they read. The last tests cover input that yields no targets and the
 * order in which several targets are ranked.
 */
#include "TemporaryDirectory.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/enterprise/StaticAnalyser.hpp"
#include "analyser/static/enterprise/Target.hpp"
#include "analyser/static/fat12/FAT.hpp"
#include "analyser/static/fat12/StaticAnalyser.hpp"
#include "analyser/static/macintosh/StaticAnalyser.hpp"
#include "analyser/static/macintosh/Target.hpp"
#include "analyser/static/pccompatible/StaticAnalyser.hpp"
#include "analyser/static/pccompatible/Target.hpp"
#include "storage/FileBundle/LocalFSFileBundle.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace Analyser::Static;
namespace TP = TargetPlatform;

namespace {

using Bytes = std::vector<uint8_t>;

// A 720K disk formatted by mtools (mformat -f 720), holding GAME.COM, README.TXT and a hidden LOADER.BAS;
// its root directory starts at sector 7, after the boot sector and two three-sector FATs. Entry 0 is the
// volume label, then GAME.COM, LOADER.BAS and README.TXT.
const std::string exdos_fixture = std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser/fixtures/exdos-720k.img";
constexpr size_t RootDirectory = 7 * 512;
// Directory entries are 32 bytes long, so entry(2), LOADER.BAS, is at 3584 + 64 = 3648. Within an
// entry the name is at byte 0, the extension at 8 and the attributes at 11.
size_t entry(int index) { return RootDirectory + size_t(index) * 32; }

Bytes fixture() { return TemporaryDirectory::read(exdos_fixture); }

// Copies the characters without their terminator, so the bytes after them keep their values. The
// text must fit inside `bytes`, which does not grow.
void put_text(Bytes &bytes, size_t offset, const char *text) { std::memcpy(&bytes[offset], text, std::strlen(text)); }

// A wrong result is recorded as a failure and an empty target returned, so the caller can go on
// comparing fields without reading a missing element. Otherwise the reference points into
// `targets` and must not outlive that list. The machine is checked first because the static_cast
// checks nothing.
const Enterprise::Target &enterprise(const TargetList &targets) {
	static const Enterprise::Target none;
	if(targets.size() != 1 || targets[0]->machine != Analyser::Machine::Enterprise) {
		ADD_FAILURE() << "expected one Enterprise target, got " << targets.size();
		return none;
	}
	return static_cast<const Enterprise::Target &>(*targets[0]);
}

} // namespace

TEST(FATVolume, ReadsTheParameterBlockFATAndRootDirectory) {
	auto media = GetMedia(exdos_fixture);
	ASSERT_EQ(media.disks.size(), 1u);
	const auto volume = Storage::Disk::FAT::GetVolume(media.disks[0]);
	ASSERT_TRUE(volume);

	EXPECT_EQ(volume->bytes_per_sector, 512);
	EXPECT_EQ(volume->sectors_per_cluster, 2);
	EXPECT_EQ(volume->reserved_sectors, 1);
	EXPECT_EQ(volume->fat_copies, 2);
	EXPECT_EQ(volume->total_sectors, 1440);
	EXPECT_EQ(volume->sectors_per_fat, 3);
	EXPECT_EQ(volume->sectors_per_track, 9);
	EXPECT_EQ(volume->heads, 2);
	EXPECT_TRUE(volume->correct_signature);
	// The boot sector, two FATs of three sectors and a root directory of seven: the data starts at
	// sector 14.
	EXPECT_EQ(volume->first_data_sector, 1 + 2 * 3 + 7);

	// Three sectors of twelve-bit entries; the first carries the media byte; each file fits one cluster.
	ASSERT_EQ(volume->fat.size(), 1024u);
	EXPECT_EQ(volume->fat[0], 0xff9);
	EXPECT_EQ(volume->fat[1], 0xfff);

	const struct {
		const char *name, *extension;
		uint8_t attributes;
		uint32_t size;
	} expected[] = {
	    {"EXDOSDIS", "K", 0x08, 0},
	    {"GAME", "COM", 0x20, 9},
	    {"LOADER", "BAS", 0x22, 13},
	    {"README", "TXT", 0x20, 5},
	};
	ASSERT_EQ(volume->root_directory.size(), std::size(expected));
	for(size_t c = 0; c < std::size(expected); c++) {
		const auto &file = volume->root_directory[c];
		EXPECT_EQ(file.name, expected[c].name);
		EXPECT_EQ(file.extension, expected[c].extension);
		EXPECT_EQ(file.attributes, expected[c].attributes) << file.name;
		EXPECT_EQ(file.size, expected[c].size) << file.name;
		// The label at index 0 has no data, so only the real files are followed into the FAT.
		// 0xfff ends a chain, here at the file's first cluster.
		if(c) {
			ASSERT_LT(file.starting_cluster, volume->fat.size());
			EXPECT_EQ(volume->fat[file.starting_cluster], 0xfff) << file.name;
		}
	}
}

TEST(FATVolume, DirectoriesSkipDeletedEntriesAndEndAtAnUnusedOne) {
	Bytes bytes(32 * 4, 0);
	// The tab pads the eight-character name and the carriage return the extension, so both must be
	// trimmed like spaces. The last space falls on byte 11 and is replaced by the attributes on
	// the next line, so the order of the two matters.
	put_text(bytes, 0, "A\t      B \r ");
	bytes[11] = 0x02;
	// Fills bytes 22 to 31 with time, date, first cluster and size, low byte first: 34 12 is read
	// as 0x1234, and 04 03 02 01 as 0x01020304.
	const uint8_t stamps[] = {0x34, 0x12, 0x78, 0x56, 0x03, 0x00, 0x04, 0x03, 0x02, 0x01};
	std::memcpy(&bytes[22], stamps, sizeof(stamps));
	// 0xe5 as first byte marks a deleted entry. The literal is in two parts because D and E are
	// hex digits, and would otherwise be taken as part of the escape.
	put_text(bytes, 32,
	         "\xe5"
	         "DELETEDTXT");
	put_text(bytes, 64, "LAST    BAS");
	// Starts at byte 97, so byte 96, the first of the fourth entry, stays zero. That zero ends the
	// directory, whatever follows it.
	put_text(bytes, 128 - 32 + 1, "NEVER"); // After the unused entry.
	bytes.resize(bytes.size() + 20, 'X');   // A ragged tail is no entry.

	const auto files = Storage::Disk::FAT::GetDirectory(bytes);
	ASSERT_EQ(files.size(), 2u);
	EXPECT_EQ(files[0].name, "A");
	EXPECT_EQ(files[0].extension, "B");
	EXPECT_EQ(files[0].attributes, 0x02);
	EXPECT_EQ(files[0].time, 0x1234);
	EXPECT_EQ(files[0].date, 0x5678);
	EXPECT_EQ(files[0].starting_cluster, 3);
	EXPECT_EQ(files[0].size, 0x01020304u);
	EXPECT_EQ(files[1].name, "LAST");
	EXPECT_EQ(files[1].extension, "BAS");
}

TEST(EnterpriseAnalyser, DiskCommandComesFromTheRootDirectory) {
	const struct {
		const char *name;
		// Changes one thing in a fresh copy of the fixture. It is a plain function pointer, so the
		// lambdas below cannot capture anything.
		void (*patch)(Bytes &);
		std::wstring command;
	} cases[] = {
	    {"one visible program", [](Bytes &) {}, L"run \"GAME.COM\"\n"},
	    {"two visible programs", [](Bytes &bytes) { bytes[entry(2) + 11] = 0x20; }, L":dir\n"},
	    {"no visible program", [](Bytes &bytes) { bytes[entry(1) + 11] = 0x22; }, L":dir\n"},
	    {"lower-case extension", [](Bytes &bytes) { put_text(bytes, entry(1), "game    cOm"); }, L"run \"game.cOm\"\n"},
	    {"EXDOS.INI", [](Bytes &bytes) { put_text(bytes, entry(3), "EXDOS   INI"); }, L""},
	    {"hidden exdos.ini",
	     [](Bytes &bytes) {
		     put_text(bytes, entry(3), "exdos   ini");
		     bytes[entry(3) + 11] = 0x02;
	     },
	     L""},
	    {"empty directory", [](Bytes &bytes) { bytes[entry(0)] = 0x00; }, L":dir\n"},
	    {"FAT running off the disk", [](Bytes &bytes) { bytes[23] = 0x08; }, L""},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Bytes image = fixture();
		test.patch(image);
		TemporaryDirectory folder;
		const auto targets = GetTargets(folder.write("exdos.img", image).string());
		const auto &target = enterprise(targets);
		EXPECT_EQ(target.load_command, test.command);
		EXPECT_EQ(target.dos, Enterprise::Target::DOS::EXDOS);
		EXPECT_EQ(target.basic_version, Enterprise::Target::BASICVersion::Any);
		EXPECT_EQ(target.model, Enterprise::Target::Model::Enterprise128);
		ASSERT_EQ(target.media.disks.size(), 1u);
	}
}

// A file runs if its second byte is 4 or 5 and the length in bytes 2 and 3 fits after a 16-byte
// header. The samples are 20 bytes long, so a length of 4 ends exactly at the end of the file and
// 5 is one too many.
TEST(EnterpriseAnalyser, HostFilesRunWhenTheirHeaderSaysSo) {
	const struct {
		const char *name;
		Bytes contents;
		bool runs;
	} cases[] = {
	    {"machine code", {0x00, 0x05, 0x04, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, true},
	    {"BASIC", {0x00, 0x04, 0x04, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, true},
	    {"another type", {0x00, 0x06, 0x04, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false},
	    {"length past the end", {0x00, 0x05, 0x05, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false},
	    {"too short for a header", {0x00, 0x05}, false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto targets = GetTargets(folder.write("PROGRAM.COM", test.contents).string());
		if(!test.runs) {
			EXPECT_TRUE(targets.empty());
			continue;
		}
		const auto &target = enterprise(targets);
		// The command names the device without a file name, so it is the same whatever the host
		// file is called.
		EXPECT_EQ(target.load_command, L"run \"file:\"\n");
		EXPECT_EQ(target.dos, Enterprise::Target::DOS::None);
		EXPECT_EQ(target.media.file_bundles.size(), 1u);
	}

	// A bundle whose key file isn't there is dropped, not thrown over.
	TemporaryDirectory folder;
	// The two macros check different things: the outer one that nothing is thrown, the inner one
	// that the list is empty.
	EXPECT_NO_THROW(EXPECT_TRUE(GetTargets((folder / "MISSING.BAS").string()).empty()));

	// A bundle opened on a directory has no key file; it is kept, with nothing to type.
	Media media;
	media.file_bundles.push_back(std::make_shared<Storage::FileBundle::LocalFSFileBundle>(folder.root()));
	// Goes straight to the Enterprise analyser, because the bundle is made here from a directory
	// rather than found from a file name.
	const auto targets = Enterprise::GetTargets(media, "", TP::Enterprise, true);
	EXPECT_EQ(enterprise(targets).load_command, L"");
	EXPECT_TRUE(Enterprise::GetTargets(Media{}, "", TP::Enterprise, true).empty());
}

namespace {

// A disk of 80 tracks on one side whose track 0 holds the sectors given and every other track nothing.
class TrackZeroDisk : public Storage::Disk::Disk {
public:
	explicit TrackZeroDisk(std::vector<Storage::Encodings::MFM::Sector> sectors, int tracks = 80)
	    : sectors_(std::move(sectors)), tracks_(tracks) {}

	// The track count is a parameter because the FAT12 analyser looks at it: the same nine sectors
	// count as a PC disk with 40 tracks and as an Enterprise one with 80.
	Storage::Disk::HeadPosition get_maximum_head_position() override { return Storage::Disk::HeadPosition(tracks_); }
	int get_head_count() override { return heads; }
	std::shared_ptr<Storage::Disk::Track> get_track_at_position(Storage::Disk::Track::Address address) override {
		// Any address other than head 0, track 0 gives null, so an analyser that looks further
		// finds no track there. The track is encoded anew from sectors_ at each request, in double
		// density.
		if(address.head || address.position.as_int()) return nullptr;
		return Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors_);
	}
	void set_track_at_position(Storage::Disk::Track::Address, const std::shared_ptr<Storage::Disk::Track> &) override {}
	void flush_tracks() override {}
	bool get_is_read_only() override { return true; }
	bool tracks_differ(Storage::Disk::Track::Address lhs, Storage::Disk::Track::Address rhs) override {
		return lhs != rhs;
	}
	bool represents(const std::string &) override { return false; }
	bool has_written() override { return false; }

	// Public so that a test can make the disk double-sided after construction, as the Macintosh
	// test does. It changes only the head count: the second side still has no tracks.
	int heads = 1;

private:
	std::vector<Storage::Encodings::MFM::Sector> sectors_;
	int tracks_;
};

// Makes sectors numbered first to last, all on track 0, side 0. If last is below first there are
// none, which is how an unformatted track is described below.
std::vector<Storage::Encodings::MFM::Sector> sectors(int first, int last, const char *boot_text = "") {
	std::vector<Storage::Encodings::MFM::Sector> result;
	for(int number = first; number <= last; number++) {
		auto &sector = result.emplace_back();
		sector.address = {0, 0, uint8_t(number)};
		// The size is a power-of-two code, 128 << 2 = 512 bytes, and must agree with the 512
		// samples added next.
		sector.size = 2;
		sector.samples.emplace_back(512, 0);
		// Byte 3 follows the boot sector's jump instruction and is where a formatting system puts
		// its name. The text can be at most 512 - 3 = 509 characters.
		if(number == 1) std::memcpy(&sector.samples[0][3], boot_text, std::strlen(boot_text));
	}
	return result;
}

// An empty optional means that the analyser offered no target at all, which is a different answer
// from choosing either machine.
std::optional<Analyser::Machine> fat12_choice(std::shared_ptr<Storage::Disk::Disk> disk) {
	Media media;
	media.disks.push_back(std::move(disk));
	const auto targets = FAT12::GetTargets(media, "disk.img", TP::FAT12, true);
	if(targets.empty()) return std::nullopt;
	EXPECT_EQ(targets.size(), 1u);
	return targets[0]->machine;
}

} // namespace

TEST(FAT12Analyser, TheBootSectorTellsAPCDiskFromAnEnterpriseOne) {
	using Machine = Analyser::Machine;
	const struct {
		const char *name;
		std::shared_ptr<Storage::Disk::Disk> disk;
		std::optional<Machine> machine;
	} cases[] = {
	    {"no DOS messages", std::make_shared<TrackZeroDisk>(sectors(1, 9)), Machine::Enterprise},
	    {"MS-DOS's name", std::make_shared<TrackZeroDisk>(sectors(1, 9, "MSDOS5.0")), Machine::PCCompatible},
	    {"no system", std::make_shared<TrackZeroDisk>(sectors(1, 9, "Non-System disk or disk error")),
	     Machine::PCCompatible},
	    {"insert a system", std::make_shared<TrackZeroDisk>(sectors(1, 9, "Insert a SYSTEM disk")),
	     Machine::PCCompatible},
	    {"40 tracks", std::make_shared<TrackZeroDisk>(sectors(1, 9), 40), Machine::PCCompatible},
	    {"eleven sectors", std::make_shared<TrackZeroDisk>(sectors(1, 11)), Machine::PCCompatible},
	    {"unformatted track 0", std::make_shared<TrackZeroDisk>(sectors(1, 0)), Machine::PCCompatible},
	    {"no sector 1", std::make_shared<TrackZeroDisk>(sectors(2, 10)), std::nullopt},
	};
	for(const auto &test : cases) {
		EXPECT_EQ(fat12_choice(test.disk), test.machine) << test.name;
	}
	EXPECT_TRUE(FAT12::GetTargets(Media{}, "", TP::FAT12, true).empty());

	// A PC target runs the disk on the default PC.
	Media media;
	media.disks.push_back(std::make_shared<TrackZeroDisk>(sectors(1, 9), 40));
	const auto targets = FAT12::GetTargets(media, "", TP::FAT12, true);
	ASSERT_EQ(targets.size(), 1u);
	const auto &pc = static_cast<const PCCompatible::Target &>(*targets[0]);
	EXPECT_EQ(pc.adaptor, PCCompatible::Target::VideoAdaptor::CGA);
	EXPECT_EQ(pc.model, PCCompatible::Model::TurboXT);
	// The disks are shared pointers, so equality here means the same disk objects and not merely
	// equal contents.
	EXPECT_EQ(pc.media.disks, media.disks);
	EXPECT_TRUE(PCCompatible::GetTargets(Media{}, "", TP::PCCompatible, true).empty());
}

TEST(FAT12Analyser, WholeFilesGoWhereTheirBootSectorsSay) {
	// The mtools boot sector carries no MS-DOS message: an Enterprise disk.
	EXPECT_EQ(enterprise(GetTargets(exdos_fixture)).load_command, L"run \"GAME.COM\"\n");

	// One look at the file gives both its media and its targets, the targets holding those very media,
	// so that whoever asked need not open the file again.
	const Analysis analysis = Analyse(exdos_fixture);
	ASSERT_EQ(analysis.media.disks.size(), 1u);
	ASSERT_FALSE(analysis.targets.empty());
	EXPECT_EQ(analysis.targets.front()->media.disks, analysis.media.disks);

	Bytes image = fixture();
	// Offset 0x60 is inside the boot sector but away from the name field at byte 3, so the message
	// has to be searched for. The rest of the image is the fixture that was just taken for an
	// Enterprise disk.
	put_text(image, 0x60, "Insert a SYSTEM disk");
	TemporaryDirectory folder;
	auto targets = GetTargets(folder.write("dos.img", image).string());
	ASSERT_EQ(targets.size(), 1u);
	EXPECT_EQ(targets[0]->machine, Analyser::Machine::PCCompatible);

	// A high-density disk shows no double-density sectors: a PC disk.
	Bytes high(1474560, 0);
	// The length is given as 17 because the data has zeros in it: put_text measures with strlen
	// and would stop at the first byte.
	std::memcpy(high.data() + 11, "\x00\x02\x01\x01\x00\x02\xe0\x00\x40\x0b\xf0\x09\x00\x12\x00\x02\x00", 17);
	targets = GetTargets(folder.write("high.img", high).string());
	ASSERT_EQ(targets.size(), 1u);
	EXPECT_EQ(targets[0]->machine, Analyser::Machine::PCCompatible);

	// So does a 360K PC boot disk, through the PC booter.
	targets = GetTargets(folder.write("boot.img", Bytes(368640, 0xf6)).string());
	ASSERT_EQ(targets.size(), 1u);
	EXPECT_EQ(targets[0]->machine, Analyser::Machine::PCCompatible);
}

TEST(MacintoshAnalyser, ModelFollowsTheMedia) {
	using Model = Macintosh::Target::Model;
	// Returns an empty optional when there is no target. The checks on the media run in every
	// call, so each case below also shows that the disks are passed on unchanged.
	const auto model_for = [](const Media &media, bool confident) -> std::optional<Model> {
		const auto targets = Macintosh::GetTargets(media, "", TP::Macintosh, confident);
		if(targets.empty()) return std::nullopt;
		EXPECT_EQ(targets.size(), 1u);
		EXPECT_EQ(targets[0]->media.disks, media.disks);
		return static_cast<const Macintosh::Target &>(*targets[0]).model;
	};

	auto single = std::make_shared<TrackZeroDisk>(sectors(1, 9));
	auto dual = std::make_shared<TrackZeroDisk>(sectors(1, 9));
	dual->heads = 2;

	Media one_side, both_sides, mixed;
	one_side.disks = {single};
	both_sides.disks = {dual};
	mixed.disks = {single, dual};
	EXPECT_EQ(model_for(one_side, false), Model::Mac512k);
	EXPECT_EQ(model_for(both_sides, false), Model::MacPlus);
	// One double-sided disk is enough to choose the Mac Plus, even when the first disk in the list
	// is single-sided.
	EXPECT_EQ(model_for(mixed, false), Model::MacPlus);
	// Without media the last argument decides: when it is true an empty machine is still offered,
	// and when it is false nothing is.
	EXPECT_EQ(model_for(Media{}, true), Model::Mac512k);
	EXPECT_EQ(model_for(Media{}, false), std::nullopt);
}

TEST(TargetSelection, FilesNothingRecognisesGiveNoTargets) {
	TemporaryDirectory folder;
	// The names cover no extension, an unknown one, known ones and a name that is only an
	// extension. At 1000 bytes the file is far too short for the 49179 of a 48K SNA, so a known
	// extension alone must not produce a target.
	for(const char *name : {"game", "game.xyz", "game.sna", ".img", "short.img"}) {
		EXPECT_TRUE(GetTargets(folder.write(name, Bytes(1000, 0x4e)).string()).empty()) << name;
	}
	// A file that isn't there gives an empty list here, unlike load_sna, which throws.
	EXPECT_TRUE(GetTargets((folder / "absent.img").string()).empty());
}

TEST(TargetSelection, RankingIsStableByConfidence) {
	// Three machines share 0.5, added in the order Enterprise, PC, Macintosh with others between
	// them. They must come out in that same order, which an unstable sort would not guarantee.
	const std::pair<Analyser::Machine, float> made[] = {
	    {Analyser::Machine::Enterprise, 0.5f},   {Analyser::Machine::MSX, 0.6f},
	    {Analyser::Machine::PCCompatible, 0.5f}, {Analyser::Machine::ColecoVision, 0.999969482421875f},
	    {Analyser::Machine::Oric, 0.2f},         {Analyser::Machine::Macintosh, 0.5f},
	};
	TargetList targets;
	for(const auto &[machine, confidence] : made) {
		targets.push_back(std::make_unique<Target>(machine));
		targets.back()->confidence = confidence;
	}
	RankTargets(targets);

	std::vector<Analyser::Machine> order;
	for(const auto &target : targets)
		order.push_back(target->machine);
	EXPECT_EQ(order, (std::vector<Analyser::Machine>{Analyser::Machine::ColecoVision, Analyser::Machine::MSX,
	                                                 Analyser::Machine::Enterprise, Analyser::Machine::PCCompatible,
	                                                 Analyser::Machine::Macintosh, Analyser::Machine::Oric}));
}
