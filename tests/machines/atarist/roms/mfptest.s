| A stand-in TOS that keeps the MFP, both ACIAs and the floppy controller busy while they run behind the
| processor. Everything the processor learns of them is kept in RAM, so two machines that showed it the
| chips alike end with the same memory. It runs from 0xFC0000.
|
| The MFP, its vectors at 0x40 with software end of interrupt, so that in-service bits stay set until a
| handler clears them: timer A in delay mode interrupting, its data register changed now and then while
| it runs; timer B counting the rising edges of display enable and interrupting every few lines; timer C
| in delay mode interrupting, its handler leaving the in-service bit set for a while; timer D in delay
| mode, polled, as a clock. The keyboard ACIA interrupting on each byte received, the main loop sending
| the keyboard commands that make it answer; the MIDI ACIA sending bursts of bytes, each from its
| transmit interrupt. The floppy controller, with a disk in drive A, stepping and reading the next
| address mark, one command after another as each finishes, its interrupt through GPIP 5 and its address
| marks through the DMA into RAM. Every interrupt logs the video's address counter, which moves every
| eight half-cycles while the video loads, so that the log shows when each interrupt was taken.
| The main loop waits a varying time, then reads the four timers' data registers, the pending and
| in-service registers, GPIP, both ACIAs' status, the video's address counter and the DMA status into a
| ring, so that they are looked at after every number of quiet cycles; every fourth pass it first stops
| until an interrupt, so that the stopped processor's idle time meets them too. After PASSES passes it
| masks interrupts and halts with DONE = 0xD0DE.
	.equ	PASSES, 500

	.equ	LOOPS, 0x0c00		| word: main loop passes
	.equ	INTS, 0x0c02		| word: MFP interrupts taken
	.equ	DONE, 0x0c04
	.equ	RECEIVED, 0x0c06	| word: bytes the keyboard sent
	.equ	SENT, 0x0c08		| word: bytes the MIDI ACIA sent
	.equ	BURST, 0x0c0a		| word: bytes left in the MIDI burst
	.equ	DELAY, 0x0c0c		| word
	.equ	LOGGED, 0x0c10		| long: the interrupt log's next entry
	.equ	FDC_NEXT, 0x0c14	| word: the floppy command to give next
	.equ	FDC_DONE, 0x0c16	| word: floppy commands finished
	.equ	LOG, 0x2000		| per interrupt, eight bytes: which, TDDR, IPRA, IPRB, ISRA, ISRB, GPIP and the
				| video's address counter, bits 7..0
	.equ	LOG_END, 0x6000
	.equ	RING, 0x10000		| the main loop's reads, fourteen bytes a pass
	.equ	DMA_BUFFER, 0x30000	| where the address marks land
	.equ	RING_END, 0x40000

	.equ	GPDR, 0xfffa01
	.equ	AER, 0xfffa03
	.equ	IERA, 0xfffa07
	.equ	IERB, 0xfffa09
	.equ	IPRA, 0xfffa0b
	.equ	IPRB, 0xfffa0d
	.equ	ISRA, 0xfffa0f
	.equ	ISRB, 0xfffa11
	.equ	IMRA, 0xfffa13
	.equ	IMRB, 0xfffa15
	.equ	VR, 0xfffa17
	.equ	TACR, 0xfffa19
	.equ	TBCR, 0xfffa1b
	.equ	TCDCR, 0xfffa1d
	.equ	TADR, 0xfffa1f
	.equ	TBDR, 0xfffa21
	.equ	TCDR, 0xfffa23
	.equ	TDDR, 0xfffa25
	.equ	KEYBOARD, 0xfffc00	| control and status; data at +2
	.equ	MIDI, 0xfffc04
	.equ	COUNTER_MID, 0xff8207	| the video's address counter, bits 15..8 and 7..0
	.equ	COUNTER_LOW, 0xff8209
	.equ	DMA_DATA, 0xff8604	| the floppy controller's registers, or the sector count
	.equ	DMA_MODE, 0xff8606	| writes select what DMA_DATA reaches; reads are the DMA status
	.equ	DMA_HIGH, 0xff8609
	.equ	DMA_MIDDLE, 0xff860b
	.equ	DMA_LOW, 0xff860d
	.equ	YM_SELECT, 0xff8800
	.equ	YM_WRITE, 0xff8802

	.text
	.long	0x00008000		| reset: supervisor stack
	.long	start			| reset: program counter

| The start of an interrupt log entry: which source, then the state of the MFP as the handler meets it.
.macro	log_entry which
	move.l	LOGGED,a0
	cmp.l	#LOG_END,a0
	bhs	8f
	move.b	#\which,(a0)+
	move.b	TDDR,(a0)+
	move.b	IPRA,(a0)+
	move.b	IPRB,(a0)+
	move.b	ISRA,(a0)+
	move.b	ISRB,(a0)+
	move.b	GPDR,(a0)+
	move.b	COUNTER_LOW,(a0)+
	move.l	a0,LOGGED
8:	addq.w	#1,INTS
.endm

start:
	move.w	#0x2700,sr
	lea	nothing(pc),a0
	move.l	a0,0x60			| spurious
	move.l	a0,0x68			| horizontal blank (masked)
	lea	vbl(pc),a0
	move.l	a0,0x70
	lea	timer_a(pc),a0
	move.l	a0,0x134
	lea	timer_b(pc),a0
	move.l	a0,0x120
	lea	timer_c(pc),a0
	move.l	a0,0x114
	lea	acia(pc),a0
	move.l	a0,0x118
	lea	floppy(pc),a0
	move.l	a0,0x11c
	lea	0x0c00,a0
	moveq	#7,d0
1:	clr.l	(a0)+
	dbra	d0,1b
	move.l	#LOG,LOGGED
	lea	RING,a6

	| The MFP.
	move.b	#0x48,VR
	clr.b	TACR
	clr.b	TBCR
	clr.b	TCDCR
	move.b	#0x5b,TADR
	move.b	#0x05,TACR		| timer A: delay, divide by 64
	move.b	#0x03,TBDR
	move.b	#0x08,AER		| timer B counts where display enable rises, as the video loads
	move.b	#0x08,TBCR		| timer B: event count
	move.b	#0xc7,TCDR
	clr.b	TDDR
	move.b	#0x61,TCDCR		| timer C: divide by 100; timer D: divide by 4
	move.b	#0x21,IERA		| timer A, timer B
	move.b	#0x21,IMRA
	move.b	#0xe0,IERB		| the floppy controller, the ACIAs, timer C
	move.b	#0xe0,IMRB

	| The ACIAs: 8 bits, no parity, one stop bit; receive interrupts; the keyboard's at divide by 64, the
	| MIDI ACIA's at divide by 16 with its transmit interrupt off until a burst.
	move.b	#0x03,KEYBOARD
	move.b	#0x96,KEYBOARD
	move.b	#0x03,MIDI
	move.b	#0x95,MIDI

	| Drive A, side 0, through the sound chip's port A; the DMA reading from the disk into its buffer,
	| its sector count 1.
	move.b	#7,YM_SELECT
	move.b	#0xc0,YM_WRITE
	move.b	#14,YM_SELECT
	move.b	#0x05,YM_WRITE
	move.b	#DMA_BUFFER & 0xff,DMA_LOW
	move.b	#(DMA_BUFFER >> 8) & 0xff,DMA_MIDDLE
	move.b	#DMA_BUFFER >> 16,DMA_HIGH
	move.w	#0x190,DMA_MODE
	move.w	#0x090,DMA_MODE
	move.w	#1,DMA_DATA
	move.w	#0x2300,sr

loop:
	addq.w	#1,LOOPS
	move.w	DELAY,d0
	add.w	#0x1d,d0
	move.w	d0,DELAY
	and.w	#0x3f,d0
1:	dbra	d0,1b
	| Every fourth pass, a wait for the next interrupt.
	moveq	#3,d1
	and.w	LOOPS,d1
	bne	6f
	stop	#0x2300
6:

	cmp.l	#RING_END,a6
	bhs	2f
	move.b	TADR,(a6)+
	move.b	TBDR,(a6)+
	move.b	TCDR,(a6)+
	move.b	TDDR,(a6)+
	move.b	IPRA,(a6)+
	move.b	IPRB,(a6)+
	move.b	ISRA,(a6)+
	move.b	ISRB,(a6)+
	move.b	GPDR,(a6)+
	move.b	KEYBOARD,(a6)+
	move.b	MIDI,(a6)+
	move.b	COUNTER_MID,(a6)+
	move.b	COUNTER_LOW,(a6)+
	move.b	DMA_MODE + 1,(a6)+
2:
	move.w	LOOPS,d0
	| Every sixteenth pass a new count for timer A, taken at its next reload.
	moveq	#15,d1
	and.w	d0,d1
	bne	3f
	move.b	d0,d1
	or.b	#0x20,d1
	move.b	d1,TADR
3:	| Every 32nd, the keyboard asked where the joysticks are (it answers three bytes), once the ACIA
	| can take the byte.
	moveq	#31,d1
	and.w	d0,d1
	bne	4f
	btst	#1,KEYBOARD
	beq	4f
	move.b	#0x16,KEYBOARD + 2
4:	| Every 64th, a burst of twelve MIDI bytes.
	moveq	#63,d1
	and.w	d0,d1
	bne	5f
	move.w	#12,BURST
	move.b	#0xb5,MIDI
5:	| Every eighth, the floppy controller's next command, once it has finished the one before.
	moveq	#7,d1
	and.w	d0,d1
	bne	7f
	move.w	#0x80,DMA_MODE
	move.w	DMA_DATA,d1
	btst	#0,d1
	bne	7f
	move.w	FDC_NEXT,d1
	addq.w	#1,FDC_NEXT
	and.w	#7,d1
	lea	floppy_commands(pc),a0
	move.b	(a0,d1.w),d1
	move.w	#0x80,DMA_MODE
	move.w	d1,DMA_DATA
7:	cmp.w	#PASSES,d0
	bne	loop
	move.w	#0x2700,sr
	move.w	#0xd0de,DONE
halt:
	bra	halt

timer_a:
	move.l	a0,-(sp)
	log_entry	0xa
	move.b	#0xdf,ISRA
	move.l	(sp)+,a0
	rte

timer_b:
	move.l	a0,-(sp)
	log_entry	0xb
	move.b	#0xfe,ISRA
	move.l	(sp)+,a0
	rte

| Timer C leaves its in-service bit set for a while, so that lower priorities (timer D, GPIP) wait.
timer_c:
	move.l	a0,-(sp)
	log_entry	0xc
	move.w	#40,-(sp)
1:	subq.w	#1,(sp)
	bne	1b
	addq.l	#2,sp
	move.b	#0xdf,ISRB
	move.l	(sp)+,a0
	rte

| Either ACIA: both served until neither asks, as the shared line has to go high again for the next edge.
acia:
	move.l	a0,-(sp)
	move.l	d0,-(sp)
	log_entry	0x6
1:	move.b	KEYBOARD,d0
	bpl	2f
	move.b	KEYBOARD + 2,d0
	addq.w	#1,RECEIVED
	bra	1b
2:	move.b	MIDI,d0
	bpl	4f
	btst	#1,d0
	beq	4f
	tst.w	BURST
	bne	3f
	move.b	#0x95,MIDI		| transmit interrupt off
	bra	1b
3:	subq.w	#1,BURST
	move.b	SENT + 1,MIDI + 2
	addq.w	#1,SENT
	bra	1b
4:	move.b	#0xbf,ISRB
	move.l	(sp)+,d0
	move.l	(sp)+,a0
	rte

| The floppy controller's interrupt: its status read, which takes the interrupt away.
floppy:
	move.l	a0,-(sp)
	log_entry	0x7
	move.w	#0x80,DMA_MODE
	move.w	DMA_DATA,-(sp)
	addq.l	#2,sp
	addq.w	#1,FDC_DONE
	move.b	#0x7f,ISRB
	move.l	(sp)+,a0
	rte

| Restore, step in, read address, step in, read address, step out, read address, read address: at the
| 1772's fastest step rate, the motor left on.
floppy_commands:
	.byte	0x0a, 0x4a, 0xc8, 0x4a, 0xc8, 0x6a, 0xc8, 0xc8
	.even

vbl:
	addq.w	#1,DELAY
nothing:
	rte
