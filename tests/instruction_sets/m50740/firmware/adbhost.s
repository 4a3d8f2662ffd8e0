; An ADB host, as the IIgs's keyboard microcontroller is one: it pulls the bus low through port 3 bit 3
; and reads it on port 2 bit 7, and times everything by counting cycles (one cycle is 1.1175 us at
; 894886 Hz). The test hands it commands through port 0 (each read takes the next byte the test posted)
; and port 1 (how many bytes are waiting); a Listen command is followed by its two data bytes.
;
; Each transaction is logged, three bytes each from LOG ($21): status (bit 0: a reply came, bit 7: a
; device asked for service), then the reply's two bytes. DONE ($20) counts transactions.
;
; Pulse lengths (low time = the cycles from the instruction that pulls the line to the one that
; releases it): attention 725 cycles (810 us), a 1 bit 35 (39 us), a 0 bit 59 (66 us), each bit cell
; about 100 us.

.include "m50740.inc"

DONE    = $20
LOG     = $21
LOGPOS  = $40
CMD     = $41
DATA0   = $42
DATA1   = $43
RX0     = $44
RX1     = $45
RESULT  = $46
BITS    = $47
COUNT   = $48
STARTED = $49                   ; the reply's start bit has been seen already

LINE = 7                        ; port 2: the line, 1 = high
PULL = 3                        ; port 3: 1 pulls the line low

.segment "CODE"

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

transaction:
	lda #$00
	sta RESULT
	sta RX0
	sta RX1

	seb PULL, P3                ; attention
	ldx #118
	jsr delay
	clb PULL, P3
	ldx #10                     ; sync
	jsr delay

	lda CMD
	jsr send_byte

	; The stop bit. A device that wants service holds the line low past its end for well over 100 us;
	; a shorter low is the start bit of a reply that came early.
	seb PULL, P3
	ldx #7
	jsr delay
	clb PULL, P3
	lda #0
	sta STARTED
	ldy #0
@low:
	iny
	beq @request                ; held low for good: as good as a request
	bbc LINE, P2, @low          ; 9 cycles a poll
	cpy #2
	bcc @released               ; high at once
	cpy #10
	bcs @request
	inc STARTED
	bne @released
@request:
	seb 7, RESULT
@released:
	lda CMD
	and #$0c
	cmp #$0c
	beq receive
	cmp #$08
	beq @listen
	rts
@listen:
	ldx #25                     ; the stop-to-start time
	jsr delay
	jsr send_1                  ; start bit
	lda DATA0
	jsr send_byte
	lda DATA1
	jsr send_byte
	jmp send_0                  ; stop bit

; A Talk's reply: a start bit, 16 data bits, a stop bit. Long (0) pulses are shifted in as 1s.
receive:
	lda STARTED
	bne @started
	ldx #45                     ; about 550 us for the reply to start
	jsr receive_bit
	cpy #0
	beq @none
@started:
	lda #16
	sta COUNT
@bit:
	ldx #20
	jsr receive_bit
	rol RX1
	rol RX0
	dec COUNT
	bne @bit
	com RX0
	com RX1
	seb 0, RESULT
	ldx #20                     ; the stop bit
	jmp receive_bit
@none:
	rts

; Waits up to X 12 us polls for the line to fall, then counts 10 us polls until it rises again:
; Y = 0 if it never fell; C set for a long pulse, a 0 bit. The count starts at once, as a 0 bit's 66 us
; leave little room after the time taken to see the line fall.
receive_bit:
@wait:
	bbc LINE, P2, @fell         ; 5 (7 taken)
	dex
	bne @wait
	ldy #0
	beq @done
@fell:
	ldy #1
@low:
	iny
	bbc LINE, P2, @low          ; 9 cycles a poll
@done:
	cpy #6
	rts

send_byte:
	sta BITS
	lda #8
	sta COUNT
@next:
	asl BITS
	bcc @zero
	jsr send_1
	jmp @sent
@zero:
	jsr send_0
@sent:
	dec COUNT
	bne @next
	rts

; Each bit polls the line once as it releases it, as a host checking for a collision would; that is
; also what lets the devices see time pass.
send_1:
	seb PULL, P3
	ldx #3                      ; 2 + 28 + 5: 35 cycles low
	jsr delay
	clb PULL, P3
	bbs LINE, P2, @high
@high:
	ldx #8
	jmp delay
send_0:
	seb PULL, P3
	ldx #7                      ; 2 + 52 + 5: 59 cycles low
	jsr delay
	clb PULL, P3
	bbs LINE, P2, @high
@high:
	ldx #3
	jmp delay

; 6X + 10 cycles, the JSR included.
delay:
	dex
	bne delay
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
