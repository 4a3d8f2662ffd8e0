; A stand-in 8DOS boot ROM: two 256-byte halves, of which the processor sees bytes $20..$FF at
; $0320..$03FF. The first half marks $0504 and switches to the second half by a write to $0382; the
; processor's next fetch already comes from there, where the second half marks $0505 and returns.

.segment "FIRST"
	lda #$11                ; $0320
	sta $0504               ; $0322
	sta $0382               ; $0325

.segment "SECOND"
	.res 8, $ea             ; $0320..$0327: never reached
	lda #$22                ; $0328
	sta $0505
	rts
