#include "storage/MassStorage/formats/DAT.hpp"

#include <cstring>
#include <stdexcept>

using namespace Storage::MassStorage;

DAT::DAT(const std::string &file_name) : RawSectorDump(file_name) {
	if(file_size_ % 256) throw std::runtime_error("not a whole number of 256-byte sectors");

	// The root directory starts in sector 2: a sequence number, then "Hugo".
	const auto root = get_block(2);
	if(root.size() != 256 || std::memcmp(&root[1], "Hugo", 4)) {
		throw std::runtime_error("no ADFS root directory");
	}
}
