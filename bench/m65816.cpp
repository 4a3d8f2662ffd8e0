// Runs a mixed native-mode program on the 65C816 over a minimal bus (flat memory, one cycle per
// access) and prints emulated cycles per second of CPU time. An argument sets the run in
// millions of cycles; by default 200 million.
//
// The program loops for ever: a 16-bit indexed loop over 128 words (absolute indexed loads and
// stores, direct-page ADC, CPX, BNE), a subroutine that pushes and pulls registers, reads through
// a long pointer and shifts memory, an 8-bit decimal ADC, and a 128-byte MVN.

#include "CPUTime.hpp"
#include "processors/65816/65816.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

class MinimalBus : public CPU::MOS6502Esque::BusHandler<uint32_t> {
public:
	std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 24);
	int64_t cycles = 0;

	Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, uint32_t address, uint8_t *value) {
		++cycles;
		if(CPU::MOS6502Esque::is_read(operation)) {
			*value = memory[address];
		} else {
			memory[address] = *value;
		}
		return Cycles(1);
	}
};

// clang-format off
const std::vector<uint8_t> program = {
	/* 0200 */ 0x18,                // clc
	/* 0201 */ 0xfb,                // xce          native mode
	/* 0202 */ 0xc2, 0x30,          // rep #$30     16-bit A, X and Y
	/* 0204 */ 0xa9, 0x00, 0x10,    // lda #$1000
	/* 0207 */ 0x1b,                // tcs
	/* 0208 */ 0xa9, 0x00, 0x03,    // lda #$0300
	/* 020b */ 0x5b,                // tcd
	/* 020c */ 0xa2, 0x00, 0x00,    // loop: ldx #$0000
	/* 020f */ 0xa0, 0x00, 0x00,    // ldy #$0000
	/* 0212 */ 0xbd, 0x00, 0x20,    // inner: lda $2000,x
	/* 0215 */ 0x18,                // clc
	/* 0216 */ 0x65, 0x10,          // adc $10
	/* 0218 */ 0x9d, 0x00, 0x30,    // sta $3000,x
	/* 021b */ 0x85, 0x10,          // sta $10
	/* 021d */ 0xe8,                // inx
	/* 021e */ 0xe8,                // inx
	/* 021f */ 0xe0, 0x00, 0x01,    // cpx #$0100
	/* 0222 */ 0xd0, 0xee,          // bne inner
	/* 0224 */ 0x20, 0x50, 0x02,    // jsr sub
	/* 0227 */ 0xe2, 0x20,          // sep #$20
	/* 0229 */ 0xf8,                // sed
	/* 022a */ 0xa5, 0x12,          // lda $12
	/* 022c */ 0x69, 0x01,          // adc #$01
	/* 022e */ 0x85, 0x12,          // sta $12
	/* 0230 */ 0xd8,                // cld
	/* 0231 */ 0xc2, 0x20,          // rep #$20
	/* 0233 */ 0xa9, 0x7f, 0x00,    // lda #$007f
	/* 0236 */ 0xa2, 0x00, 0x20,    // ldx #$2000
	/* 0239 */ 0xa0, 0x00, 0x40,    // ldy #$4000
	/* 023c */ 0x54, 0x00, 0x00,    // mvn $00,$00
	/* 023f */ 0x80, 0xcb,          // bra loop
	/* 0241 */ 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea,
	/* 0250 */ 0x48,                // sub: pha
	/* 0251 */ 0xda,                // phx
	/* 0252 */ 0x0b,                // phd
	/* 0253 */ 0xa7, 0x20,          // lda [$20]
	/* 0255 */ 0x2b,                // pld
	/* 0256 */ 0xfa,                // plx
	/* 0257 */ 0x68,                // pla
	/* 0258 */ 0x0e, 0x00, 0x50,    // asl $5000
	/* 025b */ 0x60,                // rts
};
// clang-format on

} // namespace

int main(int argc, char **argv) {
	const int64_t limit = argc > 1 ? std::max(1LL, std::atoll(argv[1])) * 1'000'000 : 200'000'000;

	MinimalBus bus;
	std::copy(program.begin(), program.end(), bus.memory.begin() + 0x0200);
	bus.memory[0xfffc] = 0x00; // The reset vector: 0x0200.
	bus.memory[0xfffd] = 0x02;
	CPU::WDC65816::Processor<MinimalBus> processor(bus);

	const double start = cpu_seconds();
	while(bus.cycles < limit)
		processor.run_for(Cycles(10'000));
	const double seconds = cpu_seconds() - start;

	const bool native = !processor.get_register_value(CPU::MOS6502Esque::Register::EmulationFlag);
	std::printf("65C816, mixed native-mode program: %6.1f million cycles per CPU second (%.2f s for %.3g cycles%s)\n",
	            double(bus.cycles) / seconds / 1e6, seconds, double(bus.cycles), native ? "" : ", NOT in native mode");
	std::printf("emulated cycles: %lld\n", static_cast<long long>(bus.cycles));
	return native ? 0 : 1;
}
