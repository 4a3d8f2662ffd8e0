; The 80286 in real mode, where it already differs from the 8086: every word access is checked against
; its segment's bounds (a word at offset 0xFFFF faults instead of wrapping), faults return to the faulting
; instruction with its prefixes, divide errors are faults, the decimal adjustments follow the 80286's
; rules, PUSH SP pushes SP as it was, the disk data port reads 0x00FF as a word, ESC faults under EM,
; undefined opcodes and instructions beyond ten bytes fault, bytes beyond the megabyte read 0xFF, the
; interrupt table follows IDTR, a repeated MOVS that faults mid-copy goes on after the lost word, and a fault
; that can't be delivered shuts the processor down, which the board turns into a reset.
cpu 286
%include "common.inc"

; Each fault handler notes its vector and where the fault returns to, drops the three words and goes on
; at [resume].
%macro handler 1
vector_%1:
	mov byte [cs:fault_vector], %1
	jmp fault_common
%endmacro

start:
	begin
	set_vector 0, vector_0
	set_vector 5, vector_5
	set_vector 6, vector_6
	set_vector 7, vector_7
	set_vector 13, vector_13
	mov ax, cs
	mov es, ax

	; 1: a word read at offset 0xFFFF is refused.
	expect_fault .r1
	mov bx, 0xffff
.f1:	mov ax, [bx]
	jmp fail_1
.r1:	faulted 1, .f1, 13

	; 2: so is a word ADD to memory there; a byte at 0xFFFF and a word at 0xFFFE are fine.
	expect_fault .r2
.f2:	add [bx], ax
	jmp fail_2
.r2:	faulted 2, .f2, 13
	mov byte [0xffff], 0x5a
	mov word [0xfffe], 0x1234
	cmp word [0xfffe], 0x1234
	verify 2

	; 3: DIV by zero faults at its first prefix byte and leaves AX alone.
	mov word [zero], 0
	mov ax, 0x1234
	mov bx, zero
	expect_fault .r3
.f3:	div byte [es:bx]
	jmp fail_3
.r3:	faulted 3, .f3, 0
	cmp ax, 0x1234
	verify 3

	; 4: IDIV of 0x80000000 by -1 overflows.
	mov dx, 0x8000
	xor ax, ax
	mov cx, 0xffff
	expect_fault .r4
.f4:	idiv cx
	jmp fail_4
.r4:	faulted 4, .f4, 0

	; 5: AAA carries from AL into AH: 0x00FA becomes 0x0200.
	mov ax, 0x00fa
	xor bx, bx
	add bx, bx		; clears AF and CF
	aaa
	verify_condition 5, c
	cmp ax, 0x0200
	verify 5

	; 6: AAS borrows from AL: 0x0205 with AF set becomes 0x000F.
	mov al, 0x08
	add al, 0x08		; sets AF
	mov ax, 0x0205
	aas
	cmp ax, 0x000f
	verify 6

	; 7: DAA of 0xFA with CF and AF clear gives 0x60 with CF.
	mov al, 0xfa
	xor bx, bx
	add bx, bx
	daa
	verify_condition 7, c
	cmp al, 0x60
	verify 7

	; 8: DAS of 0x03 with AF set gives 0xFD with CF.
	mov al, 0x08
	add al, 0x08
	mov al, 0x03
	das
	verify_condition 8, c
	cmp al, 0xfd
	verify 8

	; 9: PUSH SP pushes SP as it was.
	mov bx, sp
	push sp
	pop ax
	cmp ax, bx
	verify 9

	; 10: a word read from port 0x1F0 is 0x00FF without reaching the ports, which answer 0xFF.
	mov dx, 0x1f0
	in ax, dx
	cmp ax, 0x00ff
	verify 10
	in al, dx
	cmp al, 0xff
	verify 10

	; 11: ESC faults with vector 7 while EM is set, and SMSW shows what LMSW wrote.
	mov ax, 0x0004
	lmsw ax
	smsw bx
	cmp bx, 0x0004
	verify 11
	expect_fault .r11
.f11:	fld st0
	jmp fail_11
.r11:	faulted 11, .f11, 7
	xor ax, ax
	lmsw ax
	fld st0			; nothing without EM

	; 12: an undefined opcode and a real-mode ARPL are invalid opcodes.
	expect_fault .r12
.f12:	db 0x0f, 0xff
	jmp fail_12
.r12:	faulted 12, .f12, 6
	expect_fault .r12b
.f12b:	arpl ax, bx
	jmp fail_12
.r12b:	faulted 12, .f12b, 6

	; 13: ten prefixes are refused with a general-protection fault.
	expect_fault .r13
.f13:	times 10 db 0x26
	nop
	jmp fail_13
.r13:	faulted 13, .f13, 13

	; 14: with the address mask open, FFFF:0010 lies beyond the megabyte and reads 0xFF.
	xor ax, ax
	mov es, ax
	mov byte [es:0x0010], 0x12
	mov ax, 0xffff
	mov es, ax
	cmp byte [es:0x0010], 0xff
	verify 14

	; 15: BOUND with the index above the upper bound faults with vector 5 at the BOUND.
	mov word [bounds], 0
	mov word [bounds + 2], 5
	mov ax, 5
	bound ax, [bounds]
	mov ax, 6
	expect_fault .r15
.f15:	bound ax, [bounds]
	jmp fail_15
.r15:	faulted 15, .f15, 5

	; 16: after LIDT the real-mode vectors come from the new base: INT 0x21 reads linear 0x1084.
	xor ax, ax
	mov es, ax
	mov word [es:0x1084], int21
	mov word [es:0x1086], cs
	lidt [idt_1000]
	mov ax, 0
	int 0x21
	lidt [idt_0]
	cmp ax, 0x2121
	verify 16

	; 17: a REP MOVSW whose third word would run past ES:FFFF faults with SI and DI stepped past that
	; word and CX counted down for it and for the next; the handler returns to the REP, which goes on
	; after the lost word and copies the one left.
	set_vector 13, count_fault
	mov ax, cs
	mov ds, ax
	mov ax, 0x5000
	mov es, ax
	mov word [es:0xfffe], 0xeeee
	mov si, source
	mov di, 0xfffb
	mov cx, 5
	cld
	rep movsw
	set_vector 13, vector_13
	cmp word [moves], 1
	verify 17
	cmp cx, 0
	verify 17
	cmp si, source + 8
	verify 17
	cmp di, 0x0003
	verify 17
	mov ax, 0x5000
	mov es, ax
	cmp word [es:0xfffb], 0x1111
	verify 17
	cmp word [es:0xfffd], 0x2222
	verify 17
	cmp byte [es:0xffff], 0xee
	verify 17
	cmp word [es:0x0001], 0x4444
	verify 17

	; 18: a push at SP = 1 faults; delivering the fault needs the same stack, which fails again, and so
	; does the double fault: the processor shuts down and the board resets it to FFFF:0000, which jumps
	; back here.
	mov ax, 0xffff
	mov es, ax
	mov byte [es:0], 0xea
	mov word [es:1], after_reset
	mov word [es:3], cs
	mov sp, 1
	push ax
	jmp fail_18
after_reset:
	mov ax, 0x9000
	mov ss, ax
	mov sp, 0xfff0
	mov ax, cs
	mov ds, ax
	smsw ax
	cmp ax, 0
	verify 18

	pass
	failure

%assign case 1
%rep 18
fail_ %+ case:
	mov ax, case
	jmp fail
%assign case case + 1
%endrep

handler 0
handler 5
handler 6
handler 7
handler 13

fault_common:
	pop word [cs:fault_ip]
	add sp, 4
	jmp [cs:resume]

int21:
	mov ax, 0x2121
	iret

; Counts a general-protection fault and returns to the faulting instruction.
count_fault:
	inc word [cs:moves]
	iret

align 2
resume: dw 0
fault_ip: dw 0
fault_vector: db 0, 0
zero: dw 0
bounds: dw 0, 0
moves: dw 0
idt_1000: dw 0x03ff
	dd 0x1000
idt_0: dw 0x03ff
	dd 0
source: dw 0x1111, 0x2222, 0x3333, 0x4444, 0x5555
