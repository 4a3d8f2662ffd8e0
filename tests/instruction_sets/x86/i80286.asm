; The 80286's protected-mode instructions, with the text each should decode to after the semicolon.
cpu 286
bits 16

	sldt ax							; sldt ax
	str [bx]						; str word [ds:bx]
	lldt [bp+2]						; lldt word [ss:bp+2h]
	ltr dx							; ltr dx
	verr [si]						; verr word [ds:si]
	verw cx							; verw cx
	sgdt [bx]						; sgdt word [ds:bx]
	sidt [0x100]					; sidt word [ds:100h]
	lgdt [bp+di]					; lgdt word [ss:bp+di]
	lidt [es:di]					; lidt word [es:di]
	smsw ax							; smsw ax
	lmsw [bx+si+8]					; lmsw word [ds:bx+si+8h]
	lar ax, bx						; lar ax, bx
	lsl cx, [bx]					; lsl cx, word [ds:bx]
	clts							; clts
	arpl [bx], ax					; arpl word [ds:bx], ax
	arpl si, di						; arpl si, di
	loadall286						; loadall

; Undefined second bytes and group members.
	db 0x0f, 0x04					; invalid
	db 0x0f, 0x07					; invalid
	db 0x0f, 0xff					; invalid
	db 0x0f, 0x00, 0xf0				; invalid
	db 0x0f, 0x00, 0x38				; invalid
	db 0x0f, 0x01, 0xe8				; invalid
	db 0x0f, 0x01, 0x38				; invalid
