; A stand-in Vic-20 kernel that takes commands as typed, by the machine's own load command or by host keys
; as a person types them. At reset it:
;  1. sets up the 6560 for kernal_screen's 22 x 23 text screen at 0x1E00 (colour at 0x9600) and clears it;
;  2. scans the keyboard for ever from 0xEB1E, where the machine steps its typer. Each key that goes down (no
;     key having been down at the previous scan) is written as its screen code at the cursor, from the top
;     left; shift shows nothing, so a double quote is its 2. RETURN moves the cursor to the start of the next
;     row and acts on the row it leaves, when that starts with L:
;       with an 8 anywhere in it: a load of a file's first bytes from device 8 over the serial bus
;         (serial_load.inc), as the real kernel's LOAD begins;
;       otherwise: a tape search that finds nothing, as the real kernel's does at the tape's own speed: the
;         cassette motor runs for two seconds (100 PAL fields), and no key is read meanwhile.

USER_PCR   = $911C              ; user-port VIA: CA2 is the cassette motor, low runs it

pcr        = $10
byte       = $11
letter     = $f5
device     = $f6
line       = $f8                ; and $f9
rowbits    = $fa
cursor     = $fb                ; and $fc
found      = $fd
previous   = $fe

        .segment "CODE"
        .org $E000
        .include "vic20_keyboard.inc"
        .include "typed_row.inc"

reset:  sei
        cld
        ldx #$ff
        txs
        vic20_screen_setup
        vic20_keys_setup
        jsr serial_lines_init
        lda #$0e                ; the cassette motor off
        sta USER_PCR
        lda #<SCREEN
        sta cursor
        sta line
        lda #>SCREEN
        sta cursor+1
        sta line+1
        lda #KEY_NONE
        sta previous
        jmp scan

        vic20_keyboard_tables

; The row just entered, from `line`: its first letter and whether it holds an 8; then `line` and the cursor
; move to the next row, and the row is acted on.
enter:  typed_row 22
        clc
        lda line
        adc #22
        sta line
        sta cursor
        lda line+1
        adc #0
        sta line+1
        sta cursor+1

        lda letter
        cmp #12                 ; L
        bne entered
        lda device
        beq tape
        jsr serial_load
entered:
        jmp scan

tape:   lda #$0c                ; CA2 low: the motor runs
        sta USER_PCR
        ldx #100
field:  lda VIC+4
        beq field
field_end:
        lda VIC+4
        bne field_end
        dex
        bne field
        lda #$0e
        sta USER_PCR
        jmp scan

        .include "vic20_serial_lines.inc"
        .include "serial_load.inc"

        .res $EB1E - *, $ea
scan:   vic20_scan_keys
        lda found
        cmp previous
        beq scan
        sta previous
        cmp #KEY_NONE
        beq scan
        cmp #KEY_RETURN
        bne echo
        jmp enter
echo:   ldy #0
        sta (cursor),y
        inc cursor
        bne scan
        inc cursor+1
        jmp scan

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
