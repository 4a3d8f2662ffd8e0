// Tape loading on the MO machines: a small system ROM, written here as 6809 bytes, whose bit routine
// polls the cassette port at 0xF168 as the real ROM's does, loads a block from a K7 tape built in the
// test, with and without the fast loader; and the two loaders on their own, against a plain 64 KB memory.

#include "machines/thomsonmo/ConcreteMachine.hpp"

#include "../../TemporaryDirectory.hpp"
#include "ThomsonROMs.hpp"
#include "storage/tape/formats/K7.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using MO5 = Thomson::MO::ConcreteMachine<false, false>;

// The test ROM: 16 KB at 0xC000, code at 0xF000 and the bit routine at 0xF165. Direct page 0x20:
// 0x44 the level last seen on the port, 0x45 the byte being assembled, 0x46 bytes left, 0x47 the
// running sum, 0x48 bits left. The block goes to 0x2100 (type, length, data, checksum); 0x20F0 gets
// the sum (0 if intact) and 0x20F1 counts blocks.
std::vector<uint8_t> tape_test_rom() {
	std::vector<uint8_t> rom = ThomsonROMs::system_rom({
	    0x10, 0xce, 0x9f, 0xf0, // F000 LDS #$9FF0
	    0x86, 0x20,             // F004 LDA #$20
	    0x1f, 0x8b,             // F006 TFR A,DP
	    0x86, 0x34,             // F008 LDA #$34
	    0xb7, 0xa7, 0xc2,       // F00A STA $A7C2    CRA: port register; CA2 low starts the motor
	    0xb6, 0xa7, 0xc0,       // F00D LDA $A7C0
	    0x97, 0x44,             // F010 STA <$44     the level before the first bit
	                            // SYNC:
	    0xbd, 0xf1, 0x65,       // F012 JSR BIT
	    0x96, 0x45,             // F015 LDA <$45
	    0x81, 0x3c,             // F017 CMPA #$3C
	    0x26, 0xf7,             // F019 BNE SYNC
	    0x8d, 0x35,             // F01B BSR BYTE
	    0x81, 0x5a,             // F01D CMPA #$5A
	    0x26, 0xf1,             // F01F BNE SYNC
	    0x8d, 0x2f,             // F021 BSR BYTE
	    0xb7, 0x21, 0x00,       // F023 STA $2100    type
	    0x8d, 0x2a,             // F026 BSR BYTE
	    0xb7, 0x21, 0x01,       // F028 STA $2101    length, counting itself and the type
	    0x80, 0x02,             // F02B SUBA #2
	    0x97, 0x46,             // F02D STA <$46
	    0x0f, 0x47,             // F02F CLR <$47
	    0x8e, 0x21, 0x02,       // F031 LDX #$2102
	                            // DATA:
	    0x0d, 0x46,             // F034 TST <$46
	    0x27, 0x0c,             // F036 BEQ CHECK
	    0x8d, 0x18,             // F038 BSR BYTE
	    0xa7, 0x80,             // F03A STA ,X+
	    0x9b, 0x47,             // F03C ADDA <$47
	    0x97, 0x47,             // F03E STA <$47
	    0x0a, 0x46,             // F040 DEC <$46
	    0x20, 0xf0,             // F042 BRA DATA
	                            // CHECK:
	    0x8d, 0x0c,             // F044 BSR BYTE
	    0xa7, 0x80,             // F046 STA ,X+
	    0x9b, 0x47,             // F048 ADDA <$47
	    0xb7, 0x20, 0xf0,       // F04A STA $20F0
	    0x7c, 0x20, 0xf1,       // F04D INC $20F1
	    0x20, 0xc0,             // F050 BRA SYNC
	                            // BYTE:
	    0x86, 0x08,             // F052 LDA #8
	    0x97, 0x48,             // F054 STA <$48
	    0xbd, 0xf1, 0x65,       // F056 JSR BIT
	    0x0a, 0x48,             // F059 DEC <$48
	    0x26, 0xf9,             // F05B BNE F056
	    0x96, 0x45,             // F05D LDA <$45
	    0x39,                   // F05F RTS
	});

	// A bit starts with a change of level; one bit length (555 us) later the level is back where it
	// was for a 1 and still changed for a 0.
	const std::vector<uint8_t> bit = {
	    0xce, 0xa7, 0xc0, // F165 LDU #$A7C0
	    0xa6, 0xc4,       // F168 LDA ,U       the poll the fast loader traps
	    0x98, 0x44,       // F16A EORA <$44
	    0x2a, 0xfa,       // F16C BPL F168
	    0xc6, 0x6a,       // F16E LDB #106
	    0x5a,             // F170 DECB
	    0x26, 0xfd,       // F171 BNE F170
	    0xa6, 0xc4,       // F173 LDA ,U
	    0x98, 0x44,       // F175 EORA <$44
	    0x2b, 0x07,       // F177 BMI ZERO
	    0x1a, 0x01,       // F179 ORCC #$01
	    0x09, 0x45,       // F17B ROL <$45
	    0x86, 0xff,       // F17D LDA #$FF
	    0x39,             // F17F RTS
	                      // ZERO:
	    0x03, 0x44,       // F180 COM <$44
	    0x1c, 0xfe,       // F182 ANDCC #$FE
	    0x09, 0x45,       // F184 ROL <$45
	    0x4f,             // F186 CLRA
	    0x39,             // F187 RTS
	};
	std::copy(bit.begin(), bit.end(), rom.begin() + 0x3165);
	return rom;
}

const std::string Payload = "A BLOCK FROM THE TAPE";

// One data block as the K7 file holds it: lead-in, sync, type, length, data, checksum.
std::vector<uint8_t> k7_block() {
	std::vector<uint8_t> bytes(16, 0x01);
	for(const uint8_t byte : {uint8_t(0x3c), uint8_t(0x5a), uint8_t(0x01), uint8_t(Payload.size() + 2)})
		bytes.push_back(byte);
	uint8_t sum = 0;
	for(const char c : Payload) {
		bytes.push_back(uint8_t(c));
		sum = uint8_t(sum + uint8_t(c));
	}
	bytes.push_back(uint8_t(-sum));
	return bytes;
}

std::shared_ptr<Storage::Tape::Tape> tape(const TemporaryDirectory &directory, const std::vector<uint8_t> &bytes) {
	return std::make_shared<Storage::Tape::K7>(directory.write("tape.k7", bytes).string());
}

void set_fast_loading(MO5 &machine, bool enabled) {
	auto options = machine.get_options();
	dynamic_cast<Thomson::MO::Machine::Options &>(*options).quick_load = enabled;
	machine.set_options(options);
}

// Runs in hundredths of a second until the ROM has read a block; returns how many it took. RAM
// powers up holding anything, so the block count starts cleared.
int hundredths_to_load(MO5 &machine, int limit) {
	machine.memory_map().write(0x20f1, 0);
	for(int hundredth = 1; hundredth <= limit; hundredth++) {
		machine.run_for(0.01);
		if(machine.memory_map().read(0x20f1)) return hundredth;
	}
	return -1;
}

// A flat 64 KB with per-page mapping, for the loaders on their own.
struct FlatMemory {
	std::vector<uint8_t> bytes = std::vector<uint8_t>(65536, 0);
	std::array<bool, 16> readable, writable;
	FlatMemory() {
		readable.fill(true);
		writable.fill(true);
	}
	const uint8_t *read_pointer(uint16_t address) const { return readable[address >> 12] ? &bytes[address] : nullptr; }
	uint8_t *write_pointer(uint16_t address) { return writable[address >> 12] ? &bytes[address] : nullptr; }
	void place(uint16_t address, const std::vector<uint8_t> &code) {
		for(const uint8_t byte : code)
			bytes[address++] = byte;
	}
};

using Trap = Thomson::FastLoader::Trap<FlatMemory>;
using Bactron = Thomson::FastLoader::LoricielsBactron<FlatMemory>;
using Action = Thomson::FastLoader::Action;

const std::vector<uint8_t> BactronFirstForm = {0x8d, 0x1b, 0x2a, 0xfc, 0x8e, 0x00, 0x41, 0x8d, 0x0e, 0x8d, 0x12};

// A player with the motor running on a tape of ten 0x01 bytes (the K7 lead-in) and then these.
struct Deck {
	TemporaryDirectory directory;
	Storage::Tape::BinaryTapePlayer player{1'000'000};
	explicit Deck(const std::vector<uint8_t> &bytes) {
		player.set_tape(tape(directory, bytes), TargetPlatform::ThomsonMO);
		player.set_motor_control(true);
	}
	Storage::Tape::TapeSerialiser &serialiser() { return *player.get_serialiser(); }
};

} // namespace

TEST(ThomsonTapeLoading, TheROMRoutineLoadsABlockAtBothSpeeds) {
	TemporaryDirectory directory;
	const auto bytes = k7_block();
	int hundredths[2]{};
	for(const bool fast : {false, true}) {
		SCOPED_TRACE(fast ? "fast" : "normal speed");
		MO5 machine(ThomsonROMs::mo5(), ThomsonROMs::rom_fetcher(tape_test_rom()));
		set_fast_loading(machine, fast);
		machine.tape_player().set_tape(tape(directory, bytes), TargetPlatform::ThomsonMO);

		hundredths[fast] = hundredths_to_load(machine, 200);
		ASSERT_GT(hundredths[fast], 0) << "no block";
		EXPECT_TRUE(machine.tape_player().get_motor_control());
		EXPECT_EQ(machine.memory_map().read(0x20f0), 0) << "checksum";
		EXPECT_EQ(machine.memory_map().read(0x2100), 0x01);
		EXPECT_EQ(machine.memory_map().read(0x2101), Payload.size() + 2);
		for(size_t c = 0; c < Payload.size(); c++)
			EXPECT_EQ(machine.memory_map().read(uint16_t(0x2102 + c)), uint8_t(Payload[c])) << c;
		EXPECT_EQ(machine.fast_loader().address().has_value(), fast);

		// Past the end of the tape the routine waits on silence: the machine keeps running, the tape
		// stays where it ended and the trap stays set.
		machine.run_for(2.0);
		EXPECT_EQ(machine.memory_map().read(0x20f1), 1);
		EXPECT_TRUE(machine.tape_player().is_at_end());
		if(fast) {
			EXPECT_EQ(machine.fast_loader().address(), 0xf168);
			EXPECT_TRUE(machine.fast_loader().has_loader());
		}
	}
	// About thirty bytes of 8 bits of 0.83 ms at normal speed; a few dozen cycles a bit when fast.
	EXPECT_GE(hundredths[false], 25);
	EXPECT_LE(hundredths[true], 5);
}

TEST(ThomsonTapeLoading, TheFastLoaderIsInertWithTheOptionOffOrNoTape) {
	TemporaryDirectory directory;
	MO5 machine(ThomsonROMs::mo5(), ThomsonROMs::rom_fetcher(tape_test_rom()));
	machine.tape_player().set_tape(tape(directory, k7_block()), TargetPlatform::ThomsonMO);
	machine.memory_map().write(0x20f1, 0);
	machine.run_for(0.002);
	ASSERT_EQ(machine.fast_loader().address(), 0xf168) << "armed by the poll";

	// Option off: the ROM's own routine runs, at its own pace; the trap stays set.
	set_fast_loading(machine, false);
	machine.run_for(0.05);
	EXPECT_EQ(machine.memory_map().read(0x20f1), 0);
	EXPECT_EQ(machine.fast_loader().address(), 0xf168);

	// Without a tape nothing fires either, and the armed trap outlives the tape.
	machine.tape_player().set_tape(nullptr, TargetPlatform::ThomsonMO);
	set_fast_loading(machine, true);
	machine.run_for(0.05);
	EXPECT_EQ(machine.memory_map().read(0x20f1), 0);
	EXPECT_EQ(machine.fast_loader().address(), 0xf168);
}

TEST(ThomsonTapeLoading, ArmingByProgramCounter) {
	FlatMemory memory;
	// Bactron's signature around its port read, at each place the title puts it.
	struct Case {
		uint16_t pc;
		std::optional<uint16_t> trap;
	};
	for(const auto &[pc, trap] : std::vector<Case>{{0x3459, 0x343a},
	                                               {0x35cc, 0x35ad},
	                                               {0x402b, 0x400c},
	                                               {0x5f65, 0x5f48},
	                                               {0x5f66, 0x5f49},
	                                               {0x9d76, 0x9d59},
	                                               {0x1234, std::nullopt}}) {
		SCOPED_TRACE(pc);
		memory.place(uint16_t(pc - 2), std::vector<uint8_t>(Bactron::Signature.begin(), Bactron::Signature.end()));
		EXPECT_EQ(Bactron::find_trap(pc, memory), trap);
		memory.bytes[uint16_t(pc + 16)] ^= 1;
		EXPECT_EQ(Bactron::find_trap(pc, memory), std::nullopt) << "one byte off";
	}
	// The signature can't start below zero; an unmapped page is a mismatch.
	memory.place(0xfffe, {0xa6, 0xc4});
	memory.place(0x0000, std::vector<uint8_t>(Bactron::Signature.begin() + 2, Bactron::Signature.end()));
	for(uint16_t pc = 0; pc < 3; pc++)
		EXPECT_EQ(Bactron::find_trap(pc, memory), std::nullopt);
	memory.place(0x5f63, std::vector<uint8_t>(Bactron::Signature.begin(), Bactron::Signature.end()));
	memory.readable[5] = false;
	EXPECT_EQ(Bactron::find_trap(0x5f65, memory), std::nullopt);
	memory.readable[5] = true;

	// The ROM's polls replace a title loader; an unknown PC leaves whatever is armed.
	Trap trap;
	EXPECT_FALSE(trap.address());
	trap.observe_port_read(0x5f65, memory);
	EXPECT_EQ(trap.address(), 0x5f48);
	trap.observe_port_read(0xf16a, memory);
	EXPECT_EQ(trap.address(), 0xf168);
	trap.observe_port_read(0x1234, memory);
	EXPECT_EQ(trap.address(), 0xf168);
	trap.observe_port_read(0xf3ff, memory);
	EXPECT_EQ(trap.address(), 0xf3fd);
	EXPECT_TRUE(trap.has_loader());
}

TEST(ThomsonTapeLoading, ROMLoaderDecodesBitsIntoTheRoutinesVariables) {
	Deck deck({0x01});
	FlatMemory memory;
	CPU::MC6809::Registers registers;
	registers.dp = 0x20;
	registers.set_cc(0x5a);

	Trap trap;
	trap.observe_port_read(0xf16a, memory);

	// Other code at the trap: it runs, and the loader stays.
	EXPECT_EQ(trap.perform(0xf168, memory, registers, deck.player, deck.serialiser()), Action::None);
	EXPECT_TRUE(trap.has_loader());
	memory.place(0xf168, {0xa6, 0xc4});

	// The player is timing the lead-in's first bit; the next is a 0 starting high, so the level
	// before it is low. Then 0000001 0: each 0 flips the level, a 1 leaves it.
	memory.bytes[0x2044] = 0x80;
	const auto delay = deck.player.get_cycles_until_next_event();
	for(int bit = 0; bit < 8; bit++) {
		const auto offset = deck.serialiser().get_offset();
		EXPECT_EQ(trap.perform(0xf168, memory, registers, deck.player, deck.serialiser()), Action::RTS);
		EXPECT_GT(deck.serialiser().get_offset(), offset);
		EXPECT_EQ(registers.a(), bit == 6 ? 0xff : 0x00) << bit;
		EXPECT_EQ(registers.cc(), 0x5a) << "condition codes untouched";
	}
	EXPECT_EQ(memory.bytes[0x2045], 0x02);
	EXPECT_EQ(memory.bytes[0x2044], 0x7f);
	EXPECT_EQ(deck.player.get_cycles_until_next_event(), delay + 8 * 200);

	// Variables where nothing can be written: no change anywhere.
	memory.writable[2] = false;
	const auto offset = deck.serialiser().get_offset();
	EXPECT_EQ(trap.perform(0xf168, memory, registers, deck.player, deck.serialiser()), Action::None);
	EXPECT_EQ(deck.serialiser().get_offset(), offset);
	memory.writable[2] = true;

	// At the end of the tape there is no bit: the tape stays put, the routine runs, the loader stays.
	deck.player.run_for(Cycles(1'000'000));
	ASSERT_TRUE(deck.player.is_at_end());
	const auto end = deck.serialiser().get_offset();
	EXPECT_EQ(trap.perform(0xf168, memory, registers, deck.player, deck.serialiser()), Action::None);
	EXPECT_EQ(deck.serialiser().get_offset(), end);
	EXPECT_TRUE(trap.has_loader());
}

TEST(ThomsonTapeLoading, BactronLoaderDecodesBitsAndGivesUpAtTheEndOfTheTape) {
	Deck deck({0x01});
	FlatMemory memory;
	CPU::MC6809::Registers registers;
	memory.place(0x343a, BactronFirstForm);
	memory.place(0x3457, std::vector<uint8_t>(Bactron::Signature.begin(), Bactron::Signature.end()));

	Trap trap;
	trap.observe_port_read(0x3459, memory);
	ASSERT_EQ(trap.address(), 0x343a);

	// Waiting for a high input skips the lead-in's first two bits; then 00000 1 00. A 1 complements A.
	memory.bytes[0x3394] = 0x00;
	for(int bit = 0; bit < 8; bit++) {
		registers.set_a(0x35);
		EXPECT_EQ(trap.perform(0x343a, memory, registers, deck.player, deck.serialiser()), Action::RTS);
		EXPECT_EQ(registers.a(), bit == 5 ? 0xca : 0x00) << bit;
	}
	EXPECT_EQ(memory.bytes[0x3395], 0x04);
	EXPECT_EQ(memory.bytes[0x3394], 0xff);

	// At the end only silence plays, which reads low: a wait for high returns instead of hanging.
	deck.player.run_for(Cycles(1'000'000));
	ASSERT_TRUE(deck.player.is_at_end());
	memory.bytes[0x3394] = 0x00;
	EXPECT_EQ(trap.perform(0x343a, memory, registers, deck.player, deck.serialiser()), Action::None);
	EXPECT_TRUE(trap.has_loader());

	// Once the routine's code has gone the loader leaves and the trap is clear.
	memory.bytes[0x343a] = 0x12;
	EXPECT_EQ(trap.perform(0x343a, memory, registers, deck.player, deck.serialiser()), Action::None);
	EXPECT_FALSE(trap.has_loader());
	EXPECT_FALSE(trap.address());
}
