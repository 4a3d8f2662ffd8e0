; A small stand-in for EXOS, for the machine tests: it lays out a display for Nick (a border band, four
; rows of 256-character text, a band of four-colour pixels, and the sync lines), plays a tone on Dave,
; counts Dave's and Nick's interrupts (logging what each one finds), uses the FILE device through its
; entry points, and scans the keyboard for ever, logging every change of the key matrix.
;
; Memory while it runs: slot 0 this ROM, slot 1 video page 0xfc (Nick 0x0000-0x3fff), slot 2 page 0xff
; (Nick 0xc000-0xffff: variables, logs and the stack), slot 3 the FILE device's ROM, page 0x40.

VIDEO       equ 0x4000          ; Nick 0x0000 as the processor sees it
LPT         equ VIDEO           ; line parameter table
TEXT        equ VIDEO + 0x0100  ; four rows of forty character codes
FONT        equ VIDEO + 0x1000  ; eight lines of 256 bytes: Nick's pointer 2 = 0x10
PIXELS      equ VIDEO + 0x2000  ; 64 lines of 80 bytes

VARS        equ 0x8000
COUNT_VF    equ VARS + 0        ; 16-bit interrupt counts
COUNT_1HZ   equ VARS + 2
COUNT_NICK  equ VARS + 4
RES_OPEN    equ VARS + 8        ; the A of each FILE call, in order
RES_READ    equ VARS + 9
RES_READ_BC equ VARS + 10       ; 16 bits: bytes not read
RES_CLOSE   equ VARS + 12
RES_CREATE  equ VARS + 13
RES_WRITE   equ VARS + 14
RES_CLOSE2  equ VARS + 15
RES_CHAR    equ VARS + 16       ; A, then B, of a read character with B preset to 0xff
RES_CHAR_B  equ VARS + 17
RES_BADCH   equ VARS + 18       ; a read on a channel never opened
DONE        equ VARS + 19       ; 0x5a once set-up is over
SCANS       equ VARS + 20       ; 16-bit count of keyboard scans
LOG_PTR     equ VARS + 22
IRQ_PTR     equ VARS + 24       ; the next entry of the interrupt log
SNAPSHOT    equ VARS + 0x20     ; the ten rows as last logged
CURRENT     equ VARS + 0x30     ; the ten rows as just scanned
LOG         equ VARS + 0x100    ; up to 64 snapshots of ten bytes
LOG_END     equ LOG + 640
IRQ_LOG     equ 0x9000          ; per interrupt: R, Nick's last fetched byte, Dave's status, the scan count
IRQ_LOG_END equ 0x9800
USER_PAGES  equ 0xbffc          ; where EXOS keeps a device caller's page numbers

; The FILE device's entry points.
FILE_OPEN   equ 0xc03a
FILE_CREATE equ 0xc04b
FILE_CLOSE  equ 0xc05c
FILE_RDCHAR equ 0xc066
FILE_RDBLK  equ 0xc06b
FILE_WRBLK  equ 0xc075

        org 0x0000
        di
        jp start

        org 0x0030
        ; EXOS calls: the function byte follows the RST. Every call is granted.
        ex (sp), hl
        inc hl
        ex (sp), hl
        xor a
        ret

        org 0x0038
interrupt:
        push af
        push hl
        ; What the interrupt finds, and when it comes: R counts every instruction fetched.
        ld hl, (IRQ_PTR)
        ld a, h
        cp IRQ_LOG_END / 256
        jr nc, log_full
        ld a, r
        ld (hl), a
        inc hl
        in a, (0x80)
        ld (hl), a
        inc hl
        in a, (0xb4)
        ld (hl), a
        inc hl
        ld a, (SCANS)
        ld (hl), a
        inc hl
        ld (IRQ_PTR), hl
log_full:
        in a, (0xb4)
        bit 1, a
        jr z, no_vf
        ld hl, (COUNT_VF)
        inc hl
        ld (COUNT_VF), hl
no_vf:  bit 3, a
        jr z, no_1hz
        ld hl, (COUNT_1HZ)
        inc hl
        ld (COUNT_1HZ), hl
no_1hz: bit 5, a
        jr z, no_nick
        ld hl, (COUNT_NICK)
        inc hl
        ld (COUNT_NICK), hl
no_nick:
        ld a, 0x3f              ; keep the three sources enabled, clear their latches
        out (0xb4), a
        pop hl
        pop af
        ei
        reti

start:
        ld a, 0xfc
        out (0xb1), a
        ld a, 0xff
        out (0xb2), a
        ld sp, 0xbff0

        ; Clear the variables and logs.
        ld hl, VARS
        ld de, VARS + 1
        ld bc, 0x0400
        ld (hl), 0
        ldir
        ld hl, LOG
        ld (LOG_PTR), hl
        ld hl, IRQ_LOG
        ld (IRQ_PTR), hl
        ld hl, SNAPSHOT
        ld b, 10
snap_init:
        ld (hl), 0xff
        inc hl
        djnz snap_init

        ; The line parameter table.
        ld hl, lpt_data
        ld de, LPT
        ld bc, lpt_end - lpt_data
        ldir

        ; The font: line l of code c is c XOR (l * 0x11).
        ld hl, FONT
        ld c, 0                 ; line * 0x11
        ld d, 8
font_line:
        ld b, 0
font_code:
        ld a, b
        xor c
        ld (hl), a
        inc hl
        inc b
        jr nz, font_code
        ld a, c
        add a, 0x11
        ld c, a
        dec d
        jr nz, font_line

        ; The text: a title, then the codes 0x30 up, then blanks for the file and the keyboard rows.
        ld hl, title
        ld de, TEXT
        ld bc, 40
        ldir
        ld hl, TEXT + 40
        ld a, 0x30
        ld b, 40
text_codes:
        ld (hl), a
        inc hl
        inc a
        djnz text_codes
        ld b, 80
text_blank:
        ld (hl), 0x20
        inc hl
        djnz text_blank

        ; The pixels: four bands of the four colours, reversed in the lower half.
        ld hl, PIXELS
        ld d, 64
pixel_line:
        ld e, 0
pixel_byte:
        ld a, e
        srl a
        srl a
        srl a
        srl a                   ; bands of 16 bytes, the last one 32 wide
        cp 4
        jr c, band_ok
        ld a, 3
band_ok:
        bit 5, d                ; lines 64-33 draw ascending, 32-1 descending
        jr nz, band_up
        cpl
        and 3
band_up:
        push hl
        push de
        ld hl, band_bytes
        ld e, a
        ld d, 0
        add hl, de
        ld a, (hl)
        pop de
        pop hl
        ld (hl), a
        inc hl
        inc e
        ld a, e
        cp 80
        jr nz, pixel_byte
        dec d
        jr nz, pixel_line

        ; Nick: bias 0, border, table at 0.
        xor a
        out (0x80), a
        ld a, 0x36
        out (0x81), a
        xor a
        out (0x82), a
        ld a, 0xc0
        out (0x83), a

        ; Dave: no memory waits, timers divided by three (1 Hz and 50 Hz as named); tone 0 at 1 kHz on
        ; both sides; the variable-frequency interrupt at 50 Hz.
        ld a, 0x0e
        out (0xbf), a
        ld a, 124
        out (0xa0), a
        xor a
        out (0xa1), a
        ld a, 0x3f
        out (0xa8), a
        out (0xac), a
        ld a, 0x20
        out (0xa7), a

        ; The FILE device, with this program's paging as the caller's.
        ld a, 0x40
        out (0xb3), a
        ld hl, USER_PAGES
        ld (hl), 0x00
        inc hl
        ld (hl), 0xfc
        inc hl
        ld (hl), 0xff
        inc hl
        ld (hl), 0x40

        ld a, 1
        ld de, name_in
        call FILE_OPEN
        ld (RES_OPEN), a
        ld a, 1
        ld bc, 40
        ld de, TEXT + 80
        call FILE_RDBLK
        ld (RES_READ), a
        ld (RES_READ_BC), bc
        ld a, 1
        call FILE_CLOSE
        ld (RES_CLOSE), a

        ld a, 2
        ld de, name_out
        call FILE_CREATE
        ld (RES_CREATE), a
        ld a, 2
        ld bc, written_end - written
        ld de, written
        call FILE_WRBLK
        ld (RES_WRITE), a
        ld a, 2
        call FILE_CLOSE
        ld (RES_CLOSE2), a

        ld a, 3
        ld de, name_in
        call FILE_OPEN
        ld a, 3
        ld b, 0xff
        call FILE_RDCHAR
        ld (RES_CHAR), a
        ld a, b
        ld (RES_CHAR_B), a
        ld a, 3
        call FILE_CLOSE

        ld a, 9
        call FILE_RDCHAR
        ld (RES_BADCH), a

        ld a, 0x5a
        ld (DONE), a

        ; Interrupts: the variable-frequency timer, one hertz and Nick; every latch cleared.
        ld a, 0xff
        out (0xb4), a
        ld a, 0x15
        out (0xb4), a
        im 1
        ei

scan:
        ld hl, CURRENT
        ld de, TEXT + 120
        ld c, 0
scan_row:
        ld a, c
        out (0xb5), a
        in a, (0xb5)
        ld (hl), a
        ld (de), a
        inc hl
        inc de
        inc c
        ld a, c
        cp 10
        jr nz, scan_row

        ld hl, (SCANS)
        inc hl
        ld (SCANS), hl

        ; Log the matrix when it differs from the last logged one.
        ld hl, CURRENT
        ld de, SNAPSHOT
        ld b, 10
compare:
        ld a, (de)
        cp (hl)
        jr nz, changed
        inc hl
        inc de
        djnz compare
        jr scan
changed:
        ld hl, CURRENT
        ld de, SNAPSHOT
        ld bc, 10
        ldir
        ld de, (LOG_PTR)
        ld hl, LOG_END
        or a
        sbc hl, de
        jr z, scan
        ld hl, CURRENT
        ld bc, 10
        ldir
        ld (LOG_PTR), de
        jr scan

lpt_data:
        ; Top border: 60 lines, margins that never open.
        db 0x100 - 60, 0x02, 0x3f, 0x3f
        dw 0, 0
        db 0, 0, 0, 0, 0, 0, 0, 0
        ; Four rows of text, eight lines each, forty characters between columns 11 and 51; yellow on blue.
        db 0x100 - 8, 0x06, 0x0b, 0x33
        dw 0x0100, 0x0010
        db 0x24, 0xdb, 0, 0, 0, 0, 0, 0
        db 0x100 - 8, 0x06, 0x0b, 0x33
        dw 0x0128, 0x0010
        db 0x24, 0xdb, 0, 0, 0, 0, 0, 0
        db 0x100 - 8, 0x06, 0x0b, 0x33
        dw 0x0150, 0x0010
        db 0x24, 0xdb, 0, 0, 0, 0, 0, 0
        db 0x100 - 8, 0x06, 0x0b, 0x33
        dw 0x0178, 0x0010
        db 0x24, 0xdb, 0, 0, 0, 0, 0, 0
        ; 64 lines of four-colour pixels, the pointer running on: black, red, green, white.
        db 0x100 - 64, 0x32, 0x0b, 0x33
        dw 0x2000, 0
        db 0x00, 0x49, 0x92, 0xff, 0, 0, 0, 0
        ; Bottom border, 153 lines; its mode byte raises Nick's interrupt.
        db 0x100 - 153, 0x82, 0x3f, 0x3f
        dw 0, 0
        db 0, 0, 0, 0, 0, 0, 0, 0
        ; Three lines of vertical sync; then back to the start of the table.
        db 0x100 - 3, 0x01, 0x06, 0x3f
        dw 0, 0
        db 0, 0, 0, 0, 0, 0, 0, 0
lpt_end:

band_bytes:
        db 0x00, 0xf0, 0x0f, 0xff

title:
        db "ENTERPRISE STAND-IN: NICK, DAVE AND FILE"
name_in:
        db 2, "IN"
name_out:
        db 3, "OUT"
written:
        db "WRITTEN BY THE Z80"
written_end:

        ds 0x8000 - $, 0xff
