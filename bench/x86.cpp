// Runs a fixed instruction mix through the x86 execution template on a flat 8086 context, decoding every
// instruction, and prints instructions performed per second of CPU time. The first argument, if given, is
// the run length in millions of instructions; the "emulated cycles" line counts instructions performed
// (each element of a repeated string instruction is one). A second argument of "80286" runs the same mix
// on the 80286, whose every access is checked against its segment's descriptor; "80286-protected" runs
// it there in protected mode, the program's segment values being selectors of flat 64 KB segments at
// the same bases.

#include "CPUTime.hpp"
#include "instruction_sets/x86/Executor.hpp"
#include "instruction_sets/x86/ProtectedModeContext.hpp"
#include "instruction_sets/x86/RealModeContext.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// The loop: register and memory ALU operations (byte and word, read-modify-write), a load, a compare and
// conditional jump, a call with stack traffic, MUL and DIV, LOOP; and every hundred passes a REP MOVSW
// of 64 words.
// clang-format off
constexpr uint8_t Program[] = {
	0xb8, 0x00, 0x20,		// start:		mov ax, 2000h
	0x8e, 0xd8,				//				mov ds, ax
	0x8e, 0xc0,				//				mov es, ax
	0xb8, 0x00, 0x90,		//				mov ax, 9000h
	0x8e, 0xd0,				//				mov ss, ax
	0xbc, 0xfe, 0xff,		//				mov sp, 0FFFEh
	0x31, 0xf6,				//				xor si, si
	0x31, 0xff,				//				xor di, di
	0xb9, 0x64, 0x00,		// outer:		mov cx, 100
	0x01, 0xd8,				// inner:		add ax, bx
	0x31, 0xc2,				//				xor dx, ax
	0x01, 0x44, 0x04,		//				add [si+4], ax
	0x8b, 0x1c,				//				mov bx, [si]
	0x28, 0x55, 0x02,		//				sub [di+2], dl
	0x46,					//				inc si
	0x83, 0xe6, 0x3f,		//				and si, 3Fh
	0x3d, 0x34, 0x12,		//				cmp ax, 1234h
	0x75, 0x01,				//				jne skip
	0x42,					//				inc dx
	0xe8, 0x1c, 0x00,		// skip:		call subroutine
	0x89, 0xcb,				//				mov bx, cx
	0x83, 0xcb, 0x01,		//				or bx, 1
	0xf7, 0xe3,				//				mul bx
	0x31, 0xd2,				//				xor dx, dx
	0xf7, 0xf3,				//				div bx
	0xe2, 0xda,				//				loop inner
	0x56,					//				push si
	0x31, 0xf6,				//				xor si, si
	0xbf, 0x00, 0x80,		//				mov di, 8000h
	0xb9, 0x40, 0x00,		//				mov cx, 64
	0xfc,					//				cld
	0xf3, 0xa5,				//				rep movsw
	0x5e,					//				pop si
	0xeb, 0xc8,				//				jmp outer
	0x50,					// subroutine:	push ax
	0xd1, 0xe0,				//				shl ax, 1
	0x83, 0xd0, 0x03,		//				adc ax, 3
	0x58,					//				pop ax
	0xc3,					//				ret
};
// clang-format on

struct NoPorts {
	uint8_t in(uint16_t) { return 0xff; }
	void out(uint16_t, uint8_t) {}
};

using Context8086 = InstructionSet::x86::RealModeContext<InstructionSet::x86::Model::i8086, NoPorts>;
using Context80286 = InstructionSet::x86::ProtectedModeContext<NoPorts>;

// A global descriptor table at linear A0000 whose entries for the selectors 1000h (code), 2000h and 9000h
// (data) describe the segments those values name in real mode.
void enter_protected_mode(Context80286 &context) {
	constexpr uint32_t Table = 0xa0000;
	const auto describe = [&](uint16_t selector, uint8_t access) {
		uint8_t *const entry = context.memory.data() + Table + selector;
		const uint32_t base = uint32_t(selector) << 4;
		const uint8_t bytes[8] = {0xff, 0xff, uint8_t(base), uint8_t(base >> 8), uint8_t(base >> 16), access, 0, 0};
		std::memcpy(entry, bytes, sizeof(bytes));
	};
	describe(0x1000, 0x9a);
	describe(0x2000, 0x92);
	describe(0x9000, 0x92);
	context.registers.gdtr = {0xffff, Table};
	context.registers.msw = 1;
	context.segments.is_protected = true;
	InstructionSet::x86::Primitive::read_descriptor(0x1000, context);
	context.segments.reload(InstructionSet::x86::Source::CS);
}

template <typename ContextT> double run(int64_t instructions, bool protected_mode) {
	const auto context = std::make_unique<ContextT>();
	std::copy(std::begin(Program), std::end(Program), context->memory.data() + 0x10000);
	context->registers.cs() = 0x1000;
	context->registers.ip() = 0;
	context->segments.reload(InstructionSet::x86::Source::CS);
	if constexpr(ContextT::model == InstructionSet::x86::Model::i80286) {
		if(protected_mode) enter_protected_mode(*context);
	}
	InstructionSet::x86::Executor<ContextT> executor(*context);

	const double start = cpu_seconds();
	for(int64_t count = 0; count < instructions; ++count)
		executor.step();
	const double seconds = cpu_seconds() - start;
	// The mix never halts; a processor that did has faulted its way to a shutdown, and measured nothing.
	if(context->flow_controller.halted()) {
		std::fprintf(stderr, "x86: the processor stopped at %04x:%04x\n", context->registers.cs(), executor.start_ip());
		std::exit(EXIT_FAILURE);
	}
	return seconds;
}

} // namespace

int main(int argc, char **argv) {
	// By default 200 million instructions; or as many million as the argument gives.
	const int64_t instructions = argc > 1 ? std::max(1LL, std::atoll(argv[1])) * 1'000'000 : 200'000'000;
	const char *model = argc > 2 ? argv[2] : "8086";
	double seconds;
	if(!std::strcmp(model, "80286")) {
		seconds = run<Context80286>(instructions, false);
	} else if(!std::strcmp(model, "80286-protected")) {
		seconds = run<Context80286>(instructions, true);
	} else {
		model = "8086";
		seconds = run<Context8086>(instructions, false);
	}
	std::printf("x86 (%s): %.1f million instructions per CPU second (%.2f s for %.3g; %.1f times a TurboXT's 2.39 "
	            "million)\n",
	            model, double(instructions) / seconds / 1e6, seconds, double(instructions),
	            double(instructions) / seconds / 2.386e6);
	std::printf("emulated cycles: %lld\n", static_cast<long long>(instructions));
	return 0;
}
