#include "analyser/static/coco/StaticAnalyser.hpp"

#include "analyser/static/coco/Target.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/tape/BudgetedTape.hpp"
#include "storage/tape/formats/CoCoCAS.hpp"
#include "storage/tape/formats/MSXCAS.hpp"

#include <algorithm>
#include <cstdint>

using namespace Analyser::Static;
using namespace Analyser::Static::TandyCoCo;

namespace {

// Half-cycles of 2400 Hz (a 1) and 1200 Hz (a 0), with generous tolerance either side.
constexpr float ShortestPulse = 1.5625e-4f;
constexpr float LongestPulse = 6.25e-4f;
constexpr float LongPulse = 3.125e-4f;

// Only a tape's first block, the name block, decides; it is a leader of 128 bytes, the block's few bytes
// of framing and at most 255 of data, each of eight bits of two pulses. Listening goes no further than
// the lead-in of a real tape and that block.
constexpr uint64_t NameBlockBytes = 128 + 6 + 255;
constexpr uint64_t PulseBudget = Storage::Tape::analysis_pulse_budget(NameBlockBytes, 16);

enum class PulseClass { Short, Long, Invalid };

PulseClass classify(Storage::Time time) {
	const float length = time.as_float();
	if(length < ShortestPulse || length > LongestPulse) return PulseClass::Invalid;
	return length < LongPulse ? PulseClass::Short : PulseClass::Long;
}

// The classes of a tape's pulses as played. A tape plays only a few distinct lengths, so the class of the
// last one seen is kept rather than worked out afresh for every pulse.
class PlayedPulses {
public:
	explicit PlayedPulses(Storage::Tape::TapeSerialiser &serialiser) : serialiser_(serialiser) {}

	bool is_at_end() const { return serialiser_.is_at_end(); }
	PulseClass next() {
		const auto pulse = serialiser_.get_next_pulse();
		if(pulse.length.length != last_.length || pulse.length.clock_rate != last_.clock_rate) {
			last_ = pulse.length;
			last_class_ = classify(pulse.length);
		}
		return last_class_;
	}

private:
	Storage::Tape::TapeSerialiser &serialiser_;
	Storage::Time last_{1, 1};
	PulseClass last_class_ = classify(Storage::Time(1, 1));
};

// The classes of the pulses a ".cas" file plays, from its bytes rather than its pulses: each bit is two
// pulses, short for a 1 and long for a 0. As when played through a budget: after the last bit comes one
// pulse of silence and then the end, and no more than `budget` pulses are heard at all.
class CASPulses {
public:
	CASPulses(const Storage::Tape::CoCoCAS &tape, uint64_t budget)
	    : bytes_(tape.played_bytes(size_t(std::min(budget / 16 + 1, uint64_t(SIZE_MAX))))),
	      signal_(uint64_t(bytes_.size()) * 16), budget_(budget) {}

	bool is_at_end() const { return pulse_ >= budget_ || pulse_ > signal_; }
	PulseClass next() {
		const uint64_t pulse = pulse_++;
		if(pulse >= budget_ || pulse >= signal_) return PulseClass::Invalid;
		return (bytes_[size_t(pulse >> 4)] >> ((pulse >> 1) & 7)) & 1 ? PulseClass::Short : PulseClass::Long;
	}

private:
	std::vector<uint8_t> bytes_;
	uint64_t signal_, budget_, pulse_ = 0;
};

// One bit from two pulses: both short a 1, both long a 0; anything else an error (nothing).
template <typename PulsesT> std::optional<int> get_bit(PulsesT &pulses) {
	const auto first = pulses.next();
	const auto second = pulses.next();
	if(first != second || first == PulseClass::Invalid) return std::nullopt;
	return first == PulseClass::Short ? 1 : 0;
}

template <typename PulsesT> std::optional<uint8_t> get_byte(PulsesT &pulses) {
	int value = 0;
	for(int bit = 0; bit < 8; bit++) {
		const auto next = get_bit(pulses);
		if(!next) return std::nullopt;
		value |= *next << bit;
	}
	return uint8_t(value);
}

template <typename PulsesT> std::optional<Block> next_block(PulsesT &pulses) {
	// Align to bit pairs: the leader's 1 then 0 is short, short, long, long.
	PulseClass window[4]{};
	size_t count = 0;
	while(true) {
		if(pulses.is_at_end()) return std::nullopt;
		const auto pulse = pulses.next();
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
		const auto bit = get_bit(pulses);
		if(!bit) return std::nullopt;
		shift_register = uint16_t((shift_register >> 1) | (*bit << 15));
	}

	const auto type = get_byte(pulses);
	const auto length = get_byte(pulses);
	if(!type || !length) return std::nullopt;
	Block block;
	block.type = *type;
	for(int index = 0; index < *length; index++) {
		const auto byte = get_byte(pulses);
		if(!byte) return std::nullopt;
		block.data.push_back(*byte);
	}
	if(!get_byte(pulses)) return std::nullopt;
	return block;
}

template <typename PulsesT> void find_blocks(PulsesT &pulses, const std::function<bool(const Block &)> &reader) {
	while(!pulses.is_at_end()) {
		const auto block = next_block(pulses);
		if(block && reader(*block)) return;
	}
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
	PlayedPulses pulses(serialiser);
	return next_block(pulses);
}

void Analyser::Static::TandyCoCo::read_blocks(Storage::Tape::TapeSerialiser &serialiser,
                                              const std::function<bool(const Block &)> &reader) {
	PlayedPulses pulses(serialiser);
	find_blocks(pulses, reader);
}

void Analyser::Static::TandyCoCo::read_blocks(const std::shared_ptr<Storage::Tape::Tape> &tape, uint64_t pulse_budget,
                                              const std::function<bool(const Block &)> &reader) {
	// A ".cas" file's signal is its bytes: they are read directly rather than played.
	uint64_t cas_budget = pulse_budget;
	if(const auto *const cas = Storage::Tape::format_as<Storage::Tape::CoCoCAS>(*tape, cas_budget)) {
		CASPulses pulses(*cas, cas_budget);
		find_blocks(pulses, reader);
		return;
	}
	// An MSX recording of the same extension plays none of the lengths of a 0 bit's half cycle: every
	// block starts by aligning to a leader's long pulses, so it holds no block at all.
	if(Storage::Tape::format_as<Storage::Tape::MSXCAS>(*tape)) {
		const auto &lengths = Storage::Tape::MSXCAS::PulseLengths;
		if(std::none_of(lengths.begin(), lengths.end(),
		                [](Storage::Time length) { return classify(length) == PulseClass::Long; })) {
			return;
		}
	}
	Storage::Tape::BudgetedTape budgeted(tape, pulse_budget);
	read_blocks(*budgeted.serialiser(), reader);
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
		read_blocks(media.tapes.front(), PulseBudget, [&](const Block &block) {
			// The name block: the name, then the file type.
			if(block.type != 0 || block.data.size() < 9) return false;
			target->load_command = block.data[8] ? L"CLOADM:EXEC\n" : L"CLOAD:RUN\n";
			return true;
		});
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
