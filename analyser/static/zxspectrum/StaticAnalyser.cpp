#include "analyser/static/zxspectrum/StaticAnalyser.hpp"

#include "analyser/static/zxspectrum/Target.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/parsers/CPM.hpp"
#include "storage/tape/parsers/ZXSpectrum.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

using namespace Analyser::Static;

namespace {

// A byte of a title's signature, or any byte.
constexpr int16_t Any = -1;
using Signature = std::vector<int16_t>;

Signature text(std::string_view characters) { return Signature(characters.begin(), characters.end()); }

Signature operator+(Signature lhs, const Signature &rhs) {
	lhs.insert(lhs.end(), rhs.begin(), rhs.end());
	return lhs;
}

Signature repeated(const Signature &part, size_t count) {
	Signature result;
	for(size_t c = 0; c < count; c++)
		result = result + part;
	return result;
}

// Titles that won't run on the 128K machines (or need the +2A), each known by bytes of its data.
// The first one found decides.
const std::vector<Signature> &known_titles() {
	static const std::vector<Signature> titles = [] {
		std::vector<Signature> rows;
		rows.push_back(text("COPYRIGHT 1984 A.C.G."));
		rows.push_back(text("A Q U A P L A N E"));
		rows.push_back(repeated({0x68, 0xe2}, 15) + Signature{0x68, 0xed} + repeated({0x28, 0x0d}, 15) +
		               Signature{0x28});
		rows.push_back(text("WHEELS SPEED  SCORE  HIGH SCOREP1  00P2  00GAMEOVER"));
		rows.push_back(text("If it moves shoot it") + Signature{0x0d, 0x0d} + text("If it doesn't shoot it anyway") +
		               Signature{0x0d, 0x0d} + text("If it's square fly through it !"));
		rows.push_back(text("DAY   PATROLNIGHT PATROL"));
		rows.push_back(text("DAISY;S:BEEN:EGGNAPPED") + Signature{0x88} + text("PAND:IS:BEING:HELD:IN:THE") +
		               Signature{0x8a} + text("XWIZARD;S:CLOUD:CASTLE<"));
		rows.push_back(text("COPYRIGHT 1983 A.C.G. ALL RIGHTS RESERVED"));
		rows.push_back(Signature{
		    0x44, 0x5c, 0x5c, 0x5c, 0x58, 0x58, 0x6b, 0x6b, 0x68, 0x68, 0x55, 0x55, 0x5a, 0x5a, 0x58, 0x58, 0x58, 0x4b,
		    0x49, 0x4f, 0x56, 0x56, 0x56, 0x56, 0x00, 0x00, 0x47, 0x47, 0x46, 0x46, 0x46, 0x46, 0x43, 0x43, 0x44, 0x5c,
		    0x5c, 0x4b, 0x4b, 0x58, 0x6b, 0x4d, 0x4d, 0x55, 0x55, 0x55, 0x5a, 0x5a, 0x5a, 0x58, 0x4b, 0x49, 0x56, 0x56,
		    0x56, 0x56, 0x46, 0x46, 0x47, 0x47, 0x46, 0x46, 0x47, 0x43, 0x43, 0x43, 0x46, 0x44, 0x5c, 0x58, 0x4b, 0x4b,
		    0x4b, 0x49, 0x4d, 0x4d, 0x4d, 0x4a, 0x4a, 0x4a, 0x4a, 0x5a, 0x58, 0x4b, 0x56, 0x56, 0x56, 0x56, 0x46, 0x47,
		    0x47, 0x00, 0x00, 0x46, 0x43, 0x7b, 0x7b, 0x47, 0x47, 0x44, 0x5c, 0x5c, 0x58, 0x4b, 0x4f, 0x4f, 0x4f, 0x4f,
		    0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4a, 0x5a, 0x58, 0x56, 0x56, 0x56, 0x56, 0x46, 0x47, 0x00, 0x00, 0x00, 0x46,
		    0x7b, 0x7b, 0x47, 0x47, 0x46, 0x00, 0x44, 0x5c, 0x58, 0x4b, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f,
		    0x4f, 0x4a, 0x5a, 0x58, 0x56, 0x56, 0x56, 0x56, 0x47, 0x47, 0x47, 0x47, 0x47, 0x43, 0x7b, 0x7b, 0x7b, 0x47,
		    0x00, 0x47, 0x44, 0x44, 0x5c, 0x4b, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4a, 0x5a, 0x58,
		});
		rows.push_back(Signature{0x60, 0xfc, 0x93, 0xaa, 0x45, 0xef, 0xef, 0xf2, 0x0e, 0xaa, 0xf1, 0x8e, 0x7c,
		                         0xd0, 0x68, 0x50, 0x60, 0x33, 0xe4, 0x47, 0x72, 0x31, 0x0f, 0xcc, 0x90});
		// The 32 bytes after the first four are the title's credits, which vary between releases.
		rows.push_back(Signature{0x82, 0x86, 0x1a, 0x00} + repeated({Any}, 32) + Signature{0xff} + text(" HALF") +
		               Signature{0xff} + text("TIME") + Signature{0xff} + text(" EXTRA ") + Signature{0xff} +
		               text("FIRST") + Signature{0xa3, 0xff} + text("SECOND"));
		rows.push_back(Signature{0x46, 0xf5, 0x42, 0x5d, 0x40, 0x55, 0x42, 0x55, 0x45, 0x34, 0x44, 0xe5, 0x47, 0x14,
		                         0x40, 0x52, 0x46, 0xf4, 0x27});
		rows.push_back(repeated({0x5c, 0x3a}, 4) + Signature{0x5c, 0x1f, 0x5c, 0x42, 0x52} + repeated({0xd5, 0x5b}, 5) +
		               Signature{0xc4, 0x5b, 0x42, 0x52, 0x42, 0x52} + repeated({0x30, 0x51}, 16) +
		               repeated({0x2f, 0x52}, 15) + Signature{0x2f});
		rows.push_back(text("COPYRIGHT 1983 A.C.G."));
		rows.push_back(text("YOU HAVE ESCAPED FROM") + Signature{0xa0} + text("THE UNDERWURLDE"));
		return rows;
	}();
	return titles;
}

// The row that needs the +2A rather than a 48K machine.
constexpr size_t Plus2aTitle = 6;

// Whether `signature` occurs anywhere in `data`. A data block can be most of a tape, so only the places
// that hold the signature's first byte are compared further, found by a scan for that byte.
bool contains(const std::vector<uint8_t> &data, const Signature &signature) {
	const auto matches = [](int16_t pattern, uint8_t byte) { return pattern == Any || pattern == byte; };
	if(signature.empty() || signature.front() == Any) {
		return std::search(data.begin(), data.end(), signature.begin(), signature.end(),
		                   [&](uint8_t byte, int16_t pattern) { return matches(pattern, byte); }) != data.end();
	}
	if(signature.size() > data.size()) return false;

	const uint8_t *place = data.data();
	const uint8_t *const end = data.data() + (data.size() - signature.size() + 1);
	while(place != end) {
		const auto *const found =
		    static_cast<const uint8_t *>(std::memchr(place, uint8_t(signature.front()), size_t(end - place)));
		if(!found) return false;
		if(std::equal(signature.begin() + 1, signature.end(), found + 1, matches)) return true;
		place = found + 1;
	}
	return false;
}

std::optional<size_t> known_title_in(const std::vector<uint8_t> &data) {
	const auto &titles = known_titles();
	for(size_t row = 0; row < titles.size(); row++) {
		if(contains(data, titles[row])) return row;
	}
	return std::nullopt;
}

// The ROM's densest byte is eight bits of two pulses each.
constexpr uint64_t PulsesPerByte = 16;
// What the blocks looked at below hold at the most: a 128K machine's software, loaded block by block.
constexpr uint64_t LongestFirstFile = 128 * 1024;
// Identification looks at no more blocks than this: a header comes first on any real tape, and a
// title's code is loaded within its first few blocks.
constexpr int BlocksLookedAt = 256;

// Whether a tape holds a block the ROM would take as a header.
bool has_header(Storage::Tape::TapeSerialiser &serialiser) {
	Storage::Tape::ZXSpectrum::Parser parser(Storage::Tape::ZXSpectrum::MachineType::ZXSpectrum);
	for(int block = 0; block < BlocksLookedAt; block++) {
		const auto flag = parser.find_block(serialiser);
		if(!flag) return false;
		if(!*flag) return true;
	}
	return false;
}

// Whether a disk is one the +3 will boot or load from: a boot sector it will run, or a DISK file.
bool is_plus3_disk(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	Storage::Encodings::MFM::Parser parser(Storage::Encodings::MFM::Density::Double, disk);
	const auto *const first = parser.sectors_on_track(0, 0);
	if(!first) return false;
	const uint8_t family = first->address.sector & 0xc0;
	const auto *const boot = parser.sector(0, 0, uint8_t(family + 1));
	if(!boot || boot->samples.empty()) return false;
	const auto &boot_sector = boot->samples.front();

	Analyser::Static::CPM::DirectoryLayout layout;
	switch(family) {
	case 0xc0: // The CPC's data format.
		layout = {9, 40, 1024, 0xc1, 0xc000, 0};
		break;
	case 0x40: // The CPC's system format.
		layout = {9, 40, 1024, 0x41, 0xc000, 2};
		break;
	default: {
		// The +3's own format, described by the boot sector's disk format record; an unwritten
		// format_record (ten equal bytes) means the standard single-sided disk.
		std::vector<uint8_t> format_record(boot_sector.begin(),
		                                   boot_sector.begin() + std::min<size_t>(10, boot_sector.size()));
		format_record.resize(10, 0);
		if(std::all_of(format_record.begin(), format_record.end(),
		               [&](uint8_t byte) { return byte == format_record[0]; })) {
			format_record[2] = 40;
			format_record[3] = 9;
			format_record[5] = 1;
			format_record[6] = 3;
			format_record[7] = 2;
		}
		layout.sectors_per_track = format_record[3];
		layout.tracks = format_record[2];
		layout.block_size = int(std::min<long long>(128ll << std::min<int>(format_record[6], 24), INT_MAX));
		layout.first_sector = family + 1;
		layout.directory_allocation_mask =
		    uint16_t(0x8000 - (format_record[7] < 16 ? (0x8000 >> format_record[7]) : 0));
		layout.reserved_tracks = format_record[5];
	} break;
	}

	// The +3 runs a boot sector whose bytes sum to 3.
	uint8_t sum = 0;
	for(const uint8_t byte : boot_sector)
		sum = uint8_t(sum + byte);
	if(sum == 3) return true;

	const auto directory = Analyser::Static::CPM::read_directory(disk, layout);
	return directory && directory->contains_disk_file();
}

} // namespace

TargetList ZXSpectrum::GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType, bool) {
	TargetList targets;
	auto target = std::make_unique<Target>();

	std::error_code error;
	const uintmax_t file_bytes = std::filesystem::file_size(file_name, error);
	const uint64_t budget =
	    Storage::Tape::analysis_pulse_budget(LongestFirstFile, PulsesPerByte, error ? 0 : file_bytes);

	bool any_header = false;
	std::optional<size_t> title;
	for(const auto &tape : media.tapes) {
		auto serialiser = tape->limited_serialiser(budget);
		if(!has_header(*serialiser)) continue;
		any_header = true;

		serialiser->reset();
		Storage::Tape::ZXSpectrum::Parser parser(Storage::Tape::ZXSpectrum::MachineType::ZXSpectrum);
		for(int block = 0; block < BlocksLookedAt; block++) {
			const auto flag = parser.find_block(*serialiser);
			if(!flag) break;
			if(*flag != 0xff) continue;
			if(const auto row = known_title_in(parser.get_block_body(*serialiser))) {
				title = row;
				break;
			}
		}
	}
	if(any_header) {
		target->media.tapes = media.tapes;
		if(!title) {
			target->model = Target::Model::OneTwoEightK;
		} else {
			target->model = *title == Plus2aTitle ? Target::Model::Plus2a : Target::Model::FortyEightK;
		}
	}

	const bool any_disk = std::any_of(media.disks.begin(), media.disks.end(), is_plus3_disk);
	if(any_disk) {
		target->media.disks = media.disks;
		target->model = Target::Model::Plus3;
	}

	if(target->media.empty()) return targets;

	// The 128K machines start in a menu whose first entry loads from tape or disk.
	target->boot_holding_enter = true;
	target->load_command = L"J\"\"\n";
	targets.push_back(std::move(target));
	return targets;
}
