; Rotates through carry, and shifts, by counts of the width or more: the 8086 uses every bit of CL, so RCL
; and RCR rotate the width + 1 bits of CF and the operand by the count modulo width + 1, and shifts past
; the width leave nothing. A table of cases, each: operation, value, count, CF before, then the result, CF
; and OF after (OF 2: not compared).
cpu 8086
%include "common.inc"

RCL_B equ 0
RCR_B equ 1
RCL_W equ 2
RCR_W equ 3
SHL_B equ 4
SHR_W equ 5
SAR_B equ 6
SHL_W equ 7

start:
	begin

	mov si, cases
	mov bp, 1
next:
	cmp si, cases_end
	je done
	mov ax, [si + 2]
	mov cl, [si + 4]
	mov bx, [si]
	shl bx, 1
	mov dx, [si + 6]
	shr dx, 1 ; CF from the case
	jmp [bx + operations]

rcl_b:
	rcl al, cl
	jmp check
rcr_b:
	rcr al, cl
	jmp check
rcl_w:
	rcl ax, cl
	jmp check
rcr_w:
	rcr ax, cl
	jmp check
shl_b:
	shl al, cl
	jmp check
shr_w:
	shr ax, cl
	jmp check
sar_b:
	sar al, cl
	jmp check
shl_w:
	shl ax, cl

check:
	pushf
	pop dx
	cmp ax, [si + 8]
	jne row_failed
	mov bx, dx
	and bx, 1
	cmp bx, [si + 10]
	jne row_failed
	cmp word [si + 12], 2
	je row_passed
	mov bx, dx
	mov cl, 11
	shr bx, cl
	and bx, 1
	cmp bx, [si + 12]
	jne row_failed

	table_end 14

operations: dw rcl_b, rcr_b, rcl_w, rcr_w, shl_b, shr_w, sar_b, shl_w

cases:
	;   operation value   count CF  result  CF  OF
	dw RCL_B, 0x005a, 9,   0,  0x005a, 0,  0  ; 1: 9 = width + 1: nothing moves
	dw RCL_B, 0x005a, 9,   1,  0x005a, 1,  1  ; 2
	dw RCL_B, 0x0081, 10,  0,  0x0002, 1,  1  ; 3: as by 1
	dw RCL_B, 0x0081, 17,  0,  0x0040, 1,  1  ; 4: as by 8
	dw RCL_B, 0x0001, 200, 1,  0x0006, 0,  0  ; 5: as by 2
	dw RCR_B, 0x0001, 9,   1,  0x0001, 1,  0  ; 6
	dw RCR_B, 0x0001, 10,  1,  0x0080, 1,  1  ; 7: as by 1
	dw RCR_B, 0x0080, 35,  0,  0x0000, 1,  0  ; 8: as by 8
	dw RCL_W, 0x8001, 17,  0,  0x8001, 0,  1  ; 9: 17 = width + 1
	dw RCL_W, 0x8001, 18,  1,  0x0003, 1,  1  ; 10: as by 1
	dw RCR_W, 0x0001, 33,  1,  0x0003, 0,  0  ; 11: as by 16
	dw RCR_W, 0x1234, 255, 1,  0x1234, 1,  0  ; 12: 255 = 15 × 17
	dw RCL_W, 0x1234, 34,  0,  0x1234, 0,  0  ; 13
	dw SHL_B, 0x0081, 8,   0,  0x0000, 1,  1  ; 14
	dw SHL_B, 0x0081, 9,   1,  0x0000, 0,  0  ; 15
	dw SHR_W, 0x8000, 16,  0,  0x0000, 1,  0  ; 16
	dw SHR_W, 0x8000, 17,  1,  0x0000, 0,  0  ; 17
	dw SAR_B, 0x0080, 200, 0,  0x00ff, 1,  0  ; 18
	dw SHL_W, 0xffff, 32,  1,  0x0000, 0,  0  ; 19: not masked to 0 on the 8086
cases_end:
