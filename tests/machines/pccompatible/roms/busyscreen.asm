; A ROM in GLaBIOS's place that changes, mid-frame and without a pause, everything either adaptor shows:
; both set up for 80-column text, then for ever a pass that rewrites every cell of both screens with the
; pass's character and attribute, sets the CGA's border from the pass count, switches the CGA between 80
; and 40 columns every pass, and on every other pass waits for the CGA's vertical sync at its status port.
%include "testrom.inc"
%include "workload.inc"

rom_start
	mov si, crtc_cga
	mov dx, 0x3d4
	call program_crtc
	mov si, crtc_mda
	mov dx, 0x3b4
	call program_crtc
	mov dx, 0x3b8
	mov al, 0x08
	out dx, al
	cld
	xor bx, bx

.pass:
	inc bx
	mov ax, 0xb800
	call fill_screen
	mov ax, 0xb000
	call fill_screen

	mov dx, 0x3d9			; border: the pass count
	mov al, bl
	out dx, al
	dec dx				; 80 columns on odd passes, 40 on even
	mov al, bl
	and al, 1
	or al, 0x08
	out dx, al

	test bl, 1
	jz .pass
	mov dx, 0x3da			; an MDA machine reads 0xFF here, and so never waits
.wait:
	in al, dx
	test al, 0x08
	jz .wait
	jmp .pass

; Fills the 2,000 cells at AX:0000 with the pass's character (BL) and attribute (BL + 0x17).
fill_screen:
	mov es, ax
	xor di, di
	mov cx, 2000
	mov al, bl
	mov ah, bl
	add ah, 0x17
	rep stosw
	ret

crtc_tables

rom_end
