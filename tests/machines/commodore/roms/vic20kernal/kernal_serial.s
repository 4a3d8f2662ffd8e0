; A stand-in Vic-20 kernel that loads the first bytes of a file from device 8 on the serial bus (see
; serial_load.inc for what it sends and receives).
;
; The computer's lines: ATN out is the user-port VIA's port A bit 7 (1 asserts); CLOCK and DATA out are the
; keyboard VIA's CA2 and CB2 (high asserts), set through its PCR; CLOCK and DATA in are the user-port VIA's
; port A bits 0 and 1 (1 while the line is released).

USER_A      = $911F             ; port A without handshake
USER_DDRA   = $9113
KEYS_PCR    = $912C

CLOCK_IN    = $01
DATA_IN     = $02

pcr         = $10
byte        = $11

        .segment "CODE"
        .org $E000
reset:  sei
        cld
        ldx #$ff
        txs
        lda #$80
        sta USER_DDRA
        lda #$00
        sta USER_A
        lda #$cc                ; CLOCK and DATA released
        sta pcr
        sta KEYS_PCR

        jmp serial_load

        .macro atn_on
        lda #$80
        sta USER_A
        .endmacro
        .macro atn_off
        lda #$00
        sta USER_A
        .endmacro
        .macro wait_data_low
:       lda USER_A
        and #DATA_IN
        bne :-
        .endmacro
        .macro wait_data_high
:       lda USER_A
        and #DATA_IN
        beq :-
        .endmacro
        .macro wait_clock_low
:       lda USER_A
        and #CLOCK_IN
        bne :-
        .endmacro
        .macro wait_clock_high
:       lda USER_A
        and #CLOCK_IN
        beq :-
        .endmacro
        .macro data_to_carry
        lda USER_A
        lsr a
        lsr a
        .endmacro

        .include "serial_load.inc"

clock_assert:
        lda pcr
        and #$f1
        ora #$0e
        jmp set_pcr
clock_release:
        lda pcr
        and #$f1
        ora #$0c
        jmp set_pcr
data_assert:
        lda pcr
        and #$1f
        ora #$e0
        jmp set_pcr
data_release:
        lda pcr
        and #$1f
        ora #$c0
set_pcr:
        sta pcr
        sta KEYS_PCR
        rts

; About 40 cycles.
delay:  lda #6
delay1: sec
        sbc #1
        bne delay1
        rts

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
