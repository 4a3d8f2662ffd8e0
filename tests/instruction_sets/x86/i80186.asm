; The instructions the 80186 added, as the 80286 decodes them, with the text each should decode to after
; the semicolon.
cpu 186
bits 16

	pusha							; pusha
	popa							; popa
	bound ax, [bx]					; bound ax, dword [ds:bx]
	bound bp, [bp+di+0x10]			; bound bp, dword [ss:bp+di+10h]
	push 0x1234						; push 1234h
	push -2							; push FFFEh
	push strict word 5				; push 5h
	push strict byte 0x7f			; push 7Fh
	imul ax, bx, 0x1234				; imul ax, bx, 1234h
	imul cx, [bp+2], -3				; imul cx, word [ss:bp+2h], FFFDh
	imul si, si, 0x10				; imul si, si, 10h
	insb							; ds insb
	insw							; ds insw
	outsb							; ds outsb
	outsw							; ds outsw
	rep insb						; ds rep insb
	rep outsw						; ds rep outsw
	es outsb						; es outsb
	shl ax, 4						; sal ax, 4h
	rol byte [bx], strict byte 1	; rol byte [ds:bx]
	sar word [bp+si+2], 7			; sar word [ss:bp+si+2h], 7h
	rcr byte [0x10], 0xff			; rcr byte [ds:10h], FFh
	db 0xc1, 0xf0, 0x03				; sal ax, 3h
	db 0xd0, 0xf0					; sal al
	db 0xd3, 0x37					; sal word [ds:bx], cl
	enter 0x10, 0					; enter 10h, 0h
	enter 0, 1						; enter 0h, 1h
	leave							; leave

; The 8086's aliases that later parts no longer decode.
	db 0x64							; invalid
	db 0x65							; invalid
	db 0x66							; invalid
	db 0x67							; invalid
	db 0xff, 0xf8					; invalid
	db 0x8e, 0xc8					; invalid
	db 0x8e, 0xe0					; invalid
	db 0x8c, 0xe0					; invalid
; An undefined MOV with an immediate takes the immediate in too.
	db 0xc6, 0xc8, 0x05				; invalid
	db 0xc7, 0x07, 0x34, 0x12		; mov word [ds:bx], 1234h
	db 0xf3, 0xf7, 0xf8				; idiv ax
	db 0x62, 0xc0					; invalid
	db 0x8f, 0xc8					; invalid
