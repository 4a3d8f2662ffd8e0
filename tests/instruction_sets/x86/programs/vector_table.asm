; Interrupts whose pushes land in the vector table, or split across the end of a stack segment or of the
; megabyte. The target is read from the table before anything is pushed; the handler is entered with TF
; and IF clear, and IRET restores what was pushed.
cpu 8086
%include "common.inc"

start:
	begin

	; 1..5: SS:SP = 0000:0086. INT 21h pushes the flags image at 0000:0084, over vector 21h's own offset
	; word, CS at 0000:0082 and IP at 0000:0080, and still goes to the handler the entry named.
	set_vector 0x21, handler_21
	xor ax, ax
	mov ss, ax
	mov sp, 0x0086
	sti
	int 0x21
after_21:
	cli
	cmp word [cs:entered], 1
	verify 1
	cmp sp, 0x0086
	verify 2
	xor ax, ax
	mov es, ax
	cmp word [es:0x0080], after_21
	verify 3
	mov ax, cs
	cmp [es:0x0082], ax
	verify 4
	mov ax, [es:0x0084]
	and ax, 0xf202 ; bits 12..15 and 1 always read set on the 8086; IF was set
	cmp ax, 0xf202
	verify 5

	; 6..9: SP = 1 in segment 8000: the flags image splits across 8000:FFFF and 8000:0000, CS goes to
	; 8000:FFFD and IP to 8000:FFFB.
	mov ax, 0x9000
	mov ss, ax
	mov sp, 0xfff0
	set_vector 0x22, handler_22
	mov ax, 0x8000
	mov es, ax
	mov ss, ax
	mov sp, 0x0001
	int 0x22
after_22:
	mov ax, 0x8000
	mov es, ax
	cmp sp, 0x0001
	verify 6
	mov al, [es:0xffff]
	mov ah, [es:0x0000]
	and ax, 0xf002
	cmp ax, 0xf002
	verify 7
	mov ax, cs
	cmp [es:0xfffd], ax
	verify 8
	cmp word [es:0xfffb], after_22
	verify 9

	; 10, 11: SS:SP = F800:8001: the flags image's low byte lands at linear 0xFFFFF, its high byte at 0.
	xor ax, ax
	mov es, ax
	mov byte [es:0x0000], 0 ; the low byte of vector 0's offset
	mov ax, 0xf800
	mov ss, ax
	mov sp, 0x8001
	int 0x22
	mov ax, 0x9000
	mov ss, ax
	mov sp, 0xfff0
	xor ax, ax
	mov es, ax
	mov al, [es:0x0000]
	and al, 0xf0
	cmp al, 0xf0
	verify 10
	mov ax, 0xf000
	mov es, ax
	mov al, [es:0xffff]
	and al, 0x02
	cmp al, 0x02
	verify 11

	; 12..14: INT 3, and INTO only when OF is set.
	set_vector 3, handler_count
	set_vector 4, handler_count
	mov word [cs:count], 0
	int3
	mov al, 0x7f
	add al, 1 ; OF set
	into
	cmp word [cs:count], 2
	verify 12
	mov al, 0
	add al, 1 ; OF clear
	into
	cmp word [cs:count], 2
	verify 13

	; 14, 15: the handler sees TF and IF clear; IRET brings both back.
	set_vector 0x23, handler_flags
	pushf
	pop ax
	or ax, 0x0200
	push ax
	popf
	int 0x23
	cmp word [cs:seen_flags], 0
	verify 14
	pushf
	pop ax
	test ax, 0x0200
	verify_condition 15, nz
	cli

	pass
	failure

handler_21:
	inc word [cs:entered]
	iret

handler_22:
	iret

handler_count:
	inc word [cs:count]
	iret

handler_flags:
	pushf
	pop ax
	and ax, 0x0300
	mov [cs:seen_flags], ax
	iret

entered: dw 0
count: dw 0
seen_flags: dw 0xffff
