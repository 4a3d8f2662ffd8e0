; A stand-in Pravetz BASIC ROM for the Pravetz 8D disk tests. From reset it calls the boot ROM at $0320
; (the stand-in 8dos.s), then drives the Disk II through its soft switches at $0310..$031F: drive 1,
; motor on, read mode; it finds the address field of sector 3 on track 0 (4-and-4), reads that sector's
; data field, undoes the 6-and-2 encoding and its checksum chain, and puts the 256 bytes at $0400.
;
; What it leaves in RAM:
;   $0400-$04FF  the sector
;   $0500        $AA once done
;   $0501        the data field's checksum: 0 when it holds
;   $0502        the track of the address field
;   $0503        the volume of the address field
;   $0504-$0505  $11 and $22 from the two halves of the boot ROM

PHASE_OFF = $0310
MOTOR_ON  = $0319
DRIVE_1   = $031A
Q6_OFF    = $031C           ; reads the data register
Q7_OFF    = $031E

WANTED    = 3

SECTOR    = $0400
RESULT    = $0500
RAW       = $0600           ; 343 disk bytes, then their values
INVERSE   = $0900           ; disk byte -> six-bit value

T         = $00
HEADER    = $01             ; volume, track, sector

.segment "CODE"

reset:
	sei
	cld
	ldx #$ff
	txs
	jsr $0320

	ldx #63
@inverse:
	lda nibbles, x
	tay
	txa
	sta INVERSE, y
	dex
	bpl @inverse

	lda DRIVE_1
	lda MOTOR_ON
	lda Q7_OFF
	lda Q6_OFF

find_address:
	jsr read_byte
	cmp #$d5
	bne find_address
	jsr read_byte
	cmp #$aa
	bne find_address
	jsr read_byte
	cmp #$96
	bne find_address
	ldx #0
@field:
	jsr read_byte           ; odd bits, then even bits
	sec
	rol a
	sta T
	jsr read_byte
	and T
	sta HEADER, x
	inx
	cpx #3
	bne @field
	lda HEADER + 2
	cmp #WANTED
	bne find_address

find_data:
	jsr read_byte
	cmp #$d5
	bne find_data
	jsr read_byte
	cmp #$aa
	bne find_data
	jsr read_byte
	cmp #$ad
	bne find_data

	ldy #0
@first:
	lda Q6_OFF
	bpl @first
	sta RAW, y
	iny
	bne @first
@second:
	lda Q6_OFF
	bpl @second
	sta RAW + 256, y
	iny
	cpy #87
	bne @second

	; Every value was stored XORed with the one before; the last disk byte closes the chain.
	lda #0
	sta T
	ldy #0
@chain1:
	ldx RAW, y
	lda INVERSE, x
	eor T
	sta T
	sta RAW, y
	iny
	bne @chain1
@chain2:
	ldx RAW + 256, y
	lda INVERSE, x
	eor T
	sta T
	sta RAW + 256, y
	iny
	cpy #87
	bne @chain2
	lda T
	sta RESULT + 1

	; 86 values of gathered low bit pairs (swapped within each pair) for bytes n, n + 86 and n + 172,
	; then the top six bits of the 256 bytes.
	ldy #0
@pass:
	ldx #0
@byte:
	lda RAW, x
	lsr a
	and #1
	bcc :+
	ora #2
:	sta T
	lsr RAW, x
	lsr RAW, x
	lda RAW + 86, y
	asl a
	asl a
	ora T
	sta SECTOR, y
	iny
	beq @done
	inx
	cpx #86
	bne @byte
	beq @pass
@done:
	lda HEADER + 1
	sta RESULT + 2
	lda HEADER
	sta RESULT + 3
	lda #$aa
	sta RESULT
@halt:
	jmp @halt

read_byte:
	lda Q6_OFF
	bpl read_byte
	rts

nmi:
irq:
	rti

nibbles:
	.byte $96, $97, $9a, $9b, $9d, $9e, $9f, $a6, $a7, $ab, $ac, $ad, $ae, $af, $b2, $b3
	.byte $b4, $b5, $b6, $b7, $b9, $ba, $bb, $bc, $bd, $be, $bf, $cb, $cd, $ce, $cf, $d3
	.byte $d6, $d7, $d9, $da, $db, $dc, $dd, $de, $df, $e5, $e6, $e7, $e9, $ea, $eb, $ec
	.byte $ed, $ee, $ef, $f2, $f3, $f4, $f5, $f6, $f7, $f9, $fa, $fb, $fc, $fd, $fe, $ff

.segment "VECTORS"
	.word nmi, reset, irq
