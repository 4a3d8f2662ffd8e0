#pragma once

#include "analyser/static/StaticAnalyser.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Analyser::Static::TandyCoCo {

// One target for a Color Computer with every medium of the file, and what to type once it starts:
// the tape's first file, the disk's operating system, or the one obvious program on the disk.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

// A block as the cassette routines read it: leader, sync, then type, length, data and checksum (read,
// not checked).
struct Block {
	uint8_t type = 0;
	std::vector<uint8_t> data;
};

// The next block on the tape, or nothing when the signal breaks or the tape ends first.
std::optional<Block> get_next_block(Storage::Tape::TapeSerialiser &serialiser);

// Every block get_next_block finds until the tape ends, handed to `reader` until it answers true.
void read_blocks(Storage::Tape::TapeSerialiser &serialiser, const std::function<bool(const Block &)> &reader);

// The same for the first `pulse_budget` pulses of `tape`. A ".cas" file's blocks are read from its bytes
// rather than its pulses, with the same result.
void read_blocks(const std::shared_ptr<Storage::Tape::Tape> &tape, uint64_t pulse_budget,
                 const std::function<bool(const Block &)> &reader);

// A Disk BASIC directory entry.
struct DirectoryEntry {
	std::string name;      // Eight characters, padding kept.
	std::string extension; // Three.
	int type = 0;          // 0 a BASIC program, 2 a machine-language one.
	int ascii_flag = 0;
	int first_granule = 0;
	uint16_t last_sector_bytes = 0;
};

// Whether the disk boots an operating system: track 34's first sector starts "OS".
bool has_boot_track(const std::shared_ptr<Storage::Disk::Disk> &disk);

// The directory on track 17, or nothing when one of its sectors can't be read whole.
std::optional<std::vector<DirectoryEntry>> read_directory(const std::shared_ptr<Storage::Disk::Disk> &disk);

} // namespace Analyser::Static::TandyCoCo
