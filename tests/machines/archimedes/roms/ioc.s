@ The I/O controller from a program's side: its register reads, timer 0 interrupting through IRQ A
@ (the handler counts in r9 and clears the request), a timer latch, and the CMOS RAM over I2C,
@ bit-banged through the control register.

	.include "rom.inc"

	.equ CONTROL_PORT, 0x00
	.equ IRQA_STATUS, 0x10
	.equ IRQA_REQUEST, 0x14
	.equ IRQA_MASK, 0x18
	.equ TIMER0, 0x40
	.equ TIMER1, 0x50
	.equ LOW, 0
	.equ HIGH, 4
	.equ GO, 8
	.equ LATCH, 12

reset:
	vectors fail, fail, fail, fail, fail, irq_handler, fail
	mov r0, #0x0c000002		@ IRQ mode: its stack
	teqp r0, #0
	ldr r13, =(PHYSICAL + 0x100000)
	mov r0, #0x0c000003
	teqp r0, #0
	ldr r13, =(PHYSICAL + 0x200000)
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

	b pass

irq_handler:
	stmfd r13!, {r0, r1}
	mov r1, #IOC
	ldrb r0, [r1, #IRQA_REQUEST]
	strb r0, [r1, #IRQA_REQUEST]	@ clears what was requested
	add r9, r9, #1
	ldmfd r13!, {r0, r1}
	subs pc, r14, #4

@ The I2C lines through the control port: bit 1 the clock, bit 0 data; a 0 pulls the line low.
	.macro lines clock, data
	mov r3, #(0xfc | (\clock << 1) | \data)
	strb r3, [r10, #CONTROL_PORT]
	.endm

i2c_start:
	lines 1, 1
	lines 1, 0
	lines 0, 0
	mov pc, r14

i2c_stop:
	lines 0, 0
	lines 1, 0
	lines 1, 1
	mov pc, r14

@ One clock pulse with r2 (0 or 1) on data; answers in r2 the data line while the clock was high.
i2c_bit:
	orr r3, r2, #0xfc
	strb r3, [r10, #CONTROL_PORT]
	orr r3, r3, #2
	strb r3, [r10, #CONTROL_PORT]
	ldrb r2, [r10, #CONTROL_PORT]
	and r2, r2, #1
	bic r3, r3, #2
	strb r3, [r10, #CONTROL_PORT]
	mov pc, r14

@ Sends r0; answers r0 = 0 when acknowledged.
i2c_send:
	stmfd sp!, {r4, r14}
	mov r4, #8
1:	mov r2, r0, lsr #7
	and r2, r2, #1
	bl i2c_bit
	mov r0, r0, lsl #1
	subs r4, r4, #1
	bne 1b
	mov r2, #1
	bl i2c_bit
	mov r0, r2
	ldmfd sp!, {r4, pc}

@ Receives a byte into r0; acknowledges it when r1 is 0.
i2c_receive:
	stmfd sp!, {r4, r14}
	mov r0, #0
	mov r4, #8
1:	mov r2, #1
	bl i2c_bit
	orr r0, r2, r0, lsl #1
	subs r4, r4, #1
	bne 1b
	mov r2, r1
	bl i2c_bit
	ldmfd sp!, {r4, pc}

@ The CMOS byte at r5 into r0.
cmos_read:
	stmfd sp!, {r14}
	bl i2c_start
	mov r0, #0xa0
	bl i2c_send
	cmp r0, #0
	bne fail
	mov r0, r5
	bl i2c_send
	bl i2c_start
	mov r0, #0xa1
	bl i2c_send
	cmp r0, #0
	bne fail
	mov r1, #1
	bl i2c_receive
	mov r6, r0
	bl i2c_stop
	mov r0, r6
	ldmfd sp!, {pc}

@ Writes r6 to the CMOS byte at r5.
cmos_write:
	stmfd sp!, {r14}
	bl i2c_start
	mov r0, #0xa0
	bl i2c_send
	mov r0, r5
	bl i2c_send
	mov r0, r6
	bl i2c_send
	cmp r0, #0
	bne fail
	bl i2c_stop
	ldmfd sp!, {pc}

	.ltorg
