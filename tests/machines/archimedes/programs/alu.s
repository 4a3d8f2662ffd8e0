@ Data processing and multiply: every operation with and without S, the barrel shifter with its carry
@ (amounts from the instruction and from a register), rotated immediates, the readings of R15 as each
@ operand, the PSR forms, and MUL and MLA with their R15 operands.

	.include "common.inc"

@ Runs `instruction` with r0, r1 and r3 as given and N Z C V preset, then checks r2 and the flags;
@ r2 starts as 0x5a5a5a5a, which the compare and test forms leave.
	.macro alu number, instruction, a, b, c, before, result, after
	case \number
	ldr r0, =\a
	ldr r1, =\b
	ldr r3, =\c
	ldr r2, =0x5a5a5a5a
	set_flags \before
	\instruction
	expect_flags \after
	expect_equal r2, \result
	.endm

@ A multiply written out, since the assembler refuses R15 and Rd = Rm in its own forms.
	.macro multiply rd, rm, rs, s=0, a=0, rn=0
	.word 0xe0000090 | (\a << 21) | (\s << 20) | (\rd << 16) | (\rn << 12) | (\rs << 8) | \rm
	.endm

	.equ STATUS, 0x0c000003		@ Supervisor mode with I and F set: the status while the cases run

start:
	bl setup

@ Generated cases: instruction, r0, r1, r3, NZCV before, r2 after, NZCV after.
	alu 1, "and r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 0, 0xf000f000, 0
	alu 2, "and r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 7, 0xf000f000, 7
	alu 3, "and r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 10, 0xf000f000, 10
	alu 4, "ands r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 0, 0xf000f000, 8
	alu 5, "ands r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 7, 0xf000f000, 11
	alu 6, "ands r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 10, 0xf000f000, 10
	alu 7, "eor r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 0, 0xff00ff0, 0
	alu 8, "eor r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 7, 0xff00ff0, 7
	alu 9, "eor r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 10, 0xff00ff0, 10
	alu 10, "eors r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 0, 0xff00ff0, 0
	alu 11, "eors r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 7, 0xff00ff0, 3
	alu 12, "eors r2, r0, r1", 0xf0f0f0f0, 0xff00ff00, 0x0, 10, 0xff00ff0, 2
	alu 13, "sub r2, r0, r1", 0x5, 0x7, 0x0, 0, 0xfffffffe, 0
	alu 14, "sub r2, r0, r1", 0x5, 0x7, 0x0, 7, 0xfffffffe, 7
	alu 15, "sub r2, r0, r1", 0x5, 0x7, 0x0, 10, 0xfffffffe, 10
	b 1f
	.ltorg
1:
	alu 16, "subs r2, r0, r1", 0x5, 0x7, 0x0, 0, 0xfffffffe, 8
	alu 17, "subs r2, r0, r1", 0x5, 0x7, 0x0, 7, 0xfffffffe, 8
	alu 18, "subs r2, r0, r1", 0x5, 0x7, 0x0, 10, 0xfffffffe, 8
	alu 19, "rsb r2, r0, r1", 0x5, 0x7, 0x0, 0, 0x2, 0
	alu 20, "rsb r2, r0, r1", 0x5, 0x7, 0x0, 7, 0x2, 7
	alu 21, "rsb r2, r0, r1", 0x5, 0x7, 0x0, 10, 0x2, 10
	alu 22, "rsbs r2, r0, r1", 0x5, 0x7, 0x0, 0, 0x2, 2
	alu 23, "rsbs r2, r0, r1", 0x5, 0x7, 0x0, 7, 0x2, 2
	alu 24, "rsbs r2, r0, r1", 0x5, 0x7, 0x0, 10, 0x2, 2
	alu 25, "add r2, r0, r1", 0x7fffffff, 0x1, 0x0, 0, 0x80000000, 0
	alu 26, "add r2, r0, r1", 0x7fffffff, 0x1, 0x0, 7, 0x80000000, 7
	alu 27, "add r2, r0, r1", 0x7fffffff, 0x1, 0x0, 10, 0x80000000, 10
	alu 28, "adds r2, r0, r1", 0x7fffffff, 0x1, 0x0, 0, 0x80000000, 9
	alu 29, "adds r2, r0, r1", 0x7fffffff, 0x1, 0x0, 7, 0x80000000, 9
	alu 30, "adds r2, r0, r1", 0x7fffffff, 0x1, 0x0, 10, 0x80000000, 9
	alu 31, "adc r2, r0, r1", 0xffffffff, 0x0, 0x0, 0, 0xffffffff, 0
	b 1f
	.ltorg
1:
	alu 32, "adc r2, r0, r1", 0xffffffff, 0x0, 0x0, 7, 0x0, 7
	alu 33, "adc r2, r0, r1", 0xffffffff, 0x0, 0x0, 10, 0x0, 10
	alu 34, "adcs r2, r0, r1", 0xffffffff, 0x0, 0x0, 0, 0xffffffff, 8
	alu 35, "adcs r2, r0, r1", 0xffffffff, 0x0, 0x0, 7, 0x0, 6
	alu 36, "adcs r2, r0, r1", 0xffffffff, 0x0, 0x0, 10, 0x0, 6
	alu 37, "sbc r2, r0, r1", 0x80000000, 0x0, 0x0, 0, 0x7fffffff, 0
	alu 38, "sbc r2, r0, r1", 0x80000000, 0x0, 0x0, 7, 0x80000000, 7
	alu 39, "sbc r2, r0, r1", 0x80000000, 0x0, 0x0, 10, 0x80000000, 10
	alu 40, "sbcs r2, r0, r1", 0x80000000, 0x0, 0x0, 0, 0x7fffffff, 3
	alu 41, "sbcs r2, r0, r1", 0x80000000, 0x0, 0x0, 7, 0x80000000, 10
	alu 42, "sbcs r2, r0, r1", 0x80000000, 0x0, 0x0, 10, 0x80000000, 10
	alu 43, "rsc r2, r0, r1", 0x7, 0x5, 0x0, 0, 0xfffffffd, 0
	alu 44, "rsc r2, r0, r1", 0x7, 0x5, 0x0, 7, 0xfffffffe, 7
	alu 45, "rsc r2, r0, r1", 0x7, 0x5, 0x0, 10, 0xfffffffe, 10
	alu 46, "rscs r2, r0, r1", 0x7, 0x5, 0x0, 0, 0xfffffffd, 8
	alu 47, "rscs r2, r0, r1", 0x7, 0x5, 0x0, 7, 0xfffffffe, 8
	b 1f
	.ltorg
1:
	alu 48, "rscs r2, r0, r1", 0x7, 0x5, 0x0, 10, 0xfffffffe, 8
	alu 49, "orr r2, r0, r1", 0xf0f0000, 0xf0, 0x0, 0, 0xf0f00f0, 0
	alu 50, "orr r2, r0, r1", 0xf0f0000, 0xf0, 0x0, 7, 0xf0f00f0, 7
	alu 51, "orr r2, r0, r1", 0xf0f0000, 0xf0, 0x0, 10, 0xf0f00f0, 10
	alu 52, "orrs r2, r0, r1", 0xf0f0000, 0xf0, 0x0, 0, 0xf0f00f0, 0
	alu 53, "orrs r2, r0, r1", 0xf0f0000, 0xf0, 0x0, 7, 0xf0f00f0, 3
	alu 54, "orrs r2, r0, r1", 0xf0f0000, 0xf0, 0x0, 10, 0xf0f00f0, 2
	alu 55, "mov r2, r1", 0x0, 0x80000000, 0x0, 0, 0x80000000, 0
	alu 56, "mov r2, r1", 0x0, 0x80000000, 0x0, 7, 0x80000000, 7
	alu 57, "mov r2, r1", 0x0, 0x80000000, 0x0, 10, 0x80000000, 10
	alu 58, "movs r2, r1", 0x0, 0x80000000, 0x0, 0, 0x80000000, 8
	alu 59, "movs r2, r1", 0x0, 0x80000000, 0x0, 7, 0x80000000, 11
	alu 60, "movs r2, r1", 0x0, 0x80000000, 0x0, 10, 0x80000000, 10
	alu 61, "bic r2, r0, r1", 0xffffffff, 0xffff0000, 0x0, 0, 0xffff, 0
	alu 62, "bic r2, r0, r1", 0xffffffff, 0xffff0000, 0x0, 7, 0xffff, 7
	alu 63, "bic r2, r0, r1", 0xffffffff, 0xffff0000, 0x0, 10, 0xffff, 10
	b 1f
	.ltorg
1:
	alu 64, "bics r2, r0, r1", 0xffffffff, 0xffff0000, 0x0, 0, 0xffff, 0
	alu 65, "bics r2, r0, r1", 0xffffffff, 0xffff0000, 0x0, 7, 0xffff, 3
	alu 66, "bics r2, r0, r1", 0xffffffff, 0xffff0000, 0x0, 10, 0xffff, 2
	alu 67, "mvn r2, r1", 0x0, 0xffffffff, 0x0, 0, 0x0, 0
	alu 68, "mvn r2, r1", 0x0, 0xffffffff, 0x0, 7, 0x0, 7
	alu 69, "mvn r2, r1", 0x0, 0xffffffff, 0x0, 10, 0x0, 10
	alu 70, "mvns r2, r1", 0x0, 0xffffffff, 0x0, 0, 0x0, 4
	alu 71, "mvns r2, r1", 0x0, 0xffffffff, 0x0, 7, 0x0, 7
	alu 72, "mvns r2, r1", 0x0, 0xffffffff, 0x0, 10, 0x0, 6
	alu 73, "adds r2, r0, r1", 0xffffffff, 0x1, 0x0, 0, 0x0, 6
	alu 74, "adds r2, r0, r1", 0x80000000, 0x80000000, 0x0, 0, 0x0, 7
	alu 75, "adcs r2, r0, r1", 0xffffffff, 0x0, 0x0, 2, 0x0, 6
	alu 76, "adcs r2, r0, r1", 0x7fffffff, 0x0, 0x0, 2, 0x80000000, 9
	alu 77, "subs r2, r0, r1", 0x0, 0x1, 0x0, 0, 0xffffffff, 8
	alu 78, "subs r2, r0, r1", 0x80000000, 0x1, 0x0, 0, 0x7fffffff, 3
	alu 79, "subs r2, r0, r1", 0x5, 0x5, 0x0, 0, 0x0, 6
	b 1f
	.ltorg
1:
	alu 80, "sbcs r2, r0, r1", 0x5, 0x5, 0x0, 0, 0xffffffff, 8
	alu 81, "sbcs r2, r0, r1", 0x5, 0x4, 0x0, 0, 0x0, 6
	alu 82, "sbcs r2, r0, r1", 0x0, 0x0, 0x0, 2, 0x0, 6
	alu 83, "rsbs r2, r0, r1", 0x1, 0x0, 0x0, 0, 0xffffffff, 8
	alu 84, "rscs r2, r0, r1", 0x0, 0x0, 0x0, 0, 0xffffffff, 8
	alu 85, "rscs r2, r0, r1", 0x0, 0x1, 0x0, 2, 0x1, 2
	alu 86, "rsbs r2, r0, r1", 0x80000000, 0x0, 0x0, 0, 0x80000000, 9
	alu 87, "tst r0, r1", 0xf0, 0xf, 0x0, 3, 0x5a5a5a5a, 7
	alu 88, "tst r0, r1", 0x80000000, 0x80000001, 0x0, 0, 0x5a5a5a5a, 8
	alu 89, "teq r0, r1", 0x5, 0x5, 0x0, 11, 0x5a5a5a5a, 7
	alu 90, "teq r0, r1", 0x80000000, 0x0, 0x0, 0, 0x5a5a5a5a, 8
	alu 91, "cmp r0, r1", 0x5, 0x7, 0x0, 0, 0x5a5a5a5a, 8
	alu 92, "cmp r0, r1", 0x7, 0x5, 0x0, 0, 0x5a5a5a5a, 2
	alu 93, "cmp r0, r1", 0x80000000, 0x1, 0x0, 0, 0x5a5a5a5a, 3
	alu 94, "cmn r0, r1", 0xffffffff, 0x1, 0x0, 0, 0x5a5a5a5a, 6
	alu 95, "cmn r0, r1", 0x7fffffff, 0x1, 0x0, 0, 0x5a5a5a5a, 9
	b 1f
	.ltorg
1:
	alu 96, "movs r2, r0", 0x80000001, 0x0, 0x0, 0, 0x80000001, 8
	alu 97, "movs r2, r0", 0x80000001, 0x0, 0x0, 2, 0x80000001, 10
	alu 98, "movs r2, r0", 0x40000002, 0x0, 0x0, 0, 0x40000002, 0
	alu 99, "movs r2, r0", 0x40000002, 0x0, 0x0, 2, 0x40000002, 2
	alu 100, "movs r2, r0, lsl #1", 0x80000001, 0x0, 0x0, 0, 0x2, 2
	alu 101, "movs r2, r0, lsl #1", 0x80000001, 0x0, 0x0, 2, 0x2, 2
	alu 102, "movs r2, r0, lsl #1", 0x40000002, 0x0, 0x0, 0, 0x80000004, 8
	alu 103, "movs r2, r0, lsl #1", 0x40000002, 0x0, 0x0, 2, 0x80000004, 8
	alu 104, "movs r2, r0, lsl #31", 0x80000001, 0x0, 0x0, 0, 0x80000000, 8
	alu 105, "movs r2, r0, lsl #31", 0x80000001, 0x0, 0x0, 2, 0x80000000, 8
	alu 106, "movs r2, r0, lsl #31", 0x40000002, 0x0, 0x0, 0, 0x0, 6
	alu 107, "movs r2, r0, lsl #31", 0x40000002, 0x0, 0x0, 2, 0x0, 6
	alu 108, "movs r2, r0, lsr #1", 0x80000001, 0x0, 0x0, 0, 0x40000000, 2
	alu 109, "movs r2, r0, lsr #1", 0x80000001, 0x0, 0x0, 2, 0x40000000, 2
	alu 110, "movs r2, r0, lsr #1", 0x40000002, 0x0, 0x0, 0, 0x20000001, 0
	alu 111, "movs r2, r0, lsr #1", 0x40000002, 0x0, 0x0, 2, 0x20000001, 0
	b 1f
	.ltorg
1:
	alu 112, "movs r2, r0, lsr #31", 0x80000001, 0x0, 0x0, 0, 0x1, 0
	alu 113, "movs r2, r0, lsr #31", 0x80000001, 0x0, 0x0, 2, 0x1, 0
	alu 114, "movs r2, r0, lsr #31", 0x40000002, 0x0, 0x0, 0, 0x0, 6
	alu 115, "movs r2, r0, lsr #31", 0x40000002, 0x0, 0x0, 2, 0x0, 6
	alu 116, "movs r2, r0, lsr #32", 0x80000001, 0x0, 0x0, 0, 0x0, 6
	alu 117, "movs r2, r0, lsr #32", 0x80000001, 0x0, 0x0, 2, 0x0, 6
	alu 118, "movs r2, r0, lsr #32", 0x40000002, 0x0, 0x0, 0, 0x0, 4
	alu 119, "movs r2, r0, lsr #32", 0x40000002, 0x0, 0x0, 2, 0x0, 4
	alu 120, "movs r2, r0, asr #1", 0x80000001, 0x0, 0x0, 0, 0xc0000000, 10
	alu 121, "movs r2, r0, asr #1", 0x80000001, 0x0, 0x0, 2, 0xc0000000, 10
	alu 122, "movs r2, r0, asr #1", 0x40000002, 0x0, 0x0, 0, 0x20000001, 0
	alu 123, "movs r2, r0, asr #1", 0x40000002, 0x0, 0x0, 2, 0x20000001, 0
	alu 124, "movs r2, r0, asr #31", 0x80000001, 0x0, 0x0, 0, 0xffffffff, 8
	alu 125, "movs r2, r0, asr #31", 0x80000001, 0x0, 0x0, 2, 0xffffffff, 8
	alu 126, "movs r2, r0, asr #31", 0x40000002, 0x0, 0x0, 0, 0x0, 6
	alu 127, "movs r2, r0, asr #31", 0x40000002, 0x0, 0x0, 2, 0x0, 6
	b 1f
	.ltorg
1:
	alu 128, "movs r2, r0, asr #32", 0x80000001, 0x0, 0x0, 0, 0xffffffff, 10
	alu 129, "movs r2, r0, asr #32", 0x80000001, 0x0, 0x0, 2, 0xffffffff, 10
	alu 130, "movs r2, r0, asr #32", 0x40000002, 0x0, 0x0, 0, 0x0, 4
	alu 131, "movs r2, r0, asr #32", 0x40000002, 0x0, 0x0, 2, 0x0, 4
	alu 132, "movs r2, r0, ror #4", 0x80000001, 0x0, 0x0, 0, 0x18000000, 0
	alu 133, "movs r2, r0, ror #4", 0x80000001, 0x0, 0x0, 2, 0x18000000, 0
	alu 134, "movs r2, r0, ror #4", 0x40000002, 0x0, 0x0, 0, 0x24000000, 0
	alu 135, "movs r2, r0, ror #4", 0x40000002, 0x0, 0x0, 2, 0x24000000, 0
	alu 136, "movs r2, r0, ror #31", 0x80000001, 0x0, 0x0, 0, 0x3, 0
	alu 137, "movs r2, r0, ror #31", 0x80000001, 0x0, 0x0, 2, 0x3, 0
	alu 138, "movs r2, r0, ror #31", 0x40000002, 0x0, 0x0, 0, 0x80000004, 10
	alu 139, "movs r2, r0, ror #31", 0x40000002, 0x0, 0x0, 2, 0x80000004, 10
	alu 140, "movs r2, r0, rrx", 0x80000001, 0x0, 0x0, 0, 0x40000000, 2
	alu 141, "movs r2, r0, rrx", 0x80000001, 0x0, 0x0, 2, 0xc0000000, 10
	alu 142, "movs r2, r0, rrx", 0x40000002, 0x0, 0x0, 0, 0x20000001, 0
	alu 143, "movs r2, r0, rrx", 0x40000002, 0x0, 0x0, 2, 0xa0000001, 8
	b 1f
	.ltorg
1:
	alu 144, "movs r2, r0, lsl r3", 0x80000001, 0x0, 0x0, 0, 0x80000001, 8
	alu 145, "movs r2, r0, lsl r3", 0x40000002, 0x0, 0x0, 2, 0x40000002, 2
	alu 146, "movs r2, r0, lsl r3", 0xc0000003, 0x0, 0x0, 2, 0xc0000003, 10
	alu 147, "movs r2, r0, lsl r3", 0x80000001, 0x0, 0x1, 0, 0x2, 2
	alu 148, "movs r2, r0, lsl r3", 0x40000002, 0x0, 0x1, 2, 0x80000004, 8
	alu 149, "movs r2, r0, lsl r3", 0xc0000003, 0x0, 0x1, 2, 0x80000006, 10
	alu 150, "movs r2, r0, lsl r3", 0x80000001, 0x0, 0x4, 0, 0x10, 0
	alu 151, "movs r2, r0, lsl r3", 0x40000002, 0x0, 0x4, 2, 0x20, 0
	alu 152, "movs r2, r0, lsl r3", 0xc0000003, 0x0, 0x4, 2, 0x30, 0
	alu 153, "movs r2, r0, lsl r3", 0x80000001, 0x0, 0x1f, 0, 0x80000000, 8
	alu 154, "movs r2, r0, lsl r3", 0x40000002, 0x0, 0x1f, 2, 0x0, 6
	alu 155, "movs r2, r0, lsl r3", 0xc0000003, 0x0, 0x1f, 2, 0x80000000, 10
	alu 156, "movs r2, r0, lsl r3", 0x80000001, 0x0, 0x20, 0, 0x0, 6
	alu 157, "movs r2, r0, lsl r3", 0x40000002, 0x0, 0x20, 2, 0x0, 4
	alu 158, "movs r2, r0, lsl r3", 0xc0000003, 0x0, 0x20, 2, 0x0, 6
	alu 159, "movs r2, r0, lsl r3", 0x80000001, 0x0, 0x21, 0, 0x0, 4
	b 1f
	.ltorg
1:
	alu 160, "movs r2, r0, lsl r3", 0x40000002, 0x0, 0x21, 2, 0x0, 4
	alu 161, "movs r2, r0, lsl r3", 0xc0000003, 0x0, 0x21, 2, 0x0, 4
	alu 162, "movs r2, r0, lsl r3", 0x80000001, 0x0, 0x28, 0, 0x0, 4
	alu 163, "movs r2, r0, lsl r3", 0x40000002, 0x0, 0x28, 2, 0x0, 4
	alu 164, "movs r2, r0, lsl r3", 0xc0000003, 0x0, 0x28, 2, 0x0, 4
	alu 165, "movs r2, r0, lsl r3", 0x80000001, 0x0, 0x40, 0, 0x0, 4
	alu 166, "movs r2, r0, lsl r3", 0x40000002, 0x0, 0x40, 2, 0x0, 4
	alu 167, "movs r2, r0, lsl r3", 0xc0000003, 0x0, 0x40, 2, 0x0, 4
	alu 168, "movs r2, r0, lsl r3", 0x80000001, 0x0, 0x100, 0, 0x80000001, 8
	alu 169, "movs r2, r0, lsl r3", 0x40000002, 0x0, 0x100, 2, 0x40000002, 2
	alu 170, "movs r2, r0, lsl r3", 0xc0000003, 0x0, 0x100, 2, 0xc0000003, 10
	alu 171, "movs r2, r0, lsl r3", 0x80000001, 0x0, 0x104, 0, 0x10, 0
	alu 172, "movs r2, r0, lsl r3", 0x40000002, 0x0, 0x104, 2, 0x20, 0
	alu 173, "movs r2, r0, lsl r3", 0xc0000003, 0x0, 0x104, 2, 0x30, 0
	alu 174, "movs r2, r0, lsr r3", 0x80000001, 0x0, 0x0, 0, 0x80000001, 8
	alu 175, "movs r2, r0, lsr r3", 0x40000002, 0x0, 0x0, 2, 0x40000002, 2
	b 1f
	.ltorg
1:
	alu 176, "movs r2, r0, lsr r3", 0xc0000003, 0x0, 0x0, 2, 0xc0000003, 10
	alu 177, "movs r2, r0, lsr r3", 0x80000001, 0x0, 0x1, 0, 0x40000000, 2
	alu 178, "movs r2, r0, lsr r3", 0x40000002, 0x0, 0x1, 2, 0x20000001, 0
	alu 179, "movs r2, r0, lsr r3", 0xc0000003, 0x0, 0x1, 2, 0x60000001, 2
	alu 180, "movs r2, r0, lsr r3", 0x80000001, 0x0, 0x4, 0, 0x8000000, 0
	alu 181, "movs r2, r0, lsr r3", 0x40000002, 0x0, 0x4, 2, 0x4000000, 0
	alu 182, "movs r2, r0, lsr r3", 0xc0000003, 0x0, 0x4, 2, 0xc000000, 0
	alu 183, "movs r2, r0, lsr r3", 0x80000001, 0x0, 0x1f, 0, 0x1, 0
	alu 184, "movs r2, r0, lsr r3", 0x40000002, 0x0, 0x1f, 2, 0x0, 6
	alu 185, "movs r2, r0, lsr r3", 0xc0000003, 0x0, 0x1f, 2, 0x1, 2
	alu 186, "movs r2, r0, lsr r3", 0x80000001, 0x0, 0x20, 0, 0x0, 6
	alu 187, "movs r2, r0, lsr r3", 0x40000002, 0x0, 0x20, 2, 0x0, 4
	alu 188, "movs r2, r0, lsr r3", 0xc0000003, 0x0, 0x20, 2, 0x0, 6
	alu 189, "movs r2, r0, lsr r3", 0x80000001, 0x0, 0x21, 0, 0x0, 4
	alu 190, "movs r2, r0, lsr r3", 0x40000002, 0x0, 0x21, 2, 0x0, 4
	alu 191, "movs r2, r0, lsr r3", 0xc0000003, 0x0, 0x21, 2, 0x0, 4
	b 1f
	.ltorg
1:
	alu 192, "movs r2, r0, lsr r3", 0x80000001, 0x0, 0x28, 0, 0x0, 4
	alu 193, "movs r2, r0, lsr r3", 0x40000002, 0x0, 0x28, 2, 0x0, 4
	alu 194, "movs r2, r0, lsr r3", 0xc0000003, 0x0, 0x28, 2, 0x0, 4
	alu 195, "movs r2, r0, lsr r3", 0x80000001, 0x0, 0x40, 0, 0x0, 4
	alu 196, "movs r2, r0, lsr r3", 0x40000002, 0x0, 0x40, 2, 0x0, 4
	alu 197, "movs r2, r0, lsr r3", 0xc0000003, 0x0, 0x40, 2, 0x0, 4
	alu 198, "movs r2, r0, lsr r3", 0x80000001, 0x0, 0x100, 0, 0x80000001, 8
	alu 199, "movs r2, r0, lsr r3", 0x40000002, 0x0, 0x100, 2, 0x40000002, 2
	alu 200, "movs r2, r0, lsr r3", 0xc0000003, 0x0, 0x100, 2, 0xc0000003, 10
	alu 201, "movs r2, r0, lsr r3", 0x80000001, 0x0, 0x104, 0, 0x8000000, 0
	alu 202, "movs r2, r0, lsr r3", 0x40000002, 0x0, 0x104, 2, 0x4000000, 0
	alu 203, "movs r2, r0, lsr r3", 0xc0000003, 0x0, 0x104, 2, 0xc000000, 0
	alu 204, "movs r2, r0, asr r3", 0x80000001, 0x0, 0x0, 0, 0x80000001, 8
	alu 205, "movs r2, r0, asr r3", 0x40000002, 0x0, 0x0, 2, 0x40000002, 2
	alu 206, "movs r2, r0, asr r3", 0xc0000003, 0x0, 0x0, 2, 0xc0000003, 10
	alu 207, "movs r2, r0, asr r3", 0x80000001, 0x0, 0x1, 0, 0xc0000000, 10
	b 1f
	.ltorg
1:
	alu 208, "movs r2, r0, asr r3", 0x40000002, 0x0, 0x1, 2, 0x20000001, 0
	alu 209, "movs r2, r0, asr r3", 0xc0000003, 0x0, 0x1, 2, 0xe0000001, 10
	alu 210, "movs r2, r0, asr r3", 0x80000001, 0x0, 0x4, 0, 0xf8000000, 8
	alu 211, "movs r2, r0, asr r3", 0x40000002, 0x0, 0x4, 2, 0x4000000, 0
	alu 212, "movs r2, r0, asr r3", 0xc0000003, 0x0, 0x4, 2, 0xfc000000, 8
	alu 213, "movs r2, r0, asr r3", 0x80000001, 0x0, 0x1f, 0, 0xffffffff, 8
	alu 214, "movs r2, r0, asr r3", 0x40000002, 0x0, 0x1f, 2, 0x0, 6
	alu 215, "movs r2, r0, asr r3", 0xc0000003, 0x0, 0x1f, 2, 0xffffffff, 10
	alu 216, "movs r2, r0, asr r3", 0x80000001, 0x0, 0x20, 0, 0xffffffff, 10
	alu 217, "movs r2, r0, asr r3", 0x40000002, 0x0, 0x20, 2, 0x0, 4
	alu 218, "movs r2, r0, asr r3", 0xc0000003, 0x0, 0x20, 2, 0xffffffff, 10
	alu 219, "movs r2, r0, asr r3", 0x80000001, 0x0, 0x21, 0, 0xffffffff, 10
	alu 220, "movs r2, r0, asr r3", 0x40000002, 0x0, 0x21, 2, 0x0, 4
	alu 221, "movs r2, r0, asr r3", 0xc0000003, 0x0, 0x21, 2, 0xffffffff, 10
	alu 222, "movs r2, r0, asr r3", 0x80000001, 0x0, 0x28, 0, 0xffffffff, 10
	alu 223, "movs r2, r0, asr r3", 0x40000002, 0x0, 0x28, 2, 0x0, 4
	b 1f
	.ltorg
1:
	alu 224, "movs r2, r0, asr r3", 0xc0000003, 0x0, 0x28, 2, 0xffffffff, 10
	alu 225, "movs r2, r0, asr r3", 0x80000001, 0x0, 0x40, 0, 0xffffffff, 10
	alu 226, "movs r2, r0, asr r3", 0x40000002, 0x0, 0x40, 2, 0x0, 4
	alu 227, "movs r2, r0, asr r3", 0xc0000003, 0x0, 0x40, 2, 0xffffffff, 10
	alu 228, "movs r2, r0, asr r3", 0x80000001, 0x0, 0x100, 0, 0x80000001, 8
	alu 229, "movs r2, r0, asr r3", 0x40000002, 0x0, 0x100, 2, 0x40000002, 2
	alu 230, "movs r2, r0, asr r3", 0xc0000003, 0x0, 0x100, 2, 0xc0000003, 10
	alu 231, "movs r2, r0, asr r3", 0x80000001, 0x0, 0x104, 0, 0xf8000000, 8
	alu 232, "movs r2, r0, asr r3", 0x40000002, 0x0, 0x104, 2, 0x4000000, 0
	alu 233, "movs r2, r0, asr r3", 0xc0000003, 0x0, 0x104, 2, 0xfc000000, 8
	alu 234, "movs r2, r0, ror r3", 0x80000001, 0x0, 0x0, 0, 0x80000001, 8
	alu 235, "movs r2, r0, ror r3", 0x40000002, 0x0, 0x0, 2, 0x40000002, 2
	alu 236, "movs r2, r0, ror r3", 0xc0000003, 0x0, 0x0, 2, 0xc0000003, 10
	alu 237, "movs r2, r0, ror r3", 0x80000001, 0x0, 0x1, 0, 0xc0000000, 10
	alu 238, "movs r2, r0, ror r3", 0x40000002, 0x0, 0x1, 2, 0x20000001, 0
	alu 239, "movs r2, r0, ror r3", 0xc0000003, 0x0, 0x1, 2, 0xe0000001, 10
	b 1f
	.ltorg
1:
	alu 240, "movs r2, r0, ror r3", 0x80000001, 0x0, 0x4, 0, 0x18000000, 0
	alu 241, "movs r2, r0, ror r3", 0x40000002, 0x0, 0x4, 2, 0x24000000, 0
	alu 242, "movs r2, r0, ror r3", 0xc0000003, 0x0, 0x4, 2, 0x3c000000, 0
	alu 243, "movs r2, r0, ror r3", 0x80000001, 0x0, 0x1f, 0, 0x3, 0
	alu 244, "movs r2, r0, ror r3", 0x40000002, 0x0, 0x1f, 2, 0x80000004, 10
	alu 245, "movs r2, r0, ror r3", 0xc0000003, 0x0, 0x1f, 2, 0x80000007, 10
	alu 246, "movs r2, r0, ror r3", 0x80000001, 0x0, 0x20, 0, 0x80000001, 10
	alu 247, "movs r2, r0, ror r3", 0x40000002, 0x0, 0x20, 2, 0x40000002, 0
	alu 248, "movs r2, r0, ror r3", 0xc0000003, 0x0, 0x20, 2, 0xc0000003, 10
	alu 249, "movs r2, r0, ror r3", 0x80000001, 0x0, 0x21, 0, 0xc0000000, 10
	alu 250, "movs r2, r0, ror r3", 0x40000002, 0x0, 0x21, 2, 0x20000001, 0
	alu 251, "movs r2, r0, ror r3", 0xc0000003, 0x0, 0x21, 2, 0xe0000001, 10
	alu 252, "movs r2, r0, ror r3", 0x80000001, 0x0, 0x28, 0, 0x1800000, 0
	alu 253, "movs r2, r0, ror r3", 0x40000002, 0x0, 0x28, 2, 0x2400000, 0
	alu 254, "movs r2, r0, ror r3", 0xc0000003, 0x0, 0x28, 2, 0x3c00000, 0
	alu 255, "movs r2, r0, ror r3", 0x80000001, 0x0, 0x40, 0, 0x80000001, 10
	b 1f
	.ltorg
1:
	alu 256, "movs r2, r0, ror r3", 0x40000002, 0x0, 0x40, 2, 0x40000002, 0
	alu 257, "movs r2, r0, ror r3", 0xc0000003, 0x0, 0x40, 2, 0xc0000003, 10
	alu 258, "movs r2, r0, ror r3", 0x80000001, 0x0, 0x100, 0, 0x80000001, 8
	alu 259, "movs r2, r0, ror r3", 0x40000002, 0x0, 0x100, 2, 0x40000002, 2
	alu 260, "movs r2, r0, ror r3", 0xc0000003, 0x0, 0x100, 2, 0xc0000003, 10
	alu 261, "movs r2, r0, ror r3", 0x80000001, 0x0, 0x104, 0, 0x18000000, 0
	alu 262, "movs r2, r0, ror r3", 0x40000002, 0x0, 0x104, 2, 0x24000000, 0
	alu 263, "movs r2, r0, ror r3", 0xc0000003, 0x0, 0x104, 2, 0x3c000000, 0
	alu 264, "adds r2, r0, r1, lsr #32", 0x1, 0x80000000, 0x0, 0, 0x1, 0
	alu 265, "adds r2, r0, r1, lsl #1", 0x0, 0x80000000, 0x0, 2, 0x0, 4
	alu 266, "adds r2, r0, r1, rrx", 0x5, 0x1, 0x0, 2, 0x80000005, 8
	alu 267, "ands r2, r0, #0xff", 0x1234, 0x0, 0x0, 2, 0x34, 2
	alu 268, "ands r2, r0, #0xff", 0x1234, 0x0, 0x0, 0, 0x34, 0
	alu 269, "movs r2, #0x80000000", 0x0, 0x0, 0x0, 0, 0x80000000, 10
	alu 270, "movs r2, #0x40000000", 0x0, 0x0, 0x0, 2, 0x40000000, 0
	alu 271, "movs r2, #0xf000000f", 0x0, 0x0, 0x0, 0, 0xf000000f, 10
	b 1f
	.ltorg
1:
	alu 272, "mvns r2, #0xff000000", 0x0, 0x0, 0x0, 0, 0xffffff, 2
	alu 273, "adds r2, r0, #0xff000000", 0x1000000, 0x0, 0x0, 0, 0x0, 6
	alu 274, "orrs r2, r0, #0x3f0", 0x0, 0x0, 0x0, 2, 0x3f0, 0

	b r15_cases
	.ltorg

@ R15 as an operand: A + 8 with the status as Rm, without it as Rn; A + 12 both with a shift by register.
r15_cases:
	case 1001
	set_flags 0
1:	mov r0, pc
	expect_equal r0, (1b + 8 + STATUS)

	case 1002
1:	add r0, pc, #0
	expect_equal r0, (1b + 8)

	case 1003
	mov r1, #0
1:	add r0, pc, r1
	expect_equal r0, (1b + 8)

	case 1004
	mov r1, #0
	mov r2, #0
1:	add r0, pc, r1, lsl r2
	expect_equal r0, (1b + 12)

	case 1005
	mov r2, #0
	set_flags 0
1:	mov r0, pc, lsl r2
	expect_equal r0, (1b + 12 + STATUS)

	@ R15 as Rs: the bottom byte of A + 8 as an address.
	case 1006
	mov r1, #1
	b 1f
	.balign 256
1:	mov r0, r1, lsl pc
	expect_equal r0, 0x100

	@ MOV PC without S leaves the flags, mode, I and F alone.
	case 1007
	ldr r14, =(2f + 0xa0000000)
	set_flags 0b0101
	mov pc, r14
	b fail
2:	expect_flags 0b0101
	mov r0, pc
	and r0, r0, #0x0c000003
	expect_equal r0, STATUS

	@ MOVS PC in Supervisor mode takes the flags, I, F and mode from the word.
	case 1008
	ldr r14, =(2f + 0xa8000003)
	set_flags 0
	movs pc, r14
	b fail
2:	expect_flags 0b1010
	mov r0, pc
	and r0, r0, #0x0c000003
	expect_equal r0, 0x08000003

	@ ... and switches the register banks with the mode.
	case 1009
	ldr r14, =(2f + 0x0c000002)
	movs pc, r14
	b fail
2:	mov r0, pc
	and r0, r0, #3
	expect_equal r0, 2
	expect_equal r13, irq_stack
	set_flags 0
	expect_equal r13, svc_stack

	@ TEQP PC, #3: the address bits of R15 as Rn do not reach the status.
	case 1010
	set_flags 0b1111
	teqp pc, #3
	mov r0, pc
	and r0, r0, #0xfc000003
	expect_equal r0, 3
	set_flags 0

	@ SUBS PC, R14, #4 from IRQ mode returns with the status of the same word.
	case 1011
	mov r0, #0x0c000002
	teqp r0, #0
	ldr r14, =(2f + 4 + 0x6c000003)
	subs pc, r14, #4
	b fail
2:	expect_flags 0b0110
	expect_equal r13, svc_stack
	mov r0, pc
	and r0, r0, #3
	expect_equal r0, 3

	@ CMP without S (which the assembler has no name for) changes nothing, not even the flags.
	case 1012
	mov r0, #1
	mov r1, #2
	set_flags 0b0101
	.word 0xe1400001
	expect_flags 0b0101
	expect_equal r0, 1
	expect_equal r1, 2
	@ ... and likewise TST, TEQ and CMN, with a register or an immediate.
	set_flags 0b1010
	.word 0xe1000001
	.word 0xe1200001
	.word 0xe1600001
	.word 0xe3400000
	.word 0xe3200000
	expect_flags 0b1010
	set_flags 0

	@ ADD PC, PC, #0 continues at A + 8.
	case 1013
	add pc, pc, #0
	b fail
	b 2f
	b fail
2:

	@ CMPP, CMNP and TSTP write the PSR from the result; the program counter stays.
	case 1014
	ldr r0, =(0x60000000 + STATUS)
	cmpp r0, #0
	expect_flags 0b0110
	ldr r0, =(0x90000000 + STATUS)
	mvn r1, #0
	tstp r0, r1
	expect_flags 0b1001
	ldr r0, =(0x20000000 + STATUS - 1)
	cmnp r0, #1
	expect_flags 0b0010
	mov r0, pc
	and r0, r0, #0x0c000003
	expect_equal r0, STATUS
	set_flags 0

	b multiply_cases
	.ltorg

multiply_cases:
	case 2001
	mov r0, #7
	mov r1, #6
	set_flags 0b1111
	mul r2, r0, r1
	expect_flags 0b1111
	expect_equal r2, 42

	@ MULS sets N and Z and leaves C and V.
	case 2002
	mvn r0, #0
	mov r1, #2
	set_flags 0b0011
	muls r2, r0, r1
	expect_flags 0b1011
	expect_equal r2, 0xfffffffe

	case 2003
	mov r0, #0x10000
	mov r1, #0x10000
	set_flags 0b1001
	muls r2, r0, r1
	expect_flags 0b0101
	expect_equal r2, 0

	case 2004
	mov r0, #3
	mov r1, #4
	mov r2, #5
	mla r3, r0, r1, r2
	expect_equal r3, 17

	case 2005
	mov r0, #3
	mvn r1, #3			@ -4
	mov r2, #5
	set_flags 0
	mlas r3, r0, r1, r2
	expect_flags 0b1000
	expect_equal r3, 0xfffffff9

	@ Rd may be Rm or Rs: every operand is read first.
	case 2006
	mov r0, #5
	mov r1, #3
	multiply rd=0, rm=0, rs=1
	expect_equal r0, 15
	multiply rd=1, rm=0, rs=1
	expect_equal r1, 45

	@ MULS with Rd = 15 writes nothing, not the program counter, but still sets N and Z.
	case 2007
	mvn r0, #0
	mov r1, #1
	set_flags 0b0100
	multiply rd=15, rm=0, rs=1, s=1
	expect_flags 0b1000
	set_flags 0b0000
	multiply rd=15, rm=0, rs=1
	expect_flags 0b0000

	@ MLA with R15 as the accumulator adds A + 12 with the status.
	case 2008
	mov r0, #0
	mov r1, #0
	set_flags 0
1:	multiply rd=3, rm=0, rs=1, a=1, rn=15
	expect_equal r3, (1b + 12 + STATUS)

	@ R15 as Rm reads A + 8 with the status; as Rs, A + 8 alone.
	case 2009
	mov r1, #1
	set_flags 0
1:	multiply rd=3, rm=15, rs=1
	expect_equal r3, (1b + 8 + STATUS)
1:	multiply rd=3, rm=1, rs=15
	expect_equal r3, (1b + 8)

	b pass
	.ltorg
