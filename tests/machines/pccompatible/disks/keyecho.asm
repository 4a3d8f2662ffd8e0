; A boot sector that shows a prompt and then echoes every key it reads through INT 16h to the screen
; through INT 10h's teletype output, for ever.
%include "bootsector.inc"
	cld

	mov si, prompt
show_prompt:
	lodsb
	or al, al
	jz echo
	mov ah, 0x0e
	xor bx, bx
	int 0x10
	jmp show_prompt

echo:
	xor ah, ah			; wait for a key
	int 0x16
	mov ah, 0x0e
	xor bx, bx
	int 0x10
	jmp echo

prompt:	db "ECHO>", 0

	times 510 - ($ - $$) db 0
	dw 0xaa55
