; The boot sector of the tests' disk: loaded at $0800 by the boot ROM and run from $0801.
;
; It shows text page 1 and prints its banner on the top row, then leaves $A5 at $0300 to say it ran.

BANNER_ROW = $0400
RAN        = $0300

.segment "CODE"
	.byte 1 ; sectors to load

	lda $c051 ; text
	lda $c054 ; page 1
	ldx #0
print:
	lda banner,x
	beq printed
	ora #$80
	sta BANNER_ROW,x
	inx
	bne print
printed:
	lda #$a5
	sta RAN
halt:
	jmp halt

banner:
	.byte "BOOTED FROM DISK", 0
