#pragma once

// The IIgs's memory map: every 256-byte page of the 16 MB space carries a region number, and each of
// 40 regions a read base and a write base, so that an access costs two indexed loads. The IIe-style
// switches move parts of banks 00 and 01 between main and auxiliary memory, the language card pages
// RAM or ROM into D000-FFFF, and the shadow, state and speed registers decide which writes to banks
// 00 and 01 (or, with the speed register's bit 4, to every pair of fast banks) are copied into the
// Mega II's banks E0 and E1, where the video reads them.
//
// Storage: one RAM vector, fast RAM first (banks 00 upwards) and banks E0 and E1 as its last 128 KB;
// one ROM vector of whole 64 KB banks ending at bank FF.
//
// Bases are kept pre-offset: base + the full 24-bit address is the host byte. A null read base reads
// as floating (the bus supplies the value); a null write base drops the write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Apple::IIgs {

class MemoryMap {
public:
	struct Region {
		uint8_t *write = nullptr;
		const uint8_t *read = nullptr;
		uint8_t flags = 0;
		static constexpr uint8_t IO = 0x02;
	};

	explicit MemoryMap(bool is_rom03);

	MemoryMap(const MemoryMap &) = delete;
	MemoryMap &operator=(const MemoryMap &) = delete;

	// Called once, after the RAM has been sized.
	void set_storage(std::vector<uint8_t> &ram, std::vector<uint8_t> &rom);

	const Region &region(uint32_t address) const { return regions_[region_map_[(address >> 8) & 0xffff]]; }
	uint8_t region_number(uint32_t address) const { return region_map_[(address >> 8) & 0xffff]; }

	// Whether a write landing at `offset` in the RAM vector is also to be copied to E0/E1.
	bool is_shadowed(size_t offset) const {
		const uint64_t page_bit = uint64_t(1) << ((offset >> 10) & 63);
		const uint64_t pair_bit = uint64_t(1) << ((offset >> 17) & 63);
		return (shadow_mask_[(offset >> 16) & 1] & page_bit) && ((offset >> 23) < 2) &&
		       (bank_pair_mask_[offset >> 23] & pair_bit);
	}
	// Where the shadow copy of a write at `offset` goes.
	uint8_t *shadow_target(size_t offset) const {
		return e0_storage_ + (fold_onto_e0_ ? (offset & 0xffff) : (offset & 0x1ffff));
	}
	uint8_t *ram_base() const { return ram_base_; }

	// The soft-switch side effects of an access to an I/O page; the low 16 bits of the address.
	void access(uint16_t address, bool is_read);

	void set_shadow_register(uint8_t value);
	uint8_t get_shadow_register() const { return shadow_register_; }
	void set_speed_register(uint8_t value);
	void set_state_register(uint8_t value);
	uint8_t get_state_register() const;
	void toggle_rom_bank();
	void set_new_video(uint8_t value);

	// The switch states the IIe status reads give back.
	bool language_card_bank2() const { return language_card_.bank2; }
	bool language_card_reads_ram() const { return language_card_.read_ram; }
	bool ramrd() const { return aux_.ramrd; }
	bool ramwrt() const { return aux_.ramwrt; }
	bool intcxrom() const { return aux_.intcxrom; }
	bool altzp() const { return aux_.altzp; }
	bool slotc3rom() const { return aux_.slotc3rom; }
	bool store80() const { return aux_.store80; }
	bool page2() const { return aux_.page2; }

private:
	struct MainState {
		bool base_read = false, base_write = false;
		bool text_read = false, text_write = false;
		bool hires_read = false, hires_write = false;
		bool operator==(const MainState &) const = default;
	};
	struct CardState {
		bool c1_c2 = false, c3 = false, c4_c7 = false, c8_cf = false;
		bool operator==(const CardState &) const = default;
	};
	struct AuxiliarySwitches {
		bool ramrd = false, ramwrt = false, intcxrom = false, slotc3rom = false;
		bool c8_latch = false;
		bool store80 = false, altzp = false, page2 = false, hires = false;
		MainState main;
		CardState card;
	};
	struct LanguageCardSwitches {
		bool bank2 = false, read_ram = false, write_inhibit = false, pre_write = false;
	};

	void update_main_state();
	void update_card_state();

	void set_all_paging();
	void set_main_paging();
	void set_zero_page_paging();
	void set_card_paging();
	void set_language_card_paging();
	void set_io_and_language_card_paging();
	void set_shadowing();

	// Region bases from host pointers to the bytes at the region's first address.
	void set_bases(int region, const uint8_t *read, uint8_t *write);
	uint8_t *bank_ram(int bank, uint16_t offset) const; // bank 0 or 1 of fast RAM, or 0xe0/0xe1
	const uint8_t *rom_at(uint16_t offset) const;       // the C1..FF windows' ROM bank

	void set_card_region(int region, bool internal);
	void set_language_card_regions(int d_region, int e_region, int bank);

	const bool is_rom03_;
	AuxiliarySwitches aux_;
	LanguageCardSwitches language_card_;
	uint8_t shadow_register_ = 0;
	uint8_t speed_register_ = 0;
	uint8_t *ram_base_ = nullptr;
	std::array<uint8_t, 65536> region_map_{};
	std::array<Region, 40> regions_{};
	std::array<uint32_t, 40> region_start_{};

	struct MaskPair {
		uint64_t main = 0, auxiliary = 0;
	};
	MaskPair text_page_1_, text_page_2_, hires_page_1_, aux_hires_page_1_, hires_page_2_, aux_hires_page_2_,
	    super_hires_;
	bool fold_onto_e0_ = false;
	bool rom_bank_ = false;
	uint8_t *e0_storage_ = nullptr;
	const uint8_t *rom_ = nullptr;
	size_t rom_size_ = 0;
	std::array<uint64_t, 2> shadow_mask_{};
	std::array<uint64_t, 2> bank_pair_mask_{};
	uint64_t fast_pair_mask_ = 0; // the pairs of banks the fast RAM fills
};

} // namespace Apple::IIgs
