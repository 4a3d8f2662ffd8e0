// The Tube on its own: the ULA's FIFOs, flags, interrupts and Break behind a host that pokes its registers
// directly, then the 65C02 and Z80 second processors behind it, each booting its test ROM (parasite65c02.s,
// parasitez80.asm) and holding the whole conversation of TubeProtocol.hpp with a host written here.

#include "TestInputs.hpp"
#include "machines/bbcmicro/Tube/Processor.hpp"
#include "machines/bbcmicro/Tube/ULA.hpp"

#include "tests/machines/bbcmicro/tube/TubeProtocol.hpp"
#include "tests/machines/bbcmicro/tube/TubeROMs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Acorn::Tube::TubeProcessor;

// A parasite that only records the levels the ULA drives.
template <typename> struct FakeParasite {
	template <typename ULAT> explicit FakeParasite(ULAT &) {}
	bool irq = false, nmi = false, reset = false;
	int nmi_edges = 0;
	void set_irq(bool level) { irq = level; }
	void set_nmi(bool level) {
		nmi_edges += level && !nmi;
		nmi = level;
	}
	void set_reset(bool level) { reset = level; }
};
template <typename ULAT> using Parasite65C02 = Acorn::Tube::Processor<ULAT, TubeProcessor::WDC65C02>;
template <typename ULAT> using ParasiteZ80 = Acorn::Tube::Processor<ULAT, TubeProcessor::Z80>;

// The host's side of the board: the ULA at its register window, the parasite behind it, and the host's IRQ.
template <template <typename> class ParasiteT> struct Host {
	using ULA = Acorn::Tube::ULA<Host>;
	ULA ula{*this};
	ParasiteT<ULA> parasite{ula};
	bool irq = false;

	void update_irq_state() { irq = ula.has_host_irq(); }
	auto &tube_processor() { return parasite; }

	// A host access as the BBC makes it: the parasite first catches up with the end of the access.
	uint8_t read(int reg) {
		parasite.run_for(1);
		return ula.host_read(uint16_t(0xfee0 + reg));
	}
	void write(int reg, uint8_t value) {
		parasite.run_for(1);
		ula.host_write(uint16_t(0xfee0 + reg), value);
	}
	// Polls a register until a bit of it is set; false if that takes more than two seconds of host time.
	bool wait_for(int reg, uint8_t mask) {
		for(int access = 0; access < 4'000'000; ++access) {
			if(read(reg) & mask) return true;
		}
		return false;
	}
};
using ULAHost = Host<FakeParasite>;

// MARK: - The ULA.

// Each channel in each direction: its depth, the status bit 6 ("room") of the writing side falling as it
// fills, the byte beyond the depth lost, the bytes read back in order and a read of the empty FIFO
// answering the last byte again.
TEST(TubeULA, EachFIFOHoldsItsDepthInOrderAndDropsTheRest) {
	struct Case {
		int data_register;
		bool to_parasite;
		int depth;
	};
	for(const Case &test_case : {
	        Case{1, true, 1},
	        Case{3, true, 1},
	        Case{5, true, 2},
	        Case{7, true, 1},
	        Case{1, false, 24},
	        Case{3, false, 1},
	        Case{5, false, 2},
	        Case{7, false, 1},
	    }) {
		// Named copies: the lambdas below capture them, which clang 14 does not allow of structured bindings.
		const int data_register = test_case.data_register;
		const bool to_parasite = test_case.to_parasite;
		const int depth = test_case.depth;
		SCOPED_TRACE(testing::Message() << "register " << data_register << (to_parasite ? " to parasite" : " to host"));
		ULAHost host;
		auto &ula = host.ula;
		const auto write = [&](uint8_t value) {
			if(to_parasite) {
				ula.host_write(uint16_t(data_register), value);
			} else {
				ula.parasite_write(uint16_t(data_register), value);
			}
		};
		const auto read = [&] {
			return to_parasite ? ula.parasite_read(uint16_t(data_register)) : ula.host_read(uint16_t(data_register));
		};
		const auto writer_status = [&] {
			return to_parasite ? ula.host_read(uint16_t(data_register - 1))
			                   : ula.parasite_read(uint16_t(data_register - 1));
		};
		const auto reader_status = [&] {
			return to_parasite ? ula.parasite_read(uint16_t(data_register - 1))
			                   : ula.host_read(uint16_t(data_register - 1));
		};

		EXPECT_EQ(writer_status() & 0x40, 0x40);
		EXPECT_EQ(reader_status() & 0x80, 0x00);
		for(int index = 0; index < depth; ++index) {
			EXPECT_EQ(writer_status() & 0x40, 0x40) << index;
			write(uint8_t(0x10 + index));
			EXPECT_EQ(reader_status() & 0x80, 0x80) << index;
		}
		EXPECT_EQ(writer_status() & 0x40, 0x00);
		write(0xee);
		for(int index = 0; index < depth; ++index) {
			EXPECT_EQ(read(), 0x10 + index) << index;
		}
		EXPECT_EQ(reader_status() & 0x80, 0x00);
		EXPECT_EQ(writer_status() & 0x40, 0x40);
		const uint8_t again = read();
		if(depth == 1) {
			EXPECT_EQ(again, 0x10);
		}
	}
}

TEST(TubeULA, FlagWritesSetOrClearTheFlagsTheyName) {
	struct Case {
		uint8_t before, written, after;
	};
	for(const auto &[before, written, after] : {
	        Case{0x01, 0x8e, 0x0f},
	        Case{0x0f, 0x0e, 0x01},
	        Case{0x01, 0x01, 0x00},
	        Case{0x00, 0x81, 0x01},
	        Case{0x01, 0xbf, 0x3f},
	        Case{0x0f, 0x40, 0x0f},
	        Case{0x0f, 0xc0, 0x0f},
	        Case{0x3f, 0x10, 0x2f},
	    }) {
		ULAHost host;
		host.ula.host_write(0, 0x3f);
		host.ula.host_write(0, uint8_t(0x80 | before));
		host.ula.host_write(1, 0x99); // a byte waiting, which no flag write may lose
		host.ula.host_write(0, written);
		EXPECT_EQ(host.ula.flags(), after) << std::hex << int(written);
		EXPECT_EQ(host.ula.host_read(0) & 0x3f, after);
		EXPECT_EQ(host.ula.parasite_read(0) & 0x3f, after);
		EXPECT_EQ(host.ula.parasite_read(1), 0x99);
	}

	// Flags 0x0F with both channel 1 FIFOs empty read 0x4F on both sides; the other status registers show no flags.
	ULAHost host;
	host.ula.host_write(0, 0x8f);
	EXPECT_EQ(host.ula.host_read(0), 0x4f);
	EXPECT_EQ(host.ula.parasite_read(0), 0x4f);
	EXPECT_EQ(host.ula.host_read(2), 0x40);
	EXPECT_EQ(host.ula.parasite_read(6), 0x40);
}

TEST(TubeULA, WritesToStatusRegistersChangeNothing) {
	ULAHost host;
	for(uint16_t reg : {2, 4, 6})
		host.ula.host_write(reg, 0xff);
	for(uint16_t reg : {0, 2, 4, 6})
		host.ula.parasite_write(reg, 0xff);
	EXPECT_EQ(host.ula.flags(), 0x01);
	EXPECT_EQ(host.ula.status(), 0x00);
	for(uint16_t reg : {0, 2, 4, 6}) {
		EXPECT_EQ(host.ula.host_read(reg) & 0xc0, 0x40) << reg;
		EXPECT_EQ(host.ula.parasite_read(reg) & 0xc0, 0x40) << reg;
	}
}

// The parasite's IRQ is channel 1's or channel 4's data AND its enable; its NMI channel 3's data AND its enable.
TEST(TubeULA, ParasiteInterruptsFollowDataAndTheirEnables) {
	ULAHost host;
	auto &ula = host.ula;
	auto &parasite = host.parasite;

	// Flag 1 clear, flag 2 set: channel 1 alone raises nothing; channel 4 does, and reading it drops the IRQ.
	ula.host_write(0, 0x84);
	ula.host_write(1, 0x01);
	EXPECT_FALSE(parasite.irq);
	ula.host_write(7, 0x04);
	EXPECT_TRUE(parasite.irq);
	ula.parasite_read(7);
	EXPECT_FALSE(parasite.irq);

	// Enabling channel 1 while its byte waits raises the IRQ at once; disabling it withdraws it.
	ula.host_write(0, 0x82);
	EXPECT_TRUE(parasite.irq);
	ula.host_write(0, 0x02);
	EXPECT_FALSE(parasite.irq);
	ula.host_write(0, 0x82);
	ula.parasite_read(1);
	EXPECT_FALSE(parasite.irq);

	// Channel 3: two bytes make one NMI edge; another comes only after both have been read.
	ula.host_write(0, 0x88);
	ula.host_write(5, 0x31);
	ula.host_write(5, 0x32);
	EXPECT_TRUE(parasite.nmi);
	EXPECT_EQ(parasite.nmi_edges, 1);
	EXPECT_EQ(ula.parasite_read(5), 0x31);
	EXPECT_TRUE(parasite.nmi);
	EXPECT_EQ(ula.parasite_read(5), 0x32);
	EXPECT_FALSE(parasite.nmi);
	ula.host_write(5, 0x33);
	EXPECT_EQ(parasite.nmi_edges, 2);

	// Channel 3 towards the host raises nothing, however full.
	ula.parasite_read(5);
	ula.parasite_write(5, 1);
	ula.parasite_write(5, 2);
	EXPECT_FALSE(parasite.nmi);
	EXPECT_FALSE(parasite.irq);
	EXPECT_FALSE(host.irq);
}

TEST(TubeULA, ChannelFourInterruptsTheHostWhileEnabled) {
	ULAHost host;
	auto &ula = host.ula;
	ula.host_write(0, 0x01); // power-on enables it; start with it off
	ula.parasite_write(7, 0x44);
	EXPECT_FALSE(host.irq);
	ula.host_write(0, 0x81);
	EXPECT_TRUE(host.irq);
	EXPECT_EQ(ula.host_read(6) & 0x80, 0x80);
	EXPECT_EQ(ula.host_read(7), 0x44);
	EXPECT_FALSE(host.irq);

	// The other channels towards the host never interrupt it.
	for(uint16_t reg : {1, 3, 5})
		ula.parasite_write(reg, 0x55);
	EXPECT_FALSE(host.irq);
}

TEST(TubeULA, BreakHoldsTheParasiteAndItsReleaseEmptiesEveryFIFO) {
	ULAHost host;
	auto &ula = host.ula;
	auto &parasite = host.parasite;
	ula.host_write(0, 0x9e);
	for(uint16_t reg : {1, 3, 5, 7})
		ula.host_write(reg, 0x11);
	for(uint16_t reg : {1, 3, 5, 7})
		ula.parasite_write(reg, 0x22);
	EXPECT_TRUE(parasite.irq);
	EXPECT_TRUE(parasite.nmi);

	// Pressed: reset asserted, the FIFOs left as they are; pressing again does nothing more.
	ula.set_reset(true);
	EXPECT_TRUE(parasite.reset);
	EXPECT_EQ(ula.host_read(0) & 0x80, 0x80);
	ula.host_write(0, 0x81);
	EXPECT_TRUE(host.irq);
	ula.set_reset(true);
	EXPECT_EQ(ula.flags(), 0x1f);

	// Released: every FIFO empty, flags back to 0x01, all interrupts off, the parasite running again.
	ula.set_reset(false);
	EXPECT_FALSE(parasite.reset);
	EXPECT_FALSE(parasite.irq);
	EXPECT_FALSE(parasite.nmi);
	EXPECT_FALSE(host.irq);
	EXPECT_EQ(ula.flags(), 0x01);
	EXPECT_EQ(ula.status(), 0x00);
	EXPECT_EQ(ula.host_read(0), 0x41);
	for(uint16_t reg : {2, 4, 6})
		EXPECT_EQ(ula.host_read(reg), 0x40) << reg;
	for(uint16_t reg : {2, 4, 6})
		EXPECT_EQ(ula.parasite_read(reg), 0x40) << reg;

	// A second release changes nothing.
	ula.host_write(1, 0x33);
	ula.set_reset(false);
	EXPECT_EQ(ula.parasite_read(1), 0x33);
}

TEST(TubeULA, FlagFiveResetsTheParasiteUnlessBreakIsHeld) {
	ULAHost host;
	host.ula.host_write(0, 0xa0);
	EXPECT_TRUE(host.parasite.reset);
	host.ula.host_write(0, 0x20);
	EXPECT_FALSE(host.parasite.reset);

	host.ula.set_reset(true);
	host.ula.host_write(0, 0xa0);
	host.ula.host_write(0, 0x20);
	EXPECT_TRUE(host.parasite.reset);
	host.ula.set_reset(false);
	EXPECT_FALSE(host.parasite.reset);
}

// MARK: - The second processors.

#define SKIP_WITHOUT(rom)                                                                                              \
	if((rom).empty())                                                                                                  \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the Tube test ROMs were not assembled (ca65 or pasmo "                         \
	                                   "missing)"

// A boot ROM of the parasite's size that loops at its reset entry: BRA * (65C02) at 0xF800.
std::vector<uint8_t> looping_65c02_rom() {
	std::vector<uint8_t> rom(2048, 0xea);
	rom[0] = 0x80;
	rom[1] = 0xfe;
	rom[0x7fc] = 0x00;
	rom[0x7fd] = 0xf8;
	return rom;
}

TEST(Tube65C02, RunsThreeCyclesForEveryTwoOfTheHost) {
	Host<Parasite65C02> host;
	host.parasite.set_rom(looping_65c02_rom());
	auto &parasite = host.parasite;
	for(const int expected : {1, 2, 1, 2, 1}) {
		const auto before = parasite.cycle_count();
		parasite.run_for(1);
		EXPECT_EQ(parasite.cycle_count() - before, uint64_t(expected));
	}
	// Carry 1 now: a three-cycle access gives 5, then 4; a two-cycle one always 3.
	for(const auto &[host_cycles, expected] : {std::pair{3, 5}, {3, 4}, {2, 3}, {1, 2}, {2, 3}}) {
		const auto before = parasite.cycle_count();
		parasite.run_for(host_cycles);
		EXPECT_EQ(parasite.cycle_count() - before, uint64_t(expected)) << host_cycles;
	}
}

TEST(Tube65C02, TheBootROMOverlaysReadsUntilTheTubeIsTouched) {
	using CPU::MOS6502Mk2::BusOperation;
	using Literal = Bus::Address::Literal<uint16_t>;
	Host<Parasite65C02> host;
	auto &parasite = host.parasite;
	auto rom = looping_65c02_rom();
	rom[0x100] = 0x5a; // 0xF900
	rom[0x6f7] = 0x77; // 0xFEF7
	parasite.set_rom(rom);
	const auto read = [&](uint16_t address) {
		uint8_t value = 0;
		parasite.template perform<BusOperation::Read>(Literal{address}, value);
		return value;
	};

	// The reset vector comes from the ROM: the first fetch is at 0xF800.
	parasite.run_for(6);
	EXPECT_EQ(parasite.core().instruction_address(), 0xf800);

	// Writes reach the RAM beneath the ROM, seen once the ROM is hidden; the bytes just below the Tube's
	// registers are ROM and do not hide it.
	parasite.template perform<BusOperation::Write>(Literal{0xf900}, uint8_t(0xa5));
	EXPECT_EQ(read(0xf900), 0x5a);
	EXPECT_EQ(read(0xfef7), 0x77);
	EXPECT_TRUE(parasite.rom_visible());
	host.ula.host_write(1, 0x66);
	EXPECT_EQ(read(0xfef9), 0x66);
	EXPECT_FALSE(parasite.rom_visible());
	EXPECT_EQ(read(0xf900), 0xa5);
	EXPECT_EQ(read(0xf800), 0x00);

	// A write to the Tube hides it too; a reset shows it again, leaving the RAM as it was.
	host.ula.host_write(0, 0xa0);
	EXPECT_TRUE(parasite.rom_visible());
	parasite.template perform<BusOperation::Write>(Literal{0xfeff}, uint8_t(0x01));
	EXPECT_FALSE(parasite.rom_visible());
	EXPECT_EQ(host.ula.host_read(7), 0x01);
	host.ula.set_reset(true);
	EXPECT_TRUE(parasite.rom_visible());
	EXPECT_EQ(read(0xf900), 0x5a);
	host.ula.set_reset(false);
	parasite.template perform<BusOperation::Read>(Literal{0xfef8}, rom[0]);
	EXPECT_EQ(read(0xf900), 0xa5);
}

TEST(Tube65C02, BootROMImagesAreFittedToTwoKilobytes) {
	using CPU::MOS6502Mk2::BusOperation;
	Host<Parasite65C02> host;
	const auto read = [&](uint16_t address) {
		uint8_t value = 0;
		host.parasite.template perform<BusOperation::Read>(Bus::Address::Literal<uint16_t>{address}, value);
		return value;
	};
	host.parasite.set_rom(std::vector<uint8_t>(1024, 0x11));
	EXPECT_EQ(read(0xfbff), 0x11);
	EXPECT_EQ(read(0xfc00), 0x00);
	EXPECT_EQ(read(0xffff), 0x00);
	std::vector<uint8_t> large(4096, 0x22);
	large[2048] = 0x33;
	host.parasite.set_rom(large);
	EXPECT_EQ(read(0xf800), 0x22);
	EXPECT_EQ(read(0xffff), 0x22);
}

TEST(Tube65C02, WaitingWithInterruptsMaskedWritesTheIdleBusToRAM) {
	// SEI; WAI at 0xF800.
	std::vector<uint8_t> rom(2048, 0xea);
	rom[0] = 0x78;
	rom[1] = 0xcb;
	rom[0x7fc] = 0x00;
	rom[0x7fd] = 0xf8;
	Host<Parasite65C02> host;
	host.parasite.set_rom(rom);
	host.ula.host_write(0, 0x82);
	host.ula.host_write(1, 0x01); // an IRQ, masked
	host.parasite.run_for(100);
	EXPECT_EQ(host.parasite.core().registers().pc, 0xf802);
	EXPECT_EQ(host.parasite.ram()[0xffff], 0xff);
}

TEST(TubeZ80, TheBootROMOverlaysLowMemoryUntilAFetchFromTheUpperHalf) {
	using Op = CPU::Z80::MachineCycle;
	Host<ParasiteZ80> host;
	auto &parasite = host.parasite;
	std::vector<uint8_t> rom(2048);
	for(size_t index = 0; index < rom.size(); ++index)
		rom[index] = uint8_t(index ^ 0x5a);
	parasite.set_rom(rom);
	for(size_t index = 0; index < 0x1000; ++index)
		parasite.ram()[index] = 0xc3;

	const auto cycle = [&](Op::Operation operation, uint16_t address, uint8_t value = 0) {
		Op machine_cycle;
		machine_cycle.operation = operation;
		machine_cycle.address = &address;
		machine_cycle.value = &value;
		const auto extra = parasite.perform_bus_cycle(machine_cycle);
		return std::pair{value, int(extra.as_integral())};
	};

	// Visible: reads of the bottom 4 KB come from the ROM, a clock slower; a 2 KB image is padded with zeros.
	EXPECT_EQ(cycle(Op::OpcodeFetch, 0x0000), std::pair(uint8_t(0x5a), 2));
	EXPECT_EQ(cycle(Op::MemoryRead, 0x07ff), std::pair(uint8_t(0x7ff ^ 0x5a), 2));
	EXPECT_EQ(cycle(Op::MemoryRead, 0x0fff), std::pair(uint8_t(0), 2));
	EXPECT_EQ(cycle(Op::MemoryRead, 0x1000), std::pair(uint8_t(0), 0));

	// Writes go beneath; data reads and fetches below 0x8000 leave the overlay alone.
	cycle(Op::MemoryWrite, 0x0010, 0x99);
	EXPECT_EQ(cycle(Op::MemoryRead, 0x0010).first, 0x10 ^ 0x5a);
	cycle(Op::MemoryRead, 0x8000);
	cycle(Op::OpcodeFetch, 0x4000);
	EXPECT_TRUE(parasite.rom_visible());

	// A fetch from the upper half hides it, and reads RAM itself.
	parasite.ram()[0x8000] = 0x77;
	EXPECT_EQ(cycle(Op::OpcodeFetch, 0x8000), std::pair(uint8_t(0x77), 0));
	EXPECT_FALSE(parasite.rom_visible());
	EXPECT_EQ(cycle(Op::MemoryRead, 0x0010), std::pair(uint8_t(0x99), 0));

	// The NMI entry shows it again, but only as a fetch.
	EXPECT_EQ(cycle(Op::MemoryRead, 0x0066).first, 0xc3);
	EXPECT_FALSE(parasite.rom_visible());
	EXPECT_EQ(cycle(Op::OpcodeFetch, 0x0066), std::pair(uint8_t(0x66 ^ 0x5a), 2));
	EXPECT_TRUE(parasite.rom_visible());

	// Reset shows it; its release leaves it shown.
	cycle(Op::OpcodeFetch, 0x9000);
	host.ula.host_write(0, 0xa0);
	EXPECT_TRUE(parasite.rom_visible());
	host.ula.host_write(0, 0x20);
	EXPECT_TRUE(parasite.rom_visible());

	// Every port reaches the ULA by its low three bits; an interrupt acknowledge reads 0xFE.
	for(const uint16_t port : {0x0001, 0x0009, 0xff01}) {
		host.ula.host_write(1, uint8_t(port));
		EXPECT_EQ(cycle(Op::PortRead, port).first, uint8_t(port)) << port;
	}
	cycle(Op::PortWrite, 0x1235, 0x42);
	EXPECT_EQ(host.ula.host_read(5), 0x42);
	EXPECT_EQ(cycle(Op::InterruptAcknowledge, 0x1234).first, 0xfe);
}

// MARK: - Whole programs.

// The host's side of TubeProtocol.hpp, checking each answer as it comes.
template <typename HostT>
void converse(HostT &host, uint8_t id, int boots, uint16_t load_address, const std::string &program) {
	// The hello: 24 bytes, the 25th lost; channel 1 was full on the parasite's side once 24 were in.
	ASSERT_TRUE(host.wait_for(2, 0x80));
	EXPECT_EQ(host.read(3) & 0x40, 0x00);
	for(int index = 0; index < 24; ++index) {
		ASSERT_TRUE(host.wait_for(0, 0x80)) << index;
		const uint8_t expected = index == 0 ? uint8_t(boots) : index == 1 ? id : uint8_t(index);
		EXPECT_EQ(host.read(1), expected) << index;
	}
	EXPECT_EQ(host.read(0) & 0x80, 0x00);

	host.write(0, 0x8f);

	// Channel 1 to the parasite's IRQ, answered on channel 2.
	host.write(1, TubeProtocol::ChannelOneByte);
	ASSERT_TRUE(host.wait_for(2, 0x80));
	EXPECT_EQ(host.read(3), TubeProtocol::ChannelOneByte + 1);

	// Channel 4 both ways, the answer interrupting the host.
	EXPECT_FALSE(host.irq);
	host.write(7, TubeProtocol::ChannelFourByte);
	for(int access = 0; access < 10'000 && !host.irq; ++access)
		host.read(2);
	ASSERT_TRUE(host.irq);
	EXPECT_EQ(host.read(7), uint8_t(~TubeProtocol::ChannelFourByte));
	EXPECT_FALSE(host.irq);

	// Channel 3's two bytes, one NMI, answered reversed.
	host.write(5, TubeProtocol::ChannelThreeBytes[0]);
	host.write(5, TubeProtocol::ChannelThreeBytes[1]);
	ASSERT_TRUE(host.wait_for(4, 0x80));
	EXPECT_EQ(host.read(5), TubeProtocol::ChannelThreeBytes[1]);
	ASSERT_TRUE(host.wait_for(4, 0x80));
	EXPECT_EQ(host.read(5), TubeProtocol::ChannelThreeBytes[0]);

	// A program sent across channel 2, loaded and run by the parasite.
	std::string message = "L";
	message += char(load_address & 0xff);
	message += char(load_address >> 8);
	message += char(program.size());
	message += program;
	for(const char c : message) {
		ASSERT_TRUE(host.wait_for(2, 0x40));
		host.write(3, uint8_t(c));
	}
	std::string reply;
	for(int index = 0; index < 3; ++index) {
		ASSERT_TRUE(host.wait_for(2, 0x80));
		reply += char(host.read(3));
	}
	EXPECT_EQ(reply, "RUN");
}

// Boots the ROM, holds the conversation, presses and releases Break and holds it again: the second
// processor restarts from its ROM with its RAM intact, so its boot count goes up.
template <template <typename> class ParasiteT>
void converse_around_break(const std::string &rom_file, uint8_t id, uint16_t load_address, const std::string &program,
                           uint16_t nmi_count_address) {
	const auto rom = tube_rom(rom_file);
	SKIP_WITHOUT(rom);
	Host<ParasiteT> host;
	host.parasite.set_rom(rom);
	converse(host, id, 1, load_address, program);
	EXPECT_EQ(host.parasite.ram()[nmi_count_address], 1) << "NMIs taken";
	EXPECT_EQ(host.parasite.ram()[load_address], uint8_t(program[0])) << "the program was not loaded where asked";
	EXPECT_FALSE(host.parasite.rom_visible());

	host.ula.set_reset(true);
	host.parasite.run_for(100);
	EXPECT_TRUE(host.parasite.rom_visible());
	host.ula.set_reset(false);
	converse(host, id, 2, load_address, program);
}

TEST(Tube65C02, BootsItsROMAndHoldsTheWholeConversationTwiceAroundBreak) {
	converse_around_break<Parasite65C02>("parasite65c02.bin", TubeProtocol::Id65C02, TubeProtocol::LoadAddress65C02,
	                                     TubeProtocol::Program65C02, 0x84);
}

// The Z80's NMI handler runs from the ROM its entry shows, and must leave it hidden again.
TEST(TubeZ80, BootsItsROMAndRunsAProgramFedAcrossTheTube) {
	converse_around_break<ParasiteZ80>("parasitez80.bin", TubeProtocol::IdZ80, TubeProtocol::LoadAddressZ80,
	                                   TubeProtocol::ProgramZ80, 0x7004);
}

} // namespace
