; A 16-sector boot ROM for the Disk II card in slot 6, the tests' own (no Apple ROM may be shared).
;
; It reads track 0 sector 0 into $0800 and runs it from $0801, as a card's boot ROM does: motor on,
; drive 1, read mode; find the address field of sector 0, then its data field; read its 342
; 6-and-2 values, undoing the running XOR as they come; check the closing checksum (trying again on a
; mismatch); and put the 86 values of gathered low bit pairs back under the 256 top-six-bit values.
; The head is where the drive left it, track 0 after power-on; a test ROM needs no recalibration.

TABLE = $0200 ; disk byte -> 6-bit value, built here for the 64 valid disk bytes
AUX   = $0300 ; the 86 values of low bit pairs
DATA  = $0800 ; the sector, loaded here
TMP   = $26

DATA_REG = $c0ec ; Q6 off: the data register
MOTOR_ON = $c0e9
DRIVE_1  = $c0ea
Q7_OFF   = $c0ee

.segment "CODE"
	; The bytes a system ROM looks for at $Cn01, $Cn03 and $Cn05 to call a card bootable.
	ldx #$20
	ldy #$00
	ldx #$03

	ldx #63
build:
	lda nibbles,x
	tay
	txa
	sta TABLE,y
	dex
	bpl build

	lda MOTOR_ON
	lda DRIVE_1
	lda Q7_OFF
	lda DATA_REG

find_address:
	jsr read_byte
address_d5:
	cmp #$d5
	bne find_address
	jsr read_byte
	cmp #$aa
	bne address_d5
	jsr read_byte
	cmp #$96
	bne address_d5
	jsr read_byte ; volume and track: the head is on track 0 already
	jsr read_byte
	jsr read_byte
	jsr read_byte
	jsr read_byte ; sector, 4-and-4
	sec
	rol a
	sta TMP
	jsr read_byte
	and TMP
	bne find_address

find_data:
	jsr read_byte
data_d5:
	cmp #$d5
	bne find_data
	jsr read_byte
	cmp #$aa
	bne data_d5
	jsr read_byte
	cmp #$96 ; the next address field: this sector's data was missed
	beq find_address
	cmp #$ad
	bne data_d5

	; 342 values, each stored XORed with the one before.
	lda #0
	ldx #0
read_aux:
	ldy DATA_REG
	bpl read_aux
	eor TABLE,y
	sta AUX,x
	inx
	cpx #86
	bne read_aux
	ldx #0
read_data:
	ldy DATA_REG
	bpl read_data
	eor TABLE,y
	sta DATA,x
	inx
	bne read_data
read_checksum:
	ldy DATA_REG
	bpl read_checksum
	eor TABLE,y
	beq combine
	jmp find_address

	; Each data byte takes its two low bits from an AUX value, stored swapped: value n's bits 0-1 serve
	; byte n, bits 2-3 byte n + 86, bits 4-5 byte n + 172.
combine:
	ldy #0
pass:
	ldx #0
pair:
	lda DATA,y
	lsr AUX,x
	rol a
	lsr AUX,x
	rol a
	sta DATA,y
	iny
	beq boot
	inx
	cpx #86
	bne pair
	beq pass
boot:
	ldx #$60
	jmp DATA + 1

read_byte:
	lda DATA_REG
	bpl read_byte
	rts

; The 64 disk bytes of 6-and-2, in value order, at $C6C0, where the test disk's boot sector also
; takes them from to encode what it writes.
.segment "NIBBLES"
nibbles:
	.byte $96, $97, $9a, $9b, $9d, $9e, $9f, $a6, $a7, $ab, $ac, $ad, $ae, $af, $b2, $b3
	.byte $b4, $b5, $b6, $b7, $b9, $ba, $bb, $bc, $bd, $be, $bf, $cb, $cd, $ce, $cf, $d3
	.byte $d6, $d7, $d9, $da, $db, $dc, $dd, $de, $df, $e5, $e6, $e7, $e9, $ea, $eb, $ec
	.byte $ed, $ee, $ef, $f2, $f3, $f4, $f5, $f6, $f7, $f9, $fa, $fb, $fc, $fd, $fe, $ff
