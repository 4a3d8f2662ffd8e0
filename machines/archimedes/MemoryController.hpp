#pragma once

#include "utility/HotInline.hpp"

// The Archimedes' memory controller: the 26-bit address space decoded in 2 MB regions, logical RAM
// translated through a 128-entry content-addressable page map, physical RAM, the I/O controller, the
// video controller's register port, its own registers written through the address bus, and the 2 MB
// ROM, which also answers at address 0 from reset until the first high-ROM read.
//
// Address map (region = address bits 25..21):
//
//	region	address range		read			write
//	0..15	0x0000000..0x1FFFFFF	logical RAM		logical RAM
//	16..23	0x2000000..0x2FFFFFF	physical RAM (4 MB, repeated), privileged
//	24..25	0x3000000..0x33FFFFF	I/O controller, privileged
//	26	0x3400000..0x35FFFFF	all ones		video controller, privileged
//	27	0x3600000..0x37FFFFF	all ones		memory controller registers, privileged
//	28..31	0x3800000..0x3FFFFFF	ROM (2 MB, repeated)	page map, privileged
//
// The page map. A write to the ROM range sets the page-map entry of the physical page its address
// names, with its logical page and protection level (PPL), all carried in the address; its data is
// ignored. The controller keeps, per entry, the whole address written, and rebuilds six page tables
// (supervisor, OS mode and user; read and write) from the 128 entries the first time a logical access
// follows a change. Each table entry is the host pointer to the physical page's first byte, or null
// where that table gives no access, so a logical access costs one region look-up and one table
// look-up: this is the path every instruction fetch takes.
//
// Rights by PPL (the column is the table an access uses: OS mode, set by the control register, puts
// every logical access in its column; otherwise user-mode accesses use the user one):
//
//	PPL	supervisor	OS mode		user
//	0	read, write	read, write	read, write
//	1	read, write	read, write	read
//	2, 3	read, write	read		none
//
// The memory controller's own registers take their value from the address too: bits 19..17 select
// Vinit, Vstart, Vend, Cinit, Sstart, SendN, Sptr or the control register, and (address << 2) AND
// 0x7FFF0 is the DMA address, a 16-byte-aligned offset into the first 512 KB of RAM, which is all
// that the video and sound DMA reach.
//
// The I/O side. The controller owns the I/O controller, builds it with a pointer to RAM followed by
// the arguments given to this constructor, and calls on it:
//
//	template <typename IntT> void read(uint32_t address, IntT &value)    an I/O read; never refused
//	template <typename IntT> void write(uint32_t address, IntT value)    an I/O write
//	void write_video(uint32_t value)                  a video controller register write
//	void set_dma_address(DMARegister, uint32_t)       Vinit..Sptr, as written
//	void set_dma_enables(bool sound, bool video)      the control register's two enables
//	void dma_ram_will_change()                        (optional) the processor is about to write
//	                                                  somewhere in the 512 KB the DMA reads
//	template <typename IntT> bool read_interrupt_register(uint32_t address, IntT &value) const
//	                                                  (optional) a read that has no effect, as `read`
//	                                                  would make it, or false with nothing done

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace Archimedes {

// The memory controller's DMA address registers, by address bits 19..17.
enum class DMARegister : uint8_t {
	Vinit = 0,  // video frame start
	Vstart = 1, // video buffer start, where the DMA wraps to
	Vend = 2,   // video buffer end
	Cinit = 3,  // cursor data start
	Sstart = 4, // next sound buffer start
	SendN = 5,  // next sound buffer end
	Sptr = 6,   // starts the next sound buffer now
};

template <typename InputOutputControllerT> class MemoryController {
public:
	static constexpr uint32_t ROMSize = 2 * 1024 * 1024;
	static constexpr uint32_t RAMSize = 4 * 1024 * 1024;
	static constexpr uint32_t DMAReach = 512 * 1024; // the physical RAM that the video and sound DMA read
	static constexpr size_t PageTableSize = 8192;    // logical pages of the smallest, 4 KB, size

	template <typename... IOArguments>
	explicit MemoryController(IOArguments &&...io_arguments)
	    : rom_(ROMSize, 0xff), ram_(RAMSize, 0), tables_(size_t(Table::Count) * PageTableSize, nullptr),
	      ioc_(ram_.data(), std::forward<IOArguments>(io_arguments)...) {
		read_regions_.fill(ReadRegion::Logical);
		write_regions_.fill(WriteRegion::Logical);
		for(size_t region = 16; region < 24; ++region)
			read_regions_[region] = ReadRegion::PhysicalRAM, write_regions_[region] = WriteRegion::PhysicalRAM;
		for(size_t region = 24; region < 26; ++region)
			read_regions_[region] = ReadRegion::IO, write_regions_[region] = WriteRegion::IO;
		read_regions_[26] = read_regions_[27] = ReadRegion::AllOnes;
		write_regions_[26] = WriteRegion::Video;
		write_regions_[27] = WriteRegion::Registers;
		for(size_t region = 28; region < 32; ++region)
			read_regions_[region] = ReadRegion::HighROM, write_regions_[region] = WriteRegion::PageMap;

		// After reset the ROM also answers at address 0, so that the reset vector comes from it.
		read_regions_[0] = ReadRegion::HighROM;
		select_tables();
	}
	MemoryController(const MemoryController &) = delete;
	MemoryController &operator=(const MemoryController &) = delete;

	// Fills the ROM area with `image`, repeated from its start over the 2 MB.
	void set_rom(const std::vector<uint8_t> &image) {
		if(image.empty()) return;
		for(size_t offset = 0; offset < ROMSize; ++offset)
			rom_[offset] = image[offset % image.size()];
	}

	// MARK: - The processor's accesses.

	template <typename IntT> VYBRM_HOT_INLINE bool read(uint32_t address, IntT &value, bool trans) {
		if constexpr(sizeof(IntT) == 4) address &= ~3u;

		// By tests rather than a jump table, the commonest first: I/O is how programs poll hardware.
		const ReadRegion region = read_regions_[(address >> 21) & 31];
		if(region == ReadRegion::Logical) {
			if(mapping_dirty_) update_mapping();
			uint8_t *const page = read_table_[trans][(address & 0x1ff'ffff) >> page_shift_];
			if(!page) return false;
			std::memcpy(&value, page + (address & page_offset_mask_), sizeof(IntT));
			read_windows_[trans] = {address & 0x1ff'ffff & ~page_offset_mask_, page_offset_mask_ + 1, page, false};
			return true;
		}
		if(region == ReadRegion::IO) {
			if(trans) return false;
			ioc_.read(address, value);
			return true;
		}
		return read_elsewhere(region, address, value, trans);
	}

	// The data windows' short cuts: a read or write exactly as `read` and `write` would make it, of plain
	// memory inside the window that the last read (or write) of plain memory with the same privilege
	// opened; false, with nothing done, outside it, and the caller takes the access through `read` or
	// `write`. A write inside the DMA's reach tells the I/O side first, as `write` does.
	template <typename IntT> VYBRM_HOT_INLINE bool read_in_window(uint32_t address, IntT &value, bool trans) const {
		if constexpr(sizeof(IntT) == 4) address &= ~3u;
		const Window &window = read_windows_[trans];
		const uint32_t offset = address - window.base;
		if(offset >= window.span) return false;
		std::memcpy(&value, window.host + offset, sizeof(IntT));
		return true;
	}
	template <typename IntT, bool quiet = false>
	VYBRM_HOT_INLINE bool write_in_window(uint32_t address, IntT value, bool trans) {
		uint8_t *host;
		if(!write_host_in_window<IntT, quiet>(address, trans, host)) return false;
		std::memcpy(host, &value, sizeof(IntT));
		return true;
	}
	// Where `write_in_window` would write, with the I/O side told as it would tell it; false where it
	// would decline. For a caller that must look at the place before it writes there.
	template <typename IntT, bool quiet = false>
	VYBRM_HOT_INLINE bool write_host_in_window(uint32_t address, bool trans, uint8_t *&host) {
		if constexpr(sizeof(IntT) == 4) address &= ~3u;
		const Window &window = write_windows_[trans];
		const uint32_t offset = address - window.base;
		if(offset >= window.span || !tell_dma<quiet>(window)) return false;
		host = window.host + offset;
		return true;
	}

	// A block transfer's words inside a block window (kept apart from the data windows, as the stack
	// and the data of a program are seldom in one page): the host address of the `bytes` bytes from
	// the word holding `address` when all lie in the window, as `block` would give it; else null, and
	// the caller asks `block`, which opens a new one. (block_host_in_window answers the same through
	// `host` and its result.)
	template <bool is_write, bool quiet = false>
	VYBRM_HOT_INLINE uint8_t *block_in_window(uint32_t address, uint32_t bytes, bool trans) {
		uint8_t *host;
		return block_host_in_window<is_write, quiet>(address, bytes, trans, host) ? host : nullptr;
	}
	template <bool is_write, bool quiet = false>
	VYBRM_HOT_INLINE bool block_host_in_window(uint32_t address, uint32_t bytes, bool trans, uint8_t *&host) {
		const Window &window = is_write ? block_write_windows_[trans] : block_read_windows_[trans];
		const uint32_t offset = (address & ~3u) - window.base;
		// (One test in 64 bits for "offset inside, and the rest of the bytes too".)
		if(!bytes || uint64_t(offset) + bytes > window.span) return false;
		if constexpr(is_write) {
			if(!tell_dma<quiet>(window)) return false;
		}
		host = window.host + offset;
		return true;
	}

	// A read of an I/O register whose reading has no effect (the interrupt registers, which programs
	// poll): true with the value, exactly as `read` would make it; false, with nothing done, for every
	// other access. Regions 24 and 25 are the I/O controller's whatever else changes, and an address
	// beyond 26 bits never falls in them here.
	template <typename IntT> VYBRM_HOT_INLINE bool read_register(uint32_t address, IntT &value, bool trans) const {
		if constexpr(requires { ioc_.read_interrupt_register(address, value); }) {
			if(address - 0x300'0000 >= 0x40'0000 || trans) return false;
			return ioc_.read_interrupt_register(address, value);
		} else {
			return false;
		}
	}

	// An instruction fetch: a word read, taken from the window of plain memory that the last fetch with
	// the same privilege opened when it falls inside it, else through `read`, which may open a new one.
	VYBRM_HOT_INLINE bool fetch(uint32_t address, uint32_t &value, bool trans) {
		const FetchWindow window = fetch_window(trans);
		const uint32_t offset = address - window.base;
		if(offset < window.span) {
			std::memcpy(&value, window.host + offset, sizeof(value));
			return true;
		}

		// Only this word's address leaves for the slow path, so the caller's can stay in a register.
		uint32_t read = value;
		const bool accepted = fetch_outside_window(address, read, trans);
		value = read;
		return accepted;
	}

	// The fetch window of one privilege, for a processor that runs many instructions in one call: the
	// fetch of a word at A reads as `fetch` would when A - base < span, from host + (A - base). It stays
	// good until anything that may close windows (any read or write outside the data windows).
	struct FetchWindow {
		uint32_t base = 0;
		uint32_t span = 0;
		const uint8_t *host = nullptr;
	};
	VYBRM_HOT_INLINE FetchWindow fetch_window(bool trans) const {
		return {fetch_bases_[trans], fetch_spans_[trans], fetch_hosts_[trans]};
	}

	// Two fetches at once, of the words at `address` and `address` + 4, when both lie in the window that
	// the last fetch with the same privilege opened: true with both words, else false with neither, and
	// the caller takes them through `fetch`.
	VYBRM_HOT_INLINE bool fetch_pair(uint32_t address, uint32_t &first, uint32_t &second, bool trans) const {
		const FetchWindow window = fetch_window(trans);
		const uint32_t offset = address - window.base;
		if(uint64_t(offset) + 8 > window.span) return false;
		std::memcpy(&first, window.host + offset, sizeof(first));
		std::memcpy(&second, window.host + offset + 4, sizeof(second));
		return true;
	}

	// A block transfer's words: the host address of the `bytes` bytes from the word holding `address`
	// when they all lie in one page (or one physical RAM region) that the access may use, so that none
	// of them can be refused or reach anything but memory; otherwise null, and the caller takes each
	// word through `read` or `write`.
	template <bool is_write> uint8_t *block(uint32_t address, uint32_t bytes, bool trans) {
		const uint32_t first = address & ~3u;
		const uint32_t last = first + bytes - 4;
		if(!bytes || last > 0x3ff'ffff) return nullptr;
		const uint32_t region = first >> 21;
		const bool logical =
		    is_write ? write_regions_[region] == WriteRegion::Logical : read_regions_[region] == ReadRegion::Logical;
		if(logical) {
			if((first ^ last) >> page_shift_) return nullptr;
			if(mapping_dirty_) update_mapping();
			uint8_t *const page = (is_write ? write_table_ : read_table_)[trans][first >> page_shift_];
			if(!page) return nullptr;
			uint8_t *const host = page + (first & page_offset_mask_);
			if constexpr(is_write) {
				will_write(size_t(host - ram_.data()));
				block_write_windows_[trans] = logical_write_window(first, page);
			} else {
				block_read_windows_[trans] = {first & ~page_offset_mask_, page_offset_mask_ + 1, page, false};
			}
			return host;
		}
		const bool physical = is_write ? write_regions_[region] == WriteRegion::PhysicalRAM
		                               : read_regions_[region] == ReadRegion::PhysicalRAM;
		if(physical && !trans && !((first ^ last) >> 21)) {
			if constexpr(is_write) {
				will_write(first & (RAMSize - 1));
				block_write_windows_[0] = physical_window(first);
			} else {
				block_read_windows_[0] = physical_window(first);
			}
			return &ram_[first & (RAMSize - 1)];
		}
		return nullptr;
	}

	template <typename IntT> VYBRM_HOT_INLINE bool write(uint32_t address, IntT value, bool trans) {
		// The page map takes its entry from the whole address, bits 1..0 of a word write included.
		const uint32_t bus_address = address;
		if constexpr(sizeof(IntT) == 4) address &= ~3u;
		switch(write_regions_[(address >> 21) & 31]) {
		case WriteRegion::Logical: {
			if(mapping_dirty_) update_mapping();
			uint8_t *const page = write_table_[trans][(address & 0x1ff'ffff) >> page_shift_];
			if(!page) return false;
			uint8_t *const target = page + (address & page_offset_mask_);
			will_write(size_t(target - ram_.data()));
			std::memcpy(target, &value, sizeof(IntT));
			write_windows_[trans] = logical_write_window(address & 0x1ff'ffff, page);
			return true;
		}
		case WriteRegion::PhysicalRAM:
			if(trans) return false;
			will_write(address & (RAMSize - 1));
			std::memcpy(&ram_[address & (RAMSize - 1)], &value, sizeof(IntT));
			write_windows_[0] = physical_window(address);
			return true;
		case WriteRegion::IO:
			if(trans) return false;
			ioc_.write(address, value);
			return true;
		case WriteRegion::Video:
			if(trans) return false;
			ioc_.write_video(uint32_t(value));
			return true;
		case WriteRegion::Registers:
			if(trans) return false;
			write_register(address);
			return true;
		case WriteRegion::PageMap:
			if(trans) return false;
			cam_[bus_address & 0x7f] = bus_address & 0x3ff'ffff;
			mapping_dirty_ = true;
			close_windows();
			return true;
		}
		return false;
	}

	// MARK: - State, for the machine, the DMA and tests.

	InputOutputControllerT &io() { return ioc_; }
	const InputOutputControllerT &io() const { return ioc_; }
	uint8_t *ram() { return ram_.data(); }
	const uint8_t *ram() const { return ram_.data(); }

	bool os_mode() const { return os_mode_; }
	int page_size() const { return page_size_; } // 0..3: 4, 8, 16 or 32 KB
	int page_shift() const { return page_shift_; }
	uint32_t page_offset_mask() const { return page_offset_mask_; }
	int refresh() const { return refresh_; }
	uint32_t cam(size_t entry) const { return cam_[entry & 0x7f]; }

	// Rebuilds the page tables from the page map; logical accesses call it when the map has changed.
	void update_mapping() {
		mapping_dirty_ = false;
		close_windows();
		std::fill(tables_.begin(), tables_.end(), nullptr);
		for(const uint32_t entry : cam_) {
			const Translation page = translate(entry);
			uint8_t *const base = &ram_[page.physical << page_shift_];
			table(Table::SupervisorRead)[page.logical] = base;
			table(Table::SupervisorWrite)[page.logical] = base;
			table(Table::OSRead)[page.logical] = base;
			if(page.protection < 2) {
				table(Table::OSWrite)[page.logical] = base;
				table(Table::UserRead)[page.logical] = base;
			}
			if(page.protection == 0) table(Table::UserWrite)[page.logical] = base;
		}
	}

private:
	enum class ReadRegion : uint8_t { Logical, PhysicalRAM, IO, AllOnes, HighROM };
	enum class WriteRegion : uint8_t { Logical, PhysicalRAM, IO, Video, Registers, PageMap };
	enum class Table : uint8_t { SupervisorWrite, SupervisorRead, OSWrite, OSRead, UserWrite, UserRead, Count };

	std::vector<uint8_t> rom_;
	std::vector<uint8_t> ram_;
	std::array<ReadRegion, 32> read_regions_{};
	std::array<WriteRegion, 32> write_regions_{};

	// The control register.
	bool os_mode_ = false;
	bool sound_dma_enabled_ = false;
	bool video_dma_enabled_ = false;
	int refresh_ = 0;
	int high_rom_access_ = 0;
	int low_rom_access_ = 0;
	int page_size_ = 0;
	int page_shift_ = 12;
	uint32_t page_offset_mask_ = 0xfff;

	// The page map and the tables built from it; the tables that reads and writes use, by trans.
	std::array<uint32_t, 128> cam_{};
	std::vector<uint8_t *> tables_;
	std::array<uint8_t *const *, 2> read_table_{};
	std::array<uint8_t *const *, 2> write_table_{};
	bool mapping_dirty_ = true;

	InputOutputControllerT ioc_;

	// The windows, by trans: [base, base + span) reads (or, for a write window, writes) as plain memory
	// at host, with no effect on anything but, where `dma` is set, the DMA's view of RAM. A fetch
	// outside its window opens a new one, in the page (logical RAM), the 2 MB region (physical RAM) or
	// the ROM area it read; I/O and all-ones regions open none. The data windows are opened likewise by
	// reads, writes and blocks of plain memory; a physical RAM write window spans the 512 KB that holds
	// the address, so that it lies either wholly inside the DMA's reach or wholly beyond it, as a page
	// does. Every change of the page map, the control register or the ROM's appearance at 0 closes all.
	struct Window {
		uint32_t base = 0;
		uint32_t span = 0;
		uint8_t *host = nullptr;
		bool dma = false;
	};
	// (The fetch windows are kept field by field, so that the privilege indexes each field directly.)
	std::array<uint32_t, 2> fetch_bases_{};
	std::array<uint32_t, 2> fetch_spans_{};
	std::array<const uint8_t *, 2> fetch_hosts_{};
	std::array<Window, 2> read_windows_{};
	std::array<Window, 2> write_windows_{};
	std::array<Window, 2> block_read_windows_{};
	std::array<Window, 2> block_write_windows_{};

	// A write inside the window `window`: tells the I/O side first where the DMA can read it; false,
	// with nothing told, where the caller is `quiet` (it cannot let the I/O side run now).
	template <bool quiet> VYBRM_HOT_INLINE bool tell_dma(const Window &window) {
		if constexpr(requires { ioc_.dma_ram_will_change(); }) {
			if(window.dma) {
				if constexpr(quiet) return false;
				ioc_.dma_ram_will_change();
			}
		}
		return true;
	}

	void close_windows() {
		fetch_spans_[0] = fetch_spans_[1] = 0;
		read_windows_[0].span = read_windows_[1].span = 0;
		write_windows_[0].span = write_windows_[1].span = 0;
		block_read_windows_[0].span = block_read_windows_[1].span = 0;
		block_write_windows_[0].span = block_write_windows_[1].span = 0;
	}

	Window logical_write_window(uint32_t address, uint8_t *page) {
		return {address & ~page_offset_mask_, page_offset_mask_ + 1, page, size_t(page - ram_.data()) < DMAReach};
	}
	Window physical_window(uint32_t address) {
		const uint32_t offset = address & (RAMSize - 1) & ~(DMAReach - 1);
		return {address & 0x3ff'ffff & ~(DMAReach - 1), DMAReach, &ram_[offset], offset < DMAReach};
	}

	template <typename IntT> bool read_elsewhere(ReadRegion region, uint32_t address, IntT &value, bool trans) {
		switch(region) {
		case ReadRegion::Logical:
		case ReadRegion::IO:
			break;
		case ReadRegion::PhysicalRAM:
			if(trans) return false;
			std::memcpy(&value, &ram_[address & (RAMSize - 1)], sizeof(IntT));
			read_windows_[0] = physical_window(address);
			return true;
		case ReadRegion::AllOnes:
			value = IntT(~IntT(0));
			return true;
		case ReadRegion::HighROM:
			// Any high-ROM read ends the ROM's appearance at address 0, the reset vector's own included.
			if(read_regions_[0] != ReadRegion::Logical) {
				read_regions_[0] = ReadRegion::Logical;
				close_windows();
			}
			std::memcpy(&value, &rom_[address & (ROMSize - 1)], sizeof(IntT));
			// (A read at 0 that showed the ROM leaves that region logical, so it opens no window.)
			if(((address >> 21) & 31) >= 28) read_windows_[trans] = {address & 0x3e0'0000, ROMSize, rom_.data(), false};
			return true;
		}
		return false;
	}

	[[gnu::noinline]] bool fetch_outside_window(uint32_t address, uint32_t &value, bool trans) {
		if(!read<uint32_t>(address, value, trans)) return false;

		// The window is opened from the state the read left, so a read that ended the ROM's appearance
		// at 0 (or rebuilt the page tables) is already behind it.
		address &= ~3u;
		if(address > 0x3ff'ffff) return true;
		const auto open = [&](const FetchWindow &window) {
			fetch_bases_[trans] = window.base;
			fetch_spans_[trans] = window.span;
			fetch_hosts_[trans] = window.host;
		};
		switch(read_regions_[address >> 21]) {
		case ReadRegion::Logical: {
			uint8_t *const page = read_table_[trans][address >> page_shift_];
			if(!page) break;
			open({address & ~page_offset_mask_, page_offset_mask_ + 1, page});
		} break;
		case ReadRegion::PhysicalRAM:
			if(trans) break;
			open({address & ~0x1f'ffffu, 0x20'0000, &ram_[address & (RAMSize - 1) & ~0x1f'ffffu]});
			break;
		case ReadRegion::HighROM:
			open({address & ~0x1f'ffffu, ROMSize, rom_.data()});
			break;
		default:
			break;
		}
		return true;
	}

	uint8_t **table(Table which) { return &tables_[size_t(which) * PageTableSize]; }

	void select_tables() {
		for(const bool trans : {false, true}) {
			const size_t index = trans ? 1 : 0;
			read_table_[index] = table(os_mode_ ? Table::OSRead : trans ? Table::UserRead : Table::SupervisorRead);
			write_table_[index] = table(os_mode_ ? Table::OSWrite : trans ? Table::UserWrite : Table::SupervisorWrite);
		}
	}

	// A page-map entry's logical and physical page numbers and protection level, which the hardware
	// spreads over the address differently for each page size.
	struct Translation {
		uint32_t logical;
		uint32_t physical;
		uint32_t protection;
	};
	Translation translate(uint32_t entry) const {
		const auto bit = [entry](int index) { return (entry >> index) & 1; };
		const uint32_t high_logical = (entry >> 10) & 3;
		switch(page_size_) {
		default:
		case 0:
			return {((entry >> 12) & 0x7ff) | (high_logical << 11), entry & 0x7f, (entry >> 8) & 3};
		case 1:
			return {((entry >> 13) & 0x3ff) | (high_logical << 10), ((entry >> 1) & 0x3f) | (bit(0) << 6),
			        (entry >> 8) & 3};
		case 2:
			return {((entry >> 14) & 0x1ff) | (high_logical << 9), ((entry >> 2) & 0x1f) | ((entry & 3) << 5),
			        (entry >> 8) & 3};
		case 3:
			return {((entry >> 15) & 0xff) | (high_logical << 8),
			        ((entry >> 3) & 0xf) | (bit(0) << 4) | (bit(2) << 5) | (bit(1) << 6), (entry >> 8) & 3};
		}
	}

	// Tells the I/O side of a write at this physical offset if the DMA can read it (a block's writes
	// all lie in one page or one region, so its first word stands for the rest: a block starting at
	// or beyond the DMA's reach lies wholly beyond it).
	VYBRM_HOT_INLINE void will_write(size_t offset) {
		if constexpr(requires { ioc_.dma_ram_will_change(); }) {
			if(offset < DMAReach) ioc_.dma_ram_will_change();
		}
	}

	void write_register(uint32_t address) {
		const uint32_t selection = (address >> 17) & 7;
		if(selection < 7) {
			ioc_.set_dma_address(DMARegister(selection), (address << 2) & 0x7fff0);
			return;
		}

		os_mode_ = address & 0x1000;
		sound_dma_enabled_ = address & 0x800;
		video_dma_enabled_ = address & 0x400;
		const int refresh = int((address >> 8) & 3);
		refresh_ = refresh & 1 ? refresh : 0;
		high_rom_access_ = int((address >> 6) & 3);
		low_rom_access_ = int((address >> 4) & 3);
		page_size_ = int((address >> 2) & 3);
		page_shift_ = 12 + page_size_;
		page_offset_mask_ = (1u << page_shift_) - 1;
		mapping_dirty_ = true;
		close_windows();
		select_tables();
		ioc_.set_dma_enables(sound_dma_enabled_, video_dma_enabled_);
	}
};

} // namespace Archimedes
