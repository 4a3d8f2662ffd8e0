; A stand-in Plus/4 kernel that takes commands as typed: the least a machine needs to show that a load
; command was typed to it, loaded a program from tape or disk and ran it. At reset it:
;  1. sets the TED to the text screen of plus4_screen (codes at 0x0C00, attributes at 0x0800, this ROM's
;     character set) and clears it;
;  2. scans the keyboard for ever, writing a 0 to 0xFF08 after each scan (where the machine steps its
;     typer). Each key that goes down (no key having been down at the previous scan) is written as its
;     screen code at the cursor, from the top left; a shifted 2 is a double quote. RETURN moves the cursor
;     to the start of the next row and acts on the row it leaves, by its first letter:
;       L with an 8 anywhere in the row: a load of a file's first bytes from device 8 over the serial bus
;          (serial_load.inc), as the real kernel's LOAD begins;
;       L otherwise: a tape LOAD as the real kernel makes one: it waits for PLAY (with the kernel's own
;          code, which the machine presses PLAY for), runs the cassette motor, and loads through 0xF0F0
;          with no name and secondary address 1 (to where the file says); 0x00D0 becomes 1 when that
;          succeeds. When it fails, the search goes on at the tape's own speed and finds nothing: the
;          motor runs for two seconds (100 PAL frames), and no key is read meanwhile. Then the motor stops;
;       R: once a program has loaded, a call of 0x100D: where the machine code of a program that starts
;          with a one-line SYS 4109 stub begins.
; Its tape LOAD at 0xF0F0 is a stub that fails at once (carry set, A = 0xFF): a load that succeeds there
; was made by the machine's fast loader.

TED        = $FF00
SCREEN     = $0C00
ATTRIBUTES = $0800
LATCH      = $FD30

KEY_RETURN = $80
KEY_SHIFT  = $81
KEY_NONE   = $ff

shadow     = $10
byte       = $11
loaded     = $d0
shift      = $d1
rowbits    = $d2
found      = $d3
previous   = $d4
cursor     = $d5                ; and $d6
line       = $d7                ; and $d8
device     = $d9
letter     = $da

        .segment "CODE"
        .org $C000
        .include "typed_row.inc"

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

        ldx #ted_count-1
ted:    lda ted_registers,x
        sta TED+6,x
        dex
        bpl ted
        jsr serial_lines_init

        lda #<SCREEN
        sta cursor
        sta line
        lda #>SCREEN
        sta cursor+1
        sta line+1
        lda #KEY_NONE
        sta previous
        lda #0
        sta loaded

scan:   lda #KEY_NONE
        sta found
        lda #0
        sta shift
        ldx #7
scanline:
        lda line_masks,x
        sta LATCH
        lda TED+$08
        eor #$ff
        sta rowbits
        txa
        asl a
        asl a
        asl a
        tay
scanbit:
        lsr rowbits
        bcc scannext
        lda keys,y
        cmp #KEY_SHIFT
        bne notshift
        sta shift
        jmp scannext
notshift:
        cmp #KEY_NONE
        beq scannext
        sta found
scannext:
        iny
        tya
        and #7
        bne scanbit
        dex
        bpl scanline
        lda #0
        sta TED+$08

        lda found
        cmp #$32                ; a shifted 2
        bne echo
        ldx shift
        beq echo
        lda #$22
        sta found
echo:   lda found
        cmp previous
        beq scan
        sta previous
        cmp #KEY_NONE
        beq scan
        cmp #KEY_RETURN
        beq enter
        ldy #0
        sta (cursor),y
        inc cursor
        bne scan
        inc cursor+1
        jmp scan

; The row's first letter and whether it holds an 8, then the cursor to the start of the next row.
enter:  typed_row 40
        ldx letter
        clc
        lda line
        adc #40
        sta line
        sta cursor
        lda line+1
        adc #0
        sta line+1
        sta cursor+1
        cpx #12                 ; L
        beq do_load
        cpx #18                 ; R
        beq do_run
        jmp scan

do_load:
        lda device
        beq tape
        jsr serial_load
        jmp scan

; The kernel's wait for PLAY: the machine presses it when it sees this loop read the cassette sense, five
; bytes after its start.
tape:
play:   nop
        nop
        nop
        nop
        nop
        lda $fd10
        and #$04
        bne play
        lda shadow
        and #<~MOTOR_OFF
        jsr set_port
        lda #0
        sta $ab                 ; no name
        lda #1
        sta $ad                 ; secondary address 1
        ldx #$01                ; X and Y: where a secondary address of 0 would load
        ldy #$10
        jsr $f0f0
        bcs search
        lda #1
        sta loaded
        jmp motor_off
search: ldx #100
frame:  lda TED+$1d             ; off line 0 ...
        beq frame
frame_end:
        lda TED+$1d             ; ... and back to it: line 0, not 256
        bne frame_end
        lda TED+$1c
        and #1
        bne frame_end
        dex
        bne frame
motor_off:
        lda shadow
        ora #MOTOR_OFF
        jsr set_port
done:   jmp scan

do_run: lda loaded
        beq done
        jsr $100d
        jmp scan

        .include "plus4_serial_lines.inc"
        .include "serial_load.inc"

irq:
nmi:    rti

line_masks:
        .byte $fe, $fd, $fb, $f7, $ef, $df, $bf, $7f

; The screen code of each matrix position, line * 8 + bit.
keys:   .byte $ff, KEY_RETURN, $ff, $ff, $ff, $ff, $ff, $00         ; del return pound help f1 f2 f3 @
        .byte $33, $17, $01, $34, $1a, $13, $05, KEY_SHIFT          ; 3 W A 4 Z S E shift
        .byte $35, $12, $04, $36, $03, $06, $14, $18                ; 5 R D 6 C F T X
        .byte $37, $19, $07, $38, $02, $08, $15, $16                ; 7 Y G 8 B H U V
        .byte $39, $09, $0a, $30, $0d, $0b, $0f, $0e                ; 9 I J 0 M K O N
        .byte $ff, $10, $0c, $ff, $2e, $3a, $2d, $2c                ; down P L up . : - ,
        .byte $ff, $2a, $3b, $ff, $ff, $3d, $2b, $2f                ; left * ; right esc = + /
        .byte $31, $ff, $ff, $32, $20, $ff, $11, $ff                ; 1 clear control 2 space C= Q stop

; As plus4_screen's: 0xFF06 onwards, display on, 25 rows, 40 columns, characters from this ROM at 0xD000,
; screen at 0x0800, border hue 2 at luminance 3.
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
