#include "analyser/static/coco/StaticAnalyser.hpp"

#include "analyser/static/coco/Target.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/tape/BudgetedTape.hpp"

#include <algorithm>

using namespace Analyser::Static;
using namespace Analyser::Static::TandyCoCo;

namespace {

// Half-cycles of 2400 Hz (a 1) and 1200 Hz (a 0), with generous tolerance either side.
constexpr float ShortestPulse = 1.5625e-4f;
constexpr float LongestPulse = 6.25e-4f;
constexpr float LongPulse = 3.125e-4f;

// At 1500 baud on average a side of a C90 is about eight million half-cycles.
constexpr uint64_t PulseBudget = uint64_t(1) << 24;

enum class PulseClass { Short, Long, Invalid };

PulseClass classify(const Storage::Tape::Tape::Pulse &pulse) {
	const float length = pulse.length.as_float();
	if(length < ShortestPulse || length > LongestPulse) return PulseClass::Invalid;
	return length < LongPulse ? PulseClass::Short : PulseClass::Long;
}

// One bit from two pulses: both short a 1, both long a 0; anything else an error (nothing).
std::optional<int> get_bit(Storage::Tape::TapeSerialiser &serialiser) {
	const auto first = classify(serialiser.get_next_pulse());
	const auto second = classify(serialiser.get_next_pulse());
	if(first != second || first == PulseClass::Invalid) return std::nullopt;
	return first == PulseClass::Short ? 1 : 0;
}

std::optional<uint8_t> get_byte(Storage::Tape::TapeSerialiser &serialiser) {
	int value = 0;
	for(int bit = 0; bit < 8; bit++) {
		const auto next = get_bit(serialiser);
		if(!next) return std::nullopt;
		value |= *next << bit;
	}
	return uint8_t(value);
}

// The sector's data when it holds at least `size` bytes; a shorter or missing one is unreadable.
const std::vector<uint8_t> *sector_data(Storage::Encodings::MFM::Parser &parser, int track, uint8_t sector,
                                        size_t size) {
	const auto *const found = parser.sector(0, track, sector);
	if(!found || found->samples.empty() || found->samples[0].size() < size) return nullptr;
	return &found->samples[0];
}

} // namespace

std::optional<Block> Analyser::Static::TandyCoCo::get_next_block(Storage::Tape::TapeSerialiser &serialiser) {
	// Align to bit pairs: the leader's 1 then 0 is short, short, long, long.
	PulseClass window[4]{};
	size_t count = 0;
	while(true) {
		if(serialiser.is_at_end()) return std::nullopt;
		const auto pulse = classify(serialiser.get_next_pulse());
		if(pulse == PulseClass::Invalid) {
			count = 0;
			continue;
		}
		std::move(window + 1, window + 4, window);
		window[3] = pulse;
		count = std::min(count + 1, size_t(4));
		if(count == 4 && window[0] == PulseClass::Short && window[1] == PulseClass::Short &&
		   window[2] == PulseClass::Long && window[3] == PulseClass::Long) {
			break;
		}
	}

	// A leader byte then the sync byte, least significant bits first.
	uint16_t shift_register = 0;
	while(shift_register != 0x3c55) {
		const auto bit = get_bit(serialiser);
		if(!bit) return std::nullopt;
		shift_register = uint16_t((shift_register >> 1) | (*bit << 15));
	}

	const auto type = get_byte(serialiser);
	const auto length = get_byte(serialiser);
	if(!type || !length) return std::nullopt;
	Block block;
	block.type = *type;
	for(int index = 0; index < *length; index++) {
		const auto byte = get_byte(serialiser);
		if(!byte) return std::nullopt;
		block.data.push_back(*byte);
	}
	if(!get_byte(serialiser)) return std::nullopt;
	return block;
}

bool Analyser::Static::TandyCoCo::has_boot_track(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	Storage::Encodings::MFM::Parser parser(Storage::Encodings::MFM::Density::Double, disk);
	const auto *const data = sector_data(parser, 34, 1, 2);
	return data && (*data)[0] == 'O' && (*data)[1] == 'S';
}

std::optional<std::vector<DirectoryEntry>>
Analyser::Static::TandyCoCo::read_directory(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	constexpr int DirectoryTrack = 17;
	constexpr size_t RecordSize = 32;
	Storage::Encodings::MFM::Parser parser(Storage::Encodings::MFM::Density::Double, disk);

	std::vector<DirectoryEntry> entries;
	for(uint8_t sector = 3; sector <= 11; sector++) {
		const auto *const data = sector_data(parser, DirectoryTrack, sector, 256);
		if(!data) return std::nullopt;

		for(size_t offset = 0; offset < 256; offset += RecordSize) {
			const uint8_t *const record = data->data() + offset;
			if(!record[0]) continue;
			if(record[0] == 0xff) return entries;

			DirectoryEntry &entry = entries.emplace_back();
			entry.name.assign(record, record + 8);
			entry.extension.assign(record + 8, record + 11);
			entry.type = record[11];
			entry.ascii_flag = record[12];
			entry.first_granule = record[13];
			entry.last_sector_bytes = uint16_t((record[14] << 8) | record[15]);
		}
	}
	return entries;
}

TargetList Analyser::Static::TandyCoCo::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType,
                                                   bool) {
	auto target = std::make_unique<Target>();
	target->media = media;

	if(!media.tapes.empty()) {
		Storage::Tape::BudgetedTape budgeted(media.tapes.front(), PulseBudget);
		const auto serialiser = budgeted.serialiser();
		while(!serialiser->is_at_end()) {
			// The name block: the name, then the file type.
			const auto block = get_next_block(*serialiser);
			if(!block || block->type != 0 || block->data.size() < 9) continue;
			target->load_command = block->data[8] ? L"CLOADM:EXEC\n" : L"CLOAD:RUN\n";
			break;
		}
	}

	if(!media.disks.empty()) {
		target->has_disk_drive = true;
		const auto &disk = media.disks.front();
		if(has_boot_track(disk)) {
			target->load_command += L"DOS\n";
			target->rom_version = Target::ROMVersion::V11OrAbove;
		} else {
			// The one obvious program: the only file, else the only BASIC program, else (with no BASIC
			// at all) the only machine-language one.
			std::optional<DirectoryEntry> chosen;
			if(auto entries = read_directory(disk)) {
				std::erase_if(*entries, [](const DirectoryEntry &entry) {
					return entry.name == std::string(8, ' ') ||
					       std::any_of(entry.name.begin(), entry.name.end(), [](char c) { return uint8_t(c) >= 0x80; });
				});
				const auto of_type = [&](int type) {
					return std::count_if(entries->begin(), entries->end(),
					                     [type](const DirectoryEntry &entry) { return entry.type == type; });
				};
				const auto first_of_type = [&](int type) {
					return *std::find_if(entries->begin(), entries->end(),
					                     [type](const DirectoryEntry &entry) { return entry.type == type; });
				};
				if(entries->size() == 1) {
					chosen = entries->front();
				} else if(of_type(0) == 1) {
					chosen = first_of_type(0);
				} else if(!of_type(0) && of_type(2) == 1) {
					chosen = first_of_type(2);
				}
			}

			if(chosen) {
				const std::wstring name(chosen->name.begin(), chosen->name.end());
				target->load_command = chosen->type == 0 ? L"RUN\"" + name + L"\n" : L"LOADM\"" + name + L"\":EXEC\n";
			} else {
				target->load_command = L"DIR\n";
			}
		}
	}

	TargetList targets;
	targets.push_back(std::move(target));
	return targets;
}
