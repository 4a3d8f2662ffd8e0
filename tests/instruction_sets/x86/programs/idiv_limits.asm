; IDIV at the edges of its range. The 8086 divides magnitudes and refuses a quotient whose magnitude
; doesn't fit seven (fifteen) bits, so -128 and -32768 are divide errors, as are a zero divisor and
; 0x80000000 / -1; under a REP prefix the quotient is negated. A divide error goes to interrupt 0 with the
; next instruction's address pushed and AX and DX unchanged. A table of cases, each: width (0 byte,
; 1 word), REP prefix, DX, AX, divisor, divide error, then the quotient and remainder.
cpu 8086
%include "common.inc"

start:
	begin
	set_vector 0, divide_error

	mov si, cases
	mov bp, 1
next:
	cmp si, cases_end
	je done
	mov byte [divided_by_zero], 0
	mov dx, [si + 4]
	mov ax, [si + 6]
	mov bx, [si + 8]
	mov di, [si]
	shl di, 1
	add di, [si + 2]
	shl di, 1
	jmp [di + divisions]

byte_plain:
	idiv bl
	jmp check
byte_rep:
	rep idiv bl
	jmp check
word_plain:
	idiv bx
	jmp check
word_rep:
	rep idiv bx

check:
	mov cl, [divided_by_zero]
	xor ch, ch
	cmp cx, [si + 10]
	jne row_failed
	cmp cx, 0
	jne unchanged
	cmp word [si], 0
	jne word_result
	cmp al, [si + 12]
	jne row_failed
	cmp ah, [si + 14]
	jne row_failed
	jmp row_passed
word_result:
	cmp ax, [si + 12]
	jne row_failed
	cmp dx, [si + 14]
	jne row_failed
	jmp row_passed
unchanged:
	cmp ax, [si + 6]
	jne row_failed
	cmp dx, [si + 4]
	jne row_failed

	table_end 16

divide_error:
	mov byte [cs:divided_by_zero], 1
	iret

divided_by_zero: db 0
divisions: dw byte_plain, byte_rep, word_plain, word_rep

cases:
	;  word REP DX      AX      divisor error quotient remainder
	dw 0,   0,  0,      0xff80, 0x0001, 1,    0,       0      ; 1: -128 / 1
	dw 0,   0,  0,      0x0080, 0x00ff, 1,    0,       0      ; 2: 128 / -1
	dw 0,   0,  0,      0xff81, 0x0001, 0,    0x81,    0      ; 3: -127 / 1
	dw 0,   0,  0,      0x007f, 0x0001, 0,    0x7f,    0      ; 4: 127 / 1
	dw 0,   0,  0,      0x0100, 0x0002, 1,    0,       0      ; 5: 256 / 2
	dw 0,   0,  0,      0xfff9, 0x0002, 0,    0xfd,    0xff   ; 6: -7 / 2 = -3, remainder -1
	dw 0,   0,  0,      0x0005, 0x0000, 1,    0,       0      ; 7: by zero
	dw 0,   1,  0,      0x0007, 0x0002, 0,    0xfd,    0x01   ; 8: REP: 7 / 2 stored as -3
	dw 0,   1,  0,      0xff81, 0x0001, 0,    0x7f,    0      ; 9: REP: -127 / 1 stored as 127
	dw 0,   1,  0,      0x0080, 0x0001, 1,    0,       0      ; 10: REP: 128 / 1
	dw 0,   1,  0,      0xff80, 0x0001, 1,    0,       0      ; 11: REP: -128 / 1
	dw 1,   0,  0xffff, 0x8000, 0x0001, 1,    0,       0      ; 12: -32768 / 1
	dw 1,   0,  0x0000, 0x8000, 0xffff, 1,    0,       0      ; 13: 32768 / -1
	dw 1,   0,  0x8000, 0x0000, 0xffff, 1,    0,       0      ; 14: -2^31 / -1
	dw 1,   0,  0xffff, 0x8001, 0x0001, 0,    0x8001,  0      ; 15: -32767 / 1
	dw 1,   0,  0xffff, 0xfff9, 0x0002, 0,    0xfffd,  0xffff ; 16: -7 / 2
	dw 1,   1,  0x0000, 0x0007, 0x0002, 0,    0xfffd,  0x0001 ; 17: REP: 7 / 2 stored as -3
	dw 1,   1,  0x0000, 0x8000, 0x0001, 1,    0,       0      ; 18: REP: 32768 / 1
cases_end:
