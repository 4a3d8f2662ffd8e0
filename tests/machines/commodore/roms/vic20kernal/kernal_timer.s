; A Vic-20 kernel whose processor leaves both VIAs alone while the keyboard VIA's timer 1 runs free and
; interrupts (on IRQ): its main loop only counts in RAM, so nothing but the timer itself can bring the VIAs
; up to date, and the interrupt has to reach the processor in the cycle the timer expires.
;
; RAM: 0x40-0x41 the main loop's count; 0x42 the log's next entry; 0x43-0x44 the interrupts taken; at
; 0x0200 a log of the last 256 interrupts: timer 1's low counter byte as the handler read it.

TIMER_T1CL  = $9124
TIMER_T1CH  = $9125
TIMER_T1LL  = $9126
TIMER_T1LH  = $9127
TIMER_ACR   = $912B
TIMER_IER   = $912E

        .segment "CODE"
        .org $E000
reset:  sei
        cld
        ldx #$ff
        txs
        lda #$00
        ldx #$00
clear:  sta $00,x
        sta $0200,x
        dex
        bne clear

        lda #$40                ; timer 1 free-running, from 0x0420: an interrupt every 1,058 cycles
        sta TIMER_ACR
        lda #$20
        sta TIMER_T1LL
        lda #$04
        sta TIMER_T1LH
        sta TIMER_T1CH         ; start it
        lda #$c0                ; timer 1 interrupts
        sta TIMER_IER
        cli

main:   inc $40
        bne main
        inc $41
        jmp main

; The main loop keeps nothing in X.
irq:    pha
        lda TIMER_T1CL         ; reading it also clears the flag
        ldx $42
        sta $0200,x
        inc $42
        inc $43
        bne counted
        inc $44
counted:
        pla
nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
