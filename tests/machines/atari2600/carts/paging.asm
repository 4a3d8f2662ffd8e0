; One cartridge per paging scheme, chosen by SCHEME (the paging model's number) and, for Atari's schemes,
; SUPERCHIP. Each switches through its banks, reading an identifying byte from each, uses the RAM its
; scheme carries, and shows its verdict as the background colour: green, or red with the failing check's
; number as its luminance.
;
; Where the whole window switches, the program runs from bank 0 and reaches the others through a routine
; that every bank holds at the same address, which returns to bank 0 before it returns.

	processor 6502
	include "console.inc"

	IFNCONST SUPERCHIP
SUPERCHIP = 0
	ENDIF

	seg.u variables
	org $80
ids	ds 16

; The byte that names a 4 KB bank, at offset $E00 of each.
BANK_ID	= $fe00

; What every bank of a whole-window scheme holds: its number at $FE00 and at the hot spots, and a routine
; at $FF00 that maps the bank whose hot spot is $1F00 + X, keeps the byte that hot spot's read returned in
; `ids`, answers that bank's number in A and maps bank 0 ({2}'s hot spot) again before it returns.
	MAC BANK_COMMON		; {1}: the bank's number, {2}: bank 0's hot spot
	org [{1} * $1000] + $e00
	rorg $fe00
	.byte {1}
	org [{1} * $1000] + $f00
	rorg $ff00
	lda $1f00,x
	sta ids
	lda BANK_ID
	bit {2}
	rts
	org [{1} * $1000] + $ff0
	rorg $fff0
	ds.b 12, {1}
	.word Start
	.word Start
	ENDM

; {1} banks of {2} bytes from the image's start, each starting with its number.
	MAC NUMBERED_BANKS
NUMBER	SET 0
	REPEAT {1}
	org NUMBER * {2}
	rorg $f000
	.byte NUMBER
NUMBER	SET NUMBER + 1
	REPEND
	ENDM

	seg code

; MARK: - Atari's schemes (8, 16 and 32 KB, with or without the Super Chip) and CBS RAM Plus.

	IF SCHEME == 2 || SCHEME == 3 || SCHEME == 4 || SCHEME == 8
	IF SCHEME == 2
BANKS	= 2
FIRST	= $f8
	ENDIF
	IF SCHEME == 3
BANKS	= 4
FIRST	= $f6
	ENDIF
	IF SCHEME == 4
BANKS	= 8
FIRST	= $f4
	ENDIF
	IF SCHEME == 8
BANKS	= 3
FIRST	= $f8
RAM	= 256
	ELSE
	IF SUPERCHIP
RAM	= 128
	ELSE
RAM	= 0
	ENDIF
	ENDIF

	org 0
	rorg $f000
	; The RAM's windows lie at the bottom of every bank.
	ds.b $200, $00
Start	CLEAR_MACHINE

	; Each bank, through its hot spot; the hot spot's own read returns the new bank's byte.
BANKNO	SET 0
	REPEAT BANKS
	ldx #FIRST + BANKNO
	jsr ReadBank
	cmp #BANKNO
	CHECK 1
	lda ids
	cmp #BANKNO
	CHECK 2
BANKNO	SET BANKNO + 1
	REPEND

	IF RAM
	; Written below, read back above; a write to the read half changes nothing.
	ldx #0
.fill	txa
	eor #$5a
	sta $f000,x
	inx
	cpx #[RAM & $ff]
	bne .fill
	ldx #0
.verify	txa
	eor #$5a
	cmp $f000 + RAM,x
	CHECK 3
	inx
	cpx #[RAM & $ff]
	bne .verify
	lda #0
	sta $f000 + RAM + 5
	lda $f000 + RAM + 5
	cmp #$5f
	CHECK 4
	; A read of the write half copies the ROM's byte there into the RAM.
	lda $f000 + 7
	lda $f000 + RAM + 7
	cmp #$00
	CHECK 5
	ENDIF

	lda #PASS
Verdict	sta COLUBK
	SHOW_FOREVER

	BANK_COMMON 0, $1f00 + FIRST
ReadBank = $ff00
	IF BANKS > 1
	BANK_COMMON 1, $1f00 + FIRST
	ENDIF
	IF BANKS > 2
	BANK_COMMON 2, $1f00 + FIRST
	ENDIF
	IF BANKS > 3
	BANK_COMMON 3, $1f00 + FIRST
	ENDIF
	IF BANKS > 4
	BANK_COMMON 4, $1f00 + FIRST
	BANK_COMMON 5, $1f00 + FIRST
	BANK_COMMON 6, $1f00 + FIRST
	BANK_COMMON 7, $1f00 + FIRST
	ENDIF
	ENDIF

; MARK: - CommaVid: 2 KB of ROM over 1 KB of RAM.

	IF SCHEME == 1
	org 0
	rorg $f800
Start	CLEAR_MACHINE
	ldx #0
.fill	txa
	eor #$a5
	sta $f400,x
	sta $f500,x
	inx
	bne .fill
	ldx #0
.verify	txa
	eor #$a5
	cmp $f000,x
	CHECK 1
	cmp $f100,x
	CHECK 2
	inx
	bne .verify
	; A read of the write window stores, and returns, the bus's idle $FF.
	lda $f410
	cmp #$ff
	CHECK 3
	lda $f010
	cmp #$ff
	CHECK 4

	lda #PASS
Verdict	sta COLUBK
	SHOW_FOREVER

	org $7fc
	rorg $fffc
	.word Start
	.word Start
	ENDIF

; MARK: - Activision's: a JSR or RTS chooses the bank by where it goes.

	IF SCHEME == 5
	org 0
	rorg $f000
Start	CLEAR_MACHINE
	jsr InBank1		; at $D100: runs from the second 4 KB
	cmp #$b1
	CHECK 1
	; A JMP switches nothing: $D200 is bank 0's own offset $200.
	jmp $d200
Back	cmp #$b0
	CHECK 2
	; And an RTS from bank 1 comes back to bank 0, whose code goes on here.
	jsr $d300
	cmp #$c2
	CHECK 3

	lda #PASS
Verdict	sta COLUBK
	SHOW_FOREVER

	org $200
	rorg $f200
	lda #$b0
	jmp Back
	org $300
	rorg $f300
	lda #$c0
	rts

	org $ffc
	rorg $fffc
	.word Start
	.word Start

	org $1000
	rorg $d000
	ds.b $100, $00
InBank1	lda #$b1
	rts
	org $1200
	rorg $d200
	lda #$b2
	jmp Back
	org $1300
	rorg $d300
	lda #$c2
	rts
	org $1ffc
	rorg $dffc
	.word Start
	.word Start
	ENDIF

; MARK: - Parker Brothers': three switchable 1 KB windows and a fixed one.

	IF SCHEME == 6
	; Every 1 KB slice starts with its number.
	NUMBERED_BANKS 7, $400

	org $1c00
	rorg $fc00
	.byte 7
Start	CLEAR_MACHINE
WINDOWNO	SET 0
	REPEAT 3
SLICENO	SET 0
	REPEAT 8
	lda $1fe0 + WINDOWNO * 8 + SLICENO
	lda $f000 + WINDOWNO * $400
	cmp #SLICENO
	CHECK WINDOWNO + 1
SLICENO	SET SLICENO + 1
	REPEND
WINDOWNO	SET WINDOWNO + 1
	REPEND

	; At power-on the windows hold slices 4..7; the program has moved them, but the fixed window has not.
	lda $fc00
	cmp #7
	CHECK 4

	lda #PASS
Verdict	sta COLUBK
	SHOW_FOREVER

	org $1ffc
	rorg $fffc
	.word Start
	.word Start
	ENDIF

; MARK: - Tigervision's: the lower 2 KB chosen by a write to $3F, the upper the image's last.

	IF SCHEME == 7
	NUMBERED_BANKS 3, $800

	org $1800
	rorg $f800
	; At power-on the lower window holds the second-last 2 KB (looked at before the zero page is cleared,
	; which writes $3F).
Start	ldy $f000
	CLEAR_MACHINE
	cpy #2
	CHECK 1
	ldx #0
.next	stx $3f
	txa
	cmp $f000
	CHECK 2
	inx
	cpx #3
	bne .next
	; The bank number wraps at the image's size: 5 is bank 1 of four.
	lda #5
	sta $3f
	lda $f000
	cmp #1
	CHECK 3
	; $3E is not the hot spot.
	lda #0
	sta $3e
	lda $f000
	cmp #1
	CHECK 4

	lda #PASS
Verdict	sta COLUBK
	SHOW_FOREVER

	org $1ffc
	rorg $fffc
	.word Start
	.word Start
	ENDIF

; MARK: - M Network's: seven 2 KB banks or 1 KB of RAM below, banked RAM and a fixed bank above.

	IF SCHEME == 9
	NUMBERED_BANKS 7, $800

	org $3a00
	rorg $fa00
Start	CLEAR_MACHINE
	lda $f000
	cmp #6
	CHECK 1
BANKNO	SET 0
	REPEAT 7
	lda $1fe0 + BANKNO
	lda $f000
	cmp #BANKNO
	CHECK 2
BANKNO	SET BANKNO + 1
	REPEND

	; The 1 KB of RAM: written below, read above.
	lda $1fe7
	lda #$5a
	sta $f123
	lda $f523
	cmp #$5a
	CHECK 3

	; Two banks of the banked RAM hold their own bytes.
	lda $1ff9
	lda #$a5
	sta $f810
	lda $1ff8
	lda #$5a
	sta $f810
	lda $f910
	cmp #$5a
	CHECK 4
	lda $1ff9
	lda $f910
	cmp #$a5
	CHECK 5
	; $1FE8 maps nothing: the RAM stays.
	lda $1fe8
	lda $f523
	cmp #$5a
	CHECK 6

	lda #PASS
Verdict	sta COLUBK
	SHOW_FOREVER

	org $3ffc
	rorg $fffc
	.word Start
	.word Start
	ENDIF

; MARK: - MegaBoy's: sixteen banks, stepped one at a time.

	IF SCHEME == 10
	org 0
	rorg $f000
Start	CLEAR_MACHINE
	jsr Cycle
	ldx #0
.verify	inx
	txa
	and #15
	dex
	cmp ids,x
	CHECK 1
	inx
	cpx #16
	bne .verify
	lda BANK_ID
	cmp #0
	CHECK 2

	lda #PASS
Verdict	sta COLUBK
	SHOW_FOREVER

	; In every bank: its number, a loop that steps through all sixteen banks, and the vectors.
BANKNO	SET 0
	REPEAT 16
	org BANKNO * $1000 + $e00
	rorg $fe00
	.byte BANKNO
	org BANKNO * $1000 + $f00
	rorg $ff00
	IF BANKNO == 0
Cycle
	ENDIF
	ldx #0
.step	lda $1ff0
	lda BANK_ID
	sta ids,x
	inx
	cpx #16
	bne .step
	rts
	org BANKNO * $1000 + $ffc
	rorg $fffc
	.word Start
	.word Start
BANKNO	SET BANKNO + 1
	REPEND
	ENDIF
