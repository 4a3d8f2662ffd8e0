| Exceptions raised by instructions: TRAP, TRAPV, CHK, division by zero, illegal and unimplemented
| opcodes, privilege violations, address errors (data and instruction fetch, supervisor and user),
| a bus error, and trace. Every check compares the vector taken and the stacked frame.

	.include "common.inc"

start:
	moveq #1,%d7

| TRAP #n takes vector 32 + n and stacks the status register and the address after it.
	.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
	ARM 1f
	move.w %sr,%d6
	trap #\n
1:	EXPECT_STACKED 32+\n, 1b
	cmp.w (frame).w,%d6
	bne fail
	.endr

| TRAPV: nothing with V clear; vector 7 with V set, stacking the address after it.
	moveq #2,%d7
	ARM 1f
	move.w #0,%ccr
	trapv
1:	tst.w (last_vector).w
	bne fail
	ARM 1f
	move.w #2,%ccr
	trapv
1:	EXPECT_STACKED 7, 1b

| CHK: within 0..bound nothing; above the bound vector 6 with N clear; below zero with N set (as
| stacked). The frame holds the address of the next instruction.
	moveq #3,%d7
	ARM 1f
	moveq #10,%d0
	chk.w #10,%d0
1:	tst.w (last_vector).w
	bne fail
	ARM 1f
	moveq #11,%d0
	chk.w #10,%d0
1:	EXPECT_STACKED 6, 1b
	btst #3,(frame+1).w
	bne fail
	ARM 1f
	moveq #-1,%d0
	chk.w #10,%d0
1:	EXPECT_VECTOR 6
	btst #3,(frame+1).w
	beq fail

| Division by zero: vector 5, stacking the address of the instruction that follows.
	moveq #4,%d7
	ARM 1f
	move.l #12345,%d0
	divu.w #0,%d0
1:	EXPECT_STACKED 5, 1b
	cmp.l #12345,%d0
	bne fail
	ARM 1f
	lea zero(%pc),%a1
	divs.w (%a1),%d0
1:	EXPECT_STACKED 5, 1b

| ILLEGAL, line A and line F: vectors 4, 10 and 11, stacking the opcode's own address.
	.macro UNDEFINED opcode, vector
	ARM 1f
2:	.word \opcode
1:	EXPECT_STACKED \vector, 2b
	.endm
	moveq #5,%d7
	UNDEFINED 0x4afc, 4
	UNDEFINED 0xa123, 10
	UNDEFINED 0xf123, 11

| Privileged instructions in user state: vector 8, stacking their own address and a status word
| with S clear; the handler runs on the supervisor stack while A7 in user state was the USP.
	moveq #6,%d7
	lea user_stack,%a0
	move.l %a0,%usp
	move.l %sp,%d5
	.irp instruction, "move.w #0x2700,%sr", "ori.w #0x700,%sr", "andi.w #0x7fff,%sr", "eori.w #0x100,%sr", "stop #0x2700", "reset", "rte", "move.l %a0,%usp", "move.l %usp,%a0"
	ARM 1f
	move.w #0,%sr
	cmp.l #user_stack,%sp
	bne fail
2:	\instruction
1:	EXPECT_STACKED 8, 2b
	btst #5,(frame).w
	bne fail
	cmp.l %sp,%d5
	bne fail
	addq.w #1,%d7
	.endr

| The access status word of a bus or address error frame: the upper bits of the opcode at \label,
| then \bits for read or write and the function code.
	.macro EXPECT_ACCESS label, bits
	move.w \label(%pc),%d0
	and.w #0xffe0,%d0
	or.w #\bits,%d0
	cmp.w (frame).w,%d0
	bne fail
	.endm

| Address errors: a word or long access at an odd address never reaches the bus. The frame holds
| the access status word (the opcode's upper bits, read, function code), the address, the opcode,
| the status register and the program counter as the chip's own register holds it.
	moveq #20,%d7
	move.l #0x5001,%a1
	ARM 1f
2:	move.w (%a1),%d0
1:	EXPECT_VECTOR 3
	move.w 2b(%pc),%d0
	cmp.w (frame+6).w,%d0
	bne fail
	and.w #0xffe0,%d0
	or.w #0x15,%d0			| read, supervisor data
	cmp.w (frame).w,%d0
	bne fail
	cmp.l (frame+2).w,%a1
	bne fail
	lea 2b+2(%pc),%a0
	cmp.l (frame+10).w,%a0
	bne fail

	moveq #21,%d7
	ARM 1f
2:	move.w %d0,(%a1)
1:	EXPECT_VECTOR 3
	EXPECT_ACCESS 2b, 0x05			| write, supervisor data
	lea 2b+4(%pc),%a0
	cmp.l (frame+10).w,%a0
	bne fail

	moveq #22,%d7
	ARM 1f
	move.l (%a1),%d0
1:	EXPECT_VECTOR 3

	moveq #23,%d7			| bytes may be anywhere
	ARM 1f
	move.b (%a1),%d0
	move.b %d0,(%a1)
1:	tst.w (last_vector).w
	bne fail

	moveq #24,%d7			| an instruction fetch from an odd address
	ARM 1f
2:	jmp (%a1)
1:	EXPECT_VECTOR 3
	EXPECT_ACCESS 2b, 0x16			| read, supervisor program
	cmp.l (frame+2).w,%a1
	bne fail

	moveq #25,%d7			| in user state
	ARM 1f
	move.w #0,%sr
2:	move.w (%a1),%d0
1:	EXPECT_VECTOR 3
	EXPECT_ACCESS 2b, 0x11			| read, user data
	btst #5,(frame+8).w
	bne fail

| A bus error: the device ends the access with BERR; the frame is an address error's, vector 2.
	moveq #26,%d7
	ARM 1f
2:	move.w (BERR_AREA).l,%d0
1:	EXPECT_VECTOR 2
	EXPECT_ACCESS 2b, 0x15
	cmp.l #BERR_AREA,(frame+2).w
	bne fail
	lea 2b+6(%pc),%a0
	cmp.l (frame+10).w,%a0
	bne fail

| Trace: the instruction that sets T is not traced; every later one is, including the one that
| clears T, each exception stacking the address of the next instruction.
	moveq #27,%d7
	clr.w (trace_count).w
	ori.w #0x8000,%sr
	nop
2:	nop
3:	nop
4:	andi.w #0x7fff,%sr
5:	cmp.w #4,(trace_count).w
	bne fail
	lea 2b(%pc),%a0
	cmp.l (trace_log).w,%a0
	bne fail
	lea 3b(%pc),%a0
	cmp.l (trace_log+4).w,%a0
	bne fail
	lea 4b(%pc),%a0
	cmp.l (trace_log+8).w,%a0
	bne fail
	lea 5b(%pc),%a0
	cmp.l (trace_log+12).w,%a0
	bne fail

	bra pass

zero:	.word 0
