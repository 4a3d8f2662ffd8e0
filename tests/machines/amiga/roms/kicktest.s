| A stand-in Kickstart for the Amiga machine tests: linked at 0xFC0000 as a 256 KB ROM.
|
| It clears the ROM overlay through CIA-A, puts a Copper list and one low-resolution bitplane on screen,
| counts vertical-blank interrupts, CIA-A timer A interrupts and both CIAs' time-of-day counters over ten
| frames, fills a rectangle of the bitplane with the Blitter, and then paints one band per check: green
| for a pass, red for a failure. The last band is blue until a key arrives over CIA-A's serial line, then
| green. The white rectangle in the middle is the blit.
|
| Results, in chip RAM, for the tests to read:
|	0x300 frames counted (long)     0x304 timer A interrupts (long)   0x308 keys received (long)
|	0x30C the last key byte, decoded: code in bits 6..0, bit 7 set for a release (long)
|	0x310 CIA-A TOD ticks over ten frames   0x314 CIA-B TOD ticks over the same
|	0x318 one bit per check (word): 0 overlay, 1 frames, 2 timer, 3 TOD A, 4 TOD B, 5 blit, 6 audio,
|	      7 disk, 8 key
|	0x31C "DONE" once the checks have run   0x320 audio channel 0 interrupts (long)
|	0x324 the decoded sector header (long)  0x328 its data's first long
|
| The disk test expects each byte of a sector to hold 0x20 plus the sector's number on the track.

	.equ	custom, 0xdff000
	.equ	DMACONR, 0x002
	.equ	INTREQR, 0x01e
	.equ	DSKPT, 0x020
	.equ	DSKLEN, 0x024
	.equ	DSKSYNC, 0x07e
	.equ	ADKCON, 0x09e
	.equ	BLTCON0, 0x040
	.equ	BLTCON1, 0x042
	.equ	BLTAFWM, 0x044
	.equ	BLTALWM, 0x046
	.equ	BLTDPT, 0x054
	.equ	BLTSIZE, 0x058
	.equ	BLTDMOD, 0x066
	.equ	COP1LC, 0x080
	.equ	COPJMP1, 0x088
	.equ	DIWSTRT, 0x08e
	.equ	DIWSTOP, 0x090
	.equ	DDFSTRT, 0x092
	.equ	DDFSTOP, 0x094
	.equ	DMACON, 0x096
	.equ	INTENA, 0x09a
	.equ	INTREQ, 0x09c
	.equ	AUD0LC, 0x0a0
	.equ	AUD0LEN, 0x0a4
	.equ	AUD0PER, 0x0a6
	.equ	AUD0VOL, 0x0a8
	.equ	BPLCON0, 0x100
	.equ	BPLCON1, 0x102
	.equ	BPL1MOD, 0x108
	.equ	COLOR00, 0x180
	.equ	COLOR01, 0x182

	.equ	ciaa_pra, 0xbfe001
	.equ	ciaa_ddra, 0xbfe201
	.equ	ciaa_talo, 0xbfe401
	.equ	ciaa_tahi, 0xbfe501
	.equ	ciaa_todlo, 0xbfe801
	.equ	ciaa_todmid, 0xbfe901
	.equ	ciaa_todhi, 0xbfea01
	.equ	ciaa_sdr, 0xbfec01
	.equ	ciaa_icr, 0xbfed01
	.equ	ciaa_cra, 0xbfee01
	.equ	ciab_prb, 0xbfd100
	.equ	ciab_ddrb, 0xbfd300
	.equ	ciab_todlo, 0xbfd800
	.equ	ciab_todmid, 0xbfd900
	.equ	ciab_todhi, 0xbfda00

	.equ	frames, 0x300
	.equ	timer_count, 0x304
	.equ	key_count, 0x308
	.equ	key_code, 0x30c
	.equ	tod_a_delta, 0x310
	.equ	tod_b_delta, 0x314
	.equ	results, 0x318
	.equ	done, 0x31c
	.equ	audio_count, 0x320
	.equ	disk_header, 0x324
	.equ	disk_data, 0x328
	.equ	track_buffer, 0x20000
	.equ	wave, 0x2000
	.equ	copper_list, 0x1000
	.equ	bitplane, 0x10000
	.equ	band_colours, copper_list + 18	| colour word of band 0; bands are 8 bytes apart

	.text
	.long	0x00080000			| reset stack pointer
	.long	start				| reset program counter

start:
	move.b	#0x03, ciaa_ddra		| OVL and LED as outputs
	move.b	#0x00, ciaa_pra			| overlay off, power light on
	lea	0x80000, sp
	lea	custom, a6
	move.w	#0x7fff, INTENA(a6)
	move.w	#0x7fff, INTREQ(a6)
	move.w	#0x7fff, DMACON(a6)
	moveq	#0, d7				| results

	| Chip RAM now answers at 0: it reads zero and keeps what is written.
	tst.l	0.w
	bne.s	1f
	move.l	#0x12345678, 0x100.w
	cmp.l	#0x12345678, 0x100.w
	bne.s	1f
	bset	#0, d7
1:
	clr.l	frames.w
	clr.l	timer_count.w
	clr.l	key_count.w
	clr.l	key_code.w
	clr.l	done.w
	clr.l	audio_count.w
	move.l	#level2, 0x68.w
	move.l	#level3, 0x6c.w
	move.l	#level4, 0x70.w

	| One cycle of a square wave, 32 bytes: a tone of 3546895 / 256 / 32 = 433 Hz at period 256, on
	| channel 0 alone, so that it sounds on the left only.
	lea	wave, a0
	moveq	#7, d0
11:	move.w	#0x4040, (a0)+
	dbra	d0, 11b
	moveq	#7, d0
12:	move.w	#0xc0c0, (a0)+
	dbra	d0, 12b
	move.l	#wave, AUD0LC(a6)
	move.w	#16, AUD0LEN(a6)
	move.w	#256, AUD0PER(a6)
	move.w	#64, AUD0VOL(a6)

	| The Copper list, then a 320 x 256 single-plane display.
	lea	copper_template(pc), a0
	lea	copper_list, a1
	moveq	#(copper_end - copper_template) / 2 - 1, d0
2:	move.w	(a0)+, (a1)+
	dbra	d0, 2b
	move.l	#copper_list, COP1LC(a6)
	move.w	d0, COPJMP1(a6)
	move.w	#0x2c81, DIWSTRT(a6)
	move.w	#0x2cc1, DIWSTOP(a6)
	move.w	#0x0038, DDFSTRT(a6)
	move.w	#0x00d0, DDFSTOP(a6)
	move.w	#0x1200, BPLCON0(a6)
	move.w	#0, BPLCON1(a6)
	move.w	#0, BPL1MOD(a6)
	move.w	#0x0fff, COLOR01(a6)
	move.w	#0x83c0, DMACON(a6)		| DMA, bitplanes, Copper, Blitter

	| CIA-A timer A free-running at about 100 Hz; its interrupt and the keyboard's on level 2.
	move.b	#0xb6, ciaa_talo		| 7094 - 1
	move.b	#0x1b, ciaa_tahi
	move.b	#0x89, ciaa_icr
	move.w	#0xc028, INTENA(a6)		| INTEN, PORTS, VERTB
	move.w	#0x2000, sr

	| The channels play their power-on word at period 0 before they fall idle; then audio DMA starts.
	moveq	#3, d0
	bsr	wait_frames
	move.w	#0x0780, INTREQ(a6)
	move.w	#0x8080, INTENA(a6)		| AUD0
	move.w	#0x8001, DMACON(a6)		| audio 0

	moveq	#1, d0				| from just after a vertical blank
	bsr	wait_frames
	bsr	read_tods
	move.l	d0, d5
	move.l	d1, d6
	clr.l	timer_count.w			| counted over the same ten frames
	clr.l	audio_count.w
	moveq	#10, d0
	bsr	wait_frames
	bsr	read_tods
	sub.l	d5, d0
	sub.l	d6, d1
	move.l	d0, tod_a_delta.w
	move.l	d1, tod_b_delta.w

	| Ten frames of 312 lines: TOD A counts frames, TOD B lines, timer A about twenty underflows.
	cmp.l	#10, frames.w
	blo.s	3f
	bset	#1, d7
3:	move.l	timer_count.w, d0
	cmp.l	#15, d0
	blo.s	4f
	cmp.l	#25, d0
	bhi.s	4f
	bset	#2, d7
4:	move.l	tod_a_delta.w, d0
	cmp.l	#9, d0
	blo.s	5f
	cmp.l	#11, d0
	bhi.s	5f
	bset	#3, d7
5:	move.l	tod_b_delta.w, d0
	cmp.l	#3000, d0
	blo.s	6f
	cmp.l	#3300, d0
	bhi.s	6f
	bset	#4, d7
6:	move.l	audio_count.w, d0		| about 86 blocks of 32 bytes in ten frames
	cmp.l	#40, d0
	blo.s	13f
	cmp.l	#130, d0
	bhi.s	13f
	bset	#6, d7
13:
	| Fill 128 lines of 10 words from the middle of the bitplane: channel D alone, all ones.
	move.w	#0x01ff, BLTCON0(a6)
	move.w	#0, BLTCON1(a6)
	move.w	#0xffff, BLTAFWM(a6)
	move.w	#0xffff, BLTALWM(a6)
	move.l	#bitplane + 64 * 40 + 10, BLTDPT(a6)
	move.w	#20, BLTDMOD(a6)
	move.w	#(128 << 6) + 10, BLTSIZE(a6)
	tst.w	DMACONR(a6)
7:	btst	#6, DMACONR(a6)
	bne.s	7b
	lea	bitplane + 64 * 40 + 10, a0
	cmp.w	#0xffff, (a0)
	bne.s	8f
	cmp.w	#0xffff, 127 * 40 + 18(a0)
	bne.s	8f
	tst.w	20(a0)
	bne.s	8f
	tst.w	128 * 40(a0)
	bne.s	8f
	bset	#5, d7
8:
	| DF0: select it with its motor on, step in and back out to track 0, then read by DMA from the first
	| sync word, with WORDSYNC and 2 us cells.
	move.b	#0xff, ciab_ddrb
	move.b	#0xff, ciab_prb
	move.b	#0x7f, ciab_prb			| motor line low, nothing selected
	move.b	#0x77, ciab_prb			| DF0 selected: its motor starts
	move.b	#0x75, ciab_prb			| inwards
	move.b	#0x74, ciab_prb
	move.b	#0x75, ciab_prb			| a step
	move.b	#0x77, ciab_prb			| outwards
	move.b	#0x76, ciab_prb
	move.b	#0x77, ciab_prb			| and back
	moveq	#5, d0
	bsr	wait_frames
	btst	#4, ciaa_pra			| /TK0
	bne	14f
	move.w	#0x7f00, ADKCON(a6)
	move.w	#0x9500, ADKCON(a6)		| MFM precompensation, WORDSYNC, FAST
	move.w	#0x4489, DSKSYNC(a6)
	move.l	#track_buffer, DSKPT(a6)
	move.w	#0x0002, INTREQ(a6)
	move.w	#0x8210, DMACON(a6)		| DSKEN
	move.w	#0x9900, DSKLEN(a6)		| 6400 words; the second equal write starts it
	move.w	#0x9900, DSKLEN(a6)
	move.l	frames.w, d0
	add.l	#30, d0				| a revolution to find the sync word, ten frames to read
15:	btst	#1, INTREQR + 1(a6)		| DSKBLK
	bne.s	16f
	cmp.l	frames.w, d0
	bhi.s	15b
	bra	14f
16:	move.w	#0x4000, DSKLEN(a6)
	lea	track_buffer, a0
	cmp.w	#0x4489, (a0)			| the second sync word, stored as data
	bne.s	14f
	move.l	#0x55555555, d2
	move.l	2(a0), d0			| the header: odd bits, then even bits
	move.l	6(a0), d1
	bsr	decode
	move.l	d0, disk_header.w
	move.l	d0, d3
	swap	d3
	cmp.w	#0xff00, d3			| format 0xFF, track 0
	bne.s	14f
	move.l	d0, d3
	lsr.w	#8, d3
	and.l	#0xff, d3
	add.w	#0x20, d3			| the byte every data byte should hold
	move.w	d3, d4
	lsl.w	#8, d4
	or.w	d3, d4
	move.w	d4, d3
	swap	d4
	move.w	d3, d4
	move.l	58(a0), d0			| the data's first long
	move.l	570(a0), d1
	bsr	decode
	move.l	d0, disk_data.w
	cmp.l	d4, d0
	bne.s	14f
	move.l	58 + 508(a0), d0		| and its last
	move.l	570 + 508(a0), d1
	bsr	decode
	cmp.l	d4, d0
	bne.s	14f
	bset	#7, d7
14:	move.b	#0xff, ciab_prb			| deselect DF0,
	move.b	#0xf7, ciab_prb			| select it again with the motor line high: the motor stops
	move.b	#0xff, ciab_prb

	| One band per check.
	lea	band_colours, a0
	moveq	#7, d0
	moveq	#0, d1
9:	move.w	#0x0f00, d2
	btst	d1, d7
	beq.s	10f
	move.w	#0x00f0, d2
10:	move.w	d2, (a0)
	addq.l	#8, a0
	addq.l	#1, d1
	dbra	d0, 9b
	move.w	d7, results.w
	move.l	#0x444f4e45, done.w

	| Then wait for keys.
idle:
	tst.l	key_count.w
	beq.s	idle
	move.w	#0x00f0, band_colours + 8 * 8
	bset	#8, d7
	move.w	d7, results.w
	bra.s	idle

| d0 = the long whose odd bits are the data bits of d0 and even bits those of d1 (mask in d2).
decode:
	and.l	d2, d0
	and.l	d2, d1
	add.l	d0, d0
	or.l	d1, d0
	rts

| d0 = frames to wait.
wait_frames:
	add.l	frames.w, d0
1:	cmp.l	frames.w, d0
	bhi.s	1b
	rts

| d0 = CIA-A's time of day, d1 = CIA-B's; reading the top byte first latches the rest.
read_tods:
	moveq	#0, d0
	move.b	ciaa_todhi, d0
	lsl.l	#8, d0
	move.b	ciaa_todmid, d0
	lsl.l	#8, d0
	move.b	ciaa_todlo, d0
	moveq	#0, d1
	move.b	ciab_todhi, d1
	lsl.l	#8, d1
	move.b	ciab_todmid, d1
	lsl.l	#8, d1
	move.b	ciab_todlo, d1
	rts

level4:
	addq.l	#1, audio_count.w
	move.w	#0x0080, custom + INTREQ
	rte

level3:
	addq.l	#1, frames.w
	move.w	#0x0070, custom + INTREQ
	rte

| CIA-A: timer A underflows and key bytes. A key byte arrives inverted, the release bit last.
level2:
	movem.l	d0-d1, -(sp)
	move.b	ciaa_icr, d0
	btst	#0, d0
	beq.s	1f
	addq.l	#1, timer_count.w
1:	btst	#3, d0
	beq.s	2f
	move.b	ciaa_sdr, d1
	not.b	d1
	ror.b	#1, d1
	and.l	#0xff, d1
	move.l	d1, key_code.w
	addq.l	#1, key_count.w
	bset	#6, ciaa_cra			| the handshake: pull the data line low for a moment
	bclr	#6, ciaa_cra
2:	move.w	#0x0008, custom + INTREQ
	movem.l	(sp)+, d0-d1
	rte

	.align	2
copper_template:
	.word	0x00e0, bitplane >> 16
	.word	0x00e2, bitplane & 0xffff
	.word	0x0180, 0x0333
	.word	0x2c01, 0xfffe, 0x0180, 0x0f00
	.word	0x4401, 0xfffe, 0x0180, 0x0f00
	.word	0x5c01, 0xfffe, 0x0180, 0x0f00
	.word	0x7401, 0xfffe, 0x0180, 0x0f00
	.word	0x8c01, 0xfffe, 0x0180, 0x0f00
	.word	0xa401, 0xfffe, 0x0180, 0x0f00
	.word	0xbc01, 0xfffe, 0x0180, 0x0f00
	.word	0xd401, 0xfffe, 0x0180, 0x0f00
	.word	0xec01, 0xfffe, 0x0180, 0x000f
	.word	0xffff, 0xfffe
copper_end:
