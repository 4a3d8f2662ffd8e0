// The Amiga machine: its 68000 bus and memory map driven cycle by cycle, Kickstart selection, and the
// stand-in Kickstart run to its verdict.

#include "machines/amiga/ConcreteMachine.hpp"

#include "TemporaryDirectory.hpp"
#include "TestDisk.hpp"
#include "TestInputs.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/amiga/Target.hpp"
#include "machines/MachineForTarget.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "rom/ROMCatalogue.hpp"
#include "session/MediaFiles.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/AmigaADF.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Target = Analyser::Static::Amiga::Target;
using Microcycle = CPU::MC68000::Microcycle;

// A ROM of `size` bytes whose word n is n ^ 0x5a5a, so that every word says where it came from.
std::vector<uint8_t> pattern_rom(size_t size) {
	std::vector<uint8_t> rom(size);
	for(size_t word = 0; word < size / 2; ++word) {
		const uint16_t value = uint16_t(word ^ 0x5a5a);
		rom[word * 2] = uint8_t(value >> 8);
		rom[word * 2 + 1] = uint8_t(value);
	}
	return rom;
}
uint16_t pattern_word(uint32_t offset) { return uint16_t((offset >> 1) ^ 0x5a5a); }

struct Built {
	std::unique_ptr<Amiga::ConcreteMachine> machine;
	std::optional<ROM::Name> requested;
};

Built build(const Target &target, const std::vector<uint8_t> &rom) {
	Built built;
	auto fetcher = [&](const ROM::Request &request) {
		ROM::Map map;
		built.requested = request.name;
		if(!rom.empty()) map[request.name] = rom;
		return map;
	};
	built.machine = std::make_unique<Amiga::ConcreteMachine>(target, fetcher);
	return built;
}

Built build(Target::ChipRAM chip, Target::FastRAM fast, const std::vector<uint8_t> &rom) {
	Target target;
	target.chip_ram = chip;
	target.fast_ram = fast;
	return build(target, rom);
}

// One bus cycle as the processor makes it: an address phase, then a data phase. Returns the address
// phase's extra length.
struct Bus {
	Amiga::ConcreteMachine &machine;

	int64_t cycle(uint32_t address, bool read, bool word, uint16_t &value) {
		uint32_t bus_address = address;
		Microcycle phase;
		phase.operation = Microcycle::NewAddress | (read ? Microcycle::Read : 0);
		phase.length = HalfCycles(4);
		phase.address = &bus_address;
		phase.value = &value;
		const int64_t delay = machine.perform_bus_cycle<Microcycle::AnyOperation>(phase, true).as_integral();
		phase.operation = Microcycle::SameAddress | (read ? Microcycle::Read : 0) |
		                  (word ? Microcycle::SelectWord : Microcycle::SelectByte);
		machine.perform_bus_cycle<Microcycle::AnyOperation>(phase, true);
		return delay;
	}
	uint16_t read_word(uint32_t address, uint16_t preset = 0) {
		cycle(address, true, true, preset);
		return preset;
	}
	uint8_t read_byte(uint32_t address, uint16_t preset = 0) {
		cycle(address, true, false, preset);
		return uint8_t(preset);
	}
	void write_word(uint32_t address, uint16_t value) { cycle(address, false, true, value); }
	void write_byte(uint32_t address, uint8_t value) {
		uint16_t bus = value;
		cycle(address, false, false, bus);
	}
	void overlay_off() {
		write_byte(0xbf'e201, 0x03);
		write_byte(0xbf'e001, 0x00);
	}
};

TEST(AmigaBus, MemoryMapAndDevices) {
	constexpr auto Chip512K = Target::ChipRAM::FiveHundredAndTwelveKilobytes;
	constexpr auto Chip2M = Target::ChipRAM::TwoMegabytes;
	constexpr auto NoFast = Target::FastRAM::None;
	constexpr auto Fast2M = Target::FastRAM::TwoMegabytes;
	constexpr auto Fast8M = Target::FastRAM::EightMegabytes;

	struct Case {
		const char *name;
		Target::ChipRAM chip;
		Target::FastRAM fast;
		void (*check)(Bus &);
	};
	const Case cases[] = {
	    {"the overlay shows the ROM at 0 until CIA-A clears it", Chip512K, NoFast,
	     [](Bus &bus) {
		     EXPECT_EQ(bus.read_word(0), pattern_word(0));
		     EXPECT_EQ(bus.read_word(0x3'fffe), pattern_word(0x3'fffe));
		     EXPECT_EQ(bus.read_word(0x4'0000), 0); // a 256 KB ROM leaves the overlay's second half empty
		     bus.write_word(0, 0x1234);
		     EXPECT_EQ(bus.read_word(0), pattern_word(0));
		     bus.overlay_off();
		     EXPECT_FALSE(bus.machine.memory().overlay());
		     EXPECT_EQ(bus.read_word(0), 0);
		     bus.write_word(0, 0x1234);
		     EXPECT_EQ(bus.read_word(0), 0x1234);
		     EXPECT_EQ(bus.read_byte(1), 0x34);
	     }},
	    {"the ROM at 0xFC0000 only, for a 256 KB image", Chip512K, NoFast,
	     [](Bus &bus) {
		     EXPECT_EQ(bus.read_word(0xfc'0000), pattern_word(0));
		     EXPECT_EQ(bus.read_word(0xff'fffe), pattern_word(0x3'fffe));
		     EXPECT_EQ(bus.read_word(0xf8'0000), 0xffff);
		     EXPECT_EQ(bus.read_byte(0xfc'0001), pattern_word(0) & 0xff);
	     }},
	    {"512 KB of chip RAM ends at 0x080000", Chip512K, NoFast,
	     [](Bus &bus) {
		     bus.overlay_off();
		     bus.write_word(0x8'0000, 0x1234);
		     EXPECT_EQ(bus.read_word(0x8'0000), 0xffff);
		     EXPECT_EQ(bus.read_byte(0x8'0001, 0xab00), 0xff);
	     }},
	    {"2 MB of chip RAM reaches 0x1FFFFF", Chip2M, NoFast,
	     [](Bus &bus) {
		     bus.write_word(0x8'0000, 0x1234);
		     bus.write_byte(0x1f'ffff, 0x56);
		     EXPECT_EQ(bus.read_word(0x8'0000), 0x1234);
		     EXPECT_EQ(bus.read_word(0x1f'fffe), 0x0056);
	     }},
	    {"CIA-A on the odd bytes, CIA-B on the even, both where A12 and A13 are low", Chip512K, NoFast,
	     [](Bus &bus) {
		     bus.write_byte(0xbf'e201, 0x03); // CIA-A DDRA
		     bus.write_byte(0xbf'd200, 0x5a); // CIA-B DDRA
		     EXPECT_EQ(bus.read_byte(0xbf'e201), 0x03);
		     EXPECT_EQ(bus.read_byte(0xbf'd200), 0x5a);
		     EXPECT_EQ(bus.read_word(0xbf'c200), 0x5a03);
		     EXPECT_EQ(bus.read_word(0xbf'e200), 0xff03);
		     EXPECT_EQ(bus.read_word(0xbf'd200), 0x5aff);
		     bus.write_word(0xbf'c300, 0x1234); // a word write reaches both: B the high byte, A the low
		     EXPECT_EQ(bus.machine.cia_a().data_direction[1], 0x34);
		     EXPECT_EQ(bus.machine.cia_b().data_direction[1], 0x12);
		     EXPECT_EQ(bus.read_word(0xbf'f200), 0xffff); // neither selected
	     }},
	    {"a byte write reaches a custom register in both halves", Chip512K, NoFast,
	     [](Bus &bus) {
		     bus.write_byte(0xdf'f097, 0x82); // DMACON = 0x8282
		     EXPECT_EQ(bus.read_word(0xdf'f002) & 0x0fff, 0x0282);
		     EXPECT_EQ(bus.read_byte(0xdf'f003) & 0xff, 0x82);
		     bus.write_byte(0xdf'f181, 0x12);
		     EXPECT_EQ(bus.machine.chipset().dma_control(), 0x0282);
	     }},
	    {"autoconfig maps 2 MB of fast RAM where it is told", Chip512K, Fast2M,
	     [](Bus &bus) {
		     EXPECT_EQ(bus.read_byte(0xe8'0000), 0xef);
		     EXPECT_EQ(bus.read_byte(0xe8'0002), 0x6f);
		     EXPECT_EQ(bus.read_byte(0xe8'0010), 0xaf);
		     EXPECT_EQ(bus.read_word(0xe8'0016), 0xbfff);
		     EXPECT_EQ(bus.read_word(0xe8'0100), 0xefff); // the registers repeat every 256 bytes
		     EXPECT_EQ(bus.read_word(0x20'0000), 0xffff);
		     bus.write_byte(0xe8'0048, 0x20);
		     EXPECT_FALSE(bus.machine.memory().autoconfig_pending());
		     bus.write_word(0x20'0000, 0x4321);
		     bus.write_word(0x3f'fffe, 0x8765);
		     EXPECT_EQ(bus.read_word(0x20'0000), 0x4321);
		     EXPECT_EQ(bus.read_word(0x3f'fffe), 0x8765);
		     EXPECT_EQ(bus.read_word(0x40'0000), 0xffff);
		     EXPECT_EQ(bus.read_word(0xe8'0000, 0x1357), 0x1357);
	     }},
	    {"without fast RAM the autoconfig space never answers", Chip512K, NoFast,
	     [](Bus &bus) {
		     EXPECT_EQ(bus.read_word(0xe8'0000, 0x1357), 0x1357);
		     EXPECT_EQ(bus.read_byte(0xe8'0002, 0x2468), 0x68);
	     }},
	    {"shut-up ends autoconfig with nothing mapped", Chip512K, Fast2M,
	     [](Bus &bus) {
		     bus.write_byte(0xe8'004c, 0x00);
		     EXPECT_FALSE(bus.machine.memory().autoconfig_pending());
		     bus.write_byte(0xe8'0048, 0x20);
		     EXPECT_EQ(bus.read_word(0x20'0000), 0xffff);
	     }},
	    {"a base off the 256 KB grid is aligned down", Chip512K, Fast2M,
	     [](Bus &bus) {
		     bus.write_byte(0xe8'0048, 0x23);
		     bus.write_word(0x20'0000, 0x1111);
		     bus.write_word(0x3f'fffe, 0x2222);
		     EXPECT_EQ(bus.read_word(0x20'0000), 0x1111);
		     EXPECT_EQ(bus.read_word(0x3f'fffe), 0x2222);
		     EXPECT_EQ(bus.read_word(0x40'0000), 0xffff);
		     EXPECT_EQ(bus.machine.memory().fast_ram.front(), 0x1111);
	     }},
	    {"a base that would run past 16 MB maps only what fits", Chip512K, Fast8M,
	     [](Bus &bus) {
		     bus.write_word(0xe8'0048, 0xf300);
		     bus.write_word(0xff'fffe, 0x3333);
		     EXPECT_EQ(bus.read_word(0xff'fffe), 0x3333);
		     EXPECT_EQ(bus.machine.memory().fast_ram[(0xff'fffe - 0xf0'0000) / 2], 0x3333);
		     EXPECT_EQ(bus.read_word(0xef'fffe), 0xffff);
	     }},
	    {"bits 24 to 31 are ignored by the decoding", Chip512K, NoFast,
	     [](Bus &bus) {
		     EXPECT_EQ(bus.read_word(0xff00'0010), pattern_word(0x10));
		     EXPECT_EQ(bus.read_word(0x0100'0010), pattern_word(0x10));
	     }},
	};

	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		Built built = build(test.chip, test.fast, pattern_rom(256 * 1024));
		Bus bus{*built.machine};
		test.check(bus);
	}
}

// Address phases in the first 2 MB wait for a slot the DMA schedule leaves free; nothing else waits.
TEST(AmigaBus, OnlyChipBusAddressesWaitForASlot) {
	Built built = build(Target::ChipRAM::FiveHundredAndTwelveKilobytes, Target::FastRAM::None, pattern_rom(256 * 1024));
	Bus bus{*built.machine};
	bus.overlay_off();

	// A long blit with BLTPRI holds every slot it can use.
	bus.write_word(0xdf'f040, 0x0fca); // BLTCON0: A, B, C and D
	bus.write_word(0xdf'f044, 0xffff);
	bus.write_word(0xdf'f046, 0xffff);
	bus.write_word(0xdf'f096, 0x8640); // DMAEN, BLTEN, BLTPRI
	const auto &blitter = bus.machine.chipset().blitter();
	uint16_t value = 0;

	// The first chip-bus access waits out the whole blit, RAM or not.
	for(const uint32_t address : {0x8'0000u, 0x1000u}) {
		bus.write_word(0xdf'f058, 0x0014); // 1024 lines of 20 words
		EXPECT_GT(bus.cycle(address, true, true, value), 1024 * 20 * 4);
		EXPECT_EQ(blitter.height(), 0);
	}

	// Anything else goes ahead at once.
	bus.write_word(0xdf'f058, 0x0014);
	for(const uint32_t address : {0xff00'1000u, 0xfc'0000u, 0xbf'e000u, 0xdf'f002u}) {
		EXPECT_EQ(bus.cycle(address, true, true, value), 0) << std::hex << address;
	}
	EXPECT_NE(blitter.height(), 0);
}

TEST(AmigaBus, EveryCycleRunsTheChipsetForItsWholeLength) {
	Built built = build(Target(), pattern_rom(256 * 1024));
	Bus bus{*built.machine};
	bus.overlay_off();
	const Amiga::Chipset &chipset = bus.machine.chipset();
	const auto position = [&] { return chipset.line() * 908 + chipset.line_cycle(); };

	// Kickstart, chip RAM, a custom register, CIA-A and nothing: each cycle's two phases and any wait.
	uint16_t value = 0;
	for(const uint32_t address : {0xfc'0000u, 0xfc'0102u, 0x1000u, 0xdf'f006u, 0xbf'e001u, 0xe0'0000u}) {
		const int before = position();
		const int64_t delay = bus.cycle(address, true, true, value);
		EXPECT_EQ(position() - before, 8 + delay) << std::hex << address;
	}

	// A register read after Kickstart reads sees all of their time: VHPOSR's low byte counts colour clocks.
	const uint16_t first = bus.read_word(0xdf'f006);
	for(int cycle = 0; cycle < 10; ++cycle)
		bus.read_word(0xfc'0000);
	EXPECT_EQ((bus.read_word(0xdf'f006) - first) & 0xff, 22);
}

TEST(AmigaBus, ResetRestoresOnlyTheOverlayAndAcknowledgesAreAutovectored) {
	Built built = build(Target(), pattern_rom(256 * 1024));
	Amiga::ConcreteMachine &machine = *built.machine;
	Bus bus{machine};
	bus.overlay_off();
	bus.write_word(0xdf'f096, 0x8200);

	Microcycle reset;
	reset.operation = Microcycle::ResetOutput;
	reset.length = HalfCycles(248);
	machine.perform_bus_cycle<Microcycle::ResetOutput>(reset, true);
	EXPECT_TRUE(machine.memory().overlay());
	EXPECT_EQ(machine.chipset().dma_control(), 0x0200);
	EXPECT_EQ(machine.cia_a().data_direction[0], 0x03);

	for(int level = 1; level <= 7; ++level) {
		uint32_t address = 0xffff'fff1 | uint32_t(level << 1);
		uint16_t vector = 0xff;
		Microcycle acknowledge;
		acknowledge.operation = Microcycle::AcknowledgeAddress;
		acknowledge.address = &address;
		acknowledge.value = &vector;
		machine.processor().vpa = false;
		machine.perform_bus_cycle<Microcycle::AcknowledgeAddress>(acknowledge, true);
		EXPECT_TRUE(machine.processor().vpa) << level;
	}

	// CIA accesses are synchronous cycles; others are not.
	uint16_t value = 0;
	bus.cycle(0xbf'e001, true, false, value);
	EXPECT_TRUE(machine.processor().vpa);
	bus.cycle(0xdf'f002, true, true, value);
	EXPECT_FALSE(machine.processor().vpa);
}

// CIA-A's port A: OVL and the power light out; the disk lines, the left mouse button and fire in.
TEST(AmigaMachine, CIAAPortA) {
	struct Lights : public Activity::Observer {
		void register_led(std::string_view name, uint8_t) override { registered.emplace_back(name); }
		void set_led_status(std::string_view name, bool lit) override { changes.emplace_back(std::string(name), lit); }
		std::vector<std::string> registered;
		std::vector<std::pair<std::string, bool>> changes;
	} lights;
	Built built = build(Target(), pattern_rom(256 * 1024));
	Amiga::ConcreteMachine &machine = *built.machine;
	machine.set_activity_observer(&lights);
	EXPECT_EQ(lights.registered.front(), "Power");
	Bus bus{machine};

	bus.write_byte(0xbf'e201, 0x03);
	bus.write_byte(0xbf'e001, 0x00);
	EXPECT_FALSE(machine.memory().overlay());
	EXPECT_EQ(lights.changes.back(), (std::pair<std::string, bool>("Power", true)));
	bus.write_byte(0xbf'e001, 0x03);
	EXPECT_TRUE(machine.memory().overlay());
	EXPECT_EQ(lights.changes.back(), (std::pair<std::string, bool>("Power", false)));

	// No disk in DF0, nothing selected: /CHNG and /WPRO low; the head at track 0.
	EXPECT_EQ(bus.read_byte(0xbf'e001), 0xe3);
	machine.get_mouse().set_button_pressed(0, true);
	EXPECT_EQ(bus.read_byte(0xbf'e001), 0xa3);
	machine.get_joysticks().front()->set_input(Inputs::Joystick::Input(Inputs::Joystick::Input::Fire), true);
	EXPECT_EQ(bus.read_byte(0xbf'e001), 0x23);
	machine.get_mouse().move(5, -3);
	EXPECT_EQ(bus.read_word(0xdf'f00a), 0xfd05);
	EXPECT_EQ(bus.read_word(0xdf'f00a), 0xfd05);
}

// The CIAs run behind time until something looks at them or one could interrupt. With timers interrupting
// through both CIAs and a time-of-day alarm on CIA-B, a machine whose CIAs are brought up to time after
// every bus cycle and one left alone show the processor the same interrupt level in every cycle, and the
// same timers, ICRs, time of day and INTREQ when read after stretches of 1 to 20,000 bus cycles.
TEST(AmigaMachine, CIAsRunBehindTimeUnseen) {
	struct Case {
		const char *name;
		uint8_t cia_a_mask, cia_b_mask; // ICR enables
		bool disk;                      // DF0 turning with a disk in, DSKSYNC interrupting at each sector
	};
	// With the timers' interrupts the CIAs are due to run often; with only the serial port's and the
	// alarm's they fall far behind before each of those. The disk controller is clocked with them.
	const Case cases[] = {{"timers, serial port and alarm", 0x89, 0x86, false},
	                      {"serial port and alarm only", 0x88, 0x84, false},
	                      {"serial port and alarm, and a disk turning", 0x88, 0x84, true}};
	TemporaryDirectory folder;
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		struct Run {
			Built built = build(Target(), pattern_rom(256 * 1024));
			Bus bus{*built.machine};
			std::vector<uint8_t> levels;
			std::vector<int> readings;
		};
		Run stepped, lazy;
		for(Run *run : {&stepped, &lazy}) {
			Bus &bus = run->bus;
			bus.overlay_off();
			bus.write_word(0xdf'f09a, 0xf008); // INTENA: INTEN, EXTER, DSKSYNC, PORTS
			if(test.disk) {
				Analyser::Static::Media media;
				media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::AmigaADF>>(
				    AmigaTest::test_adf(folder).string()));
				ASSERT_TRUE(bus.machine.insert_media(media));
				bus.write_word(0xdf'f07e, 0x4489); // DSKSYNC
				bus.write_word(0xdf'f09e, 0x8100); // ADKCON: FAST
				bus.write_byte(0xbf'd300, 0xff);   // CIA-B: port B all outputs
				bus.write_byte(0xbf'd100, 0x7f);   // then DF0 selected with its motor on
				bus.write_byte(0xbf'd100, 0x77);
			}
			// CIA-A: timer A free running with latch 0x137; timer B one-shot.
			for(const auto &[reg, value] : {std::pair{0xd, int(test.cia_a_mask)},
			                                {0x4, 0x37},
			                                {0x5, 0x01},
			                                {0xf, 0x08},
			                                {0x6, 0x90},
			                                {0x7, 0x00}}) {
				bus.write_byte(0xbf'e001 + (reg << 8), uint8_t(value));
			}
			// CIA-B: an alarm at line 300; timer A with latch 11 counted by timer B, latch 40.
			for(const auto &[reg, value] : {std::pair{0xf, 0x80},
			                                {0xa, 0x00},
			                                {0x9, 0x01},
			                                {0x8, 0x2c},
			                                {0xd, int(test.cia_b_mask)},
			                                {0x4, 0x0b},
			                                {0x5, 0x00},
			                                {0x6, 0x28},
			                                {0x7, 0x00},
			                                {0xf, 0x51}}) {
				bus.write_byte(0xbf'd000 + (reg << 8), uint8_t(value));
			}
		}
		for(int round = 0; round < 2; ++round) {
			for(const int length : {1, 3, 40, 1000, 20000, 7}) {
				for(Run *run : {&stepped, &lazy}) {
					Bus &bus = run->bus;
					// A key goes down in the second round: its byte reaches CIA-A's serial port.
					if(round == 1 && length == 1) bus.machine.set_key_state(0x20, true);
					for(int cycle = 0; cycle < length; ++cycle) {
						bus.read_word(0xfc'0000); // Kickstart: no chip-bus wait, no CIA access
						if(run == &stepped) {
							bus.machine.cia_a();
							bus.machine.disk_controller();
						}
						run->levels.push_back(uint8_t(bus.machine.chipset().get_interrupt_level()));
					}
					for(const uint32_t address : {0xbf'e401u, 0xbf'e501u, 0xbf'e601u, 0xbf'ec01u, 0xbf'ed01u,
					                              0xbf'd400u, 0xbf'd600u, 0xbf'd800u, 0xbf'dd00u}) {
						run->readings.push_back(bus.read_byte(address));
					}
					run->readings.push_back(bus.read_word(0xdf'f01e) & 0x3008); // INTREQR: EXTER, DSKSYNC, PORTS
					bus.write_word(0xdf'f09c, 0x3008);
				}
				ASSERT_EQ(stepped.levels, lazy.levels) << "round " << round << ", " << length;
				ASSERT_EQ(stepped.readings, lazy.readings) << "round " << round << ", " << length;
			}
		}
		// Both CIAs interrupted, and the key's byte arrived (inverted, shifted left, the release bit clear).
		EXPECT_NE(std::count(stepped.levels.begin(), stepped.levels.end(), 2), 0);
		EXPECT_NE(std::count(stepped.levels.begin(), stepped.levels.end(), 6), 0);
		EXPECT_NE(std::count(stepped.readings.begin(), stepped.readings.end(), 0xbf), 0);
		if(test.disk) {
			EXPECT_NE(std::count(stepped.levels.begin(), stepped.levels.end(), 5), 0);
		}
	}
}

TEST(AmigaMachine, KickstartChoiceAndMapping) {
	struct Case {
		int kickstart;
		ROM::Name name;
	};
	const Case cases[] = {
	    {0, ROM::Name::AmigaKickstart10}, {3, ROM::Name::AmigaA500Kickstart13},  {5, ROM::Name::AmigaKickstart20},
	    {9, ROM::Name::AmigaDiagROM121},  {42, ROM::Name::AmigaA500Kickstart13}, {-1, ROM::Name::AmigaA500Kickstart13},
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.kickstart);
		Target target;
		target.kickstart = Target::KickstartVersion(test.kickstart);
		const size_t size = ROM::Description(test.name).size;
		Built built = build(target, pattern_rom(size));
		ASSERT_TRUE(built.requested);
		EXPECT_EQ(*built.requested, test.name);

		Bus bus{*built.machine};
		if(size > 256 * 1024) {
			// The whole image at 0xF80000, and through the overlay at 0.
			EXPECT_EQ(bus.read_word(0xf8'0000), pattern_word(0));
			EXPECT_EQ(bus.read_word(0xfc'0000), pattern_word(0x4'0000));
			EXPECT_EQ(bus.read_word(0x7'fffe), pattern_word(0x7'fffe));
		} else {
			EXPECT_EQ(bus.read_word(0xf8'0000), 0xffff);
			EXPECT_EQ(bus.read_word(0xfc'0000), pattern_word(0));
		}
	}

	// No ROM: the factory reports it missing.
	Target target;
	Machine::Error error = Machine::Error::None;
	const auto handle = Machine::create_for_target(
	    &target, [](const ROM::Request &) { return ROM::Map(); }, &error);
	EXPECT_FALSE(handle);
	EXPECT_EQ(error, Machine::Error::MissingROMs);
}

// MARK: - The stand-in Kickstart.

#ifdef VYBRM_AMIGA_ROMS
std::vector<uint8_t> kickstart_test_rom() {
	std::ifstream file(std::string(VYBRM_AMIGA_ROMS) + "/kicktest.rom", std::ios::binary);
	return {std::istreambuf_iterator<char>(file), {}};
}

uint32_t chip_long(Amiga::ConcreteMachine &machine, uint32_t address) {
	const auto &ram = machine.memory().chip_ram;
	return (uint32_t(ram[address >> 1]) << 16) | ram[(address >> 1) + 1];
}

TEST(AmigaMachine, TestKickstartPassesItsChecksAndReadsAKey) {
	const std::vector<uint8_t> rom = kickstart_test_rom();
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test Kickstart was not assembled";
	// The disk as an ADF, and as an HFE of the same cells, which the drive reads as it reads any track;
	// the analysis gives either to the machine, and the core's floppy bays offer both, so that a host lets
	// it be chosen and puts it there when it is the file the session starts with.
	const vy_brm::CoreTable *const core = vy_brm_emulator_core("brm_amiga");
	ASSERT_TRUE(core && core->bay_count == 2);
	TemporaryDirectory folder;
	std::unique_ptr<Amiga::ConcreteMachine> last;
	for(const bool flux : {true, false}) {
		SCOPED_TRACE(flux ? "HFE" : "ADF");
		const auto path = flux ? AmigaTest::test_hfe(folder) : AmigaTest::test_adf(folder);
		for(uint32_t bay = 0; bay < core->bay_count; ++bay) {
			EXPECT_TRUE(vy_brm::extension_in_list(flux ? "hfe" : "adf", core->bays[bay].extensions))
			    << core->bays[bay].extensions;
		}
		Target target;
		for(auto &candidate : Analyser::Static::GetTargets(path.string())) {
			if(const auto amiga = dynamic_cast<Target *>(candidate.get())) target.media = amiga->media;
		}
		ASSERT_EQ(target.media.disks.size(), 1u);
		Built built = build(target, rom);
		Amiga::ConcreteMachine &machine = *built.machine;

		machine.run_for_cycles(Cycles(Amiga::ConcreteMachine::ClockRate * 3 / 2));
		ASSERT_EQ(chip_long(machine, 0x31c), 0x444f4e45u) << "the checks did not finish";
		EXPECT_EQ(chip_long(machine, 0x310), 10u) << "CIA-A time of day over ten frames";
		const uint32_t lines = chip_long(machine, 0x314);
		EXPECT_GE(lines, 3118u);
		EXPECT_LE(lines, 3122u);
		// Track 0 by disk DMA: a sector header with format 0xFF and track 0, and its data.
		const uint32_t header = chip_long(machine, 0x324);
		EXPECT_EQ(header >> 16, 0xff00u);
		EXPECT_EQ(chip_long(machine, 0x328), 0x01010101u * (0x20 + ((header >> 8) & 0xff)));
		EXPECT_EQ(machine.memory().chip_ram[0x318 >> 1], 0x00ff)
		    << "frames " << chip_long(machine, 0x300) << ", timer " << chip_long(machine, 0x304) << ", audio "
		    << chip_long(machine, 0x320);
		last = std::move(built.machine);
	}
	Amiga::ConcreteMachine &machine = *last;

	// A key: A pressed, then released, each byte read from CIA-A's serial port by the level 2 handler.
	machine.set_key_state(0x20, true);
	machine.run_for_cycles(Cycles(Amiga::ConcreteMachine::ClockRate / 50));
	EXPECT_EQ(chip_long(machine, 0x308), 1u);
	EXPECT_EQ(chip_long(machine, 0x30c), 0x20u);
	EXPECT_EQ(machine.memory().chip_ram[0x318 >> 1], 0x01ff);
	machine.set_key_state(0x20, true); // already down: nothing is sent
	machine.set_key_state(0x20, false);
	machine.run_for_cycles(Cycles(Amiga::ConcreteMachine::ClockRate / 50));
	EXPECT_EQ(chip_long(machine, 0x308), 2u);
	EXPECT_EQ(chip_long(machine, 0x30c), 0xa0u);
}
#endif

} // namespace
