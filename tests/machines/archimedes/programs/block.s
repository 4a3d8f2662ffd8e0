@ Block data transfers: the four address modes with and without write-back, S with the User bank from
@ IRQ and FIQ modes, loads of R15 with and without the status, the base in the list, R15 as the base,
@ refused words in the middle of a list, the address exception and empty lists.

	.include "common.inc"

	.equ STATUS, 0x0c000003		@ Supervisor mode with I and F set
	.equ block, data + 0x100

@ STM and LDM in one address mode: where the three words go, and the base after write-back.
	.macro block_mode number, mode, lowest, final
	case \number
	ldr r0, =block
	mov r1, #0
	str r1, [r0, #-16]
	str r1, [r0, #-12]
	str r1, [r0, #-8]
	str r1, [r0, #-4]
	str r1, [r0]
	str r1, [r0, #4]
	str r1, [r0, #8]
	str r1, [r0, #12]
	str r1, [r0, #16]
	ldr r1, =0x11111111
	ldr r2, =0x22222222
	ldr r3, =0x33333333
	stm\mode r0, {r1-r3}
	expect_equal r0, block
	ldr r4, [r0, #\lowest - 4]
	expect_equal r4, 0
	ldr r4, [r0, #\lowest]
	expect_equal r4, 0x11111111
	ldr r4, [r0, #\lowest + 4]
	expect_equal r4, 0x22222222
	ldr r4, [r0, #\lowest + 8]
	expect_equal r4, 0x33333333
	ldr r4, [r0, #\lowest + 12]
	expect_equal r4, 0
	stm\mode r0!, {r1-r3}
	expect_equal r0, block + \final
	ldr r0, =block
	ldm\mode r0, {r4-r6}
	expect_equal r0, block
	expect_same r4, r1
	expect_same r5, r2
	expect_same r6, r3
	mov r4, #0
	mov r5, #0
	mov r6, #0
	ldm\mode r0!, {r4-r6}
	expect_equal r0, block + \final
	expect_same r4, r1
	expect_same r5, r2
	expect_same r6, r3
	.endm

start:
	bl setup

	block_mode 5001, ia, 0, 12
	block_mode 5002, ib, 4, 12
	block_mode 5003, da, -8, -12
	block_mode 5004, db, -12, -12
	b 1f
	.ltorg
1:

	@ S from IRQ mode reaches User's r13 and r14: loaded from Supervisor mode, stored from IRQ mode, and
	@ found in User mode; the privileged modes' own are untouched.
	case 5005
	ldr r0, =data
	ldr r1, =0xaaaa0013
	ldr r2, =0xaaaa0014
	stmia r0, {r1, r2}
	ldmia r0, {r13, r14}^
	expect_equal r13, svc_stack
	mov r1, #0x0c000002
	teqp r1, #0
	add r0, r0, #8
	stmia r0, {r13, r14}^
	expect_equal r13, irq_stack
	ldr r1, [r0]
	expect_equal r1, 0xaaaa0013
	ldr r1, [r0, #4]
	expect_equal r1, 0xaaaa0014
	user_mode
	mov r1, r13
	mov r2, r14
	supervisor
	expect_equal r1, 0xaaaa0013
	expect_equal r2, 0xaaaa0014
	set_flags 0

	@ LDM with S and no R15 in FIQ mode loads the User bank and leaves FIQ's own registers.
	case 5006
	ldr r8, =0x08
	ldr r12, =0x0c
	mov r1, #0x0c000001
	teqp r1, #0
	ldr r8, =0xf8
	ldr r9, =0xf9
	ldr r10, =0xfa
	ldr r11, =0xfb
	ldr r12, =0xfc
	ldr r14, =0xfe
	ldr r0, =data
	ldr r1, =0x55000008
	add r2, r1, #1
	add r3, r1, #2
	add r4, r1, #3
	add r5, r1, #4
	add r6, r1, #5
	add r7, r1, #6
	stmia r0, {r1-r7}
	ldmia r0, {r8-r14}^
	add r0, r0, #0x40
	stmia r0, {r8-r14}		@ FIQ's own, at data + 0x40
	mov r1, #0x0c000003
	teqp r1, #0
	add r0, r0, #0x20
	stmia r0, {r8-r12}		@ the shared r8..r12 seen from Supervisor mode, at data + 0x60
	mov r1, #0
	teqp r1, #0
	add r0, r0, #0x20
	stmia r0, {r13, r14}		@ User's r13 and r14, at data + 0x80
	supervisor
	set_flags 0
	ldr r7, =5006
	ldr r0, =data + 0x40
	ldmia r0, {r1-r6}
	expect_equal r1, 0xf8
	expect_equal r2, 0xf9
	expect_equal r3, 0xfa
	expect_equal r4, 0xfb
	expect_equal r5, 0xfc
	expect_equal r6, fiq_stack
	ldr r1, [r0, #24]
	expect_equal r1, 0xfe
	add r0, r0, #0x20
	ldmia r0, {r1-r5}
	expect_equal r1, 0x55000008
	expect_equal r2, 0x55000009
	expect_equal r3, 0x5500000a
	expect_equal r4, 0x5500000b
	expect_equal r5, 0x5500000c
	add r0, r0, #0x20
	ldmia r0, {r1, r2}
	expect_equal r1, 0x5500000d
	expect_equal r2, 0x5500000e
	b 1f
	.ltorg
1:

	@ LDM with S and R15 loads the status too: the mode, with its banks, and I and F.
	case 5007
	ldr r0, =data
	ldr r1, =(2f + 0xa8000002)
	str r1, [r0, #4]
	set_flags 0
	ldmia r0, {r1, pc}^
	b fail
2:	mov r1, pc
	mov r2, r13
	set_flags 0
	and r1, r1, #0xfc000003
	expect_equal r1, 0xa8000002
	expect_equal r2, irq_stack

	@ ... but in User mode only N, Z, C and V follow the loaded word.
	case 5008
	ldr r0, =data
	ldr r1, =(2f + 0xfc000003)
	str r1, [r0]
	user_mode
	ldmia r0, {pc}^
	b fail
2:	mov r1, pc
	supervisor
	and r2, r1, #0xfc000003
	expect_equal r2, 0xf0000000
	set_flags 0

	@ Without S, a load of R15 changes the program counter alone.
	case 5009
	ldr r0, =data
	ldr r1, =(2f + 0xf0000002)
	str r1, [r0]
	set_flags 0b0101
	ldmia r0, {pc}
	b fail
2:	expect_flags 0b0101
	mov r1, pc
	and r1, r1, #0x0c000003
	expect_equal r1, STATUS

	@ STM of R15 stores A + 12 with the status.
	case 5010
	ldr r0, =data
	set_flags 0b0011
2:	stmia r0, {r1, pc}
	ldr r1, [r0, #4]
	expect_equal r1, (2b + 12 + STATUS + 0x30000000)
	b 1f
	.ltorg
1:

	@ A base that comes first in the list stores its old value; anywhere else the written-back one.
	case 5011
	ldr r1, =data + 0x40
	mov r5, #0x55
	stmdb r1!, {r1, r5}
	expect_equal r1, data + 0x38
	ldr r2, [r1]
	expect_equal r2, data + 0x40
	ldr r1, =data
	mov r0, #0x66
	stmia r1!, {r0, r1}
	expect_equal r1, data + 8
	ldr r2, [r1, #-4]
	expect_equal r2, data + 8

	@ A load whose list holds the base keeps the loaded value: no write-back.
	case 5012
	ldr r0, =data
	ldr r1, =0x1234
	ldr r2, =0x5678
	stmia r0, {r1, r2}
	ldmia r0!, {r0, r3}
	expect_equal r0, 0x1234
	expect_equal r3, 0x5678

	@ R15 as the base brings its status bits into the address: with I set it is out of range.
	case 5013
	resume_at 1f
	set_flags 0
2:	.word 0xe89f0001		@ ldmia pc, {r0}
	b fail
1:	expect_record last_vector, 0x14
	expect_record last_r14, (2b + 8 + STATUS)
	@ With I, F and the flags clear only the mode bits remain, which the word access ignores; and R15
	@ is never written back.
	clear_records
	mov r1, #3
	teqp r1, #0
	.word 0xe89f0001		@ ldmia pc, {r0}
	b 1f
	.word 0x7e57da7a
1:	expect_equal r0, 0x7e57da7a
	teqp r1, #0
	.word 0xe8bf0001		@ ldmia pc!, {r0}
	b 1f
	b fail
1:	expect_record exception_count, 0
	set_flags 0
	b 1f
	.ltorg
1:

	@ The third read of four aborts: the first register keeps its load, the second gets its old value
	@ back, the third and fourth are untouched, and the base is as it was (or written back, with W).
	case 5014
	ldr r0, =data + 0x200
	ldr r1, =0xd1
	add r2, r1, #1
	add r3, r1, #2
	add r4, r1, #3
	stmia r0, {r1-r4}
	refuse_word data + 0x208
	mov r1, #1
	mov r2, #2
	mov r3, #3
	mov r4, #4
	resume_at 1f
	set_flags 0
2:	ldmia r0, {r1-r4}
	b fail
1:	expect_record last_vector, 0x10
	expect_record last_r14, (2b + 8 + STATUS)
	expect_equal r0, data + 0x200
	expect_equal r1, 0xd1
	expect_equal r2, 2
	expect_equal r3, 3
	expect_equal r4, 4
	clear_records
	mov r1, #1
	resume_at 1f
	ldmia r0!, {r1-r4}
	b fail
1:	expect_record last_vector, 0x10
	expect_equal r0, data + 0x210
	expect_equal r1, 0xd1
	expect_equal r2, 2
	@ The base loaded before the failure is put back too.
	clear_records
	ldr r1, =data + 0x200
	mov r0, #0x77
	resume_at 1f
	ldmia r1, {r0, r1, r2}
	b fail
1:	expect_record last_vector, 0x10
	expect_equal r0, 0xd1
	expect_equal r1, data + 0x200
	@ A first read that aborts changes nothing but restores the base.
	clear_records
	refuse_word data + 0x200
	ldr r0, =data + 0x200
	mov r1, #1
	resume_at 1f
	ldmia r0!, {r1, r2}
	b fail
1:	expect_record last_vector, 0x10
	expect_equal r0, data + 0x208
	expect_equal r1, 1
	refuse_word 0xffffffff
	b 1f
	.ltorg
1:

	@ The second write of four aborts: the others are still written, then the data abort follows.
	case 5015
	ldr r0, =data + 0x300
	mov r1, #0
	str r1, [r0]
	str r1, [r0, #4]
	str r1, [r0, #8]
	str r1, [r0, #12]
	refuse_word data + 0x304
	ldr r1, =0xe1
	add r2, r1, #1
	add r3, r1, #2
	add r4, r1, #3
	resume_at 1f
	stmia r0!, {r1-r4}
	b fail
1:	refuse_word 0xffffffff
	expect_record last_vector, 0x10
	expect_equal r0, data + 0x310
	ldr r5, [r0, #-16]
	expect_equal r5, 0xe1
	ldr r5, [r0, #-12]
	expect_equal r5, 0
	ldr r5, [r0, #-8]
	expect_equal r5, 0xe3
	ldr r5, [r0, #-4]
	expect_equal r5, 0xe4

	@ DB from a base below 4n wraps above the 26 bits: the address exception, and nothing is written.
	case 5016
	ldr r2, =0x3fffffc
	ldr r3, =0x0ddba11
	str r3, [r2]
	mov r0, #4
	mov r1, #0x99
	resume_at 1f
	set_flags 0
2:	stmdb r0!, {r1, r3}
	b fail
1:	expect_record last_vector, 0x14
	expect_record last_r14, (2b + 8 + STATUS)
	expect_equal r0, -4
	ldr r1, [r2]
	expect_equal r1, 0x0ddba11
	@ A load out of range reads its registers from the 26 bits the memory sees, but not R15.
	clear_records
	ldr r0, =0x4000000 + data
	ldr r2, =0x4242
	ldr r3, =data
	str r2, [r3]
	mov r1, #0
	resume_at 1f
	ldmia r0, {r1, pc}
	b fail
1:	expect_record last_vector, 0x14
	expect_equal r1, 0x4242

	@ An empty list transfers nothing; with W the base is written with its own value. Its lowest
	@ address is b for IA and DB and b + 4 for IB and DA, which the range test sees.
	case 5017
	ldr r0, =data
	.word 0xe8a00000		@ stmia r0!, {}
	expect_equal r0, data
	expect_record exception_count, 0
	ldr r0, =0x3fffffc
	.word 0xe8a00000		@ stmia r0!, {}
	expect_record exception_count, 0
	resume_at 1f
	.word 0xe8200000		@ stmda r0!, {}
	b fail
1:	expect_record last_vector, 0x14
	expect_equal r0, 0x3fffffc
	set_flags 0

	b pass
	.ltorg
