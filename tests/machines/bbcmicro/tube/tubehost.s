; A host MOS for a BBC Micro with a second processor: it holds the conversation of TubeProtocol.hpp with
; either test boot ROM, through the Tube's registers at 0xFEE0, and leaves what it heard in RAM:
;
;   $3000-$3017  the hello on channel 1          $3018  the second processor's channel 1 status after
;                                                      sending 24 bytes, sent on channel 2
;   $3019        the answer on channel 2         $301A  the answer on channel 4, read by the IRQ handler
;   $301B-$301C  the answers on channel 3        $301D-$301F  the loaded program's "RUN" on channel 2
;   $3020        host boots ($3021 = $A5 once counted)
;   $3022        $D0 once done                   $3023  Tube interrupts taken by the host
;   $3024        the host's channel 1 status after reading the hello
;
; Once done, it sets up the teletext display and idles.

R1STAT  = $FEE0
R1DATA  = $FEE1
R2STAT  = $FEE2
R2DATA  = $FEE3
R3STAT  = $FEE4
R3DATA  = $FEE5
R4STAT  = $FEE6
R4DATA  = $FEE7

POINTER = $70
RESULTS = $3000
BOOTS   = $3020
COUNTED = $3021
DONE    = $3022
IRQS    = $3023
AFTER   = $3024

        .segment "CODE"

reset:  sei
        cld
        ldx #$ff
        txs
        lda COUNTED
        cmp #$a5
        beq @counted
        lda #0
        sta BOOTS
        lda #$a5
        sta COUNTED
@counted:
        inc BOOTS
        lda #0
        ldx #$1f
@clear: sta RESULTS,x
        dex
        bpl @clear
        sta DONE
        sta IRQS
        sta AFTER

        ; The hello, read once it is all sent: the second processor's channel 1 status comes on channel 2.
@sent:  bit R2STAT
        bpl @sent
        lda R2DATA
        sta RESULTS+$18
        ldx #0
@hello: bit R1STAT
        bpl @hello
        lda R1DATA
        sta RESULTS,x
        inx
        cpx #24
        bne @hello
        lda R1STAT
        sta AFTER

        lda #$8f
        sta R1STAT
        cli

        ; Channel 1 out, channel 2 back.
        lda #$41
        sta R1DATA
@two:   bit R2STAT
        bpl @two
        lda R2DATA
        sta RESULTS+$19

        ; Channel 4 out; the answer arrives by interrupt.
        lda #$5a
        sta R4DATA
@four:  lda IRQS
        beq @four

        ; Channel 3: two bytes out, two back.
        lda #$12
        sta R3DATA
        lda #$34
        sta R3DATA
        ldx #0
@three: bit R3STAT
        bpl @three
        lda R3DATA
        sta RESULTS+$1b,x
        inx
        cpx #2
        bne @three

        ; The program for the parasite's processor, by the id in its hello.
        lda RESULTS+1
        cmp #$80
        beq @z80
        lda #<program65c02
        sta POINTER
        lda #>program65c02
        sta POINTER+1
        lda #$00
        ldx #$04
        bne @load
@z80:   lda #<programz80
        sta POINTER
        lda #>programz80
        sta POINTER+1
        lda #$00
        ldx #$90
@load:  pha
        lda #'L'
        jsr send
        pla
        jsr send
        txa
        jsr send
        lda #31
        jsr send
        ldy #0
@byte:  lda (POINTER),y
        jsr send
        iny
        cpy #31
        bne @byte

        ldx #0
@run:   bit R2STAT
        bpl @run
        lda R2DATA
        sta RESULTS+$1d,x
        inx
        cpx #3
        bne @run

        lda #$d0
        sta DONE

        ; Then the display, as the MOS sets up its teletext mode (the video ULA, then the 6845's registers
        ; 13 down to 0), so that the idle machine makes frames as a real one does.
        lda #$4b
        sta $fe20
        ldx #13
@crtc:  stx $fe00
        lda teletext,x
        sta $fe01
        dex
        bpl @crtc
idle:   jmp idle

teletext:
        .byte 63, 40, 51, $24, 30, 2, 25, 27, $93, 18, $72, $13, $28, $00

send:   bit R2STAT
        bvc send
        sta R2DATA
        rts

irq:    pha
        bit R4STAT
        bpl @other
        lda R4DATA
        sta RESULTS+$1a
        inc IRQS
@other: pla
nmi:    rti

; "RUN" on channel 2, in each processor's code (as TubeProtocol.hpp).
program65c02:
        .byte $a9, 'R', $2c, $fa, $fe, $50, $fb, $8d, $fb, $fe
        .byte $a9, 'U', $2c, $fa, $fe, $50, $fb, $8d, $fb, $fe
        .byte $a9, 'N', $2c, $fa, $fe, $50, $fb, $8d, $fb, $fe
        .byte $60
programz80:
        .byte $db, $02, $cb, $77, $28, $fa, $3e, 'R', $d3, $03
        .byte $db, $02, $cb, $77, $28, $fa, $3e, 'U', $d3, $03
        .byte $db, $02, $cb, $77, $28, $fa, $3e, 'N', $d3, $03
        .byte $c9

        .segment "VECTORS"
        .word nmi, reset, irq
