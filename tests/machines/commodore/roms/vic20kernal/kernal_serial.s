; A stand-in Vic-20 kernel that talks to device 8 on the serial bus, as the real kernel's LOAD begins:
; LISTEN 8 and OPEN channel 0 under ATN, the file name "TEST", UNLISTEN; then TALK 8 and channel 0, the
; bus turned round so that the drive talks, eight bytes received at 0x0340, UNTALK. It writes 0xA5 to
; 0x0002 when done. The byte handshake is the drive's (see drive_serial.s): least significant bit first,
; DATA released for a 1, sampled while CLOCK is released.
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

; LISTEN 8, OPEN 0, the name, UNLISTEN.
        jsr attention
        lda #$28
        jsr send
        lda #$f0
        jsr send
        lda #$00                ; ATN released, CLOCK still held
        sta USER_A
        jsr delay
        ldx #0
name:   lda file_name,x
        beq name_sent
        jsr send
        inx
        bne name
name_sent:
        jsr attention
        lda #$3f
        jsr send
        lda #$00
        sta USER_A
        jsr clock_release

; TALK 8, channel 0, and the turn round: hold DATA, release ATN and then CLOCK, wait for the drive's CLOCK.
        jsr delay
        jsr attention
        lda #$48
        jsr send
        lda #$60
        jsr send
        jsr data_assert
        lda #$00
        sta USER_A
        jsr delay
        jsr clock_release
turn:   lda USER_A
        and #CLOCK_IN
        bne turn

        ldx #0
bytes:  jsr receive
        sta $0340,x
        inx
        cpx #8
        bne bytes

; UNTALK.
        jsr attention
        lda #$5f
        jsr send
        lda #$00
        sta USER_A
        jsr clock_release
        lda #$a5
        sta $02
done:   jmp done

file_name:
        .byte "TEST", 0

; ATN and CLOCK asserted, DATA released; waits for a device to hold DATA.
attention:
        lda #$80
        sta USER_A
        jsr clock_assert
        jsr data_release
attention_wait:
        lda USER_A
        and #DATA_IN
        bne attention_wait
        rts

; Sends A as talker, holding CLOCK on entry and on return.
send:   sta byte
        txa
        pha
        jsr clock_release
send_wait:
        lda USER_A
        and #DATA_IN
        beq send_wait
        ldx #8
send_bit:
        jsr clock_assert
        lsr byte
        bcs send_one
        jsr data_assert
        jmp send_set
send_one:
        jsr data_release
send_set:
        jsr delay
        jsr clock_release
        jsr delay
        jsr delay
        dex
        bne send_bit
        jsr clock_assert
        jsr data_release
send_ack:
        lda USER_A
        and #DATA_IN
        bne send_ack
        pla
        tax
        rts

; Receives a byte into A as listener, holding DATA on entry and on return.
receive:
        lda USER_A
        and #CLOCK_IN
        beq receive
        jsr data_release
        ldy #8
receive_bit:
        lda USER_A
        and #CLOCK_IN
        bne receive_bit
receive_valid:
        lda USER_A
        and #CLOCK_IN
        beq receive_valid
        lda USER_A
        lsr a
        lsr a                   ; carry: DATA released, a 1
        ror byte
        dey
        bne receive_bit
receive_end:
        lda USER_A
        and #CLOCK_IN
        bne receive_end
        jsr data_assert
        lda byte
        rts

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
