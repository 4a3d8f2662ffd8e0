/*
 * Builds the page-to-region table once and afterwards answers each switch or register change by
 * rewriting only region bases and flags, so lookups stay free of switch logic. set_storage has to
 * come before any switch call, since the paging methods form pointers from the RAM and ROM it
 * records. Switch writes land in aux_ and language_card_; the two update methods boil aux_ down to
 * a main and a card state and rebuild only when that state differs. Shadowing stands apart from
 * the regions: it is held as bit masks over RAM offsets, which is_shadowed tests.
 */
#include "machines/appleiigs/MemoryMap.hpp"

#include <cstddef>

using namespace Apple::IIgs;

namespace {

// Bases are stored pre-offset by the region's first address; the arithmetic is done on integers, as
// the offset pointer itself lies outside the storage.
template <typename T> T *offset_base(T *pointer, uint32_t start) {
	// Null has to stay null: subtracting the start from it would give a non-null base, and a
	// dropped write would become a stray one.
	if(!pointer) return nullptr;
	return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(pointer) - start);
}

// Regions 7..13 of bank 00, repeated in banks 01, E0 and E1 from these first numbers.
constexpr int Bank01IO = 15;
constexpr int BankE0IO = 24;
constexpr int BankE1IO = 32;

} // namespace

MemoryMap::MemoryMap(bool is_rom03) : is_rom03_(is_rom03) {
	// One bit per kilobyte of a 64 KB bank, matching the offset >> 10 test in is_shadowed.
	// kilobytes(8, 8) sets bits 8 to 15, which is 2000-3FFF.
	const auto kilobytes = [](int first, int count) {
		uint64_t mask = 0;
		for(int k = first; k < first + count; ++k)
			mask |= uint64_t(1) << k;
		return mask;
	};
	text_page_1_ = {kilobytes(1, 1), kilobytes(1, 1)};
	// Without ROM 03 this pair stays empty, so adding it in set_shadowing changes nothing,
	// whatever the register says.
	if(is_rom03_) text_page_2_ = {kilobytes(2, 1), kilobytes(2, 1)};
	hires_page_1_ = {kilobytes(8, 8), 0};
	aux_hires_page_1_ = {0, kilobytes(8, 8)};
	hires_page_2_ = {kilobytes(16, 8), 0};
	aux_hires_page_2_ = {0, kilobytes(16, 8)};
	super_hires_ = {0, kilobytes(24, 16)};
}

// Raw pointers into both vectors are kept, so neither may be resized or destroyed while the map is
// in use. The RAM needs at least 256 KB: banks 00 and 01, then the last 128 KB for E0 and E1.
void MemoryMap::set_storage(std::vector<uint8_t> &ram, std::vector<uint8_t> &rom) {
	ram_base_ = ram.data();
	e0_storage_ = ram.data() + ram.size() - 0x2'0000;
	rom_ = rom.data();
	rom_size_ = rom.size() & ~size_t(0xffff);
	const size_t fast_size = ram.size() - 0x2'0000;

	// Region numbers.
	const auto set_pages = [&](uint32_t bank, int first_page, int last_page, int region) {
		for(int page = first_page; page <= last_page; ++page)
			region_map_[(bank << 8) | uint32_t(page)] = uint8_t(region);
		// set_bases subtracts this start, so the region numbers must be laid out before any paging
		// method runs.
		region_start_[size_t(region)] = (bank << 16) | uint32_t(first_page << 8);
	};
	// Seven consecutive regions from `first`: with 7, C0 is region 7, C1-C2 is 8, C3 is 9, C4-C7
	// is 10, C8-CF is 11, D0-DF is 12 and E0-FF is 13. The paging methods count on this order.
	const auto set_card_and_language_card = [&](uint32_t bank, int first) {
		set_pages(bank, 0xc0, 0xc0, first);
		set_pages(bank, 0xc1, 0xc2, first + 1);
		set_pages(bank, 0xc3, 0xc3, first + 2);
		set_pages(bank, 0xc4, 0xc7, first + 3);
		set_pages(bank, 0xc8, 0xcf, first + 4);
		set_pages(bank, 0xd0, 0xdf, first + 5);
		set_pages(bank, 0xe0, 0xff, first + 6);
	};
	set_pages(0x00, 0x00, 0x01, 1);
	set_pages(0x00, 0x02, 0x03, 2);
	set_pages(0x00, 0x04, 0x07, 3);
	set_pages(0x00, 0x08, 0x1f, 4);
	set_pages(0x00, 0x20, 0x3f, 5);
	set_pages(0x00, 0x40, 0xbf, 6);
	set_card_and_language_card(0x00, 7);
	set_pages(0x01, 0x00, 0xbf, 14);
	set_card_and_language_card(0x01, Bank01IO);
	set_pages(0xe0, 0x00, 0xbf, 23);
	set_card_and_language_card(0xe0, BankE0IO);
	set_pages(0xe1, 0x00, 0xbf, 31);
	set_card_and_language_card(0xe1, BankE1IO);

	const uint32_t fast_banks = uint32_t(fast_size >> 16);
	// Banks beyond the fast RAM keep region 0, whose bases are both null, so they float on reads
	// and ignore writes.
	for(uint32_t bank = 2; bank < fast_banks && bank < 0x80; ++bank) {
		for(uint32_t page = 0; page < 256; ++page)
			region_map_[(bank << 8) | page] = 22;
	}
	const uint32_t rom_banks = uint32_t(rom_size_ >> 16);
	// A 128 KB ROM has two banks, so the first is FE. With no ROM this gives 100 hex and the loop
	// below does nothing.
	const uint32_t first_rom_bank = 0x100 - rom_banks;
	for(uint32_t bank = first_rom_bank; bank < 0x100; ++bank) {
		for(uint32_t page = 0; page < 256; ++page)
			region_map_[(bank << 8) | page] = 39;
	}

	// The fixed regions: fast RAM from address 0, E0/E1, and the ROM banks.
	regions_[14].read = regions_[14].write = offset_base(ram_base_ + 0x1'0000, 0x01'0000);
	// No offset is needed here: for banks 02 upwards the 24-bit address is itself the offset into
	// the RAM vector.
	regions_[22].read = regions_[22].write = ram_base_;
	regions_[23].read = regions_[23].write = offset_base(e0_storage_, 0xe0'0000);
	regions_[31].read = regions_[31].write = offset_base(e0_storage_ + 0x1'0000, 0xe1'0000);
	if(rom_banks) regions_[39].read = offset_base(rom_, first_rom_bank << 16);

	// Only pairs of fast banks take part in bank-pair shadowing: on the smaller models E0/E1's own
	// storage lies below 8 MB, and copying its writes to itself would fold E1 onto E0.
	const size_t fast_pairs = fast_size >> 17;
	// Shifting a 64-bit value by 64 is undefined, hence the separate case for 8 MB or more. With 1
	// MB of fast RAM there are 8 pairs and the mask is FF.
	fast_pair_mask_ = fast_pairs >= 64 ? ~uint64_t(0) : (uint64_t(1) << fast_pairs) - 1;
	bank_pair_mask_[0] = 1;
	set_all_paging();
	set_shadowing();
}

// MARK: - Bases.

void MemoryMap::set_bases(int region, const uint8_t *read, uint8_t *write) {
	const uint32_t start = region_start_[size_t(region)];
	regions_[size_t(region)].read = offset_base(read, start);
	regions_[size_t(region)].write = offset_base(write, start);
}

uint8_t *MemoryMap::bank_ram(int bank, uint16_t offset) const {
	switch(bank) {
	case 0x00:
		return ram_base_ + offset;
	case 0x01:
		return ram_base_ + 0x1'0000 + offset;
	case 0xe0:
		return e0_storage_ + offset;
	default:
		return e0_storage_ + 0x1'0000 + offset;
	}
}

const uint8_t *MemoryMap::rom_at(uint16_t offset) const {
	if(!rom_size_) return nullptr;
	// Counted back from the end of the ROM, as the last bank is the usual one. With 128 KB, offset
	// D000 comes from 1D000 normally and from 0D000 when rom_bank_ is set on a model other than
	// ROM 03.
	const size_t bank_start = rom_size_ - ((rom_bank_ && !is_rom03_ && rom_size_ >= 0x2'0000) ? 0x2'0000 : 0x1'0000);
	return rom_ + bank_start + offset;
}

// MARK: - Paging.

void MemoryMap::set_all_paging() {
	set_zero_page_paging();
	set_main_paging();
	set_card_paging();
	set_language_card_paging();
}

void MemoryMap::set_zero_page_paging() {
	uint8_t *const zero_page = bank_ram(aux_.altzp ? 1 : 0, 0x0000);
	set_bases(1, zero_page, zero_page);
	// altzp also picks the bank behind D000-FFFF in bank 00, so those regions have to follow.
	set_language_card_paging();
}

void MemoryMap::set_main_paging() {
	const auto &state = aux_.main;
	const auto set = [&](int region, uint16_t start, bool read_aux, bool write_aux) {
		// The flags serve as bank numbers, false for 00 and true for 01. Reads and writes are
		// chosen apart, so with only ramwrt on, a program reads bank 00 and writes bank 01 at the
		// same address.
		set_bases(region, bank_ram(read_aux, start), bank_ram(write_aux, start));
	};
	set(2, 0x0200, state.base_read, state.base_write);
	set(3, 0x0400, state.text_read, state.text_write);
	set(4, 0x0800, state.base_read, state.base_write);
	set(5, 0x2000, state.hires_read, state.hires_write);
	set(6, 0x4000, state.base_read, state.base_write);
	// While bit 6 of the shadow register is set, C000-FFFF in bank 00 follows the main state too,
	// so both rebuilds are needed here.
	set_card_paging();
	set_language_card_paging();
}

void MemoryMap::set_card_region(int region, bool internal) {
	Region &r = regions_[size_t(region)];
	// Neither internal ROM nor a slot has a host byte to write to. In the slot case the read base
	// is left as it was, and the IO flag alone marks the region.
	r.write = nullptr;
	if(internal) {
		const uint16_t start = uint16_t(region_start_[size_t(region)]);
		r.read = offset_base(rom_at(start), region_start_[size_t(region)]);
		r.flags = 0;
	} else {
		r.flags = Region::IO;
	}
}

void MemoryMap::set_card_paging() {
	const auto &card = aux_.card;
	const auto set_slots = [&](int io_region) {
		set_card_region(io_region + 1, card.c1_c2);
		set_card_region(io_region + 2, card.c3);
		set_card_region(io_region + 3, card.c4_c7);
		set_card_region(io_region + 4, card.c8_cf);
	};

	if(shadow_register_ & 0x40) {
		// I/O and language card inhibited in banks 00 and 01: plain RAM.
		static constexpr uint16_t starts[] = {0xc000, 0xc100, 0xc300, 0xc400, 0xc800};
		for(int n = 0; n < 5; ++n) {
			// Bank 00 follows the ramrd and ramwrt choice here, while bank 01 below always maps
			// onto itself. D000 upwards is handled in set_language_card_paging.
			set_bases(7 + n, bank_ram(aux_.main.base_read, starts[n]), bank_ram(aux_.main.base_write, starts[n]));
			regions_[size_t(7 + n)].flags = 0;
			set_bases(Bank01IO + n, bank_ram(1, starts[n]), bank_ram(1, starts[n]));
			regions_[size_t(Bank01IO + n)].flags = 0;
		}
	} else {
		regions_[7].flags = Region::IO;
		regions_[Bank01IO].flags = Region::IO;
		set_slots(7);
		set_slots(Bank01IO);
	}

	// Banks E0 and E1 keep their I/O page and slots whatever bit 6 of the shadow register says.
	regions_[BankE0IO].flags = Region::IO;
	regions_[BankE1IO].flags = Region::IO;
	set_slots(BankE0IO);
	set_slots(BankE1IO);
}

void MemoryMap::set_language_card_regions(int d_region, int e_region, int bank) {
	// Bank 1 of D000-DFFF is kept under the I/O page, at C000-CFFF.
	uint8_t *const d_ram = bank_ram(bank, language_card_.bank2 ? 0xd000 : 0xc000);
	uint8_t *const e_ram = bank_ram(bank, 0xe000);
	// Reading and writing are independent: ROM can be read while writes go to the RAM beneath it.
	// With bank2 off, an access to D123 reaches RAM at C123, because the base is offset by D000
	// although the pointer is to C000.
	set_bases(d_region, language_card_.read_ram ? d_ram : rom_at(0xd000),
	          language_card_.write_inhibit ? nullptr : d_ram);
	set_bases(e_region, language_card_.read_ram ? e_ram : rom_at(0xe000),
	          language_card_.write_inhibit ? nullptr : e_ram);
}

void MemoryMap::set_language_card_paging() {
	// With the language card inhibited, D000 maps straight to D000 and the bank2, read_ram and
	// write_inhibit switches have no effect in banks 00 and 01.
	if(shadow_register_ & 0x40) {
		set_bases(12, bank_ram(aux_.main.base_read, 0xd000), bank_ram(aux_.main.base_write, 0xd000));
		set_bases(13, bank_ram(aux_.main.base_read, 0xe000), bank_ram(aux_.main.base_write, 0xe000));
		set_bases(20, bank_ram(1, 0xd000), bank_ram(1, 0xd000));
		set_bases(21, bank_ram(1, 0xe000), bank_ram(1, 0xe000));
	} else {
		set_language_card_regions(12, 13, aux_.altzp ? 1 : 0);
		set_language_card_regions(20, 21, 1);
	}
	set_language_card_regions(29, 30, 0xe0);
	set_language_card_regions(37, 38, fold_onto_e0_ ? 0xe0 : 0xe1);
}

void MemoryMap::set_io_and_language_card_paging() {
	set_card_paging();
	set_language_card_paging();
}

// MARK: - Derived states.

void MemoryMap::update_main_state() {
	MainState state;
	state.base_read = aux_.ramrd;
	state.base_write = aux_.ramwrt;
	// With store80 on, page2 takes the text page over from ramrd and ramwrt, and the hires page as
	// well if hires is on. So store80 and page2 on with ramrd off reads 0400 from bank 01 but 0800
	// from bank 00.
	state.text_read = aux_.store80 ? aux_.page2 : aux_.ramrd;
	state.text_write = aux_.store80 ? aux_.page2 : aux_.ramwrt;
	const bool hires_by_page2 = aux_.store80 && aux_.hires;
	state.hires_read = hires_by_page2 ? aux_.page2 : aux_.ramrd;
	state.hires_write = hires_by_page2 ? aux_.page2 : aux_.ramwrt;
	if(state == aux_.main) return;
	aux_.main = state;
	set_main_paging();
}

void MemoryMap::update_card_state() {
	CardState state;
	state.c1_c2 = aux_.intcxrom;
	state.c3 = aux_.intcxrom || !aux_.slotc3rom;
	state.c4_c7 = aux_.intcxrom;
	state.c8_cf = aux_.intcxrom || aux_.c8_latch;
	if(state == aux_.card) return;
	aux_.card = state;
	set_card_paging();
}

// MARK: - Switches.

void MemoryMap::access(uint16_t address, bool is_read) {
	if(address >= 0xc300 && address <= 0xcfff) {
		// Touching C3xx while slotc3rom is off sets the latch, CFFF clears it, and other addresses
		// in the range leave it alone. The latch keeps internal ROM at C800-CFFF.
		aux_.c8_latch = address != 0xcfff && (aux_.c8_latch || (address < 0xc400 && !aux_.slotc3rom));
		update_card_state();
		return;
	}

	// Only writes count here: the even address of each pair turns its switch off, the odd one on.
	if(!is_read && address <= 0xc00b) {
		const bool set = address & 1;
		switch(address & ~1) {
		case 0xc000:
			aux_.store80 = set;
			update_main_state();
			break;
		case 0xc002:
			aux_.ramrd = set;
			update_main_state();
			break;
		case 0xc004:
			aux_.ramwrt = set;
			update_main_state();
			break;
		case 0xc006:
			aux_.intcxrom = set;
			update_card_state();
			break;
		case 0xc008:
			// The update methods compare states themselves, but set_zero_page_paging rebuilds
			// unconditionally, so the check is made here.
			if(aux_.altzp != set) {
				aux_.altzp = set;
				set_zero_page_paging();
			}
			break;
		case 0xc00a:
			aux_.slotc3rom = set;
			update_card_state();
			break;
		default:
			break;
		}
	}
	if(address >= 0xc054 && address <= 0xc057) {
		if(address < 0xc056) {
			aux_.page2 = address & 1;
		} else {
			aux_.hires = address & 1;
		}
		update_main_state();
	}

	if(address >= 0xc080 && address <= 0xc08f) {
		const int n = address & 0xf;
		const LanguageCardSwitches before = language_card_;
		language_card_.bank2 = !(n & 8);
		// RAM is read when the low two bits agree: C080 and C083 select RAM, C081 and C082 select
		// ROM.
		language_card_.read_ram = ((n >> 1) & 1) == (n & 1);
		// Enabling writes takes two reads of odd addresses in this range: the first sets
		// pre_write, the second finds it set. A write to an odd address clears pre_write but
		// leaves writing as it was, and an even address inhibits it at once.
		if(!(n & 1)) {
			language_card_.write_inhibit = true;
		} else if(is_read && language_card_.pre_write) {
			language_card_.write_inhibit = false;
		}
		language_card_.pre_write = (n & 1) && is_read;
		// pre_write is left out of the comparison because no base depends on it.
		if(before.bank2 != language_card_.bank2 || before.read_ram != language_card_.read_ram ||
		   before.write_inhibit != language_card_.write_inhibit) {
			set_language_card_paging();
		}
	}
}

// store80, hires and slotc3rom have no bit in this register and keep their values. Bit 3 is
// inverted: set means ROM is read.
void MemoryMap::set_state_register(uint8_t value) {
	aux_.altzp = value & 0x80;
	aux_.page2 = value & 0x40;
	aux_.ramrd = value & 0x20;
	aux_.ramwrt = value & 0x10;
	aux_.intcxrom = value & 0x01;
	update_main_state();
	set_zero_page_paging();
	update_card_state();

	const bool read_ram = !(value & 0x08);
	const bool bank2 = value & 0x04;
	if(read_ram != language_card_.read_ram || bank2 != language_card_.bank2) {
		language_card_.read_ram = read_ram;
		language_card_.bank2 = bank2;
		set_language_card_paging();
	}

	rom_bank_ = value & 0x02;
	if(!is_rom03_) set_card_paging();
}

uint8_t MemoryMap::get_state_register() const {
	return uint8_t((aux_.altzp ? 0x80 : 0) | (aux_.page2 ? 0x40 : 0) | (aux_.ramrd ? 0x20 : 0) |
	               (aux_.ramwrt ? 0x10 : 0) | (language_card_.read_ram ? 0 : 0x08) | (language_card_.bank2 ? 0x04 : 0) |
	               (rom_bank_ ? 0x02 : 0) | (aux_.intcxrom ? 0x01 : 0));
}

void MemoryMap::toggle_rom_bank() {
	rom_bank_ = !rom_bank_;
	// On ROM 03 rom_at ignores rom_bank_, so no base changes, yet the bit is kept for
	// get_state_register to report.
	if(!is_rom03_) set_card_paging();
}

void MemoryMap::set_shadow_register(uint8_t value) {
	const uint8_t old = shadow_register_;
	// Stored before the rebuilds, since they read the member. Bit 6 alters paging, and bits 0 to 5
	// alter only the shadow masks.
	shadow_register_ = value;
	if((old ^ value) & 0x40) set_io_and_language_card_paging();
	if((old ^ value) & 0x3f) set_shadowing();
}

void MemoryMap::set_speed_register(uint8_t value) {
	speed_register_ = value;
	// Bit 0 stands for banks 00 and 01, which stay eligible in either setting. With 4 MB of fast
	// RAM, bit 4 widens the mask from 1 to FFFFFFFF.
	bank_pair_mask_[0] = (value & 0x10) ? (fast_pair_mask_ | 1) : 1;
}

void MemoryMap::set_new_video(uint8_t value) {
	const bool fold = !(value & 1);
	if(fold == fold_onto_e0_) return;
	fold_onto_e0_ = fold;
	// The fold moves regions 37 and 38, which this call reaches through set_language_card_paging.
	// shadow_target tests the flag on each call.
	set_main_paging();
}

void MemoryMap::set_shadowing() {
	MaskPair combined;
	const auto add = [&](const MaskPair &pair) {
		combined.main |= pair.main;
		combined.auxiliary |= pair.auxiliary;
	};
	const uint8_t s = shadow_register_;
	// The register bits inhibit, so a clear bit adds its range.
	if(!(s & 0x01)) add(text_page_1_);
	if(!(s & 0x20)) add(text_page_2_);
	if(!(s & 0x02)) add(hires_page_1_);
	// Two routes lead to the auxiliary page: bits 1 and 4 both clear, or bit 3 clear, as super
	// hires covers 2000-9FFF. Thus 10 hex still copies it, while 18 hex copies only the main page.
	if(!(s & 0x12) || !(s & 0x08)) add(aux_hires_page_1_);
	if(!(s & 0x04)) add(hires_page_2_);
	if(!(s & 0x14) || !(s & 0x08)) add(aux_hires_page_2_);
	if(!(s & 0x08)) add(super_hires_);
	shadow_mask_ = {combined.main, combined.auxiliary};
}
