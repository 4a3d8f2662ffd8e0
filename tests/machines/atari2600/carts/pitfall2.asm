; The display processor cartridge: 8 KB of program in two banks, 2 KB of display data and 255 spare bytes,
; 10,495 bytes in all, as Pitfall II's images are. It reads the random number generator, the data fetchers
; with and without their window flags, and the music amplitude, switches banks at the processor's hot
; spots, and shows its verdict as the background colour: green, or red with the failing check's number as
; its luminance.
;
; The display data byte at offset i is (i & $FF) XOR ((i >> 8) * $11).

	processor 6502
	include "console.inc"

RANDOM	= $1000		; read: the random number, then step it
MUSIC	= $1005		; read: the amplitude of the three music fetchers
FETCH	= $1008		; + i: fetcher i's next byte
FLAGGED	= $1010		; + i: the same, ANDed with its window flag
TOP	= $1040
BOTTOM	= $1048
LOW	= $1050
HIGH	= $1058
RESET	= $1070

	seg.u variables
	org $80
hot	ds 2
byte	ds 1

	seg code
	org 0
	rorg $f000
	; The display processor's registers answer at $1000..$107F.
	ds.b $100, $ff

Start	CLEAR_MACHINE

	; 1: from zero the generator runs 0, 1, 3, 7, $F, and a write steps it without answering.
	sta RESET
	ldx #0
.random	lda RANDOM
	cmp randoms,x
	CHECK 1
	inx
	cpx #5
	bne .random
	sta RANDOM + 2
	lda RANDOM
	cmp #$3d
	CHECK 1

	; 2: a counter of zero reads the data's last byte, then wraps to $FFFF and reads its first.
	lda #0
	sta LOW + 3
	sta HIGH + 3
	lda FETCH + 3
	cmp #$88
	CHECK 2
	lda FETCH + 3
	cmp #$00
	CHECK 2

	; 3: counting down from $7FF walks the data forwards: offsets 0, 1, 2 ... 9.
	lda #$ff
	sta LOW + 4
	lda #$07
	sta HIGH + 4
	ldx #0
.walk	txa
	cmp FETCH + 4
	CHECK 3
	inx
	cpx #10
	bne .walk

	; 4: fetcher 1's flag rises as its count reaches the top (5) and falls at the bottom (2); fetcher 2 reads
	; the same bytes unflagged. From 7 the flagged reads are 0, 0, then the bytes at 5, 4 and 3, then 0.
	lda #5
	sta TOP + 1
	lda #2
	sta BOTTOM + 1
	lda #7
	sta LOW + 1
	sta LOW + 2
	lda #0
	sta HIGH + 1
	sta HIGH + 2
	ldx #0
.flag	lda FETCH + 2
	and flags,x
	sta byte
	lda FLAGGED + 1
	cmp byte
	CHECK 4
	inx
	cpx #6
	bne .flag

	; 5: music. Fetchers 5 and 7 with a top of 0 are never on; fetcher 6 with a top of 1 and a bottom of 0
	; is on at every other step of 57 cycles, so reads 57 cycles apart (the second ADC's) give 5 and 0 in turn.
	lda #0
	sta TOP + 5
	sta TOP + 7
	sta BOTTOM + 5
	sta BOTTOM + 6
	sta BOTTOM + 7
	lda #1
	sta TOP + 6
	lda #$10		; music mode
	sta HIGH + 5
	sta HIGH + 6
	sta HIGH + 7
	lda MUSIC
	SLEEP 51
	clc
	adc MUSIC		; 57 cycles after the first read
	cmp #5
	CHECK 5
	; 6: all three on: fetchers 5 and 7 with a long period now give 6 and 4 above fetcher 6's 5 or 0.
	lda #$ff
	sta TOP + 5
	sta TOP + 7
	lda MUSIC
	SLEEP 51
	clc
	adc MUSIC
	cmp #25
	CHECK 6

	; 7: the bank hot spots answer nothing of the new bank; the bank they map answers thereafter.
	jsr Switch
	lda hot
	cmp #$ff
	CHECK 7
	lda hot + 1
	cmp #$b1
	CHECK 7

	lda #PASS
Verdict	sta COLUBK
	SHOW_FOREVER

randoms	.byte $00, $01, $03, $07, $0f
flags	.byte $00, $00, $ff, $ff, $ff, $00

	; In both banks: map bank 1, read its byte at $1FFA, map bank 0 again.
	MAC SWITCHER
	lda $1ff9
	sta hot
	lda $1ffa
	sta hot + 1
	lda $1ff8
	rts
	ENDM

	org $f00
	rorg $ff00
Switch	SWITCHER
	org $ff8
	rorg $fff8
	.byte $ff, $ff, $b0, $b0
	.word Start
	.word Start

	org $1f00
	rorg $ff00
	SWITCHER
	org $1ff8
	rorg $fff8
	.byte $ff, $ff, $b1, $b1
	.word Start
	.word Start

	; The display data, then the image's spare bytes.
	org $2000
OFFSET	SET 0
	REPEAT 2048
	.byte [OFFSET & $ff] ^ [[OFFSET >> 8] * $11]
OFFSET	SET OFFSET + 1
	REPEND
	ds.b 255, $00
