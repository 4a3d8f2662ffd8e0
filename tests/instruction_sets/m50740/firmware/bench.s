; The executor's benchmark load: a loop of mixed instructions, such as a keyboard firmware's polling
; loop runs (loads, stores, arithmetic, bit tests and branches, a subroutine call, a port read), with
; timer 1 interrupting it every 96 cycles.

.include "m50740.inc"

.segment "CODE"

reset:
	ldx #$5f
	txs
	ldm 8, PRE12
	ldm 3, T1
	ldm $10, INTCON             ; timer 1 enabled
	cli
loop:
	ldx #$10
@inner:
	lda $20, x
	clc
	adc #$13
	sta $20, x
	eor $21
	and #$3f
	ora $22
	sta $22
	inc $23
	bbs 0, $23, @odd
	seb 3, $24
	jmp @next
@odd:
	clb 3, $24
@next:
	asl a
	rol $25
	cmp #$40
	bcc @low
	jsr subroutine
@low:
	dex
	bne @inner
	lda P2                      ; a port read, through the port handler
	sta $26
	bra loop

subroutine:
	ldy $25
	sty $27
	rts

timer1:
	pha
	inc $28
	pla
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
