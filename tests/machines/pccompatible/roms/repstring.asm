; A ROM in GLaBIOS's place whose REP STOSB of 32 KB is interrupted by the timer many times: IRQ 0 every
; 50 timer clocks, its handler counting at 0000:0600. It then halts with interrupts off, leaving CX, DI
; and the count for the test to see.
bits 16
cpu 8086
org 0

start:
	cli
	xor ax, ax
	mov ss, ax
	mov sp, 0x7000
	mov ds, ax
	mov word [8 * 4], tick
	mov word [8 * 4 + 2], 0xfe00
	mov word [0x600], 0

	mov al, 0x13
	out 0x20, al
	mov al, 0x08
	out 0x21, al
	mov al, 0x09
	out 0x21, al
	mov al, 0xfe
	out 0x21, al

	mov al, 0x34			; channel 0, mode 2, count 50
	out 0x43, al
	mov al, 50
	out 0x40, al
	xor al, al
	out 0x40, al

	mov ax, 0x2000
	mov es, ax
	xor di, di
	mov cx, 0x8000
	mov al, 0x77
	cld
	sti
	rep stosb
	cli
	mov [0x602], cx
	mov [0x604], di
	hlt

tick:
	push ax
	inc word [0x600]
	mov al, 0x20
	out 0x20, al
	pop ax
	iret

	times 0x1ff0 - ($ - $$) db 0xff
	jmp 0xfe00:start
	times 0x2000 - ($ - $$) db 0xff
