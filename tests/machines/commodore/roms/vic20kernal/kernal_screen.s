; A stand-in Vic-20 kernel for the machine's tests. At reset it:
;  1. sets up the 6560 for a 22 x 23 text screen at 0x1E00 with colour at 0x9600, clears the screen and
;     writes HELLO at its top left;
;  2. measures the raster against its own cycles: 256 samples of register 4, 14 cycles apart, at 0x1000,
;     and the length of a whole field as a count of 12-cycle loop passes in 0x0010 (low) and 0x0011 (high);
;  3. scans the keyboard for ever from 0xEB1E, where the machine steps its typer: each key that goes down
;     (no key having been down at the previous scan) is written as its screen code at the next position
;     of the screen's second row onwards.
; Its tape code has the shape of the real kernel's where the machine's fast loader acts on it:
;  - from 0xF7AF the search for a header: the block read at 0xF7B2 that the header trap skips, then the
;    test of its carry at 0xF7B8, which ends in a loop at 0xF7BA when a header was read and at 0xF7BD when
;    none was;
;  - from 0xF8F0 a caller of the block read, as the kernel's LOAD is (carry and interrupt mask set,
;    decimal clear): it keeps the stack pointer it calls with in 0x30, and the flags in 0x31 and the
;    stack pointer in 0x32 that it gets back, then loops at 0xF900;
;  - the block read, X = 0x0E at 0xF90B where the data trap is taken (a loop without it);
;  - from 0xFCCF the end of a block read, PHP ... PLP, RTS, counting its passes in 0x33.

cursor     = $fb                ; and $fc
found      = $fd
previous   = $fe
rowbits    = $fa

        .segment "CODE"
        .org $E000
        .include "vic20_keyboard.inc"

reset:  sei
        cld
        ldx #$ff
        txs
        vic20_screen_setup

        ldx #0
hello:  lda message,x
        beq raster
        sta SCREEN,x
        inx
        bne hello

; Register 4 sampled every 14 cycles.
raster: ldx #0
sample: lda VIC+4
        sta $1000,x
        inx
        bne sample

; A whole field: from the moment register 4 becomes 0 to the next, in passes of 12 cycles.
f1:     lda VIC+4
        beq f1
f2:     lda VIC+4
        bne f2
        ldx #0
        ldy #0
c1:     iny
        bne c1s
        inx
c1s:    lda VIC+4
        beq c1
c2:     iny
        bne c2s
        inx
c2s:    lda VIC+4
        bne c2
        sty $10
        stx $11

        lda #<(SCREEN+22)
        sta cursor
        lda #>(SCREEN+22)
        sta cursor+1
        lda #KEY_NONE
        sta previous
        vic20_keys_setup
        jmp scan

        vic20_keyboard_tables

message:
        .byte 8, 5, 12, 12, 15, 0

        .res $EB1E - *, $ea
scan:   vic20_scan_keys
        lda found
        cmp previous
        beq scan
        sta previous
        cmp #KEY_NONE
        beq scan
        cmp #KEY_RETURN         ; which prints nothing
        beq scan
        ldy #0
        sta (cursor),y
        inc cursor
        bne scan
        inc cursor+1
        jmp scan

        .res $F7AF - *, $ea
header: lda $93
        pha
        jsr $ffff               ; 0xF7B2: the tape header trap skips this
        pla
        sta $93
        bcs nohead              ; 0xF7B8
read_ok: jmp read_ok             ; 0xF7BA
nohead: jmp nohead              ; 0xF7BD

        .res $F8F0 - *, $ea
reader: sec
        sei
        cld
        tsx
        stx $30
        jsr read
        tsx
        stx $32
        php
        pla
        sta $31
back:   jmp back                ; 0xF900

        .res $F909 - *, $ea
read:   ldx #$0e
data:   jmp data                ; 0xF90B: the tape data trap goes on to the end of the read instead

        .res $FCCF - *, $ea
finish: php
        sei
        jsr tidy
        plp
        rts
tidy:   inc $33
        rts

nmi:    inc $13
        rti
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
