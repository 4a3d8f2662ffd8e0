| A TOS program for a boot floppy's AUTO folder: it measures the ST's interrupts and keyboard from
| inside the running system and leaves its verdict in A:\RESULT.TXT, one "NAME VALUE" line each, the
| values in hexadecimal:
|
|	SYNC    the sync-mode register (bit 1 set: 50 Hz)
|	FRAMES  vertical blanks counted while the timers ran
|	TIMERA  timer A interrupts, delay mode, prescale 200, data 123
|	TIMERB  timer B interrupts, event count with data 1: one per display line
|	TIMERC  TOS's 200 Hz ticks (_hz_200)
|	TIMERD  timer D interrupts, delay mode, prescale 200, data 246
|	VBLIPL  the interrupt mask inside the vertical blank handler
|	HBLIPL  the same inside a horizontal blank handler
|	LINES   horizontal blanks in one frame
|	RESET   the keyboard's answer to 0x80 0x01
|	JOYSTK  its answer to 0x16 in interrogation mode: three bytes
|	GPIP    the MFP's port
|
| Once the file is written, the eight bytes "STTEST--" in the program's data read "STTESTOK", for a
| watcher of memory to stop at.
|
| All code is position-independent and the program carries no relocation table.

	.equ	vbclock, 0x462			| vertical blanks since boot
	.equ	hz_200, 0x4ba			| timer C ticks since boot
	.equ	FRAMES, 50

	.equ	MFP, 0xfffa00
	.equ	GPIP, 0xfffa01
	.equ	IERA, 0xfffa07
	.equ	IERB, 0xfffa09
	.equ	ISRA, 0xfffa0f
	.equ	ISRB, 0xfffa11
	.equ	IMRA, 0xfffa13
	.equ	IMRB, 0xfffa15
	.equ	TACR, 0xfffa19
	.equ	TBCR, 0xfffa1b
	.equ	TCDCR, 0xfffa1d
	.equ	TADR, 0xfffa1f
	.equ	TBDR, 0xfffa21
	.equ	TDDR, 0xfffa25
	.equ	ACIA_CONTROL, 0xfffc00
	.equ	ACIA_DATA, 0xfffc02

	.text
| The program header: text length, then no data, BSS or symbols.
	.word	0x601a
	.long	text_end - text_start
	.long	0, 0, 0, 0, 0
	.word	0

text_start:
	| Into supervisor state, keeping the user stack.
	clr.l	-(sp)
	move.w	#0x20,-(sp)
	trap	#1
	addq.l	#6,sp
	lea	old_stack(pc),a0
	move.l	d0,(a0)

	lea	text(pc),a5			| where the verdict is written

	lea	name_sync(pc),a0
	moveq	#0,d0
	move.b	0xff820a,d0
	bsr	put_line

	bsr	time_timers
	bsr	blank_levels
	bsr	keyboard_answers

	lea	name_gpip(pc),a0
	moveq	#0,d0
	move.b	GPIP,d0
	bsr	put_line

	bsr	write_file
	lea	finished(pc),a0			| "STTEST--" becomes "STTESTOK": the verdict is on the floppy
	move.w	#0x4f4b,6(a0)

	| Back to user state, and end.
	move.l	old_stack(pc),-(sp)
	move.w	#0x20,-(sp)
	trap	#1
	addq.l	#6,sp
	clr.w	-(sp)
	trap	#1

| MARK: - The timers.

time_timers:
	move.w	sr,-(sp)
	ori.w	#0x0700,sr
	move.l	0x134,-(sp)			| timer A's vector (base 0x40, channel 13)
	move.l	0x120,-(sp)			| timer B's (channel 8)
	move.l	0x110,-(sp)			| timer D's (channel 4)
	lea	timer_a(pc),a0
	move.l	a0,0x134
	lea	timer_b(pc),a0
	move.l	a0,0x120
	lea	timer_d(pc),a0
	move.l	a0,0x110

	move.b	TCDCR,d7			| TOS's timers C and D, to put back
	clr.b	TACR
	move.b	#123,TADR
	move.b	#0x07,TACR			| delay, prescale 200
	clr.b	TBCR
	move.b	#1,TBDR
	move.b	#0x08,TBCR			| event count
	move.b	d7,d0
	and.b	#0x70,d0
	move.b	d0,TCDCR			| timer D stopped
	move.b	#246,TDDR
	or.b	#0x07,d0
	move.b	d0,TCDCR			| delay, prescale 200
	or.b	#0x21,IERA
	or.b	#0x21,IMRA
	or.b	#0x10,IERB
	or.b	#0x10,IMRB
	move.w	#0x2300,sr

	bsr	wait_vbl
	lea	counts(pc),a0
	clr.l	(a0)+
	clr.l	(a0)+
	clr.l	(a0)+
	move.l	hz_200,d6
	move.l	vbclock,d5
	moveq	#FRAMES-1,d4
1:	bsr	wait_vbl
	dbra	d4,1b
	ori.w	#0x0700,sr
	move.l	vbclock,d4
	sub.l	d5,d4
	move.l	hz_200,d5
	sub.l	d6,d5

	and.b	#0xde,IERA
	and.b	#0xde,IMRA
	and.b	#0xef,IERB
	and.b	#0xef,IMRB
	clr.b	TACR
	clr.b	TBCR
	move.b	d7,d0
	and.b	#0x70,d0
	move.b	d0,TCDCR
	move.b	#2,TDDR				| TOS's 9600 baud
	move.b	d7,TCDCR
	move.l	(sp)+,0x110
	move.l	(sp)+,0x120
	move.l	(sp)+,0x134
	move.w	(sp)+,sr

	lea	name_frames(pc),a0
	move.l	d4,d0
	bsr	put_line
	lea	name_timer_a(pc),a0
	move.l	counts(pc),d0
	bsr	put_line
	lea	name_timer_b(pc),a0
	move.l	counts+4(pc),d0
	bsr	put_line
	lea	name_timer_c(pc),a0
	move.l	d5,d0
	bsr	put_line
	lea	name_timer_d(pc),a0
	move.l	counts+8(pc),d0
	bsr	put_line
	rts

timer_a:
	move.l	a0,-(sp)
	lea	counts(pc),a0
	addq.l	#1,(a0)
	move.l	(sp)+,a0
	move.b	#0xdf,ISRA			| end of interrupt, in software
	rte

timer_b:
	move.l	a0,-(sp)
	lea	counts+4(pc),a0
	addq.l	#1,(a0)
	move.l	(sp)+,a0
	move.b	#0xfe,ISRA
	rte

timer_d:
	move.l	a0,-(sp)
	lea	counts+8(pc),a0
	addq.l	#1,(a0)
	move.l	(sp)+,a0
	move.b	#0xef,ISRB
	rte

| Waits for the next vertical blank.
wait_vbl:
	move.l	vbclock,d0
1:	cmp.l	vbclock,d0
	beq.s	1b
	rts

| MARK: - Blank interrupts.

blank_levels:
	move.l	0x70,-(sp)			| level 4: vertical blank
	move.l	0x68,-(sp)			| level 2: horizontal blank
	lea	old_vbl(pc),a0
	move.l	4(sp),(a0)
	lea	vbl_probe(pc),a0
	move.l	a0,0x70
	lea	hbl_probe(pc),a0
	move.l	a0,0x68

	bsr	wait_vbl
	move.w	#0x2100,sr			| horizontal blanks too
	bsr	wait_vbl
	lea	hbl_count(pc),a0
	clr.l	(a0)
	bsr	wait_vbl
	move.w	#0x2300,sr
	move.l	hbl_count(pc),d6

	move.l	(sp)+,0x68
	move.l	(sp)+,0x70

	lea	name_vbl(pc),a0
	moveq	#0,d0
	move.w	vbl_sr(pc),d0
	lsr.w	#8,d0
	and.w	#7,d0
	bsr	put_line
	lea	name_hbl(pc),a0
	moveq	#0,d0
	move.w	hbl_sr(pc),d0
	lsr.w	#8,d0
	and.w	#7,d0
	bsr	put_line
	lea	name_lines(pc),a0
	move.l	d6,d0
	bsr	put_line
	rts

vbl_probe:
	move.l	a0,-(sp)
	lea	vbl_sr(pc),a0
	move.w	sr,(a0)
	move.l	(sp)+,a0
	move.l	old_vbl(pc),-(sp)		| on to TOS's handler
	rts

hbl_probe:
	move.l	a0,-(sp)
	lea	hbl_sr(pc),a0
	move.w	sr,(a0)
	lea	hbl_count(pc),a0
	addq.l	#1,(a0)
	move.l	(sp)+,a0
	rte

| MARK: - The keyboard, with its interrupt held off so that TOS doesn't take the answers.

keyboard_answers:
	bclr	#6,IERB
	bsr	drain_keyboard

	moveq	#0x80-256,d0
	bsr	send_keyboard
	moveq	#0x01,d0
	bsr	send_keyboard
	bsr	receive_keyboard
	lea	name_reset(pc),a0
	bsr	put_line

	moveq	#0x15,d0
	bsr	send_keyboard
	moveq	#0x16,d0
	bsr	send_keyboard
	bsr	receive_keyboard
	move.l	d0,d6
	bsr	receive_keyboard
	lsl.l	#8,d6
	or.l	d0,d6
	bsr	receive_keyboard
	lsl.l	#8,d6
	or.l	d0,d6
	lea	name_joystick(pc),a0
	move.l	d6,d0
	bsr	put_line

	moveq	#0x14,d0			| joystick events, as TOS had them
	bsr	send_keyboard
	bsr	drain_keyboard
	bset	#6,IERB
	rts

send_keyboard:
1:	btst	#1,ACIA_CONTROL
	beq.s	1b
	move.b	d0,ACIA_DATA
	rts

| The next byte from the keyboard in d0, or 0xFFFF after a quarter of a second without one.
receive_keyboard:
	move.l	hz_200,d1
	add.l	#50,d1
1:	btst	#0,ACIA_CONTROL
	bne.s	2f
	cmp.l	hz_200,d1
	bhi.s	1b
	move.l	#0xffff,d0
	rts
2:	moveq	#0,d0
	move.b	ACIA_DATA,d0
	rts

drain_keyboard:
	btst	#0,ACIA_CONTROL
	beq.s	1f
	move.b	ACIA_DATA,d0
	bra.s	drain_keyboard
1:	rts

| MARK: - The verdict.

| Appends the line "<name at a0> <d0 in hexadecimal>\r\n" at a5.
put_line:
1:	move.b	(a0)+,(a5)+
	bne.s	1b
	move.b	#' ',-1(a5)
	moveq	#7,d2
2:	rol.l	#4,d0
	move.b	d0,d1
	and.w	#0x0f,d1
	move.b	digits(pc,d1.w),(a5)+
	dbra	d2,2b
	move.b	#13,(a5)+
	move.b	#10,(a5)+
	rts
digits:
	.ascii	"0123456789ABCDEF"

write_file:
	clr.w	-(sp)				| Fcreate("A:\RESULT.TXT", 0)
	pea	file_name(pc)
	move.w	#0x3c,-(sp)
	trap	#1
	addq.l	#8,sp
	tst.w	d0
	bmi.s	1f
	move.w	d0,d7
	lea	text(pc),a0
	move.l	a5,d1
	sub.l	a0,d1
	pea	(a0)				| Fwrite(handle, length, text)
	move.l	d1,-(sp)
	move.w	d7,-(sp)
	move.w	#0x40,-(sp)
	trap	#1
	lea	12(sp),sp
	move.w	d7,-(sp)			| Fclose(handle)
	move.w	#0x3e,-(sp)
	trap	#1
	addq.l	#4,sp
1:	rts

| MARK: - Data.

	.even
old_stack:	.long	0
old_vbl:	.long	0
counts:		.long	0, 0, 0
hbl_count:	.long	0
vbl_sr:		.word	0
hbl_sr:		.word	0

file_name:	.asciz	"A:\\RESULT.TXT"
name_sync:	.asciz	"SYNC"
name_frames:	.asciz	"FRAMES"
name_timer_a:	.asciz	"TIMERA"
name_timer_b:	.asciz	"TIMERB"
name_timer_c:	.asciz	"TIMERC"
name_timer_d:	.asciz	"TIMERD"
name_vbl:	.asciz	"VBLIPL"
name_hbl:	.asciz	"HBLIPL"
name_lines:	.asciz	"LINES"
name_reset:	.asciz	"RESET"
name_joystick:	.asciz	"JOYSTK"
name_gpip:	.asciz	"GPIP"

	.even
finished:	.ascii	"STTEST--"
text:	.space	512
text_end:
	.long	0				| no relocation
