; A stand-in boot ROM for the Oric's WD1770-family disk interfaces, assembled once per interface with
; MICRODISC, JASMIN or BD500 defined. From the processor's reset it selects drive 0, side 0, restores the
; head to track 0, seeks track 2 and reads sector 5 into $0400..$04FF, watching the transfer through
; whatever the interface offers: the Microdisc's DRQ and INTRQ status bytes, the BD-500's status port, or
; the controller's own status register on the Jasmin, whose DRQ is wired to IRQ (masked here).
;
; What it leaves in RAM:
;   $0400-$04FF  the sector
;   $0500        the controller's status after the read
;   $0501        bytes transferred (mod 256; 0 after a whole sector)
;   $0502        the track register after the seek
;   $0503        $AA once done

.if .defined(MICRODISC)
WD       = $0310
CONTROL  = $0314            ; write: the control register; read: INTRQ in bit 7, active low
DRQ      = $0318            ; DRQ in bit 7, active low
.elseif .defined(JASMIN)
WD       = $03F4
SIDE     = $03F8
OVERLAY  = $03FA
DRIVE0   = $03FC
.elseif .defined(BD500)
WD       = $0320
STATUS   = $0312            ; DRQ in bit 7, INTRQ in bit 6
SELECT   = $031A
.endif

WD_COMMAND = WD
WD_STATUS  = WD
WD_TRACK   = WD + 1
WD_SECTOR  = WD + 2
WD_DATA    = WD + 3

SECTOR   = $0400
RESULT   = $0500

.segment "CODE"

reset:
	sei
	cld
	ldx #$ff
	txs

.if .defined(MICRODISC)
	lda #$00                ; drive 0, side 0, double density, interrupts off, this ROM paged in
	sta CONTROL
.elseif .defined(JASMIN)
	lda #0
	sta SIDE
	sta OVERLAY
	lda #1
	sta DRIVE0
.elseif .defined(BD500)
	lda #$20                ; drive 0
	sta SELECT
.endif

	lda WD_STATUS           ; the status, as a driver reads it first
	lda #$00                ; restore
	jsr command
	lda #2
	sta WD_DATA
	lda #$10                ; seek to the track in the data register
	jsr command
	lda WD_TRACK
	sta RESULT + 2

	lda #5
	sta WD_SECTOR
	ldy #0
	lda #$80                ; read sector
	sta WD_COMMAND
	jsr settle

	; The transfer: a byte every 32 microseconds in double density, so the loop stays short.
.if .defined(MICRODISC)
@wait:
	lda DRQ
	bpl @byte
	lda CONTROL
	bmi @wait
	jmp @done
.elseif .defined(JASMIN)
@wait:
	lda WD_STATUS
	and #$03                ; DRQ, busy
	beq @done
	and #$02
	beq @wait
.elseif .defined(BD500)
@wait:
	lda STATUS
	bmi @byte
	and #$40
	beq @wait
	jmp @done
.endif
@byte:
	lda WD_DATA
	sta SECTOR, y
	iny
	jmp @wait
@done:
	sty RESULT + 1
	lda WD_STATUS
	sta RESULT
	lda #$aa
	sta RESULT + 3
@halt:
	jmp @halt

; Issues the command in A and waits for its end.
command:
	sta WD_COMMAND
	jsr settle
@busy:
.if .defined(MICRODISC)
	lda CONTROL
	bmi @busy
	lda WD_STATUS
.elseif .defined(BD500)
	lda STATUS
	and #$40
	beq @busy
	lda WD_STATUS
.else
	lda WD_STATUS
	and #$01
	bne @busy
.endif
	rts

; The controller sets busy a few microseconds after a command is written.
settle:
	ldx #8
@loop:
	dex
	bne @loop
	rts

nmi:
irq:
	rti

.segment "VECTORS"
	.word nmi, reset, irq
