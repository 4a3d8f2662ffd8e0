/*
 * Turns Oric tapes and disks into at most one target, choosing its BASIC ROM and disk interface
 * from the code they hold. Each machine code file on a tape is disassembled and scored against the
 * known addresses of both ROMs, and casts one vote. Disks are recognised by a signature or by the
 * addresses their boot sector touches, and a match sets the interface. The ROM is settled after
 * both loops, because the interface can override the votes. Tapes without files and unrecognised
 * disks are left out.
 */
#include "analyser/static/oric/StaticAnalyser.hpp"

#include "analyser/static/disassembler/AddressMapper.hpp"
#include "analyser/static/oric/Tape.hpp"
#include "analyser/static/oric/Target.hpp"
#include "storage/tape/BudgetedTape.hpp"

#include <algorithm>
#include <array>

using namespace Analyser::Static;
using namespace Analyser::Static::Oric;

namespace {

// The ROM routines that machine code calls, and the page-two work areas it reads and writes, for
// each BASIC: the two ROMs put them in different places, so code written for one touches few of the
// other's.
// clang-format off
const std::set<uint16_t> &basic10_entry_points() {
	// Built on the first call and shared by reference afterwards. The two ROMs' sets overlap:
	// 0xc47c is in both, so a call there raises both scores and favours neither.
	static const std::set<uint16_t> addresses = {
	0x0228, 0x022b, 0xc3ca, 0xc3f8, 0xc448, 0xc47c, 0xc4b5, 0xc4e3, 0xc4e0, 0xc524, 0xc56f, 0xc5a2,
	0xc5f8, 0xc60a, 0xc6a5, 0xc6de, 0xc719, 0xc738, 0xc773, 0xc824, 0xc832, 0xc841, 0xc8c1, 0xc8fe,
	0xc91f, 0xc93f, 0xc941, 0xc91e, 0xc98b, 0xc996, 0xc9b3, 0xc9e0, 0xca0a, 0xca1c, 0xca1f, 0xca3e,
	0xca61, 0xca78, 0xca98, 0xcad2, 0xcb61, 0xcb9f, 0xcc59, 0xcbed, 0xcc0a, 0xcc8c, 0xcc8f, 0xccba,
	0xccc9, 0xccfd, 0xce0c, 0xce77, 0xce8b, 0xcfac, 0xcf74, 0xd03c, 0xd059, 0xcff0, 0xd087, 0xd0f2,
	0xd0fc, 0xd361, 0xd3eb, 0xd47e, 0xd4a6, 0xd401, 0xd593, 0xd5a3, 0xd4fa, 0xd595, 0xd730, 0xd767,
	0xd816, 0xd82a, 0xd856, 0xd861, 0xd8a6, 0xd8b5, 0xd80a, 0xd867, 0xd938, 0xd894, 0xd89d, 0xd8ac,
	0xd983, 0xd993, 0xd9b5, 0xd93d, 0xd965, 0xda3f, 0xd9c6, 0xda16, 0xdaab, 0xdada, 0xda6b, 0xdb92,
	0xdbb9, 0xdc79, 0xdd4d, 0xdda3, 0xddbf, 0xd0d0, 0xde77, 0xdef4, 0xdf0b, 0xdf0f, 0xdf04, 0xdf12,
	0xdf31, 0xdf4c, 0xdf8c, 0xdfa5, 0xdfcf, 0xe076, 0xe0c1, 0xe22a, 0xe27c, 0xe2a6, 0xe313, 0xe34b,
	0xe387, 0xe38e, 0xe3d7, 0xe407, 0xe43b, 0xe46f, 0xe4a8, 0xe4f2, 0xe554, 0xe57d, 0xe585, 0xe58c,
	0xe594, 0xe5a4, 0xe5ab, 0xe5b6, 0xe5ea, 0xe563, 0xe5c6, 0xe630, 0xe696, 0xe6ba, 0xe6ca, 0xe725,
	0xe7aa, 0xe903, 0xe7db, 0xe80d, 0xe987, 0xe9d1, 0xe87d, 0xe905, 0xe965, 0xe974, 0xe994, 0xe9a9,
	0xe9bb, 0xec45, 0xeccc, 0xedc4, 0xecc7, 0xed01, 0xed09, 0xed70, 0xed81, 0xed8f, 0xe0ad, 0xeee8,
	0xeef8, 0xebdf, 0xebe2, 0xebe5, 0xebeb, 0xebee, 0xebf4, 0xebf7, 0xebfa, 0xebe8, 0xf43c, 0xf4ef,
	0xf523, 0xf561, 0xf535, 0xf57b, 0xf5d3, 0xf71a, 0xf73f, 0xf7e4, 0xf7e0, 0xf82f, 0xf88f, 0xf8af,
	0xf8b5, 0xf920, 0xf967, 0xf960, 0xf9c9, 0xfa14, 0xfa85, 0xfa9b, 0xfab1, 0xfac7, 0xfafa, 0xfb10,
	0xfb26, 0xfbb6, 0xfbfe,
	};
	return addresses;
}
const std::set<uint16_t> &basic10_work_area() {
	// 0x0228 and 0x022b are also entry points: a call to one is looked up in that set, a read or
	// write in this one.
	static const std::set<uint16_t> addresses = {0x0228, 0x0229, 0x022a, 0x022b, 0x022c, 0x022d, 0x0230};
	return addresses;
}
const std::set<uint16_t> &basic11_entry_points() {
	static const std::set<uint16_t> addresses = {
	0x0238, 0x023b, 0x023e, 0x0241, 0x0244, 0x0247, 0xc3c6, 0xc3f4, 0xc444, 0xc47c, 0xc4a8, 0xc4d3,
	0xc4e0, 0xc524, 0xc55f, 0xc592, 0xc5e8, 0xc5fa, 0xc692, 0xc6b3, 0xc6ee, 0xc70d, 0xc748, 0xc7fd,
	0xc809, 0xc816, 0xc82f, 0xc855, 0xc8c1, 0xc915, 0xc952, 0xc971, 0xc973, 0xc9a0, 0xc9bd, 0xc9c8,
	0xc9e5, 0xca12, 0xca3c, 0xca4e, 0xca51, 0xca70, 0xca99, 0xcac2, 0xcae2, 0xcb1c, 0xcbab, 0xcbf0,
	0xcc59, 0xccb0, 0xccce, 0xcd16, 0xcd19, 0xcd46, 0xcd55, 0xcd89, 0xce98, 0xcf03, 0xcf17, 0xcfac,
	0xd000, 0xd03c, 0xd059, 0xd07c, 0xd113, 0xd17e, 0xd188, 0xd361, 0xd3eb, 0xd47e, 0xd4a6, 0xd4ba,
	0xd593, 0xd5a3, 0xd5b5, 0xd650, 0xd730, 0xd767, 0xd816, 0xd82a, 0xd856, 0xd861, 0xd8a6, 0xd8b5,
	0xd8c5, 0xd922, 0xd938, 0xd94f, 0xd958, 0xd967, 0xd983, 0xd993, 0xd9b5, 0xd9de, 0xda0c, 0xda3f,
	0xda51, 0xdaa1, 0xdaab, 0xdada, 0xdaf6, 0xdb92, 0xdbb9, 0xdcaf, 0xdd51, 0xdda7, 0xddc3, 0xddd4,
	0xde77, 0xdef4, 0xdf0b, 0xdf0f, 0xdf13, 0xdf21, 0xdf49, 0xdf4c, 0xdf8c, 0xdfbd, 0xdfe7, 0xe076,
	0xe0c5, 0xe22e, 0xe27c, 0xe2aa, 0xe313, 0xe34f, 0xe38b, 0xe392, 0xe3db, 0xe407, 0xe43f, 0xe46f,
	0xe4ac, 0xe4e0, 0xe4f2, 0xe56c, 0xe57d, 0xe585, 0xe58c, 0xe594, 0xe5a4, 0xe5ab, 0xe5b6, 0xe5ea,
	0xe5f5, 0xe607, 0xe65e, 0xe6c9, 0xe735, 0xe75a, 0xe76a, 0xe7b2, 0xe85b, 0xe903, 0xe909, 0xe946,
	0xe987, 0xe9d1, 0xeaf0, 0xeb78, 0xebce, 0xebe7, 0xec0c, 0xec21, 0xec33, 0xec45, 0xeccc, 0xedc4,
	0xede0, 0xee1a, 0xee22, 0xee8c, 0xee9d, 0xeeab, 0xeec9, 0xeee8, 0xeef8, 0xf0c8, 0xf0fd, 0xf110,
	0xf11d, 0xf12d, 0xf204, 0xf210, 0xf268, 0xf37f, 0xf495, 0xf4ef, 0xf523, 0xf561, 0xf590, 0xf5c1,
	0xf602, 0xf71a, 0xf77c, 0xf7e4, 0xf816, 0xf865, 0xf88f, 0xf8af, 0xf8b5, 0xf920, 0xf967, 0xf9aa,
	0xf9c9, 0xfa14, 0xfa9f, 0xfab5, 0xfacb, 0xfae1, 0xfb14, 0xfb2a, 0xfb40, 0xfbd0, 0xfc18,
	};
	return addresses;
}
const std::set<uint16_t> &basic11_work_area() {
	static const std::set<uint16_t> addresses = {0x0244, 0x0245, 0x0246, 0x0247, 0x0248, 0x0249, 0x024a, 0x024b, 0x024c};
	return addresses;
}
// clang-format on

// The slow recording's byte is 13 bits, each eight short cycles or four long ones, so at most 208
// pulses; the longest first file fills an Atmos's 48KB. Listening goes no further than a real tape holds
// up to that file's end.
constexpr uint64_t PulseBudget = Storage::Tape::analysis_pulse_budget(48 * 1024, 13 * 8 * 2);

// The first bytes of the Microdisc's system disk's second sector.
constexpr std::array<uint8_t, 23> MicrodiscSignature = {
    0x00, 0x00, 0xff, 0x00, 0xd0, 0x9f, 0xd0, 0x9f, 0x02, 0xb9, 0x01, 0x00,
    0xff, 0x00, 0x00, 0xb9, 0xe4, 0xb9, 0x00, 0x00, 0xe6, 0x12, 0x00,
};

bool is_microdisc(Storage::Encodings::MFM::Parser &parser) {
	const auto *const sector = parser.sector(0, 0, 2);
	// The sector must be exactly 256 bytes long, which also guarantees that the comparison below
	// has its 23 bytes to read.
	if(!sector || sector->samples.empty() || sector->samples[0].size() != 256) return false;
	return std::equal(MicrodiscSignature.begin(), MicrodiscSignature.end(), sector->samples[0].begin());
}

} // namespace

// Adds one for each address the ROM is known to use and takes one away for each it isn't, so the
// result can be negative. Two known calls, one unknown call and one unknown write give 2 - 1 - 1 =
// 0. Code that touches nothing outside itself scores 0.
int Analyser::Static::Oric::ScoreAgainstROM(const Disassembler::Disassembly6502 &disassembly,
                                            const std::set<uint16_t> &entry_points,
                                            const std::set<uint16_t> &work_area) {
	int score = 0;
	for(const auto address : disassembly.external_entry_points)
		score += entry_points.count(address) ? 1 : -1;
	for(const auto address : disassembly.external_writes)
		score += work_area.count(address) ? 1 : -1;
	for(const auto address : disassembly.external_reads)
		score += work_area.count(address) ? 1 : -1;
	return score;
}

// True if the boot sector's code touches addresses from low to high, both included, at least
// twice. A missing or short sector gives false. Low must not exceed high, or the distance below
// would be taken between iterators in the wrong order.
bool Analyser::Static::Oric::BootSectorUsesRange(Storage::Encodings::MFM::Parser &parser, uint16_t low, uint16_t high) {
	const auto *const sector = parser.sector(0, 0, 1);
	if(!sector || sector->samples.empty() || sector->samples[0].size() < 256) return false;

	// The boot ROMs load 256 bytes: a longer sector loses its last 256.
	std::vector<uint8_t> code = sector->samples[0];
	// A 512-byte sector keeps its first 256 bytes.
	if(code.size() > 256) code.resize(code.size() - 256);

	constexpr uint16_t LoadAddress = 0x0400;
	// The first byte of the sector is mapped to 0x0400, and tracing starts there too.
	const auto disassembly =
	    Disassembler::Disassemble6502(code, Disassembler::OffsetMapper<uint16_t>(LoadAddress), {LoadAddress});

	const auto in_range = [&](const std::set<uint16_t> &addresses) {
		// Counts distinct addresses, not accesses. Writes, reads and modifications are counted
		// apart, so one register that is both written and read makes two, while two writes to the
		// same register make one.
		return std::distance(addresses.lower_bound(low), addresses.upper_bound(high));
	};
	return in_range(disassembly.external_writes) + in_range(disassembly.external_reads) +
	           in_range(disassembly.external_modifies) >=
	       2;
}

TargetList Analyser::Static::Oric::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType, bool) {
	auto target = std::make_unique<Target>();
	int basic10_votes = 0, basic11_votes = 0;

	for(const auto &tape : media.tapes) {
		// The budget limits only this analysis; the target is given the original tape further
		// down.
		Storage::Tape::BudgetedTape budgeted(tape, PulseBudget);
		const auto serialiser = budgeted.serialiser();
		const auto files = GetFiles(*serialiser);
		if(files.empty()) continue;

		for(const auto &file : files) {
			if(file.data_type != File::ProgramType::MachineCode) continue;
			// The file's load address serves as its entry point as well, so code is traced from
			// its first byte.
			const auto disassembly = Disassembler::Disassemble6502(
			    file.data, Disassembler::OffsetMapper<uint16_t>(file.starting_address), {file.starting_address});
			const int basic10 = ScoreAgainstROM(disassembly, basic10_entry_points(), basic10_work_area());
			const int basic11 = ScoreAgainstROM(disassembly, basic11_entry_points(), basic11_work_area());
			// A tie goes to BASIC 1.1. An address unknown to both ROMs lowers both scores alike
			// and so can't sway the vote.
			++(basic11 >= basic10 ? basic11_votes : basic10_votes);
		}
		target->media.tapes.push_back(tape);
		target->load_command = L"CLOAD\"\"\n";
	}

	// The tests run in order and the first match wins, so a disk that touches both register ranges
	// counts as a Jasmin one. With several recognised disks, the last sets the interface for all
	// of them.
	for(const auto &disk : media.disks) {
		Storage::Encodings::MFM::Parser parser(Storage::Encodings::MFM::Density::Double, disk);
		if(is_microdisc(parser)) {
			target->disk_interface = Target::DiskInterface::Microdisc;
		} else if(BootSectorUsesRange(parser, 0x03f4, 0x03ff)) {
			// The Jasmin's registers.
			target->disk_interface = Target::DiskInterface::Jasmin;
		} else if(BootSectorUsesRange(parser, 0x0310, 0x0323)) {
			// The BD-500's.
			target->disk_interface = Target::DiskInterface::BD500;
		} else {
			// Skips the push below, so an unrecognised disk neither joins the target nor changes
			// its interface.
			continue;
		}
		target->media.disks.push_back(disk);
	}

	// The machine boots a Jasmin disk itself only when the Jasmin is the interface fitted.
	target->autoboot_jasmin = target->disk_interface == Target::DiskInterface::Jasmin;

	// The BD-500 is for the Oric-1; the Microdisc's system wants BASIC 1.1.
	if(target->disk_interface == Target::DiskInterface::BD500) {
		target->rom = Target::ROM::BASIC10;
	} else {
		// With no machine code to judge by, the votes are 0 to 0 and BASIC 1.1 is chosen. One vote
		// against two gives BASIC 1.0 with a Jasmin, but BASIC 1.1 with a Microdisc.
		target->rom = basic11_votes >= basic10_votes || target->disk_interface == Target::DiskInterface::Microdisc
		                  ? Target::ROM::BASIC11
		                  : Target::ROM::BASIC10;
	}

	TargetList targets;
	// When no tape or disk was kept, the caller gets an empty list rather than a bare machine.
	if(!target->media.empty()) targets.push_back(std::move(target));
	return targets;
}
