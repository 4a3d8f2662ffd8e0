; A boot sector that shows each display mode in turn through the BIOS's INT 10h. After drawing each stage
; it writes the stage's number to 0000:04F0 and waits until the test, having looked, writes the same
; number to 0000:04F1.
;
; On a colour adaptor: 40-column text (1) and 80-column text (2), each cell a different code and
; attribute (blinking left out); 320-dot graphics in palette 0 (3) and palette 1 (4), then both again
; with intensity (5, 6), every dot group holding colours 0 to 3; 640-dot graphics (7).
; On a monochrome adaptor: 80-column text with a cell of every attribute class in the first row, a
; blinking cell, line-drawing characters, and the cursor at row 5, column 10 (stage 1).
%include "bootsector.inc"
	cld
	mov word [0x4f0], 0
	int 0x11
	and al, 0x30
	cmp al, 0x30
	je mono

	mov ax, 0x0001
	int 0x10
	mov cx, 1000
	call fill_text
	call stage
	mov ax, 0x0003
	int 0x10
	mov cx, 2000
	call fill_text
	call stage

	mov ax, 0x0004
	int 0x10
	call fill_graphics
	mov ax, 0x0b00			; intensity off, background black
	xor bx, bx
	int 0x10
	xor bl, bl			; palette 0, 1; then with intensity
	call palette
	mov bl, 1
	call palette
	mov ax, 0x0b00
	mov bx, 0x0010			; intensity, background black
	int 0x10
	xor bl, bl
	call palette
	mov bl, 1
	call palette

	mov ax, 0x0006
	int 0x10
	call fill_graphics
	call stage
	jmp $

mono:
	mov ax, 0x0007
	int 0x10
	mov ax, 0xb000
	mov es, ax
	mov si, attributes
	xor di, di
.cell:
	mov ah, [si]
	mov al, 'A'
	stosw
	inc si
	cmp si, attributes_end
	jne .cell
	mov ax, 0x07c4			; a line across two cells, then a corner
	stosw
	stosw
	mov ax, 0x07bf
	stosw
	mov ah, 0x02			; the cursor to row 5, column 10
	xor bh, bh
	mov dx, 0x050a
	int 0x10
	call stage
	jmp $

; BL: the palette, shown as the next stage.
palette:
	mov ax, 0x0b00
	mov bh, 1
	int 0x10
	call stage
	ret

; CX cells from B800:0000, cell i being code i & 0xFF and attribute (i >> 3) & 0x7F.
fill_text:
	mov ax, 0xb800
	mov es, ax
	xor di, di
	xor bx, bx
.cell:
	mov al, bl
	mov ah, bl
	mov dx, bx
	shr dx, 1
	shr dx, 1
	shr dx, 1
	mov ah, dl
	and ah, 0x7f
	stosw
	inc bx
	loop .cell
	ret

; Both 8 KB banks: dots 0, 1, 2, 3 in every byte.
fill_graphics:
	mov ax, 0xb800
	mov es, ax
	xor di, di
	mov cx, 0x2000
	mov ax, 0x1b1b
	rep stosw
	ret

stage:
	inc byte [0x4f0]
	mov al, [0x4f0]
.wait:
	cmp al, [0x4f1]
	jne .wait
	ret

; Normal, intense, reverse, underline, intense underline, invisible, reverse intense, blinking, blinking
; reverse.
attributes:	db 0x07, 0x0f, 0x70, 0x01, 0x09, 0x00, 0x78, 0x87, 0xf0
attributes_end:

	times 510 - ($ - $$) db 0
	dw 0xaa55
