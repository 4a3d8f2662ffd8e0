; A boot ROM for the 65C02 second processor, speaking the tests' Tube protocol (see TubeProtocol.hpp):
;
; 1. It copies itself into the RAM beneath it (skipping the Tube's registers), counts its boots in zero
;    page, lets go of the ROM by reading its channel 1 status, and sends the hello on channel 1: the boot
;    count, its processor id, then 2 to 23, 24 bytes in all without waiting, then a 25th that the full
;    FIFO drops. The channel 1 status after the 24th is kept at STATUS_AFTER_24 and sent on channel 2,
;    which tells the host that the hello is complete.
; 2. IRQs: a byte on channel 1 is answered on channel 2 plus one; a byte on channel 4 is answered on
;    channel 4 inverted, which interrupts the host.
; 3. NMIs: the two bytes waiting on channel 3 are answered on channel 3 in reverse order.
; 4. Commands on channel 2: 'L' address (low, high), length, bytes: load code and call it.

        .setcpu "65C02"

R1STAT  = $FEF8
R1DATA  = $FEF9
R2STAT  = $FEFA
R2DATA  = $FEFB
R3STAT  = $FEFC
R3DATA  = $FEFD
R4STAT  = $FEFE
R4DATA  = $FEFF

POINTER = $70                   ; two bytes
BOOTS   = $80
STATUS_AFTER_24 = $81
NMIS    = $84
TARGET  = $86                   ; two bytes: where loaded code is called
LENGTH  = $88

        .segment "CODE"

reset:  sei
        cld
        ldx #$ff
        txs

        ; Copy the ROM into the RAM beneath it: reads come from the ROM, writes go to the RAM.
        stz POINTER
        lda #$f8
        sta POINTER+1
        ldy #0
copy:   lda POINTER+1
        cmp #$fe
        bne @byte
        cpy #$f8
        bcs @next               ; never touch the Tube while copying
@byte:  lda (POINTER),y
        sta (POINTER),y
@next:  iny
        bne copy
        inc POINTER+1
        bne copy

        inc BOOTS
        lda R1STAT              ; the first touch of the Tube hides the ROM; the copy runs on

        ; The hello: 24 bytes into the 24-byte FIFO, then one more, which is lost.
        lda BOOTS
        sta R1DATA
        lda #$65
        sta R1DATA
        ldx #2
@hello: stx R1DATA
        inx
        cpx #24
        bne @hello
        lda R1STAT
        sta STATUS_AFTER_24
        lda #$ee
        sta R1DATA
        lda STATUS_AFTER_24
        sta R2DATA              ; tells the host the hello is all sent

        cli
command:
        bit R2STAT
        bpl command
        lda R2DATA
        cmp #'L'
        bne command
        jsr read2
        sta TARGET
        jsr read2
        sta TARGET+1
        jsr read2
        sta LENGTH
        ldy #0
@load:  jsr read2
        sta (TARGET),y
        iny
        cpy LENGTH
        bne @load
        jsr call
        bra command
call:   jmp (TARGET)

read2:  bit R2STAT
        bpl read2
        lda R2DATA
        rts

irq:    pha
        bit R4STAT
        bpl @one
        lda R4DATA
        eor #$ff
        sta R4DATA
@one:   bit R1STAT
        bpl @done
        lda R1DATA
        inc a
        sta R2DATA
@done:  pla
        rti

nmi:    pha
        phx
        inc NMIS
        ldx R3DATA
        lda R3DATA
        sta R3DATA
        stx R3DATA
        plx
        pla
        rti

        .segment "VECTORS"
        .word nmi, reset, irq
