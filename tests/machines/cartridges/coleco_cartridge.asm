; A ColecoVision test cartridge. It draws the test picture, starts a tone on the SN76489 and one on the
; Super Game Module's AY, and checks the module's RAM switch; then, at every frame's NMI, counts the
; frame and shows both bytes of both controllers on the bottom row.
;
; RAM (0x7000): +0 frame count (word), +2 controller 1 stick, +3 controller 1 keypad, +4 controller 2
; stick, +5 controller 2 keypad; +0x10 the byte read back from expansion RAM at 0x2000 while it was
; on, +0x11 the byte read there with it off, +0x12 AY register 0 read back.
;
; Assembled with pasmo --bin when the tests are built.

VDP_DATA equ 0xbe
VDP_CTRL equ 0xbf
PSG equ 0xff
RAM equ 0x7000

	org 0x8000
	db 0xaa, 0x55
	ds 0x800a - $, 0
	dw main
	ds 0x8021 - $, 0
	jp nmi

main:
	ld hl, 0
	ld (RAM), hl

	; Expansion RAM over 0x2000-0x7FFF, then off again; the stack is not used meanwhile, as the
	; console's RAM is hidden.
	ld a, 1
	out (0x53), a
	ld a, 0x5a
	ld (0x2000), a
	ld a, (0x2000)
	ld b, a
	xor a
	out (0x53), a
	ld a, b
	ld (RAM + 0x10), a
	ld a, (0x2000)
	ld (RAM + 0x11), a

	; AY: channel A tone, full volume; register 0 read back.
	ld a, 0
	out (0x50), a
	ld a, 0x40
	out (0x51), a
	ld a, 7
	out (0x50), a
	ld a, 0x3e
	out (0x51), a
	ld a, 8
	out (0x50), a
	ld a, 0x0f
	out (0x51), a
	ld a, 0
	out (0x50), a
	in a, (0x52)
	ld (RAM + 0x12), a

	; SN76489: channel 0 at period 0x0FE, full volume.
	ld a, 0x8e
	out (PSG), a
	ld a, 0x0f
	out (PSG), a
	ld a, 0x90
	out (PSG), a

	call tms_setup
idle:
	jr idle

nmi:
	push af
	push bc
	push de
	push hl
	in a, (VDP_CTRL)
	ld hl, (RAM)
	inc hl
	ld (RAM), hl

	out (0xc0), a
	in a, (0xfc)
	ld (RAM + 2), a
	in a, (0xff)
	ld (RAM + 4), a
	out (0x80), a
	in a, (0xfc)
	ld (RAM + 3), a
	in a, (0xff)
	ld (RAM + 5), a

	ld a, (RAM + 2)
	ld hl, 0x1800 + 23 * 32
	call tms_show_byte
	ld a, (RAM + 3)
	ld hl, 0x1800 + 23 * 32 + 8
	call tms_show_byte
	ld a, (RAM + 4)
	ld hl, 0x1800 + 23 * 32 + 16
	call tms_show_byte
	ld a, (RAM + 5)
	ld hl, 0x1800 + 23 * 32 + 24
	call tms_show_byte

	pop hl
	pop de
	pop bc
	pop af
	retn

	include "tms_screen.inc"
