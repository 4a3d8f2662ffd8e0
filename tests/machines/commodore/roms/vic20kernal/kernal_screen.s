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

VIC        = $9000
SCREEN     = $1E00
COLOUR     = $9600
KEYS_B     = $9120              ; keyboard VIA: address bit 5
KEYS_A     = $9121
KEYS_DDRB  = $9122
KEYS_DDRA  = $9123

cursor     = $fb                ; and $fc
found      = $fd
previous   = $fe
rowbits    = $fa

        .segment "CODE"
        .org $E000
reset:  sei
        cld
        ldx #$ff
        txs

        ldx #15
vic:    lda vic_registers,x
        sta VIC,x
        dex
        bpl vic

        ldx #0
clear:  lda #$20
        sta SCREEN,x
        sta SCREEN+$100,x
        lda #$06
        sta COLOUR,x
        sta COLOUR+$100,x
        inx
        bne clear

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
        lda #$ff
        sta previous
        sta KEYS_DDRB
        lda #$00
        sta KEYS_DDRA
        jmp scan

vic_registers:
        .byte $0c, $26, $96, $2e, $00, $f0, $00, $00, $00, $00, $00, $00, $00, $00, $00, $1b
message:
        .byte 8, 5, 12, 12, 15, 0

; Column line selects, lines 0 to 7.
lines:  .byte $fe, $fd, $fb, $f7, $ef, $df, $bf, $7f

; The screen code of each matrix position, line * 8 + bit; $ff for keys that print nothing.
keys:   .byte $31, $33, $35, $37, $39, $2b, $1c, $ff    ; 1 3 5 7 9 + pound delete
        .byte $1f, $17, $12, $19, $09, $10, $2a, $ff    ; left-arrow W R Y I P * return
        .byte $ff, $01, $04, $07, $0a, $0c, $3b, $ff    ; control A D G J L ; right
        .byte $ff, $ff, $18, $16, $0e, $2c, $2f, $ff    ; stop shift X V N , / down
        .byte $20, $1a, $03, $02, $0d, $2e, $ff, $ff    ; space Z C B M . shift f1
        .byte $ff, $13, $06, $08, $0b, $3a, $3d, $ff    ; CBM S F H K : = f3
        .byte $11, $05, $14, $15, $0f, $00, $1e, $ff    ; Q E T U O @ up-arrow f5
        .byte $32, $34, $36, $38, $30, $2d, $ff, $ff    ; 2 4 6 8 0 - home f7

        .res $EB1E - *, $ea
scan:   lda #$ff
        sta found
        ldx #7
scanline: lda lines,x
        sta KEYS_B
        lda KEYS_A
        sta rowbits
        txa
        asl a
        asl a
        asl a
        tay
scanbit:lsr rowbits
        bcs scannext
        lda keys,y
        cmp #$ff
        beq scannext
        sta found
scannext:iny
        tya
        and #7
        bne scanbit
        dex
        bpl scanline

        lda found
        cmp previous
        beq scan
        sta previous
        cmp #$ff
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
