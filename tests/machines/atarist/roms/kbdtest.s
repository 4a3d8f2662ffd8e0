| A stand-in TOS that talks to the keyboard processor through its ACIA, polling it, and keeps what comes
| back. The test puts two strings of command bytes into RAM before the machine starts, each a word count
| and then the bytes: SETUP, sent once, then LOOP, sent over and over for as long as the machine runs (a
| count of 0: none). A command byte goes whenever the ACIA can take one, and every byte received is
| counted and kept in a 64 KB ring, so that a keyboard that answers more than the link can carry has
| commands arriving as fast as the link brings them. Beside each byte goes the number of times the loop
| had polled the ACIA when it came, as the time of its arrival. It runs from 0xFC0000.

	.equ	RECEIVED, 0x0c00	| long: bytes received
	.equ	SETUP, 0x1000		| word count, bytes
	.equ	LOOP, 0x1100		| word count, bytes
	.equ	RING, 0x10000		| byte n received at RING + (n mod 64 KB)
	.equ	TIMES, 0x20000		| long: the polls before byte n, at TIMES + 4 (n mod 16384)
	.equ	KEYBOARD, 0xfffc00	| control and status; data at +2

	.text
	.long	0x00008000		| reset: supervisor stack
	.long	start			| reset: program counter

start:
	move.w	#0x2700,sr
	clr.l	RECEIVED
	| Master reset, then divide by 64 (7812.5 bits a second), 8 bits, no parity, one stop bit, no
	| interrupts.
	move.b	#0x03,KEYBOARD
	move.b	#0x16,KEYBOARD
	lea	SETUP,a0
	move.w	(a0)+,d2		| setup bytes left
	lea	LOOP,a1
	move.w	(a1)+,d3		| loop length
	move.l	a1,a2			| the loop's first byte
	moveq	#0,d4			| loop bytes left this round
	lea	RING,a3
	lea	TIMES,a4
	moveq	#0,d6			| polls

poll:
	addq.l	#1,d6
	move.b	KEYBOARD,d0
	btst	#0,d0
	beq	1f
	move.b	KEYBOARD + 2,d1
	move.l	RECEIVED,d5
	and.l	#0xffff,d5
	move.b	d1,0(a3,d5.l)
	and.l	#0x3fff,d5
	lsl.l	#2,d5
	move.l	d6,0(a4,d5.l)
	addq.l	#1,RECEIVED
1:	btst	#1,d0
	beq	poll
	tst.w	d2
	beq	2f
	subq.w	#1,d2
	move.b	(a0)+,KEYBOARD + 2
	bra	poll
2:	tst.w	d3
	beq	poll
	tst.w	d4
	bne	3f
	move.l	a2,a1
	move.w	d3,d4
3:	subq.w	#1,d4
	move.b	(a1)+,KEYBOARD + 2
	bra	poll
