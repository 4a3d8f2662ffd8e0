; A Mockingboard exercise, the tests' own: loaded at $0800 and entered there, with NMI sent to $0803 and
; IRQ to $0806 by the test's system ROM.
;
; It sets up both 6522s (port A all outputs, port B bits 0-2 outputs), resets both AY-3-8910s through
; port B bit 2, writes registers of each generator through ORA/ORB and reads some back; then starts a
; tone on channel A of the generator CHIP names (0 or 1, set by the test before the run), the other
; left silent. Then the timers: the first 6522's timer 1 free-runs with its interrupt enabled, and each
; IRQ counts and clears it; the second's timer 1 fires once with its interrupt enabled and is never
; cleared, so NMI is held and must be taken exactly once. Then, if DISK says so, it reads the disk
; in slot 6 for ever, as a program loading while its music plays does.
;
; What the test reads back:
CHIP     = $0320 ; input: the generator to play, 0 or 1
READBACK = $0300 ; per generator n, at $0300 + 4n: tone A fine period, mixer, volume A, and register 0
                 ; after writing it through the other generator (it must be untouched)
IRQS     = $0310 ; IRQs taken (the first 6522's timer 1)
NMIS     = $0311 ; NMIs taken (the second 6522's timer 1)
DONE     = $0312 ; $5A once set up
DISK     = $0321 ; input: nonzero to go on reading the Disk II in slot 6 for ever once set up

VIA0 = $c400
VIA1 = $c480
R_ORB  = 0
R_ORA  = 1
R_DDRB = 2
R_DDRA = 3
R_T1CL = 4
R_T1CH = 5
R_ACR  = 11
R_IER  = 14

; Port B: bit 2 high to run, bits 1-0 the bus state (BDIR, BC1).
INACTIVE = $04
READ     = $05
WRITE    = $06
LATCH    = $07

.segment "CODE"
	jmp start
	jmp nmi
	jmp irq

; Latches register number X in the generator behind the 6522 at VIA0 + Y.
ay_latch:
	txa
	sta VIA0 + R_ORA,y
	lda #LATCH
	sta VIA0 + R_ORB,y
	lda #INACTIVE
	sta VIA0 + R_ORB,y
	rts

; Writes A to register X of the generator behind the 6522 at VIA0 + Y.
ay_write:
	pha
	jsr ay_latch
	pla
	sta VIA0 + R_ORA,y
	lda #WRITE
	sta VIA0 + R_ORB,y
	lda #INACTIVE
	sta VIA0 + R_ORB,y
	rts

; Answers in A register X of the generator behind the 6522 at VIA0 + Y.
ay_read:
	jsr ay_latch
	lda #$00
	sta VIA0 + R_DDRA,y
	lda #READ
	sta VIA0 + R_ORB,y
	lda VIA0 + R_ORA,y
	pha
	lda #INACTIVE
	sta VIA0 + R_ORB,y
	lda #$ff
	sta VIA0 + R_DDRA,y
	pla
	rts

start:
	sei
	cld
	ldx #$ff
	txs
	lda #0
	sta IRQS
	sta NMIS

	; Both 6522s: ports as outputs, generators through reset.
	ldy #0
	jsr setup_via
	ldy #$80
	jsr setup_via

	; Distinct values in each generator, read back.
	ldy #0
	ldx #0
	lda #$40
	jsr ay_write
	ldy #$80
	lda #$60
	jsr ay_write

	ldy #0
	jsr read_three
	ldx #0
	jsr ay_read
	sta READBACK + 3
	ldy #$80
	jsr read_three_second
	ldx #0
	jsr ay_read
	sta READBACK + 7

	; Channel A's tone on the generator CHIP names, full volume.
	ldy #0
	lda CHIP
	beq :+
	ldy #$80
:	ldx #8
	lda #$0f
	jsr ay_write

	; Timers: the first 6522's timer 1 free-running every $4000 cycles, IRQ enabled.
	lda #$40
	sta VIA0 + R_ACR
	lda #$00
	sta VIA0 + R_T1CL
	lda #$40
	sta VIA0 + R_T1CH
	lda #$c0
	sta VIA0 + R_IER
	; The second's, once after $2000 cycles, its interrupt enabled and never cleared.
	lda #$00
	sta VIA1 + R_ACR
	sta VIA1 + R_T1CL
	lda #$20
	sta VIA1 + R_T1CH
	lda #$c0
	sta VIA1 + R_IER

	lda #$5a
	sta DONE
	cli
	lda DISK
	beq halt
	lda $c0e9 ; motor on
	lda $c0ea ; drive 1
	lda $c0ee ; read
read:
	lda $c0ec
	bpl read
	bmi read
halt:
	jmp halt

setup_via:
	lda #$ff
	sta VIA0 + R_DDRA,y
	lda #$07
	sta VIA0 + R_DDRB,y
	lda #$00 ; reset
	sta VIA0 + R_ORB,y
	lda #INACTIVE
	sta VIA0 + R_ORB,y
	; Tone A only in the mixer, a fine period; volume 0 until chosen.
	ldx #7
	lda #$3e
	jsr ay_write
	ldx #0
	lda #$20
	jsr ay_write
	ldx #8
	lda #$00
	jmp ay_write

read_three:
	ldx #0
	jsr ay_read
	sta READBACK + 0
	ldx #7
	jsr ay_read
	sta READBACK + 1
	ldx #8
	jsr ay_read
	sta READBACK + 2
	rts

read_three_second:
	ldx #0
	jsr ay_read
	sta READBACK + 4
	ldx #7
	jsr ay_read
	sta READBACK + 5
	ldx #8
	jsr ay_read
	sta READBACK + 6
	rts

irq:
	pha
	lda VIA0 + R_T1CL ; clears the flag
	inc IRQS
	pla
	rti

nmi:
	inc NMIS
	rti
