; A Master System test cartridge of 32 KB that rewrites the palette as fast as the Z80 can, eleven cycles a
; write, one colour throughout a frame and the other throughout the next. Every write lands in colour
; memory while the chip draws, so each shows its dot on the screen and ends the border run it falls in:
; on a PAL machine some 6,500 runs of picture a frame.
;
; Assembled with pasmo --bin when the tests are built.

VDP_DATA equ 0xbe
VDP_CTRL equ 0xbf

	org 0x0000
	di
	im 1
	ld sp, 0xdff0

	ld hl, registers
	ld b, registers_end - registers
	ld c, VDP_CTRL
	otir

	; Colour memory from entry 0; its address counts on by itself.
	xor a
	out (VDP_CTRL), a
	ld a, 0xc0
	out (VDP_CTRL), a

	ld a, 0x15
write:
	rept 128
	out (VDP_DATA), a
	endm
	; Bit 7 of the status: a frame has ended since the last read, which clears it.
	in b, (c)
	jp p, write
	xor 0x3f
	jp write

; Mode 4 with the display on and no interrupts, names at 0x3800, the border in sprite colour 0; video
; memory is all zero, so every tile and sprite is blank.
registers:
	db 0x04, 0x80, 0x40, 0x81, 0xff, 0x82, 0xff, 0x85, 0xff, 0x86, 0x00, 0x87, 0x00, 0x88, 0x00, 0x89
	db 0xff, 0x8a
registers_end:

; The header: an export Master System cartridge of 32 KB.
	ds 0x7ff0 - $, 0xff
	db "TMR SEGA", 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4c
