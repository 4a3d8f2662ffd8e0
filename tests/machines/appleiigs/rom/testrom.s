; A stand-in system ROM for the Apple IIgs tests. After reset it checks the memory map and the bus as a
; program sees them and leaves a verdict per check in bank E1 (never remapped by any switch):
;
;	E1/0300  language card           1 = pass, else the number of the step that failed
;	E1/0301  auxiliary switches      likewise
;	E1/0302  shadowing               likewise
;	E1/0303  speed                   1 = pass (a 1 MHz loop takes at least twice the 1 MHz columns)
;	E1/0304  columns counted by the fast loop
;	E1/0305  columns counted by the 1 MHz loop
;	E1/0306  block read entry        1 = the machine read the block itself, 2 = the ROM's own code ran
;	E1/0307  IWM                     1 = address and data marks found, else the step that failed
;	                                 (4: no byte came at all, as without a disk)
;	E1/0308  screen shown            1 text, 2 high resolution, 3 super hires (each for 8 frames)
;	E1/0310  scan-line interrupts    counted by the interrupt handler
;	E1/0311  vertical-blank interrupts (the Mega II's)
;	E1/0312  DOC interrupts
;	E1/0313  the DOC's interrupt register as the handler read it
;	E1/0314  the vertical counter read in the first scan-line interrupt
;	E1/0315  the oscillator's control register after its interrupt
;	E1/0316  the oscillator's last non-zero sample
;	E1/0317  the number of interrupts taken (to 255), and from E1/1400 the vertical and horizontal
;	         counters read as each one's handler finished, two bytes an interrupt
;	E1/033F  the number of keys echoed since the checks finished, the keys themselves from E1/0340
;	E1/03FF  $A5 once every check has run; the ROM then stays in super hires with a voice playing and
;	         echoes what C000 gives, also on the screen: key n is bytes 4n to 4n + 3 of super hires
;	         row 0, four pixels in the grey of its high digit, then four in that of its low digit
;
; The screens: text page 1 full of the character $C1 in white on dark blue; high resolution page 1 all
; $7F; super hires 320 with row r in palette 0's colour r & 15, palette entry n being $0111 * n,
; and row 100's control byte asking for the scan-line interrupt.
;
; The block read asks for block 410 of the first 3.5-inch drive at 02/0000. The IWM check reads the
; first sector header and data field that pass under head 0 of the first 3.5-inch drive, storing the
; raw disk bytes from the address mark at E1/1000 and from the data mark at E1/1100.

.p816
.smart -

RESULTS = $E10300

.macro EXPECT value, step
	.local ok
	cmp #value
	beq ok
	lda #step
	rts
ok:
.endmacro

.segment "ENTRY"
reset:
	sei
	clc
	xce
	sep #$30
	.a8
	.i8
	jml $FF1000

.segment "MAIN"
main:
	.a8
	.i8
	rep #$10
	.i16
	ldx #$01ff
	txs
	sep #$30
	.i8
	lda #$00
	pha
	plb
	sta f:RESULTS+$17

	jsr language_card
	sta f:RESULTS+0
	jsr auxiliary
	sta f:RESULTS+1
	jsr shadowing
	sta f:RESULTS+2
	jsr speed
	sta f:RESULTS+3
	jsr block_read
	sta f:RESULTS+6
	jsr iwm
	sta f:RESULTS+7

	jsr screens
	jsr doc

	lda #0
	sta f:RESULTS+$3f
	lda #$a5
	sta f:RESULTS+$ff

	; From now on every key that reaches C000 is kept, in order, from E1/0340, and shown on row 0.
done:
	lda $c000
	bpl done
	sta $c010
	pha
	lda f:RESULTS+$3f
	tax
	pla
	sta f:RESULTS+$40,x
	sta z:$86
	txa                     ; four bytes a key on row 0, black until then
	asl a
	asl a
	tax
	lda z:$86
	and #$f0                ; the high digit in four pixels
	sta z:$87
	lsr a
	lsr a
	lsr a
	lsr a
	ora z:$87
	sta f:$012000,x
	sta f:$012001,x
	lda z:$86
	and #$0f                ; then the low digit
	sta z:$87
	asl a
	asl a
	asl a
	asl a
	ora z:$87
	sta f:$012002,x
	sta f:$012003,x
	lda f:RESULTS+$3f
	inc a
	sta f:RESULTS+$3f
	bra done

; MARK: - Screens and video interrupts.

; Waits for A vertical-blank interrupts, interrupts enabled meanwhile.
wait_frames:
	clc
	adc f:RESULTS+$11
	sta z:$82
	cli
:	lda f:RESULTS+$11
	cmp z:$82
	bne :-
	sei
	rts

screens:
	lda #0
	sta f:RESULTS+$10
	sta f:RESULTS+$11
	sta f:RESULTS+$12
	lda #$08                ; the Mega II's vertical-blank interrupt
	sta $c041
	stz $c035               ; shadow everything
	lda #$f2                ; white on dark blue
	sta $c022
	rep #$10
	.i16
	ldx #0
	lda #$c1
:	sta $0400,x
	inx
	cpx #$0400
	bne :-
	sep #$10
	.i8
	sta $c051               ; text
	sta $c054
	lda #1
	sta f:RESULTS+8
	lda #8
	jsr wait_frames

	rep #$10
	.i16
	ldx #0
	lda #$7f
:	sta $2000,x
	inx
	cpx #$2000
	bne :-
	sep #$10
	.i8
	sta $c050               ; graphics
	sta $c052               ; full screen
	sta $c057               ; high resolution
	lda #2
	sta f:RESULTS+8
	lda #8
	jsr wait_frames

	rep #$30                ; super hires: pixels, control bytes and palette 0, written to bank 01
	.a16
	.i16
	ldy #0                  ; row
	ldx #$2000
row:
	tya
	and #$000f
	sta z:$84
	asl a
	asl a
	asl a
	asl a
	ora z:$84
	sta z:$84
	xba
	ora z:$84               ; the pixel pair byte twice
	phy
	ldy #80
:	sta f:$010000,x
	inx
	inx
	dey
	bne :-
	ply
	iny
	cpy #200
	bne row
	ldx #0
	lda #0
:	sta f:$019d00,x         ; control bytes: palette 0
	inx
	inx
	cpx #$0100
	bne :-
	ldx #0
	lda #$0000
:	sta f:$019e00,x         ; palette 0: entry n is $0111 * n
	clc
	adc #$0111
	inx
	inx
	cpx #32
	bne :-
	sep #$30
	.a8
	.i8
	lda #$40                ; row 100 raises the scan-line interrupt
	sta f:$019d00+100
	stz $c032               ; forget what earlier rows' control bytes latched
	lda #$02
	sta $c023
	lda #$c1                ; super hires, 320 mode
	sta $c029
	lda #3
	sta f:RESULTS+8
	lda #8
	jsr wait_frames
	lda #$00
	sta $c023
	rts

; MARK: - A DOC oscillator played to its zero byte.

; Sets DOC register X to A.
doc_register:
	stx $c03e
	sta $c03d
	rts

doc:
	lda #$6f                ; sound RAM, auto-increment
	sta $c03c
	stz $c03e
	stz $c03f
	ldx #0                  ; page 0: $80 then a zero at $80
:	lda #$80
	cpx #$80
	bne :+
	lda #0
:	sta $c03d
	inx
	bne :--
:	txa                     ; page 1: never zero
	ora #$01
	sta $c03d
	inx
	bne :-
	lda #$0f                ; registers
	sta $c03c
	lda #$02                ; two oscillators
	ldx #$e1
	jsr doc_register
	lda #$00
	ldx #$00
	jsr doc_register
	lda #$02                ; frequency $0200: one byte a service
	ldx #$20
	jsr doc_register
	lda #$ff
	ldx #$40
	jsr doc_register
	lda #$00
	ldx #$80
	jsr doc_register
	ldx #$c0
	jsr doc_register
	lda #$08                ; free run, interrupt enabled
	ldx #$a0
	jsr doc_register
	cli
	ldx #0
	ldy #0
:	lda f:RESULTS+$12
	bne :+
	dex
	bne :-
	dey
	bne :-
:	sei
	ldx #$a0
	stx $c03e
	lda $c03d
	lda $c03d
	sta f:RESULTS+$15
	ldx #$60
	stx $c03e
	lda $c03d
	lda $c03d
	sta f:RESULTS+$16

	lda #$00                ; oscillator 1 loops on page 1 from now on
	ldx #$01
	jsr doc_register
	lda #$01
	ldx #$21
	jsr doc_register
	lda #$80
	ldx #$41
	jsr doc_register
	lda #$01
	ldx #$81
	jsr doc_register
	lda #$00
	ldx #$c1
	jsr doc_register
	ldx #$a1
	jsr doc_register
	rts

; MARK: - The language card.

language_card:
	lda $c08b               ; two reads: bank 1 RAM, writes enabled
	lda $c08b
	lda #$5a
	sta $d000
	lda $c083               ; bank 2 RAM, writes enabled
	lda $c083
	lda #$a5
	sta $d000
	lda $d000
	EXPECT $a5, 2
	lda $c08b               ; bank 1 again
	lda $d000
	EXPECT $5a, 3
	lda $c082               ; ROM, writes inhibited
	lda $d000
	EXPECT $c3, 4
	lda #$77
	sta $d000
	lda $c080               ; bank 2 RAM, still inhibited
	lda $d000
	EXPECT $a5, 5
	lda $c08b               ; one read alone does not enable writing
	lda #$99
	sta $d000
	lda $d000
	EXPECT $5a, 6
	lda $c012               ; reading RAM
	and #$80
	EXPECT $80, 7
	lda $c011               ; bank 1
	EXPECT $00, 8
	lda $c082
	lda #1
	rts

; MARK: - Auxiliary memory.

auxiliary:
	lda #$44
	sta $0800
	sta $c005               ; RAMWRT on
	lda #$33
	sta $0800
	sta $c004
	lda $0800
	EXPECT $44, 1
	lda f:$010800
	EXPECT $33, 2
	sta $c003               ; RAMRD on
	lda $0800
	EXPECT $33, 3
	lda $c013
	and #$80
	EXPECT $80, 4
	sta $c002
	lda $c013
	EXPECT $00, 5
	lda $c003               ; reads of the write switches change nothing
	lda $0800
	EXPECT $44, 6

	lda #$11
	sta a:$00f0
	sta $c009               ; ALTZP on: no stack use until it is off again
	lda #$66
	sta a:$00f0
	sta $c008
	lda a:$00f0
	EXPECT $11, 7
	lda f:$0100f0
	EXPECT $66, 8

	lda #$21
	sta $0400
	sta $c001               ; 80STORE on
	lda $c055               ; PAGE2: text page 1 from auxiliary memory
	lda #$77
	sta $0400
	lda $c054
	sta $c000
	lda $0400
	EXPECT $21, 9
	lda f:$010400
	EXPECT $77, 10

	lda #$08                ; the state register reads back as written
	sta $c068
	lda $c068
	EXPECT $08, 11
	lda #1
	rts

; MARK: - Shadowing into banks E0 and E1.

shadowing:
	stz $c035               ; everything shadowed
	lda #$00
	sta f:$e00401
	lda #$12
	sta $0400
	lda f:$e00400
	EXPECT $12, 1
	lda #$01                ; text page 1 not shadowed
	sta $c035
	lda #$34
	sta $0401
	lda f:$e00401
	EXPECT $00, 2

	stz $c035
	lda #$56
	sta $2000
	lda f:$e02000
	EXPECT $56, 3
	lda #$02                ; hires page 1 not shadowed
	sta $c035
	lda #$00
	sta f:$e02001
	lda #$57
	sta $2001
	lda f:$e02001
	EXPECT $00, 4

	lda #$16                ; super hires on: all of bank 01's 2000-9FFF
	sta $c035
	lda #$9a
	sta f:$019000
	lda f:$e19000
	EXPECT $9a, 5
	lda #$1e
	sta $c035
	lda #$00
	sta f:$e19001
	lda #$9b
	sta f:$019001
	lda f:$e19001
	EXPECT $00, 6

	stz $c035               ; speed bit 4: every bank pair is shadowed
	lda $c036
	ora #$10
	sta $c036
	lda #$c1
	sta f:$020400
	lda f:$e00400
	EXPECT $c1, 7
	lda #$c2
	sta f:$030401
	lda f:$e10401
	EXPECT $c2, 8
	lda $c036
	and #$ef
	sta $c036
	lda #$00
	sta f:$e00402
	lda #$c3
	sta f:$020402
	lda f:$e00402
	EXPECT $00, 9
	lda #1
	rts

; MARK: - Fast and 1 MHz cycles, counted in the horizontal counter's columns.

speed:
	lda #$80
	sta $c036
	jsr measure
	sta f:RESULTS+4
	stz $c036
	jsr measure
	sta f:RESULTS+5
	lda #$80
	sta $c036
	lda f:RESULTS+4
	beq slow_fails
	asl a
	cmp f:RESULTS+5
	beq :+
	bcs slow_fails
:	lda #1
	rts
slow_fails:
	lda #2
	rts

measure:
	jsr column
	sta z:$80
	ldx #4
:	dex
	bne :-
	jsr column
	sec
	sbc z:$80
	bcs :+
	adc #65
:	rts

column:
	lda $c02f
	and #$7f
	sec
	sbc #$40
	bpl :+
	lda #0
:	rts

; MARK: - The 3.5-inch block read, as a program calls it.

block_read:
	lda #1
	sta z:$45               ; read
	lda #<410
	sta z:$48
	lda #>410
	sta z:$49
	stz z:$4a
	stz z:$42               ; to 02/0000
	stz z:$43
	lda #$02
	sta z:$44
	lda #$00
	sta f:$e10f28           ; first drive
	sta f:$e10f51           ; no tags
	lda #$80
	sta f:$e10f24           ; double-sided
	lda #$ff
	sta f:$e10f44
	lda #$e1
	pha
	plb
	jsr read_block
	php
	lda #$00
	pha
	plb
	plp
	bcs :+
	lda #1
	rts
:	lda #2
	rts

; MARK: - The IWM, read directly.

iwm:
	lda #$c0                ; 3.5-inch drives, SEL high
	sta $c031
	lda $c0ee               ; Q7 off
	lda $c0ed               ; Q6 on: the mode register is written with the motor off
	lda $c0e8
	lda #$0f
	sta $c0ef
	lda $c0ee               ; Q6 on, Q7 off: status
	lda $c0ea               ; first drive
	lda $c0e9               ; enable it
	lda #$40                ; SEL low
	sta $c031
	lda $c0e2               ; CA1 off
	lda $c0e3               ; CA1 on: register 0010, motor on
	lda $c0e0
	lda $c0e4
	lda $c0e7               ; strobe the command
	lda $c0e6
	lda $c0e2               ; register 0100 reads and selects head 0
	lda $c0e5
	lda $c0ee
	lda $c0ec               ; Q6 off: read data

	ldx #0                  ; the address mark D5 AA 96, within 32768 bytes
	ldy #0
find_address:
	jsr next_byte
	bcs no_bytes
	cmp #$d5
	bne not_address
	jsr next_byte
	cmp #$aa
	bne not_address
	jsr next_byte
	cmp #$96
	beq found_address
not_address:
	dex
	bne find_address
	dey
	bne find_address
	lda #2
	rts
no_bytes:
	lda $c0e8
	lda #4
	rts
found_address:
	rep #$10
	.i16
	ldx #0
:	jsr next_byte
	sta f:$e11000,x
	inx
	cpx #8
	bne :-
	sep #$10
	.i8

	ldx #0                  ; the data mark D5 AA AD, within a few hundred bytes
	ldy #4
find_data:
	jsr next_byte
	cmp #$d5
	bne not_data
	jsr next_byte
	cmp #$aa
	bne not_data
	jsr next_byte
	cmp #$ad
	beq found_data
not_data:
	dex
	bne find_data
	dey
	bne find_data
	lda #3
	rts
found_data:
	rep #$10
	.i16
	ldx #0
:	jsr next_byte
	sta f:$e11100,x
	inx
	cpx #709
	bne :-
	sep #$10
	.i8
	lda $c0e8               ; motor off
	lda #1
	rts

; The next byte from the IWM's data register, complete once its top bit is set; carry set when none
; comes for a few thousand cycles.
next_byte:
	stz z:$81               ; leaves X alone, whichever width it has
:	lda $c0ec
	bmi :+
	dec z:$81
	bne :-
	sec
	rts
:	clc
	rts

.segment "BLOCKREAD"
; The ROM's own block read would run the disk here; this one only says that it ran.
read_block:
	lda #$ee
	sec
	rts

.segment "IRQ"
; Counts each source and clears it.
irq:
	rep #$30
	.a16
	.i16
	pha
	phx
	sep #$30
	.a8
	.i8
	lda f:$00c023           ; a scan-line interrupt, enabled (its status bit is set either way)
	and #$22
	cmp #$22
	bne :++
	lda f:RESULTS+$10
	bne :+
	lda f:$00c02e
	sta f:RESULTS+$14
	lda f:RESULTS+$10
:	inc a
	sta f:RESULTS+$10
	lda #$00
	sta f:$00c032
:	lda f:$00c046
	and #$08
	beq :+
	sta f:$00c047
	lda f:RESULTS+$11
	inc a
	sta f:RESULTS+$11
:	lda f:$00c03c
	pha
	lda #$0f
	sta f:$00c03c
	lda f:$00c03e
	tax
	lda #$e0
	sta f:$00c03e
	lda f:$00c03d
	lda f:$00c03d
	bmi :+
	sta f:RESULTS+$13
	lda f:RESULTS+$12
	inc a
	sta f:RESULTS+$12
:	txa
	sta f:$00c03e
	pla
	sta f:$00c03c
	lda f:RESULTS+$17       ; when this interrupt was served, in the counters
	cmp #$ff
	beq :+
	inc a
	sta f:RESULTS+$17
	rep #$30
	.a16
	.i16
	and #$00ff
	asl a
	tax
	sep #$20
	.a8
	lda f:$00c02e
	sta f:$e113fe,x
	lda f:$00c02f
	sta f:$e113ff,x
:	rep #$30
	plx
	pla
	rti

.segment "MARKER"
	.byte $c3

.segment "VECTORS"
	.word 0, 0, 0, 0, 0, 0, 0, irq      ; native vectors: ..., IRQ at FFEE
	.word 0, 0, 0, 0, 0, 0, reset, 0    ; emulation: ..., RESET at FFFC, IRQ
