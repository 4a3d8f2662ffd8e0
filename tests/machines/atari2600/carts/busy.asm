; A busy picture for the benchmark: 4 KB, unpaged. Every one of the 192 kernel lines starts with HMOVE,
; which moves all five objects, writes both players' graphics and colours, the missiles' and ball's
; enables and an asymmetric playfield (six playfield writes a line); two sound channels change each frame
; and the collisions are read and cleared.

	processor 6502
	include "console.inc"

	seg.u variables
	org $80
frame	ds 1
collide	ds 1

	seg code
	org $f000

Start	CLEAR_MACHINE
	lda #$94
	sta COLUBK
	lda #$3c
	sta COLUPF
	lda #$13
	sta NUSIZ0
	lda #$35
	sta NUSIZ1
	lda #$20
	sta CTRLPF
	lda #$10
	sta HMP0
	lda #$f0
	sta HMP1
	lda #$20
	sta HMM0
	lda #$e0
	sta HMM1
	lda #$30
	sta HMBL
	lda #4
	sta AUDC0
	lda #8
	sta AUDC1
	lda #6
	sta AUDV0
	sta AUDV1

Frame	VERTICAL_SYNC
	inc frame
	lda frame
	lsr
	lsr
	and #$1f
	sta AUDF0
	eor #$1f
	sta AUDF1
	LINES 36
	lda #0
	sta VBLANK

	ldy #192
.line	sta WSYNC
	sta HMOVE		; 3
	lda graphics,y		; 7
	sta GRP0		; 10
	eor #$ff		; 12
	sta GRP1		; 15
	sty COLUP0		; 18
	tya			; 20
	eor frame		; 23
	sta COLUP1		; 26
	and #2			; 28
	sta ENAM0		; 31
	sta ENAM1		; 34
	sta ENABL		; 37
	lda #$a0		; 39
	sta PF0			; 42
	lda graphics,y		; 46
	sta PF1			; 49
	sta PF2			; 52
	lda #$50		; 54
	sta PF0			; 57
	lda frame		; 60
	sta PF1			; 63
	sta PF2			; 66
	dey			; 68
	bne .line		; 71

	lda #2
	sta VBLANK
	lda CXPPMM
	ora CXM0FB
	ora CXM1FB
	sta collide
	sta CXCLR
	LINES 29
	jmp Frame

	org $fe00
graphics
OFFSET	SET 0
	REPEAT 256
	.byte [[OFFSET * 37] ^ [OFFSET >> 1]] & $ff
OFFSET	SET OFFSET + 1
	REPEND

	VECTORS
