; The inputs cartridge: 2 KB, unpaged. Shows eighteen input lines as bands of the background colour,
; eight lines each and two black lines apart, from the top: SWCHA bits 7..0 (the first joystick's Right,
; Left, Down, Up, then the second's), SWCHB bits 7..0 (the difficulty switches, then bits 5 and 4, which
; read 1, then Colour, bit 2, Select and Reset), then INPT4 and INPT5 bit 7 (the fire buttons). A line
; that reads 1 is white, one that reads 0 dark grey.

	processor 6502
	include "console.inc"

	seg.u variables
	org $80
bits	ds 3

	seg code
	org $f800

	; One band: {1} the byte, {2} the bit.
	MAC SHOW_BIT
	lda {1}
	and #{2}
	beq .zero
	lda #$0e
	bne .set
.zero	lda #$04
.set	sta COLUBK
	LINES 8
	lda #0
	sta COLUBK
	LINES 2
	ENDM

Start	CLEAR_MACHINE

Frame	VERTICAL_SYNC
	lda SWCHA
	sta bits
	lda SWCHB
	sta bits + 1
	lda INPT5
	and #$80
	lsr
	sta bits + 2
	lda INPT4
	and #$80
	ora bits + 2
	sta bits + 2
	LINES 37
	lda #0
	sta VBLANK
	SHOW_BIT bits, $80
	SHOW_BIT bits, $40
	SHOW_BIT bits, $20
	SHOW_BIT bits, $10
	SHOW_BIT bits, $08
	SHOW_BIT bits, $04
	SHOW_BIT bits, $02
	SHOW_BIT bits, $01
	SHOW_BIT bits + 1, $80
	SHOW_BIT bits + 1, $40
	SHOW_BIT bits + 1, $20
	SHOW_BIT bits + 1, $10
	SHOW_BIT bits + 1, $08
	SHOW_BIT bits + 1, $04
	SHOW_BIT bits + 1, $02
	SHOW_BIT bits + 1, $01
	SHOW_BIT bits + 2, $80
	SHOW_BIT bits + 2, $40
	LINES 12
	OVERSCAN
	jmp Frame

	VECTORS
