; A stand-in Plus/4 kernel for the machine's tests. At reset it:
;  1. sets the TED to a 40 x 25 text screen with its attributes at 0x0800 and codes at 0x0C00, the
;     character set read from this ROM at 0xD000 (character c's every row is c), fills the screen with
;     spaces in hue 6 at luminance 5 and writes HELLO at its top left;
;  2. enables the raster interrupt at line 100: the handler keeps the line register as it finds it in
;     0x0010 and counts interrupts in 0x0011;
;  3. scans the keyboard for ever: line i's pressed keys (1 = down) go to 0x0020 + i and are ORed into
;     0x0028 + i, and after each scan a 0 is written to 0xFF08 (where the machine steps its typer).
; Its tape LOAD at 0xF0F0 is a stub that fails at once (carry set, A = 0xFF): a load that succeeds there
; was made by the machine's fast loader.

TED        = $FF00
SCREEN     = $0C00
ATTRIBUTES = $0800
LATCH      = $FD30

        .segment "CODE"
        .org $C000
reset:  sei
        cld
        ldx #$ff
        txs

        ldx #0
clear:  lda #$20
        sta SCREEN,x
        sta SCREEN+$100,x
        sta SCREEN+$200,x
        sta SCREEN+$300,x
        lda #$56
        sta ATTRIBUTES,x
        sta ATTRIBUTES+$100,x
        sta ATTRIBUTES+$200,x
        sta ATTRIBUTES+$300,x
        inx
        bne clear

        ldx #7
        lda #0
zero:   sta $28,x
        dex
        bpl zero

        ldx #4
hello:  lda message,x
        sta SCREEN,x
        dex
        bpl hello

        ldx #ted_count-1
ted:    lda ted_registers,x
        sta TED+6,x
        dex
        bpl ted

        lda #0
        sta $11
        lda #100
        sta TED+$0b
        lda #$02                ; raster only; compare bit 8 clear
        sta TED+$0a
        cli

scan:   ldx #7
line:   lda line_masks,x
        sta LATCH
        lda TED+$08
        eor #$ff
        sta $20,x
        ora $28,x
        sta $28,x
        dex
        bpl line
        lda #0
        sta TED+$08
        jmp scan

irq:    pha
        lda TED+$1d
        sta $10
        inc $11
        lda #$02
        sta TED+$09
        pla
nmi:    rti

message:
        .byte 8, 5, 12, 12, 15
line_masks:
        .byte $fe, $fd, $fb, $f7, $ef, $df, $bf, $7f

; 0xFF06 onwards: display on, 25 rows, fine scroll 3; 40 columns; 0xFF08-0xFF11 untouched values;
; 0xFF12 character data from ROM; 0xFF13 characters at 0xD000; 0xFF14 screen at 0x0800; background 0
; black, 1-3 unused, border hue 2 at luminance 3.
ted_registers:
        .byte $1b, $08, $ff, $00, $02, $64, $ff, $ff, $00, $00, $00, $00
        .byte $04, $d0, $08, $00, $00, $00, $00, $32
ted_count = * - ted_registers

        .res $D000 - *, $ff
charset:
        .repeat 128, c
        .repeat 8
        .byte c
        .endrepeat
        .endrepeat

        .res $F0F0 - *, $ff
load:   lda #$ff
        sec
        rts

        .segment "VECTORS"
        .word nmi, reset, irq
