@ The whole machine from a program's side, as an operating system would bring it up: a page mapped
@ through the page map, a 640 x 256 16-colour display at 16 MHz pixels with text and the hardware
@ cursor, timer 0 and vertical flyback interrupts, a sound buffer played for ever (its interrupt
@ giving the channel the same buffer again), the CMOS RAM over I2C, the keyboard reset and enabled,
@ and a sector read and another written through the 1772 when a disc is in the drive. Each stage
@ prints a line; then the ROM waits for keys and mouse moves and shows the last of each.
@
@ Physical RAM:
@	0x00000	the vectors (logical page 0)
@	0x10000	the screen, 320 bytes a line, 256 lines
@	0x28000	the cursor's picture
@	0x29000	the sound buffer, 4 KB
@	0x2a000	results, below
@	0x2b000	the sector buffer
@	0x30000	the page mapped at logical 0x8000
@
@ Results, words from 0x2a000: +0 stages passed (one bit each), +4 timer 0 interrupts, +8 flybacks,
@ +12 sound buffers given, +16 the last key pressed (0x100 OR key number), +20 the last key released,
@ +24 mouse x, +28 mouse y, +32 the sector's first word, +36 the disc stage's status (0 good, 1 no
@ disc, else the 1772's status OR 0x100).

	.include "rom.inc"

	.equ SCREEN, 0x10000
	.equ SCREEN_BYTES, 320 * 256
	.equ CURSOR, 0x28000
	.equ SOUND, 0x29000
	.equ SOUND_BYTES, 0x1000
	.equ RESULTS, 0x2a000
	.equ SECTOR, 0x2b000
	.equ MAPPED_PHYSICAL, 0x30000

	.equ STAGES, 0
	.equ TIMER_COUNT, 4
	.equ FLYBACK_COUNT, 8
	.equ SOUND_COUNT, 12
	.equ KEY_DOWN, 16
	.equ KEY_UP, 20
	.equ MOUSE_X, 24
	.equ MOUSE_Y, 28
	.equ SECTOR_WORD, 32
	.equ DISC_STATUS, 36

	.equ CONTROL_PORT, 0x00
	.equ SERIAL, 0x04
	.equ IRQA_STATUS, 0x10
	.equ IRQA_REQUEST, 0x14
	.equ IRQA_MASK, 0x18
	.equ IRQB_STATUS, 0x20
	.equ IRQB_REQUEST, 0x24
	.equ IRQB_MASK, 0x28
	.equ FIQ_STATUS, 0x30
	.equ TIMER0, 0x40
	.equ TIMER3, 0x70
	.equ FDC, 0x3210000
	.equ LATCH_A, 0x3350040
	.equ LATCH_B, 0x3350018

@ A video controller register: the register in bits 31..24, its value below.
	.macro vidc register, value
	ldr r12, =((\register << 24) | (\value))
	str r12, [r11]
	.endm
	.macro vidc_timing register, value
	vidc \register, (\value << 14)
	.endm
@ A memory controller DMA address register: 0 Vinit .. 6 Sptr, with a physical address.
	.macro dma register, address
	ldr r12, =(MEMC | (\register << 17) | ((\address) >> 2))
	str r12, [r12]
	.endm
@ Prints the text at `label` at column `x` of text row `y`.
	.macro print label, x, y
	ldr r0, =\label
	mov r1, #\x
	mov r2, #\y
	bl print_text
	.endm
@ Marks a stage as passed.
	.macro passed bit
	ldr r12, =(PHYSICAL + RESULTS)
	ldr r11, [r12, #STAGES]
	orr r11, r11, #\bit
	str r11, [r12, #STAGES]
	.endm

reset:
	vectors fail, swi_handler, fail, fail, fail, irq_handler, fail
	stacks 0x3e000, 0x3f000
	mov r10, #IOC
	ldr r9, =(PHYSICAL + RESULTS)
	mov r0, #0
	mov r1, #0
2:	str r0, [r9, r1]
	add r1, r1, #4
	cmp r1, #64
	blo 2b

	@ A page through the page map: logical page 8 (0x8000) on physical page 0x30.
	case 1
	map (0x30 | (8 << 12))
	ldr r0, =0x600df00d
	mov r1, #0x8000
	str r0, [r1, #4]
	ldr r2, =(PHYSICAL + MAPPED_PHYSICAL)
	ldr r3, [r2, #4]
	expect_same r0, r3
	passed 1

	@ The display: 640 x 256 at 16 MHz pixels, 4 bits a pixel; black paper, white ink, a blue border.
	case 2
	ldr r0, =(PHYSICAL + SCREEN)
	ldr r1, =SCREEN_BYTES
	mov r2, #0
	mov r3, #0
	mov r4, #0
	mov r5, #0
3:	stmia r0!, {r2-r5}
	subs r1, r1, #16
	bne 3b
	mov r11, #VIDC
	vidc 0x00, 0x000
	vidc 0x04, 0x00f
	vidc 0x08, 0x0f0
	vidc 0x0c, 0xf00
	vidc 0x3c, 0xfff
	vidc 0x40, 0x800
	vidc 0x44, 0x0f0		@ cursor colours 1..3
	vidc 0x48, 0x00f
	vidc 0x4c, 0xfff
	vidc_timing 0x80, 511		@ HCR: 512 ticks a line
	vidc_timing 0x84, 36
	vidc_timing 0x88, 60
	vidc_timing 0x8c, 76
	vidc_timing 0x90, 396
	vidc_timing 0x94, 440
	vidc_timing 0xa0, 311		@ VCR: 312 lines a frame
	vidc_timing 0xa4, 2
	vidc_timing 0xa8, 18
	vidc_timing 0xac, 36
	vidc_timing 0xb0, 292
	vidc_timing 0xb4, 300
	vidc 0x98, (400 << 13)		@ HCSR
	vidc_timing 0xb8, 140		@ VCSR
	vidc_timing 0xbc, 156		@ VCER: sixteen lines of cursor
	vidc 0xe0, (2 | (2 << 2))	@ 16 MHz, 4 bits a pixel
	dma 0, SCREEN
	dma 1, SCREEN
	dma 2, SCREEN + SCREEN_BYTES - 16
	dma 3, CURSOR
	@ The cursor: a block of colour 1, eight pixels wide, with a column of colour 3 at its right.
	ldr r0, =(PHYSICAL + CURSOR)
	ldr r1, =0xc0005555
	mov r2, #0
	mov r3, #16
4:	stmia r0!, {r1, r2}
	subs r3, r3, #1
	bne 4b
	control 0xc00			@ video and sound DMA on
	print title, 2, 1
	print cam_ok, 2, 3
	passed 2

	@ Timer 0 at 100 Hz and the flyback, counted by the IRQ handler.
	case 3
	ldr r0, =20000
	strb r0, [r10, #TIMER0]
	mov r0, r0, lsr #8
	strb r0, [r10, #TIMER0 + 4]
	strb r0, [r10, #TIMER0 + 8]
	mov r0, #0x28
	strb r0, [r10, #IRQA_MASK]
	mov r0, #0x00000003		@ Supervisor mode, I and F clear
	teqp r0, #0
	ldr r1, =2000000
5:	ldr r0, [r9, #TIMER_COUNT]
	cmp r0, #3
	ldrhs r0, [r9, #FLYBACK_COUNT]
	cmphs r0, #3
	bhs 6f
	subs r1, r1, #1
	bne 5b
	b fail
6:	print irq_ok, 2, 4
	passed 4

	@ Sound: a square wave in the buffer, every place centred, a byte every 6 microseconds; the
	@ buffer-wanted interrupt gives the channel the same buffer again.
	case 4
	ldr r0, =(PHYSICAL + SOUND)
	mov r1, #0
7:	tst r1, #0x40
	moveq r2, #0xc0			@ a positive level
	movne r2, #0xc1			@ the same, negative
	strb r2, [r0, r1]
	add r1, r1, #1
	cmp r1, #SOUND_BYTES
	blo 7b
	mov r11, #VIDC
	vidc 0x60, 4
	vidc 0x64, 4
	vidc 0x68, 4
	vidc 0x6c, 4
	vidc 0x70, 4
	vidc 0x74, 4
	vidc 0x78, 4
	vidc 0x7c, 4
	vidc 0xc0, 4
	dma 4, SOUND
	dma 5, SOUND + SOUND_BYTES
	dma 6, 0
	dma 4, SOUND
	dma 5, SOUND + SOUND_BYTES
	mov r0, #0x02
	strb r0, [r10, #IRQB_MASK]
	print sound_on, 2, 5
	passed 8

	@ The CMOS RAM: a byte written and read back.
	case 5
	mov r5, #0x40
	mov r6, #0x5a
	bl cmos_write
	mov r5, #0x40
	bl cmos_read
	expect_equal r0, 0x5a
	print cmos_ok, 2, 6
	passed 16

	@ The keyboard: its serial line clocked by timer 3, the reset handshake, then keys and mouse on.
	case 6
	mov r0, #15
	strb r0, [r10, #TIMER3]
	mov r0, #0
	strb r0, [r10, #TIMER3 + 4]
	strb r0, [r10, #TIMER3 + 8]
	mov r0, #0xff
	bl keyboard_exchange
	expect_equal r0, 0xff
	mov r0, #0xfe
	bl keyboard_exchange
	expect_equal r0, 0xfe
	mov r0, #0xfd
	bl keyboard_exchange
	expect_equal r0, 0xfd
	mov r0, #0x33
	bl keyboard_send
	print keyboard_ok, 2, 7
	passed 32

	@ The disc: drive 0, side 0, motor on, double density; restore, read sector 0 of track 0, then
	@ write sector 4 with a pattern. No disc shows as the restore never finishing.
	case 7
	mov r0, #0
	ldr r1, =LATCH_B
	strb r0, [r1]
	mov r0, #0x9e			@ drive 0 selected, its LED on, motor on, side 0
	ldr r1, =LATCH_A
	strb r0, [r1]
	ldr r8, =FDC
	mov r0, #0x00			@ restore, after the spin-up that only a disc's index holes end
	bl disc_command_or_none
	mov r0, #0
	strb r0, [r8, #8]		@ sector 0
	mov r0, #0x88			@ read sector
	bl disc_command_or_none
	ldr r0, =(PHYSICAL + SECTOR)
	mov r1, #0
8:	ldrb r2, [r10, #FIQ_STATUS]
	tst r2, #0x01
	ldrneb r3, [r8, #12]
	strneb r3, [r0, r1]
	addne r1, r1, #1
	tst r2, #0x02
	beq 8b
	ldrb r3, [r8, #0]
	ands r3, r3, #0x1c
	cmp r3, #0x10			@ record not found alone: no disc to find it on
	beq no_disc
	cmp r3, #0
	orrne r3, r3, #0x100
	bne disc_error
	ldr r0, [r0]
	str r0, [r9, #SECTOR_WORD]
	mov r0, #4
	strb r0, [r8, #8]		@ sector 4
	mov r0, #0xa8			@ write sector
	bl disc_command_or_none
	mov r1, #0
9:	ldrb r2, [r10, #FIQ_STATUS]
	tst r2, #0x01
	beq 10f
	and r3, r1, #0xff
	eor r3, r3, #0xa5
	strb r3, [r8, #12]
	add r1, r1, #1
10:	tst r2, #0x02
	beq 9b
	ldrb r3, [r8, #0]
	ands r3, r3, #0x5c
	orrne r3, r3, #0x100
	bne disc_error
	print disc_ok, 2, 8
	passed 64
	b desktop
no_disc:
	mov r0, #0xd0			@ force interrupt
	strb r0, [r8, #0]
	mov r3, #1
	str r3, [r9, #DISC_STATUS]
	print disc_none, 2, 8
	b desktop
disc_error:
	str r3, [r9, #DISC_STATUS]
	print disc_failed, 2, 8

	@ The disc done with, what a desktop does first: it opens the filer's window of the disc, the
	@ call the machine's launcher waits for when it has a disc's program to start.
desktop:
	mov r0, #0xff			@ the drive deselected, its motor and LED off
	ldr r1, =LATCH_A
	strb r0, [r1]
	mov r1, #0x200
	ldr r0, =0xeffffff0
	str r0, [r1, #8]
	swi 0x400c5			@ open a window

	@ Keys and mouse moves, as they come: a byte, an acknowledgement, the second byte, another. The
	@ mouse moves the cursor.
main_loop:
	mov r0, #0x3f			@ after the first byte of a pair
	bl keyboard_receive_after
	mov r4, r0
	mov r0, #0x33			@ after the second
	bl keyboard_receive_after
	mov r5, r0
	and r6, r4, #0xf0
	cmp r6, #0xc0
	cmpne r6, #0xd0
	beq key
	@ A mouse pair: seven-bit signed moves, x right then y up. The cursor's place follows: a pixel
	@ of it a count across, a line a count down.
	mov r4, r4, lsl #25
	ldr r0, [r9, #MOUSE_X]
	add r0, r0, r4, asr #25
	str r0, [r9, #MOUSE_X]
	add r0, r0, #400
	mov r11, #VIDC
	mov r1, #0x98000000
	orr r1, r1, r0, lsl #13
	str r1, [r11]			@ HCSR
	mov r5, r5, lsl #25
	ldr r0, [r9, #MOUSE_Y]
	add r0, r0, r5, asr #25
	str r0, [r9, #MOUSE_Y]
	rsb r0, r0, #140
	mov r1, #0xb8000000
	orr r1, r1, r0, lsl #14
	str r1, [r11]			@ VCSR
	add r0, r0, #16
	mov r1, #0xbc000000
	orr r1, r1, r0, lsl #14
	str r1, [r11]			@ VCER
	b main_loop
	@ A key: its row in the first byte, its column in the second; 0xC_ down, 0xD_ up.
key:
	and r4, r4, #0x0f
	and r5, r5, #0x0f
	orr r4, r5, r4, lsl #4
	orr r0, r4, #0x100
	cmp r6, #0xd0
	streq r0, [r9, #KEY_UP]
	beq main_loop
	str r0, [r9, #KEY_DOWN]
	print key_text, 2, 10
	mov r0, r4
	mov r1, #6
	mov r2, #10
	bl print_hex
	b main_loop

@ Sends r0 to the keyboard once the transmitter is empty.
keyboard_send:
	ldrb r1, [r10, #IRQB_STATUS]
	tst r1, #0x40
	beq keyboard_send
	strb r0, [r10, #SERIAL]
	mov pc, r14

@ Sends r0 and answers the keyboard's reply in r0. The transmitter is not waited for: after reset
@ it has sent nothing, so it has not said it is empty.
keyboard_exchange:
	ldrb r1, [r10, #SERIAL]		@ drops anything already received
	strb r0, [r10, #SERIAL]
	ldr r2, =400000
3:	ldrb r1, [r10, #IRQB_STATUS]
	tst r1, #0x80
	bne 4f
	subs r2, r2, #1
	bne 3b
	b fail
4:	ldrb r0, [r10, #SERIAL]
	mov pc, r14

@ Waits as long as it takes for a byte from the keyboard, answers it in r0, and sends r0 as it was
@ given in reply.
keyboard_receive_after:
	mov r3, r0
1:	ldrb r1, [r10, #IRQB_STATUS]
	tst r1, #0x80
	beq 1b
	ldrb r0, [r10, #SERIAL]
2:	ldrb r1, [r10, #IRQB_STATUS]
	tst r1, #0x40
	beq 2b
	strb r3, [r10, #SERIAL]
	mov pc, r14

@ Issues 1772 command r0 and waits for its busy bit to show: r0 = 0 once it has, 1 if it never does
@ (no drive). A type I command is then waited for to its end, within a time that a missing disc
@ exceeds; type II commands are left running for the caller.
disc_command:
	strb r0, [r8, #0]
	mov r1, r0
	ldr r2, =3000000
1:	ldrb r3, [r10, #FIQ_STATUS]
	tst r1, #0x80
	bne 2f
	tst r3, #0x02			@ type I: INTRQ at its end
	bne 3f
	subs r2, r2, #1
	bne 1b
	b 4f
2:	tst r3, #0x03			@ type II: a byte wanted, or already the end
	bne 3f
	subs r2, r2, #1
	bne 1b
	b 4f
3:	mov r0, #0
	mov pc, r14
4:	mov r0, #1
	mov pc, r14

@ disc_command, going to no_disc when the command never starts.
disc_command_or_none:
	stmfd r13!, {r14}
	bl disc_command
	cmp r0, #0
	ldmfd r13!, {r14}
	bne no_disc
	mov pc, r14

@ Prints the zero-terminated text at r0 at column r1 of text row r2.
print_text:
	stmfd r13!, {r4, r14}
	mov r4, r0
1:	ldrb r0, [r4], #1
	cmp r0, #0
	ldmeqfd r13!, {r4, pc}
	bl print_character
	add r1, r1, #1
	b 1b

@ Prints r0 as two hexadecimal digits at column r1 of text row r2.
print_hex:
	stmfd r13!, {r4, r14}
	mov r4, r0
	mov r0, r4, lsr #4
	and r0, r0, #0x0f
	cmp r0, #10
	addlo r0, r0, #'0'
	addhs r0, r0, #('A' - 10)
	bl print_character
	add r1, r1, #1
	and r0, r4, #0x0f
	cmp r0, #10
	addlo r0, r0, #'0'
	addhs r0, r0, #('A' - 10)
	bl print_character
	ldmfd r13!, {r4, pc}

@ Draws character r0 in colour 15 at column r1 of text row r2: each of its eight rows is eight
@ pixels, four bytes, the leftmost pixel in the low bits.
print_character:
	stmfd r13!, {r0-r8, r14}
	sub r0, r0, #0x20
	cmp r0, #0x40
	movhs r0, #0
	ldr r3, =font
	add r3, r3, r0, lsl #3
	ldr r4, =(PHYSICAL + SCREEN)
	add r4, r4, r1, lsl #2
	mov r5, #(320 * 8)
	mla r4, r2, r5, r4
	mov r5, #8
1:	ldrb r6, [r3], #1
	mov r7, #0
	mov r8, #0
2:	tst r6, #0x80
	orrne r7, r7, #(0xf << 28)
	mov r6, r6, lsl #1
	add r8, r8, #1
	cmp r8, #8
	movlo r7, r7, lsr #4
	blo 2b
	str r7, [r4], #320
	subs r5, r5, #1
	bne 1b
	ldmfd r13!, {r0-r8, pc}

irq_handler:
	stmfd r13!, {r0-r2}
	mov r1, #IOC
	ldr r2, =(PHYSICAL + RESULTS)
	ldrb r0, [r1, #IRQA_REQUEST]
	tst r0, #0x20
	ldrne r0, [r2, #TIMER_COUNT]
	addne r0, r0, #1
	strne r0, [r2, #TIMER_COUNT]
	ldrb r0, [r1, #IRQA_REQUEST]
	tst r0, #0x08
	ldrne r0, [r2, #FLYBACK_COUNT]
	addne r0, r0, #1
	strne r0, [r2, #FLYBACK_COUNT]
	ldrb r0, [r1, #IRQA_REQUEST]
	strb r0, [r1, #IRQA_REQUEST]	@ clears what was requested
	ldrb r0, [r1, #IRQB_REQUEST]
	tst r0, #0x02
	beq 1f
	ldr r0, =(MEMC | (4 << 17) | (SOUND >> 2))
	str r0, [r0]
	ldr r0, =(MEMC | (5 << 17) | ((SOUND + SOUND_BYTES) >> 2))
	str r0, [r0]
	ldr r0, [r2, #SOUND_COUNT]
	add r0, r0, #1
	str r0, [r2, #SOUND_COUNT]
1:	ldmfd r13!, {r0-r2}
	subs pc, r14, #4

@ Software interrupts return at once: the machine watches them on their way in.
swi_handler:
	movs pc, r14

	.include "i2c.inc"

title:		.asciz "ARCHIMEDES TEST ROM"
cam_ok:		.asciz "PAGE MAP OK"
irq_ok:		.asciz "TIMER AND FLYBACK OK"
sound_on:	.asciz "SOUND ON"
cmos_ok:	.asciz "CMOS RAM OK"
keyboard_ok:	.asciz "KEYBOARD OK"
disc_ok:	.asciz "DISC READ AND WRITTEN"
disc_none:	.asciz "NO DISC"
disc_failed:	.asciz "DISC ERROR"
key_text:	.asciz "KEY"
	.align 2

@ An 8 x 8 font from space to Z, a byte a row, bit 7 leftmost; characters without a glyph are blank.
font:
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ !
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ "
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ #
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ $
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ %
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ &
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ '
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ (
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ )
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ *
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ +
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ ,
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ -
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ .
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ /
	.byte 0x38, 0x44, 0x4c, 0x54, 0x64, 0x44, 0x38, 0x00	@ 0
	.byte 0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00	@ 1
	.byte 0x38, 0x44, 0x04, 0x18, 0x20, 0x40, 0x7c, 0x00	@ 2
	.byte 0x7c, 0x08, 0x10, 0x08, 0x04, 0x44, 0x38, 0x00	@ 3
	.byte 0x08, 0x18, 0x28, 0x48, 0x7c, 0x08, 0x08, 0x00	@ 4
	.byte 0x7c, 0x40, 0x78, 0x04, 0x04, 0x44, 0x38, 0x00	@ 5
	.byte 0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x38, 0x00	@ 6
	.byte 0x7c, 0x04, 0x08, 0x10, 0x20, 0x20, 0x20, 0x00	@ 7
	.byte 0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38, 0x00	@ 8
	.byte 0x38, 0x44, 0x44, 0x3c, 0x04, 0x08, 0x30, 0x00	@ 9
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ :
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ ;
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ <
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ =
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ >
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ ?
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ @
	.byte 0x38, 0x44, 0x44, 0x7c, 0x44, 0x44, 0x44, 0x00	@ A
	.byte 0x78, 0x44, 0x44, 0x78, 0x44, 0x44, 0x78, 0x00	@ B
	.byte 0x38, 0x44, 0x40, 0x40, 0x40, 0x44, 0x38, 0x00	@ C
	.byte 0x78, 0x44, 0x44, 0x44, 0x44, 0x44, 0x78, 0x00	@ D
	.byte 0x7c, 0x40, 0x40, 0x78, 0x40, 0x40, 0x7c, 0x00	@ E
	.byte 0x7c, 0x40, 0x40, 0x78, 0x40, 0x40, 0x40, 0x00	@ F
	.byte 0x38, 0x44, 0x40, 0x5c, 0x44, 0x44, 0x3c, 0x00	@ G
	.byte 0x44, 0x44, 0x44, 0x7c, 0x44, 0x44, 0x44, 0x00	@ H
	.byte 0x38, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00	@ I
	.byte 0x1c, 0x08, 0x08, 0x08, 0x08, 0x48, 0x30, 0x00	@ J
	.byte 0x44, 0x48, 0x50, 0x60, 0x50, 0x48, 0x44, 0x00	@ K
	.byte 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7c, 0x00	@ L
	.byte 0x44, 0x6c, 0x54, 0x54, 0x44, 0x44, 0x44, 0x00	@ M
	.byte 0x44, 0x44, 0x64, 0x54, 0x4c, 0x44, 0x44, 0x00	@ N
	.byte 0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00	@ O
	.byte 0x78, 0x44, 0x44, 0x78, 0x40, 0x40, 0x40, 0x00	@ P
	.byte 0x38, 0x44, 0x44, 0x44, 0x54, 0x48, 0x34, 0x00	@ Q
	.byte 0x78, 0x44, 0x44, 0x78, 0x50, 0x48, 0x44, 0x00	@ R
	.byte 0x3c, 0x40, 0x40, 0x38, 0x04, 0x04, 0x78, 0x00	@ S
	.byte 0x7c, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00	@ T
	.byte 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00	@ U
	.byte 0x44, 0x44, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00	@ V
	.byte 0x44, 0x44, 0x44, 0x54, 0x54, 0x54, 0x28, 0x00	@ W
	.byte 0x44, 0x44, 0x28, 0x10, 0x28, 0x44, 0x44, 0x00	@ X
	.byte 0x44, 0x44, 0x28, 0x10, 0x10, 0x10, 0x10, 0x00	@ Y
	.byte 0x7c, 0x04, 0x08, 0x10, 0x20, 0x40, 0x7c, 0x00	@ Z
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ [
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ \
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ ]
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ ^
	.byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00	@ _

	.ltorg
