; A boot sector that reads its whole 360 KB disk through the BIOS, one sector at a time, to 1000:0000
; onwards (sectors in order: cylinder, then head, then sector), then leaves 0x600D at 0000:7E00 (or 0x0BAD
; and the BIOS's error code at 0000:7E02) and halts. One sector at a time keeps every read inside a 64 KB
; DMA page.
%include "bootsector.inc"
	mov [drive], dl

	mov ax, 0x1000
	mov es, ax
	xor bx, bx
	xor ch, ch			; cylinder
next_cylinder:
	xor dh, dh			; head
next_head:
	mov cl, 1			; sector
next_sector:
	mov di, 3			; tries
try:
	push cx
	push dx
	mov dl, [drive]
	mov ax, 0x0201			; read one sector
	int 0x13
	pop dx
	pop cx
	jnc read
	push ax
	xor ax, ax			; reset the controller and try again
	mov dl, [drive]
	int 0x13
	pop ax
	dec di
	jnz try
	mov [0x7e02], ah
	mov word [0x7e00], 0x0bad
	jmp stop

read:
	mov ax, es
	add ax, 0x20
	mov es, ax
	inc cl
	cmp cl, 10
	jb next_sector
	inc dh
	cmp dh, 2
	jb next_head
	inc ch
	cmp ch, 40
	jb next_cylinder
	mov word [0x7e00], 0x600d

stop:
	cli
	hlt
	jmp stop

drive:	db 0

	times 510 - ($ - $$) db 0
	dw 0xaa55
