/*
 * Checks analysers that need little evidence. The Apple II, IIgs, Amiga and Atari ST ones choose a
 * fixed machine from the kinds of media present, so their tests pass placeholder media and compare
 * the resulting settings. The ColecoVision one does inspect its cartridge: it looks for a two-byte
 * header, adjusts the size to whole 8 KB pages and places the result at 0x8000. When the file can
 * be for no other machine, that inspection gives way and the cartridge is passed on unchanged.
 */
#include "analyser/static/amiga/StaticAnalyser.hpp"
#include "analyser/static/amiga/Target.hpp"
#include "analyser/static/appleii/StaticAnalyser.hpp"
#include "analyser/static/appleii/Target.hpp"
#include "analyser/static/appleiigs/StaticAnalyser.hpp"
#include "analyser/static/appleiigs/Target.hpp"
#include "analyser/static/atarist/StaticAnalyser.hpp"
#include "analyser/static/atarist/Target.hpp"
#include "analyser/static/colecovision/StaticAnalyser.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace Analyser::Static;

namespace {

using Bytes = std::vector<uint8_t>;
using Segment = Storage::Cartridge::Cartridge::Segment;

// Media of one disk and/or one hard-disk volume; these analysers only ask whether there are any.
Media media_of(bool disk, bool volume) {
	Media media;
	// A null pointer still counts as an entry, so the analysers see a list of size one. Any that
	// looked inside the media would need real objects here.
	if(disk) media.disks.push_back(nullptr);
	if(volume) media.mass_storage_devices.push_back(nullptr);
	return media;
}

std::shared_ptr<Storage::Cartridge::Cartridge> cartridge(Bytes bytes) {
	std::vector<Segment> segments;
	// Both addresses are left unknown, as for a plain ROM file, so the analyser has to supply them
	// itself.
	segments.emplace_back(Segment::UnknownAddress, Segment::UnknownAddress, std::move(bytes));
	return std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments));
}

// A ColecoVision image of `size` bytes carrying `header` at `offset`.
Bytes coleco(size_t size, Bytes header = {0xaa, 0x55}, size_t offset = 0) {
	Bytes bytes(size);
	// The filler runs from 1 to 251 and is never zero, so zero padding added by the analyser can
	// be told from image data. As 251 does not divide the page size, a page taken from the wrong
	// offset would differ too.
	for(size_t c = 0; c < size; c++)
		bytes[c] = uint8_t(c % 251 + 1);
	for(size_t c = 0; c < header.size() && offset + c < size; c++)
		bytes[offset + c] = header[c];
	return bytes;
}

} // namespace

TEST(AppleAmigaAndSTAnalysers, FixedMachinesForTheMediaThereIs) {
	using II = AppleII::Target;
	struct AppleCase {
		bool disk, volume;
		II::Model model;
		II::DiskController disks;
		II::SCSIController scsi;
	};
	// The two kinds of media act independently: a disk adds the sixteen-sector controller, while a
	// volume adds the SCSI card and moves the model up to the Enhanced IIe.
	const AppleCase apple_cases[] = {
	    {false, false, II::Model::IIe, II::DiskController::None, II::SCSIController::None},
	    {true, false, II::Model::IIe, II::DiskController::SixteenSector, II::SCSIController::None},
	    {false, true, II::Model::EnhancedIIe, II::DiskController::None, II::SCSIController::AppleSCSI},
	    {true, true, II::Model::EnhancedIIe, II::DiskController::SixteenSector, II::SCSIController::AppleSCSI},
	};
	for(const auto &test : apple_cases) {
		const auto targets = AppleII::GetTargets(media_of(test.disk, test.volume), "", TargetPlatform::AppleII, true);
		ASSERT_EQ(targets.size(), 1u);
		const auto &target = static_cast<const II &>(*targets[0]);
		EXPECT_EQ(target.machine, Analyser::Machine::AppleII);
		EXPECT_EQ(target.model, test.model);
		EXPECT_EQ(target.disk_controller, test.disks);
		EXPECT_EQ(target.scsi_controller, test.scsi);
		EXPECT_TRUE(target.has_mockingboard);
		EXPECT_EQ(target.media.disks.size(), size_t(test.disk));
		EXPECT_EQ(target.media.mass_storage_devices.size(), size_t(test.volume));
	}

	// No media at all is still enough for a IIgs.
	const auto gs = AppleIIgs::GetTargets({}, "", TargetPlatform::AppleIIgs, false);
	ASSERT_EQ(gs.size(), 1u);
	EXPECT_EQ(static_cast<const AppleIIgs::Target &>(*gs[0]).model, AppleIIgs::Target::Model::ROM03);
	EXPECT_EQ(static_cast<const AppleIIgs::Target &>(*gs[0]).memory_model, AppleIIgs::Target::MemoryModel::EightMB);

	// The Amiga takes anything when the file can be for nothing else; the ST wants a disk.
	EXPECT_TRUE(
	    Amiga::GetTargets(media_of(false, true), "", TargetPlatform::Amiga | TargetPlatform::AtariST, false).empty());
	const auto amiga = Amiga::GetTargets(media_of(false, true), "", TargetPlatform::Amiga, true);
	ASSERT_EQ(amiga.size(), 1u);
	EXPECT_EQ(amiga[0]->media.mass_storage_devices.size(), 1u);
	EXPECT_EQ(static_cast<const Amiga::Target &>(*amiga[0]).kickstart, Amiga::Target::KickstartVersion::KS13_A500);
	EXPECT_EQ(static_cast<const Amiga::Target &>(*amiga[0]).fast_ram, Amiga::Target::FastRAM::EightMegabytes);
	EXPECT_EQ(Amiga::GetTargets(media_of(true, false), "", TargetPlatform::Amiga, false).size(), 1u);

	// Unlike the Amiga, the ST refuses a lone volume even when the last argument is true.
	EXPECT_TRUE(AtariST::GetTargets(media_of(false, true), "", TargetPlatform::AtariST, true).empty());
	const auto st = AtariST::GetTargets(media_of(true, false), "", TargetPlatform::AtariST, false);
	ASSERT_EQ(st.size(), 1u);
	EXPECT_EQ(static_cast<const AtariST::Target &>(*st[0]).memory_size, AtariST::Target::MemorySize::OneMegabyte);
	EXPECT_EQ(static_cast<const AtariST::Target &>(*st[0]).tos_version, AtariST::Target::TOSVersion::TOS100);
}

TEST(ColecoVisionAnalyser, CartridgesAreReshapedIntoWholePagesAt8000) {
	struct Case {
		const char *name;
		Bytes image;
		std::optional<size_t> size; // Nothing: not a cartridge.
	};
	// At least one of the two header bytes must be 0xaa or 0x55, and the two must differ. Sizes go
	// to multiples of 0x2000: 33000 is 232 bytes over 32 KB and is cut back, 512 bytes over is
	// padded up to 0xa000, and 20000 grows to 0x6000. For 128 KB the header belongs at 0x20000 -
	// 0x4000 = 0x1c000, and for 40 KB at 0xa000 - 0x4000 = 0x6000. A one-byte image cannot hold
	// the pair and must be refused without reading past its end.
	const Case cases[] = {
	    {"24 KB", coleco(0x6000), 0x6000},
	    {"the title-skipping header", coleco(0x4000, {0x55, 0xaa}), 0x4000},
	    {"a marker beside another byte", coleco(0x2000, {0xaa, 0x00}), 0x2000},
	    {"another byte beside a marker", coleco(0x2000, {0x12, 0x55}), 0x2000},
	    {"two equal markers", coleco(0x2000, {0x55, 0x55}), std::nullopt},
	    {"two equal markers the other way", coleco(0x2000, {0xaa, 0xaa}), std::nullopt},
	    {"no marker", coleco(0x2000, {0x00, 0x01}), std::nullopt},
	    {"32 KB and a few stray bytes", coleco(33000), 0x8000},
	    {"32 KB and 512 more", coleco(0x8000 + 512), 0xa000},
	    {"20000 bytes padded to whole pages", coleco(20000), 0x6000},
	    {"128 KB: the header is in the last 16 KB", coleco(0x20000, {0xaa, 0x55}, 0x1c000), 0x20000},
	    {"128 KB with the header only at the start", coleco(0x20000, {0xaa, 0x55}, 0), std::nullopt},
	    {"40 KB: the header is 16 KB from the end", coleco(0xa000, {0x55, 0xaa}, 0x6000), 0xa000},
	    {"one byte", Bytes{0xaa}, std::nullopt},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Media media;
		media.cartridges.push_back(cartridge(test.image));
		const auto targets = ColecoVision::GetTargets(media, "game.col", TargetPlatform::ColecoVision, false);
		if(!test.size) {
			EXPECT_TRUE(targets.empty());
			continue;
		}
		ASSERT_EQ(targets.size(), 1u);
		EXPECT_EQ(targets[0]->machine, Analyser::Machine::ColecoVision);
		// The fraction has a power of two below the line, so a float holds it exactly and an
		// equality test is sound.
		EXPECT_EQ(targets[0]->confidence, 32767.0f / 32768.0f);
		ASSERT_EQ(targets[0]->media.cartridges.size(), 1u);
		EXPECT_NE(targets[0]->media.cartridges[0], media.cartridges[0]) << "a new cartridge";
		const auto &segment = targets[0]->media.cartridges[0]->get_segments().at(0);
		EXPECT_EQ(segment.start_address, 0x8000);
		// The end is one past the last byte: 24 KB gives 0x8000 + 0x6000 = 0xE000. The 128 KB
		// image ends at 0x28000, which would not fit in 16 bits.
		EXPECT_EQ(segment.end_address, int64_t(0x8000 + *test.size));
		Bytes expected = test.image;
		// Resizing mirrors both adjustments: it drops the stray 232 bytes of the 33000-byte image
		// and adds 4,576 zeros to the 20000-byte one.
		expected.resize(*test.size, 0);
		EXPECT_EQ(segment.data, expected);
	}
}

TEST(ColecoVisionAnalyser, AFileForNothingElseIsTakenAsItIs) {
	Media media;
	// Two equal markers make a header that the inspection refuses, so only the last argument can
	// change the outcome.
	media.cartridges.push_back(cartridge(coleco(0x2000, {0x55, 0x55})));
	EXPECT_TRUE(ColecoVision::GetTargets(media, "game.col", TargetPlatform::ColecoVision, false).empty());
	const auto targets = ColecoVision::GetTargets(media, "game.col", TargetPlatform::ColecoVision, true);
	ASSERT_EQ(targets.size(), 1u);
	// Compares pointers, so it must be the very same cartridge, neither rebuilt nor given new
	// addresses.
	EXPECT_EQ(targets[0]->media.cartridges, media.cartridges);

	// Two segments are no cartridge the machine knows.
	std::vector<Segment> segments;
	// Each half carries a proper header and a whole page, so the number of segments is the only
	// ground for refusing them.
	segments.emplace_back(0x8000, 0xa000, coleco(0x2000));
	segments.emplace_back(0xa000, 0xc000, coleco(0x2000));
	Media two;
	two.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments)));
	EXPECT_TRUE(ColecoVision::GetTargets(two, "game.col", TargetPlatform::ColecoVision, false).empty());

	// Through a file: ".col" is the ColecoVision's alone, so the machine is sure of it.
	TemporaryDirectory folder;
	// The same refused header as above, so a target here proves that the extension alone made the
	// match certain.
	const auto from_file = GetTargets(folder.write("game.col", coleco(0x2000, {0x55, 0x55})).string());
	ASSERT_EQ(from_file.size(), 1u);
	EXPECT_EQ(from_file[0]->machine, Analyser::Machine::ColecoVision);
}
