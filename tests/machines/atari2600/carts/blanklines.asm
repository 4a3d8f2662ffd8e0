; Objects that count on through vertical blank with no register written: 2 KB, unpaged. As a game does
; between its logic and its picture, the program resets both players in vertical blank and then waits on
; the timer for ten lines without touching the TIA. Each is reset on a line's last colour clocks, after
; the counting window, so it first counts on the line after: player 1 one line before player 0. Both show
; from pixel 1 two lines after their reset, eight pixels of $FF over each other, and on the first line of
; the picture the two meet. The collision is read at the end of that line, and every frame then shows its
; verdict as the background of the 191 lines after it: green when the players met, red when not.
;
; A write completing on cycle k of a line lands at colour clock 3k; 75 is clock 225.

	processor 6502
	include "console.inc"

	seg code
	org $f800

Start	CLEAR_MACHINE
	lda #$46
	sta COLUP0
	lda #$c8
	sta COLUP1

Frame	VERTICAL_SYNC
	lda #2
	sta VBLANK
	sta CXCLR
	lda #$ff
	sta GRP0
	sta GRP1
	sta WSYNC

	; The resets, each on the last cycle of its line: nothing is written to the TIA after the second until
	; the picture begins.
	SLEEP 72
	sta RESP1		; cycle 75
	SLEEP 73
	sta RESP0		; cycle 75 of the next line
	lda #12
	sta TIM64T		; 768 cycles: ten lines
.wait	lda INTIM
	bne .wait
	sta WSYNC

	; The first line of the picture: vertical blank ends at clock 57, the players show at pixels 1..8, and
	; HMCLR, which changes nothing here, brings the TIA up to clock 120 before the collision is read.
	SLEEP 14
	lda #0
	sta VBLANK		; cycle 19
	SLEEP 18
	sta HMCLR		; cycle 40
	ldx #FAIL
	lda CXPPMM
	bpl .show
	ldx #PASS
.show	stx COLUBK
	lda #0
	sta GRP0
	sta GRP1
	sta WSYNC

	LINES 191
	OVERSCAN
	; The frame's 262 lines: three of sync, the reset lines and those of the wait, the picture and the
	; overscan, and enough blank ones to make up the rest.
	LINES 262 - 3 - 3 - 10 - 192 - 30
	jmp Frame

	VECTORS
