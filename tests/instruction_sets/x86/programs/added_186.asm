; The instructions the 80186 added, as the 80286 decoder gives them: ENTER at nesting levels 0, 1, 3 and
; 33 (only five bits count), LEAVE, IMUL by an immediate with and without overflow, PUSH of a
; sign-extended byte, shifts by an immediate count (masked to five bits, as every count is from the
; 80186 on), PUSHA and POPA, BOUND; and IDIV, which now accepts a quotient of -128.
cpu 186
%include "common.inc"

start:
	begin
	set_vector 0, divide_error
	set_vector 5, bound_fault
	mov ax, 0x4000
	mov es, ax

	; 1..3: ENTER 8, 0 with SP = 0100 and BP = 2000: BP pushed at SS:00FE, BP = 00FE, SP = 00F6.
	mov ss, ax
	mov sp, 0x0100
	mov bp, 0x2000
	enter 8, 0
	cmp word [es:0x00fe], 0x2000
	verify 1
	cmp bp, 0x00fe
	verify 2
	cmp sp, 0x00f6
	verify 3

	; 4..7: ENTER 0, 1: BP pushed, then the new frame pointer.
	mov sp, 0x0100
	mov bp, 0x2000
	enter 0, 1
	cmp word [es:0x00fe], 0x2000
	verify 4
	cmp word [es:0x00fc], 0x00fe
	verify 5
	cmp bp, 0x00fe
	verify 6
	cmp sp, 0x00fc
	verify 7

	; 8..13: ENTER 0, 3 with BP = 0200: two frame pointers copied down from SS:01FE and SS:01FC.
	mov word [es:0x01fe], 0x1111
	mov word [es:0x01fc], 0x2222
	mov sp, 0x0100
	mov bp, 0x0200
	enter 0, 3
	cmp word [es:0x00fe], 0x0200
	verify 8
	cmp word [es:0x00fc], 0x1111
	verify 9
	cmp word [es:0x00fa], 0x2222
	verify 10
	cmp word [es:0x00f8], 0x00fe
	verify 11
	cmp bp, 0x00fe
	verify 12
	cmp sp, 0x00f8
	verify 13

	; 14..16: level 33 is level 1.
	mov word [es:0x00fc], 0
	mov sp, 0x0100
	mov bp, 0x2000
	enter 4, 33
	cmp word [es:0x00fc], 0x00fe
	verify 14
	cmp bp, 0x00fe
	verify 15
	cmp sp, 0x00f8
	verify 16

	; 17, 18: LEAVE: SP = BP, then BP popped.
	leave
	cmp sp, 0x0100
	verify 17
	cmp bp, 0x2000
	verify 18

	mov ax, 0x9000
	mov ss, ax
	mov sp, 0xfff0

	; 19..29: IMUL by an immediate: CF and OF say the signed product didn't fit in 16 bits.
	mov bx, 0x8000
	imul ax, bx, -1
	verify_condition 19, c
	verify_condition 20, o
	cmp ax, 0x8000
	verify 21
	mov bx, 0x4000
	imul ax, bx, 2
	verify_condition 22, c
	cmp ax, 0x8000
	verify 23
	mov bx, 0x2000
	imul ax, bx, 2
	verify_condition 24, nc
	verify_condition 25, no
	cmp ax, 0x4000
	verify 26
	imul cx, [word_0100], 0x0100
	verify_condition 27, o
	cmp cx, 0
	verify 28
	imul dx, [word_0100], -0x80
	cmp dx, 0x8000
	verify 29

	; 30, 31: PUSH of a byte, sign-extended.
	push strict byte -128
	pop ax
	cmp ax, 0xff80
	verify 30
	push strict byte 0x7f
	pop ax
	cmp ax, 0x007f
	verify 31

	; 32..37: shifts and rotates by an immediate: 0x21 shifts by one, 0x20 not at all and changes no flag.
	mov al, 0x81
	shl al, 0x21
	verify_condition 32, c
	cmp al, 0x02
	verify 33
	stc
	mov al, 0x81
	shl al, 0x20
	verify_condition 34, c
	cmp al, 0x81
	verify 35
	clc
	mov ax, 0x8001
	rcl ax, 0x20
	verify_condition 36, nc
	mov ax, 0x8001
	rol ax, 0x21
	cmp ax, 0x0003
	verify 37

	; 38..40: PUSHA pushes SP as it was before the first push, as its fifth word; POPA skips that word.
	mov ax, 0x4000
	mov ss, ax
	mov sp, 0x0100
	mov ax, 0x1111
	mov cx, 0x2222
	mov bp, 0x3333
	mov di, 0x4444
	pusha
	cmp word [es:0x00f6], 0x0100
	verify 38
	xor ax, ax
	xor cx, cx
	xor bp, bp
	xor di, di
	mov word [es:0x00f6], 0x5555
	popa
	cmp sp, 0x0100
	verify 39
	add ax, cx
	add ax, bp
	add ax, di
	cmp ax, 0xaaaa
	verify 40
	mov ax, 0x9000
	mov ss, ax
	mov sp, 0xfff0

	; 41..43: IDIV accepts -128.
	mov ax, 0xff80
	mov bl, 1
	idiv bl
	cmp byte [divided_by_zero], 0
	verify 41
	cmp ax, 0x0080
	verify 42
	mov dx, 0xffff
	mov ax, 0x8000
	mov bx, 1
	idiv bx
	cmp byte [divided_by_zero], 0
	verify 43

	; 44..47: BOUND compares signed, and faults with vector 5 returning to the BOUND itself.
	mov bx, bounds
	mov ax, 5
	bound ax, [bx]
	cmp word [fault_ip], 0
	verify 44
	mov ax, 6
bound_6:
	bound ax, [bx]
	cmp word [fault_ip], bound_6
	verify 45
	mov word [fault_ip], 0
	mov ax, -1
bound_minus_1:
	bound ax, [bx]
	cmp word [fault_ip], bound_minus_1
	verify 46
	mov word [fault_ip], 0
	mov bx, bounds_signed
	bound ax, [bx]
	cmp word [fault_ip], 0
	verify 47

	pass
	failure

divide_error:
	mov byte [cs:divided_by_zero], 1
	iret

; Records the address the fault returns to, and steps it past the two-byte BOUND.
bound_fault:
	push bp
	mov bp, sp
	mov bx, [bp + 2]
	mov [cs:fault_ip], bx
	add word [bp + 2], 2
	pop bp
	mov bx, bounds
	iret

divided_by_zero: db 0
fault_ip: dw 0
word_0100: dw 0x0100
bounds: dw 0, 5
bounds_signed: dw -16, 10
