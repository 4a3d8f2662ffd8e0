; The RIOT cartridge: 2 KB, unpaged. Runs the timer at each of its four prescalers, reads it after it
; passes zero, and times a WSYNC that lands exactly on a line start with it; then shows its verdict as the
; background colour: green, or red with the failing check's number as its luminance.
;
; `sta` and `lda` of a RIOT register are absolute: four cycles, the access on the fourth. So a read right
; after a write comes four cycles later, and a timer written with N under prescaler 2^s then reads
; ((N << s) - 4) >> s.

	processor 6502
	include "console.inc"

	seg.u variables
	org $80
first	ds 1

	seg code
	org $f800

Start	CLEAR_MACHINE

	; 1: divide by 1: 10 read four cycles on is 6.
	lda #10
	sta TIM1T
	lda INTIM
	cmp #6
	CHECK 1

	; 2: divide by 8: 80 - 4 cycles is still in count 9.
	lda #10
	sta TIM8T
	lda INTIM
	cmp #9
	CHECK 2

	; 3: divide by 64: 2 is 128 cycles; 68 cycles on, (128 - 68) >> 6 is 0.
	lda #2
	sta TIM64T
	SLEEP 64
	lda INTIM
	cmp #0
	CHECK 3

	; 4: divide by 1024: 1 underflows 1025 cycles after the write. Polled every seven cycles, the flag is
	; first seen 1026 cycles on, when the count is $FE; the read six cycles later gives $F8...
	lda #1
	sta T1024T
.wait	lda TIMINT
	bpl .wait
	lda INTIM
	sta first
	cmp #$f8
	CHECK 4
	; 5: ... and gives the count its prescaler back, so a read four cycles later gives it again...
	lda INTIM
	cmp first
	CHECK 5
	; 6: ... and clears the flag.
	lda TIMINT
	and #$80
	CHECK 6

	; 7: the flag is set on the cycle the count passes zero, and the count runs on once a cycle: divide by 1
	; from 3, the flags four cycles on show the underflow ($FF) and the count eleven cycles later is $F4.
	lda #3
	sta TIM1T
	lda TIMINT
	and #$80
	cmp #$80
	CHECK 7
	lda INTIM
	cmp #$f4
	CHECK 7

	; 7 again: a WSYNC whose write completes on a line's 76th cycle, as the line ends, does not stall: the
	; timer written on cycle 6 reads 200 - 74 on cycle 80, not a whole line less.
	sta WSYNC
	lda #200
	sta TIM1T
	SLEEP 67
	sta WSYNC
	lda INTIM
	cmp #126
	CHECK 7

	lda #PASS
Verdict	sta COLUBK
	SHOW_FOREVER

	VECTORS
