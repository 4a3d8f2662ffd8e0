#include "session/RomFetcher.hpp"

#include "analyser/static/MediaHeuristics.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMRequest.hpp"
#include "storage/FileHolder.hpp"

#include <filesystem>
#include <zlib.h>

namespace vy_brm {

namespace fs = std::filesystem;

// Through the storage layer's file holder, which opens regular files only and never waits on one: a FIFO
// or device put where a ROM was indexed can't stall the session.
bool read_rom_file(std::vector<uint8_t> &data, const std::string &path) {
	try {
		Storage::FileHolder file(path, Storage::FileHolder::FileMode::Read);
		const auto length = uintmax_t(file.stats().st_size);
		// A file that grew since it was indexed is still held to the index's limit.
		if(!length || length > MaximumRomFileSize) return false;
		data = file.read(size_t(length));
		return data.size() == length;
	} catch(const Storage::FileHolder::Error &) {
		return false;
	}
}

// Indexes one directory; a directory entry that cannot be examined (a dangling link, an entry removed
// while listing) is skipped rather than ending the walk, so one stray link cannot hide the ROMs beside it.
void BRMSession::build_rom_index(RomIndex &index, const std::string &directory, int depth) {
	if(directory.empty()) return;
	std::error_code error;
	if(!fs::is_directory(directory, error) || error) return;
	fs::directory_iterator entries(directory, error);
	if(error) return;
	for(; entries != fs::directory_iterator(); entries.increment(error)) {
		if(error) return;
		std::error_code entry_error;
		const fs::file_type type = entries->status(entry_error).type();
		if(entry_error) continue;
		const std::string path = entries->path().string();
		if(type == fs::file_type::directory) {
			if(depth > 0) build_rom_index(index, path, 0);
			continue;
		}
		if(type != fs::file_type::regular) continue;
		const uintmax_t size = fs::file_size(entries->path(), entry_error);
		if(entry_error || size == 0 || size > MaximumRomFileSize) continue;

		index.by_name.try_emplace(lower_ascii(entries->path().filename().string()), path);
		std::vector<uint8_t> contents;
		if(!read_rom_file(contents, path)) continue;
		const auto crc = uint32_t(crc32(0, contents.data(), uInt(contents.size())));
		index.by_crc.try_emplace(crc, path);
	}
}

namespace {

std::string missing_entry(const ROM::Description &description) {
	const std::string &shown =
	    description.file_names.empty() ? description.descriptive_name : description.file_names.front();
	return shown + " (" + description.descriptive_name + ", " + std::to_string(description.size) + " B)";
}

// What of `request` the map leaves unsatisfied, as the texts a person reads: a missing ROM by its file,
// and a list of alternatives none of which was found as "one of: A or B". Nothing for a satisfied part,
// whether found or optional; an alternative that was found makes the others needless, so they go unnamed.
std::vector<std::string> unsatisfied(const ROM::Request &request, const ROM::Map &map) {
	using ListType = ROM::Request::ListType;
	if(request.type == ListType::Single) {
		if(request.empty() || request.is_optional || map.count(request.name)) return {};
		return {missing_entry(ROM::Description(request.name))};
	}
	if(request.is_optional) return {};

	std::vector<std::string> missing;
	if(request.type == ListType::All) {
		for(const auto &child : request.children) {
			const auto child_missing = unsatisfied(child, map);
			missing.insert(missing.end(), child_missing.begin(), child_missing.end());
		}
		return missing;
	}

	std::string alternatives;
	for(const auto &child : request.children) {
		const auto child_missing = unsatisfied(child, map);
		if(child_missing.empty()) return {};
		std::string text;
		for(const auto &entry : child_missing)
			text += (text.empty() ? "" : " and ") + entry;
		if(child_missing.size() > 1) text = "(" + text + ")";
		alternatives += (alternatives.empty() ? "" : " or ") + text;
	}
	if(request.children.size() < 2) return {alternatives};
	return {"one of: " + alternatives};
}

} // namespace

ROMMachine::ROMFetcher make_rom_fetcher(const RomIndex &index, std::vector<std::string> &missing) {
	return [&index, &missing](const ROM::Request &request) {
		ROM::Map map;
		request.visit([](ROM::Request::ListType, size_t) {}, [] {},
		              [&](ROM::Request::ListType, const ROM::Description &description, bool, size_t) {
			              if(map.count(description.name)) return;
			              std::vector<uint8_t> data;
			              bool found = false;
			              for(const uint32_t crc : description.crc32s) {
				              const auto entry = index.by_crc.find(crc);
				              if(entry != index.by_crc.end() && read_rom_file(data, entry->second)) {
					              found = true;
					              break;
				              }
			              }
			              if(!found) {
				              for(const auto &name : description.file_names) {
					              const auto entry = index.by_name.find(lower_ascii(name));
					              if(entry != index.by_name.end() && read_rom_file(data, entry->second)) {
						              found = true;
						              break;
					              }
				              }
			              }
			              if(found) map[description.name] = std::move(data);
		              });
		const auto still_missing = unsatisfied(request, map);
		missing.insert(missing.end(), still_missing.begin(), still_missing.end());
		return map;
	};
}

} // namespace vy_brm
