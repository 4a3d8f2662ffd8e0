#include "analyser/static/commodore/StaticAnalyser.hpp"

#include "analyser/static/commodore/Disk.hpp"
#include "analyser/static/commodore/Tape.hpp"
#include "analyser/static/disassembler/AddressMapper.hpp"
#include "analyser/static/disassembler/Disassembler6502.hpp"
#include "analyser/static/plus4/Target.hpp"
#include "analyser/static/vic20/Target.hpp"
#include "storage/tape/Tape.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

using namespace Analyser::Static;
using namespace Analyser::Static::Commodore;

namespace {

constexpr uint8_t SYSToken = 0x9e;
constexpr uint8_t REMToken = 0x8f;

// What a LOAD of the first file, then RUN, looks like for a confident guess that lists no file to go by
// (and on the Plus/4, whose BASIC always starts at 0x1001): the disk's first file, else the tape's.
const wchar_t *const TapeCommand = L"LOAD\"\",1,1\nRUN\n";
const wchar_t *const DiskCommand = L"LOAD\"*\",8,1\nRUN\n";

// The files of every disk and tape in the media, with the device to load from (8 for a disk, 1 for
// the tape deck: the first medium that holds any) and whether any came from a disk.
struct Listing {
	std::vector<File> files;
	int device = 0;
	bool from_disk = false;
};

// A disk reads the same for either machine, so each is read once a call, when first asked for.
class DiskFiles {
public:
	explicit DiskFiles(const Media &media) : media_(media) {}

	const std::vector<std::vector<File>> &get() {
		if(!files_) {
			files_.emplace();
			for(const auto &disk : media_.disks)
				files_->push_back(GetFiles(disk));
		}
		return *files_;
	}

private:
	const Media &media_;
	std::optional<std::vector<std::vector<File>>> files_;
};

Listing list_files(const Media &media, DiskFiles &disk_files, TargetPlatform::Type platform) {
	Listing listing;
	for(const auto &files : disk_files.get()) {
		if(files.empty()) continue;
		listing.from_disk = true;
		listing.files.insert(listing.files.end(), files.begin(), files.end());
		if(!listing.device) listing.device = 8;
	}
	for(const auto &tape : media.tapes) {
		const auto serialiser = analysis_serialiser(*tape, platform);
		auto files = GetFiles(*serialiser, platform);
		if(files.empty()) continue;
		std::move(files.begin(), files.end(), std::back_inserter(listing.files));
		if(!listing.device) listing.device = 1;
	}
	return listing;
}

// Whether a program uses the Plus/4's TED registers, which would be nothing on a Vic-20.
bool touches_ted(const File &file, const BASICAnalysis &analysis) {
	const auto disassembly = Disassembler::Disassemble6502(file.data, Disassembler::OffsetMapper(file.starting_address),
	                                                       analysis.machine_code_addresses);
	for(const uint16_t address : {0xff3e, 0xff3f, 0xff09}) {
		if(disassembly.external_reads.count(address) || disassembly.external_writes.count(address) ||
		   disassembly.external_modifies.count(address)) {
			return true;
		}
	}
	return false;
}

// A file name's tags: "ntsc" anywhere for the American machine; after its last underscore, pairs
// of characters naming RAM banks ("b0" ... "b5") and TV standards ("tn" NTSC, "tp" PAL).
void apply_name_tags(Commodore::Vic20Target &target, const std::string &file_name) {
	std::string name = std::filesystem::path(file_name).filename().string();
	std::transform(name.begin(), name.end(), name.begin(),
	               [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });

	using Region = Commodore::Vic20Target::Region;
	if(name.find("ntsc") != std::string::npos) target.region = Region::American;

	const auto underscore = name.rfind('_');
	if(underscore == std::string::npos) return;
	for(size_t c = underscore + 1; c + 1 < name.size(); c += 2) {
		const std::string pair = name.substr(c, 2);
		if(pair.find('.') != std::string::npos) break;

		auto &ram = target.enabled_ram;
		if(pair == "b0") ram.bank0 = true;
		if(pair == "b1") ram.bank1 = true;
		if(pair == "b2") ram.bank2 = true;
		if(pair == "b3") ram.bank3 = true;
		if(pair == "b5") ram.bank5 = true;
		if(pair == "tn") target.region = Region::American;
		if(pair == "tp") target.region = Region::European;
	}
}

std::unique_ptr<Target> vic20_target(const Media &media, DiskFiles &disk_files, const std::string &file_name,
                                     bool is_confident) {
	auto target = std::make_unique<Commodore::Vic20Target>();
	const Listing listing = list_files(media, disk_files, TargetPlatform::Vic20);

	if(!listing.files.empty()) {
		target->load_command = loading_command(listing.device, listing.files, listing.from_disk);

		// The expansion a program needs shows in where it loads: BASIC starts at 0x0401 with the 3KB
		// expansion fitted, at 0x1201 with 8KB or more, and at 0x1001 on the unexpanded machine.
		auto &ram = target->enabled_ram;
		switch(listing.files.front().starting_address) {
		case 0x0401:
			ram.bank0 = true;
			break;
		case 0x1201:
			ram.bank0 = ram.bank1 = ram.bank2 = ram.bank3 = ram.bank5 = true;
			break;
		default:
			break;
		}
	}

	if(is_confident) {
		target->media = media;
		// The listing's command, when there is one, loads a BASIC program where BASIC starts, which the
		// expansion fitted decides, and keeps a file's own address only for machine code.
		if(listing.files.empty()) target->load_command = media.disks.empty() ? TapeCommand : DiskCommand;
	} else {
		target->media.disks = media.disks;
		target->media.tapes = media.tapes;
	}

	// A program that reaches beyond the Vic-20's RAM, or that talks to the Plus/4's TED, isn't for it.
	for(const auto &file : listing.files) {
		if(file.ending_address >= 0x8000) return nullptr;
		const auto analysis = analyse_program(file);
		if(analysis && touches_ted(file, *analysis)) return nullptr;
	}

	if(!target->media.empty()) apply_name_tags(*target, file_name);
	target->has_c1540 = !target->media.disks.empty();
	return target;
}

std::unique_ptr<Target> plus4_target(const Media &media, DiskFiles &disk_files, bool is_confident) {
	auto target = std::make_unique<Commodore::Plus4Target>();
	if(is_confident) {
		target->media = media;
		target->load_command = media.disks.empty() ? TapeCommand : DiskCommand;
	} else {
		const Listing listing = list_files(media, disk_files, TargetPlatform::Plus4);
		if(!listing.files.empty()) {
			target->load_command = loading_command(listing.device, listing.files, listing.from_disk);
		}
		target->media.disks = media.disks;
		target->media.tapes = media.tapes;
	}
	target->has_c1541 = !target->media.disks.empty();
	return target;
}

} // namespace

std::optional<BASICAnalysis> Analyser::Static::Commodore::analyse_program(const File &file) {
	BASICAnalysis analysis;
	auto &addresses = analysis.machine_code_addresses;
	const uint16_t start = file.starting_address;

	switch(file.type) {
	case File::DataSequence:
	case File::Relative:
		return std::nullopt;
	case File::User:
		addresses.push_back(start);
		return analysis;
	case File::RelocatableProgram:
	case File::NonRelocatableProgram:
		break;
	}

	const auto &data = file.data;
	if(data.empty()) return std::nullopt;
	if(data.size() <= 5) {
		addresses.push_back(start);
		return analysis;
	}

	// Walk the listing: each line is a link to the next, a line number and tokenised text ending in a
	// zero. Lines of a hostile file may overlap, so the text scanned is held to a few times the file.
	size_t scan_budget = 4 * data.size() + 1024;
	std::set<uint16_t> visited;
	uint16_t line = start;
	while(true) {
		const size_t offset = size_t(line - start);
		for(size_t index = offset + 4; index < data.size() && scan_budget; --scan_budget) {
			const uint8_t byte = data[index];
			if(!byte || byte == REMToken) break;
			++index;
			if(byte != SYSToken) continue;

			uint16_t number = 0;
			while(index < data.size() && data[index] >= '0' && data[index] <= '9') {
				number = uint16_t(number * 10 + (data[index] - '0'));
				++index;
			}
			addresses.push_back(number);
		}
		if(!scan_budget) break;

		visited.insert(line);
		const uint16_t link = uint16_t(data[offset] | (data[offset + 1] << 8));
		if(!link || visited.count(link)) break;
		// The last line's link leads to the listing's end marker, a link of zero, usually the file's
		// last two bytes; a link that leaves no room for even that means this isn't BASIC.
		if(link < start || size_t(link - start) + 2 > data.size()) {
			// Machine code from the load address.
			addresses.push_back(start);
			break;
		}
		line = link;
	}
	return analysis;
}

std::wstring Analyser::Static::Commodore::loading_command(int device, const std::vector<File> &files, bool from_disk) {
	std::wstring command = L"LOAD\"";
	if(from_disk) command += L"*";
	command += L"\"," + std::to_wstring(device);

	if(!files.empty()) {
		const auto analysis = analyse_program(files.front());
		if(analysis && !analysis->machine_code_addresses.empty()) command += L",1";
	}
	return command + L"\nRUN\n";
}

TargetList Analyser::Static::Commodore::GetTargets(const Media &media, const std::string &file_name,
                                                   TargetPlatform::IntType potential_platforms, bool is_confident) {
	TargetList targets;
	DiskFiles disk_files(media);
	// A program file holds one program and no mark of its machine but its load address, so it is offered
	// to both machines' decks; each is as sure of it as of a file for it alone, and types the command that
	// loads and runs the one program a tape of it holds.
	std::string extension = std::filesystem::path(file_name).extension().string();
	std::transform(extension.begin(), extension.end(), extension.begin(),
	               [](unsigned char c) { return char(std::tolower(c)); });
	const bool program_file =
	    extension == ".prg" && media.tapes.size() == 1 && media.disks.empty() && media.cartridges.empty();
	is_confident |= program_file;
	if(potential_platforms & TargetPlatform::Vic20) {
		if(auto target = vic20_target(media, disk_files, file_name, is_confident)) targets.push_back(std::move(target));
	}
	if(potential_platforms & TargetPlatform::Plus4) {
		targets.push_back(plus4_target(media, disk_files, is_confident));
	}
	return targets;
}
