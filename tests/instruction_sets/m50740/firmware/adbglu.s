; A stand-in for the IIgs's keyboard microcontroller firmware, as far as the ADB GLU needs one: it polls
; the keyboard (address 2) and the mouse (address 3) with Talk 0 over the bus and hands what they answer
; to the GLU's register file, the way the GLU expects its microcontroller to: the register number with
; the strobe (bit 4) on port 2, the byte on port 0 driven as an output, then the strobe dropped.
;
; The keyboard's first reply byte goes to register 0 (keyboard data); the mouse's X byte to register 2
; and its Y byte (with the button in bit 7) to register 3. POLLS ($20) counts complete rounds.

.include "m50740.inc"

POLLS   = $20

.include "adbbus.inc"

reset:
	ldx #$5f
	txs
	ldm $00, P3                 ; release the line
	ldm $ff, P3D
	ldm $00, P2                 ; strobe low
	ldm $1f, P2D                ; register number and strobe out; the line (bit 7) in
	ldm $00, P0D
	lda #$00
	sta POLLS
poll:
	jsr pause
	lda #$2c                    ; Talk 0, address 2: the keyboard
	sta CMD
	jsr transaction
	bbc 0, RESULT, @mouse
	lda RX0
	ldx #0
	jsr write_register
@mouse:
	jsr pause
	lda #$3c                    ; Talk 0, address 3: the mouse
	sta CMD
	jsr transaction
	bbc 0, RESULT, @done
	lda RX1
	ldx #2
	jsr write_register
	lda RX0
	ldx #3
	jsr write_register
@done:
	inc POLLS
	jmp poll

; A rest between transactions, as a real host leaves: about 300 us with the line idle.
pause:
	ldx #45
	jmp delay

; Stores A in GLU register X.
write_register:
	ldm $ff, P0D
	sta P0
	txa
	ora #$10
	sta P2                      ; select, strobe up
	stx P2                      ; strobe down: the byte moves
	ldm $00, P0D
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
