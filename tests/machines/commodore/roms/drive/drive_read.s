; A drive ROM that reads the first sector it meets on track 18 through the head electronics: it steps
; from track 1 to track 18, selects the track's speed zone, waits for a sync mark followed by a header
; block (its first GCR byte is 0x52), stores the header's ten GCR bytes at 0x0200, waits for the next
; sync and stores the data block's 325 GCR bytes at 0x0300. It then writes 0xA5 to 0x0010 and stops.
; First it records what a few unmapped addresses and the device-number bits read, at 0x0020-0x0023.
; Bytes are taken as the processor sees them on the real drive: BVC waits for byte ready on SO.

DRIVE_B    = $1C00
DRIVE_A    = $1C01
DRIVE_DDRB = $1C02
DRIVE_DDRA = $1C03
DRIVE_PCR  = $1C0C
SERIAL_B   = $1800
SERIAL_DDRB = $1802

        .segment "CODE"
reset:  sei
        cld
        ldx #$ff
        txs
        lda $1810               ; neither VIA is mirrored above its sixteen registers
        sta $20
        lda $1c10
        sta $21
        lda $0800               ; nor is the RAM
        sta $22
        lda SERIAL_B            ; the device-number jumpers
        and #$60
        sta $23
        lda #$00
        sta SERIAL_B
        lda #$1a                ; DATA out, CLOCK out and ATN acknowledge drive the bus
        sta SERIAL_DDRB
        lda #$0c                ; motor on, LED lit, stepper phase 0, speed zone 0
        sta DRIVE_B
        lda #$6f
        sta DRIVE_DDRB
        lda #$00
        sta DRIVE_DDRA
        lda #$ee                ; CA2 high: byte ready enabled; CB2 high: reading
        sta DRIVE_PCR

        ldx #34                 ; seventeen tracks in, two half-tracks each
step:   lda DRIVE_B
        clc
        adc #1
        and #$03
        sta $00
        lda DRIVE_B
        and #$fc
        ora $00
        sta DRIVE_B
        dex
        bne step

        lda DRIVE_B             ; tracks 18 to 24 are zone 2
        and #$9f
        ora #$40
        sta DRIVE_B

header: jsr sync
        clv
        bvc *
        lda DRIVE_A
        clv
        cmp #$52
        bne header
        sta $0200
        ldy #1
hbyte:  bvc *
        lda DRIVE_A
        clv
        sta $0200,y
        iny
        cpy #10
        bne hbyte

        jsr sync
        clv
        ldy #0
dbyte:  bvc *
        lda DRIVE_A
        clv
        sta $0300,y
        iny
        bne dbyte
dbyte2: bvc *
        lda DRIVE_A
        clv
        sta $0400,y
        iny
        cpy #69                 ; 325 - 256
        bne dbyte2

        lda #$a5
        sta $10
done:   jmp done

; Waits for a sync mark (port B bit 7 low) and then for its end.
sync:   bit DRIVE_B
        bmi sync
sync2:  bit DRIVE_B
        bpl sync2
        rts

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
