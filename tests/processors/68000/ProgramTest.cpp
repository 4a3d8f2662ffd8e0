// Whole programs for the exception paths, assembled from programs/*.s: each checks itself and
// reports to the test machine's DONE register (0 for a pass, else the number of the failed check).
// The test machine has RAM everywhere, a region that ends every access with BERR, and an interrupt
// device that presents a level, answers the acknowledge with an autovector, a vector number or BERR,
// and withdraws its request when acknowledged unless told to hold it.

#include "TestBus.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using namespace M68000Test;
using CPU::MC68000::Processor;

constexpr uint32_t Done = 0xff0000;
constexpr uint32_t InterruptLevel = 0xff0010;
constexpr uint32_t InterruptVector = 0xff0012;
constexpr uint32_t InterruptMode = 0xff0014;
constexpr uint32_t InterruptDelay = 0xff0016;
constexpr uint32_t BusErrorArea = 0xf00000;

class ProgramMachine {
public:
	TestBus bus;
	Processor<TestBus> processor{bus};
	std::optional<int> done;
	int reset_pulses = 0;

	ProgramMachine() {
		bus.processor = &processor;
		bus.tracing = false;
		bus.decode = [this](const Microcycle &cycle) { decode(cycle); };
		bus.observe = [this](const Microcycle &cycle) { observe(cycle); };
	}

	bool load(const std::string &name) {
#ifdef VYBRM_M68000_PROGRAMS
		std::ifstream file(std::string(VYBRM_M68000_PROGRAMS) + "/" + name + ".bin", std::ios::binary);
		const std::vector<char> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
		std::copy(image.begin(), image.end(), bus.memory);
		return !image.empty();
#else
		(void)name;
		return false;
#endif
	}

	// Runs until the program reports, or the processor halts, or the limit passes.
	void run(int64_t clocks) {
		for(int64_t run = 0; run < clocks && !done && !processor.is_halted(); run += 1000) {
			processor.run_for(HalfCycles(2000));
		}
	}

private:
	int presented_level_ = 0;
	int vector_ = 0;
	int mode_ = 0;
	int64_t delay_ = 0;
	int delayed_level_ = 0;
	int64_t due_ = -1;

	void present(int level) {
		presented_level_ = level;
		processor.set_interrupt_priority(level);
	}

	void decode(const Microcycle &cycle) {
		if(cycle.operation & Microcycle::InterruptAcknowledge) {
			if(mode_ & 2)
				processor.set_bus_error(true);
			else if(!vector_)
				processor.set_valid_peripheral_address(true);
			bus.interrupt_vector = uint8_t(vector_);
			if(!(mode_ & 1)) present(0);
			return;
		}
		const uint32_t address = *cycle.address & 0xff'ffff;
		if(address >= BusErrorArea && address < BusErrorArea + 0x10000) processor.set_bus_error(true);
	}

	void observe(const Microcycle &cycle) {
		if(due_ >= 0 && bus.time >= due_) {
			due_ = -1;
			present(delayed_level_);
		}
		if(cycle.operation == Microcycle::ResetOutput) ++reset_pulses;
		if(!(cycle.operation & Microcycle::SameAddress) || (cycle.operation & Microcycle::Read)) return;
		if(!(cycle.operation & (Microcycle::SelectByte | Microcycle::SelectWord))) return;

		const uint32_t address = *cycle.address & 0xff'ffff;
		const int value = (cycle.operation & Microcycle::SelectWord) ? *cycle.value : (*cycle.value & 0xff);
		switch(address) {
		case Done:
			done = value;
			break;
		case InterruptLevel:
			if(delay_) {
				delayed_level_ = value;
				due_ = bus.time + delay_ * 2;
				delay_ = 0;
			} else {
				present(value);
			}
			break;
		case InterruptVector:
			vector_ = value;
			break;
		case InterruptMode:
			mode_ = value;
			break;
		case InterruptDelay:
			delay_ = value;
			break;
		default:
			break;
		}
	}
};

void expect_pass(ProgramMachine &machine) {
	ASSERT_TRUE(machine.done.has_value())
	    << "no verdict; the program counter is at " << std::hex << machine.processor.program_counter;
	EXPECT_EQ(*machine.done, 0) << "failed check " << *machine.done << "; the last frame was " << std::hex
	                            << machine.bus.word_at(0x6008) << " " << machine.bus.long_at(0x600a) << " "
	                            << machine.bus.word_at(0x600e) << " " << machine.bus.word_at(0x6010) << " "
	                            << machine.bus.long_at(0x6012) << ", vector " << std::dec
	                            << machine.bus.word_at(0x6000);
}

TEST(M68000Program, Exceptions) {
	ProgramMachine machine;
	if(!machine.load("exceptions"))
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "test programs not assembled (binutils-m68k-linux-gnu)";
	machine.run(1'000'000);
	expect_pass(machine);
}

TEST(M68000Program, Interrupts) {
	ProgramMachine machine;
	if(!machine.load("interrupts"))
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "test programs not assembled (binutils-m68k-linux-gnu)";
	machine.run(1'000'000);
	expect_pass(machine);
}

// RESET pulses the reset line once; a double fault halts until the processor is reset. While
// halted, time still passes for the machine, as idle bus cycles only.
TEST(M68000Program, ResetAndDoubleFault) {
	ProgramMachine machine;
	if(!machine.load("reset"))
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "test programs not assembled (binutils-m68k-linux-gnu)";
	machine.run(100'000);
	ASSERT_TRUE(machine.processor.is_halted());
	EXPECT_FALSE(machine.done.has_value());
	EXPECT_EQ(machine.reset_pulses, 1);

	machine.bus.tracing = true;
	const int64_t before = machine.bus.time;
	machine.processor.run_for(HalfCycles(10'000));
	EXPECT_TRUE(machine.processor.is_halted());
	EXPECT_GE(machine.bus.time - before, 10'000);
	for(const auto &cycle : machine.bus.trace)
		EXPECT_EQ(cycle.operation, Microcycle::Idle);
	machine.bus.tracing = false;

	machine.processor.reset();
	machine.run(100'000);
	expect_pass(machine);
	EXPECT_EQ(machine.bus.word_at(0x601c), 2) << "starts";
}

} // namespace
