// The BBC Micro with a second processor, built through the factory: the host MOS of tubehost.s holds the
// conversation of TubeProtocol.hpp with each second processor's test boot ROM across the machine's own bus,
// Break restarts both sides, and the variants' ROM requests, sideways slots and Tube window.

#include "TestInputs.hpp"
#include "machines/bbcmicro/ConcreteMachine.hpp"

#include "machines/MachineForTarget.hpp"
#include "tests/machines/bbcmicro/tube/TubeProtocol.hpp"
#include "tests/machines/bbcmicro/tube/TubeROMs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Target = Analyser::Static::Acorn::BBCMicroTarget;
using Tube = Target::TubeProcessor;

// Each sideways ROM filled with its own byte, so that a slot's contents name it.
constexpr uint8_t BASICByte = 0x60, DFSByte = 0xd0, ADFSByte = 0xad, ToolkitByte = 0xa7;

struct Built {
	std::unique_ptr<Machine::DynamicMachine> handle;
	Machine::Error error{};
	template <bool has_1770, Tube tube> auto *machine() {
		return dynamic_cast<BBCMicro::ConcreteMachine<has_1770, false, tube> *>(
		    static_cast<BBCMicro::Machine *>(handle->raw_pointer()));
	}
};

Built build(const Target &target, const std::vector<uint8_t> &mos, const std::vector<uint8_t> &boot_rom,
            bool supply_toolkit = true) {
	const ROMMachine::ROMFetcher fetcher = [&](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::BBCMicroMOS12] = mos;
		map[ROM::Name::AcornBASICII] = std::vector<uint8_t>(16384, BASICByte);
		map[ROM::Name::BBCMicroDFS226] = std::vector<uint8_t>(16384, DFSByte);
		map[ROM::Name::BBCMicroADFS130] = std::vector<uint8_t>(16384, ADFSByte);
		if(supply_toolkit) map[ROM::Name::BBCMicroAdvancedDiscToolkit140] = std::vector<uint8_t>(16384, ToolkitByte);
		if(!boot_rom.empty()) {
			map[ROM::Name::BBCMicro6502Tube110] = boot_rom;
			map[ROM::Name::BBCMicroZ80Tube122] = boot_rom;
		}
		return map;
	};
	Built built;
	Memory::seed_random(1);
	built.handle = Machine::create_for_target(&target, fetcher, &built.error);
	return built;
}

Target target_with(Tube tube, bool dfs = false, bool adfs = false) {
	Target target;
	target.tube_processor = tube;
	target.has_1770dfs = dfs;
	target.has_adfs = adfs;
	target.has_sideways_ram = false;
	return target;
}

// The host's bus as the processor sees it, for reads and writes by address.
template <typename MachineT> uint8_t host_read(MachineT &machine, uint16_t address) {
	uint8_t value = 0;
	machine.template perform<CPU::MOS6502Mk2::BusOperation::Read>(Bus::Address::Literal<uint16_t>{address}, value);
	return value;
}
template <typename MachineT> void host_write(MachineT &machine, uint16_t address, uint8_t value) {
	machine.template perform<CPU::MOS6502Mk2::BusOperation::Write>(Bus::Address::Literal<uint16_t>{address}, value);
}

// Calls `action` with the concrete machine of the variant built.
template <typename ActionT> auto with_machine(Built &built, Tube tube, bool has_1770, ActionT action) {
	switch(tube) {
	default:
	case Tube::None:
		return has_1770 ? action(*built.machine<true, Tube::None>()) : action(*built.machine<false, Tube::None>());
	case Tube::WDC65C02:
		return has_1770 ? action(*built.machine<true, Tube::WDC65C02>())
		                : action(*built.machine<false, Tube::WDC65C02>());
	case Tube::Z80:
		return has_1770 ? action(*built.machine<true, Tube::Z80>()) : action(*built.machine<false, Tube::Z80>());
	}
}

// What the host MOS left in RAM after the conversation (see tubehost.s for the layout).
template <typename MachineT> void expect_conversation(MachineT &machine, uint8_t id, int boots) {
	const auto &ram = machine.ram();
	ASSERT_EQ(ram[0x3022], 0xd0) << "the host MOS did not finish";
	EXPECT_EQ(ram[0x3020], boots) << "host boots";
	EXPECT_EQ(ram[0x3000], boots) << "second processor boots";
	EXPECT_EQ(ram[0x3001], id);
	for(int index = 2; index < 24; ++index)
		EXPECT_EQ(ram[size_t(0x3000 + index)], index) << index;
	EXPECT_EQ(ram[0x3018] & 0x40, 0x00) << "channel 1 had room after 24 bytes";
	EXPECT_EQ(ram[0x3024] & 0x80, 0x00) << "a 25th byte came through channel 1";
	EXPECT_EQ(ram[0x3019], TubeProtocol::ChannelOneByte + 1);
	EXPECT_EQ(ram[0x301a], uint8_t(~TubeProtocol::ChannelFourByte));
	EXPECT_EQ(ram[0x3023], 1) << "host interrupts from the Tube";
	EXPECT_EQ(ram[0x301b], TubeProtocol::ChannelThreeBytes[1]);
	EXPECT_EQ(ram[0x301c], TubeProtocol::ChannelThreeBytes[0]);
	EXPECT_EQ(std::string(ram.begin() + 0x301d, ram.begin() + 0x3020), "RUN");
}

template <Tube tube> void run_conversation_around_break(const std::string &boot_rom_file, uint8_t id) {
	const auto mos = tube_rom("tubehost.bin");
	const auto boot_rom = tube_rom(boot_rom_file);
	if(mos.empty() || boot_rom.empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the Tube test ROMs were not assembled (ca65 or pasmo missing)";
	auto built = build(target_with(tube), mos, boot_rom);
	ASSERT_NE(built.handle, nullptr);
	auto &machine = *built.template machine<false, tube>();

	machine.run_for_cycles(Cycles(400'000));
	expect_conversation(machine, id, 1);

	// Break holds both processors; its release restarts both, and the conversation is held again.
	machine.set_key_state(BBCMicro::Break, true);
	machine.run_for_cycles(Cycles(1'000));
	machine.set_key_state(BBCMicro::Break, false);
	machine.run_for_cycles(Cycles(400'000));
	expect_conversation(machine, id, 2);
}

TEST(BBCMicroTube, The65C02SecondProcessorTalksToTheHostMOSAndRestartsOnBreak) {
	run_conversation_around_break<Tube::WDC65C02>("parasite65c02.bin", TubeProtocol::Id65C02);
}

TEST(BBCMicroTube, TheZ80SecondProcessorTalksToTheHostMOSAndRestartsOnBreak) {
	run_conversation_around_break<Tube::Z80>("parasitez80.bin", TubeProtocol::IdZ80);
}

TEST(BBCMicroTube, EachSecondProcessorNeedsItsBootROM) {
	const std::vector<uint8_t> mos(16384, 0xea);
	for(const Tube tube : {Tube::WDC65C02, Tube::Z80}) {
		const auto built = build(target_with(tube), mos, {});
		EXPECT_EQ(built.handle, nullptr);
		EXPECT_EQ(built.error, Machine::Error::MissingROMs);
	}
	EXPECT_NE(build(target_with(Tube::None), mos, {}).handle, nullptr);
}

// The disc filing systems take the slots below BASIC, and a second processor always brings the 1770 DFS.
TEST(BBCMicroTube, SidewaysSlotsByVariant) {
	struct Case {
		Tube tube;
		bool dfs, adfs;
		std::array<uint8_t, 4> slots_15_to_12;
	};
	const std::vector<uint8_t> mos(16384, 0xea);
	for(const auto &[tube, dfs, adfs, slots] : {
	        Case{Tube::WDC65C02, false, false, {BASICByte, DFSByte, 0xff, 0xff}},
	        Case{Tube::None, false, false, {BASICByte, 0xff, 0xff, 0xff}},
	        Case{Tube::Z80, true, false, {BASICByte, DFSByte, ToolkitByte, 0xff}},
	        Case{Tube::Z80, false, true, {BASICByte, ADFSByte, DFSByte, ToolkitByte}},
	        Case{Tube::None, false, true, {BASICByte, ADFSByte, ToolkitByte, 0xff}},
	        Case{Tube::WDC65C02, true, true, {BASICByte, DFSByte, ADFSByte, ToolkitByte}},
	    }) {
		SCOPED_TRACE(testing::Message() << "tube " << int(tube) << " dfs " << dfs << " adfs " << adfs);
		auto built = build(target_with(tube, dfs, adfs), mos, std::vector<uint8_t>(2048, 0xea));
		ASSERT_NE(built.handle, nullptr);
		// Structured bindings are copied: clang 14 cannot capture them.
		const auto slot_byte = [&built, variant = tube, with_disc = dfs || adfs](int slot) {
			return with_machine(built, variant, with_disc, [slot](auto &machine) {
				host_write(machine, 0xfe30, uint8_t(slot));
				return host_read(machine, 0x8000);
			});
		};
		for(int index = 0; index < 4; ++index)
			EXPECT_EQ(slot_byte(15 - index), slots[size_t(index)]) << 15 - index;
	}
}

// The window at 0xFEE0: the ULA's host registers repeat nowhere else, every access takes one cycle, and the
// second processor has caught up with the end of an access before the host performs it.
TEST(BBCMicroTube, TheHostWindowAndTheSecondProcessorsSlice) {
	const std::vector<uint8_t> mos(16384, 0xea);
	// A 65C02 boot ROM that writes 0x77 to channel 4 and loops: LDA #$77; STA $FEFF; BRA *.
	std::vector<uint8_t> boot_rom(2048, 0xea);
	const std::vector<uint8_t> program{0xa9, 0x77, 0x8d, 0xff, 0xfe, 0x80, 0xfe};
	std::copy(program.begin(), program.end(), boot_rom.begin());
	boot_rom[0x7fc] = 0x00;
	boot_rom[0x7fd] = 0xf8;
	auto built = build(target_with(Tube::WDC65C02), mos, boot_rom);
	ASSERT_NE(built.handle, nullptr);
	auto &machine = *built.machine<false, Tube::WDC65C02>();
	auto &parasite = machine.tube_processor();

	// One-cycle host accesses run the 65C02 for 1, 2, 1, 2 cycles.
	for(const int expected : {1, 2, 1, 2}) {
		const auto before = parasite.cycle_count();
		EXPECT_EQ(machine.access_length(0x1000), 1);
		host_read(machine, 0x1000);
		EXPECT_EQ(parasite.cycle_count() - before, uint64_t(expected));
	}

	// Reset (7 cycles) and the store (6) take 13 65C02 cycles: the ninth host access is the first whose read
	// of channel 4's status sees the byte, written during the cycles that precede it.
	bool seen = false;
	int access = 4;
	while(!seen && access < 20) {
		++access;
		seen = host_read(machine, 0xfee6) & 0x80;
	}
	EXPECT_TRUE(seen);
	EXPECT_EQ(access, 9);
	EXPECT_EQ(host_read(machine, 0xfee7), 0x77);

	for(uint16_t address = 0xfee0; address < 0xff00; ++address)
		EXPECT_EQ(machine.access_length(address), 1);
	for(uint16_t address = 0xfee8; address < 0xff00; ++address) {
		host_write(machine, address, 0x00);
		EXPECT_EQ(host_read(machine, address), 0xff) << address;
	}
	EXPECT_EQ(host_read(machine, 0xfee0), 0x41);

	auto plain = build(target_with(Tube::None), mos, {});
	auto &host_only = *plain.machine<false, Tube::None>();
	EXPECT_EQ(host_read(host_only, 0xfee0), 0xfe);
	EXPECT_EQ(host_read(host_only, 0xfee7), 0xff);
}

// The start-up beep goes from the host MOS through the system VIA's slow-bus latch to the sound chip; a
// second processor sits on the other side of the Tube and must change nothing of that path.
TEST(BBCMicroTube, TheSoundChipIsHeardWithEachSecondProcessor) {
	const std::vector<uint8_t> mos(16384, 0xea);
	for(const Tube tube : {Tube::None, Tube::WDC65C02, Tube::Z80}) {
		SCOPED_TRACE(testing::Message() << "tube " << int(tube));
		auto built = build(target_with(tube), mos, std::vector<uint8_t>(2048, 0x00));
		ASSERT_NE(built.handle, nullptr);
		with_machine(built, tube, false, [](auto &machine) {
			host_write(machine, 0xfe43, 0xff); // port A drives the sound chip's data lines
			host_write(machine, 0xfe42, 0x0f); // port B's low half addresses the latch
			host_write(machine, 0xfe4f, 0x90); // tone 0 at full volume
			host_write(machine, 0xfe40, 0x08); // latch bit 0 high, then low: the chip takes the byte
			host_write(machine, 0xfe40, 0x00);
			machine.run_for_cycles(Cycles(20'000));
			machine.flush_output(MachineTypes::TimedMachine::Output::Audio);
			machine.audio().queue.lock_flush();
			EXPECT_FALSE(machine.audio().sn76489.is_zero_level());
		});
	}
}

} // namespace
