; Frames of LINES lines each (262 for NTSC, 312 for PAL): 3 of vertical sync, 192 visible in eight bands
; of colour, 30 of overscan and the rest vertical blank. 2 KB, unpaged.

	processor 6502
	include "console.inc"

	seg code
	org $f800

Start	CLEAR_MACHINE

Frame	VERTICAL_SYNC
	LINES LINES - 3 - 192 - 30
	lda #0
	sta VBLANK
	ldy #7
.band	tya
	asl
	asl
	asl
	asl
	asl
	ora #$08
	sta COLUBK
	LINES 24
	dey
	bpl .band
	OVERSCAN
	jmp Frame

	VECTORS
