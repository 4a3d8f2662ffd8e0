; Words whose two bytes are not neighbours: at offset 0xFFFF of a segment the high byte is at offset 0 of
; the same segment, and at linear 0xFFFFF it is at linear 0. Reads, writes, read-modify-writes, pushes,
; pops, LES and MOVSW all follow the rule.
cpu 8086
%include "common.inc"

start:
	mov ax, 0x9000
	mov ss, ax
	mov sp, 0xfff0

	; 1, 2: a word written at 2000:FFFF puts its low byte at linear 0x2FFFF, its high byte at 0x20000.
	mov ax, 0x2000
	mov ds, ax
	mov word [0xffff], 0x1234
	mov ax, 0x2fff
	mov es, ax
	cmp byte [es:0x000f], 0x34
	verify 1
	cmp byte [0x0000], 0x12
	verify 2

	; 3: and is read back from the same two bytes.
	mov byte [0xffff], 0xcd
	mov byte [0x0000], 0xab
	mov ax, [0xffff]
	cmp ax, 0xabcd
	verify 3

	; 4, 5: ADD to such a word forms the sum from both bytes and writes both back.
	mov word [0xffff], 0x00ff
	add word [0xffff], 1
	cmp byte [0xffff], 0x00
	verify 4
	cmp byte [0x0000], 0x01
	verify 5

	; 6, 7: FFFF:000F is linear 0xFFFFF; the word's high byte wraps to linear 0.
	mov ax, 0xffff
	mov ds, ax
	mov word [0x000f], 0x5678
	mov ax, 0xf000
	mov es, ax
	cmp byte [es:0xffff], 0x78
	verify 6
	xor ax, ax
	mov es, ax
	cmp byte [es:0x0000], 0x56
	verify 7

	; 8: and reads back whole.
	mov ax, [0x000f]
	cmp ax, 0x5678
	verify 8

	; 9: FFFF:0010 is linear 0 for a byte.
	mov byte [es:0x0000], 0x5a
	cmp byte [0x0010], 0x5a
	verify 9

	; 10, 11: F800:FFFF: the sum wraps past 1 MB to linear 0x07FFF, the high byte is at F800:0000 (0xF8000).
	mov ax, 0xf800
	mov ds, ax
	mov word [0xffff], 0x9abc
	mov ax, 0x07ff
	mov es, ax
	cmp byte [es:0x000f], 0xbc
	verify 10
	cmp byte [0x0000], 0x9a
	verify 11

	; 12..14: a push at SP = 1 stores its low byte at SS:FFFF and its high byte at SS:0000; the pop reads
	; them back from there.
	mov ax, 0x3000
	mov ds, ax
	mov ss, ax
	mov sp, 0x0001
	mov ax, 0x4321
	push ax
	cmp sp, 0xffff
	verify 12
	cmp byte [0x0000], 0x43
	verify 13
	pop bx
	cmp bx, 0x4321
	verify 14

	; 15, 16: SS = F800 and SP = 8001: the push lowers SP to 7FFF, linear 0xFFFFF; the high byte goes to 0.
	mov ax, 0xf800
	mov ss, ax
	mov sp, 0x8001
	mov ax, 0xbeef
	push ax
	xor bx, bx
	mov ds, bx
	cmp byte [0x0000], 0xbe
	verify 15
	pop cx
	cmp cx, 0xbeef
	verify 16

	mov ax, 0x9000
	mov ss, ax
	mov sp, 0xfff0

	; 17, 18: LES DI, [FFFE] takes DI from DS:FFFE and ES from DS:0000.
	mov ax, 0x2000
	mov ds, ax
	mov word [0xfffe], 0x1357
	mov word [0x0000], 0x2468
	les di, [0xfffe]
	cmp di, 0x1357
	verify 17
	mov ax, es
	cmp ax, 0x2468
	verify 18

	; 19, 20: MOVSW with DI = FFFF stores its low byte at ES:FFFF and its high byte at ES:0000; DI becomes 1.
	mov ax, 0x2000
	mov es, ax
	mov ax, cs
	mov ds, ax
	mov si, source_word
	mov di, 0xffff
	cld
	movsw
	cmp di, 0x0001
	verify 19
	mov ax, es
	mov ds, ax
	cmp byte [0x0000], 0x11
	verify 20

	; 21: XLAT with BX = FFFF and AL = 2 reads DS:0001.
	mov byte [0x0001], 0x77
	mov bx, 0xffff
	mov al, 2
	xlat
	cmp al, 0x77
	verify 21

	; 22: CALL FAR [FFFE] takes its offset from DS:FFFE and its segment from DS:0000.
	mov word [0xfffe], far_target
	mov [0x0000], cs
	mov byte [cs:far_called], 0
	call far [0xfffe]
	cmp byte [cs:far_called], 1
	verify 22

	pass
	failure

far_target:
	mov byte [cs:far_called], 1
	retf

far_called: db 0
source_word: dw 0x1122
