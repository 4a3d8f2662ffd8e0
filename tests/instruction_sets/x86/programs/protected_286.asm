; The 80286 in protected mode: LGDT, LIDT and LMSW enter it, and a far JMP loads CS from the global table.
; Then, case by case: expand-up and expand-down limits, the type rules for reads, writes and
; read-modify-writes, the type rules for loads of SS, DS and ES, selectors beyond the table, a local table,
; the task register, the descriptor tests, ARPL, interrupt and trap gates and one not present, far CALL,
; RETF and IRET through descriptors, error codes pushed for general-protection faults, a REP MOVS
; faulting mid-copy and going on after the lost element, a double fault, SGDT, SIDT, LMSW and CLTS, an
; instruction fetched past the code segment's limit, and last a shutdown, which the board turns into a
; reset back to real mode, where the verdict is written.
cpu 286
%include "common.inc"

CODE equ 0x08
DATA equ 0x10
STACK equ 0x18
SMALL equ 0x20
DOWN equ 0x28
READONLY equ 0x30
EXEC equ 0x38
RCODE equ 0x40
LDT_SEL equ 0x48
TSS equ 0x50
CALLGATE equ 0x58
LDT_ABSENT equ 0x60
FLAT equ 0x68
BIG equ 0x70
SHORTCODE equ 0x78
BEYOND equ 0x80

LOAD equ 0x10000

%macro descriptor 3	; base, limit, access
	dw %2
	dw (%1) & 0xffff
	db ((%1) >> 16) & 0xff
	db %3
	dw 0
%endmacro

%macro gate 3		; offset, selector, access
	dw %1
	dw %2
	db 0
	db %3
	dw 0
%endmacro

; Case %1: the instruction at label %2 must have faulted with vector %3, error code %4, and returned to %2.
%macro faulted 4
	faulted %1, %2, %3
	cmp word [error_code], %4
	verify %1
%endmacro

; Case %1: fails unless ZF is %2.
%macro zero_is 2
%if %2
	verify_condition %1, z
%else
	verify_condition %1, nz
%endif
%endmacro

start:
	begin
	; The board's reset vector jumps back to after_reset.
	mov ax, 0xffff
	mov es, ax
	mov byte [es:0], 0xea
	mov word [es:1], after_reset
	mov word [es:3], cs

	; 1: into protected mode; CS comes from the table, the other registers are loaded from it.
	lgdt [gdt_pointer]
	lidt [idt_pointer]
	smsw ax
	or ax, 1
	lmsw ax
	jmp CODE:protected
protected:
	mov ax, DATA
	mov ds, ax
	mov ax, STACK
	mov ss, ax
	mov sp, 0xfff0
	smsw ax
	test ax, 1
	verify_condition 1, nz

	; 2: an expand-up segment with limit 0x0FFF: a byte at 0x0FFF is in; a word there, or at 0xFFFE, is not.
	mov ax, SMALL
	mov es, ax
	mov byte [es:0x0fff], 0x11
	cmp byte [es:0x0fff], 0x11
	verify 2
	expect_fault .r2
.f2:	mov ax, [es:0x0fff]
	jmp fail
.r2:	faulted 2, .f2, 13, SMALL
	expect_fault .r2b
.f2b:	mov word [es:0xfffe], ax
	jmp fail
.r2b:	faulted 2, .f2b, 13, SMALL

	; 3: expand-down with limit 0x0FFF: 0x1000..0xFFFF are in, 0x0FFF is not.
	mov ax, DOWN
	mov es, ax
	mov word [es:0x1000], 0x2233
	mov byte [es:0xffff], 0x44
	cmp word [es:0x1000], 0x2233
	verify 3
	expect_fault .r3
.f3:	mov al, [es:0x0fff]
	jmp fail
.r3:	faulted 3, .f3, 13, DOWN

	; 4: a readable code segment is read and read-modify-written, but not written.
	mov ax, RCODE
	mov es, ax
	mov al, [es:0x1000]	; the word DOWN wrote at its 0x1000: the same memory
	cmp al, 0x33
	verify 4
	add [es:0x1000], al
	expect_fault .r4
.f4:	mov [es:0x1000], al
	jmp fail
.r4:	faulted 4, .f4, 13, RCODE

	; 5: SS takes writable data only; DS neither execute-only code, nor system descriptors, nor the
	; null entry (zeros here); a selector beyond the table names itself, its low bits dropped.
	expect_fault .r5
	mov ax, READONLY
.f5:	mov ss, ax
	jmp fail
.r5:	faulted 5, .f5, 13, READONLY
	expect_fault .r5b
	mov ax, EXEC
.f5b:	mov ds, ax
	jmp fail
.r5b:	faulted 5, .f5b, 13, EXEC
	expect_fault .r5c
	mov ax, LDT_SEL
.f5c:	mov ds, ax
	jmp fail
.r5c:	faulted 5, .f5c, 13, LDT_SEL
	expect_fault .r5d
	xor ax, ax
.f5d:	mov es, ax
	jmp fail
.r5d:	faulted 5, .f5d, 13, 0
	expect_fault .r5e
	mov ax, BEYOND | 3
.f5e:	mov es, ax
	jmp fail
.r5e:	faulted 5, .f5e, 13, BEYOND
	mov ax, FLAT | 3	; the requested privilege level isn't looked at
	mov es, ax
	cmp word [es:VERDICT], 0xffff
	verify 5
	mov ax, RCODE		; readable code may be held by a data segment register
	mov es, ax

	; 6: POP DS of an unusable selector has popped already: SP is up by 2, DS unchanged.
	mov bx, sp
	push word EXEC
	expect_fault .r6
.f6:	pop ds
	jmp fail
.r6:	faulted 6, .f6, 13, EXEC
	cmp sp, bx
	verify 6
	mov ax, ds
	cmp ax, DATA
	verify 6

	; 7: LLDT: a local table from the global one; its entry 0 is selector 4.
	mov ax, LDT_SEL
	lldt ax
	sldt bx
	cmp bx, LDT_SEL
	verify 7
	mov ax, 0x0004
	mov es, ax
	mov byte [es:0x00ff], 0x77
	expect_fault .r7
.f7:	mov byte [es:0x0100], 0
	jmp fail
.r7:	faulted 7, .f7, 13, 0x0004
	expect_fault .r7b
	xor ax, ax
.f7b:	lldt ax
	jmp fail
.r7b:	faulted 7, .f7b, 13, 0
	expect_fault .r7c
	mov ax, LDT_ABSENT
.f7c:	lldt ax
	jmp fail
.r7c:	faulted 7, .f7c, 11, LDT_ABSENT
	expect_fault .r7d
	mov ax, DATA
.f7d:	lldt ax
	jmp fail
.r7d:	faulted 7, .f7d, 13, DATA
	sldt bx
	cmp bx, LDT_SEL
	verify 7

	; 8: LTR marks the task-state segment busy; loading it again is refused.
	mov ax, TSS
	ltr ax
	str bx
	cmp bx, TSS
	verify 8
	cmp byte [gdt + TSS + 5], 0x83
	verify 8
	expect_fault .r8
.f8:	ltr ax
	jmp fail
.r8:	faulted 8, .f8, 13, TSS

	; 9: LAR, LSL, VERR and VERW.
	mov bx, 0x1234
	xor ax, ax
	lar bx, ax
	zero_is 9, 1
	cmp bx, 0
	verify 9
	mov ax, CODE
	lar bx, ax
	cmp bx, 0x9a00
	verify 9
	mov ax, SMALL
	lsl bx, ax
	zero_is 9, 1
	cmp bx, 0x0fff
	verify 9
	mov ax, CALLGATE
	lsl bx, ax
	zero_is 9, 0
	cmp bx, 0x0fff
	verify 9
	mov ax, EXEC
	verr ax
	zero_is 9, 0
	mov ax, RCODE
	verr ax
	zero_is 9, 1
	mov ax, READONLY
	verw ax
	zero_is 9, 0
	mov ax, SMALL
	verw ax
	zero_is 9, 1
	mov ax, BEYOND
	verr ax
	zero_is 9, 0

	; 10: ARPL.
	mov ax, 0x13
	mov bx, 0x02
	arpl ax, bx
	zero_is 10, 0
	cmp ax, 0x13
	verify 10
	mov ax, 0x10
	mov bx, 0x03
	arpl ax, bx
	zero_is 10, 1
	cmp ax, 0x13
	verify 10

	; 11: a trap gate leaves IF set; an interrupt gate clears it.
	sti
	int 0x20
	test word [gate_flags], 0x0200
	verify_condition 11, nz
	int 0x22
	test word [gate_flags], 0x0200
	verify_condition 11, z
	cli

	; 12: a gate that isn't present: segment not present, error code vector × 8 + 2, IP at the INT.
	expect_fault .r12
.f12:	int 0x21
	jmp fail
.r12:	faulted 12, .f12, 11, 0x21 * 8 + 2
	; and a vector whose gate lies beyond the table's limit: general protection, the error code naming
	; the gate with the interrupt-table bit set, vector × 8 + 2.
	expect_fault .r12b
.f12b:	int 0x30
	jmp fail
.r12b:	faulted 12, .f12b, 13, 0x30 * 8 + 2

	; 13: a far CALL to a code segment pushes CS and IP and goes there; to a call gate it does nothing;
	; to a data segment it faults.
	mov word [called], 0
	mov bx, sp
	call CODE:far_routine
	cmp word [called], 1
	verify 13
	cmp sp, bx
	verify 13
	call CALLGATE:0
	cmp sp, bx
	verify 13
	expect_fault .r13
.f13:	call SMALL:0
	jmp fail
.r13:	faulted 13, .f13, 13, SMALL

	; 14: RETF and IRET take CS from the table.
	push word CODE
	push word .retf_target
	retf
	jmp fail
.retf_target:
	pushf
	push word CODE
	push word .iret_target
	iret
	jmp fail
.iret_target:
	; an IRET whose CS lies beyond the table has popped its three words when it faults
	mov bx, sp
	pushf
	push word BEYOND
	push word 0
	expect_fault .r14
.f14:	iret
	jmp fail
.r14:	faulted 14, .f14, 13, BEYOND
	cmp sp, bx
	verify 14

	; 15: DIV and BOUND faults return to the instruction and push no error code.
	mov ax, 1
	mov cl, 0
	expect_fault .r15
.f15:	div cl
	jmp fail
.r15:	faulted 15, .f15, 0
	mov word [bounds], 0
	mov word [bounds + 2], 5
	mov ax, 6
	expect_fault .r15b
.f15b:	bound ax, [bounds]
	jmp fail
.r15b:	faulted 15, .f15b, 5

	; 16: a REP MOVSB that runs off the end of ES faults with SI and DI past the element that failed and
	; CX counted down for it and for the next; the handler gives ES a larger segment at the same base,
	; and the copy goes on after the lost element.
	mov ax, BIG
	mov es, ax
	mov byte [es:0x1000], 0xee
	mov byte [es:0x1003], 0xee
	mov word [resume], 0	; tells the handler to move ES
	mov ax, SMALL
	mov es, ax
	mov si, source
	mov di, 0x0ffc
	mov cx, 8
	cld
	rep movsb
	cmp word [moves], 1
	verify 16
	cmp cx, 0
	verify 16
	cmp si, source + 7
	verify 16
	cmp di, 0x1003
	verify 16
	mov ax, BIG
	mov es, ax
	cmp word [es:0x1000], 0x06ee
	verify 16
	cmp word [es:0x1002], 0xee07
	verify 16
	mov si, source
	mov di, 0x0ffc
	mov cx, 4
	repe cmpsb
	verify 16

	; 17: a fault whose vector lies beyond the interrupt table becomes a double fault (vector 8, error
	; code 0) at the faulting instruction.
	lidt [short_idt_pointer]
	mov ax, SMALL
	mov es, ax
	expect_fault .r17
.f17:	mov ax, [es:0xffff]
	jmp fail
.r17:	faulted 17, .f17, 8, 0
	lidt [idt_pointer]

	; 19: SGDT and SIDT store the limit, the 24-bit base and a zero byte; LMSW can't clear PE; CLTS clears
	; TS alone.
	mov byte [stored + 5], 0xff
	sgdt [stored]
	mov si, gdt_pointer
	mov di, stored
	mov ax, ds
	mov es, ax
	mov cx, 5
	repe cmpsb
	verify 19
	cmp byte [stored + 5], 0
	verify 19
	sidt [stored]
	cmp word [stored], idt_end - idt - 1
	verify 19
	mov ax, 0x000e
	lmsw ax
	smsw ax
	cmp ax, 0x000f
	verify 19
	clts
	smsw ax
	cmp ax, 0x0007
	verify 19

	; 20: code runs up to its segment's limit; an instruction that needs a byte beyond the limit faults
	; with error code 0 and returns to its own first byte, in the short segment.
	mov bx, 0
	expect_fault .r20
	jmp SHORTCODE:edge_start
.r20:	faulted 20, edge_instruction, 13, 0
	cmp bx, 0x5678
	verify 20
	cmp word [fault_cs], SHORTCODE
	verify 20

	; 18: with no interrupt table at all, the double fault can't be delivered either: the processor
	; shuts down and the board resets it into real mode at FFFF:0000, which jumps to after_reset.
	lidt [empty_idt_pointer]
	mov ax, [es:0xffff]
	jmp fail

after_reset:
	mov ax, 0x9000
	mov ss, ax
	mov sp, 0xfff0
	mov ax, cs
	mov ds, ax
	smsw ax
	cmp ax, 0
	jne .failed
	pass
.failed:
	mov ax, 18
	or ax, 0xf000
	xor bx, bx
	mov ds, bx
	mov [VERDICT], ax
	cli
	hlt

; A case failed in protected mode: the verdict goes through a selector for the first 64 KB of memory.
fail:
	mov bx, FLAT
	mov ds, bx
	or ax, 0xf000
	mov [VERDICT], ax
	cli
	hlt

far_routine:
	inc word [called]
	retf

; Run through SHORTCODE, whose limit ends one byte into the second MOV.
edge_start:
	mov bx, 0x5678
edge_instruction:
	mov ax, 0x1234
	jmp fail

trap_handler:
interrupt_handler:
	push bp
	mov bp, sp
	pushf
	pop word [gate_flags]
	pop bp
	iret

; Handlers: each notes its vector (and error code when the 80286 pushes one), where the fault returns
; to, and goes on at [resume].
%macro handler 2	; vector, pushes an error code
vector_%1:
	mov ax, DATA
	mov ds, ax
	mov byte [fault_vector], %1
%if %2
	pop word [error_code]
%endif
	jmp fault_common
%endmacro
handler 0, 0
handler 5, 0
handler 8, 1
handler 11, 1
handler 13, 1

fault_common:
	pop word [fault_ip]
	pop word [fault_cs]
	add sp, 2
	jmp [resume]

; During case 16 a general-protection fault moves ES to BIG and returns to the REP MOVSB.
vector_13_or_move:
	cmp word [cs:resume], 0
	jne vector_13
	push ax
	mov ax, BIG
	mov es, ax
	pop ax
	add sp, 2		; the error code
	push ds
	push ax
	mov ax, DATA
	mov ds, ax
	inc word [moves]
	pop ax
	pop ds
	iret

align 8
gdt:
	descriptor 0, 0, 0
	descriptor LOAD, 0xffff, 0x9a		; CODE
	descriptor LOAD, 0xffff, 0x92		; DATA
	descriptor 0x90000, 0xffff, 0x92	; STACK
	descriptor 0x40000, 0x0fff, 0x92	; SMALL
	descriptor 0x40000, 0x0fff, 0x96	; DOWN
	descriptor 0x40000, 0xffff, 0x90	; READONLY
	descriptor LOAD, 0xffff, 0x98		; EXEC
	descriptor 0x40000, 0xffff, 0x9a	; RCODE
	descriptor LOAD + (ldt - $$), 7, 0x82		; LDT_SEL
	descriptor 0x60000, 0x2b, 0x81		; TSS
	gate 0, CODE, 0x84			; CALLGATE
	descriptor LOAD + (ldt - $$), 7, 0x02		; LDT_ABSENT
	descriptor 0, 0xffff, 0x92		; FLAT
	descriptor 0x40000, 0xffff, 0x92	; BIG
	descriptor LOAD, edge_instruction + 1, 0x9a	; SHORTCODE
gdt_end:

ldt:
	descriptor 0x40000, 0xff, 0x92

idt:
%assign v 0
%rep 0x23
%if v == 0
	gate vector_0, CODE, 0x86
%elif v == 5
	gate vector_5, CODE, 0x86
%elif v == 8
	gate vector_8, CODE, 0x86
%elif v == 11
	gate vector_11, CODE, 0x86
%elif v == 13
	gate vector_13_or_move, CODE, 0x86
%elif v == 0x20
	gate trap_handler, CODE, 0x87
%elif v == 0x21
	gate interrupt_handler, CODE, 0x06
%elif v == 0x22
	gate interrupt_handler, CODE, 0x86
%else
	gate 0, 0, 0
%endif
%assign v v + 1
%endrep
idt_end:

gdt_pointer: dw gdt_end - gdt - 1
	dd LOAD + (gdt - $$)
idt_pointer: dw idt_end - idt - 1
	dd LOAD + (idt - $$)
short_idt_pointer: dw 13 * 8 - 1
	dd LOAD + (idt - $$)
empty_idt_pointer: dw 0
	dd LOAD + (idt - $$)

resume: dw 0
fault_ip: dw 0
fault_cs: dw 0
error_code: dw 0
fault_vector: db 0, 0
gate_flags: dw 0
called: dw 0
bounds: dw 0, 0
moves: dw 0
source: db 1, 2, 3, 4, 5, 6, 7, 8
stored: times 6 db 0
