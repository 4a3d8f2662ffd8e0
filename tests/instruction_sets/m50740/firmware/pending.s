; A timer request raised while interrupts are masked stays pending and is taken once they are unmasked.
;
; BEFORE ($20): the handler's count when the request was seen latched (must be 0)
; AFTER  ($21): the count after CLI (must be 1)     LATCHED ($22): INTCON as the request was seen
; INSIDE ($23): I as the handler saw it (P AND 4)   RESUMED ($24): $77 once the interrupted code resumes

.include "m50740.inc"

COUNT   = $10
BEFORE  = $20
AFTER   = $21
LATCHED = $22
INSIDE  = $23
RESUMED = $24

.segment "CODE"

reset:
	ldx #$5f
	txs
	lda #$00
	sta COUNT
	sta RESUMED
	ldm $10, INTCON         ; timer 1 enabled; I is still set from reset
	ldm 3, PRE12
	ldm 2, T1
wait:
	bbc 5, INTCON, wait     ; until timer 1's request is latched
	lda INTCON
	sta LATCHED
	lda COUNT
	sta BEFORE
	cli
	nop                     ; the interrupt is taken at an instruction boundary after CLI
	lda COUNT
	sta AFTER
	lda #$77
	sta RESUMED
done:
	bra done

timer1:
	php
	pla
	and #$04
	sta INSIDE
	inc COUNT
	ldm $00, INTCON         ; no more timer interrupts
	rti

unexpected:
	bra unexpected

.segment "VECTORS"
	.word unexpected
	.word unexpected
	.word timer1
	.word unexpected
	.word unexpected
	.word reset
