#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/msx/StaticAnalyser.hpp"
#include "analyser/static/zx8081/StaticAnalyser.hpp"
#include "analyser/static/zx8081/Target.hpp"
#include "analyser/static/zxspectrum/StaticAnalyser.hpp"
#include "analyser/static/zxspectrum/Target.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/CPCDSK.hpp"
#include "storage/tape/formats/TZX.hpp"
#include "storage/tape/formats/ZX80O81P.hpp"
#include "storage/tape/formats/ZXSpectrumTAP.hpp"

#include "ByteStrings.hpp"
#include "TemporaryDirectory.hpp"
#include "storage/disk/DSKBuilder.hpp"
#include "storage/tape/ZX8081Programs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Analyser::Static;
using namespace ZX8081Programs;

namespace {

constexpr TargetPlatform::IntType ZX80 = 0x0800'0000;
constexpr TargetPlatform::IntType ZX81 = 0x1000'0000;
constexpr TargetPlatform::IntType ZXSpectrumPlatform = 0x2000'0000;

} // namespace

TEST(ZX8081Analyser, MachineMemoryAndCommandFromTheFirstProgram) {
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		const char *file;
		std::vector<uint8_t> contents;
		TargetPlatform::IntType platforms;
		bool is_zx81;
		ZX8081::Target::MemoryModel memory;
	};
	using Memory = ZX8081::Target::MemoryModel;
	const std::vector<Case> cases = {
	    {"ZX81 program of 1024 bytes with its name", "a.p", zx81_program(1023), ZX81, true, Memory::Unexpanded},
	    {"ZX81 program of 1025 bytes with its name", "a.p", zx81_program(1024), ZX81, true, Memory::SixteenKB},
	    {"a ZX80 program on a tape that can only be the ZX81's", "a.o", zx80_program(100), ZX81, true,
	     Memory::Unexpanded},
	    {"a ZX81 program on a tape that can only be the ZX80's", "a.p", zx81_program(200), ZX80, false,
	     Memory::Unexpanded},
	    {"either machine: the program decides (ZX80)", "a.o", zx80_program(2000), ZX80 | ZX81, false,
	     Memory::SixteenKB},
	    {"either machine: the program decides (ZX81)", "a.81", zx81_program(300), ZX80 | ZX81, true,
	     Memory::Unexpanded},
	};
	for(const auto &test : cases) {
		Media media;
		media.tapes.push_back(
		    std::make_shared<Storage::Tape::ZX80O81P>(directory.write(test.file, test.contents).string()));
		const auto targets = ZX8081::GetTargets(media, test.file, test.platforms, false);
		ASSERT_EQ(targets.size(), 1u) << test.name;
		const auto *const target = dynamic_cast<const ZX8081::Target *>(targets.front().get());
		ASSERT_TRUE(target) << test.name;
		EXPECT_EQ(target->is_ZX81, test.is_zx81) << test.name;
		EXPECT_EQ(target->memory_model, test.memory) << test.name;
		EXPECT_EQ(target->load_command, test.is_zx81 ? L"J\"\"\n" : L"W\n") << test.name;
		EXPECT_EQ(target->media.tapes, media.tapes) << test.name;
		EXPECT_FLOAT_EQ(target->confidence, 0.5f);
	}

	EXPECT_TRUE(ZX8081::GetTargets(Media{}, "none", ZX81, true).empty());
}

namespace {

std::vector<uint8_t> tap_block(std::vector<uint8_t> bytes) {
	uint8_t checksum = 0;
	for(const uint8_t byte : bytes)
		checksum ^= byte;
	bytes.push_back(checksum);
	std::vector<uint8_t> result{uint8_t(bytes.size()), uint8_t(bytes.size() >> 8)};
	result.insert(result.end(), bytes.begin(), bytes.end());
	return result;
}

std::vector<uint8_t> header_block() {
	return tap_block(
	    {0x00, 0x03, 'G', 'A', 'M', 'E', ' ', ' ', ' ', ' ', ' ', ' ', 0x00, 0x01, 0x00, 0x80, 0x00, 0x80});
}

std::vector<uint8_t> data_block(const std::vector<uint8_t> &contents) {
	std::vector<uint8_t> bytes = {0xff, 0x01, 0x02};
	bytes.insert(bytes.end(), contents.begin(), contents.end());
	bytes.push_back(0x03);
	return tap_block(bytes);
}

// A data block whose body ends with `contents`: a byte before them is chosen so that the block's
// checksum, the last byte the ROM reads, is the last of `contents`.
std::vector<uint8_t> data_block_ending(std::vector<uint8_t> contents) {
	const uint8_t last = contents.back();
	contents.pop_back();
	std::vector<uint8_t> bytes = {0xff, 0x00};
	bytes.insert(bytes.end(), contents.begin(), contents.end());
	uint8_t checksum = 0;
	for(const uint8_t byte : bytes)
		checksum ^= byte;
	bytes[1] = uint8_t(checksum ^ last);
	return tap_block(bytes);
}

const ZXSpectrum::Target *single_spectrum_target(const TargetList &targets) {
	if(targets.size() != 1) return nullptr;
	return dynamic_cast<const ZXSpectrum::Target *>(targets.front().get());
}

} // namespace

TEST(ZXSpectrumAnalyser, TapeModelFromKnownTitles) {
	TemporaryDirectory directory;
	using Model = ZXSpectrum::Target::Model;
	const std::vector<uint8_t> credits(32, 'x');
	struct Case {
		const char *name;
		std::vector<uint8_t> tap;
		std::optional<Model> model;
	};
	const std::vector<Case> cases = {
	    {"a header and a data block of no known title", header_block() + data_block(bytes_of("HELLO")),
	     Model::OneTwoEightK},
	    {"a 48K-only title", header_block() + data_block(bytes_of("..COPYRIGHT 1984 A.C.G...")), Model::FortyEightK},
	    {"the title that needs the +2A",
	     header_block() +
	         data_block(bytes_of("DAISY;S:BEEN:EGGNAPPED\x88PAND:IS:BEING:HELD:IN:THE\x8aXWIZARD;S:CLOUD:CASTLE<")),
	     Model::Plus2a},
	    {"a title with credits of its own",
	     header_block() + data_block(std::vector<uint8_t>{0x82, 0x86, 0x1a, 0x00} + credits +
	                                 bytes_of("\xff HALF\xffTIME\xff EXTRA \xff"
	                                          "FIRST\xa3\xffSECOND")),
	     Model::FortyEightK},
	    {"a title as the last bytes of a long block, after many of its first byte",
	     header_block() + data_block_ending(std::vector<uint8_t>(5000, 'C') + bytes_of("COPYRIGHT 1984 A.C.G.")),
	     Model::FortyEightK},
	    {"a title cut short by the end of its block",
	     header_block() + data_block_ending(std::vector<uint8_t>(5000, 'C') + bytes_of("COPYRIGHT 1984 A.C.")),
	     Model::OneTwoEightK},
	    {"a title after a false start on its own opening",
	     header_block() + data_block(bytes_of("COPYRIGHT 1984 A.C.COPYRIGHT 1984 A.C.G.")), Model::FortyEightK},
	    {"credits that repeat the first byte of the title around them",
	     header_block() +
	         data_block(std::vector<uint8_t>{0x82, 0x82, 0x86, 0x1a, 0x00} + std::vector<uint8_t>(32, 0x82) +
	                    bytes_of("\xff HALF\xffTIME\xff EXTRA \xff"
	                             "FIRST\xa3\xffSECOND")),
	     Model::FortyEightK},
	    {"data blocks but no header", data_block(bytes_of("COPYRIGHT 1984 A.C.G.")), std::nullopt},
	};
	for(const auto &test : cases) {
		Media media;
		media.tapes.push_back(
		    std::make_shared<Storage::Tape::ZXSpectrumTAP>(directory.write("game.tap", test.tap).string()));
		const auto targets = ZXSpectrum::GetTargets(media, "game.tap", ZXSpectrumPlatform, true);
		if(!test.model) {
			EXPECT_TRUE(targets.empty()) << test.name;
			continue;
		}
		const auto *const target = single_spectrum_target(targets);
		ASSERT_TRUE(target) << test.name;
		EXPECT_EQ(target->model, *test.model) << test.name;
		EXPECT_TRUE(target->boot_holding_enter);
		EXPECT_EQ(target->load_command, L"J\"\"\n");
		EXPECT_EQ(target->media.tapes.size(), 1u);
	}
}

namespace {

std::shared_ptr<Storage::Disk::Disk> disk(const TemporaryDirectory &folder, uint8_t first,
                                          const std::vector<uint8_t> &boot, const std::vector<uint8_t> &directory,
                                          int directory_track) {
	const auto path = folder.write("disk.dsk", DSKFixtures::cpm_disk(first, boot, directory, directory_track));
	return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::CPCDSK>>(path.string());
}

std::vector<uint8_t> directory_with(const std::string &name) {
	std::vector<uint8_t> entries(2048, 0xe5);
	entries[0] = 0;
	std::copy(name.begin(), name.end(), entries.begin() + 1);
	return entries;
}

} // namespace

TEST(ZXSpectrumAnalyser, PlusThreeDisks) {
	TemporaryDirectory folder;
	// The +3's own format: a disk format record in the boot sector. This one sums to 3 and so is
	// bootable; its directory (one reserved track, then one block) need not be readable.
	std::vector<uint8_t> bootable = {0x00, 0x00, 40, 9, 2, 1, 3, 2, 0x2a, 0x52};
	uint8_t sum = 0;
	for(const uint8_t byte : bootable)
		sum = uint8_t(sum + byte);
	bootable.resize(512, 0);
	bootable[511] = uint8_t(3 - sum);

	struct Case {
		const char *name;
		uint8_t first_sector;
		std::vector<uint8_t> boot;
		std::vector<uint8_t> directory;
		int directory_track;
		bool counts;
	};
	const std::vector<Case> cases = {
	    {"bootable +3 disk", 0x01, bootable, {}, 9, true},
	    {"+3 disk with a DISK file", 0x01, std::vector<uint8_t>(10, 0xe5), directory_with("DISK    BAS"), 1, true},
	    {"+3 disk without one", 0x01, std::vector<uint8_t>(10, 0xe5), directory_with("DISKA   BAS"), 1, false},
	    {"CPC data disk with a DISK file", 0xc1, {}, directory_with("DISK       "), 0, true},
	    {"CPC system disk with a DISK file", 0x41, {}, directory_with("DISK       "), 2, true},
	    {"CPC system disk read as the wrong format", 0x41, {}, directory_with("DISK       "), 1, false},
	};
	for(const auto &test : cases) {
		Media media;
		media.disks.push_back(disk(folder, test.first_sector, test.boot, test.directory, test.directory_track));
		const auto targets = ZXSpectrum::GetTargets(media, "disk.dsk", ZXSpectrumPlatform, false);
		if(!test.counts) {
			EXPECT_TRUE(targets.empty()) << test.name;
			continue;
		}
		const auto *const target = single_spectrum_target(targets);
		ASSERT_TRUE(target) << test.name;
		EXPECT_EQ(target->model, ZXSpectrum::Target::Model::Plus3) << test.name;
		EXPECT_EQ(target->media.disks, media.disks);
	}
}

TEST(ZXTargetSelection, FilesReachTheirLoadersAndAnalysers) {
	TemporaryDirectory directory;

	// A ".p" file can only be a ZX81 program, whatever the ZX80 analyser would make of its bytes.
	auto targets = GetTargets(directory.write("game.p", zx81_program(400)).string());
	ASSERT_EQ(targets.size(), 1u);
	const auto *const zx81 = dynamic_cast<const ZX8081::Target *>(targets.front().get());
	ASSERT_TRUE(zx81);
	EXPECT_TRUE(zx81->is_ZX81);

	targets = GetTargets(directory.write("game.tap", header_block() + data_block(bytes_of("HELLO"))).string());
	ASSERT_EQ(targets.size(), 1u);
	const auto *const spectrum = single_spectrum_target(targets);
	ASSERT_TRUE(spectrum);
	EXPECT_EQ(spectrum->model, ZXSpectrum::Target::Model::OneTwoEightK);

	// A snapshot is its loader's target alone; one the loader refuses goes on to media gathering, which
	// finds nothing in it.
	std::vector<uint8_t> sna(49179, 0);
	sna[25] = 1;
	targets = GetTargets(directory.write("game.sna", sna).string());
	ASSERT_EQ(targets.size(), 1u);
	EXPECT_TRUE(targets.front()->state);
	EXPECT_TRUE(GetTargets(directory.write("short.sna", std::vector<uint8_t>(100, 0)).string()).empty());
}

namespace {

// Passes on another tape's pulses, counting how many any reader takes.
class CountingTape : public Storage::Tape::Tape {
public:
	CountingTape(std::shared_ptr<Storage::Tape::Tape> tape, std::shared_ptr<uint64_t> count)
	    : tape_(std::move(tape)), count_(std::move(count)) {}

	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>(tape_->format_serialiser(), count_);
	}

private:
	class Serialiser : public Storage::Tape::FormatSerialiser {
	public:
		Serialiser(std::unique_ptr<Storage::Tape::FormatSerialiser> source, std::shared_ptr<uint64_t> count)
		    : source_(std::move(source)), count_(std::move(count)) {}
		Storage::Tape::Tape::Pulse get_next_pulse() override {
			++*count_;
			return source_->get_next_pulse();
		}
		void reset() override { source_->reset(); }
		bool is_at_end() const override { return source_->is_at_end(); }

	private:
		std::unique_ptr<Storage::Tape::FormatSerialiser> source_;
		std::shared_ptr<uint64_t> count_;
	};

	std::shared_ptr<Storage::Tape::Tape> tape_;
	std::shared_ptr<uint64_t> count_;
};

} // namespace

TEST(ZXAnalysers, IdentifyingATapeLooksAtNoMoreThanARealTapeOfItsLengthHolds) {
	// Two hundred tone blocks of 65,535 pulses each: 13 million pulses described in a kilobyte, none of
	// them a block either machine's ROM would load.
	std::vector<uint8_t> file = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 20};
	for(int block = 0; block < 200; block++)
		file.insert(file.end(), {0x12, 0xd0, 0x07, 0xff, 0xff});
	TemporaryDirectory directory;
	const auto path = directory.write("tones.tzx", file).string();

	struct Case {
		const char *name;
		TargetList (*analyser)(const Media &, const std::string &, TargetPlatform::IntType, bool);
		TargetPlatform::IntType platforms;
		uint64_t pulses_per_byte;
	};
	const Case cases[] = {
	    {"Spectrum", ZXSpectrum::GetTargets, ZXSpectrumPlatform, 16},
	    {"ZX80/81", ZX8081::GetTargets, ZX81, 8 * 19},
	    // The MSX's densest byte: a 0 start bit of two pulses, eight 1 bits and two stop bits of four.
	    {"MSX", MSX::GetTargets, TargetPlatform::MSX, 42},
	};
	for(const auto &test : cases) {
		auto count = std::make_shared<uint64_t>(0);
		Media media;
		media.tapes.push_back(std::make_shared<CountingTape>(std::make_shared<Storage::Tape::TZX>(path), count));
		EXPECT_TRUE(test.analyser(media, path, test.platforms, true).empty()) << test.name;
		EXPECT_LE(*count, Storage::Tape::analysis_pulse_budget(file.size(), test.pulses_per_byte)) << test.name;
		EXPECT_GT(*count, 0u) << test.name;
	}
}
