; The boot block of the tests' 800K disk, run by the real ROM from the 3.5-inch drive. It is entered in
; emulation mode with X = the boot slot times 16, and:
;
;	1. writes the 512 bytes at $1200 (block number and pattern, made here) to block 1599 through the
;	   slot's ProDOS block entry ($Cn00 + the byte at $CnFF), leaving the carry at $1000, A at $1001
;	   and $A5 at $1002 once the call returns;
;	2. shows text page 1 in forty columns, cleared to spaces, then loops for ever: each key C000
;	   gives is stored, strobe bit and all, along the top line of the page (E0/0400 on), the column at
;	   $1004; each byte C024 gives while C027 says the mouse register is full is stored at $1100 on,
;	   the count at $1003.
;
; Interrupts stay off throughout: the keyboard and mouse registers fill without the processor's help.

.p816
.smart -
.a8
.i8

COMMAND = $42           ; the ProDOS block call's parameters in page 0
UNIT    = $43
BUFFER  = $44
BLOCK   = $46
ENTRY   = $50           ; the block entry's address

BUFFER_ADDRESS = $1200
WRITTEN_BLOCK  = 1599

.segment "CODE"
	.byte $01               ; a one-block boot program
start:

	sei
	cld
	sta $c002               ; main memory for reads and writes, main page 0
	sta $c004
	sta $c008

	; The block: its first two bytes the block number, the rest (n * 3) ^ (n >> 8) ^ $5A.
	ldy #0
@fill:
	tya
	sta ENTRY
	asl a
	clc
	adc ENTRY
	eor #$5a
	sta BUFFER_ADDRESS, y
	eor #$01
	sta BUFFER_ADDRESS + $100, y
	iny
	bne @fill
	lda #<WRITTEN_BLOCK
	sta BUFFER_ADDRESS
	lda #>WRITTEN_BLOCK
	sta BUFFER_ADDRESS + 1

	; The write, through the boot slot's block entry.
	stx UNIT
	txa
	lsr a
	lsr a
	lsr a
	lsr a
	ora #$c0
	sta ENTRY + 1
	sta @entry_byte + 2
@entry_byte:
	lda $c0ff
	sta ENTRY
	lda #2
	sta COMMAND
	lda #<BUFFER_ADDRESS
	sta BUFFER
	lda #>BUFFER_ADDRESS
	sta BUFFER + 1
	lda #<WRITTEN_BLOCK
	sta BLOCK
	lda #>WRITTEN_BLOCK
	sta BLOCK + 1
	jsr @call
	sta $1001
	lda #0
	rol a
	sta $1000
	lda #$a5
	sta $1002

	; Forty-column text, page 1, cleared.
	sta $c00c
	sta $c000
	sta $c054
	sta $c051
	lda #$a0
	ldx #0
@clear:
	sta f:$e00400, x
	sta f:$e00500, x
	sta f:$e00600, x
	sta f:$e00700, x
	inx
	bne @clear
	stz $1003
	stz $1004

@loop:
	lda $c000
	bpl @mouse
	sta $c010
	ldx $1004
	cpx #40
	bcs @mouse
	sta f:$e00400, x
	inc $1004
@mouse:
	lda $c027
	bpl @loop
	lda $c024
	ldx $1003
	sta $1100, x
	inc $1003
	bra @loop

@call:
	jmp (ENTRY)
