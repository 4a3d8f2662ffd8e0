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

crtc_tables

rom_end
