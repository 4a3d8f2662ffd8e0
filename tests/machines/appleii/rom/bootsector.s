; The boot sector of the tests' disk: loaded at $0800 by the boot ROM and run from $0801.
;
; It shows text page 1, clears it and prints its banner on the top row. Then it writes a sector, as a disk
; operating system does: it finds the address field of physical sector 7 on track 0 (where the head
; still is), and straight after it writes five ten-bit sync bytes and a whole data field, one disk
; byte every 32 cycles. Last it leaves $A5 at $0300 to say it ran.
;
; The data field's 342 values are chosen so that each differs from the one before by its index (mod 64):
; the disk bytes are then the 6-and-2 table in order, over and over, taken from the boot ROM's copy
; at $C6C0, and the closing checksum (the last value, the XOR of 0..63 five times and of 0..21) is 1.
;
; Timing: a write of the data register's address with Q6 on loads the byte on the bus into the register
; in the next cycle, and the read of $C0EC four cycles later turns Q6 off before the next load point,
; so the bytes shift out as long as the program stores the next one exactly 32 (or for sync, 40) cycles
; after. Cycle counts below are from the last store's write cycle.

BANNER_ROW = $0400
RAN        = $0300
BUFFER     = $1000 ; the disk bytes to write, a zero after them
NIBBLES    = $c6c0 ; the boot ROM's 6-and-2 table
PTR        = $08
FIELD      = $10   ; the address field as read: sector (even, odd), track, volume
TARGET     = 7

DATA_LOAD  = $c0ed ; Q6 on: with Q7 on, the data register loads from the bus
DATA_REG   = $c0ec ; Q6 off: the data register
Q7_OFF     = $c0ee
Q7_ON      = $c0ef
MOTOR_OFF  = $c0e8

.segment "CODE"
	.byte 1 ; sectors to load

	lda $c051 ; text
	lda $c054 ; page 1
	lda #$a0  ; spaces all over it
	ldx #0
clear:
	sta $0400,x
	sta $0500,x
	sta $0600,x
	sta $0700,x
	inx
	bne clear
print:
	lda banner,x
	beq printed
	ora #$80
	sta BANNER_ROW,x
	inx
	bne print
printed:

	; The disk bytes: prologue, 342 values, checksum, epilogue, a spare $FF, then the stop.
	ldy #0
encode:
	tya
	and #$3f
	tax
	lda NIBBLES,x
	sta BUFFER + 3,y
	sta BUFFER + 3 + 256,y ; only the first 86 of these stay: the tail goes over the rest
	iny
	bne encode
	ldx #2
prologue:
	lda head,x
	sta BUFFER,x
	dex
	bpl prologue
	ldx #5
epilogue:
	lda tail,x
	sta BUFFER + 3 + 342,x
	dex
	bpl epilogue
	lda #<BUFFER
	sta PTR
	lda #>BUFFER
	sta PTR + 1

	; The address field of the sector: volume, track and sector, each 4-and-4.
find:
	jsr read_byte
find_d5:
	cmp #$d5
	bne find
	jsr read_byte
	cmp #$aa
	bne find_d5
	jsr read_byte
	cmp #$96
	bne find_d5
	ldx #5
field:
	jsr read_byte
	sta FIELD,x
	dex
	bpl field
	lda FIELD + 1
	sec
	rol a
	and FIELD
	cmp #TARGET
	bne find
	jsr read_byte ; the checksum
	jsr read_byte

	; Sense write protection (Q6 on, Q7 off), which writing starts from; then Q7 on with the first sync.
	lda DATA_LOAD
	lda Q7_OFF
	ldy #0
	lda #$ff
	sta Q7_ON     ; 0: the first sync byte loads
	cmp DATA_REG  ; 1-4: Q6 off, shifting
	ldx #4        ; 5-6
	bit $00       ; 7-9
sync:
	bit $00       ; 10-12
	jsr wait24    ; 13-36
	sta DATA_LOAD ; 37-40: the next sync, after ten bits
	cmp DATA_REG  ; 1-4
	dex           ; 5-6
	bne sync      ; 7-9 taken, 7-8 not
	lda BUFFER    ; 9-12
	jsr wait24    ; 13-36
write:
	sta DATA_LOAD ; 37-40 after the last sync; 29-32 after a byte
	cmp DATA_REG  ; 1-4
	iny           ; 5-6
	bne same_page ; 7-9 taken, 7-8 not
	inc PTR + 1   ; 9-13
	jmp next      ; 14-16
same_page:
	nop           ; 10-11
	nop           ; 12-13
	bit $00       ; 14-16
next:
	lda (PTR),y   ; 17-21
	beq written   ; 22-23
	nop           ; 24-25
	jmp write     ; 26-28
written:
	lda Q7_OFF
	lda DATA_REG
	lda MOTOR_OFF

	lda #$a5
	sta RAN
halt:
	jmp halt

read_byte:
	lda DATA_REG
	bpl read_byte
	rts

; 24 cycles, the call and return included.
wait24:
	nop
	nop
	nop
	nop
	nop
	nop
	rts

head:
	.byte $d5, $aa, $ad
tail:
	.byte $97, $de, $aa, $eb, $ff, 0
banner:
	.byte "BOOTED", 0
