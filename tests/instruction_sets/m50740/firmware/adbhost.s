; An ADB host, as the IIgs's keyboard microcontroller is one: it pulls the bus low through port 3 bit 3
; and reads it on port 2 bit 7, and times everything by counting cycles (one cycle is 1.1175 us at
; 894886 Hz). The test hands it commands through port 0 (each read takes the next byte the test posted)
; and port 1 (how many bytes are waiting); a Listen command is followed by its two data bytes.
;
; Each transaction is logged, three bytes each from LOG ($21): status (bit 0: a reply came, bit 7: a
; device asked for service), then the reply's two bytes. DONE ($20) counts transactions. The bus
; itself is driven by adbbus.inc.

.include "m50740.inc"

DONE    = $20
LOG     = $21
LOGPOS  = $40

.include "adbbus.inc"

reset:
	ldx #$5f
	txs
	ldm $00, P3                 ; release the line
	ldm $ff, P3D
	lda #$00
	sta DONE
	lda #LOG
	sta LOGPOS
idle:
	jsr take_byte
	sta CMD
	and #$0c
	cmp #$08                    ; Listen: two data bytes follow
	bne @go
	jsr take_byte
	sta DATA0
	jsr take_byte
	sta DATA1
@go:
	jsr transaction
	ldx LOGPOS
	lda RESULT
	sta $00, x
	lda RX0
	sta $01, x
	lda RX1
	sta $02, x
	inx
	inx
	inx
	stx LOGPOS
	inc DONE
	jmp idle

take_byte:
	lda P1
	beq take_byte
	lda P0
	rts


unexpected:
	bra unexpected

.segment "VECTORS"
	.word unexpected
	.word unexpected
	.word unexpected
	.word unexpected
	.word unexpected
	.word reset
