; A Vic-20 kernel that times the cassette's waves as the real kernel meets them: the motor runs (the user-port
; VIA's CA2 low) and each falling edge of the read line on the keyboard VIA's CA1 interrupts; the handler reads
; the keyboard VIA's timer 2, left counting down from 0xFFFF and on through zero for ever, so that the time
; between two edges is the difference of two readings. The main loop is a JMP to itself, so that every
; interrupt is taken within the same three cycles of its edge.
;
; RAM: 0x40 the log's next entry; the log of the first 255 edges, timer 2's low byte at 0x0200 and its high
; byte at 0x0300, the high byte read four cycles after the low.

USER_PCR    = $911C
KEY_A       = $9121
KEY_T2CL    = $9128
KEY_T2CH    = $9129
KEY_ACR     = $912B
KEY_PCR     = $912C
KEY_IFR     = $912D
KEY_IER     = $912E

        .segment "CODE"
        .org $E000
reset:  sei
        cld
        ldx #$ff
        txs
        lda #$00
        sta $40

        lda #$7f                ; no interrupts from either VIA but CA1's, below
        sta KEY_IER
        sta $911E
        lda #$00                ; timer 2 counts the clock
        sta KEY_ACR
        lda #$ee                ; CA1 on its falling edge; CA2 and CB2 held high
        sta KEY_PCR
        lda #$ff
        sta KEY_T2CL
        sta KEY_T2CH            ; start it
        lda KEY_A               ; no edge yet
        lda #$82                ; CA1 interrupts
        sta KEY_IER
        lda #$0c                ; CA2 low: the cassette motor runs
        sta USER_PCR
        cli

main:   jmp main

irq:    lda KEY_T2CL
        ldy KEY_T2CH
        ldx $40
        cpx #$ff
        beq full
        sta $0200,x
        tya
        sta $0300,x
        inc $40
full:   lda KEY_A               ; reading port A clears CA1's flag
nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
