; A ROM in GLaBIOS's place whose REP STOSB of 32 KB is interrupted by the timer many times: IRQ 0 every
; 50 timer clocks, its handler counting at 0000:0600. It then halts with interrupts off, leaving CX, DI
; and the count for the test to see.
%include "testrom.inc"

rom_start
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

rom_end
