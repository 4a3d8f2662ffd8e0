#include "storage/data/ZX8081.hpp"

#include <cstddef>

using namespace Storage::Data::ZX8081;

namespace {

// The ZX81's character set from code 0 to 63 as Unicode; codes 64 and up repeat it (in inverse video,
// which a file name can't show).
constexpr wchar_t Charset[64] = {
    L' ', L'\u2598', L'\u259d', L'\u2580', L'\u2596', L'\u258c', L'\u259e', L'\u259b', L'\u2588', L'\u2584', L'\u2580',
    L'"', L'\u00a3', L'$',      L':',      L'?',      L'(',      L')',      L'-',      L'+',      L'*',      L'/',
    L'=', L'>',      L'<',      L';',      L',',      L'.',      L'0',      L'1',      L'2',      L'3',      L'4',
    L'5', L'6',      L'7',      L'8',      L'9',      L'A',      L'B',      L'C',      L'D',      L'E',      L'F',
    L'G', L'H',      L'I',      L'J',      L'K',      L'L',      L'M',      L'N',      L'O',      L'P',      L'Q',
    L'R', L'S',      L'T',      L'U',      L'V',      L'W',      L'X',      L'Y',      L'Z',
};

uint16_t word_at(const std::vector<uint8_t> &data, size_t offset) {
	return uint16_t(data[offset] | (data[offset + 1] << 8));
}

std::optional<File> zx81_file(const std::vector<uint8_t> &data) {
	const size_t size = data.size();
	if(size < 12) return std::nullopt;

	// The name ends with the first character that has bit 7 set, among the first ten. A terminator
	// as the eleventh byte makes a name too long for the ROM; with no terminator at all, the first
	// eleven bytes are read as the start of a twelve-byte name and the remaining tests decide.
	size_t name_end = 11;
	for(size_t c = 0; c < 11; c++) {
		if(data[c] & 0x80) {
			if(c == 10) return std::nullopt;
			name_end = c;
			break;
		}
	}

	// The system variables start right after the name; E_LINE (at 0x4014) says where the program and
	// variables end, so the file must reach at least that far.
	if(size < name_end + 86) return std::nullopt;
	const int64_t e_line = word_at(data, name_end + 12);
	const int64_t end_of_program = e_line - 0x4009 + int64_t(name_end + 1);
	if(end_of_program < 0 || end_of_program > int64_t(size)) return std::nullopt;

	File file;
	file.data = data;
	file.is_zx81 = true;
	for(size_t c = 0; c <= name_end; c++) {
		file.name.push_back(Charset[data[c] & 0x3f]);
	}
	return file;
}

std::optional<File> zx80_file(const std::vector<uint8_t> &data) {
	if(data.size() < 40) return std::nullopt;

	// VARS, E_LINE and D_FILE must be in order, with the edit line inside the file.
	const uint32_t vars = word_at(data, 8);
	const uint32_t e_line = word_at(data, 10);
	const uint32_t d_file = word_at(data, 12);
	if(e_line < 0x4000 || e_line - 0x4000 > data.size()) return std::nullopt;
	if(vars > e_line || e_line > d_file) return std::nullopt;

	File file;
	file.data = data;
	file.is_zx81 = false;
	return file;
}

} // namespace

std::optional<File> Storage::Data::ZX8081::file_from_data(const std::vector<uint8_t> &data) {
	if(auto file = zx81_file(data)) return file;
	return zx80_file(data);
}
