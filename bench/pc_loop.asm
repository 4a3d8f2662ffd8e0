; The PC bench's ROM, in GLaBIOS's place at 0xFE000: the timer at about 1.2 kHz on IRQ 0, whose handler
; (the test ROMs' own) counts ticks at 0000:0600 and acknowledges the 8259; in between, a loop that mixes
; arithmetic, string stores to the CGA's memory and a port read, as a BIOS's idle and a program's work
; would.
%include "testrom.inc"

rom_start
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

rom_end
