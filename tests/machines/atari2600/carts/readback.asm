; Collisions read back, and a vertical delay set, with nothing written to the TIA since the objects met:
; 2 KB, unpaged. Both players stand at pixels 27..34, eight pixels of $FF over each other, shown from line
; clock 95 of every line; the program reads CXPPMM at points chosen against that clock.
;
;	lines 0..3	vertical blank ends and the program waits on the timer for three lines, the players
;			meeting on each, with no TIA register written; then it reads CXPPMM: check 1, met.
;	line 4		CXCLR in horizontal blank, then CXPPMM read on cycle 32, which ends at clock 96: the
;			players met at clock 95, the read's own last clock: check 2, met.
;	line 5		GRP1 = $7F, so that the players first meet a pixel later, at clock 96, and CXCLR; CXPPMM
;			read on cycle 32 again: check 3, not met yet.
;	line 6		player 0 shows $FF, its delayed graphic 0, and player 1 nothing; VDELP0 is set on cycle
;			33, clock 99: pixels 27..30 show player 0, 31..34 the background.
;	lines 7..191	the verdict as the background: green, or red with the failing check's number as its
;			luminance.
;
; A write completing on cycle k of a line lands at colour clock 3k; a read on cycle k sees the collisions of
; every clock before 3k.

	processor 6502
	include "console.inc"

	seg.u variables
	org $80
waited	ds 1
seen	ds 1
unseen	ds 1

	seg code
	org $f800

Start	CLEAR_MACHINE
	lda #$46
	sta COLUP0
	lda #$86
	sta COLUP1

Frame	VERTICAL_SYNC
	lda #2
	sta VBLANK
	lda #$ff
	sta GRP0
	sta GRP1
	sta WSYNC

	; Both players reset on cycle 30, clock 90: shown from pixel 27, line clock 95, on the lines after.
	SLEEP 27
	sta RESP0		; cycle 30
	sta WSYNC
	SLEEP 27
	sta RESP1		; cycle 30
	sta CXCLR
	sta WSYNC
	LINES 34

	; Line 0: vertical blank ends, and the timer runs 232 cycles. Polled every seven cycles from cycle 15,
	; it reads 0 on cycle 11 of line 3, and CXPPMM is read on cycle 16 there, before the players.
	lda #0
	sta VBLANK		; cycle 5
	lda #29
	sta TIM8T		; cycle 11
.wait	lda INTIM
	bne .wait
	lda CXPPMM
	sta waited
	sta WSYNC

	; Line 4.
	sta CXCLR		; cycle 3
	SLEEP 26
	lda CXPPMM		; cycle 32
	sta seen
	sta WSYNC

	; Line 5.
	lda #$7f
	sta GRP1		; cycle 5
	sta CXCLR		; cycle 8
	SLEEP 21
	lda CXPPMM		; cycle 32
	sta unseen
	sta WSYNC

	; Line 6: the GRP1 write moves player 0's graphic, then 0, into its delayed copy.
	lda #0
	sta GRP0
	sta GRP1
	lda #$ff
	sta GRP0		; cycle 13
	lda #1
	SLEEP 15
	sta VDELP0		; cycle 33
	sta WSYNC

	; Line 7.
	lda #0
	sta VDELP0
	sta GRP0
	sta GRP1
	ldx #FAIL + 2
	lda waited
	and #$c0
	cmp #$80
	bne .show
	ldx #FAIL + 4
	lda seen
	and #$c0
	cmp #$80
	bne .show
	ldx #FAIL + 6
	lda unseen
	and #$c0
	bne .show
	ldx #PASS
.show	stx COLUBK
	sta WSYNC

	LINES 184
	OVERSCAN
	jmp Frame

	VECTORS
