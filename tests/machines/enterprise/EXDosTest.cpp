// The EXDos card: its control and status registers, and its controller's clock as the machine feeds it.

#include "StandInFixture.hpp"

#include "machines/enterprise/EXDos.hpp"

using Enterprise::EXDos;

TEST(EXDos, ControlRegisterSelectsDriveSideDensityAndLatch) {
	EXDos exdos;
	EXPECT_EQ(exdos.get_control_register() & 0x7d, 0x00); // Nothing selected, nothing latched, no request.

	// The lowest set bit selects.
	exdos.set_control_register(0x1c);
	EXPECT_EQ(&exdos.get_drive(), &exdos.get_drive(2));

	// A disk sets the change latch; only a write with bit 6 clears it.
	exdos.set_disk(nullptr, 0);
	EXPECT_EQ(exdos.get_control_register() & 0x40, 0x40);
	exdos.set_control_register(0x01);
	EXPECT_EQ(exdos.get_control_register() & 0x40, 0x40);
	exdos.set_control_register(0x41);
	EXPECT_EQ(exdos.get_control_register() & 0x40, 0x00);
	EXPECT_EQ(&exdos.get_drive(), &exdos.get_drive(0));

	// The motor follows the selection: a restore starts drive 0's; selecting drive 1 moves it there.
	exdos.write(0, 0x00);
	ASSERT_TRUE(exdos.get_drive(0).get_motor_on());
	exdos.set_control_register(0x02);
	EXPECT_TRUE(exdos.get_drive(1).get_motor_on());
	EXPECT_FALSE(exdos.get_drive(0).get_motor_on());
	EXPECT_EQ(exdos.get_control_register() & 0x3c, 0x00);
}

TEST(EXDos, ControllerRunsAtEightMegahertz) {
	REQUIRE_STANDIN();
	EnterpriseTest::StandIn<EnterpriseTest::Target::Model::Enterprise128, true> standin;
	auto &machine = *standin.machine;

	// A step in with a 30 ms step rate and no spin-up stays busy for 30 ms of the controller's 8 MHz clock.
	const auto port = [&](CPU::Z80::MachineCycle::Operation operation, uint16_t address, uint8_t value) {
		uint16_t a = address;
		uint8_t v = value;
		CPU::Z80::MachineCycle cycle;
		cycle.operation = operation;
		cycle.length = HalfCycles(8);
		cycle.address = &a;
		cycle.value = &v;
		machine.perform_bus_cycle(cycle);
		return v;
	};
	const auto advance_ms = [&](int ms) {
		for(int c = 0; c < ms * 12'000 / 8; ++c)
			port(CPU::Z80::MachineCycle::Internal, 0, 0);
	};
	port(CPU::Z80::MachineCycle::PortWrite, 0x18, 0x01); // Drive 0.
	port(CPU::Z80::MachineCycle::PortWrite, 0x10, 0x5b); // Step in, updating the track; no spin-up; 30 ms.
	advance_ms(2);
	EXPECT_EQ(port(CPU::Z80::MachineCycle::PortRead, 0x10, 0) & 0x01, 0x01);
	advance_ms(25);
	EXPECT_EQ(port(CPU::Z80::MachineCycle::PortRead, 0x10, 0) & 0x01, 0x01) << "busy at 27 ms";
	advance_ms(8);
	EXPECT_EQ(port(CPU::Z80::MachineCycle::PortRead, 0x10, 0) & 0x01, 0x00) << "done by 35 ms";
	EXPECT_EQ(port(CPU::Z80::MachineCycle::PortRead, 0x11, 0), 1); // Track register stepped.
}
