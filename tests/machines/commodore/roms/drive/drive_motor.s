; A drive ROM that does what the DOS does around a job: motor on and LED lit, the head read for a while
; (the bytes its BVC sees counted at 0x40-0x41), then motor off and LED out, and nothing more but a loop
; that counts at 0x42-0x43. 0x44 becomes 1 when the motor goes off.

DRIVE_B     = $1C00
DRIVE_A     = $1C01
DRIVE_DDRB  = $1C02
DRIVE_DDRA  = $1C03
DRIVE_PCR   = $1C0C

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

        lda #$60                ; motor off, LED out, speed zone 3
        sta DRIVE_B
        lda #$6f
        sta DRIVE_DDRB
        lda #$00
        sta DRIVE_DDRA
        lda #$ee                ; byte ready enabled, reading
        sta DRIVE_PCR

        lda DRIVE_B             ; the job: motor on, LED lit
        ora #$0c
        sta DRIVE_B
        clv
job:    bvc job
        clv
        lda DRIVE_A
        inc $40
        bne job
        inc $41
        lda $41
        cmp #8                  ; 2,048 bytes: about 60,000 cycles
        bne job

        lda DRIVE_B             ; done: motor off, LED out
        and #<~$0c
        sta DRIVE_B
        lda #1
        sta $44

idle:   inc $42
        bne idle
        inc $43
        jmp idle

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
