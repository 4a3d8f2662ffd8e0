; A small stand-in BIOS for exercising the MSX machines without a real one.
; Assemble with: pasmo --bin test_bios.asm test_bios.bin
;
; At reset it pages the cartridge slot (1) into 0x4000-0xBFFF and RAM (slot 3) into 0xC000-0xFFFF,
; then reads a mode byte from 0xE003, put there by the test:
;  0: runs the table of bus operations at 0xC800 from RAM, so that its writes count as a cartridge's;
;  1: loads 16 bytes from tape through the BIOS tape entry points, with the motor started as the
;     BIOS does, into 0xE100.
; Verdicts: 0xE000 is 0xAA when done (0xEE when the tape failed), 0xE001 counts table mismatches,
; and 0xE010 onwards holds each value the table read.
;
; A table entry is seven bytes: kind, write address (2), value, read address (2), expected value.
; Kind bits: 0 the write goes to a port, 1 the read comes from a port, 2 no write, 3 no read, 7 always
; set; 0 ends.

done        equ 0xe000
mismatches  equ 0xe001
mode        equ 0xe003
results     equ 0xe010
tape_buffer equ 0xe100
table       equ 0xc800
runner_ram  equ 0xc000

        org 0
        jp start

; Bytes 0x2B and 0x2C are the BIOS's region bytes, which the machine patches.
        org 0x30
start:
        di
        ld sp, 0xf000
        ld a, 0xd4              ; pages 3..0: slots 3, 1, 1, 0
        out (0xa8), a
        ld a, (mode)
        cp 1
        jr z, tape_test
        ld hl, runner
        ld de, runner_ram
        ld bc, runner_end - runner
        ldir
        jp runner_ram

; Relocatable: relative jumps only.
runner:
        ld ix, table
        ld iy, results
        xor a
        ld (mismatches), a
next:
        ld a, (ix+0)
        or a
        jr z, finished
        ld b, a
        bit 2, b
        jr nz, no_write
        ld l, (ix+1)
        ld h, (ix+2)
        ld a, (ix+3)
        bit 0, b
        jr nz, port_write
        ld (hl), a
        jr no_write
port_write:
        ld c, l
        out (c), a
no_write:
        bit 3, b
        jr nz, no_read
        ld l, (ix+4)
        ld h, (ix+5)
        bit 1, b
        jr nz, port_read
        ld a, (hl)
        jr got
port_read:
        ld c, l
        in a, (c)
got:
        ld (iy+0), a
        cp (ix+6)
        jr z, no_read
        ld hl, mismatches
        inc (hl)
no_read:
        inc iy
        ld de, 7
        add ix, de
        jr next
finished:
        ld a, 0xaa
        ld (done), a
hang:
        jr hang
runner_end:

tape_test:
        ld a, 0x08              ; PPI port C bit 4 low: the cassette motor runs
        out (0xab), a
        call tape_header
        jr c, tape_failed
        ld hl, tape_buffer
        ld b, 16
tape_byte_loop:
        call tape_byte
        jr c, tape_failed
        ld (hl), a
        inc hl
        djnz tape_byte_loop
        ld a, 0xaa
        ld (done), a
        jr hang
tape_failed:
        ld a, 0xee
        ld (done), a
        jr hang

; The BIOS's entry points, here answering failure: only the machine's traps load anything.
        org 0x1a63
tape_header:
        scf
        ret

        org 0x1abc
tape_byte:
        scf
        ret
