; A test ROM for the Apple II machines, standing in for the system ROM (no Apple ROM may be shared).
;
; Assembled twice: as a II/II+ ROM ($D000..$FFFF, 12 KB) and, with -D IIE, as a IIe ROM (32 KB, of which
; the machine keeps $C100..$FFFF: the internal I/O firmware then $D000 on).
;
; At reset it boots from slot 6 if a bootable card is there. Otherwise it checks the memory switches
; (the language card on every model; auxiliary memory, ALTZP, the internal ROMs, 80STORE with PAGE2
; and HIRES on the IIe), leaving a verdict, then draws its screens:
; a text page with a banner, inverse and flashing text and the verdict; low resolution on page 2; high
; resolution on page 1; and on the IIe the auxiliary halves of each for the 80-column and double modes.
; Then it loops for ever: it takes each key from the keyboard, keeps it and echoes it on the text
; page, shows the display mode asked for, times paddle 0 and clicks the speaker.
;
; What the tests read back (main memory):
DONE    = $0300 ; $5A once the memory checks have run
FAILS   = $0301 ; a bit for each check that failed: 0 when all passed
KEYS    = $0302 ; characters taken
LASTKEY = $0303 ; the last one, without its strobe bit
PADDLE0 = $0304 ; paddle 0's count: 11 cycles a count after $C070
MODE    = $0305 ; the display mode to show (below); a test may write it, Ctrl-A..Ctrl-H and Esc set it
SHOWN   = $0306 ; the mode now shown
CLICKS  = $0307 ; speaker clicks, modulo 256
COLUMN  = $0308 ; where the next typed character is echoed on row 21
BUFFER  = $0280 ; the characters taken, in order (the first 128)
;
; Failure bits: 1 language card reads and write enabling; 2 language card banks; 4 RAMRD and RAMWRT;
; 8 ALTZP; $10 INTCXROM, SLOTC3ROM, INTC8ROM and the status reads; $20 80STORE with PAGE2 and HIRES.
;
; Display modes: 0 text page 1; 1 low resolution page 2; 2 high resolution page 1; 3 the same, mixed;
; and for the IIe (on the II and II+ their extra switches do nothing) 4 80-column text; 5 double low
; resolution page 2; 6 double high resolution page 1; 7 text with the alternative character set;
; 8 low resolution with annunciator 3 (the IIe's "fat" low resolution).

ECHO_ROW  = $06d0 ; text row 21
PADDLE_AT = $0750 ; text row 22: paddle 0's count in hex

.import __RAMCODE_LOAD__, __RAMCODE_RUN__, __RAMCODE_SIZE__

; Text as the screen shows it normally: characters with bit 7 set.
.macro high_ascii text
	.repeat .strlen(text), index
		.byte .strat(text, index) | $80
	.endrepeat
.endmacro

.ifdef IIE
; The IIe's internal I/O ROM: a signature at the start of each region the switches map.
.segment "CXROM"
	.byte $c1, $e1 ; $C100
	.res $0200 - 2, $00
	.byte $c3, $e3 ; $C300
	.res $0500 - 2, $00
	.byte $c8, $e8 ; $C800
.endif

.segment "CODE"
	.byte $d0 ; $D000: what the language-card check reads back from ROM

reset:
	cld
	sei
	ldx #$ff
	txs
.ifdef IIE
	; The IIe's switches to a known state, as its own ROM does first: all off, the internal $C3 ROM in.
	sta $c000
	sta $c002
	sta $c004
	sta $c006
	sta $c008
	sta $c00a
	sta $c00c
	sta $c00e
	lda $c05f
.endif
	; A bootable card in slot 6 (the Disk II) takes over at once, as a system ROM's autostart does;
	; a bootable card shows $20, $00, $03 at $Cn01, $Cn03, $Cn05.
	lda $c601
	cmp #$20
	bne no_boot_card
	lda $c603
	bne no_boot_card
	lda $c605
	cmp #$03
	bne no_boot_card
	jmp $c600
no_boot_card:
	lda #0
	sta FAILS
	sta KEYS
	sta LASTKEY
	sta MODE
	sta CLICKS
	sta COLUMN
	lda #$ff
	sta SHOWN

	; The language card check runs from RAM: it pages RAM in over this ROM.
	ldx #0
:	lda __RAMCODE_LOAD__, x
	sta __RAMCODE_RUN__, x
	inx
	cpx #<__RAMCODE_SIZE__
	bne :-
	jsr language_card_check
	ora FAILS
	sta FAILS
.ifdef IIE
	jsr auxiliary_check
	ora FAILS
	sta FAILS
.endif
	lda #$5a
	sta DONE

	jsr draw_screens

main:
	lda $c000
	bpl no_key
	sta $c010
	and #$7f
	sta LASTKEY
	jsr take_key
no_key:
	lda MODE
	cmp SHOWN
	beq :+
	jsr apply_mode
:	jsr read_paddle
	lda $c030
	inc CLICKS
	jmp main

; MARK: - Keys.

take_key:
	cmp #$1b
	bne :+
	lda #0
	sta MODE
	rts
:	cmp #$09
	bcs :+
	cmp #$01
	bcc :+
	sta MODE
	rts
:	ldx KEYS
	bmi :+
	sta BUFFER, x
:	inc KEYS
	ldx COLUMN
	ora #$80
	sta ECHO_ROW, x
	inx
	cpx #40
	bne :+
	ldx #0
:	stx COLUMN
	rts

; MARK: - Paddle 0: the monitor's way, 11 cycles a count.

read_paddle:
	lda $c070
	ldy #0
	nop
	nop
:	lda $c064
	bpl :+
	iny
	bne :-
	dey
:	sty PADDLE0
	tya
	ldx #0
	jmp print_hex

; Prints A as two hex digits at PADDLE_AT + X.
print_hex:
	pha
	lsr
	lsr
	lsr
	lsr
	tay
	lda hex_digits, y
	sta PADDLE_AT, x
	pla
	and #$0f
	tay
	lda hex_digits, y
	sta PADDLE_AT + 1, x
	rts

hex_digits:
	high_ascii "0123456789ABCDEF"

; MARK: - Display modes.

apply_mode:
	sta SHOWN
	lda $c051
	lda $c052
	lda $c054
	lda $c056
.ifdef IIE
	sta $c00c
	sta $c00e
	sta $c000
	lda $c05f
.endif
	lda SHOWN
	cmp #1
	bne :+
	lda $c050
	lda $c055
	rts
:	cmp #2
	bne :+
	lda $c050
	lda $c057
	rts
:	cmp #3
	bne :+
	lda $c050
	lda $c053
	lda $c057
	rts
:	cmp #4
	bne :+
	sta $c00d
	rts
:	cmp #5
	bne :+
	lda $c050
	lda $c055
	sta $c00d
	rts
:	cmp #6
	bne :+
	lda $c050
	lda $c057
	sta $c00d
	lda $c05e
	rts
:	cmp #7
	bne :+
	sta $c00f
	rts
:	cmp #8
	bne :+
	lda $c050
	lda $c055
	lda $c05e
:	rts

; MARK: - Screens.

PTR = $06

draw_screens:
	; Text page 1: spaces, then the banner, the inverse and flashing words and the verdict.
	lda #$a0
	ldx #$04
	ldy #$08
	jsr fill_pages
	ldx #0
:	lda banner, x
	beq :+
	sta $0400, x
	inx
	bne :-
:	ldx #0
:	lda styles, x
	beq :+
	sta $0480, x
	inx
	bne :-
:	lda FAILS
	beq show_pass
	ldx #3
:	lda fail_text, x
	sta $0500, x
	dex
	bpl :-
	bmi verdict_done
show_pass:
	ldx #3
:	lda pass_text, x
	sta $0500, x
	dex
	bpl :-
verdict_done:
	ldx #0
:	lda typed_label, x
	beq :+
	sta $0650, x
	inx
	bne :-

	; Low resolution, page 2: two columns of each colour in turn.
:	lda #$08
	sta PTR + 1
	ldy #0
	sty PTR
:	tya
	lsr
	and #$0f
	tax
	lda lores_colours, x
	sta (PTR), y
	iny
	bne :-
	inc PTR + 1
	lda PTR + 1
	cmp #$0c
	bne :-

	; High resolution, page 1: eight-byte stripes, some bytes with their dots delayed.
	lda #$20
	sta PTR + 1
	ldy #0
:	tya
	and #$07
	tax
	lda hires_bytes, x
	sta (PTR), y
	iny
	bne :-
	inc PTR + 1
	lda PTR + 1
	cmp #$40
	bne :-

.ifdef IIE
	; The auxiliary halves, written with RAMWRT on (so nothing else in $0200..$BFFF may be written
	; meanwhile): the 80-column text, double low and double high resolution.
	sta $c005
	lda #$a0
	ldx #$04
	ldy #$08
	jsr fill_pages
	ldx #0
:	lda aux_banner, x
	beq :+
	sta $0400, x
	inx
	bne :-
:	lda #$08
	sta PTR + 1
	ldy #0
:	tya
	lsr
	eor #$0f
	and #$0f
	tax
	lda lores_colours, x
	sta (PTR), y
	iny
	bne :-
	inc PTR + 1
	lda PTR + 1
	cmp #$0c
	bne :-
	lda #$20
	sta PTR + 1
	ldy #0
:	tya
	and #$03
	tax
	lda double_hires_bytes, x
	sta (PTR), y
	iny
	bne :-
	inc PTR + 1
	lda PTR + 1
	cmp #$40
	bne :-
	sta $c004
.endif
	rts

; Fills pages X up to (not including) Y with A.
fill_pages:
	stx PTR + 1
	sty PTR + 2
	ldx #0
	stx PTR
	tax
	ldy #0
:	txa
:	sta (PTR), y
	iny
	bne :-
	inc PTR + 1
	lda PTR + 1
	cmp PTR + 2
	bne :--
	rts

banner:
	high_ascii "APPLE II TEST ROM"
.ifdef IIE
	high_ascii " IIE"
.endif
	.byte 0
; "INVERSE" in codes $00..$3F, "FLASH" in codes $40..$7F.
styles:
	.byte $09, $0e, $16, $05, $12, $13, $05, $a0, $46, $4c, $41, $53, $48, 0
pass_text:
	high_ascii "PASS"
fail_text:
	high_ascii "FAIL"
typed_label:
	high_ascii "TYPED:"
	.byte 0
.ifdef IIE
aux_banner:
	high_ascii "AUXILIARY"
	.byte 0
.endif
lores_colours:
	.byte $00, $11, $22, $33, $44, $55, $66, $77, $88, $99, $aa, $bb, $cc, $dd, $ee, $ff
hires_bytes:
	.byte $00, $7f, $2a, $55, $aa, $d5, $ff, $81
double_hires_bytes:
	.byte $11, $22, $44, $08

.ifdef IIE
; MARK: - The IIe's memory switches.

auxiliary_check:
	ldy #0
	; RAMWRT and RAMRD: $1000 of each bank.
	lda #$22
	sta $1000
	sta $c005
	lda #$11
	sta $1000
	sta $c004
	lda $1000
	cmp #$22
	bne :+
	sta $c003
	lda $1000
	sta $c002
	cmp #$11
	beq :++
:	tya
	ora #$04
	tay
	; Their status reads.
:	sta $c003
	lda $c013
	sta $c002
	bpl :+
	lda $c013
	bmi :+
	sta $c005
	lda $c014
	sta $c004
	bpl :+
	lda $c014
	bpl :++
:	tya
	ora #$10
	tay

	; ALTZP: zero page $80 of each bank (and no stack use while it is on).
:	lda #$44
	sta $80
	sta $c009
	lda #$33
	sta $80
	lda $c016
	sta $c008
	bpl :+
	lda $80
	cmp #$44
	bne :+
	sta $c009
	lda $80
	sta $c008
	cmp #$33
	beq :++
:	tya
	ora #$08
	tay

	; INTCXROM, SLOTC3ROM and the INTC8ROM latch.
:	sta $c007
	lda $c015
	bpl :+
	lda $c100
	cmp #$c1
	bne :+
	lda $c800
	cmp #$c8
	bne :+
	sta $c006
	lda $c015
	bmi :+
	lda $c017
	bmi :+
	lda $c300 ; the internal $C3 page, which also latches INTC8ROM
	cmp #$c3
	bne :+
	lda $c800
	cmp #$c8
	bne :+
	lda $cfff ; which unlatches it again
	jmp :++
:	tya
	ora #$10
	tay

	; 80STORE: PAGE2 banks the text page; with HIRES, the high-resolution page too.
:	sta $c001
	lda $c018
	bpl :+
	lda $c055
	lda #$55
	sta $0400
	lda $c054
	lda #$66
	sta $0400
	lda $c055
	lda $0400
	ldx $c054
	cmp #$55
	bne :+
	lda $0400
	cmp #$66
	bne :+
	lda $c057
	lda $c055
	lda #$77
	sta $2000
	lda $c054
	lda #$88
	sta $2000
	lda $c055
	lda $2000
	ldx $c054
	ldx $c056
	cmp #$77
	bne :+
	lda $2000
	cmp #$88
	beq :++
:	tya
	ora #$20
	tay
:	sta $c000
	tya
	rts
.endif

; MARK: - The language card, run from RAM at $6000.

.segment "RAMCODE"

language_card_check:
	ldy #0
	; Two reads of $C081: ROM reads, RAM writes (bank 2).
	lda $c081
	lda $c081
	lda #$5a
	sta $d000
	lda $d000
	cmp #$d0
	bne lc_read_fault
	; $C083: RAM reads too.
	lda $c083
	lda $d000
	cmp #$5a
	bne lc_read_fault
	; Bank 1 keeps its own $D000; $E000 is common to both.
	lda $c08b
	lda $c08b
	lda #$a5
	sta $d000
	lda #$33
	sta $e000
	lda $d000
	cmp #$a5
	bne lc_bank_fault
	lda $c083
	lda $d000
	cmp #$5a
	bne lc_bank_fault
	lda $e000
	cmp #$33
	bne lc_bank_fault
	; $C080 inhibits writes; then a write between two odd reads starts the count again.
	lda $c080
	lda #$00
	sta $d000
	lda $c081
	sta $c081
	lda $c081
	lda #$00
	sta $d000
	lda $c080
	lda $d000
	cmp #$5a
	bne lc_read_fault
	jmp lc_done
lc_read_fault:
	ldy #$01
	bne lc_done
lc_bank_fault:
	ldy #$02
lc_done:
	lda $c082 ; back to ROM
	tya
	rts

.segment "VECTORS"
	.word no_interrupt ; NMI
	.word reset
	.word no_interrupt ; IRQ and BRK

.segment "CODE"
no_interrupt:
	rti
