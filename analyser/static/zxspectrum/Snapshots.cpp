#include "analyser/static/zxspectrum/Snapshots.hpp"

#include "analyser/static/zxspectrum/State.hpp"
#include "analyser/static/zxspectrum/Target.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

using namespace Analyser::Static::ZXSpectrum;
using Model = Target::Model;

namespace {

constexpr size_t PageSize = 16384;

bool is_48k_memory(Model model) { return model == Model::SixteenK || model == Model::FortyEightK; }

size_t ram_size(Model model) {
	switch(model) {
	case Model::SixteenK:
		return 16 * 1024;
	case Model::FortyEightK:
		return 48 * 1024;
	default:
		return 128 * 1024;
	}
}

// T-states from one frame interrupt to the next.
int32_t frame_length(Model model) { return is_48k_memory(model) ? 69888 : 70908; }

// A saved processor is resumed as it stands, so only states a real Z80 can be in are accepted: there
// are three interrupt modes, and the video's place in the frame must lie within one frame.
bool is_safe(const Sinclair::ZXSpectrum::State &state, Model model) {
	const auto &registers = state.z80.registers;
	if(registers.interrupt_mode < 0 || registers.interrupt_mode > 2) return false;
	const int32_t half_cycles = state.video.half_cycles_since_interrupt;
	return half_cycles >= 0 && half_cycles < 2 * frame_length(model);
}

std::unique_ptr<Analyser::Static::Target> make_target(Model model, std::unique_ptr<Sinclair::ZXSpectrum::State> state) {
	if(!is_safe(*state, model)) return nullptr;
	auto target = std::make_unique<Target>();
	target->model = model;
	target->state = std::move(state);
	return target;
}

uint16_t get16(Storage::FileHolder &file) { return file.get_le<uint16_t>(); }

// Places a 16KB page at `offset` of the RAM if it lies wholly inside it.
void place(std::vector<uint8_t> &ram, size_t offset, const std::vector<uint8_t> &page) {
	if(offset + PageSize > ram.size()) return;
	std::copy_n(page.begin(), std::min(page.size(), PageSize), ram.begin() + std::ptrdiff_t(offset));
}

// Places a page by its number in the file: on the 16K and 48K the three numbers that `low_pages` lists
// fill 0x4000, 0x8000 and 0xC000; on the others, numbers from `first_bank_page` on are banks 0 to 7.
// Other numbers are ignored.
void place_page(std::vector<uint8_t> &ram, Model model, int page_number, const std::array<int, 3> &low_pages,
                int first_bank_page, const std::vector<uint8_t> &page) {
	if(is_48k_memory(model)) {
		for(size_t slot = 0; slot < low_pages.size(); slot++) {
			if(low_pages[slot] == page_number) place(ram, slot * PageSize, page);
		}
	} else if(page_number >= first_bank_page && page_number < first_bank_page + 8) {
		place(ram, size_t(page_number - first_bank_page) * PageSize, page);
	}
}

} // namespace

namespace {

// Makes `length` bytes of memory from the ED ED run-length form, taking bytes from `next` (which answers
// false once there are none); answers how many were made, the rest of `page` staying zero.
template <typename NextByte> size_t expand_z80_page(std::vector<uint8_t> &page, size_t length, NextByte next) {
	size_t pointer = 0;
	uint8_t byte = 0, following = 0, count = 0, value = 0;
	while(pointer < length) {
		if(!next(byte)) break;
		if(byte != 0xed || pointer == length - 1) {
			page[pointer++] = byte;
			continue;
		}

		if(!next(following)) {
			page[pointer++] = byte;
			break;
		}
		if(following != 0xed) {
			page[pointer++] = byte;
			page[pointer++] = following;
			continue;
		}

		// ED ED count value: a run.
		if(!next(count) || !next(value)) break;
		const size_t run = std::min(size_t(count), length - pointer);
		std::fill_n(page.begin() + std::ptrdiff_t(pointer), run, value);
		pointer += run;
	}
	return pointer;
}

} // namespace

std::vector<uint8_t> Analyser::Static::ZXSpectrum::read_z80_page(Storage::FileHolder &file, size_t length,
                                                                 bool is_compressed, bool *complete) {
	if(!is_compressed) {
		std::vector<uint8_t> page = file.read(length);
		if(complete) *complete = page.size() == length;
		page.resize(length, 0);
		return page;
	}

	std::vector<uint8_t> page(length, 0);
	const size_t made = expand_z80_page(page, length, [&](uint8_t &byte) {
		byte = file.get8();
		return !file.eof();
	});
	if(complete) *complete = made == length;
	return page;
}

std::unique_ptr<Analyser::Static::Target> Analyser::Static::ZXSpectrum::load_sna(const std::string &file_name) {
	Storage::FileHolder file(file_name, Storage::FileHolder::FileMode::ReadWrite);
	const auto size = file.stats().st_size;
	if(size != 49179 && size != 131103 && size != 147487) return nullptr;

	const Model model = size == 49179 ? Model::FortyEightK : Model::Plus2;
	auto state = std::make_unique<Sinclair::ZXSpectrum::State>();
	auto &registers = state->z80.registers;

	const uint8_t i = file.get8();
	registers.hl_dash = get16(file);
	registers.de_dash = get16(file);
	registers.bc_dash = get16(file);
	registers.af_dash = get16(file);
	registers.hl = get16(file);
	registers.de = get16(file);
	registers.bc = get16(file);
	registers.iy = get16(file);
	registers.ix = get16(file);
	registers.iff1 = registers.iff2 = file.get8() & 0x04;
	registers.ir = uint16_t((i << 8) | file.get8());
	registers.flags = file.get8();
	registers.a = file.get8();
	registers.stack_pointer = get16(file);
	registers.interrupt_mode = file.get8();
	// The ULA keeps three bits of border colour.
	state->video.border_colour = file.get8() & 7;

	const std::vector<uint8_t> low_ram = read_z80_page(file, 3 * PageSize, false);

	if(model == Model::FortyEightK) {
		state->ram = low_ram;
		// The program counter was pushed: a 48K snapshot resumes through the ROM's RETN.
		registers.program_counter = 0x1d83;
		return make_target(model, std::move(state));
	}

	registers.program_counter = get16(file);
	state->last_7ffd = file.get8();
	if(file.get8()) return nullptr; // A disk interface's ROM was paged in.

	const size_t paged_bank = state->last_7ffd & 7;
	state->ram.resize(8 * PageSize);
	const auto place_bank = [&](size_t bank, auto begin) {
		std::copy_n(begin, PageSize, state->ram.begin() + std::ptrdiff_t(bank * PageSize));
	};
	place_bank(5, low_ram.begin());
	place_bank(2, low_ram.begin() + PageSize);
	place_bank(paged_bank, low_ram.begin() + 2 * PageSize);
	for(const size_t bank : {0, 1, 3, 4, 6, 7}) {
		if(bank == paged_bank) continue;
		const auto page = read_z80_page(file, PageSize, false);
		place_bank(bank, page.begin());
	}
	return make_target(model, std::move(state));
}

std::unique_ptr<Analyser::Static::Target> Analyser::Static::ZXSpectrum::load_z80(const std::string &file_name) {
	Storage::FileHolder file(file_name, Storage::FileHolder::FileMode::ReadWrite);
	auto state = std::make_unique<Sinclair::ZXSpectrum::State>();
	auto &registers = state->z80.registers;
	Model model = Model::Plus2;

	registers.a = file.get8();
	registers.flags = file.get8();
	registers.bc = get16(file);
	registers.hl = get16(file);
	registers.program_counter = get16(file);
	registers.stack_pointer = get16(file);
	const uint8_t i = file.get8();
	const uint8_t r = file.get8();
	uint8_t misc = file.get8();
	// Some writers store 255 here; it means 1.
	const bool misc_was_255 = misc == 255;
	if(misc_was_255) misc = 1;
	registers.ir = uint16_t((i << 8) | (r & 0x7f) | ((misc & 1) << 7));
	state->video.border_colour = (misc >> 1) & 7;
	registers.de = get16(file);
	registers.bc_dash = get16(file);
	registers.de_dash = get16(file);
	registers.hl_dash = get16(file);
	const uint8_t a_dash = file.get8();
	const uint8_t f_dash = file.get8();
	registers.af_dash = uint16_t((a_dash << 8) | f_dash);
	registers.iy = get16(file);
	registers.ix = get16(file);
	registers.iff1 = file.get8();
	registers.iff2 = file.get8();
	registers.interrupt_mode = file.get8() & 3;

	if(registers.program_counter) {
		// Version 1: a 48K machine, its RAM following the header.
		// Its 48KB must all be there, stored or packed: a file that ends short (a text file given the
		// extension, say) is no snapshot.
		model = Model::FortyEightK;
		bool complete = false;
		state->ram = read_z80_page(file, 3 * PageSize, (misc & 0x20) && !misc_was_255, &complete);
		if(!complete) return nullptr;
		return make_target(model, std::move(state));
	}

	const uint16_t additional_length = get16(file);
	if(additional_length != 23 && additional_length != 54 && additional_length != 55) return nullptr;
	registers.program_counter = get16(file);

	const uint8_t hardware_mode = file.get8();
	if(additional_length == 23) {
		switch(hardware_mode) {
		case 0:
		case 1:
			model = Model::FortyEightK;
			break;
		case 3:
		case 4:
			model = Model::OneTwoEightK;
			break;
		default:
			return nullptr;
		}
	} else {
		switch(hardware_mode) {
		case 0:
		case 1:
		case 3:
			model = Model::FortyEightK;
			break;
		case 4:
		case 5:
		case 6:
		case 9:
			model = Model::OneTwoEightK;
			break;
		case 7:
		case 8:
			model = Model::Plus3;
			break;
		case 12:
			model = Model::Plus2;
			break;
		case 13:
			model = Model::Plus2a;
			break;
		default:
			return nullptr;
		}
	}

	state->last_7ffd = file.get8();
	file.seek(1, SEEK_CUR);
	if(file.get8() & 0x80) {
		// The modify-hardware flag: the smaller or later sibling of each machine.
		switch(model) {
		case Model::FortyEightK:
			model = Model::SixteenK;
			break;
		case Model::OneTwoEightK:
			model = Model::Plus2;
			break;
		case Model::Plus3:
			model = Model::Plus2a;
			break;
		default:
			break;
		}
	}
	state->ay.selected_register = file.get8();
	for(auto &value : state->ay.registers)
		value = file.get8();

	if(additional_length != 23) {
		// The low counter counts down through each quarter of a frame; the high one counts quarters.
		const int32_t quarter = is_48k_memory(model) ? 17472 : 17727;
		const int32_t low = get16(file);
		const int32_t high = file.get8();
		state->video.half_cycles_since_interrupt = 2 * (quarter * high - low) + 2 * (quarter - 1);
		file.seek(28, SEEK_CUR);
		if(additional_length == 55) state->last_1ffd = file.get8();
	}

	state->ram.resize(ram_size(model), 0);
	const long file_size = long(file.stats().st_size);
	file.seek(32 + additional_length, SEEK_SET);
	// A snapshot holds memory: a header with no page after it is not one. (A damaged page still loads as
	// far as it goes.)
	// A compressed page is made from its own block's bytes only: a short block leaves the rest of its page
	// zero rather than reading on into the blocks after it. And as each page number appears once in a real
	// file, one with more blocks than there are page numbers is read no further, which keeps a file of
	// tiny blocks from costing a whole page's work for every few bytes.
	bool any_page = false;
	for(int blocks = 0; blocks < 256 && file.tell() < file_size; ++blocks) {
		const uint16_t length = get16(file);
		const uint8_t page_number = file.get8();
		if(file.eof()) break;

		std::vector<uint8_t> page;
		if(length == 0xffff) {
			page = read_z80_page(file, PageSize, false);
		} else {
			const std::vector<uint8_t> stored = file.read(length);
			page.resize(PageSize, 0);
			size_t index = 0;
			expand_z80_page(page, PageSize, [&](uint8_t &byte) {
				if(index == stored.size()) return false;
				byte = stored[index++];
				return true;
			});
		}
		any_page = true;
		place_page(state->ram, model, page_number, {8, 4, 5}, 3, page);
	}
	if(!any_page) return nullptr;

	return make_target(model, std::move(state));
}

std::unique_ptr<Analyser::Static::Target> Analyser::Static::ZXSpectrum::load_szx(const std::string &file_name) {
	Storage::FileHolder file(file_name, Storage::FileHolder::FileMode::ReadWrite);
	auto state = std::make_unique<Sinclair::ZXSpectrum::State>();
	auto &registers = state->z80.registers;

	if(!file.check_signature("ZXST")) return nullptr;
	const uint8_t major = file.get8();
	file.get8(); // The minor version changes nothing read here.
	if(major > 1) return nullptr;

	Model model;
	switch(file.get8()) {
	case 0:
		model = Model::SixteenK;
		break;
	case 1:
		model = Model::FortyEightK;
		break;
	case 2:
		model = Model::OneTwoEightK;
		break;
	case 3:
		model = Model::Plus2;
		break;
	case 4:
		model = Model::Plus2a;
		break;
	case 5:
		model = Model::Plus3;
		break;
	default:
		return nullptr;
	}
	state->ram.resize(ram_size(model), 0);
	file.get8(); // Flags.

	const long file_size = long(file.stats().st_size);
	// A snapshot has at least the processor's registers and some memory; damaged memory still loads as far
	// as it goes.
	bool has_registers = false, has_memory = false;
	while(true) {
		uint8_t identifier[4];
		if(file.read(identifier, 4) != 4) break;
		const uint32_t length = file.get_le<uint32_t>();
		if(file.eof()) break;
		const long block_start = file.tell();

		if(!std::memcmp(identifier, "Z80R", 4)) {
			// Every register up to the cycle count must be there.
			has_registers = length >= 33 && block_start + 33 <= file_size;
			registers.flags = file.get8();
			registers.a = file.get8();
			registers.bc = get16(file);
			registers.de = get16(file);
			registers.hl = get16(file);
			registers.af_dash = get16(file);
			registers.bc_dash = get16(file);
			registers.de_dash = get16(file);
			registers.hl_dash = get16(file);
			registers.ix = get16(file);
			registers.iy = get16(file);
			registers.stack_pointer = get16(file);
			registers.program_counter = get16(file);
			const uint8_t i = file.get8();
			const uint8_t r = file.get8();
			registers.ir = uint16_t((i << 8) | r);
			registers.iff1 = file.get8();
			registers.iff2 = file.get8();
			registers.interrupt_mode = file.get8();
			const uint32_t cycles = file.get_le<uint32_t>();
			// Beyond one frame the count can't be a place in the frame; keep it representable so the
			// safety check below refuses it.
			state->video.half_cycles_since_interrupt =
			    cycles < uint32_t(frame_length(model)) ? int32_t(cycles * 2) : -1;
			file.get8();
			state->z80.execution_state.is_halted = file.get8() & 0x02;
			registers.memptr = get16(file);
		} else if(!std::memcmp(identifier, "SPCR", 4)) {
			state->video.border_colour = file.get8() & 7;
			state->last_7ffd = file.get8();
			state->last_1ffd = file.get8();
		} else if(!std::memcmp(identifier, "AY\0\0", 4)) {
			file.get8();
			state->ay.selected_register = file.get8();
			for(auto &value : state->ay.registers)
				value = file.get8();
		} else if(!std::memcmp(identifier, "RAMP", 4)) {
			const uint16_t flags = get16(file);
			const uint8_t page_number = file.get8();

			std::vector<uint8_t> page(PageSize, 0);
			if(flags & 1) {
				// Only what the file holds is read, whatever the block claims.
				const long claimed = long(length) - 3;
				const long available = std::max(0l, std::min(claimed, file_size - file.tell()));
				const auto compressed = file.read(size_t(available));
				uLongf produced = PageSize;
				uncompress(page.data(), &produced, compressed.data(), uLong(compressed.size()));
			} else {
				page = read_z80_page(file, PageSize, false);
			}
			has_memory = true;

			place_page(state->ram, model, page_number, {5, 2, 0}, 0, page);
		}

		if(!file.seek(block_start + long(length), SEEK_SET)) break;
		if(file.tell() >= file_size) break;
	}
	if(!has_registers || !has_memory) return nullptr;

	return make_target(model, std::move(state));
}
