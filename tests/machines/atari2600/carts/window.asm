; Frames of a kernel, LINES lines each: 3 of vertical sync, BLANK of vertical blank, VISIBLE lines of picture
; and the rest overscan, vertical blank on; BLANK and the overscan a line at least, VISIBLE 4 at least. The
; picture's first and last lines are white; the lines between alternate two greys, so that every line can
; be told from its neighbours. 2 KB, unpaged.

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
	sta WSYNC
	; The lines between in two halves, so that a picture may be taller than a count register holds.
	lda #$02
	ldx #[VISIBLE - 2] / 2
.upper	sta COLUBK
	sta WSYNC
	eor #$04
	dex
	bne .upper
	ldx #VISIBLE - 2 - [VISIBLE - 2] / 2
.lower	sta COLUBK
	sta WSYNC
	eor #$04
	dex
	bne .lower
	lda #$0e
	sta COLUBK
	sta WSYNC
	lda #2
	sta VBLANK
	LINES LINES - 3 - BLANK - VISIBLE
	jmp Frame

	VECTORS
