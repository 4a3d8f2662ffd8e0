@ The memory controller from a program's side: logical RAM through the page map at each protection
@ level and page size, OS mode, refusals in User mode (data aborts, counted in r9), the regions that
@ read as ones, physical RAM repeating, and one logical page mapped twice.

	.include "rom.inc"

reset:
	mov r13, #PHYSICAL
	add r13, r13, #0x3f0000		@ a Supervisor stack at the top of the first 4 MB less 64 KB
	vectors fail, swi_handler, fail, data_abort, fail, fail, fail
	mov r9, #0

	@ Every entry of the reset page map is zero: logical page 0 is physical page 0, open to all.
	case 1
	ldr r0, =0x11223344
	mov r1, #PHYSICAL
	str r0, [r1, #0x100]
	mov r2, #0x100
	ldr r3, [r2]
	expect_equal r3, 0x11223344

	@ Logical page 0x12 on physical page 0x45 at level 3: privileged reads and writes only.
	case 2
	map (0x45 | (0x12 << 12) | (3 << 8))
	ldr r0, =0xcafef00d
	ldr r1, =(PHYSICAL + 0x45 * 0x1000)
	str r0, [r1, #8]
	ldr r2, =0x12000
	ldr r3, [r2, #8]
	expect_equal r3, 0xcafef00d
	ldr r0, =0x5a5a5a5a
	str r0, [r2, #12]
	ldr r3, [r1, #12]
	expect_equal r3, 0x5a5a5a5a

	case 3
	user_mode
	ldr r3, [r2, #8]		@ refused
	str r3, [r2, #8]		@ refused
	supervisor
	expect_equal r9, 2

	@ Level 0 opens the page to User mode; level 1 lets it read only.
	case 4
	mov r9, #0
	map (0x46 | (0x13 << 12))
	map (0x47 | (0x14 << 12) | (1 << 8))
	ldr r2, =0x13000
	ldr r4, =0x14000
	ldr r0, =0x600df00d
	user_mode
	str r0, [r2]
	ldr r3, [r2]
	str r0, [r4]			@ refused
	ldr r5, [r4]
	supervisor
	expect_equal r9, 1
	expect_equal r3, 0x600df00d
	ldr r1, =(PHYSICAL + 0x46 * 0x1000)
	ldr r3, [r1]
	expect_equal r3, 0x600df00d

	@ OS mode: level 3 reads but refuses writes, whatever the processor's mode; level 1 writes.
	case 5
	mov r9, #0
	control 0x1000
	ldr r2, =0x12000
	ldr r3, [r2, #8]
	expect_equal r3, 0xcafef00d
	str r3, [r2, #8]		@ refused
	str r3, [r4]
	control 0
	expect_equal r9, 1

	@ Privileged regions refuse User mode; the video and memory controller regions read as ones.
	case 6
	mov r9, #0
	mov r2, #IOC
	mov r4, #PHYSICAL
	mov r5, #VIDC
	ldr r10, =(MEMC + 1)
	user_mode
	ldr r3, [r2]			@ refused
	ldr r3, [r4]			@ refused
	str r3, [r5]			@ refused
	ldr r6, [r5]
	ldrb r8, [r10]
	supervisor
	expect_equal r9, 3
	expect_equal r6, 0xffffffff
	expect_equal r8, 0xff

	@ Physical RAM repeats every 4 MB through its 16 MB region.
	case 7
	ldr r0, =0x31415926
	ldr r1, =(PHYSICAL + 0x1000)
	str r0, [r1]
	ldr r1, =(PHYSICAL + 0x401000)
	ldr r3, [r1]
	expect_equal r3, 0x31415926

	@ 32 KB pages: physical page n takes its number from address bits 6..3 and 0, 2, 1 for bits 4..6.
	@ Entry 0x48 | 1: physical page 0x19 (bits 6..3 = 9, bit 0 gives 0x10), logical page 2.
	case 8
	control (3 << 2)
	map (0x49 | (2 << 15))
	ldr r0, =0x27182818
	ldr r1, =(PHYSICAL + 0x19 * 0x8000 + 0x7ffc)
	str r0, [r1]
	ldr r2, =(2 * 0x8000 + 0x7ffc)
	ldr r3, [r2]
	expect_equal r3, 0x27182818
	control 0

	@ One logical page twice: level 0 in entry 3, then level 2 in entry 7. The later entry takes the
	@ privileged tables, the earlier keeps User mode's.
	case 9
	map (3 | (0x20 << 12))
	map (7 | (0x20 << 12) | (2 << 8))
	ldr r0, =0x33333333
	ldr r1, =(PHYSICAL + 3 * 0x1000)
	str r0, [r1]
	ldr r0, =0x77777777
	ldr r1, =(PHYSICAL + 7 * 0x1000)
	str r0, [r1]
	ldr r2, =0x20000
	ldr r3, [r2]
	expect_equal r3, 0x77777777
	user_mode
	ldr r3, [r2]
	supervisor
	expect_equal r3, 0x33333333

	b pass

swi_handler:
	orr r14, r14, #3		@ back in Supervisor mode
	movs pc, r14

data_abort:
	add r9, r9, #1
	subs pc, r14, #4		@ on past the refused transfer

	.ltorg
