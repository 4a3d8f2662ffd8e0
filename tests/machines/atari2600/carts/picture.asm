; The picture cartridge: 4 KB, unpaged. Every frame is 262 lines: 3 of vertical sync, 37 of vertical
; blank (in which the objects are placed), a kernel of 192 lines in twelve bands of 16, and 30 of
; overscan (in which the collisions are read for the next frame to show).
;
; Each band's first line sets its registers up and is not part of the picture checked; the other fifteen
; are alike:
;	A  0..15	playfield, PF0 $50, PF1 $81, PF2 $03, repeated on the right
;	B  16..31	the same, reflected
;	C  32..47	the same in score mode
;	D  48..63	players: 0 with three close copies (NUSIZ0 3), 1 at quad width (NUSIZ1 7); they overlap
;	E  64..79	missiles (0 two pixels wide, three copies; 1 eight pixels wide), the ball four pixels
;			wide, and playfield groups 9 and 29; missile 0 meets the ball, missile 1 the playfield
;	F  80..95	HMOVE on the band's first line, right after WSYNC: player 0 seven pixels left, player 1
;			eight right, both single and normal width
;	G  96..111	the playfield shows the collision registers read last frame: PF0 CXM1FB, PF1 CXPPMM,
;			PF2 CXM0FB
;	H  112..127	PF1 shows every other collision register ORed together
;	and lines 128..191 the background alone.
;
; Objects are placed by resets written on a known cycle after WSYNC: a write completing on cycle k of a
; line lands at colour clock 3k.

	processor 6502
	include "console.inc"

	seg.u variables
	org $80
cx_ppmm	ds 1
cx_m0fb	ds 1
cx_m1fb	ds 1
cx_rest	ds 1

	seg code
	org $f000

Start	CLEAR_MACHINE

Frame	lda #2
	sta VBLANK
	VERTICAL_SYNC

	; Vertical blank line 1: colours and motions.
	lda #$94
	sta COLUBK
	lda #$3c
	sta COLUPF
	lda #$46
	sta COLUP0
	lda #$c8
	sta COLUP1
	lda #$70
	sta HMP0		; seven left
	lda #$80
	sta HMP1		; eight right
	sta WSYNC

	; Lines 2..6: one reset each.
	SLEEP 25
	sta RESP0		; cycle 28: colour clock 84, player 0 at pixel 21
	sta WSYNC
	SLEEP 30
	sta RESP1		; cycle 33: clock 99, player 1 at pixel 36
	sta WSYNC
	SLEEP 27
	sta RESM0		; cycle 30: clock 90, missile 0 at pixel 26
	sta WSYNC
	SLEEP 57
	sta RESM1		; cycle 60: clock 180, missile 1 at pixel 116
	sta WSYNC
	SLEEP 37
	sta RESBL		; cycle 40: clock 120, the ball at pixel 56
	sta WSYNC

	LINES 31		; lines 7..37
	lda #0
	sta VBLANK

	; Band A.
	lda #$50
	sta PF0
	lda #$81
	sta PF1
	lda #$03
	sta PF2
	LINES 16

	; Band B.
	lda #$01
	sta CTRLPF
	LINES 16

	; Band C.
	lda #$02
	sta CTRLPF
	LINES 16

	; Band D.
	lda #0
	sta PF0
	sta PF1
	sta PF2
	sta CTRLPF
	lda #3
	sta NUSIZ0
	lda #7
	sta NUSIZ1
	lda #$f1
	sta GRP0
	lda #$81
	sta GRP1
	LINES 16

	; Band E.
	lda #0
	sta GRP0
	sta GRP1
	lda #$13
	sta NUSIZ0
	lda #$30
	sta NUSIZ1
	lda #$20
	sta CTRLPF
	lda #$04
	sta PF1
	lda #2
	sta ENAM0
	sta ENAM1
	sta ENABL
	LINES 15
	sta WSYNC

	; Band F: HMOVE completes on cycle 3, colour clock 9.
	sta HMOVE
	lda #0
	sta ENAM0
	sta ENABL
	sta ENAM1
	sta NUSIZ0
	sta NUSIZ1
	sta PF1
	sta CTRLPF
	lda #$f1
	sta GRP0
	lda #$81
	sta GRP1
	LINES 16

	; Band G.
	lda #0
	sta GRP0
	sta GRP1
	lda cx_m1fb
	sta PF0
	lda cx_ppmm
	sta PF1
	lda cx_m0fb
	sta PF2
	LINES 16

	; Band H.
	lda #0
	sta PF0
	sta PF2
	lda cx_rest
	sta PF1
	LINES 16

	; The background alone.
	lda #0
	sta PF1
	LINES 64

	; Overscan: the collisions of this frame, kept for the next.
	lda #2
	sta VBLANK
	; The TIA drives only D7 and D6 of a collision read: the rest is what the bus last held.
	lda CXPPMM
	and #$c0
	sta cx_ppmm
	lda CXM0FB
	and #$c0
	sta cx_m0fb
	lda CXM1FB
	and #$c0
	sta cx_m1fb
	lda CXM0P
	ora CXM1P
	ora CXP0FB
	ora CXP1FB
	ora CXBLPF
	and #$c0
	sta cx_rest
	sta CXCLR
	LINES 30
	jmp Frame

	VECTORS
