| Interrupts: every level against every mask (level 7 cannot be masked and is taken on its rising
| edge), autovectored and vectored acknowledges, a spurious interrupt, and STOP woken by an interrupt.

	.include "common.inc"

start:
	moveq #1,%d7
	move.b #0,(IRQ_VECTOR).l
	move.b #0,(IRQ_MODE).l

| d1: the mask, d2: the level presented. The device withdraws its request when acknowledged.
	moveq #0,%d1
mask_loop:
	moveq #1,%d2
level_loop:
	ARM 1f
	move.w %d1,%d0
	lsl.w #8,%d0
	or.w #0x2000,%d0
	move.w %d0,%sr
	move.b %d2,(IRQ_LEVEL).l
2:	nop
	nop
	move.b #0,(IRQ_LEVEL).l
1:	cmp.b %d1,%d2
	bhi.s taken
	cmp.b #7,%d2
	beq.s taken
	tst.w (last_vector).w		| masked: nothing may have happened
	bne fail
	bra.s next
taken:	moveq #24,%d0			| the autovector of the level
	add.w %d2,%d0
	cmp.w (last_vector).w,%d0
	bne fail
	lea 2b(%pc),%a0			| stacked: the next instruction
	cmp.l (frame+2).w,%a0
	bne fail
	move.w (frame).w,%d0		| stacked: the old mask
	lsr.w #8,%d0
	and.w #7,%d0
	cmp.w %d1,%d0
	bne fail
	move.w (handler_sr).w,%d0	| in the handler: the mask raised to the level
	lsr.w #8,%d0
	and.w #7,%d0
	cmp.w %d2,%d0
	bne fail
next:	addq.w #1,%d7
	addq.w #1,%d2
	cmp.w #8,%d2
	bne level_loop
	addq.w #1,%d1
	cmp.w #8,%d1
	bne mask_loop

| Level 7 held with the mask at 7: one interrupt only; taken again after the level drops and rises.
	moveq #60,%d7
	move.b #1,(IRQ_MODE).l		| keep the level after the acknowledge
	clr.w (exception_count).w
	ARM 1f
	move.w #0x2700,%sr
	move.b #7,(IRQ_LEVEL).l
	nop
1:	ARM 1f
	nop
	nop
	nop
1:	cmp.w #1,(exception_count).w
	bne fail
	move.b #0,(IRQ_LEVEL).l
	nop
	ARM 1f
	move.b #7,(IRQ_LEVEL).l
	nop
1:	cmp.w #2,(exception_count).w
	bne fail
	move.b #0,(IRQ_LEVEL).l
	move.b #0,(IRQ_MODE).l

| A vectored acknowledge, the device supplying vector 64; and a bus error during the acknowledge,
| which makes it the spurious interrupt, vector 24.
	.macro ACKNOWLEDGED level, vector
	ARM 1f
	move.w #0x2000,%sr
	move.b #\level,(IRQ_LEVEL).l
	nop
	nop
	bra fail
1:	EXPECT_VECTOR \vector
	.endm
	moveq #61,%d7
	move.b #64,(IRQ_VECTOR).l
	ACKNOWLEDGED 2, 64
	moveq #62,%d7
	move.b #2,(IRQ_MODE).l
	ACKNOWLEDGED 5, 24
	move.b #0,(IRQ_MODE).l
	move.b #0,(IRQ_VECTOR).l

| Trace and an interrupt due together: the trace frame is stacked first and the interrupt is taken
| before the trace handler's first instruction, so the interrupt's frame holds that handler's address.
	moveq #64,%d7
	move.l %sp,%d5
	ARM 1f
	move.w #0x2000,%sr
	ori.w #0x8000,%sr
	move.b #5,(IRQ_LEVEL).l
	nop
	bra fail
1:	move.l %d5,%sp			| the trace frame, never returned through
	EXPECT_STACKED 29, stub_9

| STOP loads the status register and waits; the interrupt that ends the wait stacks the address
| after the STOP.
	moveq #63,%d7
	move.w #400,(IRQ_DELAY).l
	move.w #0x2700,%sr
	move.b #4,(IRQ_LEVEL).l
	ARM 1f
	stop #0x2300
2:	bra fail
1:	EXPECT_STACKED 28, 2b
	move.w (frame).w,%d0
	and.w #0xff00,%d0
	cmp.w #0x2300,%d0
	bne fail

	bra pass
