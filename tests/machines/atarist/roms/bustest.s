| A stand-in TOS for the ST's bus, video timing and floppy DMA registers. It runs from 0xFC0000, probes
| the bus as the processor sees it and times the video with its interrupts, writing each result as a
| word to the table at RESULTS; the test reads the table once DONE holds 0xD0DE.
|
| Then it shows a picture in each resolution in turn (see the end of the tests).
|
| Every probe records two words: 1 if it took a bus error (else 0), then the value read (0x5555 stands
| for a read that never completed). Timings record loop iterations between vertical blanks.

	.equ	RESULTS, 0x1000
	.equ	DONE, 0x0ffe

	| Variables, all above 0x800 so that user-state code may touch them.
	.equ	berr, 0x0c00		| set by the bus-error handler
	.equ	resume, 0x0c04		| where the bus-error handler resumes
	.equ	vbl_count, 0x0c08
	.equ	hbl_count, 0x0c0a
	.equ	last_hbl, 0x0c0c	| lines counted in the frame that just ended
	.equ	last_tb, 0x0c0e		| timer B's counter at the last vertical blank
	.equ	phase, 0x0c10		| loop timing: 1 armed, 2 running
	.equ	mark_start, 0x0c12
	.equ	mark_end, 0x0c14
	.equ	previous_tb, 0x0c16

	.equ	MFP, 0xfffa00
	.equ	TBCR, 0xfffa1b
	.equ	TBDR, 0xfffa21

	.text
	.long	0x00008000		| reset: supervisor stack
	.long	start			| reset: program counter

| Reads a word at \address into d0, recording the bus error flag and the value.
.macro	probe_read_word address
	move.w	#0x5555,d0
	clr.w	berr
	lea	9f(pc),a0
	move.l	a0,resume
	move.w	\address,d0
9:	move.w	berr,(a6)+
	move.w	d0,(a6)+
.endm

.macro	probe_read_byte address
	move.w	#0x5555,d0
	clr.w	berr
	lea	9f(pc),a0
	move.l	a0,resume
	move.b	\address,d0
9:	move.w	berr,(a6)+
	move.w	d0,(a6)+
.endm

| Writes the word \value to \address, then reads it back as probe_read_word does.
.macro	probe_write_word address, value
	clr.w	berr
	lea	9f(pc),a0
	move.l	a0,resume
	move.w	#\value,\address
9:	move.w	berr,(a6)+
	probe_read_word	\address
.endm

start:
	move.w	#0x2700,sr
	lea	bus_error(pc),a0
	move.l	a0,0x08
	lea	to_supervisor(pc),a0
	move.l	a0,0x80			| TRAP #0
	lea	hbl(pc),a0
	move.l	a0,0x68			| level 2 autovector
	lea	vbl(pc),a0
	move.l	a0,0x70			| level 4 autovector
	clr.l	vbl_count
	clr.w	phase
	lea	RESULTS,a6

| MARK: - Memory map, supervisor state (results 0x00..0x27).
	probe_read_word	0x400000		| unassigned: bus error
	probe_read_word	0x080000		| beyond 512 KB of RAM: 0xffff
	probe_write_word	0x080000, 0x1234	| ignored
	probe_write_word	0xfc0000, 0x1234	| TOS: ignored, no bus error
	probe_write_word	0xfa0000, 0x1234	| cartridge port: ignored
	probe_write_word	0x000002, 0x1234	| the reset vectors: stay TOS's
	probe_write_word	0x000400, 0x4321	| plain RAM

| MARK: - User state (results 0x28..0x3b).
	move.l	#0x7000,a0
	move.l	a0,usp
	andi.w	#0xdfff,sr
	probe_read_word	0x000400		| below 0x800: bus error
	probe_read_word	0x000800		| fine
	probe_read_word	0xff8800		| the I/O page: bus error
	probe_read_word	0xfc0000		| TOS is readable
	trap	#0

| MARK: - Byte lanes (results 0x3c..).
	move.b	#0x03,0xfffc00		| both ACIAs reset, then 8 bits, no parity, divide by 64
	move.b	#0x16,0xfffc00
	move.b	#0x03,0xfffc04
	move.b	#0x16,0xfffc04
	probe_read_byte	0xfffa01		| MFP GPIP, odd lane
	probe_read_byte	0xfffa00		| even lane: nothing
	probe_read_word	0xfffa00		| 0xff00 | GPIP
	probe_read_byte	0xfffc00		| keyboard ACIA status, even lane
	probe_read_byte	0xfffc01		| odd lane: nothing
	probe_read_word	0xfffc00		| status << 8 | 0xff
	probe_read_byte	0xfffc04		| MIDI ACIA status
	move.b	#7,0xff8800			| select the mixer
	move.b	#0x2a,0xff8802			| and write it
	probe_read_byte	0xff8800
	probe_read_byte	0xff8801
	probe_read_word	0xff8800
	move.b	#0x15,0xff88fe			| data: any address with bit 1 set
	probe_read_byte	0xff8802
	move.b	#0x12,0xff8201			| a byte write reaches a word register in both halves
	probe_read_byte	0xff8201
	probe_read_byte	0xff8200
	probe_read_word	0xff8200
	probe_read_word	0xff8000		| nothing answers: the value stays
	probe_read_word	0xff8264
	probe_read_word	0xff8606		| DMA status: no error, no count, no DRQ

| MARK: - The DMA address counter's ripple (results continue).
	move.b	#0x10,0xff860d
	move.b	#0x80,0xff860b
	move.b	#0x00,0xff8609
	move.b	#0x00,0xff860b		| bit 15 falls: bit 16 counts up
	probe_read_byte	0xff8609
	probe_read_byte	0xff860b
	probe_read_byte	0xff860d
	move.b	#0x81,0xff860d		| bit 0 always reads 0
	move.b	#0x01,0xff860d		| bit 7 falls: the middle byte counts up
	probe_read_byte	0xff860b
	probe_read_byte	0xff860d
	move.w	#0x90,0xff8606		| the sector count
	move.w	#2,0xff8604
	probe_read_word	0xff8604
	probe_read_word	0xff8606

| MARK: - Where nothing answers on the I/O page: a blitter, the clock of larger models, DMA sound.
	probe_read_word	0xff8a00
	probe_read_byte	0xfffc21
	probe_read_byte	0xff8901

| MARK: - Video timing, at 50 Hz, 60 Hz and 72 Hz (results from 0x100).
	lea	RESULTS+0x100,a6
	move.b	#0x00,TBDR			| timer B counts display lines, 256 to a wrap
	move.b	#0x08,TBCR
	move.b	#0x02,0xff820a			| 50 Hz, four planes
	bsr	time_video
	move.b	#0x00,0xff820a			| 60 Hz
	bsr	time_video
	move.b	#0x02,0xff8260			| one plane: 72 Hz
	bsr	time_video
	move.b	#0x00,0xff8260

	move.w	#0xd0de,DONE

| MARK: - A picture in each resolution, for the harness to look at.
| At 0x70000, every line alike: in low resolution twenty bars of 16 pixels, bar g in colour g & 15 (plane
| p of group g all ones where bit p of g is set). Palette entry i is red i & 7, green i >> 1. Low
| resolution for 25 frames, medium resolution (the same words) for 25, then high resolution.
	lea	0x70000,a0
	move.w	#199,d1
1:	moveq	#0,d2				| group
2:	moveq	#3,d3				| plane
	move.w	d2,d4
3:	lsr.w	#1,d4
	subx.w	d0,d0				| 0xffff where the bit shifted out was set
	move.w	d0,(a0)+
	dbra	d3,3b
	addq.w	#1,d2
	cmp.w	#20,d2
	bne.s	2b
	dbra	d1,1b

	lea	0xff8240,a0
	moveq	#0,d0
4:	move.w	d0,d1
	and.w	#7,d1
	lsl.w	#8,d1
	move.w	d0,d2
	lsr.w	#1,d2
	lsl.w	#4,d2
	or.w	d2,d1
	move.w	d1,(a0)+
	addq.w	#1,d0
	cmp.w	#16,d0
	bne.s	4b

	move.b	#0x07,0xff8201			| the screen at 0x70000, from the next vertical blank
	move.b	#0x00,0xff8203
	move.b	#0x02,0xff820a			| 50 Hz
	move.b	#0x00,0xff8260			| low resolution
	move.w	#0x2300,sr			| vertical blanks counted
	moveq	#24,d7
5:	bsr	wait_vbl
	dbra	d7,5b
	move.b	#0x01,0xff8260			| medium resolution
	moveq	#24,d7
6:	bsr	wait_vbl
	dbra	d7,6b
	move.b	#0x02,0xff8260			| high resolution

halt:	stop	#0x2300
	bra.s	halt

| Records, for the current mode: the lines in a frame (horizontal blanks between vertical blanks),
| display lines (timer B events in a frame), the horizontal blanks taken while the mask is 3 (none),
| and iterations of an 18-cycle loop in a frame reading TOS, then reading RAM.
time_video:
	move.w	#0x2100,sr			| horizontal and vertical blanks
	bsr	wait_vbl
	bsr	wait_vbl
	bsr	wait_vbl
	move.w	last_hbl,(a6)+
	move.b	last_tb,d0
	sub.b	previous_tb,d0
	neg.b	d0
	and.w	#0xff,d0
	move.w	d0,(a6)+

	move.w	#0x2300,sr			| vertical blanks only
	bsr	wait_vbl
	bsr	wait_vbl
	move.w	last_hbl,(a6)+

	lea	0xfc0000,a0
	bsr	time_loop
	lea	0x000400,a0
	bsr	time_loop
	rts

wait_vbl:
	move.w	vbl_count,d0
1:	cmp.w	vbl_count,d0
	beq.s	1b
	rts

| Counts iterations of `move.w (a0),d0; dbra` (18 cycles where nothing waits) from one vertical blank
| to the next; the blank handler marks the count at each end and ends the loop.
time_loop:
	move.w	#0xffff,d7
	bsr	wait_vbl
	move.w	#1,phase
1:	move.w	(a0),d0
	dbra	d7,1b
loop_exit:
	move.w	mark_start,d0
	sub.w	mark_end,d0
	move.w	d0,(a6)+
	rts

| MARK: - Handlers.

bus_error:
	move.w	#1,berr
	move.l	resume,10(sp)			| the stacked program counter
	addq.l	#8,sp				| drop the access status, address and instruction words
	rte

to_supervisor:
	ori.w	#0x2000,(sp)
	rte

hbl:
	addq.w	#1,hbl_count
	rte

vbl:
	addq.w	#1,vbl_count
	move.w	hbl_count,last_hbl
	clr.w	hbl_count
	move.b	last_tb,previous_tb
	move.b	TBDR,last_tb
	tst.w	phase
	beq.s	2f
	cmp.w	#1,phase
	bne.s	1f
	move.w	d7,mark_start
	move.w	#2,phase
	rte
1:	move.w	d7,mark_end
	clr.w	phase
	move.l	#loop_exit,2(sp)		| end the loop
2:	rte
