#pragma once

// The MSX's memory: four primary slots, each of four sub-slots, every sub-slot a 64 KB view made of
// eight 8 KB pages. PPI port A picks a primary slot for each 16 KB page of the processor's space;
// inside an expanded primary slot its secondary register (at 0xFFFF while that slot holds page 3)
// picks a sub-slot for each 16 KB page. The machine folds both registers into eight read and eight
// write pointers, once per change, so an ordinary access is one look-up.
//
// A page whose read pointer is null is served by its primary slot's handler: cartridge mappers and
// the disk interface, which also see every write into their slot.

#include "analyser/dynamic/ConfidenceCounter.hpp"
#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MSX {

// Told after every mapping change in any sub-slot: the machine then rebuilds its page pointers.
class MemorySlotChangeHandler {
public:
	virtual void did_page() = 0;

protected:
	~MemorySlotChangeHandler() = default;
};

// Anything fitted in a primary slot that must see the slot's writes and its unmapped reads.
//
// Contract: the machine runs the handler for the time since it last called it (run_for) just before
// each read or write; `read` is asked only for pages the slot leaves unmapped; `write` sees every write
// into the slot. `pc_is_outside_bios` says whether the code making the write runs from somewhere other
// than the BIOS slot, so that mappers count only the cartridge's own register writes.
class MemorySlotHandler {
public:
	virtual ~MemorySlotHandler() = default;

	virtual void run_for([[maybe_unused]] HalfCycles half_cycles) {}
	virtual void write(uint16_t address, uint8_t value, bool pc_is_outside_bios) = 0;
	virtual uint8_t read([[maybe_unused]] uint16_t address) { return 0xff; }
	virtual std::string type_description() const { return {}; }

	// A new handler starts at one hit and one miss, a confidence of one half.
	Analyser::Dynamic::ConfidenceCounter confidence_counter;
};

namespace Pages {
// Shared by every sub-slot: what an empty page reads, and where writes to read-only pages go.
inline const std::array<uint8_t, 8192> &unpopulated() {
	static const std::array<uint8_t, 8192> page = [] {
		std::array<uint8_t, 8192> filled;
		filled.fill(0xff);
		return filled;
	}();
	return page;
}
inline uint8_t *discard() {
	static std::array<uint8_t, 8192> page{};
	return page.data();
}
} // namespace Pages

// One sub-slot: a source of bytes and the eight pages mapped from it.
class MemorySlot {
public:
	explicit MemorySlot(MemorySlotChangeHandler &handler) : handler_(handler) {
		read_pointers_.fill(Pages::unpopulated().data());
		write_pointers_.fill(Pages::discard());
		handler_.did_page();
	}
	MemorySlot(const MemorySlot &) = delete;
	MemorySlot &operator=(const MemorySlot &) = delete;

	// Both forget every mapping from the old source, which may have moved.
	void set_source(const std::vector<uint8_t> &source) {
		if(&source == &source_) return;
		source_ = source;
		forget_mappings();
	}
	void resize_source(size_t size) {
		source_.resize(size, 0);
		forget_mappings();
	}
	std::vector<uint8_t> &source() { return source_; }
	const std::vector<uint8_t> &source() const { return source_; }

	// Each works in whole 8 KB pages: the first is destination >> 13, the count length >> 13. The source
	// repeats where it is shorter than the mapping. An empty source maps as unpopulated.
	void map(size_t source_address, uint16_t destination, size_t length) {
		map_pages(source_address, destination, length, false);
	}
	void map_ram(size_t source_address, uint16_t destination, size_t length) {
		map_pages(source_address, destination, length, true);
	}
	void unmap(uint16_t destination, size_t length) {
		for_pages(destination, length, [&](size_t page) { read_pointers_[page] = nullptr; });
		handler_.did_page();
	}
	void map_unpopulated(uint16_t destination, size_t length) {
		for_pages(destination, length, [&](size_t page) {
			read_pointers_[page] = Pages::unpopulated().data();
			write_pointers_[page] = Pages::discard();
		});
		handler_.did_page();
	}

	const uint8_t *read_pointer(size_t page) const { return read_pointers_[page]; }
	uint8_t *write_pointer(size_t page) const { return write_pointers_[page]; }

private:
	void forget_mappings() {
		read_pointers_.fill(Pages::unpopulated().data());
		write_pointers_.fill(Pages::discard());
		handler_.did_page();
	}

	template <typename Action> static void for_pages(uint16_t destination, size_t length, Action action) {
		const size_t first = destination >> 13;
		const size_t count = std::min(length >> 13, size_t(8) - first);
		for(size_t page = first; page < first + count; ++page)
			action(page);
	}

	void map_pages(size_t source_address, uint16_t destination, size_t length, bool writeable) {
		// Pages are taken whole, so a source that is not a multiple of 8 KB is padded to one: a page
		// never reaches past the bytes held.
		if(source_.size() & 0x1fff) source_.resize((source_.size() + 0x1fff) & ~size_t(0x1fff), 0xff);
		size_t offset = source_address;
		for_pages(destination, length, [&](size_t page) {
			if(source_.empty()) {
				read_pointers_[page] = Pages::unpopulated().data();
				if(writeable) write_pointers_[page] = Pages::discard();
				return;
			}
			offset %= source_.size();
			read_pointers_[page] = &source_[offset];
			if(writeable) write_pointers_[page] = &source_[offset];
			offset += 0x2000;
		});
		handler_.did_page();
	}

	MemorySlotChangeHandler &handler_;
	std::vector<uint8_t> source_;
	std::array<const uint8_t *, 8> read_pointers_{};
	std::array<uint8_t *, 8> write_pointers_{};
};

// One primary slot: four sub-slots, the secondary register that chooses among them when the slot is
// expanded, and the handler (if any) that serves the whole slot.
class PrimarySlot {
public:
	explicit PrimarySlot(MemorySlotChangeHandler &handler)
	    : subslots_{MemorySlot(handler), MemorySlot(handler), MemorySlot(handler), MemorySlot(handler)} {}

	MemorySlot &subslot(int index) { return subslots_[size_t(index & 3)]; }
	const MemorySlot &subslot(int index) const { return subslots_[size_t(index & 3)]; }

	uint8_t secondary_paging() const { return secondary_paging_; }
	void set_secondary_paging(uint8_t value) { secondary_paging_ = value; }

	const uint8_t *read_pointer(size_t page) const { return selected(page).read_pointer(page); }
	uint8_t *write_pointer(size_t page) const { return selected(page).write_pointer(page); }

	bool supports_secondary_paging = false;
	std::unique_ptr<MemorySlotHandler> handler;

private:
	const MemorySlot &selected(size_t page) const { return subslots_[(secondary_paging_ >> (page & 6)) & 3]; }

	MemorySlot subslots_[4];
	uint8_t secondary_paging_ = 0;
};

} // namespace MSX
