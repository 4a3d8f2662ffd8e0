; Timer 1 and timer 2 count the underflows of prescaler 12, timer X those of prescaler X; each underflow
; of a timer whose interrupt is enabled is counted by its handler. The test compares the counts with
; the timers' count-down rule over a fixed run, so the set-up's cycles are fixed (data sheet counts):
;
;   cycle  0..18   stack and counters       22  timer 1        26  timer 2       30  timer X
;          34      prescaler X (written)     38  prescaler 12 (written)           then interrupts on
;
; COUNT1 ($20), COUNT2 ($21), COUNTX ($22): interrupts taken.

.include "m50740.inc"

COUNT1 = $20
COUNT2 = $21
COUNTX = $22

; Reload values, which the test repeats.
PRE12_RELOAD = 7
T1_RELOAD    = 4
T2_RELOAD    = 9
PREX_RELOAD  = 5
TX_RELOAD    = 11

.segment "CODE"

reset:
	ldx #$5f                ; 2
	txs                     ; 2
	lda #$00                ; 2
	sta COUNT1              ; 4
	sta COUNT2              ; 4
	sta COUNTX              ; 4: 18
	ldm T1_RELOAD, T1       ; 22
	ldm T2_RELOAD, T2       ; 26
	ldm TX_RELOAD, TX       ; 30
	ldm PREX_RELOAD, PREX   ; 34
	ldm PRE12_RELOAD, PRE12 ; 38
	ldm $14, INTCON         ; timer 1 and timer 2 enabled
	ldm $40, TIMCON         ; timer X enabled, counting
	cli
idle:
	bra idle

timer1:
	inc COUNT1
	rti
timer2:
	inc COUNT2
	rti
timerx:
	inc COUNTX
	rti
unexpected:
	bra unexpected

.segment "VECTORS"
	.word unexpected        ; external interrupt and BRK
	.word timer2
	.word timer1
	.word timerx
	.word unexpected
	.word reset
