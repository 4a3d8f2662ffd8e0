; A drive ROM busy from the moment it is switched on, for longer than the computer takes to start: motor on
; and LED lit through sixteen passes of a loop of some 330,000 cycles (about five and a quarter seconds), then
; both off, and nothing more but a loop that counts at 0x40-0x41. 0x42 becomes 1 when the motor goes off.

DRIVE_B     = $1C00
DRIVE_DDRB  = $1C02

        .segment "CODE"
reset:  sei
        cld
        ldx #$ff
        txs
        lda #$00
        ldx #$00
clear:  sta $00,x
        dex
        bne clear

        lda #$6f                ; the port's outputs reach the mechanism as ORB is written
        sta DRIVE_DDRB
        lda #$6c                ; motor on, LED lit, speed zone 3
        sta DRIVE_B

        lda #16
        sta $43
pass:   ldy #$00                ; 256 x (256 x 5 + 5) cycles
outer:  ldx #$00
inner:  dex
        bne inner
        dey
        bne outer
        dec $43
        bne pass

        lda #$60                ; motor off, LED out
        sta DRIVE_B
        lda #1
        sta $42

idle:   inc $40
        bne idle
        inc $41
        jmp idle

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
