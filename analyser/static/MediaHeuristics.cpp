/*
 * Judges from a file's name, its first bytes or its neighbours whether it belongs to something
 * other than an emulated machine. The content tests work on a byte vector, normally the one
 * read_file_head returns, so a caller reads the file once and passes the result to both
 * has_foreign_signature and looks_like_text. The name and directory tests compare against
 * lower-case lists, so names must go through lower_ascii first; is_package_directory does that
 * itself, while is_package_file_name leaves it to its caller. No state is kept between calls, and
 * failures to open or list something show up as an empty vector or false.
 */
#include "analyser/static/MediaHeuristics.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

namespace vy_brm {

namespace fs = std::filesystem;

namespace {

// Bounds both the read and the text scan, so a longer vector handed to looks_like_text is still
// judged by its first 4096 bytes. It must stay at 260 or more for the "SEGA" mark at offset 256 to
// be found.
constexpr size_t HeadSize = 4096;

// The size test comes first because memcmp would otherwise read past a short vector; bytes too
// short for the prefix simply don't match.
bool starts_with(const std::vector<uint8_t> &bytes, std::string_view prefix, size_t offset = 0) {
	if(bytes.size() < offset + prefix.size()) return false;
	return !memcmp(bytes.data() + offset, prefix.data(), prefix.size());
}

bool is_text_control(uint8_t byte) { return byte == 0x09 || byte == 0x0a || byte == 0x0c || byte == 0x0d; }
bool is_continuation(uint8_t byte) { return byte >= 0x80 && byte <= 0xbf; }

// The byte after a three- or four-byte lead: E0 and F0 exclude overlong forms, ED the surrogates and F4
// everything beyond U+10FFFF.
bool valid_second_byte(uint8_t lead, uint8_t second) {
	switch(lead) {
	case 0xe0:
		return second >= 0xa0 && second <= 0xbf;
	case 0xed:
		return second >= 0x80 && second <= 0x9f;
	case 0xf0:
		return second >= 0x90 && second <= 0xbf;
	case 0xf4:
		return second >= 0x80 && second <= 0x8f;
	default:
		return is_continuation(second);
	}
}

// Share of bytes that form well-made UTF-8 text; true from 90 % up.
bool passes_as_utf8(const std::vector<uint8_t> &bytes, size_t n) {
	size_t scanned = 0, text = 0;
	size_t i = 0;
	while(i < n) {
		const uint8_t lead = bytes[i];
		size_t length = 1;
		bool valid = false;
		if((lead >= 0x20 && lead <= 0x7e) || is_text_control(lead)) {
			valid = true;
		} else if(lead >= 0xc2 && lead <= 0xdf) {
			// A sequence cut off by the end of the head is left out of both counts, so the cut
			// doesn't weigh against the text.
			if(i + 1 >= n) break;
			length = 2;
			valid = is_continuation(bytes[i + 1]);
		} else if(lead >= 0xe0 && lead <= 0xef) {
			if(i + 2 >= n) break;
			length = 3;
			valid = valid_second_byte(lead, bytes[i + 1]) && is_continuation(bytes[i + 2]);
		} else if(lead >= 0xf0 && lead <= 0xf4) {
			if(i + 3 >= n) break;
			length = 4;
			valid =
			    valid_second_byte(lead, bytes[i + 1]) && is_continuation(bytes[i + 2]) && is_continuation(bytes[i + 3]);
		}

		if(valid) {
			scanned += length;
			text += length;
			i += length;
		} else {
			// Only the lead is counted as bad and skipped, so scanning picks up again at the very
			// next byte: E3 41 gives two scanned, one of them text.
			++scanned;
			++i;
		}
	}
	// Integer form of the 90 % test: 9 good bytes of 10 give 900 >= 900 and pass, 8 give 800 and
	// fail. With nothing scanned the answer is false.
	return scanned && text * 100 >= scanned * 90;
}

// Japanese software and documentation often come as Shift JIS: single-byte kana plus lead and trail pairs.
bool passes_as_double_byte(const std::vector<uint8_t> &bytes, size_t n) {
	size_t scanned = 0, text = 0;
	bool saw_control = false;
	size_t i = 0;
	while(i < n) {
		const uint8_t byte = bytes[i];
		if((byte >= 0x20 && byte <= 0x7e) || is_text_control(byte) || (byte >= 0xa1 && byte <= 0xdf)) {
			++scanned;
			++text;
			++i;
		} else if((byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc)) {
			if(i + 1 >= n) break;
			const uint8_t trail = bytes[i + 1];
			if((trail >= 0x40 && trail <= 0x7e) || (trail >= 0x80 && trail <= 0xfc)) {
				scanned += 2;
				text += 2;
				i += 2;
			} else {
				++scanned;
				++i;
			}
		} else {
			// One control byte other than tab, line feed, form feed or carriage return rules the
			// text out, whatever the share. Bytes such as 0x80 or 0xa0 only lower the share.
			if(byte < 0x20 || byte == 0x7f) saw_control = true;
			++scanned;
			++i;
		}
	}
	// Stricter than the UTF-8 test, since nearly every byte from 0x81 up has a meaning in this
	// scheme and binary data fits it more easily.
	return !saw_control && scanned && text * 100 >= scanned * 95;
}

bool in_list(const std::string &value, std::initializer_list<std::string_view> list) {
	return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

std::string lower_ascii(std::string text) {
	for(char &c : text) {
		if(c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
	}
	return text;
}

std::string lower_extension(const fs::path &file) {
	std::string extension = file.extension().string();
	if(!extension.empty() && extension.front() == '.') extension.erase(0, 1);
	return lower_ascii(std::move(extension));
}

std::vector<uint8_t> read_file_head(const fs::path &file) {
	std::vector<uint8_t> head;
	std::ifstream stream(file, std::ios::binary);
	if(!stream) return head;
	head.resize(HeadSize);
	stream.read(reinterpret_cast<char *>(head.data()), std::streamsize(head.size()));
	// A short file puts the stream in a failed state, but gcount still tells how many bytes
	// arrived: a 300-byte file leaves 300.
	head.resize(size_t(std::max<std::streamsize>(stream.gcount(), 0)));
	return head;
}

bool has_foreign_signature(const std::vector<uint8_t> &bytes) {
	if(bytes.size() < 2) return false;
	using namespace std::string_view_literals;
	// The sv suffix keeps embedded and trailing zero bytes in the length; plain C strings would
	// end at the first one and match more loosely.
	static constexpr std::array signatures = {
	    "MZ"sv,                 // DOS and Windows executables
	    "\xff\xd8\xff"sv,       // JPEG
	    "\x7f\x45\x4c\x46"sv,   // ELF executables
	    "PK\x03\x04"sv,         // ZIP
	    "Rar!"sv,               // RAR
	    "7z\xbc\xaf\x27\x1c"sv, // 7-Zip
	    "RIFF"sv,               // WAV, AVI
	    "OggS"sv,               // Ogg
	    "fLaC"sv,               // FLAC
	    "\x89PNG"sv,            // PNG
	    "GIF8"sv,               // GIF
	    "%PDF-"sv,              // PDF
	    "\x1a\x45\xdf\xa3"sv,   // Matroska and WebM
	    "SQLite format 3\0"sv,  // SQLite
	    "ISc("sv,               // InstallShield cabinet
	    "MSCF"sv,               // Microsoft cabinet
	    "UnityFS"sv,            // Unity asset bundle
	    "RGSSAD\0"sv,           // RPG Maker archive
	    "UnityWeb"sv,           // Unity web data
	    "UnityRaw"sv,
	    "RPGMV\0\0\0"sv, // RPG Maker MV
	    "RPA-3.0 "sv,    // Ren'Py archives
	    "RPA-2.0 "sv,
	};
	for(const auto signature : signatures) {
		if(starts_with(bytes, signature)) return true;
	}
	// A Mega Drive cartridge names its console in the header at 0x100.
	return starts_with(bytes, "SEGA", 256);
}

bool looks_like_text(const std::vector<uint8_t> &bytes) {
	// No bytes count as text, and that includes the empty vector read_file_head returns for a file
	// it can't open.
	if(bytes.empty()) return true;
	// Byte order marks are checked before the search for zeros, because UTF-16 text is usually
	// full of zero bytes and would be turned down there.
	if(starts_with(bytes, "\xef\xbb\xbf") || starts_with(bytes, "\xfe\xff") || starts_with(bytes, "\xff\xfe")) {
		return true;
	}
	const size_t n = std::min(bytes.size(), HeadSize);
	if(std::find(bytes.begin(), bytes.begin() + ptrdiff_t(n), 0) != bytes.begin() + ptrdiff_t(n)) return false;
	return passes_as_utf8(bytes, n) || passes_as_double_byte(bytes, n);
}

bool is_package_file_name(const std::string &name) {
	if(in_list(name, {"layout.bin", "data1.bin", "setup.bin", "v8_context_snapshot.bin", "snapshot_blob.bin",
	                  "natives_blob.bin", "icudtl.bin"})) {
		return true;
	}

	// CD images split into tracks: "track", separators, a number, ".bin".
	constexpr std::string_view prefix = "track", suffix = ".bin";
	// Ten characters is the shortest match, "track1.bin"; the length test also keeps the
	// subtractions of the suffix size from wrapping.
	if(name.size() < 10 || name.compare(0, prefix.size(), prefix) ||
	   name.compare(name.size() - suffix.size(), suffix.size(), suffix)) {
		return false;
	}
	size_t i = prefix.size();
	const size_t end = name.size() - suffix.size();
	while(i < end && (name[i] == ' ' || name[i] == '_' || name[i] == '-'))
		++i;
	if(i == end) return false;
	while(i < end && name[i] >= '0' && name[i] <= '9')
		++i;
	// The digits must run right up to the suffix: "track 01.bin" passes, "track01a.bin" stops at
	// the "a" and fails.
	return i == end && (name[i - 1] >= '0' && name[i - 1] <= '9');
}

bool is_package_directory(const fs::path &directory) {
	std::error_code error;
	if(directory.empty() || !fs::is_directory(directory, error)) return false;

	fs::directory_iterator entries(directory, fs::directory_options::skip_permission_denied, error);
	if(error) return false;

	constexpr int EntryLimit = 512;
	int seen = 0;
	for(; entries != fs::directory_iterator(); entries.increment(error)) {
		if(error) return false;
		// At most 512 entries are examined, subdirectories included in the count but not entered;
		// a marker beyond them goes unnoticed and the answer is false.
		if(++seen > EntryLimit) break;

		const fs::file_status status = entries->status(error);
		if(error) {
			// A dangling link is no marker; anything else that cannot be looked at ends the scan.
			if(status.type() != fs::file_type::not_found) return false;
			error.clear();
			continue;
		}
		if(status.type() != fs::file_type::regular) continue;

		const fs::path &path = entries->path();
		const std::string name = lower_ascii(path.filename().string());
		if(in_list(name, {"autorun.inf", "setup.ini", "layout.bin", "data.tag", "setup.ins", "setup.lid",
		                  "package.json", "icudtl.dat", "nw.dll"})) {
			return true;
		}
		const std::string extension = lower_ascii(path.extension().string());
		// These extensions keep their dot, unlike what lower_extension returns.
		if(in_list(extension, {".cue", ".ccd", ".mds", ".toc", ".iso", ".dll", ".msi", ".cab", ".mip", ".paz",
		                       ".rgss3a", ".rgssad", ".rgss2a", ".rpa"})) {
			return true;
		}
		// The name alone isn't enough for ".exe"; the file is opened and must start with "MZ".
		if(extension == ".exe" && is_mz_executable(path)) return true;
	}
	return false;
}

bool is_mz_executable(const fs::path &file) {
	std::ifstream stream(file, std::ios::binary);
	char magic[2]{};
	// A file of fewer than two bytes fails the read, so magic is compared only once both bytes are
	// in.
	return stream && stream.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

} // namespace vy_brm
