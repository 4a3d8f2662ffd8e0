@ Exceptions and interrupts: every vector with the r14, mode, I and F it leaves; IRQ and FIQ requests
@ reaching the pipeline, FIQ over IRQ, TEQP letting a waiting IRQ in, an IRQ marked during a jump;
@ prefetch aborts raised only when their slot is reached; the User bank across a FIQ; privileged
@ vector fetches from User mode; PSR writes in User mode; BL's saved status.

	.include "common.inc"

	.equ STATUS, 0x0c000003		@ Supervisor mode with I and F set

start:
	bl setup

	@ Undefined instructions: every coprocessor instruction, in Supervisor mode with I set, F unchanged,
	@ r14 = A + 4 with the status; returning to r14 goes on after it.
	case 6001
	set_status 0x40000003
2:	ldc p1, c0, [r0]
	expect_record last_vector, 0x04
	expect_record last_r14, (2b + 4 + 0x40000003)
	expect_record last_status, 0x08000003
	clear_records
	set_status 0x00000003
2:	mrc p15, 0, r0, c0, c0, 0
	expect_record last_vector, 0x04
	expect_record last_r14, (2b + 4 + 0x00000003)
	clear_records
	set_status 0x04000003
	cdp p2, 1, c0, c1, c2, 3
	expect_record last_status, 0x0c000003
	@ The condition comes first: a coprocessor instruction that fails it does nothing.
	clear_records
	set_status 0x00000003
	ldceq p1, c0, [r0]
	expect_record exception_count, 0

	@ SWI: Supervisor mode, I set, F unchanged, r14 = A + 4 with the status.
	case 6002
	set_status 0x20000003
2:	swi 0x123
	expect_record last_vector, 0x08
	expect_record last_r14, (2b + 4 + 0x20000003)
	expect_record last_status, 0x08000003
	expect_equal r13, svc_stack
	set_flags 0
	b 1f
	.ltorg
1:

	@ A branch in either of the last two words before a refused page raises nothing; falling into it,
	@ or jumping there, raises the prefetch abort with r14 = the refused address + 4 with the status.
	case 6003
	set_rights refused_code, REFUSED
	set_rights refused_code_2, REFUSED
	ldr r10, =1f
	b near_end
1:	ldr r10, =1f
	b last_word
1:	expect_record exception_count, 0
	mov r0, #0
	resume_at 1f
	set_flags 0
	b near_end + 4
1:	expect_record last_vector, 0x0c
	expect_record last_r14, (refused_code + 4 + STATUS)
	expect_record last_status, STATUS
	expect_equal r0, 1
	clear_records
	resume_at 1f
	set_flags 0b0100
	bl refused_code + 8
1:	expect_record last_vector, 0x0c
	expect_record last_r14, (refused_code + 12 + STATUS + 0x40000000)
	expect_record exception_count, 1
	set_rights refused_code, OPEN
	set_rights refused_code_2, OPEN
	set_flags 0

	@ An IRQ request with I clear is taken before the next instruction, which runs after the return.
	case 6004
	set_status 0x00000003
	mov r1, #DEVICE
	mov r0, #1
	mov r2, #0
	str r0, [r1, #IRQ_REQUEST]
2:	mov r2, #5
	set_flags 0
	expect_record exception_count, 1
	expect_record last_vector, 0x18
	expect_record last_r14, (2b + 4 + 0x00000003)
	expect_record last_status, 0x08000002
	expect_equal r2, 5
	expect_equal r13, svc_stack

	@ A request while I is set waits; TEQP clearing I lets it in at once.
	case 6005
	mov r1, #DEVICE
	mov r0, #1
	str r0, [r1, #IRQ_REQUEST]
	add r2, r2, #1
	expect_record exception_count, 0
	mov r0, #3
	teqp r0, #0
2:	mov r2, #7
	set_flags 0
	expect_record last_vector, 0x18
	expect_record last_r14, (2b + 4 + 0x00000003)
	expect_equal r2, 7
	b 1f
	.ltorg
1:

	@ With both requests waiting, clearing I and F takes the FIQ first; its return lets the IRQ in.
	case 6006
	mov r1, #DEVICE
	mov r0, #1
	str r0, [r1, #IRQ_REQUEST]
	str r0, [r1, #FIQ_REQUEST]
	mov r0, #3
	teqp r0, #0
	nop
	set_flags 0
	expect_record exception_count, 2
	expect_record vector_log, 0x1c
	expect_record vector_log + 4, 0x18
	@ FIQ while F is set waits, and an IRQ with I clear is taken.
	clear_records
	set_status 0x04000003
	mov r1, #DEVICE
	mov r0, #1
	str r0, [r1, #FIQ_REQUEST]
	str r0, [r1, #IRQ_REQUEST]
	nop
	mov r0, #0
	str r0, [r1, #FIQ_REQUEST]
	set_flags 0
	expect_record exception_count, 1
	expect_record last_vector, 0x18
	expect_record last_status, 0x0c000002

	@ An IRQ marked while a load of R15 executes is taken before the first instruction at the target:
	@ r14 = the target + 4.
	case 6007
	mov r1, #DEVICE
	ldr r0, =2f
	str r0, [r1, #IRQ_JUMP]
	set_status 0x00000003
	ldr pc, [r1, #IRQ_JUMP]
	b fail
2:	set_flags 0
	expect_record exception_count, 1
	expect_record last_vector, 0x18
	expect_record last_r14, (2b + 4 + 0x00000003)
	b 1f
	.ltorg
1:

	@ A FIQ from User mode: the handler sees FIQ's own r8; User's r8..r14 are as they were after the
	@ return, which restores User mode from r14.
	case 6008
	set_status 0x0c000001
	ldr r8, =0xf1f0
	set_status STATUS
	ldr r8, =0x8888
	ldr r9, =0x9999
	mov r1, #DEVICE
	mov r0, #1
	user_mode
	ldr r13, =0x13131313
	ldr r14, =0x14141414
	str r0, [r1, #FIQ_REQUEST]
2:	mov r2, r13
	mov r3, r14
	mov r4, r8
	mov r5, r9
	supervisor
	set_flags 0
	expect_equal r2, 0x13131313
	expect_equal r3, 0x14141414
	expect_equal r4, 0x8888
	expect_equal r5, 0x9999
	expect_record last_vector, 0x1c
	expect_record last_r8, 0xf1f0
	expect_record last_r14, (2b + 4)
	expect_record last_status, 0x0c000001
	set_status 0x0c000001
	mov r2, r8
	set_flags 0
	expect_equal r2, 0xf1f0
	b 1f
	.ltorg
1:

	@ From User mode the vectors and handlers are fetched with privilege, though User mode may not
	@ read them; the return refetches as User, so a jump into that page then aborts.
	case 6009
	set_rights 0, PRIVILEGED
	ldr r10, =1f
	b user_code
1:	set_rights 0, OPEN
	set_flags 0
	and r2, r2, #3
	expect_equal r2, 0
	expect_record exception_count, 2
	expect_record vector_log, 0x08
	expect_record vector_log + 4, 0x0c
	expect_record last_r14, 0x104

	@ TEQP and MOVS PC in User mode change N, Z, C and V only.
	case 6010
	user_mode
	ldr r0, =0xfc000003
	teqp r0, #0
	mov r1, pc
	ldr r14, =(2f + 0x5c000003)
	movs pc, r14
	b fail
2:	mov r2, pc
	supervisor
	set_flags 0
	and r1, r1, #0xfc000003
	expect_equal r1, 0xf0000000
	and r2, r2, #0xfc000003
	expect_equal r2, 0x50000000

	@ BL saves A + 4 with the status in the current mode's own r14.
	case 6011
	ldr r14, =0x5151
	set_status 0x8c000002
2:	bl 3f
	b 4f
3:	mov r1, r14
	mov pc, r14
4:	mov r3, r14
	set_flags 0
	expect_equal r1, (2b + 4 + 0x8c000002)
	expect_same r1, r3
	expect_equal r14, 0x5151

	b pass
	.ltorg

@ Case 6009's User-mode code, away from the page of vectors and handlers that it makes privileged.
	.balign 4096
user_code:
	user_mode
	swi 0x42
	mov r2, pc
	resume_at 1f
	mov pc, #0x100
	b .
1:	supervisor
	mov pc, r10
	.ltorg

@ The ends of two pages of code, each followed by one that case 6003 refuses. Code here goes on at r10.
	.balign 4096
	.skip 4096 - 8
near_end:
	mov pc, r10
	mov r0, #1
refused_code:
	mov pc, r10
	mov pc, r10
	mov pc, r10

	.balign 4096
	.skip 4096 - 4
last_word:
	mov pc, r10
refused_code_2:
	mov pc, r10
