// The memory controller: its address map, the page map at each page size and protection level, its
// registers, and a test ROM that exercises them from the processor's side.

#include "machines/archimedes/MemoryController.hpp"
#include "ARMTestMachine.hpp"
#include "QuietHandler.hpp"
#include "TestInputs.hpp"
#include "machines/archimedes/ARM/Executor.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Archimedes::DMARegister;

// Stands in for the I/O controller: records what reaches it.
struct RecordingIO {
	explicit RecordingIO(uint8_t *) {}

	template <typename IntT> void read(uint32_t address, IntT &value) {
		reads.push_back(address);
		value = IntT(0x5a);
	}
	template <typename IntT> void write(uint32_t address, IntT value) { writes.emplace_back(address, uint32_t(value)); }
	void write_video(uint32_t value) { video.push_back(value); }
	void set_dma_address(DMARegister reg, uint32_t address) { dma.emplace_back(reg, address); }
	void set_dma_enables(bool sound, bool video_enabled) { enables = {sound, video_enabled}; }

	std::vector<uint32_t> reads;
	std::vector<std::pair<uint32_t, uint32_t>> writes;
	std::vector<uint32_t> video;
	std::vector<std::pair<DMARegister, uint32_t>> dma;
	std::pair<bool, bool> enables{false, false};
};

using Controller = Archimedes::MemoryController<RecordingIO>;

uint32_t read_word(Controller &memory, uint32_t address, bool user = false, bool *accepted = nullptr) {
	uint32_t value = 0xdeadbeef;
	const bool result = memory.read(address, value, user);
	if(accepted) *accepted = result;
	return value;
}

bool write_word(Controller &memory, uint32_t address, uint32_t value, bool user = false) {
	return memory.write(address, value, user);
}

std::unique_ptr<Controller> controller_with_rom() {
	auto memory = std::make_unique<Controller>();
	std::vector<uint8_t> rom(1024);
	for(size_t index = 0; index < rom.size(); ++index)
		rom[index] = uint8_t(index * 7 + 1);
	memory->set_rom(rom);
	return memory;
}

TEST(ArchimedesMemory, ROMAnswersAtZeroForTheResetVectorOnly) {
	auto memory = controller_with_rom();
	memory->ram()[4] = 0x99;
	EXPECT_EQ(read_word(*memory, 0), 0x16'0f'08'01u);
	EXPECT_EQ(read_word(*memory, 4), 0x99u) << "word 1 of physical page 0, through the reset page map";
	// The 1 KB image repeats through the 2 MB area.
	EXPECT_EQ(read_word(*memory, 0x380'0000 + 3 * 1024), 0x16'0f'08'01u);
	EXPECT_EQ(read_word(*memory, 0x3ff'fc00), 0x16'0f'08'01u);
}

TEST(ArchimedesMemory, RegionsByMode) {
	auto memory = controller_with_rom();
	(void)read_word(*memory, 0);
	struct Case {
		const char *what;
		uint32_t address;
		bool user;
		bool accepted;
		uint32_t value; // for reads; 0: not checked
	};
	const Case reads[] = {
	    {"physical RAM", 0x200'0000, false, true, 0},
	    {"physical RAM", 0x200'0000, true, false, 0},
	    {"I/O", 0x320'0010, false, true, 0x5a},
	    {"I/O", 0x300'0000, true, false, 0},
	    {"video region", 0x340'0000, true, true, 0xffff'ffff},
	    {"memory controller region", 0x37f'fffc, true, true, 0xffff'ffff},
	    {"ROM", 0x380'0000, true, true, 0x16'0f'08'01u},
	};
	for(const Case &c : reads) {
		bool accepted = false;
		const uint32_t value = read_word(*memory, c.address, c.user, &accepted);
		EXPECT_EQ(accepted, c.accepted) << c.what << (c.user ? " (user)" : "");
		if(c.value && accepted) {
			EXPECT_EQ(value, c.value) << c.what;
		}
	}
	for(const uint32_t address : {0x200'0000u, 0x300'0000u, 0x340'0000u, 0x360'0000u, 0x380'0000u})
		EXPECT_FALSE(write_word(*memory, address, 1, true)) << std::hex << address;

	// Supervisor writes: the video controller gets the whole data word; I/O its address.
	EXPECT_TRUE(write_word(*memory, 0x340'0000, 0x4000'0123));
	ASSERT_EQ(memory->io().video.size(), 1u);
	EXPECT_EQ(memory->io().video[0], 0x4000'0123u);
	EXPECT_TRUE(write_word(*memory, 0x320'0014, 0x7c'0000));
	ASSERT_EQ(memory->io().writes.size(), 1u);
	EXPECT_EQ(memory->io().writes[0], std::make_pair(0x320'0014u, 0x7c'0000u));

	// Physical RAM repeats every 4 MB.
	EXPECT_TRUE(write_word(*memory, 0x200'1000, 0x1234'5678));
	EXPECT_EQ(read_word(*memory, 0x240'1000), 0x1234'5678u);
	EXPECT_EQ(read_word(*memory, 0x2c0'1000), 0x1234'5678u);
}

TEST(ArchimedesMemory, PageMapAtEachPageSize) {
	// For each page size: a page-map entry, the logical address it maps, and the physical page.
	struct Case {
		int size;
		uint32_t entry;
		uint32_t logical;
		uint32_t physical_page;
	};
	const Case cases[] = {
	    {0, 0x45 | (0x12 << 12), 0x12000, 0x45},
	    {0, 0x7f | (0x7ff << 12) | (3 << 10), 0x1fff000, 0x7f},
	    {1, 0x41 | (0x3 << 13) | (1 << 10), (0x403u << 13), 0x60}, // PPN 6 from bit 0, 5..0 from 6..1
	    {2, 0x03 | (0x1 << 14), 0x4000, 0x60},                     // PPN 6..5 from bits 1..0
	    {2, 0x7c | (0x1ff << 14) | (2 << 10), (0x5ffu << 14), 0x1f},
	    {3, 0x01 | (0x5 << 15), 0x28000, 0x10}, // PPN 4 from bit 0
	    {3, 0x04 | (0x5 << 15), 0x28000, 0x20}, // PPN 5 from bit 2
	    {3, 0x02 | (0x5 << 15), 0x28000, 0x40}, // PPN 6 from bit 1
	    {3, 0x78 | (0xff << 15) | (1 << 10), (0x1ffu << 15), 0x0f},
	};
	for(const Case &c : cases) {
		auto memory = controller_with_rom();
		(void)read_word(*memory, 0);
		ASSERT_TRUE(write_word(*memory, 0x36e'0000 | uint32_t(c.size << 2), 0));
		EXPECT_EQ(memory->page_shift(), 12 + c.size);
		EXPECT_EQ(memory->page_offset_mask(), (0x1000u << c.size) - 1);
		ASSERT_TRUE(write_word(*memory, 0x380'0000 | c.entry, 0xffff'ffff));
		EXPECT_EQ(memory->cam(c.entry & 0x7f), 0x380'0000 | c.entry);

		const uint32_t page_bytes = 0x1000u << c.size;
		const uint32_t physical = c.physical_page * page_bytes;
		memory->ram()[physical + page_bytes - 4] = 0xa5;
		EXPECT_EQ(read_word(*memory, c.logical + page_bytes - 4), 0xa5u)
		    << "size " << c.size << " entry " << std::hex << c.entry;
		// The entry is level 0, so User mode writes it too.
		EXPECT_TRUE(write_word(*memory, c.logical + 8, 0x600d, true));
		EXPECT_EQ(memory->ram()[physical + 8], 0x0d);
	}
}

TEST(ArchimedesMemory, ProtectionLevels) {
	// Rights of one logical page mapped at each level: supervisor, OS mode and user; read and write.
	struct Case {
		uint32_t level;
		bool os_read, os_write, user_read, user_write;
	};
	const Case cases[] = {
	    {0, true, true, true, true},
	    {1, true, true, true, false},
	    {2, true, false, false, false},
	    {3, true, false, false, false},
	};
	for(const Case &c : cases) {
		auto memory = controller_with_rom();
		(void)read_word(*memory, 0);
		ASSERT_TRUE(write_word(*memory, 0x380'0000 | 0x45 | (0x12 << 12) | (c.level << 8), 0));
		bool accepted = false;
		const auto rights = [&](bool user) {
			(void)read_word(*memory, 0x12000, user, &accepted);
			const bool read = accepted;
			return std::make_pair(read, write_word(*memory, 0x12000, 0, user));
		};
		EXPECT_EQ(rights(false), std::make_pair(true, true)) << "level " << c.level;
		EXPECT_EQ(rights(true), std::make_pair(c.user_read, c.user_write)) << "level " << c.level;
		ASSERT_TRUE(write_word(*memory, 0x36e'0000 | 0x1000, 0));
		EXPECT_TRUE(memory->os_mode());
		EXPECT_EQ(rights(false), std::make_pair(c.os_read, c.os_write)) << "level " << c.level;
		EXPECT_EQ(rights(true), std::make_pair(c.os_read, c.os_write)) << "level " << c.level;
	}
}

// Instruction fetches, block transfers and the data windows take short cuts through plain memory; each
// must answer as a read or write of the same words would, however the page map, the control register,
// the mode and the ROM's appearance at 0 change between them.
TEST(ArchimedesMemory, FetchesAndBlocksAgreeWithReadsAndWrites) {
	auto memory = controller_with_rom();
	for(uint32_t index = 0; index < Controller::RAMSize; index += 4)
		std::memcpy(memory->ram() + index, &index, 4);

	// Before the first high-ROM read, address 0 shows the ROM; the fetch that reads it ends that, so
	// the next fetch from the same page comes from RAM.
	uint32_t word = 0;
	ASSERT_TRUE(memory->fetch(0, word, false));
	EXPECT_EQ(word, 0x16'0f'08'01u);
	ASSERT_TRUE(memory->fetch(4, word, false));
	EXPECT_EQ(word, 4u);

	// Addresses in logical RAM (mapped and unmapped, at page ends), physical RAM, I/O, ROM, the top.
	const uint32_t probes[] = {0x0,        0xffc,      0x1000,     0x7ffc,     0x8000,
	                           0x12000,    0x12ffc,    0x13000,    0x1fff000,  0x200'0000,
	                           0x21f'fffc, 0x220'0000, 0x300'0000, 0x380'0000, 0x3ff'fffc};
	int pairs_given = 0, windows_given = 0;
	const auto check = [&](const char *when) {
		for(const bool user : {false, true}) {
			for(const uint32_t address : probes) {
				uint32_t fetched = 0xdead'beef, read = 0xdead'beef;
				const bool fetch_accepted = memory->fetch(address, fetched, user);
				const bool read_accepted = memory->read(address, read, user);
				EXPECT_EQ(fetch_accepted, read_accepted) << when << std::hex << " at " << address << " user " << user;
				EXPECT_EQ(fetched, read) << when << std::hex << " at " << address << " user " << user;

				// The data windows: a read inside the one that the last read opened answers as a read does;
				// in RAM, a write inside the one that a write opened lands where a write would.
				uint32_t windowed = 0xdead'beef;
				if(memory->read_in_window(address, windowed, user)) {
					EXPECT_EQ(windowed, read) << when << std::hex << " window at " << address << " user " << user;
					uint8_t byte = 0, byte_read = 0;
					EXPECT_TRUE(memory->read_in_window(address + 3, byte, user));
					EXPECT_TRUE(memory->read(address + 3, byte_read, user));
					EXPECT_EQ(byte, byte_read) << when << std::hex << " window at " << address + 3;
					++windows_given;
				}
				// (Where two page-map entries name one logical page, writes may land in another physical page
				// than reads come from; `block` shows where a write lands.)
				uint8_t *const landing = address < 0x300'0000 ? memory->block<true>(address, 4, user) : nullptr;
				uint32_t original = 0;
				if(landing) std::memcpy(&original, landing, 4);
				if(landing && memory->write(address, original, user)) {
					const uint32_t marker = 0x600d'0000 | (address >> 12);
					if(memory->write_in_window(address, marker, user)) {
						uint32_t landed = 0;
						std::memcpy(&landed, landing, 4);
						EXPECT_EQ(landed, marker)
						    << when << std::hex << " write window at " << address << " user " << user;
						EXPECT_TRUE(memory->write_in_window(address + 1, uint8_t(0x77), user));
						EXPECT_EQ(landing[1], 0x77) << when << std::hex << " write window at " << address + 1;
						++windows_given;
					}
					EXPECT_TRUE(memory->write(address, original, user));
				}

				// Two words at once, where given, are the two that fetches and reads give.
				uint32_t pair[2] = {0, 0}, second = 0;
				if(memory->fetch_pair(address, pair[0], pair[1], user)) {
					EXPECT_TRUE(memory->read(address + 4, second, user)) << when << std::hex << " at " << address;
					EXPECT_EQ(pair[0], read) << when << std::hex << " pair at " << address << " user " << user;
					EXPECT_EQ(pair[1], second) << when << std::hex << " pair at " << address << " user " << user;
					++pairs_given;
				}

				// A block of four words from here: given only where every word reads and writes as plain
				// memory, and then exactly at those words.
				for(const bool is_write : {false, true}) {
					uint8_t *const host =
					    is_write ? memory->block<true>(address, 16, user) : memory->block<false>(address, 16, user);
					if(!host) continue;

					// The block that `block` gave opens the window that gives it again.
					uint8_t *const windowed_host = is_write ? memory->block_in_window<true>(address, 16, user)
					                                        : memory->block_in_window<false>(address, 16, user);
					EXPECT_EQ(windowed_host, host) << when << std::hex << " block window at " << address;
					for(uint32_t offset = 0; offset < 16; offset += 4) {
						const uint32_t marker = 0x5eed'0000 | offset;
						std::memcpy(host + offset, &marker, 4);
						uint32_t value = 0;
						EXPECT_TRUE(memory->read(address + offset, value, user)) << when << std::hex << address;
						EXPECT_EQ(value, marker) << when << std::hex << " at " << address + offset;
						if(is_write) {
							EXPECT_TRUE(memory->write(address + offset, value, user)) << when << std::hex << address;
						}
					}
				}
			}
		}
	};

	const uint32_t map = 0x380'0000;
	ASSERT_TRUE(write_word(*memory, map | 0x45 | (0x12 << 12), 0));
	check("level 0 page: ");
	ASSERT_TRUE(write_word(*memory, map | 0x46 | (0x12 << 12), 0));
	check("page moved to another physical page: ");
	ASSERT_TRUE(write_word(*memory, map | 0x46 | (0x12 << 12) | (1 << 8), 0));
	check("level 1: ");
	ASSERT_TRUE(write_word(*memory, map | 0x46 | (0x12 << 12) | (2 << 8), 0));
	check("level 2: ");
	ASSERT_TRUE(write_word(*memory, 0x36e'0000 | 0x1000, 0));
	check("OS mode: ");
	ASSERT_TRUE(write_word(*memory, 0x36e'0000 | (3 << 2), 0));
	check("32 KB pages: ");
	ASSERT_TRUE(write_word(*memory, map | 0x01 | (0x1 << 15), 0));
	check("32 KB page mapped: ");
	ASSERT_TRUE(write_word(*memory, 0x36e'0000, 0));
	ASSERT_TRUE(write_word(*memory, map | 0x46 | (0x7f << 12), 0));
	check("page unmapped by a later entry for its physical page: ");
	EXPECT_GT(pairs_given, 0);
	EXPECT_GT(windows_given, 0);
}

TEST(ArchimedesMemory, RegistersCarriedByTheAddress) {
	auto memory = controller_with_rom();
	struct Case {
		uint32_t select;
		DMARegister reg;
	};
	const Case cases[] = {{0, DMARegister::Vinit}, {1, DMARegister::Vstart}, {2, DMARegister::Vend},
	                      {3, DMARegister::Cinit}, {4, DMARegister::Sstart}, {5, DMARegister::SendN},
	                      {6, DMARegister::Sptr}};
	for(const Case &c : cases) {
		memory->io().dma.clear();
		// (address << 2) AND 0x7fff0: 0x1000 here; the DMA's 16-byte units drop address bits 1..0.
		ASSERT_TRUE(write_word(*memory, 0x360'0000 | (c.select << 17) | (0x1000 >> 2) | 3, 0xffff'ffff));
		ASSERT_EQ(memory->io().dma.size(), 1u);
		EXPECT_EQ(memory->io().dma[0], std::make_pair(c.reg, 0x1000u));
	}

	// The control register: OS mode, the DMA enables, refresh 1 and 3 kept, 2 dropped.
	ASSERT_TRUE(write_word(*memory, 0x36e'0000 | 0x1000 | 0x800 | 0x300 | 0x8, 0));
	EXPECT_TRUE(memory->os_mode());
	EXPECT_EQ(memory->io().enables, std::make_pair(true, false));
	EXPECT_EQ(memory->refresh(), 3);
	EXPECT_EQ(memory->page_size(), 2);
	ASSERT_TRUE(write_word(*memory, 0x36e'0000 | 0x400 | 0x200, 0));
	EXPECT_EQ(memory->io().enables, std::make_pair(false, true));
	EXPECT_EQ(memory->refresh(), 0);
	EXPECT_FALSE(memory->os_mode());
}

// MARK: - The test ROM.

TEST(ArchimedesMemory, TestROM) {
#ifdef VYBRM_ARM_ROMS
	const std::vector<uint8_t> image = ARMTest::read_binary(std::string(VYBRM_ARM_ROMS) + "/memc.bin");
#else
	const std::vector<uint8_t> image;
#endif
	if(image.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "test ROMs not assembled (binutils-arm-none-eabi)";

	QuietHandler handler;
	auto executor = std::make_unique<InstructionSet::ARM::Executor<Controller, QuietHandler>>(handler);
	executor->memory().set_rom(image);
	executor->refill_pipeline();
	constexpr uint32_t Pass = 0x380'0040, Fail = 0x380'0048;
	for(int step = 0; step < 100'000; ++step) {
		const uint32_t pc = executor->registers().active[15];
		if(pc == Pass || pc == Fail) break;
		executor->execute_next();
	}
	const uint32_t pc = executor->registers().active[15];
	ASSERT_TRUE(pc == Pass || pc == Fail) << "no verdict; pc " << std::hex << pc;
	EXPECT_EQ(pc, Pass) << "case " << executor->registers().active[7]
	                    << " failed; r9 = " << executor->registers().active[9];
}

} // namespace
