// The CPC's board without its firmware: the factory and its ROM requests, port decoding (where one
// access may reach several devices), ROM and RAM paging, the interrupt acknowledge, the keyboard and
// joysticks, the key tables and the trap watcher.

#include "CPCFixture.hpp"

#include "machines/MachineForTarget.hpp"

using namespace CPCTest;

namespace {

// Images told apart by their fill: firmware 0x0f, BASIC 0xba, AMSDOS 0xad; `program` at the firmware's 0.
ROM::Map distinct_roms(const std::vector<uint8_t> &program = {}) {
	std::vector<uint8_t> firmware(16384, 0x0f);
	std::copy(program.begin(), program.end(), firmware.begin());
	const std::vector<uint8_t> basic(16384, 0xba), amsdos(16384, 0xad);
	return {
	    {ROM::Name::CPC464Firmware, firmware},
	    {ROM::Name::CPC664Firmware, firmware},
	    {ROM::Name::CPC6128Firmware, firmware},
	    {ROM::Name::CPC464BASIC, basic},
	    {ROM::Name::CPC664BASIC, basic},
	    {ROM::Name::CPC6128BASIC, basic},
	    {ROM::Name::AMSDOS, amsdos},
	};
}

template <typename M>
uint8_t cycle(M &machine, CPU::Z80::MachineCycle::Operation operation, uint16_t address, uint8_t value = 0xff) {
	CPU::Z80::MachineCycle bus_cycle;
	bus_cycle.operation = operation;
	bus_cycle.length = HalfCycles(6);
	bus_cycle.address = &address;
	bus_cycle.value = &value;
	machine.perform_bus_cycle(bus_cycle);
	return value;
}
template <typename M> void out(M &machine, uint16_t port, uint8_t value) {
	cycle(machine, CPU::Z80::MachineCycle::PortWrite, port, value);
}
template <typename M> uint8_t in(M &machine, uint16_t port) {
	return cycle(machine, CPU::Z80::MachineCycle::PortRead, port);
}
template <typename M> void write(M &machine, uint16_t address, uint8_t value) {
	cycle(machine, CPU::Z80::MachineCycle::MemoryWrite, address, value);
}

} // namespace

TEST(CPCBus, FactoryRequestsEachModelsROMs) {
	using TargetModel = Analyser::Static::AmstradCPC::Target::Model;
	struct Case {
		TargetModel model;
		std::vector<ROM::Name> required;
	};
	const std::vector<Case> cases = {
	    {TargetModel::CPC464, {ROM::Name::CPC464Firmware, ROM::Name::CPC464BASIC}},
	    {TargetModel::CPC664, {ROM::Name::CPC664Firmware, ROM::Name::CPC664BASIC, ROM::Name::AMSDOS}},
	    {TargetModel::CPC6128, {ROM::Name::CPC6128Firmware, ROM::Name::CPC6128BASIC, ROM::Name::AMSDOS}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.model));
		Analyser::Static::AmstradCPC::Target target;
		target.model = test.model;

		Machine::Error error = Machine::Error::None;
		const auto all = distinct_roms();
		auto built = Machine::create_for_target(
		    &target, [&](const ROM::Request &) { return all; }, &error);
		ASSERT_NE(built, nullptr);
		EXPECT_NE(built->timed_machine(), nullptr);
		EXPECT_NE(built->keyboard_machine(), nullptr);
		EXPECT_NE(built->joystick_machine(), nullptr);
		EXPECT_NE(built->media_target(), nullptr);

		// Any one required image missing fails the build; AMSDOS is not asked of a 464.
		for(const auto missing : test.required) {
			auto roms = all;
			roms.erase(missing);
			EXPECT_EQ(Machine::create_for_target(
			              &target, [&](const ROM::Request &) { return roms; }, &error),
			          nullptr);
			EXPECT_EQ(error, Machine::Error::MissingROMs);
		}
		if(test.model == TargetModel::CPC464) {
			auto roms = all;
			roms.erase(ROM::Name::AMSDOS);
			EXPECT_NE(Machine::create_for_target(
			              &target, [&](const ROM::Request &) { return roms; }, &error),
			          nullptr);
		}
	}
}

TEST(CPCBus, PortsAndPaging) {
	const auto roms = distinct_roms();
	const auto fetch = [&](const ROM::Request &) { return roms; };
	auto cpc6128 = make_machine<true>(Model::CPC6128, fetch);
	auto &m = *cpc6128;

	// At power-on: firmware low, BASIC high, RAM between.
	EXPECT_EQ(m.peek(0x0000), 0x0f);
	EXPECT_EQ(m.peek(0xc000), 0xba);
	write(m, 0x4000, 0x41);
	EXPECT_EQ(m.ram()[0x4000], 0x41);

	// Writes where a ROM is read land in the RAM beneath it.
	write(m, 0x0000, 0x5a);
	EXPECT_EQ(m.peek(0x0000), 0x0f);
	EXPECT_EQ(m.ram()[0x0000], 0x5a);

	// The gate array's mode register switches both ROMs off; 0x7f8d reaches nothing else.
	m.crtc().select_register(0);
	out(m, 0x7f8d, 0x8d);
	EXPECT_EQ(m.peek(0x0000), 0x5a);
	EXPECT_EQ(m.crtc().selected_register(), 0);

	// The upper ROM select, while the upper ROM is off, waits for it to come back on.
	out(m, 0xdf00, 7);
	EXPECT_NE(m.peek(0xc000), 0xad);
	out(m, 0x7f00, 0x80);
	EXPECT_EQ(m.peek(0xc000), 0xad);
	EXPECT_EQ(m.peek(0x0000), 0x0f);
	out(m, 0xdf00, 0);
	EXPECT_EQ(m.peek(0xc000), 0xba);

	// CRTC: select at 0xbc00, write at 0xbd00, read at 0xbf00; 0xbe00 reads nothing.
	out(m, 0xbc00, 12);
	out(m, 0xbd00, 0xff);
	EXPECT_EQ(in(m, 0xbf00), 0x3f);
	EXPECT_EQ(in(m, 0xbe00), 0xff);

	// A RAM configuration moves page 0's writes while its reads stay on the enabled ROM.
	out(m, 0x7f00, 0xc2); // blocks 4, 5, 6, 7
	write(m, 0x0000, 0x44);
	EXPECT_EQ(m.ram()[4 * 0x4000], 0x44);
	EXPECT_EQ(m.peek(0x0000), 0x0f);
	write(m, 0x4000, 0x55);
	EXPECT_EQ(m.ram()[5 * 0x4000], 0x55);

	// A read of a gate array port writes 0xff to it: on the 6128, RAM configuration 7.
	in(m, 0x7f00);
	write(m, 0x4000, 0x77);
	EXPECT_EQ(m.ram()[7 * 0x4000], 0x77);
	EXPECT_EQ(m.ram()[0x0000], 0x5a);

	// An acknowledge answers 0xff and lowers the request at once.
	// (Horizontal syncs need a programmed CRTC.)
	for(const auto &[reg, value] : std::vector<std::pair<uint8_t, uint8_t>>{{0, 63}, {2, 46}, {3, 0x8e}}) {
		out(m, 0xbc00, reg);
		out(m, 0xbd00, value);
	}
	for(int t = 0; t < 20000 && !m.interrupt_counter().get_request(); ++t)
		m.run_for_cycles(Cycles(4));
	ASSERT_TRUE(m.interrupt_counter().get_request());
	EXPECT_EQ(cycle(m, CPU::Z80::MachineCycle::InterruptAcknowledge, 0x0038, 0x00), 0xff);
	EXPECT_FALSE(m.interrupt_counter().get_request());

	// The 464 has neither the ROM select nor the RAM configurations.
	auto cpc464 = make_machine<false>(Model::CPC464, fetch);
	out(*cpc464, 0xdf00, 7);
	EXPECT_EQ(cpc464->peek(0xc000), 0xba);
	out(*cpc464, 0x7f00, 0xc2);
	write(*cpc464, 0x4000, 0x66);
	EXPECT_EQ(cpc464->ram()[1 * 0x4000], 0x66);

	// Port 0x0000 reaches the ROM select, the CRTC's register select and the PPI's port A.
	out(m, 0x0000, 7);
	EXPECT_EQ(m.crtc().selected_register(), 7);
	out(m, 0x7f00, 0x80);
	EXPECT_EQ(m.peek(0xc000), 0xad);
}

TEST(CPCBus, KeyboardAndJoysticksThroughThePPIAndAY) {
	auto machine = make_machine<false>(Model::CPC464, [](const ROM::Request &) { return distinct_roms(); });
	auto &m = *machine;

	// As the firmware scans: latch AY register 14, make port A an input, select a line and read it.
	const auto read_line = [&](uint8_t line) {
		out(m, 0xf700, 0x82);                 // port A out, B in, C out
		out(m, 0xf400, 14);                   // register 14
		out(m, 0xf600, 0xc0);                 // latch address
		out(m, 0xf600, 0x00);                 // inactive
		out(m, 0xf700, 0x92);                 // port A in
		out(m, 0xf600, uint8_t(0x40 | line)); // read, with the line
		const uint8_t value = in(m, 0xf400);
		out(m, 0xf600, 0x00);
		return value;
	};

	EXPECT_EQ(read_line(5), 0xff);
	m.set_key_state(AmstradCPC::key(5, 7), true); // space
	EXPECT_EQ(read_line(5), 0x7f);
	EXPECT_EQ(read_line(12), 0xff);

	// The second joystick shares line 6; the first is line 9 and goes with clear_all_keys.
	using Input = Inputs::Joystick::Input;
	m.get_joysticks()[1]->set_input(Input(Input::Up), true);
	m.get_joysticks()[0]->set_input(Input(Input::Fire, 1), true);
	EXPECT_EQ(read_line(6), 0xfe);
	EXPECT_EQ(read_line(9), 0xdf);
	m.clear_all_keys();
	EXPECT_EQ(read_line(5), 0xff);
	EXPECT_EQ(read_line(6), 0xfe);
	EXPECT_EQ(read_line(9), 0xff);

	// Port B: the fixed links high, bit 0 vertical sync, bit 7 the tape (silent without one).
	out(m, 0xf700, 0x82);
	EXPECT_EQ(in(m, 0xf500) & 0xfe, 0x7e);
}

TEST(CPCBus, KeyTables) {
	const AmstradCPC::KeyboardMapper mapper;
	using Key = Inputs::Keyboard::Key;
	for(const auto key : {Key::LeftAlt, Key::RightMeta, Key::LeftControl}) {
		EXPECT_EQ(mapper.mapped_key_for_key(key), AmstradCPC::KeyControl);
	}
	EXPECT_EQ(mapper.mapped_key_for_key(Key::F1), mapper.mapped_key_for_key(Key::Keypad1));
	EXPECT_EQ(mapper.mapped_key_for_key(Key::Backspace), AmstradCPC::key(9, 7));
	for(const auto key : {Key::Delete, Key::Help, Key::Insert}) {
		EXPECT_EQ(mapper.mapped_key_for_key(key), MachineTypes::MappedKeyboardMachine::KeyNotMapped);
	}

	const AmstradCPC::CharacterMapper characters;
	const auto shifted_h = characters.sequence_for(U'H');
	ASSERT_EQ(shifted_h.size(), 2u);
	EXPECT_EQ(shifted_h[0], AmstradCPC::KeyShift);
	EXPECT_EQ(shifted_h[1], AmstradCPC::key(5, 4));
	EXPECT_FALSE(characters.pause_after_key(AmstradCPC::KeyShift));
	EXPECT_FALSE(characters.pause_after_key(AmstradCPC::KeyControl));
	EXPECT_TRUE(characters.pause_after_key(AmstradCPC::key(5, 4)));
	EXPECT_EQ(characters.sequence_for(U'e').size(), 1u);
	for(const char32_t refused : {U'~', U'`'})
		EXPECT_TRUE(characters.sequence_for(refused).empty());
	// The caret is the CPC's character 0x5E, the arrow on the key beside minus; tab has its own key.
	EXPECT_EQ(characters.sequence_for(U'^').size(), 1u);
	EXPECT_EQ(characters.sequence_for(U'\t').size(), 1u);
	EXPECT_EQ(characters.sequence_for(U'\u00a3').size(), 2u);
}

TEST(CPCBus, TrapWatcherReportsEDTraps) {
	struct Recorder final : AmstradCPC::Machine::TrapDelegate {
		virtual ~Recorder() = default;
		std::vector<uint16_t> codes;
		void did_catch_trap(uint16_t code) override { codes.push_back(code); }
	} recorder;

	// ED 00 ED 01 is a trap; ED 40 ED 00 is not (0x40 is a real instruction's); ED FF alone is one.
	const std::vector<uint8_t> program = {0xed, 0x00, 0xed, 0x01, 0xed, 0x40, 0xed, 0x00, 0x00, 0xed, 0xff, 0x18, 0xfe};
	Analyser::Static::AmstradCPC::Target target;
	target.model = Model::CPC464;
	AmstradCPC::ConcreteMachine<false, true> machine(target,
	                                                 [&](const ROM::Request &) { return distinct_roms(program); });
	machine.set_trap_delegate(&recorder);
	machine.run_for(0.001);
	EXPECT_EQ(recorder.codes, (std::vector<uint16_t>{0x0100, 0xffff}));
}
