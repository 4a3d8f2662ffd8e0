#pragma once

#include "components/8237/i8237.hpp"
#include "instruction_sets/x86/WriteWatch.hpp"

#include <array>
#include <cstdint>

namespace PCCompatible {

// The board's DMA: the 8237 for channels 0-3 and, on the AT, a second for channels 4-7, with the page
// registers that give each channel the address bits above its controller's 16. The XT's board decodes
// page ports 0x80-0x87 only; the AT's all sixteen, the entries that no channel uses only storing what
// is written.
//
// The only transfers made are the floppy controller's, device to memory on channel 2. Memory is the
// machine's megabyte: a page register that points beyond it loses the byte rather than writing
// outside the machine, and the transfer goes on as if it had landed.
class DMA {
public:
	enum class TransferResult { NotWriting, Continue, End };

	static constexpr uint32_t MemorySize = 1 << 20;
	void set_memory(uint8_t *memory) { memory_ = memory; }

	// Page ports 0x80-0x8F to entries, as the board's 74LS612 wiring has them.
	static constexpr std::array<int, 16> PageEntries = {4, 2, 3, 1, 8, 9, 10, 0, 11, 6, 7, 5, 12, 13, 14, 15};
	void write_page(int port_offset, uint8_t value) { pages_[size_t(PageEntries[size_t(port_offset & 15)])] = value; }
	uint8_t read_page(int port_offset) const { return pages_[size_t(PageEntries[size_t(port_offset & 15)])]; }

	Intel::i8237::i8237 &controller(int index) { return controllers_[size_t(index)]; }

	// Transfers that someone must hear of first, as the processor's writes.
	InstructionSet::x86::WriteWatch write_watch;

	TransferResult write_to_memory(int channel, uint8_t value) {
		bool ended = false;
		const auto address = controllers_[size_t(channel >> 2)].transfer(channel & 3, ended);
		if(!address) return TransferResult::NotWriting;
		const uint32_t physical = uint32_t(pages_[size_t(channel)] << 16) | *address;
		write_watch.check(physical);
		if(physical < MemorySize && memory_) memory_[physical] = value;
		return ended ? TransferResult::End : TransferResult::Continue;
	}

private:
	std::array<Intel::i8237::i8237, 2> controllers_{};
	std::array<uint8_t, 16> pages_{};
	uint8_t *memory_ = nullptr;
};

} // namespace PCCompatible
