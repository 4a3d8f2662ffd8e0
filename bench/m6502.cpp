// Runs Klaus Dormann's 6502 functional test on a minimal bus (64 KiB of RAM) on each 6502 core
// and prints emulated cycles per second of CPU time. An argument caps the run at that many
// million cycles per core; by default each runs the whole test, about 96 million cycles.

#include "CPUTime.hpp"
#include "processors/6502/MOS6502/MOS6502.hpp"
#include "processors/6502/Mk2/MOS6502Mk2.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// RAM, a cycle count and the end of the test: an opcode fetched from where the previous one was.
class MinimalBus : public CPU::MOS6502Esque::BusHandler<uint16_t> {
public:
	std::array<uint8_t, 65536> memory{};
	int64_t cycles = 0;
	uint16_t last_fetch = 0xffff;
	bool looped = false;

	Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, uint16_t address, uint8_t *value) {
		++cycles;
		if(operation == CPU::MOS6502Esque::BusOperation::OpcodeFetch) fetched(address);
		if(CPU::MOS6502Esque::is_read(operation)) {
			*value = memory[address];
		} else {
			memory[address] = *value;
		}
		return Cycles(1);
	}

	template <CPU::MOS6502Mk2::BusOperation operation, typename AddressT>
	Cycles perform(AddressT address, CPU::MOS6502Mk2::data_t<operation> value) {
		++cycles;
		if constexpr(operation == CPU::MOS6502Mk2::BusOperation::OpcodeFetch) fetched(address);
		if constexpr(CPU::MOS6502Mk2::access_type(operation) == Bus::Data::AccessType::Read) {
			value = memory[address];
		} else {
			memory[address] = value;
		}
		return Cycles(1);
	}

private:
	void fetched(uint16_t address) {
		looped = address == last_fetch;
		last_fetch = address;
	}
};

// The cycles run by every variant together.
int64_t total_cycles = 0;

template <typename ProcessorT> void measure(const char *name, const std::vector<uint8_t> &image, int64_t limit) {
	MinimalBus bus;
	std::copy(image.begin(), image.end(), bus.memory.begin());
	ProcessorT processor(bus);
	processor.run_for(Cycles(7)); // The power-on reset.
	if constexpr(requires { processor.registers(); }) {
		processor.registers().pc = 0x0400;
	} else {
		processor.set_register_value(CPU::MOS6502Esque::Register::ProgramCounter, 0x0400);
	}

	const int64_t start_cycles = bus.cycles;
	const double start = cpu_seconds();
	while(!bus.looped && bus.cycles < limit)
		processor.run_for(Cycles(10'000));
	const double seconds = cpu_seconds() - start;
	const double cycles = double(bus.cycles - start_cycles);
	std::printf("%-44s %6.1f million cycles per CPU second (%.2f s for %.3g cycles%s)\n", name, cycles / seconds / 1e6,
	            seconds, cycles, bus.looped && bus.last_fetch == 0x3469 ? ", test passed" : "");
	total_cycles += int64_t(cycles);
}

} // namespace

int main(int argc, char **argv) {
	const std::string path = std::string(VYBRM_TESTDATA) + "/6502/6502_functional_test.bin";
	std::ifstream file(path, std::ios::binary);
	const std::vector<uint8_t> image(std::istreambuf_iterator<char>(file), {});
	if(image.size() != 65536) {
		std::fprintf(stderr, "missing %s\n", path.c_str());
		return 1;
	}
	const int64_t limit = argc > 1 ? std::max(1LL, std::atoll(argv[1])) * 1'000'000 : 200'000'000;

	using CPU::MOS6502Esque::Type;
	using CPU::MOS6502Mk2::Model;
	using CPU::MOS6502Mk2::PausePrecision;
	measure<CPU::MOS6502::Processor<Type::MOS6502, MinimalBus, false>>("micro-op 6502", image, limit);
	measure<CPU::MOS6502::Processor<Type::MOS6502, MinimalBus, true>>("micro-op 6502 with RDY", image, limit);
	measure<CPU::MOS6502::Processor<Type::WDC65C02, MinimalBus, false>>("micro-op WDC 65C02", image, limit);
	measure<CPU::MOS6502Mk2::Processor<Model::NMOS6502, MinimalBus>>("decoder-driven 6502, whole instructions", image,
	                                                                 limit);
	measure<CPU::MOS6502Mk2::Processor<Model::NMOS6502, MinimalBus, PausePrecision::AnyCycle>>(
	    "decoder-driven 6502, any cycle", image, limit);
	measure<CPU::MOS6502Mk2::Processor<Model::WDC65C02, MinimalBus, PausePrecision::AnyCycle>>(
	    "decoder-driven 65C02, any cycle", image, limit);
	std::printf("emulated cycles: %lld\n", static_cast<long long>(total_cycles));
	return 0;
}
