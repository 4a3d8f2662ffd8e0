; A stand-in Plus/4 kernel that loads the first bytes of a file from device 8 on the serial bus (see
; serial_load.inc for what it sends and receives).
;
; The computer's lines all go through the processor's own port at 0x0000/0x0001: bits 0-2 drive DATA,
; CLOCK and ATN through inverting buffers (an output holding 1 asserts the line), bits 7 and 6 read DATA
; and CLOCK back (1 while the line is released). Bit 3, the cassette motor, is left off.

PORT_DDR    = $00
PORT        = $01

DATA_OUT    = $01
CLOCK_OUT   = $02
ATN_OUT     = $04
CLOCK_IN    = $40
DATA_IN     = $80

shadow      = $10
byte        = $11

        .segment "CODE"
        .org $C000
reset:  sei
        cld
        ldx #$ff
        txs
        lda #$0f                ; outputs holding 0: every line released
        sta PORT_DDR
        lda #$08                ; and the motor off
        sta shadow
        sta PORT
        jmp serial_load

        .macro atn_on
        lda shadow
        ora #ATN_OUT
        jsr set_port
        .endmacro
        .macro atn_off
        jsr atn_release
        .endmacro
        .macro wait_data_low
:       bit PORT
        bmi :-
        .endmacro
        .macro wait_data_high
:       bit PORT
        bpl :-
        .endmacro
        .macro wait_clock_low
:       bit PORT
        bvs :-
        .endmacro
        .macro wait_clock_high
:       bit PORT
        bvc :-
        .endmacro
        .macro data_to_carry
        lda PORT
        asl a
        .endmacro

        .include "serial_load.inc"

atn_release:
        lda shadow
        and #<~ATN_OUT
        jmp set_port
clock_assert:
        lda shadow
        ora #CLOCK_OUT
        jmp set_port
clock_release:
        lda shadow
        and #<~CLOCK_OUT
        jmp set_port
data_assert:
        lda shadow
        ora #DATA_OUT
        jmp set_port
data_release:
        lda shadow
        and #<~DATA_OUT
set_port:
        sta shadow
        sta PORT
        rts

; About 100 cycles: the drive must see each level however fast the TED lets this processor run.
delay:  lda #16
delay1: sec
        sbc #1
        bne delay1
        rts

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
