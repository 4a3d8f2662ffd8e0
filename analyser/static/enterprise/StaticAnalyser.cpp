#include "analyser/static/enterprise/StaticAnalyser.hpp"

#include "analyser/static/enterprise/Target.hpp"
#include "analyser/static/fat12/FAT.hpp"
#include "storage/FileBundle/FileBundle.hpp"

#include <optional>

namespace {

bool equals_ignoring_case(const std::string &lhs, const char *rhs) {
	size_t c = 0;
	for(; c < lhs.size() && rhs[c]; c++) {
		const auto lower = [](char x) { return (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x; };
		if(lower(lhs[c]) != lower(rhs[c])) return false;
	}
	return c == lhs.size() && !rhs[c];
}

std::wstring widened(const std::string &text) { return std::wstring(text.begin(), text.end()); }

// The command that starts a disk's software: the one program in its root directory, else a listing.
// An EXDOS.INI file runs by itself when EXDOS starts, so then nothing need be typed.
std::wstring disk_command(const std::vector<Storage::Disk::FAT::File> &root_directory) {
	const std::wstring list = L":dir\n";
	const Storage::Disk::FAT::File *program = nullptr;
	int programs = 0;
	for(const auto &file : root_directory) {
		if(equals_ignoring_case(file.name, "EXDOS") && equals_ignoring_case(file.extension, "INI")) return {};
		if(file.attributes & Storage::Disk::FAT::File::Hidden) continue;
		if(equals_ignoring_case(file.extension, "COM") || equals_ignoring_case(file.extension, "BAS")) {
			program = &file;
			++programs;
		}
	}
	if(programs != 1) return list;
	return L"run \"" + widened(program->name) + L"." + widened(program->extension) + L"\"\n";
}

// Whether the bundle's key file starts with an EXOS module header that the file's length agrees with:
// a zero byte, a type of 4 or 5 (BASIC program or machine code), and a length that fits.
std::optional<bool> key_file_is_program(Storage::FileBundle::FileBundle &bundle) {
	const auto key_file = bundle.key_file();
	if(!key_file) return std::nullopt;

	// The key file comes from the user's choice; it may be gone, unreadable or a directory.
	try {
		auto file = bundle.open(key_file->filename().string(), Storage::FileHolder::FileMode::Read);
		const auto header = file.read(4);
		if(header.size() < 4) return false;
		const int w0 = header[0] | (header[1] << 8);
		const long w1 = header[2] | (header[3] << 8);
		return (w0 & 0xfeff) == 0x0400 && w1 <= long(file.stats().st_size) - 16;
	} catch(...) {
		return false;
	}
}

} // namespace

Analyser::Static::TargetList Analyser::Static::Enterprise::GetTargets(const Media &media, const std::string &,
                                                                      TargetPlatform::IntType, bool) {
	TargetList targets;
	if(media.disks.empty() && media.file_bundles.empty()) return targets;

	auto target = std::make_unique<Target>();
	target->media = media;
	target->basic_version = Target::BASICVersion::Any;

	if(!media.disks.empty()) {
		target->dos = Target::DOS::EXDOS;
		if(const auto volume = Storage::Disk::FAT::GetVolume(media.disks.front())) {
			target->load_command = disk_command(volume->root_directory);
		}
	}

	if(!media.file_bundles.empty()) {
		const auto is_program = key_file_is_program(*media.file_bundles.front());
		if(is_program.value_or(false)) {
			target->load_command = L"run \"file:\"\n";
		} else if(is_program) {
			target->media.file_bundles.clear();
		}
	}

	if(target->media.empty()) return targets;
	targets.push_back(std::move(target));
	return targets;
}
