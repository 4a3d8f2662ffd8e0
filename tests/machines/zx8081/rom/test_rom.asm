; A small ROM for exercising the ZX80 and ZX81 machines without Sinclair's BASIC.
; Assemble with: pasmo --bin test_rom.asm test_rom.bin
;
; At reset it reads a mode byte from 0x4000 (put there by the test) and runs one short program. It
; leaves its results in RAM at 0x4000 and up. The character set is at 0x0E00 (I = 0x0E), so that the
; first 4 KB serve as a ZX80 ROM too. The last four bytes of each ROM size are left free for the test
; to adjust the image's checksum.

mode        equ 0x4000
nmi_count   equ 0x4002
results     equ 0x4030
load_target equ 0x4200

        org 0
        di
        ld sp, 0x4400
        ld a, 0x0e
        ld i, a
        ld a, (mode)
        cp 1
        jp z, display
        cp 2
        jp z, nmi_running
        cp 3
        jp z, nmi_halted
        cp 4
        jp z, load_zx81
        cp 5
        jp z, load_zx80
        cp 6
        jp z, sound
        cp 7
        jp z, ports
        cp 8
        jp z, autorun
        cp 9
        jp z, nmi_on_unchanged
        cp 10
        jp z, nmi_on_off
stop:   halt
        jr stop

        org 0x66
nmi:    push hl
        ld hl, (nmi_count)
        inc hl
        ld (nmi_count), hl
        pop hl
        retn

; Mode 1: run a display file from the RAM mirror at 0xC010; a plain memory read of it first.
display:
        ld a, (0xc010)
        ld (results), a
        out (0xff), a           ; character line back to 0, vertical sync off
        jp 0xc010

; Mode 2: NMI generator on, processor busy.
nmi_running:
        out (0xfe), a
busy:   nop
        nop
        nop
        nop
        jp busy

; Mode 3: NMI generator on, processor halted between NMIs.
nmi_halted:
        out (0xfe), a
rest:   halt
        jr rest

; Mode 4: three bytes through the ZX81 ROM's byte-loading step.
load_zx81:
        ld hl, load_target
        ld b, 3
        xor a
        jp zx81_byte

; Mode 5: the same through the ZX80 ROM's.
load_zx80:
        ld hl, load_target
        ld b, 3
        xor a
        jp zx80_byte

; Mode 6: AY register 0 written and read back.
sound:
        xor a
        out (0xcf), a           ; select register 0
        ld a, 0x5a
        out (0x0f), a           ; write it
        in a, (0xcf)            ; read it
        ld (results), a
        halt

; Mode 7: the keyboard port and an odd port.
ports:
        ld a, 0xfe
        in a, (0xfe)            ; port 0xFEFE: half-row 0
        ld (results), a
        xor a
        in a, (0xff)            ; port 0x00FF
        ld (results + 1), a
        halt

; Mode 9: NMI generator on, then a write to port 0xFF, which leaves it alone.
nmi_on_unchanged:
        out (0xfe), a
        out (0xff), a
        jp stop

; Mode 10: NMI generator on, then off through port 0xFD.
nmi_on_off:
        out (0xfe), a
        out (0xfd), a
        jp stop

; The ZX80 ROM's byte step: the trap hands back a byte and resumes at 0x0247.
        org 0x0220
zx80_byte:
        ld a, 0xee              ; run only when not trapped
        jp zx80_next
        org 0x0247
        nop
zx80_next:
        inc hl
        djnz zx80_byte
        halt

; The ZX81 ROM's byte step: the trap resumes at 0x037F.
        org 0x037c
zx81_byte:
        ld a, 0xee              ; run only when not trapped
        nop
        nop
        inc hl
        djnz zx81_byte
        halt

; Mode 8: wait at the ZX81 ROM's auto-run point for R to be pressed.
        org 0x06d1
autorun:
        ld a, 0xfb
        in a, (0xfe)            ; half-row 2: Q W E R T
        and 0x08
        jr nz, autorun
        ld a, 1
        ld (results), a
        halt

; Character set: character 1, row 0 is 0xA5; character 0x3F, row 0 is 0x3C.
        org 0x0e08
        db 0xa5
        org 0x0ff8
        db 0x3c
        org 0x0ffc
        db 0, 0, 0, 0
        org 0x1ffc
        db 0, 0, 0, 0
