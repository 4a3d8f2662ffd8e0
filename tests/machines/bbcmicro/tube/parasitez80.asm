; A boot ROM for the Z80 second processor, speaking the tests' Tube protocol (see TubeProtocol.hpp) as
; the 65C02's ROM does. The Tube's registers are ports 0 to 7 (only the low three bits of a port count).
;
; It copies itself into the RAM beneath it, then hides the ROM by fetching from the upper half of memory
; and runs on from the copy. Its variables live above the ROM's 4 KB, where the overlay never reaches.
; The NMI entry at 0x0066 brings the ROM back; the handler leaves through 0x8010, whose fetch hides it.

R1STAT  equ 0
R1DATA  equ 1
R2STAT  equ 2
R2DATA  equ 3
R3DATA  equ 5
R4STAT  equ 6
R4DATA  equ 7

BOOTS   equ 0x7000
STATUS_AFTER_24 equ 0x7001
NMIS    equ 0x7004
HIDE    equ 0x8000          ; JP after_hide, the fetch that hides the ROM
LEAVE_NMI equ 0x8010        ; RETN, fetched from the upper half to hide the ROM again

        org 0
reset:  di
        ld hl, 0
        ld de, 0
        ld bc, 0x1000
        ldir                ; reads come from the ROM, writes go to the RAM beneath it
        ld sp, 0
        ld a, 0xc3
        ld (HIDE), a
        ld hl, after_hide
        ld (HIDE + 1), hl
        ld hl, 0x45ed       ; RETN
        ld (LEAVE_NMI), hl
        jp HIDE

        org 0x38
irq:    push af
        in a, (R4STAT)
        bit 7, a
        jr z, irq_one
        in a, (R4DATA)
        cpl
        out (R4DATA), a
irq_one:
        in a, (R1STAT)
        bit 7, a
        jr z, irq_done
        in a, (R1DATA)
        inc a
        out (R2DATA), a
irq_done:
        pop af
        ei
        reti

        org 0x66
nmi:    push af
        push bc
        push hl
        ld hl, NMIS
        inc (hl)
        ld c, R3DATA
        in b, (c)
        in a, (c)
        out (c), a
        out (c), b
        pop hl
        pop bc
        pop af
        jp LEAVE_NMI

after_hide:
        ld hl, BOOTS
        inc (hl)
        ; The hello: 24 bytes into the 24-byte FIFO, then one more, which is lost.
        ld a, (BOOTS)
        out (R1DATA), a
        ld a, 0x80
        out (R1DATA), a
        ld a, 2
hello:  out (R1DATA), a
        inc a
        cp 24
        jr nz, hello
        in a, (R1STAT)
        ld (STATUS_AFTER_24), a
        ld a, 0xee
        out (R1DATA), a
        ld a, (STATUS_AFTER_24)
        out (R2DATA), a     ; tells the host the hello is all sent

        im 1
        ei
command:
        in a, (R2STAT)
        bit 7, a
        jr z, command
        in a, (R2DATA)
        cp 'L'
        jr nz, command
        call read2
        ld l, a
        call read2
        ld h, a
        call read2
        ld b, a
        push hl
load:   call read2
        ld (hl), a
        inc hl
        djnz load
        pop hl
        ld de, command
        push de
        jp (hl)

read2:  in a, (R2STAT)
        bit 7, a
        jr z, read2
        in a, (R2DATA)
        ret
