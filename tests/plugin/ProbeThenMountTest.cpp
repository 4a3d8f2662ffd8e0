// Identification and mounting agree: for a file of every format that media analysis reads, the verdict
// names a core and a bay of the kind the medium is, and a session of that core takes the file in that bay.

#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "analyser/acorn/AcornDiscs.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/DSKBuilder.hpp"
#include "storage/disk/MacintoshImageBuilder.hpp"
#include "storage/disk/OricMFMImages.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"
#include "storage/tape/AcornTapes.hpp"
#include "storage/tape/CoCoTapes.hpp"
#include "storage/tape/CommodoreSignal.hpp"
#include "storage/tape/MSXCASFixtures.hpp"
#include "storage/tape/OricTapes.hpp"
#include "storage/tape/ThomsonTapes.hpp"
#include "storage/tape/ZX8081Programs.hpp"

#include "plugin/CoreCatalogue.hpp"
#include "plugin/MediaAutodetect.hpp"
#include "session/MediaFiles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace probe_then_mount {

using Bytes = std::vector<uint8_t>;

// The first argument is taken by value and extended, so the caller's bytes stay as they were.
Bytes joined(Bytes lhs, const Bytes &rhs) {
	lhs.insert(lhs.end(), rhs.begin(), rhs.end());
	return lhs;
}

Bytes patterned(size_t size) {
	Bytes bytes(size);
	// The values run from 1 to 251 and start again, so there is no zero byte. As 251 shares no
	// factor with a power of two, blocks of 256 bytes or more differ from their neighbours and do
	// not look like mirrored memory.
	for(size_t c = 0; c < size; c++)
		bytes[c] = uint8_t(c % 251 + 1);
	return bytes;
}

Bytes with(Bytes bytes, size_t offset, const std::string &text) {
	// Overwrites bytes in place and never grows the vector, so offset plus length must lie within
	// it. A text with zero bytes needs its length given explicitly, or it would end at the first
	// of them.
	std::memcpy(&bytes[offset], text.data(), text.size());
	return bytes;
}

// A ZX Spectrum tape block: its length, the flag and data, and their check byte.
Bytes spectrum_block(Bytes data) {
	uint8_t check = 0;
	for(const uint8_t byte : data)
		check ^= byte;
	// The check byte is the exclusive or of the flag and data. It must be added before the length
	// is taken, because the length counts it: the program block of one flag, 8 bytes and a check
	// gets 10, 0.
	data.push_back(check);
	return joined({uint8_t(data.size()), uint8_t(data.size() >> 8)}, data);
}

Bytes spectrum_tape() {
	const Bytes program = {0, 10, 5, 0, 0xef, '"', '"', 0x0d};
	// The first zero is the block's flag, the second the type for a BASIC program, and ten spaces
	// follow as its name. The explicit length of 2 keeps both zeros.
	Bytes header = with(Bytes(12, ' '), 0, std::string("\0\0", 2));
	for(const int word : {int(program.size()), 10, int(program.size())}) {
		header.push_back(uint8_t(word));
		header.push_back(uint8_t(word >> 8));
	}
	return joined(spectrum_block(header), spectrum_block(joined({0xff}, program)));
}

// A CDT holding a block as the CPC firmware writes it, after a gap.
Bytes cpc_tape() {
	// After the signature and version 1.20 comes a block 0x12 with one pulse of 0x4e20, or 20,000,
	// ticks: the gap.
	Bytes cdt = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 20, 0x12, 0x20, 0x4e, 0x01, 0x00};
	// A block 0x11, which states its own timings, low byte first. A zero bit takes pulses of
	// 0x036b, or 875, ticks and a one bit 0x06d6, or 1750. A leader of 0x0800 pulses comes first,
	// and the three-byte length of 4 covers the data at the end.
	const Bytes turbo = {0x11, 0xd6, 0x06, 0x6b, 0x03, 0x6b, 0x03, 0x6b, 0x03, 0xd6, 0x06, 0x00,
	                     0x08, 8,    0xe8, 0x03, 4,    0,    0,    0x2c, 'R',  'U',  'N'};
	return joined(cdt, turbo);
}

// Both tapes in the table carry the same signal; only this byte of the file tells them apart, 1
// leading to the VIC-20 and 2 to the Plus/4.
Bytes commodore_tape(uint8_t machine) {
	TapeFixtures::CommodoreSignal signal;
	signal.leader(2000);
	signal.program(0x1001, {0x0b, 0x10, 0x0a, 0x00, 0x99, 0x00, 0x00, 0x00}, "GAME");
	return TapeFixtures::commodore_tap(signal.pulses, machine);
}

Bytes vic20_cartridge() {
	Bytes cartridge = {0x00, 0xa0};
	cartridge.resize(2 + 4096, 0);
	// The file begins with its load address, 0xa000, so offset 6 is address 0xa004, where the
	// machine looks for a cartridge's signature. This and the address set it apart from the other
	// .prg, which loads at 0x1001 and goes to the tape bay.
	return with(cartridge, 6, "A0\xc3\xc2\xcd");
}

Bytes fat12_image(int total_sectors, int sectors_per_track, int heads) {
	Bytes bytes(size_t(total_sectors) * 512, 0);
	// Only the fields for sector size, total sectors, sectors per track and heads are filled in.
	// They are 16 bits wide, so a count of 65,536 would be stored as 0; the largest used, 65,520,
	// still fits.
	const auto put_word = [&](size_t offset, int value) {
		bytes[offset] = uint8_t(value);
		bytes[offset + 1] = uint8_t(value >> 8);
	};
	put_word(11, 512);
	put_word(19, total_sectors);
	put_word(24, sectors_per_track);
	put_word(26, heads);
	return bytes;
}

// The mark ends at offset 0x7ff8, so the size must be at least 32,760 bytes.
Bytes sega_cartridge(size_t size) { return with(patterned(size), 0x7ff0, "TMR SEGA"); }

// The two letters mark a cartridge, and the word after them is the address of its start routine,
// 0x4010, low byte first.
Bytes msx_cartridge() { return with(patterned(16384), 0, "AB\x10\x40"); }

Bytes coleco_cartridge() { return with(patterned(8192), 0, "\xaa\x55"); }

// An Archimedes' E-format disc, 800 KB with an application, as an HFE of its tracks.
Bytes archimedes_hfe() {
	AcornDiscs::ADFSDisc disc;
	disc.sector_size = 1024;
	disc.start_marker = disc.end_marker = "Nick";
	disc.files = {{"!Game", {}}};
	Bytes image = disc.image();
	// Brings the image to the full size of the disc, 80 tracks of 2 sides and 5 sectors of 1024
	// bytes, or 819,200 bytes, which must agree with the counts handed to the next call.
	image.resize(819200);
	return TrackLevelImages::hfe_of_sectors(image, 80, 2, 5, 0, 3);
}

Bytes acorn_disc() {
	AcornDiscs::DFSFile file;
	file.name = "GAME";
	file.data = AcornDiscs::basic_program();
	return AcornDiscs::dfs_image("GAME", {file}, 3);
}

Bytes cpc_disk() {
	const auto first_track =
	    TemporaryDirectory::read(std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser/fixtures/cpcdata_game.bin");
	return DSKFixtures::cpm_disk(0xc1, {}, first_track, 0);
}

// A one-sided, one-track MFM_DISK image whose boot sector holds code for a Jasmin interface.
Bytes oric_disk() {
	Bytes image = OricMFMImages::image(1, 1, 1);
	Bytes boot = {0x8d, 0xf8, 0x03, 0xad, 0xfc, 0x03};
	// Fills the sector up to 256 bytes with 0xea, the 6502's instruction that does nothing, after
	// two instructions that access addresses 0x03f8 and 0x03fc.
	boot.resize(256, 0xea);
	const auto record = OricMFMImages::track_record({{0, 0, 1, 1, boot}, {0, 0, 2, 1, Bytes(256, 0xea)}});
	// The track goes behind the image's 256-byte header. The copy cannot grow the image, so the
	// record must fit in the room left there.
	std::copy(record.begin(), record.end(), image.begin() + 256);
	return image;
}

// The same two letters also open the floppy image further down, so the size decides: 1,048,576
// bytes goes to the hard disk bay, a floppy's size to the floppy bay.
Bytes bare_hfs_volume() { return with(Bytes(1'048'576), 0, "LK"); }

// The last two bytes are the block size, 0x0200 or 512, high byte first. The explicit length keeps
// the final zero.
Bytes apple_driver_map() { return with(Bytes(1'048'576), 0, std::string("ER\x02\x00", 4)); }

// The wrapper alone does not settle the bay: with 2 MB inside, the file is an Apple II hard disk,
// and with a double-sided floppy image inside, it is an Apple IIGS floppy.
Bytes prodos_volume(size_t size) { return MacintoshImageBuilder::two_mg(Bytes(size)); }

Bytes macintosh_floppy() { return with(MacintoshImageBuilder::raw_image(MacintoshImageBuilder::DoubleSided), 0, "LK"); }

Bytes nib_image() {
	Bytes image;
	for(int track = 0; track < 35; track++)
		image = joined(image, AppleImageBuilder::nib_track(track, [](int) { return Bytes(256, 0); }));
	return image;
}

Bytes iigs_woz() {
	using namespace AppleImageBuilder;
	std::array<uint8_t, 160> map;
	// 0xff means that no track is recorded at a position. Only position 0 refers to a track, the
	// first and only one stored.
	map.fill(0xff);
	map[0] = 0;
	return woz_file(2, join({info_chunk(2, 2), tmap_chunk(map), woz2_tracks({std::vector<bool>(1000, false)})}));
}

Bytes macintosh_moof() {
	using namespace MacintoshImageBuilder;
	MacintoshImageBuilder::MOOF moof;
	moof.disk_type = 1;
	moof.track_map[0] = 0;
	// Twelve sectors fill an outermost track of a 3.5-inch disk, each with 524 bytes: 12 of tags
	// and 512 of data.
	const std::vector<bool> bits = macintosh_track(0, 12, [](int) { return Bytes(524, 0x42); });
	// The count of bits is kept beside the packed bytes because packing rounds up to a whole byte,
	// which would hide where the track ends.
	moof.tracks = {{pack_bits(bits), uint32_t(bits.size())}};
	return moof.file();
}

std::string fixture(const char *name) { return std::string(VYBRM_TEST_SOURCE_DIR) + "/" + name; }

struct Case {
	// Used as the name of the file written, so its extension takes part in the identification.
	// When `existing` names a file, that file's own name counts and this one only labels the
	// failures.
	const char *file_name;
	Bytes contents; // nothing: `existing` names the file
	const char *core, *bay;
	std::string existing = {};
};

} // namespace probe_then_mount

TEST(ProbeThenMount, EveryFormatGoesToTheBayTheVerdictNames) {
	using namespace probe_then_mount;
	using namespace TrackLevelImages;
	STXTrack stx_track;
	stx_track.has_descriptors = false;
	stx_track.plain_sectors = 9;
	MacintoshImageBuilder::DiskCopy diskcopy;
	diskcopy.data = MacintoshImageBuilder::raw_image(MacintoshImageBuilder::DoubleSided);
	AcornTapes::Block acorn_block;
	acorn_block.data = AcornTapes::basic_program();

	// Several entries hold the same bytes under different names. The plain double-sided image, for
	// example, is a Macintosh floppy as .img but an Apple IIGS one as .po. A change to the order
	// of the checks in the analysis can therefore move a file to another core.
	const Case cases[] = {
	    // Cartridges.
	    {"game.a26", patterned(4096), "brm_atari2600", "cart0"},
	    {"game.col", coleco_cartridge(), "brm_colecovision", "cart0"},
	    {"game.sms", sega_cartridge(32768), "brm_sms", "cart0"},
	    {"game.sg", sega_cartridge(32768), "brm_sms", "cart0"},
	    {"game.mx2", msx_cartridge(), "brm_msx", "cart0"},
	    {"game.rom", msx_cartridge(), "brm_msx", "cart0"},
	    {"game.ccc", patterned(8192), "brm_coco", "cart0"},
	    {"game.m5", patterned(16384), "brm_thomson_mo", "cart0"},
	    {"cart.prg", vic20_cartridge(), "brm_vic20", "cart0"},
	    // Tapes.
	    {"program.prg", Bytes{0x01, 0x10, 0x0b, 0x10, 0x0a, 0x00, 0x99, 0, 0, 0}, "brm_vic20", "tape0"},
	    {"game.uef", AcornTapes::uef_of({acorn_block}), "brm_electron", "tape0"},
	    {"spectrum.tap", spectrum_tape(), "brm_zxspectrum", "tape0"},
	    {"oric.tap", OricTapes::tap_file("GAME", 0x00, 0x80, 0x0501, Bytes(600, 0xea)), "brm_oric", "tape0"},
	    {"vic.tap", commodore_tape(1), "brm_vic20", "tape0"},
	    {"plus4.tap", commodore_tape(2), "brm_plus4", "tape0"},
	    {"game.tzx", {}, "brm_zxspectrum", "tape0", fixture("storage/tape/fixtures/two_blocks.tzx")},
	    {"game.csw", {}, "brm_vic20", "tape0", fixture("storage/tape/fixtures/two_blocks.csw")},
	    {"game.cdt", cpc_tape(), "brm_cpc", "tape0"},
	    {"msx.cas", MSXCASFixtures::binary_file("GAME", 0xc000, Bytes(600, 0xc9), 0xc000), "brm_msx", "tape0"},
	    {"coco.cas", joined(CoCoTapes::name_block("GAME", 2), CoCoTapes::block(0xff, {})), "brm_coco", "tape0"},
	    {"mo.k7", ThomsonTapes::file("GAME", "BAS", 0x00, Bytes(600, 0x20)), "brm_thomson_mo", "tape0"},
	    {"zx81.p", ZX8081Programs::zx81_program(1024), "brm_zx8081", "tape0"},
	    {"zx80.o", ZX8081Programs::zx80_program(1024), "brm_zx8081", "tape0"},
	    // Floppy disks.
	    {"game.ssd", acorn_disc(), "brm_bbcmicro", "fdd0"},
	    {"cpc.dsk", cpc_disk(), "brm_cpc", "fdd0"},
	    {"oric.dsk", oric_disk(), "brm_oric", "fdd0"},
	    {"msx.dsk", fat12_image(1440, 9, 2), "brm_msx", "fdd0"},
	    {"apple.dsk", AppleImageBuilder::dsk_image(16), "brm_apple2", "fdd0"},
	    {"apple.do", AppleImageBuilder::dsk_image(16), "brm_apple2", "fdd0"},
	    {"apple.nib", nib_image(), "brm_apple2", "fdd0"},
	    {"macintosh.dsk", macintosh_floppy(), "brm_macintosh", "fdd0"},
	    {"macintosh.img", MacintoshImageBuilder::raw_image(MacintoshImageBuilder::DoubleSided), "brm_macintosh",
	     "fdd0"},
	    {"macintosh.image", diskcopy.file(), "brm_macintosh", "fdd0"},
	    {"iigs.po", MacintoshImageBuilder::raw_image(MacintoshImageBuilder::DoubleSided), "brm_apple2gs", "fdd0"},
	    {"iigs.2mg",
	     MacintoshImageBuilder::two_mg(MacintoshImageBuilder::raw_image(MacintoshImageBuilder::DoubleSided)),
	     "brm_apple2gs", "fdd0"},
	    {"st.st", fat12_image(720, 9, 1), "brm_atarist", "fdd0"},
	    {"st.msa", msa_plain(9, 0, 0, 1), "brm_atarist", "fdd0"},
	    {"st.stx", stx(2, {stx_track}), "brm_atarist", "fdd0"},
	    {"amiga.adf", Bytes(901120, 0), "brm_amiga", "fdd0"},
	    {"thomson.fd", Bytes(655360), "brm_thomson_mo", "fdd0"},
	    {"enterprise.img", {}, "brm_enterprise", "fdd0", fixture("analyser/fixtures/exdos-720k.img")},
	    {"iigs.woz", iigs_woz(), "brm_apple2gs", "fdd0"},
	    {"macintosh.moof", macintosh_moof(), "brm_macintosh", "fdd0"},
	    {"commodore.d64", Bytes(174848), "brm_vic20", "fdd0"},
	    {"amiga.ipf", ipf({IPFBlock{1000, {}, 0, 0x4e4e4e4e, {}}}, {1, 0, 0, 0}), "brm_amiga", "fdd0"},
	    {"msx.dmk", dmk(40, 6400, 0, {dmk_track({sector_layout(0, 0, 1, 2)}, true, 6400 - 128)}), "brm_msx", "fdd0"},
	    {"flux.hfe", hfe({{mfm_cells({sector_layout(0, 0, 1, 2)}), mfm_cells({sector_layout(0, 1, 1, 2)})}}, 2),
	     "brm_amiga", "fdd0"},
	    {"archimedes.hfe", archimedes_hfe(), "brm_archimedes", "fdd0"},
	    // Hard disks.
	    {"volume.dsk", bare_hfs_volume(), "brm_macintosh", "hdd0"},
	    {"volume.hfv", bare_hfs_volume(), "brm_macintosh", "hdd0"},
	    {"mapped.dsk", apple_driver_map(), "brm_macintosh", "hdd0"},
	    {"volume.2mg", prodos_volume(2 * 1024 * 1024), "brm_apple2", "hdd0"},
	    {"volume.hdv", Bytes(143'360), "brm_apple2", "hdd0"},
	    {"disc.dat", with(Bytes(2048), 513, "Hugo"), "brm_electron", "hdd0"},
	    // Programs for a host folder, and snapshots.
	    {"game.bas", joined({0x00, 0x04, 0x10, 0x00}, Bytes(44)), "brm_enterprise", "hostfs0"},
	    {"game.z80", {}, "brm_zxspectrum", "snap0", fixture("analyser/fixtures/snapconv48.z80")},
	    {"game.szx", {}, "brm_zxspectrum", "snap0", fixture("analyser/fixtures/snapconv48.szx")},
	};

	// A raw ".bin" dump is taken only when it shows itself to be a cartridge: a real one, read in place.
	std::vector<Case> all(std::begin(cases), std::end(cases));
	const std::string cartridge = std::string(VYBRM_TESTDATA) + "/atari2600/2048.bin";
	// Without the dump the case is left out and the test can still pass, unless the run demands
	// its test inputs.
	if(std::filesystem::exists(cartridge)) {
		all.push_back({"game.bin", {}, "brm_atari2600", "cart0", cartridge});
	} else if(TestInputs::required()) {
		ADD_FAILURE() << "VYBRM_REQUIRE_TESTDATA is set, but a test input is missing: " << cartridge;
	}

	for(const auto &test : all) {
		SCOPED_TRACE(test.file_name);
		// A fresh folder for each case. It has to stay in scope until the last mount below, since
		// the path lies in it.
		TemporaryDirectory folder;
		const std::string path =
		    test.existing.empty() ? folder.write(test.file_name, test.contents).string() : test.existing;
		// The text is kept beside the parsed verdict so that a failure can show it whole.
		const std::string text = vy_brm::autodetect_verdict(path.c_str());
		const auto verdict = nlohmann::json::parse(text);
		EXPECT_EQ(verdict.at("detected"), true) << text;
		EXPECT_EQ(verdict.at("core_id"), test.core) << text;
		EXPECT_EQ(verdict.at("media_bay"), test.bay) << text;

		// Every core the verdict offers takes the file in the bay it names, a bay of the kind named.
		for(const auto &candidate : verdict.at("candidates")) {
			// Copied into strings of their own, because c_str() of both is used until the end of
			// this pass.
			const std::string core_id = candidate.at("core_id"), bay_id = candidate.at("media_bay");
			SCOPED_TRACE(core_id + " " + bay_id);
			const vy_brm::CoreTable *const core = vy_brm_emulator_core(core_id.c_str());
			// The pointer is used in the lines below, so the test must stop here when the
			// catalogue does not know the core.
			ASSERT_NE(core, nullptr);
			const vy_brm::MediaBayInfo *bay = nullptr;
			// The bays are matched by their id, not by position. If none fits, the pointer stays
			// null and the next check ends the test.
			for(uint32_t index = 0; index < core->bay_count; ++index) {
				if(bay_id == core->bays[index].id) bay = &core->bays[index];
			}
			ASSERT_NE(bay, nullptr) << text;
			EXPECT_EQ(candidate.at("media_kind"), vy_brm::bay_kind_name(bay->kind));

			// Apart from its size, the block stays zero: no paths, no options and no host
			// services. The mount is thus tested by itself, on a session that is never started.
			vy_brm::CreateParams params{};
			params.size = sizeof(params);
			const vy_brm::SessionHandle session = core->create_session(&params, nullptr);
			ASSERT_NE(session, nullptr);
			// The error text is read only when the comparison fails, and it must be read before
			// the session is destroyed.
			EXPECT_EQ(core->mount_media(session, bay_id.c_str(), path.c_str(), false), 0) << core->last_error(session);
			core->destroy(session);
		}
	}
}

// A file far larger than any disk of its format, whose start is a real disk (a sparse file, so that it takes
// no room), is refused by identification and by every mount alike, with one reason that says so. Taken as
// the disk at its start, it would be copied whole by every save.
TEST(ProbeThenMount, AFileLargerThanAnyDiskOfItsFormatIsRefusedWithTheReason) {
	using namespace probe_then_mount;
	// 67,108,864 bytes, beyond the largest size of each format it is used with.
	constexpr uintmax_t Huge = 64 << 20;
	MacintoshImageBuilder::DiskCopy diskcopy;
	diskcopy.data = MacintoshImageBuilder::raw_image(MacintoshImageBuilder::DoubleSided);
	AcornDiscs::ADFSDisc archimedes_disc;
	archimedes_disc.sector_size = 1024;
	archimedes_disc.start_marker = archimedes_disc.end_marker = "Nick";
	Bytes archimedes_image = archimedes_disc.image();
	archimedes_image.resize(819200);
	AcornDiscs::ADFSDisc electron_disc;
	// 33,546,240 bytes: a parameter block of 65,520 sectors, two sides of eighteen, agrees with the file.
	const Bytes hard_disk_volume = fat12_image(65520, 18, 2);

	// The file is written with `start`, a real disk of its format, and then stretched to `size`.
	// `disk` is the wording that ends the expected reason.
	struct Oversized {
		const char *file_name;
		Bytes start;
		// Wide enough for the 4 GB case. That size, 4,294,967,296, would become 0 if a reader cut
		// it to 32 bits, and the file would then not look too large.
		uintmax_t size;
		const char *core, *disk;
	};
	// The CoCo disk grows from 40 tracks to 300, at 18 sectors of 256 bytes or 4608 bytes a track,
	// so its size is still a whole number of tracks and only the limit can refuse it.
	const Oversized cases[] = {
	    {"archimedes.adf", archimedes_image, uintmax_t(4) << 30, "brm_archimedes", "ADFS disc"},
	    {"electron.adl", electron_disc.image(), Huge, "brm_electron", "ADFS disc"},
	    {"game.ssd", acorn_disc(), Huge, "brm_bbcmicro", "DFS disc"},
	    {"game.dsd", acorn_disc(), Huge, "brm_bbcmicro", "DFS disc"},
	    {"st.st", fat12_image(1440, 9, 2), Huge, "brm_atarist", "floppy disk"},
	    {"volume.dsk", hard_disk_volume, hard_disk_volume.size(), "brm_msx", "floppy disk"},
	    {"enterprise.img", fat12_image(1440, 9, 2), Huge, "brm_enterprise", "floppy disk"},
	    {"st.msa", TrackLevelImages::msa_plain(9, 0, 0, 79), Huge, "brm_atarist", "MSA image"},
	    {"commodore.d64", Bytes(174848), Huge, "brm_vic20", "1541 disk"},
	    {"cpc.dsk", cpc_disk(), Huge, "brm_cpc", "CPC DSK image"},
	    {"coco.dsk", Bytes(4608 * 40), 4608 * 300, "brm_coco", "CoCo or Dragon disk"},
	    {"oric.dsk", oric_disk(), Huge, "brm_oric", "Oric MFM disk image"},
	    {"apple.do", AppleImageBuilder::dsk_image(16), Huge, "brm_apple2", "Apple II disk"},
	    {"iigs.2mg",
	     MacintoshImageBuilder::two_mg(MacintoshImageBuilder::raw_image(MacintoshImageBuilder::DoubleSided)), Huge,
	     "brm_apple2gs", "2MG image of a floppy disk"},
	    {"macintosh.image", diskcopy.file(), Huge, "brm_macintosh", "DiskCopy image"},
	    {"macintosh.img", macintosh_floppy(), Huge, "brm_macintosh", "3.5-inch Apple disk"},
	    {"flux.hfe",
	     TrackLevelImages::hfe({{TrackLevelImages::mfm_cells({TrackLevelImages::sector_layout(0, 0, 1, 2)})}}, 1), Huge,
	     "brm_archimedes", "HFE image"},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.file_name);
		TemporaryDirectory folder;
		const auto path = folder.write(test.file_name, test.start);
		// Comes after the write, as it stretches the file that is there; the added part reads as
		// zeros. For volume.dsk the size is already right and nothing changes.
		std::filesystem::resize_file(path, test.size);
		// For game.ssd this gives "at 67108864 bytes, it is larger than any DFS disc".
		const std::string reason = "at " + std::to_string(test.size) + " bytes, it is larger than any " + test.disk;

		const std::string text = vy_brm::autodetect_verdict(path.c_str());
		const auto verdict = nlohmann::json::parse(text);
		EXPECT_EQ(verdict.at("detected"), false) << text;
		// A verdict without a reason is compared as an empty text, so the check fails with the
		// verdict shown instead of throwing.
		EXPECT_EQ(verdict.value("reason", ""), reason) << text;

		// The core comes from the table, since a refused file has no core to be mounted in. This
		// goes straight to the mount, as a host would that skips identification.
		const vy_brm::CoreTable *const core = vy_brm_emulator_core(test.core);
		ASSERT_NE(core, nullptr);
		vy_brm::CreateParams params{};
		params.size = sizeof(params);
		const vy_brm::SessionHandle session = core->create_session(&params, nullptr);
		ASSERT_NE(session, nullptr);
		EXPECT_EQ(core->mount_media(session, "fdd0", path.c_str(), false), -1);
		// The session wraps the very same reason in the path and the bay, so changing the wording
		// in one place only would break this check.
		EXPECT_EQ(std::string(core->last_error(session)),
		          "Cannot mount " + path.string() + " in fdd0: " + reason + ".");
		core->destroy(session);
	}
}
