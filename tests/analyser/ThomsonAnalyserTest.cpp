#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/thomsonmo/StaticAnalyser.hpp"
#include "analyser/static/thomsonmo/Target.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/FD.hpp"
#include "storage/disk/formats/SAP.hpp"
#include "storage/tape/formats/K7.hpp"

#include "ByteStrings.hpp"
#include "TemporaryDirectory.hpp"
#include "storage/tape/ThomsonTapes.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace Analyser::Static;
using Model = Thomson::MOTarget::Model;
using Floppy = Thomson::MOTarget::Floppy;

namespace {

std::vector<uint8_t> text(const char *characters) {
	return std::vector<uint8_t>(characters, characters + std::strlen(characters));
}

std::vector<uint8_t> sap_header() {
	std::vector<uint8_t> bytes(66, 0);
	bytes[0] = 1;
	const char *const signature = "SYSTEME D'ARCHIVAGE PUKALL S.A.P.";
	std::memcpy(&bytes[1], signature, std::strlen(signature));
	return bytes;
}

const std::wstring MenuPrefix = L"2" + std::wstring(16, L' ');

// Another tape's pulses, from a tape of no known format.
class PlayedTape final : public Storage::Tape::Tape {
public:
	explicit PlayedTape(std::shared_ptr<Storage::Tape::Tape> tape) : tape_(std::move(tape)) {}
	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override { return tape_->format_serialiser(); }

private:
	std::shared_ptr<Storage::Tape::Tape> tape_;
};

} // namespace

TEST(ThomsonAnalyser, ModelCommandAndMedia) {
	using ThomsonTapes::block, ThomsonTapes::file;
	TemporaryDirectory directory;
	const auto tape = [&](const std::vector<uint8_t> &bytes) {
		return std::make_shared<Storage::Tape::K7>(
		    directory.write("tape" + std::to_string(bytes.size()) + ".k7", bytes).string());
	};
	const auto sap = std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::SAP>>(
	    directory.write("disk.sap", sap_header()).string());
	const auto fd = std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FD>>(
	    directory.write("disk.fd", std::vector<uint8_t>(163840, 0xe5)).string());

	const auto basic = tape(file("GAME", "BAS", 0x00, text("10 PRINT")));
	struct Case {
		const char *name;
		Media media;
		bool is_confident;
		bool has_target;
		Model model;
		Floppy floppy;
		std::wstring command;
	};
	const std::vector<Case> cases = {
	    {"a BASIC program on tape", {{}, {basic}}, false, true, Model::MO6v3, Floppy::None, MenuPrefix + L"RUN\"\n"},
	    {"a machine-code program on tape",
	     {{}, {tape(file("GAME", "BIN", 0x02, {1, 2, 3}))}},
	     false,
	     true,
	     Model::MO6v3,
	     Floppy::None,
	     MenuPrefix + L"LOADM\"\",,R\n"},
	    {"a title that needs the MO5",
	     {{}, {tape(file("PULSAR", "BAS", 0x00, text("..PULSAR II..")))}},
	     false,
	     true,
	     Model::MO5v11,
	     Floppy::None,
	     L"RUN\"\n"},
	    {"the other such title",
	     {{}, {tape(file("X", "BIN", 0x02, text("ELIMINATOR")))}},
	     false,
	     true,
	     Model::MO5v11,
	     Floppy::None,
	     L"LOADM\"\",,R\n"},
	    {"a block but no header",
	     {{}, {tape(block(0x01, {1, 2, 3}) + block(0xff, {}))}},
	     false,
	     true,
	     Model::MO6v3,
	     Floppy::None,
	     MenuPrefix + L"LOADM\"\",,R\n"},
	    {"nothing readable", {{}, {tape({0x12, 0x34})}}, false, false, Model::MO6v3, Floppy::None, L""},
	    {"nothing readable, but the only platform",
	     {{}, {tape({0x12, 0x34, 0x56})}},
	     true,
	     true,
	     Model::MO6v3,
	     Floppy::None,
	     L""},
	    {"a SAP disc", {{sap}}, false, true, Model::MO6v3, Floppy::CD90_640, L"2"},
	    {"an FD disc", {{fd}}, false, true, Model::MO6v3, Floppy::CD90_640, L"2"},
	    {"a disc and a tape", {{sap}, {basic}}, false, true, Model::MO6v3, Floppy::CD90_640, L"2"},
	    {"no media", {}, true, false, Model::MO6v3, Floppy::None, L""},
	};
	for(const auto &test : cases) {
		const auto targets = Thomson::GetTargets(test.media, "", TargetPlatform::ThomsonMO, test.is_confident);
		ASSERT_EQ(targets.size(), test.has_target ? 1u : 0u) << test.name;
		if(!test.has_target) continue;
		const auto *const target = dynamic_cast<const Thomson::MOTarget *>(targets[0].get());
		ASSERT_TRUE(target) << test.name;
		EXPECT_EQ(target->model, test.model) << test.name;
		EXPECT_EQ(target->floppy, test.floppy) << test.name;
		EXPECT_EQ(target->load_command, test.command) << test.name;
		EXPECT_EQ(target->media.tapes, test.media.tapes) << test.name;
		EXPECT_EQ(target->media.disks, test.media.disks) << test.name;

		// A ".k7" file is read from its bytes; the same tape known only by its pulses reads alike.
		if(test.media.tapes.empty()) continue;
		Media played = test.media;
		played.tapes = {std::make_shared<PlayedTape>(test.media.tapes.front())};
		const auto by_pulses = Thomson::GetTargets(played, "", TargetPlatform::ThomsonMO, test.is_confident);
		ASSERT_EQ(by_pulses.size(), 1u) << test.name;
		const auto &played_target = dynamic_cast<const Thomson::MOTarget &>(*by_pulses[0]);
		EXPECT_EQ(played_target.model, test.model) << test.name;
		EXPECT_EQ(played_target.load_command, test.command) << test.name;
	}
}

TEST(ThomsonAnalyser, FilesAreFoundByExtension) {
	using ThomsonTapes::file;
	TemporaryDirectory directory;
	const auto bytes = file("HELLO", "BAS", 0x00, text("10 PRINT"));
	for(const char *name : {"game.k7", "GAME.K5"}) {
		const auto targets = GetTargets(directory.write(name, bytes).string());
		ASSERT_EQ(targets.size(), 1u) << name;
		EXPECT_EQ(targets[0]->machine, Analyser::Machine::ThomsonMO);
		EXPECT_EQ(dynamic_cast<const Thomson::MOTarget &>(*targets[0]).load_command, MenuPrefix + L"RUN\"\n");
	}

	// The disc formats, and a recording whose half-waves are one sample each.
	EXPECT_EQ(GetTargets(directory.write("disk.sap", sap_header()).string()).size(), 1u);
	EXPECT_EQ(GetTargets(directory.write("noise.lep", {0x05, 0xfb, 0x05, 0xfb}).string()).size(), 1u);
	EXPECT_TRUE(GetTargets(directory.write("bad.sap", {2, 'S'}).string()).empty());
}

TEST(ThomsonAnalyser, MOCartridges) {
	// A 16 KB bank whose reset vector and title are as given; the title's bytes start at 0x3FE0.
	const auto bank = [](uint16_t reset, std::vector<uint8_t> title, size_t size = 16384) {
		std::vector<uint8_t> bytes(size, 0x20);
		std::copy(title.begin(), title.end(), bytes.begin() + 0x3fe0);
		if(size >= 0x4000) {
			bytes[0x3ffe] = uint8_t(reset >> 8);
			bytes[0x3fff] = uint8_t(reset);
		}
		return bytes;
	};
	const std::vector<uint8_t> title = {'G', 'A', 'M', 'E', ' ', 0x04};
	struct Case {
		const char *name;
		std::vector<uint8_t> segment;
		bool is_cartridge;
	};
	std::vector<uint8_t> end_at_3ff3 = bank(0xb000, {});
	end_at_3ff3[0x3ff3] = 0x04;
	std::vector<uint8_t> no_end = bank(0xb000, {});
	const Case cases[] = {
	    {"reset at the window's start, title ended at 0x3FE5", bank(0xb000, title), true},
	    {"reset at the window's last address", bank(0xefe0, title), true},
	    {"two banks", bank(0xc000, title, 32768), true},
	    {"title ended by 0x04 at 0x3FF3", end_at_3ff3, true},
	    {"reset above the window", bank(0xf000, title), false},
	    {"reset below it", bank(0xafff, title), false},
	    {"a byte of 0x80 before the 0x04", bank(0xb000, {'G', 0x80, 0x04}), false},
	    {"no 0x04 at all", no_end, false},
	    {"not whole banks", bank(0xb000, title, 16385), false},
	    {"empty", {}, false},
	};
	for(const auto &test : cases)
		EXPECT_EQ(Thomson::IsMOCartridge(test.segment), test.is_cartridge) << test.name;
}
