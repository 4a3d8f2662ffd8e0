// The bus, one cycle at a time: wait states, paging, ports and the FILE device's trap.

#include "StandInFixture.hpp"

#include "machines/enterprise/Keyboard.hpp"

#include <set>

using namespace EnterpriseTest;
using Op = CPU::Z80::MachineCycle;

namespace {

template <typename MachineT> struct Bus {
	MachineT &machine;
	uint16_t address = 0;
	uint8_t value = 0;

	int cycle(Op::Operation operation, uint16_t where, uint8_t data = 0, int length = 2) {
		Op cycle;
		cycle.operation = operation;
		cycle.length = HalfCycles(length);
		address = where;
		value = data;
		cycle.address = &address;
		cycle.value = &value;
		return int(machine.perform_bus_cycle(cycle).as_integral());
	}
	uint8_t in(uint16_t port) {
		cycle(Op::PortRead, port);
		return value;
	}
	void out(uint16_t port, uint8_t data) { cycle(Op::PortWrite, port, data); }
	uint8_t read(uint16_t where) {
		cycle(Op::MemoryRead, where);
		return value;
	}
};
// Spelt out for clang 14, which does not deduce an aggregate's arguments.
template <typename MachineT> Bus(MachineT &) -> Bus<MachineT>;

} // namespace

TEST(EnterpriseBus, MemoryWaitStates) {
	REQUIRE_STANDIN();
	StandIn<> standin;
	Bus bus{*standin.machine};

	// (value written to 0xbf, wait on an opcode fetch's start, wait on a memory read's start).
	struct Case {
		int port_bf;
		int fetch, read;
	};
	for(const Case c :
	    {Case{-1, 2, 2}, Case{0x04, 2, 0}, Case{0x08, 0, 0}, Case{0x0c, 0, 0}, Case{0x02, 4, 4}, Case{0x06, 4, 0}}) {
		SCOPED_TRACE(c.port_bf);
		if(c.port_bf >= 0) bus.out(0xbf, uint8_t(c.port_bf));
		EXPECT_EQ(bus.cycle(Op::OpcodeFetchStart, 0x0000), c.fetch);
		EXPECT_EQ(bus.cycle(Op::MemoryReadStart, 0x0000), c.read);
		EXPECT_EQ(bus.cycle(Op::MemoryWriteStart, 0x8000), c.read);
		EXPECT_EQ(bus.cycle(Op::PortRead, 0x00b0), 0);
	}

	// Video RAM waits for Nick only, whatever the mode, and never more than a column.
	bus.out(0xbf, 0x00);
	bus.out(0xb1, 0xfc);
	EXPECT_EQ(bus.cycle(Op::MemoryReadStart, 0x4000), 0);
	std::set<int> waits;
	for(int k = 0; k < 40; ++k) {
		bus.cycle(Op::MemoryRead, 0x0000, 0, 1 + k % 13); // Time elsewhere moves Nick on.
		const int wait = bus.cycle(Op::MemoryRead, 0x4000, 0, 0);
		waits.insert(wait);
		EXPECT_LE(wait, 11);
		// After its wait the access falls in the processor's slot: an immediate second one waits at most
		// the rounding of a Nick cycle.
		EXPECT_LE(bus.cycle(Op::MemoryRead, 0x4000, 0, 0), 1);
	}
	EXPECT_GT(waits.size(), 5u);
	EXPECT_TRUE(waits.contains(0));
	// Page 0xf8 on the Enterprise 128 is RAM without Nick.
	bus.out(0xb1, 0xf8);
	EXPECT_EQ(bus.cycle(Op::MemoryRead, 0x4000, 0, 3), 0);
}

TEST(EnterpriseBus, PagingAndPorts) {
	REQUIRE_STANDIN();
	StandIn<Target::Model::Enterprise64> standin;
	Bus bus{*standin.machine};

	// Page registers read back whatever was written, on any high byte.
	bus.out(0x12b1, 0x05);
	EXPECT_EQ(bus.in(0x00b1), 0x05);
	EXPECT_EQ(bus.read(0x4000), 0xff); // Nothing there.
	bus.cycle(Op::MemoryWrite, 0x4000, 0x12);
	EXPECT_EQ(bus.read(0x4000), 0xff);

	// ROM ignores writes; RAM keeps them. The 64 has no page 0xfb.
	const uint8_t rom_byte = bus.read(0x0000);
	bus.cycle(Op::MemoryWrite, 0x0000, uint8_t(~rom_byte));
	EXPECT_EQ(bus.read(0x0000), rom_byte);
	bus.out(0xb2, 0xfd);
	bus.cycle(Op::MemoryWrite, 0x8123, 0x77);
	EXPECT_EQ(standin.video()[0x4123], 0x77);
	bus.out(0xb2, 0xfb);
	EXPECT_EQ(bus.read(0x8123), 0xff);
	EXPECT_EQ(bus.in(0xb2), 0xfb);

	// Undecoded ports, a keyboard row beyond the ninth, the EXDos ports without EXDos.
	for(const uint16_t port : {0xa0, 0xaf, 0xb6, 0xb7, 0xbf, 0x10, 0x18, 0x00})
		EXPECT_EQ(bus.in(port), 0xff) << port;
	bus.out(0xb5, 0x0c);
	EXPECT_EQ(bus.in(0xb5), 0xff);

	// A key press shows in its row, active low.
	standin.machine->set_key_state(Enterprise::KeySpace, true);
	bus.out(0xb5, 0x08);
	EXPECT_EQ(bus.in(0xb5), 0xbf);
	standin.machine->set_key_state(0x0f01, true); // A row that does not exist changes nothing.
	standin.machine->clear_all_keys();
	EXPECT_EQ(bus.in(0xb5), 0xff);

	// The interrupt acknowledge reads 0xff; writing 0xff to 0xb4 clears every latch.
	EXPECT_EQ((bus.cycle(Op::InterruptAcknowledge, 0), bus.value), 0xff);
	bus.out(0xb4, 0xff);
	EXPECT_EQ(standin.machine->interrupt_latches(), 0);
}

TEST(EnterpriseBus, FileDeviceTrapsOnlyInSlotThree) {
	REQUIRE_STANDIN();
	StandIn<> standin;
	Bus bus{*standin.machine};
	auto &z80 = standin.machine->processor();

	// Fifteen trap sequences in the device's ROM, each patched to its function number and three NOPs.
	EXPECT_EQ(standin.machine->host_fs_traps().size(), 15u);
	EXPECT_TRUE(standin.machine->host_fs_traps().contains(0xc084));

	// In slot 1 the patched bytes are plain code: the special-function trap's byte is its number.
	bus.out(0xb1, 0x40);
	z80.set_register_value(CPU::Z80::Register::A, 0x07);
	bus.cycle(Op::OpcodeFetch, 0x4084);
	EXPECT_EQ(bus.value, 0x0b);
	EXPECT_EQ(bus.read(0x4085), 0x00);
	EXPECT_EQ(z80.get_register_value(CPU::Z80::Register::A), 0x07);

	// In slot 3 the fetch calls the device, which answers in A, and the processor sees a NOP.
	bus.out(0xb3, 0x40);
	bus.cycle(Op::OpcodeFetch, 0xc084);
	EXPECT_EQ(bus.value, 0x00);
	EXPECT_EQ(z80.get_register_value(CPU::Z80::Register::A), 0xea);
}

TEST(EnterpriseKeyboard, HostKeysAndCharacters) {
	using Key = Inputs::Keyboard::Key;
	const Enterprise::KeyboardMapper mapper;
	constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	for(const auto &[key, code] : {
	        std::pair{Key::Keypad1, uint16_t(0x0480)},
	        std::pair{Key::F1, uint16_t(0x0480)},
	        std::pair{Key::Keypad7, uint16_t(0x0420)},
	        std::pair{Key::RightControl, uint16_t(0x0180)},
	        std::pair{Key::RightAlt, uint16_t(0x0780)},
	        std::pair{Key::RightShift, uint16_t(0x0820)},
	        std::pair{Key::Equals, uint16_t(0x0520)},
	        std::pair{Key::Keypad9, None},
	        std::pair{Key::Keypad0, None},
	        std::pair{Key::F9, None},
	        std::pair{Key::Home, None},
	        std::pair{Key::Help, None},
	    }) {
		EXPECT_EQ(mapper.mapped_key_for_key(key), code) << int(key);
	}

	const Enterprise::CharacterMapper characters;
	using Keys = std::vector<uint16_t>;
	const auto keys = [&](char32_t c) {
		const auto sequence = characters.sequence_for(c);
		return Keys(sequence.begin(), sequence.end());
	};
	EXPECT_EQ(keys(U'a'), Keys({0x0140}));
	EXPECT_EQ(keys(U'A'), Keys({0x0080, 0x0140}));
	EXPECT_EQ(keys(U'\n'), Keys({0x0740}));
	EXPECT_EQ(keys(U'\r'), Keys({0x0740}));
	EXPECT_EQ(keys(U'~'), Keys({0x0080, 0x0520}));
	EXPECT_EQ(keys(U'@'), Keys({0x0908}));
	EXPECT_EQ(keys(U'\u00a3'), Keys({0x0080, 0x0320}));
	EXPECT_TRUE(keys(U'#').empty());
	EXPECT_TRUE(keys(0x7f).empty());
}
