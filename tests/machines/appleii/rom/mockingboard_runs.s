; The Mockingboard's 6522s kept busy, the tests' own: loaded at $0800 and entered there, with NMI sent to
; $0803 and IRQ to $0806 by the test's system ROM. Everything the processor learns of the two chips is
; kept in RAM, so that two runs which saw the 6522s alike leave the same memory.
;
; The first 6522 (IRQ): timer 1 running free with PB7 toggling, its latch changed now and then while it
; runs; timer 2 one-shot, restarted from its interrupt with a new count each time; the shift register
; shifting out under phase 2, restarted by the main loop; CA2 and CB2 pulsing on port accesses. The
; second 6522 (NMI): timer 1 one-shot, restarted from its interrupt with a new count, each restart
; clearing the flag so that the next expiry is a fresh edge; the shift register shifting out under timer
; 2, restarted by the main loop whenever its flag is seen. The main loop waits a varying time, then reads
; counters, flags, port B and the shift registers into a ring, so that they are looked at after every
; number of quiet cycles; reading the first 6522's timer 1 low byte there clears its flag, sometimes
; just before the processor would have taken the interrupt.
;
; What the test reads back:
LOOPS  = $10   ; main loop passes, two bytes
IRQS   = $12   ; IRQs taken, two bytes
NMIS   = $14   ; NMIs taken, two bytes
IRQLOG = $0c00 ; per IRQ, four bytes: IFR, timer 1 low, timer 1 high, timer 2 high of the first 6522
NMILOG = $0d00 ; per NMI, four bytes: IFR, timer 1 low, timer 1 high of the second, timer 1 high of the first
RING   = $1000 ; the main loop's reads, $1000..$2FFF, wrapping

PTR    = $00 ; the main loop's place in the ring
DELAY  = $02
T2NEXT = $03
T1NEXT = $04
IRQX   = $05
NMIX   = $06
SAVEX  = $07
IRQSAVE = $08

VIA0 = $c400
VIA1 = $c480
R_ORB  = 0
R_T1CL = 4
R_T1CH = 5
R_T1LL = 6
R_T1LH = 7
R_T2CL = 8
R_T2CH = 9
R_SR   = 10
R_ACR  = 11
R_PCR  = 12
R_IFR  = 13
R_IER  = 14

.segment "CODE"
	jmp start
	jmp nmi
	jmp irq

start:
	sei
	cld
	ldx #$ff
	txs
	lda #0
	ldx #$1f
clear:
	sta $00,x
	dex
	bpl clear
	lda #<RING
	sta PTR
	lda #>RING
	sta PTR + 1

	; The first 6522: PB7 under timer 1, free-running; timer 2 one-shot; SR out under phase 2;
	; CA2 and CB2 pulse outputs.
	lda #$07
	sta VIA0 + 2 ; DDRB
	lda #$04
	sta VIA0 + R_ORB ; generator out of reset, bus inactive
	lda #$d8
	sta VIA0 + R_ACR
	lda #$aa
	sta VIA0 + R_PCR
	lda #$35
	sta VIA0 + R_T1CL
	lda #$01
	sta VIA0 + R_T1CH
	lda #$90
	sta VIA0 + R_T2CL
	lda #$01
	sta VIA0 + R_T2CH
	lda #$e0
	sta VIA0 + R_IER
	lda #$5a
	sta VIA0 + R_SR

	; The second: timer 1 one-shot; SR out under timer 2, which then counts with a low latch of 7.
	lda #$14
	sta VIA1 + R_ACR
	lda #$07
	sta VIA1 + R_T2CL
	lda #$00
	sta VIA1 + R_T2CH
	lda #$c3
	sta VIA1 + R_SR
	lda #$77
	sta VIA1 + R_T1CL
	lda #$02
	sta VIA1 + R_T1CH
	lda #$c0
	sta VIA1 + R_IER
	cli

loop:
	inc LOOPS
	bne :+
	inc LOOPS + 1
:	lda DELAY
	clc
	adc #$1d
	sta DELAY
	and #$3f
	tax
	inx
wait:
	dex
	bne wait

	ldy #0
	lda VIA0 + R_T1CH
	jsr log
	lda VIA0 + R_T1CL
	jsr log
	lda VIA0 + R_T2CH
	jsr log
	lda VIA0 + R_IFR
	jsr log
	lda VIA0 + R_ORB
	jsr log
	lda VIA0 + R_SR
	jsr log
	lda VIA1 + R_T1CL
	jsr log
	lda VIA1 + R_T1CH
	jsr log
	lda VIA1 + R_T2CH
	jsr log
	lda VIA1 + R_IFR
	jsr log
	sta SAVEX
	lda VIA1 + R_SR
	jsr log

	; The second's SR once it has finished; the first's every pass.
	lda SAVEX
	and #$04
	beq :+
	lda LOOPS
	sta VIA1 + R_SR
:	lda LOOPS
	eor #$a5
	sta VIA0 + R_SR

	; Every sixteenth pass a new latch for the first's free-running timer 1, taken at its next reload.
	lda LOOPS
	and #$0f
	bne :+
	lda LOOPS
	sta VIA0 + R_T1LL
	and #$01
	ora #$01
	sta VIA0 + R_T1LH
:
	; The ring's pointer, wrapping from $3000 to $1000.
	tya
	clc
	adc PTR
	sta PTR
	bcc :+
	inc PTR + 1
	lda PTR + 1
	cmp #$30
	bne :+
	lda #>RING
	sta PTR + 1
:	jmp loop

log:
	sta (PTR),y
	iny
	rts

irq:
	pha
	stx IRQSAVE
	ldx IRQX
	lda VIA0 + R_IFR
	sta IRQLOG,x
	lda VIA0 + R_T1CL ; clears timer 1's flag
	sta IRQLOG + 1,x
	lda VIA0 + R_T1CH
	sta IRQLOG + 2,x
	lda VIA0 + R_T2CH
	sta IRQLOG + 3,x
	lda IRQLOG,x
	and #$20
	beq :+
	; Timer 2 again, with a new count: writing its high byte clears its flag.
	lda T2NEXT
	clc
	adc #$53
	sta T2NEXT
	sta VIA0 + R_T2CL
	lda #$01
	sta VIA0 + R_T2CH
:	inx
	inx
	inx
	inx
	stx IRQX
	inc IRQS
	bne :+
	inc IRQS + 1
:	ldx IRQSAVE
	pla
	rti

nmi:
	pha
	txa
	pha
	ldx NMIX
	lda VIA1 + R_IFR
	sta NMILOG,x
	lda VIA1 + R_T1CL ; clears timer 1's flag, and so lowers NMI
	sta NMILOG + 1,x
	lda VIA1 + R_T1CH
	sta NMILOG + 2,x
	lda VIA0 + R_T1CH
	sta NMILOG + 3,x
	; Timer 1 again, one-shot, with a new count.
	lda T1NEXT
	clc
	adc #$6b
	sta T1NEXT
	sta VIA1 + R_T1CL
	lda #$02
	sta VIA1 + R_T1CH
	inx
	inx
	inx
	inx
	stx NMIX
	inc NMIS
	bne :+
	inc NMIS + 1
:	pla
	tax
	pla
	rti
