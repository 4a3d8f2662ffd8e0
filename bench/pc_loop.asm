; The PC bench's ROM, in GLaBIOS's place at 0xFE000: the timer at about 1.2 kHz on IRQ 0, whose handler
; (the test ROMs' own) counts ticks at 0000:0600 and acknowledges the 8259; in between, a loop that mixes
; arithmetic, string stores to the CGA's memory and a port read, as a BIOS's idle and a program's work
; would. Both adaptors are set up for 80-column text, so that the display's cost is measured too.
%include "testrom.inc"
%include "workload.inc"

rom_start
	; Both adaptors' 6845s for 80 × 25 text, video on; the one that is absent ignores its ports.
	mov si, crtc_cga
	mov dx, 0x3d4
	call program_crtc
	mov si, crtc_mda
	mov dx, 0x3b4
	call program_crtc
	mov dx, 0x3d8
	mov al, 0x09
	out dx, al
	mov dx, 0x3b8
	mov al, 0x08
	out dx, al

	timer_at_1200hz
	sti

	mov ax, 0xb800
	mov es, ax
	cld
	work_loop 0, 0x0741

; Writes the 16 register values at CS:SI through the index port DX.
program_crtc:
	xor bx, bx
.register:
	mov al, bl
	out dx, al
	inc dx
	cs lodsb
	out dx, al
	dec dx
	inc bx
	cmp bx, 16
	jne .register
	ret

crtc_cga	db 0x71, 0x50, 0x5a, 0x0a, 0x1f, 0x06, 0x19, 0x1c, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0
crtc_mda	db 0x61, 0x50, 0x52, 0x0f, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0d, 0x0b, 0x0c, 0, 0, 0, 0

rom_end
