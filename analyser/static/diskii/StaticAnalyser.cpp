/*
 * Guesses which machine a disk belongs to, working from the first disk alone. GetTargets hands
 * that disk to target_for, which looks at the head's range first, then decodes track 0 and finds
 * sector 0, whose code and encoding settle the rest. A null target means nothing usable was read,
 * and becomes an empty list. Otherwise the single target receives all the media and a fixed
 * confidence.
 */
#include "analyser/static/diskii/StaticAnalyser.hpp"

#include "analyser/static/appleii/Target.hpp"
#include "analyser/static/appleiigs/Target.hpp"
#include "analyser/static/disassembler/AddressMapper.hpp"
#include "analyser/static/disassembler/Disassembler6502.hpp"
#include "analyser/static/oric/Target.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"

#include <algorithm>

using namespace Analyser::Static;

namespace {

// Whether a boot sector is the Pravetz 8D's: its 8DOS boot code either waits on the interface's status
// at 0x031C (LDA/LDX/LDY absolute, then BPL back to the load) or calls into the interface's ROM window,
// which starts at 0x0320, where "CALL 800" goes.
bool is_pravetz_boot_sector(const std::vector<uint8_t> &sector) {
	using Instruction = Disassembler::Instruction6502;
	const auto mapper = Disassembler::OffsetMapper<int>(0xb800);
	const auto disassembly =
	    Disassembler::Disassemble6502(sector, [mapper](uint16_t address) { return mapper(int(address)); }, {0xb800});

	// True only when the previous instruction in the walk was an absolute load from 0x031C. It is
	// tested before it is updated, so the load and the branch must be neighbours.
	bool after_status_load = false;
	for(const auto &[address, instruction] : disassembly.instructions) {
		// 0xFB is -5 as a signed displacement, counted from the byte after the branch. With a
		// three-byte load at 0xB810, the two-byte BPL sits at 0xB813, and 0xB815 - 5 is 0xB810,
		// the load again.
		if(after_status_load && instruction.operation == Instruction::Operation::BPL && instruction.operand == 0xfb) {
			return true;
		}
		after_status_load = (instruction.operation == Instruction::Operation::LDA ||
		                     instruction.operation == Instruction::Operation::LDX ||
		                     instruction.operation == Instruction::Operation::LDY) &&
		                    instruction.addressing_mode == Instruction::AddressingMode::Absolute &&
		                    instruction.operand == 0x031c;
	}

	const auto &calls = disassembly.external_entry_points;
	// The bounds differ exactly when the set holds an address from 0x0320 to 0x03FF inclusive.
	// With only 0x0300 and 0x0400 in it, both land on 0x0400 and the answer is false.
	return calls.lower_bound(0x0320) != calls.upper_bound(0x03ff);
}

std::unique_ptr<Target> apple_ii(bool thirteen_sector) {
	using AppleII = AppleII::Target;
	auto target = std::make_unique<AppleII>();
	target->model = AppleII::Model::IIe;
	target->disk_controller =
	    thirteen_sector ? AppleII::DiskController::ThirteenSector : AppleII::DiskController::SixteenSector;
	target->scsi_controller = AppleII::SCSIController::None;
	target->has_mockingboard = true;
	return target;
}

std::unique_ptr<Target> target_for(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	// More than 40 tracks: a 3.5-inch disk, for the IIgs.
	if(disk->get_maximum_head_position().as_quarter() > 160) {
		auto target = std::make_unique<AppleIIgs::Target>();
		target->model = AppleIIgs::Target::Model::ROM03;
		target->memory_model = AppleIIgs::Target::MemoryModel::EightMB;
		return target;
	}

	const auto track = disk->get_track_at_position(Storage::Disk::Track::Address(0, Storage::Disk::HeadPosition()));
	if(!track) return nullptr;
	const auto sectors = Storage::Encodings::AppleGCR::sectors_from_segment(
	    Storage::Disk::serialise_track(*track, Storage::Time(1, 50000)));
	if(sectors.empty()) return nullptr;

	const auto boot_sector = std::find_if(sectors.begin(), sectors.end(),
	                                      [](const auto &sector) { return sector.second.address.sector == 0; });
	// Sectors were decoded but none is numbered 0, so there is no boot code to judge and the
	// sixteen-sector Apple II is the fallback.
	if(boot_sector == sectors.end()) return apple_ii(false);
	const auto &sector = boot_sector->second;

	// This must come before the encoding is considered, since a Pravetz disk would otherwise be
	// returned as an Apple II one.
	if(is_pravetz_boot_sector(sector.data)) {
		using Oric = Oric::Target;
		auto target = std::make_unique<Oric>();
		target->rom = Oric::ROM::Pravetz;
		target->disk_interface = Oric::DiskInterface::Pravetz;
		target->processor = Oric::Processor::MOS6502;
		target->load_command = L"CALL 800\n";
		return target;
	}
	return apple_ii(sector.encoding == Storage::Encodings::AppleGCR::Sector::Encoding::FiveAndThree);
}

} // namespace

TargetList Analyser::Static::DiskII::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType,
                                                bool) {
	TargetList targets;
	if(media.disks.empty()) return targets;

	// Only the first disk is examined; any others go along with it.
	auto target = target_for(media.disks.front());
	if(!target) return targets;
	target->media = media;
	target->confidence = 0.5f;
	targets.push_back(std::move(target));
	return targets;
}
