; An SG-1000 test cartridge: the TMS9918A test picture, a tone, the 1 KB RAM's mirror, and the
; memory-control port at 0x3E, which the SG-1000 does not have; a Master System given this cartridge
; takes the write and switches the cartridge out.
;
; RAM (0xC000): +0 frame count (word), +2 joypad port 0xDC, +3 pause presses, +0x10 the byte read at
; 0xC500 after 0x5A was written to 0xC100.
;
; Assembled with pasmo --bin when the tests are built.

VDP_DATA equ 0xbe
VDP_CTRL equ 0xbf
PSG equ 0x7f
RAM equ 0xc000

	org 0x0000
	di
	im 1
	ld sp, 0xc3f0
	jp main

	org 0x0038
	jp irq

	org 0x0066
	push af
	ld a, (RAM + 3)
	inc a
	ld (RAM + 3), a
	pop af
	retn

main:
	ld a, 0x48
	out (0x3e), a

	ld hl, 0
	ld (RAM), hl
	xor a
	ld (RAM + 3), a
	ld a, 0x5a
	ld (0xc100), a
	ld a, (0xc500)
	ld (RAM + 0x10), a

	ld a, 0x8e
	out (PSG), a
	ld a, 0x0f
	out (PSG), a
	ld a, 0x90
	out (PSG), a

	call tms_setup
	ei
idle:
	halt
	jr idle

irq:
	push af
	push bc
	push hl
	in a, (VDP_CTRL)
	ld hl, (RAM)
	inc hl
	ld (RAM), hl
	in a, (0xdc)
	ld (RAM + 2), a
	ld hl, 0x1800 + 23 * 32
	call tms_show_byte
	pop hl
	pop bc
	pop af
	ei
	reti

	include "tms_screen.inc"
