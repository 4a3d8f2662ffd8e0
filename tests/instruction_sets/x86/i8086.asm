; Every 8086 instruction, each addressing form and the undocumented aliases, with the text each should
; decode to after the semicolon. Relative targets are counted from the instruction's own start.
cpu 8086
bits 16

; The eight ALU operations in their six forms, over all memory forms of ModRM.
	add [bx+si], al					; add byte [ds:bx+si], al
	or [bx+di+0x12], cx				; or word [ds:bx+di+12h], cx
	adc dl, [bp+si-0x12]			; adc dl, byte [ss:bp+si-12h]
	sbb bp, [bp+di+0x1234]			; sbb bp, word [ss:bp+di+1234h]
	and al, 0x7f					; and al, 7Fh
	sub ax, strict word 0x8001		; sub ax, 8001h
	xor [si], bh					; xor byte [ds:si], bh
	cmp [di-0x80], sp				; cmp word [ds:di-80h], sp
	add dh, [0x1234]				; add dh, byte [ds:1234h]
	add bx, [bx]					; add bx, word [ds:bx]
	adc si, [bp]					; adc si, word [ss:bp]
	sbb [bp+0x7fff], di				; sbb word [ss:bp+7FFFh], di
	and [bx+0x8000], ah				; and byte [ds:bx-8000h], ah
	sub ch, dl						; sub ch, dl
	xor ax, ax						; xor ax, ax
	cmp al, 0xff					; cmp al, FFh
	or ax, strict word 0xffff		; or ax, FFFFh
	adc al, 0						; adc al, 0h
	sbb ax, strict word 0x0001		; sbb ax, 1h

; Group 1: byte and word immediates, and the sign-extended byte.
	add byte [bx], 0x12				; add byte [ds:bx], 12h
	or word [bx], 0x1234			; or word [ds:bx], 1234h
	adc word [si], -2				; adc word [ds:si], FFFEh
	sbb cl, 0xff					; sbb cl, FFh
	and bp, strict word 0x00ff		; and bp, FFh
	sub word [0x0010], 5			; sub word [ds:10h], 5h
	xor dl, 0x80					; xor dl, 80h
	cmp word [bp+2], -1				; cmp word [ss:bp+2h], FFFFh
	cmp word [bp+2], strict word 0x7f ; cmp word [ss:bp+2h], 7Fh
	db 0x82, 0xc0, 0x80				; add al, 80h
	db 0x82, 0x3f, 0x01				; cmp byte [ds:bx], 1h

; Registers and segment registers on the stack; INC and DEC.
	inc ax							; inc ax
	inc di							; inc di
	dec cx							; dec cx
	dec sp							; dec sp
	push bx							; push bx
	push sp							; push sp
	pop si							; pop si
	pop bp							; pop bp
	push es							; push es
	push cs							; push cs
	push ss							; push ss
	push ds							; push ds
	pop es							; pop es
	pop ss							; pop ss
	pop ds							; pop ds
	pop cs							; pop cs

; Decimal adjustment and sign extension.
	daa								; daa
	das								; das
	aaa								; aaa
	aas								; aas
	cbw								; cbw
	cwd								; cwd
	aam								; aam al, Ah
	aad 0x10						; aad al, 10h

; The conditional jumps, and their undocumented copies at 0x60..0x6F.
	jo $+2							; jo 0002h
	jno $+0x81						; jno 0081h
	jb $-0x7e						; jb FF82h
	jnb $							; jnb 0000h
	jz $+0x10						; jz 0010h
	jnz $-2							; jnz FFFEh
	jbe $+4							; jbe 0004h
	jnbe $+6						; jnbe 0006h
	js $+8							; js 0008h
	jns $+10						; jns 000Ah
	jp $+12							; jp 000Ch
	jnp $+14						; jnp 000Eh
	jl $+16							; jl 0010h
	jnl $+18						; jnl 0012h
	jle $+20						; jle 0014h
	jnle $+22						; jnle 0016h
	db 0x60, 0x10					; jo 0012h
	db 0x64, 0xfe					; jz 0000h
	db 0x6f, 0x80					; jnle FF82h

; Register and memory moves, exchanges and tests.
	test [bx+si+0x10], dl			; test byte [ds:bx+si+10h], dl
	test ax, bp						; test ax, bp
	xchg al, [bp+di+1]				; xchg al, byte [ss:bp+di+1h]
	xchg cx, dx						; xchg cx, dx
	xchg ax, bx						; xchg bx, ax
	xchg di, ax						; xchg di, ax
	mov [bx+di], ch					; mov byte [ds:bx+di], ch
	mov [bp+si+0x100], ax			; mov word [ss:bp+si+100h], ax
	mov bh, [di]					; mov bh, byte [ds:di]
	mov sp, [0xfffe]				; mov sp, word [ds:FFFEh]
	mov [bx], es					; mov word [ds:bx], es
	mov dx, cs						; mov dx, cs
	mov ds, ax						; mov ds, ax
	mov ss, [bp-2]					; mov ss, word [ss:bp-2h]
	db 0x8c, 0xe0					; mov ax, es
	db 0x8e, 0xc8					; mov cs, ax
	db 0x8e, 0xfb					; mov ds, bx
	lea bx, [bp+si+4]				; lea bx, [ss:bp+si+4h]
	lea di, [0x1234]				; lea di, [ds:1234h]
	pop word [bx+2]					; pop word [ds:bx+2h]
	les di, [bx]					; les di, dword [ds:bx]
	lds si, [bp+6]					; lds si, dword [ss:bp+6h]

; The accumulator with a direct address.
	mov al, [0x1234]				; mov al, byte [ds:1234h]
	mov ax, [es:0x8000]				; mov ax, word [es:8000h]
	mov [0x0001], al				; mov byte [ds:1h], al
	mov [ss:0xffff], ax				; mov word [ss:FFFFh], ax

; Immediates into registers and memory.
	mov al, 0						; mov al, 0h
	mov bh, 0xff					; mov bh, FFh
	mov cx, 0x1234					; mov cx, 1234h
	mov di, 0xffff					; mov di, FFFFh
	mov byte [bx+si+1], 0x80		; mov byte [ds:bx+si+1h], 80h
	mov word [bp], 0x1234			; mov word [ss:bp], 1234h
	db 0xc6, 0x38, 0x55				; mov byte [ds:bx+si], 55h
	test al, 0x80					; test al, 80h
	test ax, 0x8000					; test ax, 8000h

; String operations with and without prefixes.
	movsb							; ds movsb
	movsw							; ds movsw
	es movsw						; es movsw
	cmpsb							; ds cmpsb
	cmpsw							; ds cmpsw
	stosb							; ds stosb
	stosw							; ds stosw
	lodsb							; ds lodsb
	lodsw							; ds lodsw
	scasb							; ds scasb
	scasw							; ds scasw
	rep movsb						; ds rep movsb
	repne movsw						; ds rep movsw
	repe cmpsw						; ds repe cmpsw
	repne cmpsb						; ds repne cmpsb
	rep stosb						; ds rep stosb
	rep lodsw						; ds rep lodsw
	repe scasw						; ds repe scasw
	repne scasb						; ds repne scasb
	db 0x2e, 0xf3, 0xa4				; cs rep movsb
	db 0xf3, 0x36, 0xa7				; ss repe cmpsw
	db 0xf2, 0xf3, 0xae				; ds repe scasb

; Flags, processor control and the undocumented single-byte operations.
	nop								; nop
	wait							; wait
	pushf							; pushf
	popf							; popf
	sahf							; sahf
	lahf							; lahf
	hlt								; hlt
	cmc								; cmc
	clc								; clc
	stc								; stc
	cli								; cli
	sti								; sti
	cld								; cld
	std								; std
	salc							; salc
	xlatb							; xlat
	db 0xf1							; invalid

; Returns, including the 8086's aliases at 0xC0, 0xC1, 0xC8 and 0xC9.
	ret 4							; retn 4h
	ret								; retn
	retf 0x10						; retf 10h
	retf							; retf
	db 0xc0, 0x02, 0x00				; retn 2h
	db 0xc1							; retn
	db 0xc8, 0x00, 0x01				; retf 100h
	db 0xc9							; retf
	int3							; int 3h
	int 0x21						; int 21h
	into							; into
	iret							; iret

; Rotates and shifts by 1 and by CL, and the undocumented reg 6.
	rol al, 1						; rol al
	ror byte [bx], 1				; ror byte [ds:bx]
	rcl word [bp+si], 1				; rcl word [ss:bp+si]
	rcr dx, 1						; rcr dx
	shl bl, cl						; sal bl, cl
	sal word [di], cl				; sal word [ds:di], cl
	shr si, cl						; shr si, cl
	sar ah, 1						; sar ah
	db 0xd0, 0xf0					; setmo al
	db 0xd1, 0x37					; setmo word [ds:bx]
	db 0xd2, 0xf5					; setmoc ch, cl
	db 0xd3, 0xf7					; setmoc di, cl

; Coprocessor escapes: the register field comes out as a register operand.
	fadd dword [bx+si+4]			; esc ax, word [ds:bx+si+4h]
	db 0xdf, 0xff					; esc di, di

; Loops, relative calls and jumps, far transfers.
	loopne $+0x10					; loopne 0010h
	loope $-2						; loope FFFEh
	loop $							; loop 0000h
	jcxz $+2						; jcxz 0002h
	call $+0x1000					; call 1000h
	call $-0x100					; call FF00h
	jmp $+0x300						; jmp 0300h
	jmp short $+4					; jmp 0004h
	jmp short $-0x7e				; jmp FF82h
	call 0x1234:0x5678				; callf 1234h:5678h
	jmp 0xf000:0xe05b				; jmpf F000h:E05Bh

; Ports.
	in al, 0x80						; in al, 80h
	in ax, 0xff						; in ax, FFh
	out 0x43, al					; out 43h, al
	out 0xe0, ax					; out E0h, ax
	in al, dx						; in al, dx
	in ax, dx						; in ax, dx
	out dx, al						; out dx, al
	out dx, ax						; out dx, ax

; Group 3, with TEST's undocumented reg 1 and IDIV under a repeat prefix.
	test byte [bx], 0x81			; test byte [ds:bx], 81h
	test cx, 0x8000					; test cx, 8000h
	db 0xf6, 0xc9, 0x12				; test cl, 12h
	db 0xf7, 0x0f, 0x34, 0x12		; test word [ds:bx], 1234h
	not byte [bp+si]				; not byte [ss:bp+si]
	neg ax							; neg ax
	mul bl							; mul bl
	imul word [0x0100]				; imul word [ds:100h]
	div cx							; div cx
	idiv byte [di+5]				; idiv byte [ds:di+5h]
	db 0xf3, 0xf7, 0xf8				; idiv ax

; Groups 4 and 5, with the 8086's second PUSH at reg 7.
	inc byte [bx]					; inc byte [ds:bx]
	dec dl							; dec dl
	inc word [bp+di]				; inc word [ss:bp+di]
	dec word [0x1234]				; dec word [ds:1234h]
	call bx							; call bx
	call [bx+2]						; call word [ds:bx+2h]
	call far [bp+4]					; callf word [ss:bp+4h]
	jmp si							; jmp si
	jmp [0x2000]					; jmp word [ds:2000h]
	jmp far [di]					; jmpf word [ds:di]
	push word [bx+si]				; push word [ds:bx+si]
	db 0xff, 0xf8					; push ax
	db 0xff, 0x3e, 0x34, 0x12		; push word [ds:1234h]

; Segment overrides against each default, and prefixes that change nothing.
	mov al, [es:bx+si]				; mov al, byte [es:bx+si]
	mov al, [cs:bp]					; mov al, byte [cs:bp]
	mov al, [ds:bp+di+1]			; mov al, byte [ds:bp+di+1h]
	mov al, [ss:si]					; mov al, byte [ss:si]
	lock add [bx], ax				; add word [ds:bx], ax
	db 0xf3, 0x90					; nop
	db 0x26, 0x2e, 0x36, 0x3e, 0x8b, 0x07 ; mov ax, word [ds:bx]

; Undefined encodings.
	db 0xfe, 0xd0					; invalid
	db 0xff, 0xd8					; invalid
	db 0xff, 0x28					; jmpf word [ds:bx+si]
	db 0xff, 0xe8					; invalid
	db 0x8f, 0xc8					; pop ax
	db 0x8f, 0x7f, 0x02				; pop word [ds:bx+2h]
	db 0xc4, 0xc0					; invalid
	db 0xc5, 0xc7					; invalid
