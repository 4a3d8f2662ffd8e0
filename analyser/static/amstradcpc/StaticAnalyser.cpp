#include "analyser/static/amstradcpc/StaticAnalyser.hpp"

#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/tape/BudgetedTape.hpp"
#include "storage/tape/parsers/ZXSpectrum.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>

using namespace Analyser::Static;

namespace {

// The two formats of CPC disk: data, with no reserved tracks, and system, with two holding CP/M.
const CPM::DirectoryLayout DataFormat{9, 40, 1024, 0xc1, 0xc000, 0};
const CPM::DirectoryLayout SystemFormat{9, 40, 1024, 0x41, 0xc000, 2};

// The firmware's first record on any tape it loads is a file's header: a sync byte, a 256-byte segment,
// its CRC and trailer, eight bits of two pulses a byte. Listening goes no further than the lead-in of a
// real tape and that record.
constexpr uint64_t HeaderRecordBytes = 1 + 256 + 2 + 4;
constexpr uint64_t PulseBudget = Storage::Tape::analysis_pulse_budget(HeaderRecordBytes, 16);

std::string trimmed(std::string text) {
	while(!text.empty() && (text.back() == ' ' || (text.back() >= 9 && text.back() <= 13)))
		text.pop_back();
	return text;
}

// A type that RUN finds without being told it: none, BAS or BIN, in either case.
bool is_runnable(const std::string &type) {
	std::string upper = type;
	std::transform(upper.begin(), upper.end(), upper.begin(),
	               [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });
	return upper == "   " || upper == "BAS" || upper == "BIN";
}

std::wstring command(const std::string &text) {
	std::wstring result;
	for(const char c : text)
		result.push_back(wchar_t(uint8_t(c)));
	return result;
}

// Whether the firmware would find a file on the tape: its blocks start with the sync byte 0x2C.
bool is_cpc_tape(const std::shared_ptr<Storage::Tape::Tape> &tape) {
	Storage::Tape::BudgetedTape budgeted(tape, PulseBudget);
	const auto serialiser = budgeted.serialiser();
	Storage::Tape::ZXSpectrum::Parser parser(Storage::Tape::ZXSpectrum::MachineType::AmstradCPC);
	while(!parser.is_at_end(*serialiser)) {
		if(parser.find_block(*serialiser) == 0x2c) return true;
	}
	return false;
}

// A boot sector that |CPM would run: a whole sector 0x41 on track 0 that isn't just filler.
bool has_boot_sector(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	Storage::Encodings::MFM::Parser parser(Storage::Encodings::MFM::Density::Double, disk);
	const auto *const boot = parser.sector(0, 0, 0x41);
	if(!boot || boot->samples.empty() || boot->samples.front().size() != 512) return false;
	const auto &data = boot->samples.front();
	return !std::all_of(data.begin(), data.begin() + 64, [&](uint8_t byte) { return byte == data[0]; });
}

// A directory, if the disk has one in this layout, that doesn't hold a DISK file.
std::unique_ptr<CPM::Directory> usable_directory(const std::shared_ptr<Storage::Disk::Disk> &disk,
                                                 const CPM::DirectoryLayout &layout) {
	auto directory = CPM::read_directory(disk, layout);
	if(directory && directory->contains_disk_file()) return nullptr;
	return directory;
}

} // namespace

void Analyser::Static::AmstradCPC::inspect_directory(const CPM::Directory &directory, Target &target) {
	// Files whose names hold control characters or top-bit-set bytes are nobody's to run.
	std::vector<const CPM::DirectoryFile *> candidates;
	for(const auto &file : directory.files) {
		const std::string name = file.name + file.type;
		if(std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) >= 0x20 && uint8_t(c) < 0x80; })) {
			candidates.push_back(&file);
		}
	}

	// System files count only when there is nothing else.
	if(std::any_of(candidates.begin(), candidates.end(), [](const auto *file) { return !file->system; })) {
		std::erase_if(candidates, [](const auto *file) { return file->system; });
	}

	if(candidates.size() == 1) {
		const auto &file = *candidates.front();
		std::string text = "run\"" + trimmed(file.name);
		if(!is_runnable(file.type)) text += "." + trimmed(file.type);
		target.load_command = command(text + "\n");
		return;
	}

	// Otherwise the name shared by the runnable files, if there is one.
	std::map<std::string, int> counts;
	for(const auto *file : candidates) {
		if(file->type == "   " && file->name == "        ") continue;
		if(is_runnable(file->type)) ++counts[file->name];
	}

	std::optional<std::string> choice;
	if(counts.size() == 1) {
		choice = counts.begin()->first;
	} else if(counts.size() == 2 && (counts.begin()->second == 1) != (std::next(counts.begin())->second == 1)) {
		// Of two names, the one that appears once is the loader of the other's parts.
		choice = counts.begin()->second == 1 ? counts.begin()->first : std::next(counts.begin())->first;
	} else {
		// Names that extend another of at least three letters (GAME1, GAME2 beside GAME) are its parts.
		std::set<std::string> parts;
		for(const auto &[name, count] : counts) {
			const std::string stem = trimmed(name);
			if(stem.size() < 3) continue;
			for(const auto &[other, other_count] : counts) {
				if(other != name && other.compare(0, stem.size(), stem) == 0) parts.insert(other);
			}
		}
		std::erase_if(counts, [&](const auto &entry) { return parts.count(entry.first); });
		if(counts.size() == 1) choice = counts.begin()->first;
	}

	target.load_command = command(choice ? "run\"" + trimmed(*choice) + "\n" : "cat\n");
}

TargetList Analyser::Static::AmstradCPC::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType,
                                                    bool) {
	auto target = std::make_unique<Target>();
	target->model = Target::Model::CPC6128;
	target->confidence = 0.5f;

	if(std::any_of(media.tapes.begin(), media.tapes.end(), is_cpc_tape)) {
		target->media.tapes = media.tapes;
		// RUN" asks "Press PLAY then any key:"; the firmware then empties its key buffer and waits for a
		// key. Typed straight after the Enter, the first key goes down while the prompt is still being
		// printed, so it is thrown away and the second answers. Both are DEL, which, should one be left
		// over, deletes nothing from the empty line that BASIC offers once the program has run: any
		// other key would be typed into the user's next line.
		target->load_command = L"|tape\nrun\"\n\b\b";
	}

	for(const auto &disk : media.disks) {
		if(const auto directory = usable_directory(disk, DataFormat)) {
			inspect_directory(*directory, *target);
		} else if(has_boot_sector(disk)) {
			target->load_command = L"|cpm\n";
		} else if(const auto system_directory = usable_directory(disk, SystemFormat)) {
			inspect_directory(*system_directory, *target);
		} else {
			continue;
		}
		target->media.disks.push_back(disk);
	}

	TargetList targets;
	if(!target->media.empty()) targets.push_back(std::move(target));
	return targets;
}
