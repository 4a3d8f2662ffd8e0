; The boot sector of the tests' 140K disk, run by the real ROM's slot 6 firmware, which enters it at
; $0801 in emulation mode with X = the slot times 16. It leaves "BOOT" at $1000 and X at $1004, then
; stops in a loop.

.p816
.smart -
.a8
.i8

.segment "CODE"
	.byte $01               ; one sector to load
start:

	sei
	stx $1004
	ldy #3
@mark:
	lda @text, y
	sta $1000, y
	dey
	bpl @mark
@stop:
	bra @stop

@text:
	.byte "BOOT"
