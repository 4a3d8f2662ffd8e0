; A test BIOS for the AT, 32 KB at 0xF8000. It works through the 8042 and the board step by step, and
; each step leaves its verdict twice: a byte at 0000:0500 + step (0x01 passed, 0xFF failed) and a line
; on the CGA's 80-column screen. Then it marks 0000:050F with 0xD0 and idles as a program would: timer
; ticks on IRQ 0 counted at 0000:0640, while a loop stores to the screen's last row and computes.
;
;	0 8042 self-test answers 0x55 and sets the system flag
;	1 keyboard reset answers 0xFA, then 0xAA
;	2 keys arrive on IRQ 1: it sets 0000:050E to 1 and waits for the make and break codes of A
;	3 A20 off: linear 0x100000 is 0x000000; A20 on: it is beyond memory and reads 0xFF
;	4 protected mode entered, and left through the 8042's reset (command 0xFE)
;	5 drive A's boot sector read through DMA channel 2 to 0000:7C00
bits 16
cpu 286
org 0

%include "workload.inc"

VERDICTS	equ 0x500
WAITING		equ 0x50e
DONE		equ 0x50f
MAGIC		equ 0x5f0		; two words: the reset came from step 4
SAVED_MSW	equ 0x5f8
KEY_COUNT	equ 0x5fe
KEYS		equ 0x600
TICKS		equ 0x640

start:
	cli
	xor ax, ax
	mov ds, ax
	mov ss, ax
	mov sp, 0x7000
	cld
	cmp word [MAGIC], 0x5aa5
	jne cold
	cmp word [MAGIC + 2], 0xc33c
	jne cold
	mov word [MAGIC], 0
	jmp resumed

cold:
	mov word [MAGIC], 0
	mov ax, 0xb800
	mov es, ax
	call cga_init

; 0: the controller's self-test.
	mov al, 0xaa
	call command
	call read_reply
	cmp al, 0x55
	jne .fail0
	in al, 0x64
	test al, 0x04
	jz .fail0
	mov al, 1
	jmp .end0
.fail0:
	mov al, 0xff
.end0:
	mov bx, 0
	mov si, text_selftest
	call verdict

; 1: the keyboard's reset.
	call wait_input
	mov al, 0xff
	out 0x60, al
	call read_reply
	cmp al, 0xfa
	jne .fail1
	call read_reply
	cmp al, 0xaa
	jne .fail1
	mov al, 1
	jmp .end1
.fail1:
	mov al, 0xff
.end1:
	mov bx, 1
	mov si, text_kbreset
	call verdict

; 2: keys on IRQ 1, through an 8259 based at vector 8.
	mov word [KEY_COUNT], 0
	mov word [9 * 4], keyboard_irq
	mov word [9 * 4 + 2], 0xf800
	mov al, 0x13
	out 0x20, al
	mov al, 0x08
	out 0x21, al
	mov al, 0x09
	out 0x21, al
	mov al, 0xfd			; only the keyboard
	out 0x21, al
	mov al, 0x60			; command byte: IRQ 1 on, keyboard enabled
	call command
	call wait_input
	mov al, 0x01
	out 0x60, al
	call wait_input
	mov byte [WAITING], 1
	sti
	mov dx, 0x40
.wait_keys:
	cmp word [KEY_COUNT], 2
	jae .got_keys
	loop .wait_keys
	dec dx
	jnz .wait_keys
.got_keys:
	cli
	mov byte [WAITING], 0
	cmp word [KEYS], 0x9e1e
	jne .fail2
	mov al, 1
	jmp .end2
.fail2:
	mov al, 0xff
.end2:
	mov bx, 2
	mov si, text_keys
	call verdict

; 3: the A20 gate, from the controller's output port.
	push es
	mov ax, 0xffff
	mov es, ax
	mov al, 0xdd
	call output_port
	mov byte [0], 0x11
	mov byte [es:0x10], 0x22
	cmp byte [0], 0x22
	jne .fail3
	mov al, 0xdf
	call output_port
	mov byte [0], 0x11
	mov byte [es:0x10], 0x33
	cmp byte [0], 0x11
	jne .fail3
	cmp byte [es:0x10], 0xff
	jne .fail3
	mov al, 1
	jmp .end3
.fail3:
	mov al, 0xff
.end3:
	pop es
	mov bx, 3
	mov si, text_a20
	call verdict

; 4: into protected mode, and back out through the processor's reset.
	mov word [MAGIC], 0x5aa5
	mov word [MAGIC + 2], 0xc33c
	lgdt [cs:gdtr]
	smsw ax
	or al, 1
	lmsw ax
	jmp 0x08:protected

protected:
	mov ax, 0x10
	mov ds, ax
	smsw [SAVED_MSW]
	mov al, 0xfe
	out 0x64, al
.stuck:
	hlt
	jmp .stuck

resumed:
	mov ax, 0xb800
	mov es, ax
	smsw ax
	test al, 1
	jnz .fail4
	test byte [SAVED_MSW], 1
	jz .fail4
	mov al, 1
	jmp .end4
.fail4:
	mov al, 0xff
.end4:
	mov bx, 4
	mov si, text_protected
	call verdict

; 5: the boot sector of drive A, by DMA.
	mov al, 0x06			; mask channel 2
	out 0x0a, al
	out 0x0c, al			; clear the flip-flop
	mov al, 0x46			; single, write to memory, channel 2
	out 0x0b, al
	mov al, 0x00
	out 0x04, al
	mov al, 0x7c
	out 0x04, al
	xor al, al
	out 0x81, al
	mov al, 0xff			; 512 bytes
	out 0x05, al
	mov al, 0x01
	out 0x05, al
	mov al, 0x02
	out 0x0a, al
	mov dx, 0x3f2			; reset the controller, then drive A's motor with DMA on
	xor al, al
	out dx, al
	mov al, 0x1c
	out dx, al
	mov al, 0x08			; sense interrupt status
	call fdc_out
	call fdc_in
	call fdc_in
	mov si, read_command
	mov cx, 9
.command_bytes:
	cs lodsb
	call fdc_out
	loop .command_bytes
	call fdc_in
	mov ah, al			; ST0
	mov cx, 6
.results:
	call fdc_in
	loop .results
	test ah, 0xc0
	jnz .fail5
	cmp word [0x7dfe], 0xaa55
	jne .fail5
	mov al, 1
	jmp .end5
.fail5:
	mov al, 0xff
.end5:
	mov bx, 5
	mov si, text_floppy
	call verdict

	mov si, text_done
	mov di, 8 * 160
	mov ah, 0x0f
	call print
	mov byte [DONE], 0xd0

; Idle: the timer at about 1.2 kHz on IRQ 0, and work between its ticks.
	mov word [TICKS], 0
	mov word [8 * 4], timer_irq
	mov word [8 * 4 + 2], 0xf800
	timer_at_1200hz
	mov al, 0xfc			; timer and keyboard
	out 0x21, al
	sti
	work_loop 24 * 160, 0x072e

; MARK: - Subroutines.

; Waits until the controller has taken the last byte written to it.
wait_input:
	push cx
	xor cx, cx
.wait:
	in al, 0x64
	test al, 0x02
	loopnz .wait
	pop cx
	ret

; Writes the command in AL to port 0x64.
command:
	push ax
	call wait_input
	pop ax
	out 0x64, al
	ret

; Sets the controller's output port to AL.
output_port:
	push ax
	mov al, 0xd1
	call command
	call wait_input
	pop ax
	out 0x60, al
	call wait_input
	ret

; Waits for a byte in the output buffer and reads it; 0 after a timeout.
read_reply:
	push cx
	xor cx, cx
.wait:
	in al, 0x64
	test al, 0x01
	jnz .ready
	loop .wait
	pop cx
	xor al, al
	ret
.ready:
	pop cx
	in al, 0x60
	ret

fdc_out:
	push dx
	push ax
	mov dx, 0x3f4
.wait:
	in al, dx
	and al, 0xc0
	cmp al, 0x80
	jne .wait
	pop ax
	inc dx
	out dx, al
	pop dx
	ret

fdc_in:
	push dx
	mov dx, 0x3f4
.wait:
	in al, dx
	and al, 0xc0
	cmp al, 0xc0
	jne .wait
	inc dx
	in al, dx
	pop dx
	ret

; 80 × 25 text, video on, blinking off, a blank screen.
cga_init:
	mov si, crtc_values
	xor bx, bx
.register:
	mov dx, 0x3d4
	mov al, bl
	out dx, al
	inc dx
	cs lodsb
	out dx, al
	inc bx
	cmp bx, 16
	jne .register
	mov dx, 0x3d8
	mov al, 0x09
	out dx, al
	inc dx
	xor al, al
	out dx, al
	xor di, di
	mov cx, 2000
	mov ax, 0x0720
	rep stosw
	ret

; Step BX's verdict AL: into memory, and as its line on screen, the text at CS:SI then OK or FAIL.
verdict:
	mov [VERDICTS + bx], al
	push ax
	mov ax, 160
	mul bx
	mov di, ax
	mov ah, 0x07
	call print
	pop ax
	add di, 2
	mov si, text_ok
	mov ah, 0x0a
	cmp al, 1
	je .show
	mov si, text_fail
	mov ah, 0x4f
.show:
	call print
	ret

; Prints the zero-terminated text at CS:SI to ES:DI in attribute AH.
print:
	cs lodsb
	test al, al
	jz .done
	stosw
	jmp print
.done:
	ret

keyboard_irq:
	push ax
	push bx
	in al, 0x60
	mov bx, [KEY_COUNT]
	and bx, 0x1f
	mov [KEYS + bx], al
	inc word [KEY_COUNT]
	mov al, 0x20
	out 0x20, al
	pop bx
	pop ax
	iret

timer_irq:
	push ax
	inc word [TICKS]
	mov al, 0x20
	out 0x20, al
	pop ax
	iret

crtc_values	db 0x71, 0x50, 0x5a, 0x0a, 0x1f, 0x06, 0x19, 0x1c, 0x02, 0x07, 0x06, 0x07, 0, 0, 0x02, 0x8a	; cursor at row 8, column 10
read_command	db 0xe6, 0x00, 0, 0, 1, 2, 9, 0x2a, 0xff

gdtr	dw 3 * 8 - 1
	dd 0xf8000 + gdt
gdt	dq 0
	dw 0x7fff, 0x8000, 0x9a0f, 0	; 0x08: this ROM as code
	dw 0xffff, 0x0000, 0x9200, 0	; 0x10: the first 64 KB as data

text_selftest	db "8042 self-test", 0
text_kbreset	db "Keyboard reset", 0
text_keys	db "Keys on IRQ 1", 0
text_a20	db "A20 gate", 0
text_protected	db "Protected mode and reset", 0
text_floppy	db "Boot sector by DMA", 0
text_ok		db "OK", 0
text_fail	db "FAIL", 0
text_done	db "AT test BIOS done", 0

	times 0x7ff0 - ($ - $$) db 0xff
	jmp 0xf800:start
	times 0x8000 - ($ - $$) db 0xff
