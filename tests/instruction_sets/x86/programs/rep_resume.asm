; A repeated string instruction interrupted between elements, by a timer interrupt the test offers every
; few instructions and by the single-step trap, and resumed from its first prefix byte with its segment
; override and the count it had left. Loads of SS hold the trap off for one instruction.
cpu 8086
%include "common.inc"

LENGTH equ 300

start:
	begin
	set_vector 8, timer
	set_vector 1, trap

	; The source: LENGTH bytes of a pattern, at CS:source.
	mov ax, cs
	mov es, ax
	mov di, source
	mov cx, LENGTH
	mov al, 3
	cld
fill:
	stosb
	add al, 7
	loop fill

	; 1..3: CS: REP MOVSB with DS pointing at zeros, the REP prefix first; the timer interrupts it.
	mov ax, 0x3000
	mov es, ax
	mov ax, 0x5000
	mov ds, ax
	mov si, source
	xor di, di
	mov cx, LENGTH
	mov bx, [cs:ticks]
	sti
	cs rep movsb
	cli
	cmp cx, 0
	verify 1
	cmp bx, [cs:ticks]
	verify_condition 2, ne
	mov si, source
	xor di, di
	mov cx, LENGTH
	cs repe cmpsb
	verify 3

	; 4..6: the same with the override first (2E F3 A4), copying backwards.
	std
	mov si, source + LENGTH - 1
	mov di, 0x1000 + LENGTH - 1
	mov cx, LENGTH
	mov bx, [cs:ticks]
	sti
	db 0x2e, 0xf3, 0xa4 ; cs rep movsb
	cli
	cld
	cmp cx, 0
	verify 4
	cmp bx, [cs:ticks]
	verify_condition 5, ne
	mov si, source
	mov di, 0x1000
	mov cx, LENGTH
	cs repe cmpsb
	verify 6

	; 7..9: single stepping: a trap after each element of a REP STOSB and after each instruction begun with
	; TF set, but none straight after the load of SS.
	mov word [cs:traps], 0
	mov ax, 0x3000
	mov es, ax
	mov di, 0x2000
	mov cx, 5
	mov al, 0xaa
	pushf
	pop bx
	or bx, 0x0100
	push bx
	popf         ; TF set from here: no trap after this one
	rep stosb    ; five traps, one per element
	nop          ; 1
	mov bx, ss   ; 1
	mov ss, bx   ; none
	mov sp, sp   ; 1
	pushf        ; 1
	pop bx       ; 1
	and bx, 0xfeff ; 1
	push bx      ; 1
	popf         ; 1, as TF was set when it began
	nop          ; none
	cmp word [cs:traps], 13
	verify 7
	cmp cx, 0
	verify 8
	cmp word [es:0x2004], 0x00aa
	verify 9

	pass
	failure

timer:
	inc word [cs:ticks]
	iret

trap:
	inc word [cs:traps]
	iret

ticks: dw 0
traps: dw 0
source: times LENGTH db 0
