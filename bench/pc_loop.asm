; The PC bench's ROM, in GLaBIOS's place at 0xFE000: the timer at about 1.2 kHz on IRQ 0, whose handler
; counts ticks and acknowledges the 8259; in between, a loop that mixes arithmetic, string stores to the
; CGA's memory and a port read, as a BIOS's idle and a program's work would.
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
	mov word [0x500], 0		; the tick count

	mov al, 0x13			; 8259: single, edge-triggered, ICW4; base 8; 8086 mode
	out 0x20, al
	mov al, 0x08
	out 0x21, al
	mov al, 0x09
	out 0x21, al
	mov al, 0xfe			; only the timer
	out 0x21, al

	mov al, 0x36			; channel 0, mode 3, count 1000
	out 0x43, al
	mov ax, 1000
	out 0x40, al
	mov al, ah
	out 0x40, al
	sti

	mov ax, 0xb800
	mov es, ax
	cld
work:
	xor di, di
	mov cx, 80
	mov ax, 0x0741
	rep stosw
	mov bx, 200
compute:
	mov ax, bx
	mul bx
	add si, ax
	adc dx, 0
	xor si, dx
	dec bx
	jnz compute
	in al, 0x61
	jmp work

tick:
	push ax
	inc word [0x500]
	mov al, 0x20
	out 0x20, al
	pop ax
	iret

	times 0x1ff0 - ($ - $$) db 0xff
	jmp 0xfe00:start
	times 0x2000 - ($ - $$) db 0xff
