; A drive ROM that keeps every part of the drive busy at once, leaving a record in RAM of when each thing
; happened as its own main loop counts: the serial VIA's timer 1 free-running and CA1 (ATN from the host)
; interrupting, the drive VIA's timer 2 restarted from each of its interrupts, and the head reading with
; byte ready enabled while the main loop copies port A and port B and counts the bytes its BVC sees. Every
; 64th timer 2 interrupt turns the motor off, or back on, so the head also stops and starts again.
;
; RAM: 0x40-0x41 the main loop's count; 0x42 port A and 0x43 port B as last read; 0x44-0x45 the bytes
; seen by BVC; 0x50-0x51 the timer 1 interrupts, 0x52 the CA1 ones, 0x54-0x55 the timer 2 ones; a log of the last 256 interrupts
; in three tables, at 0x0200 the source (1 timer 1, 2 CA1, 3 timer 2), at 0x0300 the main count's low byte
; and at 0x0400 the source's timer's low counter byte as the handler read it; 0x53 the log's next entry.

SERIAL_B    = $1800
SERIAL_A    = $1801
SERIAL_T1CL = $1804
SERIAL_T1LL = $1806
SERIAL_T1LH = $1807
SERIAL_ACR  = $180B
SERIAL_PCR  = $180C
SERIAL_IFR  = $180D
SERIAL_IER  = $180E
DRIVE_B     = $1C00
DRIVE_A     = $1C01
DRIVE_DDRB  = $1C02
DRIVE_DDRA  = $1C03
DRIVE_T2CL  = $1C08
DRIVE_T2CH  = $1C09
DRIVE_PCR   = $1C0C
DRIVE_IFR   = $1C0D
DRIVE_IER   = $1C0E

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
        lda #$6c                ; motor on, LED lit, speed zone 3 (tracks 1 to 17)
        sta DRIVE_B
        lda #$00
        sta DRIVE_DDRA
        lda #$ee                ; CA2 high: byte ready enabled; CB2 high: reading
        sta DRIVE_PCR
        lda #$a0                ; timer 2 interrupts
        sta DRIVE_IER
        jsr restart_t2

        lda #$40                ; timer 1 free-running
        sta SERIAL_ACR
        lda #$01                ; CA1 on its rising edge: ATN asserted
        sta SERIAL_PCR
        lda #$23
        sta SERIAL_T1LL
        lda #$01
        sta SERIAL_T1LH
        sta $1805               ; T1C-H: start it
        lda #$c2                ; timer 1 and CA1 interrupts
        sta SERIAL_IER
        cli

main:   inc $40
        bne same
        inc $41
same:   lda DRIVE_A
        sta $42
        lda DRIVE_B
        sta $43
        bvc main
        clv
        inc $44
        bne main
        inc $45
        jmp main

restart_t2:
        lda #$77
        sta DRIVE_T2CL
        lda #$07
        sta DRIVE_T2CH
        rts

; Logs source A with the main count and timer byte Y.
log:    ldx $53
        sta $0200,x
        lda $40
        sta $0300,x
        tya
        sta $0400,x
        inc $53
        rts

irq:    pha
        txa
        pha
        tya
        pha
        lda SERIAL_IFR
        and #$40
        beq not_t1
        ldy SERIAL_T1CL         ; reading it also clears the flag
        inc $50
        bne t1_counted
        inc $51
t1_counted:
        lda #1
        jsr log
not_t1: lda SERIAL_IFR
        and #$02
        beq not_ca1
        ldy SERIAL_A            ; clears the flag
        ldy SERIAL_T1CL
        inc $52
        lda #2
        jsr log
not_ca1:
        lda DRIVE_IFR
        and #$20
        beq not_t2
        ldy DRIVE_T2CL          ; clears the flag
        inc $54
        bne t2_counted
        inc $55
t2_counted:
        lda #3
        jsr log
        jsr restart_t2
        lda $54
        and #$3f
        bne not_t2
        lda DRIVE_B
        eor #$04
        sta DRIVE_B
not_t2: pla
        tay
        pla
        tax
        pla
nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
