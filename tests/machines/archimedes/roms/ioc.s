@ The I/O controller from a program's side: its register reads, timer 0 interrupting through IRQ A
@ (the handler counts in r9 and clears the request), a timer latch, the CMOS RAM over I2C,
@ bit-banged through the control register, and mask writes that move the interrupt lines at once (the
@ FIQ handler counts in r6).

	.include "rom.inc"

	.equ CONTROL_PORT, 0x00
	.equ IRQA_STATUS, 0x10
	.equ IRQA_REQUEST, 0x14
	.equ IRQA_MASK, 0x18
	.equ IRQB_MASK, 0x28
	.equ FIQ_MASK, 0x38
	.equ TIMER0, 0x40
	.equ TIMER1, 0x50
	.equ LOW, 0
	.equ HIGH, 4
	.equ GO, 8
	.equ LATCH, 12

reset:
	vectors fail, fail, fail, fail, fail, irq_handler, fiq_handler
	stacks 0x100000, 0x200000
	mov r10, #IOC

	@ IRQ A after reset: power-on and the bit that is always set; a word read puts it in bits 23..16.
	case 1
	ldr r0, [r10, #IRQA_STATUS]
	expect_equal r0, 0xff90ffff
	ldrb r0, [r10, #IRQA_STATUS]
	expect_equal r0, 0x90

	@ Timer 0 every 100 ticks, interrupting with I clear.
	case 2
	mov r0, #100
	strb r0, [r10, #TIMER0 + LOW]
	mov r0, #0
	strb r0, [r10, #TIMER0 + HIGH]
	strb r0, [r10, #TIMER0 + GO]
	mov r0, #0x20
	strb r0, [r10, #IRQA_MASK]
	mov r9, #0
	mov r0, #0x00000003		@ Supervisor mode, I and F clear
	teqp r0, #0
	ldr r1, =100000
1:	cmp r9, #3
	bhs 2f
	subs r1, r1, #1
	bne 1b
	b fail
2:	mov r0, #0x0c000003
	teqp r0, #0
	mov r0, #0
	strb r0, [r10, #IRQA_MASK]

	@ A latched count stays put while the counter runs on.
	case 3
	mov r0, #0xff
	strb r0, [r10, #TIMER1 + LOW]
	strb r0, [r10, #TIMER1 + HIGH]
	strb r0, [r10, #TIMER1 + GO]
	mov r0, r0
	mov r0, r0
	strb r0, [r10, #TIMER1 + LATCH]
	ldrb r1, [r10, #TIMER1 + LOW]
	ldrb r2, [r10, #TIMER1 + HIGH]
	orr r1, r1, r2, lsl #8
	mov r0, r0
	mov r0, r0
	mov r0, r0
	mov r0, r0
	ldrb r3, [r10, #TIMER1 + LOW]
	ldrb r2, [r10, #TIMER1 + HIGH]
	orr r3, r3, r2, lsl #8
	expect_same r1, r3
	ldr r2, =0xff00
	cmp r1, r2
	bls fail

	@ The CMOS RAM: a configured byte; a byte written and read back; the clock's bytes keep theirs.
	case 4
	mov r5, #0x12
	bl cmos_read
	expect_equal r0, 0x03
	mov r5, #0x40
	mov r6, #0x77
	bl cmos_write
	mov r5, #0x41
	mov r6, #0x88
	bl cmos_write
	mov r5, #0x40
	bl cmos_read
	expect_equal r0, 0x77
	mov r5, #0x41
	bl cmos_read
	expect_equal r0, 0x88
	mov r5, #0x05
	mov r6, #0x99
	bl cmos_write
	mov r5, #0x05
	bl cmos_read
	expect_equal r0, 0

	@ Both lines released after the stop: the control port reads them high; the drive is not ready.
	case 5
	ldrb r0, [r10, #CONTROL_PORT]
	expect_equal r0, 0xfb

	@ With I and F clear, unmasking a source that is already pending interrupts before the next
	@ instruction: power-on reset in IRQ A, the sound DMA's request in IRQ B, FIQ's always-set bit.
	case 6
	mov r9, #0
	mov r6, #0
	mov r0, #0x00000003		@ Supervisor mode, I and F clear; nothing is unmasked
	teqp r0, #0
	mov r0, #0x10
	strb r0, [r10, #IRQA_MASK]
	mov r1, r9
	mov r0, #0x02
	strb r0, [r10, #IRQB_MASK]
	mov r2, r9
	mov r0, #0x80
	strb r0, [r10, #FIQ_MASK]
	mov r3, r6
	mov r0, #0x0c000003
	teqp r0, #0
	mov r0, #0
	strb r0, [r10, #IRQA_MASK]
	expect_equal r1, 1
	expect_equal r2, 2
	expect_equal r3, 1

	@ With I and F set, each source unmasked (its request shows) and masked again: the line goes down
	@ with the mask, so clearing I and F lets nothing in.
	case 7
	mov r9, #0
	mov r6, #0
	mov r0, #0x80			@ IRQ A's always-set bit
	strb r0, [r10, #IRQA_MASK]
	ldrb r1, [r10, #IRQA_REQUEST]
	expect_equal r1, 0x80
	mov r0, #0
	strb r0, [r10, #IRQA_MASK]
	mov r0, #0x02
	strb r0, [r10, #IRQB_MASK]
	mov r0, #0
	strb r0, [r10, #IRQB_MASK]
	mov r0, #0x80
	strb r0, [r10, #FIQ_MASK]
	mov r0, #0
	strb r0, [r10, #FIQ_MASK]
	mov r0, #0x00000003
	teqp r0, #0
	mov r0, r0
	mov r0, r0
	mov r0, #0x0c000003
	teqp r0, #0
	expect_equal r9, 0
	expect_equal r6, 0

	b pass

irq_handler:
	stmfd r13!, {r0, r1}
	mov r1, #IOC
	ldrb r0, [r1, #IRQA_REQUEST]
	strb r0, [r1, #IRQA_REQUEST]	@ clears what was requested
	mov r0, #0
	strb r0, [r1, #IRQB_MASK]	@ IRQ B's sources are not cleared here: masked instead
	add r9, r9, #1
	ldmfd r13!, {r0, r1}
	subs pc, r14, #4

@ FIQ mode has its own r8 to r14. The always-set bit cannot be cleared: FIQ is masked instead.
fiq_handler:
	mov r8, #IOC
	mov r9, #0
	strb r9, [r8, #FIQ_MASK]
	add r6, r6, #1
	subs pc, r14, #4

	.include "i2c.inc"

	.ltorg
