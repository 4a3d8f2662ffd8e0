; A stand-in ColecoVision BIOS for tests: it does what a cartridge needs of the console's own BIOS to
; start, and nothing else. A cartridge opens with 0xAA 0x55 (or 0x55 0xAA), holds its start address at
; 0x800A and takes the NMI through a jump at 0x8021.
;
; Assembled with pasmo --bin when the tests are built.

	org 0x0000
	di
	ld sp, 0x7400
	ld hl, (0x8000)
	ld de, 0x55aa
	or a
	sbc hl, de
	jr z, start
	ld hl, (0x8000)
	ld de, 0xaa55
	or a
	sbc hl, de
	jr z, start

; No cartridge: nothing to do but wait.
no_cartridge:
	halt
	jr no_cartridge

start:
	ld hl, (0x800a)
	jp (hl)

	org 0x0066
	jp 0x8021
