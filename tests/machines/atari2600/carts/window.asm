; Frames of a standard kernel, LINES lines each: 3 of vertical sync, BLANK of vertical blank, VISIBLE lines
; of picture and the rest overscan, vertical blank on. The picture's first and last lines are white; the
; lines between alternate two greys, so that every line can be told from its neighbours. 2 KB, unpaged.

	processor 6502
	include "console.inc"

	seg code
	org $f800

Start	CLEAR_MACHINE

Frame	VERTICAL_SYNC
	LINES BLANK
	lda #$0e
	sta COLUBK
	lda #0
	sta VBLANK
	ldy #VISIBLE - 2
	sta WSYNC
.line	tya
	and #1
	asl
	asl
	ora #$02
	sta COLUBK
	sta WSYNC
	dey
	bne .line
	lda #$0e
	sta COLUBK
	sta WSYNC
	lda #2
	sta VBLANK
	LINES LINES - 3 - BLANK - VISIBLE
	jmp Frame

	VECTORS
