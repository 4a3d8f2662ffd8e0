; A SCSI card ROM, the tests' own (16 KB; the slot's page shows its first 256 bytes at $C700). Entered at
; $C700, it drives the card's 5380 to read block 0 of the disk at SCSI ID 6 into $2000..$21FF: arbitration
; and selection by hand, the command, status and message bytes by programmed I/O, the data by
; pseudo-DMA through $C0F8 as the card's $C0FE reports the 5380's DMA request. Each 1 KB bank of the ROM
; begins with its own number, for the banking checks.
;
; What the test reads back:
STATUS  = $0300 ; the command's status byte
MESSAGE = $0301 ; the closing message byte
DONE    = $0302 ; $5A once the bus is free again
BLOCK   = $2000

NCR      = $c0f0
DATA     = NCR + 0 ; current data / output data
ICR      = NCR + 1 ; initiator command
MODE     = NCR + 2
TCR      = NCR + 3 ; target command
BUS      = NCR + 4 ; bus status
START_RX = NCR + 7 ; start DMA initiator receive
PDMA     = NCR + 8
DRQ      = NCR + 14

PTR = $06
CMD = $08 ; index of the next command byte

BSY = $40
REQ = $20

.segment "CODE"
	jmp start
start:
	lda #0
	sta CMD
	sta DONE
	sta PTR
	lda #>BLOCK
	sta PTR + 1

	; Arbitrate with ID 7, then select ID 6.
:	lda BUS
	and #BSY
	bne :-
	lda #$c0
	sta DATA
	lda #$01
	sta MODE
	lda #$09 ; data bus and BSY
	sta ICR
	nop
	nop
	nop
	nop
	lda #$0d ; and SEL
	sta ICR
	lda #$00
	sta MODE
	lda #$05 ; drop BSY, keep SEL
	sta ICR
:	lda BUS
	and #BSY
	beq :-
	lda #$00
	sta ICR

	; Each phase as the target asks for it.
phase:
	lda BUS
	tax
	and #BSY
	beq finished
	txa
	and #REQ
	beq phase
	txa
	lsr
	lsr
	and #7
	sta TCR
	cmp #2
	beq command
	cmp #1
	beq data_in
	cmp #3
	beq status
	jsr receive ; message in
	sta MESSAGE
	jmp phase
status:
	jsr receive
	sta STATUS
	jmp phase
command:
	ldx CMD
	lda read_block_0,x
	inx
	stx CMD
	sta DATA
	lda #$01 ; data bus
	sta ICR
	lda #$11 ; and ACK
	sta ICR
	jsr await_no_req
	jmp phase

data_in:
	lda #$02
	sta MODE
	sta START_RX
	ldx #2 ; pages
	ldy #0
:	bit DRQ
	bpl :-
	lda PDMA
	sta (PTR),y
	iny
	bne :-
	inc PTR + 1
	dex
	bne :-
:	lda NCR + 5 ; bus and status: wait for the last ACK to end
	and #$01
	bne :-
	lda #$00
	sta MODE
	jmp phase

finished:
	lda #$5a
	sta DONE
halt:
	jmp halt

receive:
	lda DATA
	pha
	lda #$10 ; ACK
	sta ICR
	jsr await_no_req
	pla
	rts

await_no_req:
:	lda BUS
	and #REQ
	bne :-
	lda #$00
	sta ICR
	rts

read_block_0:
	.byte $08, $00, $00, $00, $01, $00 ; READ(6): block 0, one block

; Banks 1..15 of the ROM, each starting with its number.
.segment "BANKS"
.repeat 15, bank
	.byte bank + 1
	.res 1023, $ff
.endrepeat
