// The Macintosh's bus as the 68000 sees it, one microcycle at a time: the memory map of each model with
// and without the start-up overlay, the data lanes of the chips, RAM contention with the video, the
// synchronous (VPA) range and the vertical-sync edges that reach the VIA.

#include "tests/machines/macintosh/MacintoshFixture.hpp"

#include "tests/TestInputs.hpp"

#include <gtest/gtest.h>

namespace {

using namespace MacintoshTest;
using Apple::Macintosh::BusDevice;
using Microcycle = CPU::MC68000::Microcycle;

// A ROM whose every word is its own word address, with the reset vectors of a program that never runs.
std::vector<uint8_t> counting_rom() {
	std::vector<uint8_t> rom(0x2'0000);
	for(size_t index = 0; index < rom.size(); index += 2) {
		rom[index] = uint8_t(index >> 9);
		rom[index + 1] = uint8_t(index >> 1);
	}
	return rom;
}

template <Model model> struct Bus {
	Fixture<model> fixture{counting_rom()};
	typename Fixture<model>::Concrete &machine = *fixture.machine;

	// One data microcycle of `operation` at `address`, after its address microcycle; the wait it took.
	int access(Microcycle::OperationT operation, uint32_t address, uint16_t &value, int length = 4) {
		Microcycle cycle;
		cycle.address = &address;
		cycle.value = &value;
		cycle.length = HalfCycles(4);
		cycle.operation = Microcycle::NewAddress | (operation & Microcycle::Read);
		machine.template perform_bus_cycle<Microcycle::AnyOperation>(cycle, 1);
		cycle.operation = Microcycle::SameAddress | operation;
		cycle.length = HalfCycles(length);
		return int(machine.template perform_bus_cycle<Microcycle::AnyOperation>(cycle, 1).as_integral());
	}
	uint16_t read_word(uint32_t address) {
		uint16_t value = 0x1234;
		access(Microcycle::Read | Microcycle::SelectWord, address, value);
		return value;
	}
	uint8_t read_byte(uint32_t address) {
		uint16_t value = 0x1200;
		access(Microcycle::Read | Microcycle::SelectByte, address, value);
		return uint8_t(value);
	}
	void write_byte(uint32_t address, uint8_t byte) {
		uint16_t value = byte;
		access(Microcycle::SelectByte, address, value);
	}
	void write_word(uint32_t address, uint16_t word) { access(Microcycle::SelectWord, address, word); }
	void idle(int length) {
		Microcycle cycle;
		cycle.length = HalfCycles(length);
		machine.template perform_bus_cycle<Microcycle::Idle>(cycle, 1);
	}

	// Port A's outputs, with the overlay bit as asked.
	void set_overlay(bool overlay) {
		write_byte(0xefe7fe, 0x7f);                  // DDRA
		write_byte(0xeffffe, overlay ? 0x7f : 0x6f); // ORA
	}
};

struct MapRow {
	uint32_t address;
	BusDevice overlay, normal;
};

template <Model model> void check_map(const std::vector<MapRow> &rows) {
	Bus<model> bus;
	for(const bool overlay : {true, false}) {
		bus.set_overlay(overlay);
		for(const auto &row : rows) {
			EXPECT_EQ(int(bus.machine.device_at(row.address)), int(overlay ? row.overlay : row.normal))
			    << std::hex << "address " << row.address << (overlay ? " with" : " without") << " the overlay";
		}
	}
	// A hard reset puts the overlay back.
	bus.machine.hard_reset();
	EXPECT_EQ(int(bus.machine.device_at(0)), int(BusDevice::ROM));
}

// The devices every model shares, from 0x800000 up.
const std::vector<MapRow> upper_half = {
    {0x80'0000, BusDevice::Unmapped, BusDevice::Unmapped},
    {0x9f'fff8, BusDevice::SCCRead, BusDevice::SCCRead},
    {0xa0'0000, BusDevice::Unmapped, BusDevice::Unmapped},
    {0xbf'fff9, BusDevice::SCCWrite, BusDevice::SCCWrite},
    {0xc0'0000, BusDevice::Unmapped, BusDevice::Unmapped},
    {0xdf'e1ff, BusDevice::IWM, BusDevice::IWM},
    {0xe7'ffff, BusDevice::Unmapped, BusDevice::Unmapped},
    {0xe8'0000, BusDevice::VIA, BusDevice::VIA},
    {0xef'fffe, BusDevice::VIA, BusDevice::VIA},
    {0xf0'0000, BusDevice::PhaseCounter, BusDevice::PhaseCounter},
    {0xf8'0000, BusDevice::Unmapped, BusDevice::Unmapped},
    {0xff'ffff, BusDevice::Unmapped, BusDevice::Unmapped},
};

std::vector<MapRow> with_upper(std::vector<MapRow> rows) {
	rows.insert(rows.end(), upper_half.begin(), upper_half.end());
	return rows;
}

TEST(MacintoshBus, MemoryMapOfThe128KTo512Ke) {
	const auto rows = with_upper({
	    {0x00'0000, BusDevice::ROM, BusDevice::RAM},
	    {0x10'0000, BusDevice::Unmapped, BusDevice::RAM},
	    {0x20'0000, BusDevice::ROM, BusDevice::RAM},
	    {0x3f'ffff, BusDevice::Unmapped, BusDevice::RAM},
	    {0x40'0000, BusDevice::ROM, BusDevice::ROM},
	    {0x4f'ffff, BusDevice::ROM, BusDevice::ROM},
	    {0x58'0000, BusDevice::Unmapped, BusDevice::Unmapped},
	    {0x60'0000, BusDevice::RAM, BusDevice::Unmapped},
	    {0x7f'ffff, BusDevice::RAM, BusDevice::Unmapped},
	});
	check_map<Model::Mac128k>(rows);
	check_map<Model::Mac512k>(rows);
	check_map<Model::Mac512ke>(rows);
}

TEST(MacintoshBus, MemoryMapOfThePlus) {
	check_map<Model::MacPlus>(with_upper({
	    {0x00'0000, BusDevice::ROM, BusDevice::RAM},
	    {0x02'0000, BusDevice::Unmapped, BusDevice::RAM},
	    {0x04'0000, BusDevice::ROM, BusDevice::RAM},
	    {0x0c'0000, BusDevice::ROM, BusDevice::RAM},
	    {0x10'0000, BusDevice::Unmapped, BusDevice::RAM},
	    {0x20'0000, BusDevice::ROM, BusDevice::RAM},
	    {0x30'0000, BusDevice::Unmapped, BusDevice::RAM},
	    {0x40'0000, BusDevice::ROM, BusDevice::ROM},
	    {0x42'0000, BusDevice::Unmapped, BusDevice::Unmapped},
	    {0x4c'0000, BusDevice::ROM, BusDevice::ROM},
	    {0x4e'0000, BusDevice::Unmapped, BusDevice::Unmapped},
	    {0x57'ffff, BusDevice::Unmapped, BusDevice::Unmapped},
	    {0x58'0000, BusDevice::SCSI, BusDevice::SCSI},
	    {0x5f'ffff, BusDevice::SCSI, BusDevice::SCSI},
	    {0x60'0000, BusDevice::RAM, BusDevice::Unmapped},
	}));
}

TEST(MacintoshBus, MirrorsAndDataLanes) {
	Bus<Model::Mac128k> bus;
	// The overlay: ROM at 0, then RAM there once port A drops it, with the ROM at 0x400000.
	EXPECT_EQ(bus.read_word(0x000002), 0x0001);
	bus.set_overlay(false);
	bus.write_word(0x000100, 0xbeef);
	EXPECT_EQ(bus.read_word(0x020100), 0xbeef) << "128 KB repeats";
	EXPECT_EQ(bus.read_byte(0x000101), 0xef);
	EXPECT_EQ(bus.read_word(0x410008), 0x0004) << "a 64 KB ROM repeats";
	bus.write_word(0x400000, 0x5555);
	EXPECT_EQ(bus.read_word(0x400000), 0x0000) << "ROM ignores writes";

	// The VIA on the upper lane, register in A12..A9: DDRB (register 2) reads back.
	bus.write_byte(0xefe5fe, 0x87);
	EXPECT_EQ(bus.read_byte(0xefe5fe), 0x87);
	EXPECT_EQ(bus.read_word(0xefe5fe), 0x87ff);
	EXPECT_EQ(bus.read_byte(0xefe5ff), 0xff) << "the lower lane floats";

	// The phase counter: each word access to SCC space counts one.
	const uint16_t before = bus.read_word(0xf00000);
	EXPECT_EQ(before & 0xff00, 0xff00);
	bus.write_word(0x9ffff8, 0);
	EXPECT_EQ(bus.read_word(0xf00000), 0xff00 | ((before + 1) & 7));
	EXPECT_EQ(bus.read_byte(0xf00001), (before + 1) & 7) << "on the lower lane";
	EXPECT_EQ(bus.read_byte(0xf00000), 0xff) << "the upper lane floats";
	EXPECT_EQ(bus.read_word(0x800000), 0xffff) << "unmapped";

	// SCC writes on the lower lane only: WR15 through channel B's control port.
	bus.write_byte(0xbffff8, 0x0f);
	bus.write_byte(0xbffff9, 0x0f);
	bus.write_byte(0xbffff9, 0x08);
	bus.write_byte(0xbffff9, 0x0f);
	EXPECT_EQ(bus.read_byte(0x9ffff8), 0x00) << "RR15 with nothing latched";
}

TEST(MacintoshBus, PlusSCSIIsMappedOnlyOnThePlus) {
	Bus<Model::MacPlus> plus;
	Bus<Model::Mac512ke> ke;
	plus.set_overlay(false);
	ke.set_overlay(false);
	// The 5380's current SCSI data register reads the free bus as 0; the 512Ke floats there.
	EXPECT_EQ(plus.read_byte(0x580000), 0x00);
	EXPECT_EQ(ke.read_byte(0x580000), 0xff);
}

TEST(MacintoshBus, SynchronousAccessesFromE00000Up) {
	Bus<Model::Mac512k> bus;
	for(const auto &[address, synchronous] : std::vector<std::pair<uint32_t, bool>>{
	        {0x000000, false}, {0xdfffff, false}, {0xe00000, true}, {0xefe1fe, true}, {0xfffff3, true}}) {
		uint16_t value = 0;
		bus.access(Microcycle::Read | Microcycle::SelectWord, address, value);
		EXPECT_EQ(bus.machine.processor().vpa, synchronous) << std::hex << address;
	}
}

// RAM waits for the video's half of each 16-half-cycle slot while pixels are fetched, and never during
// blanking.
TEST(MacintoshBus, RAMContention) {
	Bus<Model::Mac512ke> bus;
	bus.set_overlay(false);
	for(int subcycle = 0; subcycle < 16; ++subcycle) {
		for(const bool visible : {true, false}) {
			SCOPED_TRACE(testing::Message() << "subcycle " << subcycle << (visible ? " visible" : " blank"));
			// Move to the start of line 10 (visible) or 350 (blank), then on to the subcycle.
			auto &video = bus.machine.video();
			const int64_t target = (visible ? 10 : 350) * 704;
			const int64_t position = video.frame_position();
			bus.idle(int((target - position + 260'480) % 260'480) + 2 * 260'480);
			const int here = bus.machine.ram_subcycle();
			bus.idle((subcycle - here - 8 + 32) % 16 + 16); // the access's two microcycles take 8

			uint16_t value = 0;
			const int wait = bus.access(Microcycle::Read | Microcycle::SelectWord, 0x1000, value);
			EXPECT_EQ(wait, visible && subcycle < 8 ? 8 - subcycle : 0);
			if(wait) {
				EXPECT_EQ(bus.machine.ram_subcycle(), 8);
			}
		}
	}
}

// Vertical sync reaches CA1 at the start of line 353 however time reaches that moment: by a
// microcycle that passes it, or by a screen-memory access whose catch-up lands on it exactly. A
// microcycle that ends on the edge does not take it; the catch-up in the data microcycle that follows
// (which itself takes no time) must.
TEST(MacintoshBus, EveryVerticalSyncEdgeReachesCA1) {
	for(const bool by_catch_up : {false, true}) {
		SCOPED_TRACE(by_catch_up ? "catch-up" : "passing microcycle");
		Bus<Model::Mac512ke> bus;
		bus.set_overlay(false);
		bus.write_byte(0xeff9fe, 0x00); // PCR: CA1 on its falling edge
		bus.write_byte(0xeffbfe, 0x7f); // clear every flag

		auto &video = bus.machine.video();
		const int64_t to_edge = (353 * 704 - video.frame_position() + 260'480) % 260'480;
		// Leave room for the flag read's two microcycles of 4 and one address microcycle more.
		ASSERT_GE(to_edge, 12);
		bus.idle(int(to_edge - 12));
		EXPECT_EQ(bus.read_byte(0xeffbfe) & 0x02, 0) << "no edge yet";
		if(by_catch_up) {
			// Its address microcycle ends on the edge; its data microcycle catches the video up to it.
			uint16_t value = 0;
			bus.access(Microcycle::Read | Microcycle::SelectWord, 0x7'f000, value, 0);
			EXPECT_EQ(bus.machine.time_since_video_update(), 0) << "the screen access caught the video up";
		} else {
			bus.idle(8);
		}
		bus.idle(40); // the VIA's E clock
		EXPECT_EQ(bus.read_byte(0xeffbfe) & 0x02, 0x02);
	}
}

} // namespace
