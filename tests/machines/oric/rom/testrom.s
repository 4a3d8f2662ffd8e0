; A stand-in BASIC ROM for the Oric tests. It draws a line of text with serial attributes, plays a tone
; on the AY, counts the VIA's timer interrupts and scans the keyboard for ever through the VIA and the
; AY's port A; once Space is seen it switches the screen to HIRES and draws there. Each pass of its loop
; also reads both joysticks and takes a key from the key location at $02DF, as BASIC's own keyboard
; routine leaves it there (bit 7 set for a new key); a line that starts with "CL" loads a file from tape.
;
; The tape loader times the cycles of the tape signal on CB1 with timer 2: a short cycle (about 417 us)
; is a 1, a medium one (about 625 us) a 0. It first slides bit by bit until the last eight bits read are
; the sync byte 0x16, then reads whole words through its get-byte routine, which sits where BASIC 1.1
; keeps its own ($E6C9): syncs up to 0x24, the nine-byte header, the name up to its 0, then the data
; from the header's start address to its end address.
;
; What it leaves in RAM:
;   $0200-$0207  the keys held in each row at the latest scan (bit n: column n)
;   $0210        scans completed (wraps)
;   $0220        timer interrupts taken (wraps)
;   $0221        1 once the screen is HIRES
;   $0222        1 once a tape file has loaded
;   $0223        NMIs taken (wraps)
;   $0230, $0231 port A as read with joystick 0 and with joystick 1 selected
;   $0240        count of typed characters; $0241 on, the characters
;   $0260-$0268  the header of the file loaded
;   $024D        0: tapes are read at the fast speed (where BASIC 1.1 keeps its speed flag)

VIA_ORB  = $0300
VIA_DDRB = $0302
VIA_DDRA = $0303
VIA_T1CL = $0304
VIA_T1CH = $0305
VIA_T2CL = $0308
VIA_T2CH = $0309
VIA_IFR  = $030D
VIA_ACR  = $030B
VIA_PCR  = $030C
VIA_IER  = $030E
VIA_ORA  = $030F            ; port A without handshake

PCR_AY_IDLE  = $CC          ; CB2 (BDIR) low, CA2 (BC1) low
PCR_AY_LATCH = $EE          ; BDIR high, BC1 high: latch a register number
PCR_AY_WRITE = $EC          ; BDIR high, BC1 low: write the latched register

KEYS     = $0200
SCANS    = $0210
TICKS    = $0220
HIRES    = $0221
LOADED   = $0222
NMIS     = $0223
JOY0     = $0230
JOY1     = $0231
TYPED    = $0240            ; the count, then the characters
HEADER   = $0260
KEY      = $02DF
SPEED    = $024D
TEXT     = $BB80
FONT     = $B400

ROW      = $00
COLUMN   = $01
MASK     = $02
PTR      = $03
SHIFT    = $05
BITS     = $06
BYTE     = $07

.segment "CODE"

reset:
	sei
	cld
	ldx #$ff
	txs
	lda #$ff
	sta VIA_DDRA
	lda #$f7                ; PB3 is the keyboard's sense input
	sta VIA_DDRB
	lda #PCR_AY_IDLE
	sta VIA_PCR

	lda #0
	ldx #$0f
:	sta KEYS, x
	dex
	bpl :-
	sta SCANS
	sta TICKS
	sta HIRES
	sta LOADED
	sta NMIS
	sta TYPED
	sta KEY
	sta SPEED

	; The patterns of space, O, R, I and C.
	ldx #0
copy_font:
	lda font_codes, x
	beq font_done
	sta PTR
	lda #0
	sta PTR+1
	asl PTR                 ; PTR = FONT + code * 8
	rol PTR+1
	asl PTR
	rol PTR+1
	asl PTR
	rol PTR+1
	lda PTR+1
	clc
	adc #>FONT
	sta PTR+1
	txa
	asl
	asl
	asl
	tay                     ; Y = index * 8 into font_patterns
	sty MASK
	ldy #0
:	tya
	clc
	adc MASK
	stx COLUMN
	tax
	lda font_patterns, x
	ldx COLUMN
	sta (PTR), y
	iny
	cpy #8
	bne :-
	inx
	bne copy_font
font_done:

	; Clear the 28 rows of text to spaces.
	lda #<TEXT
	sta PTR
	lda #>TEXT
	sta PTR+1
	ldx #5                  ; 5 x 256 bytes covers 0xBB80-0xC07F; stop at 0xC000
	ldy #0
clear:
	lda #$20
	sta (PTR), y
	iny
	bne clear
	inc PTR+1
	lda PTR+1
	cmp #$c0
	bne clear

	; Row 0: red ink, blue paper, "ORIC". Row 1: an inverted O.
	ldx #0
:	lda banner, x
	sta TEXT, x
	inx
	cpx #banner_end - banner
	bne :-
	lda #'O' | $80
	sta TEXT + 40

	; A tone on channel A: period 0x040, full volume; port A an output for the keyboard columns.
	lda #0
	ldx #$40
	jsr ay_write
	lda #1
	ldx #0
	jsr ay_write
	lda #7
	ldx #$7e
	jsr ay_write
	lda #8
	ldx #$0f
	jsr ay_write

	; Timer 1 free-running at 100 Hz, its interrupt enabled.
	lda #$40
	sta VIA_ACR
	lda #<9998
	sta VIA_T1CL
	lda #>9998
	sta VIA_T1CH
	lda #$c0
	sta VIA_IER
	cli

main:
	jsr scan_keyboard
	jsr read_joysticks
	jsr take_key
	inc SCANS
	lda HIRES
	bne main
	lda KEYS + 4
	and #$01                ; Space: row 4, column 0
	beq main
	jsr draw_hires
	jmp main

; Writes X to AY register A.
ay_write:
	sta VIA_ORA
	lda #PCR_AY_LATCH
	sta VIA_PCR
	lda #PCR_AY_IDLE
	sta VIA_PCR
	stx VIA_ORA
	lda #PCR_AY_WRITE
	sta VIA_PCR
	lda #PCR_AY_IDLE
	sta VIA_PCR
	rts

scan_keyboard:
	lda #0
	sta ROW
next_row:
	lda ROW
	sta VIA_ORB
	lda #0
	sta MASK
	lda #0
	sta COLUMN
next_column:
	ldx COLUMN
	lda column_masks, x
	tax
	lda #14
	jsr ay_write
	lda VIA_ORB
	and #$08
	beq :+
	ldx COLUMN
	lda column_bits, x
	ora MASK
	sta MASK
:	inc COLUMN
	lda COLUMN
	cmp #8
	bne next_column
	ldx ROW
	lda MASK
	sta KEYS, x
	inc ROW
	lda ROW
	cmp #8
	bne next_row
	rts

; Blank HIRES pixels everywhere, then on line 10: red ink, six lit pixels, an inverted 101010.
draw_hires:
	lda #$00
	sta PTR
	lda #$a0
	sta PTR+1
	ldy #0
:	lda #$40
	sta (PTR), y
	iny
	bne :-
	inc PTR+1
	lda PTR+1
	cmp #$bf
	bne :-
	lda #$1e                ; 50 Hz HIRES, kept from the top line
	sta $a000
	lda #$01
	sta $a000 + 10 * 40
	lda #$7f
	sta $a000 + 10 * 40 + 1
	lda #$ea
	sta $a000 + 10 * 40 + 2
	lda #$1e                ; switches the display from the next line
	sta TEXT
	lda #1
	sta HIRES
	rts

; Port A read with each joystick selected; PA0-PA5 are inputs meanwhile.
read_joysticks:
	lda #$c0
	sta VIA_DDRA
	lda #$40
	sta VIA_ORA
	lda VIA_ORA
	sta JOY0
	lda #$80
	sta VIA_ORA
	lda VIA_ORA
	sta JOY1
	lda #$ff
	sta VIA_DDRA
	rts

; Takes a new key from the key location; a carriage return ends the line.
take_key:
	lda KEY
	bpl no_key
	and #$7f
	ldx TYPED
	cpx #15
	bcs :+
	sta TYPED + 1, x
	inc TYPED
:	ldx #0
	stx KEY
	cmp #$0d
	bne no_key
	lda TYPED + 1
	cmp #'C'
	bne :+
	lda TYPED + 2
	cmp #'L'
	bne :+
	jsr load_tape
:	lda #0
	sta TYPED
no_key:
	rts

load_tape:
	sei
	lda #$40                ; the motor on
	sta VIA_ORB
	lda #0
	sta SHIFT
sync:
	jsr get_bit
	ror SHIFT
	lda SHIFT
	cmp #$16
	bne sync
	jsr get_bit             ; the sync's parity bit
lead_in:
	jsr get_byte
	cmp #$24
	bne lead_in
	ldx #0
header:
	jsr get_byte
	sta HEADER, x
	inx
	cpx #9
	bne header
name:
	jsr get_byte
	bne name
	lda HEADER + 7          ; the start address, big-endian
	sta PTR
	lda HEADER + 6
	sta PTR+1
	ldy #0
data:
	jsr get_byte
	sta (PTR), y
	lda PTR
	cmp HEADER + 5
	bne :+
	lda PTR+1
	cmp HEADER + 4
	beq loaded
:	inc PTR
	bne data
	inc PTR+1
	jmp data
loaded:
	lda #0                  ; the motor off
	sta VIA_ORB
	lda #1
	sta LOADED
	cli
	rts

; Carry := the next bit: one cycle of the tape signal, timed from CB1's edge to its next. Cycles much
; longer than a 0 (the gaps between blocks) count as 1s, so that they never look like a start bit.
get_bit:
	lda #$10
:	bit VIA_IFR
	beq :-
	sta VIA_IFR
	lda VIA_T2CH
	pha
	lda #$ff
	sta VIA_T2CL
	sta VIA_T2CH
	pla
	cmp #$fe                ; under 0x200 cycles: short
	bcs :+
	cmp #$fc                ; 0x200 to 0x3ff: medium
	bcc :+
	clc
	rts
:	sec
	rts

irq:
	pha
	lda VIA_T1CL            ; acknowledges the timer
	inc TICKS
	pla
	rti

nmi:
	inc NMIS
	rti

column_masks: .byte $fe, $fd, $fb, $f7, $ef, $df, $bf, $7f
column_bits:  .byte $01, $02, $04, $08, $10, $20, $40, $80
banner:       .byte $01, $14, "ORIC"
banner_end:
font_codes:   .byte $20, 'O', 'R', 'I', 'C', 0
font_patterns:
	.byte $00, $00, $00, $00, $00, $00, $00, $00
	.byte $0c, $12, $12, $12, $12, $12, $0c, $00
	.byte $1c, $12, $12, $1c, $14, $12, $12, $00
	.byte $1c, $08, $08, $08, $08, $08, $1c, $00
	.byte $0e, $10, $10, $10, $10, $10, $0e, $00

; A: the next word's data bits, with Z and N set from it. Real hardware's BASIC 1.1 has its own
; get-byte routine here, which is what fast loading stands in for.
.segment "GETBYTE"
get_byte:
	jsr get_bit
	bcs get_byte            ; waits for a start bit
	lda #8
	sta BITS
:	jsr get_bit
	ror BYTE
	dec BITS
	bne :-
	jsr get_bit             ; parity
	lda BYTE
	rts

.segment "VECTORS"
	.word nmi, reset, irq
