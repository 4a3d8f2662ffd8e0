; A self-checking test of the M50740's instructions, group by group. Each check compares A with a value
; worked out from the data sheet's descriptions of the instructions (not from any emulator), so that
; a failure names the group, the check within it and what A held:
;
;   STATUS ($10)  0 while running, $A5 when every group passed, $5A on the first failure
;   GROUP  ($11)  the group under test      STEP ($12)  the check within it      ACTUAL ($13)  A at a failure
;
; Groups: 1 binary ADC, 2 decimal ADC, 3 binary SBC, 4 decimal SBC, 5 the T flag, 6 compares, BIT and TST,
; 7 shifts and rotates, 8 bit operations and read-modify-write, 9 branches, 10 jumps, calls, BRK and RTI,
; 11 the stack in page 0 and into the register page, 12 addressing modes and the register page.

.include "m50740.inc"

STATUS = $10
GROUP  = $11
STEP   = $12
ACTUAL = $13

PASS = $a5
FAIL = $5a

; Starts a group.
.macro group n
	lda #n
	sta GROUP
	lda #0
	sta STEP
.endmacro

; Fails unless A holds value; A is kept, the flags are not.
.macro expect value
	.local ok
	inc STEP
	cmp #value
	beq ok
	jmp fail
ok:
.endmacro

; Checks A, then the flags selected by mask, as the flags stood before the check.
.macro check value, mask, flags
	php
	expect value
	pla
	and #mask
	expect flags
.endmacro

; Checks a zero-page byte.
.macro expect_byte zp, value
	lda zp
	expect value
.endmacro

.segment "CODE"

reset:
	ldx #$5f
	txs
	cld
	clt
	lda #0
	sta STATUS

; 1: binary ADC.
	group 1
	clc
	lda #$7f
	adc #$01
	check $80, $c3, $c0     ; N and V set, C and Z clear
	clc
	lda #$ff
	adc #$01
	check $00, $c3, $03     ; C and Z set, V clear

; 2: decimal ADC.
	group 2
	sed
	clc
	lda #$99
	adc #$01
	check $00, $03, $03
	clc
	lda #$09
	adc #$01
	check $10, $01, $00
	sec
	lda #$58
	adc #$46
	check $05, $41, $41     ; V from the sum before the high digit was adjusted
	sec
	lda #$0f
	adc #$0f
	check $15, $01, $00
	cld

; 3: binary SBC.
	group 3
	sec
	lda #$05
	sbc #$03
	check $02, $01, $01
	sec
	lda #$03
	sbc #$05
	check $fe, $81, $80
	sec
	lda #$80
	sbc #$01
	check $7f, $40, $40

; 4: decimal SBC.
	group 4
	sed
	sec
	lda #$00
	sbc #$01
	check $99, $01, $00
	sec
	lda #$50
	sbc #$25
	check $25, $01, $01
	sec
	lda #$10
	sbc #$01
	check $09, $01, $01
	clc
	lda #$00
	sbc #$00
	check $99, $01, $00
	clc
	lda #$46
	sbc #$12
	check $33, $01, $01
	cld

; 5: with T set, ADC, ORA, CMP and LDA work on the zero-page byte at X; LDX does not.
	group 5
	ldx #$20
	lda #$12
	sta $20
	lda #$77
	clc
	set_t
	adc #$34
	clt
	expect $77              ; A untouched
	expect_byte $20, $46
	lda #$77
	set_t
	ora #$8f
	clt
	check $77, $82, $80     ; N from M(X) = $CF, not from A
	expect_byte $20, $cf
	set_t
	cmp #$cf
	clt
	php
	expect_byte $20, $cf    ; CMP writes nothing
	pla
	and #$03
	expect $03
	lda #$11
	set_t
	lda #$5a
	clt
	expect $11
	expect_byte $20, $5a
	set_t
	ldx #$44
	clt
	txa
	expect $44
	expect_byte $20, $5a

; 6: compares, BIT and TST.
	group 6
	lda #$40
	cmp #$41
	check $40, $83, $80
	lda #$40
	cmp #$40
	check $40, $83, $03
	lda #$c0
	sta $21
	lda #$0f
	clc
	bit $21
	check $0f, $c3, $c2     ; Z from A AND M, N and V from M, C untouched
	lda #$00
	sta $22
	lda #$01
	sec
	tst $22
	check $01, $c3, $43     ; V (from the BIT) and C untouched
	ldx #$05
	cpx #$06
	php
	pla
	and #$83
	expect $80
	ldy #$07
	cpy #$07
	php
	pla
	and #$83
	expect $03

; 7: shifts and rotates.
	group 7
	lda #$80
	asl a
	check $00, $83, $03
	lda #$01
	lsr a
	check $00, $83, $03
	sec
	lda #$80
	rol a
	check $01, $01, $01
	sec
	lda #$01
	ror a
	check $80, $83, $81
	clc
	lda #$01
	ror a
	check $00, $83, $03
	lda #$3c
	sta $23
	sec
	lda #$80
	rrf $23
	php
	expect_byte $23, $c3
	pla
	and #$83
	expect $81              ; RRF changes no flag
	lda #$81
	sta $24
	asl $24
	php
	expect_byte $24, $02
	pla
	and #$83
	expect $01

; 8: bit operations and read-modify-write.
	group 8
	lda #$08
	clbA 3
	check $00, $02, $00     ; Z left as it was
	lda #$00
	sta $25
	lda #$01
	seb 7, $25
	php
	expect_byte $25, $80
	pla
	and #$80
	expect $00              ; N left as it was
	lda #$ff
	sta $26
	sec
	inc $26
	php
	expect_byte $26, $00
	pla
	and #$03
	expect $03              ; Z set, C untouched
	dec $26
	php
	expect_byte $26, $ff
	pla
	and #$82
	expect $80
	lda #$7f
	clc
	incA
	check $80, $83, $80
	decA
	check $7f, $82, $00     ; (the check before left C set)
	lda #$0f
	sta $27
	com $27
	php
	expect_byte $27, $f0
	pla
	and #$82
	expect $80
	lda #$ff
	sta $27
	com $27
	php
	expect_byte $27, $00
	pla
	and #$82
	expect $02
	lda #$00
	ldm $5a, $40
	php
	expect_byte $40, $5a
	pla
	and #$82
	expect $02              ; LDM changes no flag
	lda #$00
	sta $28
	seb 0, $28
	seb 5, $28
	clb 0, $28
	expect_byte $28, $20
	lda #$ff
	clbA 7
	sebA 0
	expect $7f

; 9: every branch, taken and not.
	group 9
	jmp branches
bad9:
	jmp fail
branches:
	clc
	bcs bad9
	bcc :+
	jmp fail
:	sec
	bcc bad9
	bcs :+
	jmp fail
:	lda #$00
	bne bad9
	beq :+
	jmp fail
:	lda #$01
	beq bad9
	bne :+
	jmp fail
:	lda #$80
	bpl bad9
	bmi :+
	jmp fail
:	lda #$7f
	bmi bad9
	bpl :+
	jmp fail
:	clv
	bvs bad9
	bvc :+
	jmp fail
:	bit $21                 ; $C0 sets V
	bvc bad9
	bvs :+
	jmp fail
:	bra :+
	jmp fail
:	lda #$01
	bbcA 0, bad9
	bbsA 0, :+
	jmp fail
:	bbsA 7, bad9
	bbcA 7, :+
	jmp fail
:	lda #$80
	sta $29
	bbc 7, $29, bad9
	bbs 7, $29, :+
	jmp fail
:	bbs 0, $29, bad9
	bbc 0, $29, :+
	jmp fail
:	beq :+                  ; a displacement of 0 goes on with the next instruction either way
	.repeat 8, bit          ; every bit branch, on A and on a zero-page byte, both ways
:	lda #(1 << bit)
	sta $29
	bbcA bit, :+
	bbsA bit, :++
:	jmp fail
:	bbs bit, $29, :+
	jmp fail
:	lda #<~(1 << bit)
	sta $29
	bbsA bit, :+
	bbc bit, $29, :++
:	jmp fail
	.endrepeat
:	ldx #$03
:	dex
	bne :-
	txa
	expect $00

; 10: jumps, calls, BRK and RTI.
	group 10
jsr_site:
	jsr save_return         ; pushes the address of its own last byte
	expect_byte $2a, <(jsr_site + 2)
	expect_byte $2b, >(jsr_site + 2)
	lda #$00
	sta $2c
	jsr_sp $80              ; calls 0x1F80
	expect_byte $2c, $aa
	lda #<set_2d
	sta $30
	lda #>set_2d
	sta $31
	jsr_zp $30
	expect_byte $2d, $bb
	lda #<after_zp_jump
	sta $30
	lda #>after_zp_jump
	sta $31
	jmp_zp $30
	jmp fail
after_zp_jump:
	jmp (jump_vector)
	jmp fail
after_indirect_jump:
	ldx #$50
	txs
	lda #$80
	sec
	clv
	set_t
brk_site:
	brk
	nop                     ; RTI resumes here, at the byte after the BRK opcode
	php
	clt
	pla
	ldx #$5f
	txs
	expect $a5              ; N, T, I and C as they were at the BRK; B is not a flag
	expect_byte $2e, >(brk_site + 1)
	expect_byte $2f, <(brk_site + 1)
	expect_byte $32, $b5    ; the P pushed by BRK: N, T, B, I and C
	expect_byte $33, $4d    ; S after BRK's three pushes

; 11: the stack, in page 0 and into the register page.
	group 11
	lda #$04
	pha
	lda #$ff
	pha
	plp                     ; every flag set
	php
	pla                     ; T is set, but PLA is not one of its operations
	plp                     ; back to I alone
	expect $ef              ; bit 4 is never pushed by PHP
	lda #$00
	pha
	plp
	php
	pla
	expect $00              ; PHP with every flag clear pushes 0, not $30
	sei
	ldx #$00
	txs
	lda #$33
	pha                     ; to address 0
	tsx
	txa
	expect $ff
	lda #$20
	pha                     ; to address $FF: the timer control register
	lda TIMCON
	expect $20
	lda #$00
	sta TIMCON
	ldx #$ff
	txs
	pla                     ; from address 0
	expect $33
	ldx #$5f
	txs
	pla                     ; from $60, in the register page: $FF, N set and Z clear
	bmi :+
	jmp fail
:	bne :+
	jmp fail
:	expect $ff
	tsx
	txa
	expect $60
	ldx #$5f
	txs

; 12: addressing modes, and what the register page reads as.
	group 12
	lda #$77
	sta $14
	ldx #$20
	lda $f4, x              ; zp,X wraps within page 0
	expect $77
	lda #$66
	sta $00
	ldx #$01
	lda $1fff, x            ; abs,X wraps to 0x0000
	expect $66
	lda #$55
	sta $2015               ; addresses from 0x2000 wrap to the bottom
	expect_byte $15, $55
	lda #$44
	sta $08
	ldy #$10
	ldx $f8, y
	txa
	expect $44
	ldx #$99
	stx $f8, y
	expect_byte $08, $99
	lda #$32
	sta $34
	lda #$00
	sta $35
	lda #$c7
	sta $32
	lda #$c8
	sta $33
	ldx #$02
	lda ($32, x)
	expect $c7
	ldy #$01
	lda ($34), y
	expect $c8
	lda #$00
	sta rom_byte            ; the ROM cannot be written
	lda rom_byte
	expect $5c
	lda $60
	expect $ff
	lda $d5
	expect $00
	lda $e6
	expect $ff

	lda #PASS
	sta STATUS
passed:
	bra passed

fail:
	sta ACTUAL
	lda #FAIL
	sta STATUS
failed:
	bra failed

save_return:
	tsx
	lda $01, x
	sta $2a
	lda $02, x
	sta $2b
	rts

set_2d:
	lda #$bb
	sta $2d
	rts

brk_handler:
	clt                     ; BRK keeps T, and the loads below must reach A; RTI restores it
	tsx
	stx $33
	lda $50
	sta $2e
	lda $4f
	sta $2f
	lda $4e
	sta $32
	rti

jump_vector:
	.word after_indirect_jump
rom_byte:
	.byte $5c

.segment "SPECIAL"
	.res $80, $ff
special_80:
	lda #$aa
	sta $2c
	rts

.segment "VECTORS"
	.word brk_handler       ; 0x1FF4: external interrupt and BRK
	.word fail              ; 0x1FF6: timer 2
	.word fail              ; 0x1FF8: timer 1
	.word fail              ; 0x1FFA: timer X
	.word fail              ; 0x1FFC
	.word reset             ; 0x1FFE
