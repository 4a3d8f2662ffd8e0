; A Master System test cartridge, 32 KB with the header that names it; tests may append further 16 KB
; banks, each filled with its own number.
;
; It exercises the Sega mapper (slots 1 and 2 through 0xFFFE and 0xFFFF, cartridge RAM through 0xFFFC),
; draws the mode 4 test picture and plays a tone. The frame interrupt counts frames, reads the joypads
; onto the bottom row and resets the horizontal scroll; a line interrupt every 96 lines counts itself
; and moves the scroll 16 pixels further, so the picture is drawn in three bands. The pause button's
; NMI is counted.
;
; RAM (0xC000): +0 frames (word), +2 line interrupts (word), +4 pauses, +5 current scroll, +6 port 0xDC,
; +7 port 0xDD; +0x10 read at 0xB000 with bank 5 in slot 2, +0x11 at 0x7000 with bank 3 in slot 1,
; +0x12 at 0x8000 with cartridge RAM paged out again after 0x5A was written there, +0x13 the same
; with it paged back in.
;
; Assembled with pasmo --bin when the tests are built.

VDP_DATA equ 0xbe
VDP_CTRL equ 0xbf
PSG equ 0x7f
RAM equ 0xc000

	org 0x0000
	di
	im 1
	ld sp, 0xdff0
	jp main

	org 0x0038
	jp irq

	org 0x0066
	push af
	ld a, (RAM + 4)
	inc a
	ld (RAM + 4), a
	pop af
	retn

main:
	ld hl, RAM
	ld de, RAM + 1
	ld bc, 0x1f
	ld (hl), 0
	ldir

	; The mapper.
	ld a, 5
	ld (0xffff), a
	ld a, (0xb000)
	ld (RAM + 0x10), a
	ld a, 3
	ld (0xfffe), a
	ld a, (0x7000)
	ld (RAM + 0x11), a
	ld a, 0x08
	ld (0xfffc), a
	ld a, 0x5a
	ld (0x8000), a
	xor a
	ld (0xfffc), a
	ld a, (0x8000)
	ld (RAM + 0x12), a
	ld a, 0x08
	ld (0xfffc), a
	ld a, (0x8000)
	ld (RAM + 0x13), a
	xor a
	ld (0xfffc), a
	ld a, 1
	ld (0xfffe), a
	ld a, 2
	ld (0xffff), a

	; PSG channel 0, period 0x0FE, full volume.
	ld a, 0x8e
	out (PSG), a
	ld a, 0x0f
	out (PSG), a
	ld a, 0x90
	out (PSG), a

	call vdp_setup
	ei
idle:
	halt
	jr idle

irq:
	push af
	push bc
	push hl
	in a, (VDP_CTRL)
	rlca
	jr c, frame

	; A line interrupt.
	ld hl, (RAM + 2)
	inc hl
	ld (RAM + 2), hl
	ld a, (RAM + 5)
	add a, 16
	jr set_scroll

frame:
	ld hl, (RAM)
	inc hl
	ld (RAM), hl
	in a, (0xdc)
	ld (RAM + 6), a
	in a, (0xdd)
	ld (RAM + 7), a
	ld a, (RAM + 6)
	ld hl, 0x3800 + 23 * 64
	call show_byte
	ld a, (RAM + 7)
	ld hl, 0x3800 + 23 * 64 + 16
	call show_byte
	xor a

set_scroll:
	ld (RAM + 5), a
	out (VDP_CTRL), a
	ld a, 0x88
	out (VDP_CTRL), a
	pop hl
	pop bc
	pop af
	ei
	reti

vdp_address:
	ld a, l
	out (VDP_CTRL), a
	ld a, h
	or 0x40
	out (VDP_CTRL), a
	ret

vdp_setup:
	ld hl, registers
	ld b, registers_end - registers
	ld c, VDP_CTRL
	otir

	; Clear VRAM.
	ld hl, 0x0000
	call vdp_address
	ld bc, 0x4000
clear:
	xor a
	out (VDP_DATA), a
	dec bc
	ld a, b
	or c
	jr nz, clear

	; The palette: CRAM from 0.
	xor a
	out (VDP_CTRL), a
	ld a, 0xc0
	out (VDP_CTRL), a
	ld hl, palette
	ld b, 32
	ld c, VDP_DATA
	otir

	ld hl, 0x0000
	call vdp_address
	ld hl, tiles
	ld b, tiles_end - tiles
	otir

	; Name table: tile (column + row) AND 3 over all 28 rows.
	ld hl, 0x3800
	call vdp_address
	ld d, 0
row:
	ld e, 0
column:
	ld a, d
	add a, e
	and 3
	out (VDP_DATA), a
	xor a
	out (VDP_DATA), a
	inc e
	ld a, e
	cp 32
	jr nz, column
	inc d
	ld a, d
	cp 28
	jr nz, row

	; No sprites.
	ld hl, 0x3f00
	call vdp_address
	ld a, 0xd0
	out (VDP_DATA), a

	; Display, frame interrupt on.
	ld a, 0xe0
	out (VDP_CTRL), a
	ld a, 0x81
	out (VDP_CTRL), a
	ret

; The byte in A as eight tiles at name-table address HL: tile 1 for a set bit, tile 0 for a clear one.
show_byte:
	ld c, a
	call vdp_address
	ld b, 8
show_bit:
	rlc c
	ld a, 0
	adc a, 0
	out (VDP_DATA), a
	xor a
	out (VDP_DATA), a
	djnz show_bit
	ret

; Mode 4 with line interrupts; name table 0x3800, sprites 0x3F00 with patterns from 0; line counter 95.
registers:
	db 0x14, 0x80, 0xa0, 0x81, 0xff, 0x82, 0xff, 0x83, 0xff, 0x84, 0xff, 0x85
	db 0xfb, 0x86, 0x00, 0x87, 0x00, 0x88, 0x00, 0x89, 0x5f, 0x8a
registers_end:

palette:
	db 0x10, 0x03, 0x0c, 0x3f, 0x30, 0x0f, 0x3c, 0x33
	db 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
	db 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
	db 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00

; Tile 0 blank, 1 solid colour 1, 2 solid colour 2, 3 vertical stripes of colour 3.
tiles:
	ds 32, 0
	db 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0
	db 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0
	db 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0
	db 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0
	db 0xaa, 0xaa, 0, 0, 0xaa, 0xaa, 0, 0, 0xaa, 0xaa, 0, 0, 0xaa, 0xaa, 0, 0
	db 0xaa, 0xaa, 0, 0, 0xaa, 0xaa, 0, 0, 0xaa, 0xaa, 0, 0, 0xaa, 0xaa, 0, 0
tiles_end:

; Banks 0 and 1 are this program's own; their marker bytes say which they are.
	ds 0x3000 - $, 0xff
	db 0
	ds 0x7000 - $, 0xff
	db 1

; The header: an export Master System cartridge of 32 KB.
	ds 0x7ff0 - $, 0xff
	db "TMR SEGA", 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4c
