#pragma once

#include "tests/TemporaryDirectory.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace MacintoshTest {

inline bool have_hformat() { return std::system("command -v hformat > /dev/null 2>&1") == 0; }

// A 1 MB HFS volume made by hformat, given the "LK" of boot blocks (hformat leaves them blank, as on a
// volume no system was installed on); empty if hfsutils failed. hfsutils keeps its idea of the current
// volume in a file in the home folder, so that is the scratch folder here.
inline std::vector<uint8_t> bare_hfs_volume(const TemporaryDirectory &directory) {
	directory.write("blank.hfv", std::vector<uint8_t>(1'048'576));
	const std::string command = "cd '" + directory.root().string() + "' && HOME='" + directory.root().string() +
	                            "' hformat -l 'Hard Disk' blank.hfv > /dev/null 2>&1";
	if(std::system(command.c_str())) return {};
	auto volume = TemporaryDirectory::read(directory / "blank.hfv");
	if(volume.size() != 1'048'576) return {};
	volume[0] = 'L';
	volume[1] = 'K';
	return volume;
}

} // namespace MacintoshTest
