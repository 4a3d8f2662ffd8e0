@ Single data transfers: unaligned loads, bytes, every addressing form with its write-back, Rd = Rn, the
@ T forms, data aborts and address exceptions with what they leave, and R15 in each role.

	.include "common.inc"

	.equ STATUS, 0x0c000003		@ Supervisor mode with I and F set
	.equ privileged_page, data + 0x1000
	.equ refused_page, data + 0x2000

start:
	bl setup

	@ An unaligned load rotates the aligned word; a store goes to the aligned word; bytes are exact.
	case 3001
	ldr r1, =data
	ldr r0, =0x44332211
	str r0, [r1]
	ldr r2, [r1, #1]
	expect_equal r2, 0x11443322
	ldr r2, [r1, #2]
	expect_equal r2, 0x22114433
	ldr r2, [r1, #3]
	expect_equal r2, 0x33221144
	ldrb r2, [r1, #2]
	expect_equal r2, 0x33
	mov r2, #0xab
	strb r2, [r1, #1]
	ldr r2, [r1]
	expect_equal r2, 0x4433ab11
	ldr r0, =0x12345678
	str r0, [r1, #6]
	ldr r2, [r1, #4]
	expect_equal r2, 0x12345678
	ldr r2, [r1]
	expect_equal r2, 0x4433ab11

	@ A load into the base keeps the loaded value: no write-back, pre- or post-indexed.
	case 3002
	ldr r1, =data
	ldr r2, =0xcafe0001
	str r2, [r1]
	ldr r2, =0xcafe0002
	str r2, [r1, #4]
	mov r0, r1
	ldr r0, [r0], #4
	expect_equal r0, 0xcafe0001
	mov r0, r1
	ldr r0, [r0, #4]!
	expect_equal r0, 0xcafe0002

	@ A store of the base stores its old value, then writes the new address back.
	case 3003
	ldr r0, =data
	str r0, [r0, #4]!
	expect_equal r0, data + 4
	ldr r2, [r0]
	expect_equal r2, data

	@ Offsets added and subtracted, immediate and shifted, pre- and post-indexed, with and without write-back.
	case 3004
	ldr r0, =data
	mov r2, #2
	ldr r1, [r0], #4
	expect_equal r0, data + 4
	ldr r1, [r0, #-4]!
	expect_equal r0, data
	ldr r1, [r0, #8]
	expect_equal r0, data
	ldr r1, [r0, r2, lsl #2]!
	expect_equal r0, data + 8
	ldr r1, [r0], -r2, lsl #2
	expect_equal r0, data
	strb r2, [r0, #1]!
	expect_equal r0, data + 1
	ldrb r1, [r0], #-1
	expect_equal r1, 2
	expect_equal r0, data
	ldr r3, =0x87654321
	str r3, [r0, #-4]
	ldr r1, [r0, -r2, lsl #1]
	expect_equal r1, 0x87654321
	ldr r1, [r0, r2, lsr #32]
	expect_equal r1, 0xcafe0201

	@ The offset is taken before a load into Rm changes it.
	case 3005
	ldr r0, =data
	mov r2, #8
	mov r3, #0x77
	str r3, [r0, #8]
	ldr r2, [r0, r2]!
	expect_equal r2, 0x77
	expect_equal r0, data + 8

	@ The T forms are user accesses from Supervisor mode: refused on a privileged page, where the plain
	@ forms work. A data abort leaves Rd and the base.
	case 3006
	set_rights privileged_page, PRIVILEGED
	ldr r1, =privileged_page
	ldr r0, =0x1234
	str r0, [r1]
	ldr r2, [r1]
	expect_equal r2, 0x1234
	ldrb r2, [r1]
	expect_equal r2, 0x34
	mov r3, r1
	mov r2, #0
	resume_at 1f
	set_flags 0
2:	ldrt r2, [r3], #4
	b fail
1:	expect_record last_vector, 0x10
	expect_record last_r14, (2b + 8 + STATUS)
	expect_record last_status, STATUS
	expect_equal r2, 0
	expect_same r3, r1
	clear_records
	resume_at 1f
	set_flags 0
2:	strt r0, [r3], #4
	b fail
1:	expect_record last_vector, 0x10
	expect_record last_r14, (2b + 8 + STATUS)
	expect_same r3, r1
	clear_records
	resume_at 1f
2:	ldrbt r2, [r3], #1
	b fail
1:	expect_record last_vector, 0x10
	expect_equal r2, 0
	clear_records
	resume_at 1f
2:	strbt r0, [r3], #1
	b fail
1:	expect_record last_vector, 0x10
	ldr r2, [r1]
	expect_equal r2, 0x1234
	set_rights privileged_page, OPEN

	@ A refused load leaves Rd and Rn; a refused store leaves memory and Rn.
	case 3007
	set_rights refused_page, REFUSED
	ldr r1, =refused_page
	mov r0, #5
	resume_at 1f
	set_flags 0b1000
2:	ldr r0, [r1], #4
	b fail
1:	expect_record last_vector, 0x10
	expect_record last_r14, (2b + 8 + STATUS + 0x80000000)
	expect_equal r0, 5
	expect_equal r1, refused_page
	clear_records
	resume_at 1f
	set_flags 0
2:	str r0, [r1, #4]!
	b fail
1:	expect_record last_vector, 0x10
	expect_record last_r14, (2b + 8 + STATUS)
	expect_equal r1, refused_page
	set_rights refused_page, OPEN

	@ Address exceptions: a pre-indexed address below zero; a post-indexed base above the 26 bits.
	case 3008
	mov r1, #0
	mov r0, #5
	resume_at 1f
	set_flags 0
2:	ldr r0, [r1, #-4]
	b fail
1:	expect_record last_vector, 0x14
	expect_record last_r14, (2b + 8 + STATUS)
	expect_record last_status, STATUS
	expect_equal r0, 5
	expect_equal r1, 0
	clear_records
	resume_at 1f
2:	str r0, [r1, #-4]!
	b fail
1:	expect_record last_vector, 0x14
	expect_equal r1, 0
	clear_records
	ldr r1, =0x4000000
	resume_at 1f
2:	ldr r0, [r1], #-8
	b fail
1:	expect_record last_vector, 0x14
	expect_equal r1, 0x4000000
	@ From an in-range base a post-indexed access succeeds, and its write-back is not tested.
	clear_records
	ldr r1, =0x3fffffc
	ldr r0, [r1], #8
	expect_equal r1, 0x4000004
	expect_record exception_count, 0

	@ R15 stored: A + 12 with the status; STRB its low byte, bits 7..2 of the address and the mode.
	case 3009
	ldr r1, =data
	set_flags 0b1001
2:	str pc, [r1]
	ldr r0, [r1]
	expect_equal r0, (2b + 12 + STATUS + 0x90000000)
	set_flags 0b1001
2:	.word 0xe5c1f000		@ strb pc, [r1]
	ldrb r0, [r1]
	ldr r2, =(2b + 12 + 3)
	and r2, r2, #0xff
	expect_same r0, r2

	@ R15 loaded: the program counter only, the status bits of the word ignored.
	case 3010
	ldr r1, =data
	ldr r0, =(1f + 0xfc000003)
	str r0, [r1]
	set_flags 0b0110
	ldr pc, [r1]
	b fail
1:	expect_flags 0b0110
	mov r0, pc
	and r0, r0, #0x0c000003
	expect_equal r0, STATUS
	@ LDRB PC takes the byte AND 0xFC: 0x4f reaches `landing` at 0x4c, which goes on at r10.
	ldr r10, =1f
	mov r0, #0x4f
	strb r0, [r1]
	.word 0xe5d1f000		@ ldrb pc, [r1]
	b fail
1:

	@ R15 as the base reads A + 8; post-indexed, the new address goes to the program counter.
	case 3011
	ldr r0, [pc]
	b 1f
	.word 0x600dcafe
1:	expect_equal r0, 0x600dcafe
	.word 0xe49f0004		@ ldr r0, [pc], #4: loads A + 8 and goes on at A + 12
	b fail
	.word 0xfeedf00d
	expect_equal r0, 0xfeedf00d

	@ R15 as the offset register adds its status bits too.
	case 3012
	ldr r2, =data
	ldr r0, =0xabcd
	str r0, [r2]
	set_flags 0
	ldr r1, =(2f + 8 + STATUS + data)
2:	.word 0xe711300f		@ ldr r3, [r1, -pc]
	expect_equal r3, 0xabcd

	@ Bit 4 in a register offset is a shift by a register, and R15 as Rs gives A + 8's bottom byte.
	case 3013
	ldr r1, =data
	mov r2, #1
	ldr r0, =0x5151
	str r0, [r1, #0x100]
	mov r3, #8
	.word 0xe7910312		@ ldr r0, [r1, r2, lsl r3]
	expect_equal r0, 0x5151
	mov r0, #0
	b 1f
	.balign 256
1:	.word 0xe7910f12		@ ldr r0, [r1, r2, lsl pc]: 1 << 8
	expect_equal r0, 0x5151

	@ In User mode every transfer is a user access: a privileged page aborts.
	case 3014
	set_rights privileged_page, PRIVILEGED
	ldr r1, =privileged_page
	mov r0, #0
	user_mode
	resume_at 1f
2:	ldr r0, [r1]
	b fail
1:	mov r2, pc
	and r2, r2, #3
	supervisor
	expect_equal r2, 0
	expect_record last_vector, 0x10
	expect_record last_r14, (2b + 8)
	expect_equal r0, 0
	set_flags 0
	set_rights privileged_page, OPEN

	b pass
	.ltorg
