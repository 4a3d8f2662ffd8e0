/*
 * Refuses a file unless its size and block 0 both fit.
 */
#include "storage/MassStorage/formats/DSK.hpp"

#include <stdexcept>

using namespace Storage::MassStorage;

DSK::DSK(const std::string &file_name) : RawSectorDump(file_name) {
	if(file_size_ % 512) throw std::runtime_error("not a whole number of 512-byte blocks");

	const auto map = get_block(0);
	// An empty file passes the size test, so a short block must be caught before indexing.
	if(map.size() != 512 || map[0] != 'E' || map[1] != 'R' || map[2] != 0x02 || map[3] != 0x00) {
		throw std::runtime_error("no driver descriptor map");
	}
}
