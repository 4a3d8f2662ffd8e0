/*
 * Walks a folder tree for files that may be media, and matches extensions and names kinds for the
 * bays that take them. The walk does not look at extensions, so callers have to filter its result
 * themselves.
 */
#include "session/MediaFiles.hpp"

#include "analyser/static/MediaHeuristics.hpp"

#include <algorithm>
#include <string_view>

namespace vy_brm {

namespace fs = std::filesystem;

namespace {

// Deeper than this, folders are collections of collections rather than one title's files.
constexpr int DeepestEnteredDirectory = 3;

} // namespace

const char *bay_kind_name(MediaBayKind kind) {
	switch(kind) {
	case MediaBayKind::Floppy:
		return "floppy";
	case MediaBayKind::HDD:
		return "hdd";
	case MediaBayKind::CDROM:
		return "cdrom";
	case MediaBayKind::SCSIHDD:
		return "scsi_hdd";
	case MediaBayKind::Cartridge:
		return "cartridge";
	case MediaBayKind::Tape:
		return "tape";
	case MediaBayKind::HostDirectory:
		return "host_dir";
	default:
		return "unknown";
	}
}

bool extension_in_list(const std::string &extension, const char *list) {
	if(!list || extension.empty()) return false;
	const std::string wanted = lower_ascii(extension);
	const std::string_view entries(list);
	size_t start = 0;
	// For "dsk|img" start is 0, then 4, then 8, which ends the loop. A leading dot is compared
	// like any other character.
	while(start <= entries.size()) {
		const size_t end = std::min(entries.find('|', start), entries.size());
		if(lower_ascii(std::string(entries.substr(start, end - start))) == wanted) return true;
		start = end + 1;
	}
	return false;
}

void collect_media_files(const fs::path &directory, std::vector<fs::path> &out) {
	std::vector<fs::path> found;
	std::error_code error;
	fs::recursive_directory_iterator entries(directory, fs::directory_options::skip_permission_denied, error);
	if(!error) {
		for(; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
			if(error) break;
			const std::string name = lower_ascii(entries->path().filename().string());
			const bool hidden = name.empty() || name.front() == '.';

			std::error_code status_error;
			// Links are followed for the type, so a linked file counts, while an entry whose
			// status cannot be read is skipped without ending the walk.
			const fs::file_type type = entries->status(status_error).type();
			if(type == fs::file_type::directory) {
				// Resource forks, alternative dumps and anything hidden are not what the user means to run.
				if(hidden || name == "__macosx" || name == "alts" || entries.depth() > DeepestEnteredDirectory) {
					entries.disable_recursion_pending();
				}
			} else if(type == fs::file_type::regular && !hidden) {
				found.push_back(entries->path());
			}
		}
	}
	// Directory iteration has no specified order. Only this call's files are sorted, so what out
	// already held stays in front.
	std::sort(found.begin(), found.end());
	out.insert(out.end(), found.begin(), found.end());
}

} // namespace vy_brm
