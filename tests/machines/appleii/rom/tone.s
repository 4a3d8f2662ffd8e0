; A boot sector for the tests' Mockingboard disk: loaded at $0800 by the boot ROM and run from $0801.
;
; It sets up both 6522s of the Mockingboard in slot 4 (port A all outputs, port B bits 0-2), takes both
; AY-3-8910s through reset, and starts a tone on channel A of the first alone, at full volume: a sound
; heard on the left channel only. Then it waits for ever.

VIA0  = $c400
R_ORB  = 0
R_ORA  = 1
R_DDRB = 2
R_DDRA = 3

; Port B: bit 2 high to run, bits 1-0 the bus state (BDIR, BC1).
INACTIVE = $04
WRITE    = $06
LATCH    = $07

.segment "CODE"
	.byte 1 ; sectors to load

	ldy #0
	jsr setup
	ldy #$80
	jsr setup
	ldy #0
	ldx #7 ; mixer: tone A alone
	lda #$3e
	jsr ay_write
	ldx #0 ; tone A's fine period
	lda #$40
	jsr ay_write
	ldx #8 ; channel A at full volume
	lda #$0f
	jsr ay_write
halt:
	jmp halt

; The 6522 at VIA0 + Y: ports as outputs, its generator through reset.
setup:
	lda #$ff
	sta VIA0 + R_DDRA,y
	lda #$07
	sta VIA0 + R_DDRB,y
	lda #$00
	sta VIA0 + R_ORB,y
	lda #INACTIVE
	sta VIA0 + R_ORB,y
	rts

; Writes A to register X of the generator behind the 6522 at VIA0 + Y.
ay_write:
	pha
	txa
	sta VIA0 + R_ORA,y
	lda #LATCH
	sta VIA0 + R_ORB,y
	lda #INACTIVE
	sta VIA0 + R_ORB,y
	pla
	sta VIA0 + R_ORA,y
	lda #WRITE
	sta VIA0 + R_ORB,y
	lda #INACTIVE
	sta VIA0 + R_ORB,y
	rts
