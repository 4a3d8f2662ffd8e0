// Host cost of clocking a 6522: a free-running timer 1 toggling PB7, timer 2 counting and the shift
// register rotating under timer 2, against a handler that does nothing, as a machine runs it every
// cycle. Prints emulated cycles per CPU second; under callgrind, divide the instruction count by the
// cycles printed.

#include "CPUTime.hpp"
#include "components/6522/6522.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

struct Handler : public MOS::MOS6522::PortHandler {
	void set_port_output(MOS::MOS6522::Port, uint8_t value, uint8_t) { outputs += value; }
	void set_interrupt_status(bool level) { interrupts += level; }
	unsigned outputs = 0, interrupts = 0;
};

} // namespace

int main(int argc, char **argv) {
	const long long cycles = argc > 1 ? std::max(1LL, std::atoll(argv[1])) * 1'000'000 : 200'000'000;

	Handler handler;
	MOS::MOS6522::MOS6522<Handler> via(handler);
	via.write(0xb, 0xd0); // T1 free-running with PB7, shift out free-running under T2
	via.write(0xe, 0xff);
	via.write(0x4, 0x20);
	via.write(0x5, 0x01);
	via.write(0xa, 0x5a);

	const double start = cpu_seconds();
	for(long long cycle = 0; cycle < cycles; cycle++) {
		via.run_for(Cycles(1));
		if(!(cycle & 0xff)) via.read(0x4); // acknowledge the timer now and then, as an interrupt handler would
	}
	const double seconds = cpu_seconds() - start;
	std::printf("6522: %lld cycles, %.0f million cycles per CPU second (%u outputs, %u interrupt changes)\n", cycles,
	            double(cycles) / seconds / 1e6, handler.outputs, handler.interrupts);
	std::printf("emulated cycles: %lld\n", cycles);
	return 0;
}
