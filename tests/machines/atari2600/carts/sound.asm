; The sound cartridge: 2 KB, unpaged. Frames of exactly 262 lines; after 16 silent frames channel 0 plays
; each AUDC value from 0 to 15 in turn for 32 frames (16,768 audio clocks) at volume 15 with AUDF 3, and
; then falls silent. Channel 1 stays silent throughout.

	processor 6502
	include "console.inc"

	seg.u variables
	org $80
mode	ds 1
frames	ds 1

	seg code
	org $f800

Start	CLEAR_MACHINE
	lda #3
	sta AUDF0
	lda #$ff
	sta mode
	lda #16
	sta frames

Frame	VERTICAL_SYNC
	dec frames
	bne .same
	inc mode
	lda mode
	cmp #16
	bcs .done
	sta AUDC0
	lda #15
	sta AUDV0
	lda #32
	sta frames
	bne .same
.done	lda #0
	sta AUDV0
	lda #1
	sta frames
.same	LINES 37
	lda #0
	sta VBLANK
	LINES 192
	OVERSCAN
	jmp Frame

	VECTORS
