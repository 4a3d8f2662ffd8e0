#include "analyser/static/acorn/StaticAnalyser.hpp"

#include "analyser/static/acorn/Disk.hpp"
#include "analyser/static/acorn/Tape.hpp"
#include "analyser/static/archimedes/Target.hpp"
#include "analyser/static/bbcmicro/Target.hpp"
#include "analyser/static/electron/Target.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "storage/tape/Tape.hpp"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

using namespace Analyser::Static::Acorn;

namespace {

// Whether a file is a BASIC program: lines that each start with a carriage return and give their length
// in their fourth byte, up to the end marker (a carriage return then a byte with its low seven bits set).
bool is_basic(const File &file) {
	const auto &data = file.data;
	size_t line = 0;
	while(line + 1 < data.size()) {
		if(data[line] != 0x0d) return false;
		if((data[line + 1] & 0x7f) == 0x7f) return true;
		if(line + 3 >= data.size() || !data[line + 3]) return false;
		line += data[line + 3];
	}
	return false;
}

std::wstring wide(std::string_view text) {
	std::wstring result;
	for(const char c : text)
		result.push_back(wchar_t(uint8_t(c)));
	return result;
}

bool contains(const std::vector<uint8_t> &data, std::string_view text) {
	const std::string_view bytes(reinterpret_cast<const char *>(data.data()), data.size());
	return bytes.find(text) != std::string_view::npos;
}

// Star commands of the Advanced Plus 6 ROM and sideways-RAM utilities: software that names one expects
// that ROM, and sideways RAM, on an Electron.
constexpr std::string_view sideways_commands[] = {
    "AQRPAGE", "BUILD", "DUMP",   "FORMAT", "INSERT",  "LANG",   "LIST",   "LOADROM",  "LOCK",
    "LROMS",   "RLOAD", "ROMS",   "RSAVE",  "SAVEROM", "SRLOAD", "SRPAGE", "SRUNLOCK", "SRWIPE",
    "TUBE",    "TYPE",  "UNLOCK", "UNPLUG", "UROMS",   "VERIFY", "ZERO",
};

// Which machine a disc's software was written for, judged by where its code stores the accumulator
// (STA abs, 0x8D and the address low byte first): each address counts once per file.
struct Evidence {
	int bbc = 0;      // the BBC's video ULA, second processor and VIAs at 0xFE20/1, 0xFE40-4F, 0xFE60-6F
	int electron = 0; // the Electron's ULA at 0xFE03-0F
	int sid = 0;      // a SID cartridge's registers at 0xFC20-38

	void add(const std::vector<uint8_t> &data) {
		// The low bytes of the addresses stored to in pages 0xFC and 0xFE.
		std::bitset<256> page_fc, page_fe;
		for(size_t index = 0; index + 2 < data.size(); index++) {
			if(data[index] != 0x8d) continue;
			if(data[index + 2] == 0xfc) page_fc.set(data[index + 1]);
			if(data[index + 2] == 0xfe) page_fe.set(data[index + 1]);
		}
		const auto count = [](const std::bitset<256> &page, size_t first, size_t last) {
			int result = 0;
			for(size_t address = first; address <= last; address++)
				result += page[address];
			return result;
		};
		bbc += count(page_fe, 0x20, 0x21) + count(page_fe, 0x40, 0x4f) + count(page_fe, 0x60, 0x6f);
		electron += count(page_fe, 0x03, 0x0f);
		sid += count(page_fc, 0x20, 0x38);

		// MODE 7 in tokenised BASIC: the Electron has no teletext mode.
		const uint8_t mode_7[] = {0xeb, 0x37};
		if(std::search(data.begin(), data.end(), std::begin(mode_7), std::end(mode_7)) != data.end()) ++bbc;
	}
};

bool contains_folded(const std::string &name, std::string_view word) {
	std::string lowered = name;
	for(auto &c : lowered) {
		if(c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
	}
	return lowered.find(word) != std::string::npos;
}

// The application on an Archimedes disc most likely to be the software itself: the "!" name most like
// the disc's title and the image file's name, with read-me and boot applications counting for less.
std::string program_to_launch(const Catalogue &catalogue, const std::string &file_name) {
	const auto slash = file_name.rfind('/');
	const std::string image_name = slash == std::string::npos ? file_name : file_name.substr(slash + 1);

	std::string best;
	double best_score = 0.0;
	bool found = false;
	for(const auto &file : catalogue.files) {
		if(file.name.empty() || file.name[0] != '!') continue;
		const double penalty = contains_folded(file.name, "read") || contains_folded(file.name, "boot") ? 0.2 : 0.0;
		const double score =
		    name_similarity(file.name, catalogue.name) + name_similarity(file.name, image_name) - penalty;
		if(!found || score > best_score) {
			best = file.name;
			best_score = score;
			found = true;
		}
	}
	return best;
}

} // namespace

std::vector<std::shared_ptr<Storage::Cartridge::Cartridge>>
Analyser::Static::Acorn::rom_cartridges(const std::vector<std::shared_ptr<Storage::Cartridge::Cartridge>> &cartridges) {
	std::vector<std::shared_ptr<Storage::Cartridge::Cartridge>> result;
	for(const auto &cartridge : cartridges) {
		const auto &segments = cartridge->get_segments();
		if(segments.size() != 1) continue;
		const auto &data = segments.front().data;
		if(data.size() != 16384 && data.size() != 8192) continue;

		// The MOS finds a ROM's copyright string through the offset in byte 7 and won't enter a ROM
		// without it. The type byte, byte 6, says which entries the ROM has: with bit 7 set the MOS calls
		// the service entry at bytes 3-5, a JMP whose high byte lies in the ROM's own 0x8000-0xBFFF; a
		// ROM without that bit is never called there, and its bytes 3-5 are anything (BASIC keeps code of
		// its language entry in them). The language entry (bit 6) is entered by a jump to 0x8000 itself,
		// so its first bytes are code, not an address.
		const size_t copyright = data[7];
		const uint8_t marker[] = {0x00, '(', 'C', ')'};
		if(!std::equal(std::begin(marker), std::end(marker), data.begin() + std::ptrdiff_t(copyright))) continue;
		const bool has_service_entry = data[6] & 0x80;
		if(has_service_entry && (data[5] < 0x80 || data[5] > 0xbf)) continue;

		result.push_back(cartridge);
	}
	return result;
}

double Analyser::Static::Acorn::name_similarity(const std::string &first, const std::string &second) {
	if(first.size() < 2 || second.size() < 2) return 0.0;

	const auto pairs = [](const std::string &text) {
		const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
		const auto upper = [](char c) { return c >= 'a' ? char(c - 'a' + 'A') : c; };
		std::set<std::pair<char, char>> result;
		for(size_t index = 0; index + 1 < text.size(); index++) {
			if(is_letter(text[index]) && is_letter(text[index + 1])) {
				result.emplace(upper(text[index]), upper(text[index + 1]));
			}
		}
		return result;
	};
	const auto lhs = pairs(first), rhs = pairs(second);
	if(lhs.empty() || rhs.empty()) return 0.0;

	size_t shared = 0;
	for(const auto &pair : lhs)
		shared += rhs.count(pair);
	return 2.0 * double(shared) / double(lhs.size() + rhs.size());
}

Analyser::Static::TargetList Analyser::Static::Acorn::GetTargets(const Media &media, const std::string &file_name,
                                                                 TargetPlatform::IntType, bool) {
	auto electron = std::make_unique<ElectronTarget>();
	auto bbc = std::make_unique<BBCMicroTarget>();
	auto archimedes = std::make_unique<ArchimedesTarget>();

	// ROM images, which either machine takes in a sideways slot.
	electron->media.cartridges = bbc->media.cartridges = rom_cartridges(media.cartridges);

	// Tapes: the first file says how to start the software. A tape is the Electron's.
	if(!media.tapes.empty()) {
		std::error_code error;
		const uintmax_t file_bytes = std::filesystem::file_size(file_name, error);
		const auto serialiser = analysis_serialiser(*media.tapes.front(), error ? 0 : file_bytes);
		const auto files = files_from_tape(*serialiser, 1);
		if(!files.empty()) {
			const bool is_chainable = !(files.front().flags & File::ExecuteOnly) && is_basic(files.front());
			electron->load_command = is_chainable ? L"CHAIN\"\"\n" : L"*RUN\n";
			electron->media.tapes = media.tapes;
		}
	}

	// Discs.
	Evidence evidence;
	bool has_dfs_catalogue = false;
	if(!media.disks.empty()) {
		const auto &disk = media.disks.front();
		auto [catalogue, is_dfs] = read_catalogue(disk);
		has_dfs_catalogue = is_dfs;

		if(catalogue && !has_dfs_catalogue && (catalogue->has_large_sectors || !catalogue->is_hugo)) {
			// An Archimedes disc.
			archimedes->media.disks = media.disks;
			archimedes->main_program = program_to_launch(*catalogue, file_name);
		} else if(catalogue) {
			electron->media.disks = bbc->media.disks = media.disks;
			electron->has_dfs = bbc->has_1770dfs = has_dfs_catalogue;
			electron->has_pres_adfs = bbc->has_adfs = !has_dfs_catalogue;

			const auto &files = catalogue->files;
			TargetList targets;
			if(files.size() == 1 && files.front().name == "$.CPMDISC") {
				bbc->tube_processor = BBCMicroTarget::TubeProcessor::Z80;
				targets.push_back(std::move(bbc));
				return targets;
			}

			if(catalogue->boot_option) {
				electron->boot_holding_shift = bbc->boot_holding_shift = true;
			} else {
				const auto basic_files = std::count_if(files.begin(), files.end(), is_basic);
				std::wstring command = L"*CAT\n";
				if(basic_files == 1) {
					const auto &program = *std::find_if(files.begin(), files.end(), is_basic);
					command = L"CHAIN \"" + wide(program.name) + L"\"\n";
				}
				electron->load_command = bbc->load_command = command;
			}

			// No second processor is chosen from load addresses: both high address bits set (0xFFFFxxxx)
			// mark a file for the I/O processor, the BBC itself, as nearly every plain disc has; and a
			// file without them is as often one saved on a BBC without a Tube as one for a second
			// processor. Only the host's option fits one.

			for(const auto &file : files) {
				if(std::any_of(std::begin(sideways_commands), std::end(sideways_commands),
				               [&](std::string_view command) { return contains(file.data, command); })) {
					electron->has_ap6_rom = electron->has_sideways_ram = true;
				}
				evidence.add(file.data);
			}
		}
	}

	// Hard discs, which only the Electron's SCSI interface takes; the ADFS it needs has the AP6 ROM and
	// sideways RAM beside it. The boot option is in the free-space map's last bytes.
	if(!media.mass_storage_devices.empty()) {
		electron->has_acorn_adfs = true;
		electron->has_pres_adfs = false;
		electron->has_ap6_rom = electron->has_sideways_ram = true;
		electron->media.mass_storage_devices = media.mass_storage_devices;

		const auto &device = media.mass_storage_devices.front();
		std::vector<uint8_t> map;
		if(device->get_number_of_blocks() > 1) map = device->get_block(1);
		// A map too short to hold the option is taken as asking for no boot: nothing is run unasked.
		if(map.size() > 0xfd && map[0xfd]) {
			electron->boot_holding_shift = true;
		} else {
			electron->load_command = L"*CAT\n";
		}
	}

	// BeebSID software writes the SID's registers throughout.
	bbc->has_beebsid = evidence.sid > 20;

	TargetList targets;
	const bool electron_has_media = !electron->media.empty(), bbc_has_media = !bbc->media.empty();
	if(electron_has_media && bbc_has_media) {
		// Even evidence on a DFS disc goes to the BBC, whose disc system it is.
		if(evidence.electron < evidence.bbc || (has_dfs_catalogue && evidence.electron == evidence.bbc)) {
			targets.push_back(std::move(bbc));
		} else {
			targets.push_back(std::move(electron));
		}
	} else if(electron_has_media) {
		targets.push_back(std::move(electron));
	} else if(bbc_has_media) {
		targets.push_back(std::move(bbc));
	}
	if(!archimedes->media.empty()) targets.push_back(std::move(archimedes));
	return targets;
}
