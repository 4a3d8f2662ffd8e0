; A small operating system for testing the Electron without Acorn's ROMs.
;
; It starts in mode 4 with white on black, prints a banner, counts real-time-clock and display-end
; interrupts, scans the keyboard through the keyboard's ROM slot and echoes what is typed. A line ending
; in Return is a command, chosen by its first letter:
;   T  load a block from cassette: a 0x2A synchronisation byte, a length, that many bytes, to 0x2000
;   D  read track 0 sector 0 of drive 0 in single density (a DFS catalogue) to 0x0400
;   A  read track 0 sector 2 of drive 0 in double density (an ADFS root directory) to 0x0400
;   S  read SCSI block 1 of target 0 to 0x0500
;   B  sound a tone for a fifth of a second
;   0..7  change to that screen mode and fill its screen memory with a pattern
; Each prints OK with the first bytes read, or ER with a status.

SCREEN_START = $5800

; Zero page.
cursor        = $70 ; 2 bytes: screen address of the next character
rtc_count     = $72 ; 2 bytes
display_ends  = $74
last_key      = $75
disc_done     = $76
pointer       = $77 ; 2 bytes
line_length   = $79
typed_length  = $7a
tape_length   = $7b
disc_status   = $7c
scsi_status   = $7d
scsi_message  = $7e
command_done  = $7f ; counts completed commands
temp          = $80
mode_number   = $81
index         = $82
string        = $83 ; 2 bytes

command_line  = $0300 ; what has been typed since the last Return
typed         = $0380 ; everything typed, for the tests to read
disc_buffer   = $0400
scsi_buffer   = $0500
tape_buffer   = $2000
byte_selector = $0247 ; zero while the cassette is the input

; The gate array.
INTERRUPTS    = $FE00
SCREEN_LOW    = $FE02
SCREEN_HIGH   = $FE03
CASSETTE_DATA = $FE04
PAGING        = $FE05
SOUND_DIVIDER = $FE06
CONTROL       = $FE07
PALETTE       = $FE08

; The Plus 3's disc interface.
DRIVE_CONTROL = $FCC0
FDC_STATUS    = $FCC4
FDC_TRACK     = $FCC5
FDC_SECTOR    = $FCC6
FDC_DATA      = $FCC7

; The SCSI interface.
SCSI_DATA     = $FC40
SCSI_STATUS   = $FC41
SCSI_SELECT   = $FC42
SCSI_IRQ      = $FC43

.segment "CODE"

reset:
	sei
	cld
	ldx #$ff
	txs

	; Clear zero page and the pages the tests read.
	lda #0
	tax
clear:
	sta $00, x
	sta $0200, x
	sta $0300, x
	sta $0400, x
	sta $0500, x
	inx
	bne clear

	lda #4
	jsr set_mode

	; Display end and real-time clock interrupts.
	lda #$0c
	sta INTERRUPTS
	cli

	ldx #<banner
	ldy #>banner
	jsr print_string
	jsr newline
	jsr prompt

main_loop:
	jsr scan_keyboard
	cmp last_key
	beq main_loop
	sta last_key
	cmp #0
	beq main_loop
	jsr key_typed
	jmp main_loop

; MARK: - Screen.

; A: mode 0..7. Sets the mode with the cassette and sound off, white on black, screen at SCREEN_START
; for modes 4..7 and 0x3000 otherwise, cleared.
set_mode:
	and #7
	sta mode_number
	asl a
	asl a
	asl a
	ora #$06
	sta CONTROL

	; Palette: logical colour 0 black, every other white. A written 0 turns a gun on; the pair 8, 9
	; holds colour 0 in bits 0 and 4 of the odd register and bit 4 of the even one.
	lda #$00
	ldx #2
palette_loop:
	sta PALETTE, x
	inx
	cpx #8
	bne palette_loop
	lda #$10
	sta PALETTE + 0
	lda #$11
	sta PALETTE + 1

	lda mode_number
	cmp #4
	bcs forty_byte_mode
	lda #$00
	sta SCREEN_LOW
	lda #$30 >> 1
	sta SCREEN_HIGH
	lda #$30
	bne clear_screen
forty_byte_mode:
	lda #$00
	sta SCREEN_LOW
	lda #>SCREEN_START >> 1
	sta SCREEN_HIGH
	lda #>SCREEN_START
clear_screen:
	sta pointer + 1
	sta cursor + 1
	lda #0
	sta pointer
	sta cursor
	tay
clear_page:
	sta (pointer), y
	iny
	bne clear_page
	inc pointer + 1
	bpl clear_page
	rts

newline:
	; Cursor to the start of the next character row: rows are 320 bytes in the forty-byte modes.
	lda cursor
	sec
	sbc #<SCREEN_START
	sta temp
	lda cursor + 1
	sbc #>SCREEN_START
	; (cursor - start) / 320 rows: step down until below a row.
	sta temp + 1
	lda #<SCREEN_START
	sta cursor
	lda #>SCREEN_START
	sta cursor + 1
row_loop:
	lda temp
	sec
	sbc #<320
	tax
	lda temp + 1
	sbc #>320
	bcc row_found
	stx temp
	sta temp + 1
	jsr next_row
	jmp row_loop
row_found:
	jmp next_row

next_row:
	lda cursor
	clc
	adc #<320
	sta cursor
	lda cursor + 1
	adc #>320
	sta cursor + 1
	rts

prompt:
	lda #'>'
	jmp print_character

; X, Y: address of a zero-terminated string.
print_string:
	stx string
	sty string + 1
	lda #0
	sta index
print_string_loop:
	ldy index
	lda (string), y
	beq print_string_done
	jsr print_character
	inc index
	bne print_string_loop
print_string_done:
	rts

; A: a character; anything without a glyph prints as '?'.
print_character:
	ldx #0
find_glyph:
	ldy font_characters, x
	beq unknown_glyph
	cmp font_characters, x
	beq glyph_found
	inx
	bne find_glyph
unknown_glyph:
	dex
glyph_found:
	; Glyph address: font + 8 * X.
	lda #0
	sta pointer + 1
	txa
	asl a
	rol pointer + 1
	asl a
	rol pointer + 1
	asl a
	rol pointer + 1
	clc
	adc #<font
	sta pointer
	lda pointer + 1
	adc #>font
	sta pointer + 1
	ldy #7
copy_glyph:
	lda (pointer), y
	sta (cursor), y
	dey
	bpl copy_glyph
	lda cursor
	clc
	adc #8
	sta cursor
	bcc print_done
	inc cursor + 1
print_done:
	rts

print_hex:
	pha
	lsr a
	lsr a
	lsr a
	lsr a
	jsr print_digit
	pla
	and #$0f
print_digit:
	cmp #10
	bcc decimal_digit
	adc #'A' - 10 - '0' - 1
decimal_digit:
	adc #'0'
	jmp print_character

; Prints "OK" and the four bytes at (pointer).
print_ok_and_bytes:
	lda pointer
	sta string
	lda pointer + 1
	sta string + 1
	lda #'O'
	jsr print_character
	lda #'K'
	jsr print_character
	lda #0
	sta index
ok_bytes:
	lda #' '
	jsr print_character
	ldy index
	lda (string), y
	jsr print_hex
	inc index
	lda index
	cmp #4
	bne ok_bytes
	rts

; A: a status byte.
print_error:
	pha
	lda #'E'
	jsr print_character
	lda #'R'
	jsr print_character
	lda #' '
	jsr print_character
	pla
	jmp print_hex

; MARK: - Keyboard.

; Answers in A the character of the first key found down, or 0.
scan_keyboard:
	lda #8
	sta PAGING
	ldx #0
scan_column:
	lda column_low, x
	sta pointer
	lda column_high, x
	sta pointer + 1
	ldy #0
	lda (pointer), y
	and #$0f
	bne key_found
	inx
	cpx #13 ; column 13 holds only modifiers and Escape
	bne scan_column
	lda #0
	rts
key_found:
	; The lowest row set: index = column * 4 + row.
	ldy #0
lowest_row:
	lsr a
	bcs row_known
	iny
	bne lowest_row
row_known:
	txa
	asl a
	asl a
	sta temp
	tya
	clc
	adc temp
	tax
	lda key_characters, x
	rts

key_typed:
	ldx typed_length
	sta typed, x
	inc typed_length
	cmp #13
	beq run_command
	ldx line_length
	sta command_line, x
	inc line_length
	jmp print_character

run_command:
	jsr newline
	lda line_length
	beq command_finished
	lda #0
	sta line_length
	lda command_line
	cmp #'T'
	bne not_tape
	jsr load_tape
	jmp command_finished
not_tape:
	cmp #'D'
	bne not_dfs
	lda #$09 ; drive 0, single density
	ldx #0
	jsr read_sector
	jmp command_finished
not_dfs:
	cmp #'A'
	bne not_adfs
	lda #$01 ; drive 0, double density
	ldx #2
	jsr read_sector
	jmp command_finished
not_adfs:
	cmp #'S'
	bne not_scsi
	jsr read_scsi_block
	jmp command_finished
not_scsi:
	cmp #'B'
	bne not_sound
	jsr beep
	jmp command_finished
not_sound:
	cmp #'0'
	bcc command_finished
	cmp #'8'
	bcs command_finished
	jsr set_mode
	jsr fill_pattern
	inc command_done
	rts
command_finished:
	inc command_done
	jsr newline
	jmp prompt

; Fills the current mode's screen memory: every byte its own address's low byte, so each cell shows its
; place.
fill_pattern:
	lda cursor + 1
	sta pointer + 1
	lda #0
	sta pointer
	tay
fill_loop:
	tya
	sta (pointer), y
	iny
	bne fill_loop
	inc pointer + 1
	bpl fill_loop
	rts

; MARK: - Cassette.

load_tape:
	lda #$60 | $20 ; motor on, cassette input, mode 4
	sta CONTROL
wait_for_sync:
	ldx #$0e
	jsr read_byte
	cpy #$2a
	bne wait_for_sync
	ldx #$0e
	jsr read_byte
	sty tape_length
	ldx #0
tape_loop:
	cpx tape_length
	beq tape_loaded
	txa
	pha
	ldx #$0e
	jsr read_byte
	pla
	tax
	tya
	sta tape_buffer, x
	inx
	bne tape_loop
tape_loaded:
	lda #$26 ; motor off, cassette and sound off, mode 4
	sta CONTROL
	lda #<tape_buffer
	sta pointer
	lda #>tape_buffer
	sta pointer + 1
	jmp print_ok_and_bytes

; MARK: - Disc.

; A: drive control; X: sector of track 0. Bytes arrive by NMI into disc_buffer.
read_sector:
	sta DRIVE_CONTROL
	stx FDC_SECTOR
	lda #0
	sta disc_done
	lda #$00 ; restore
	sta FDC_STATUS
wait_restore:
	lda disc_done
	beq wait_restore
	lda #0
	sta disc_done
	ldy #0
	lda #$80 ; read sector
	sta FDC_STATUS
wait_read:
	lda disc_done
	beq wait_read
	lda disc_status
	and #$1c ; record not found, CRC error, lost data
	beq disc_ok
	jmp print_error
disc_ok:
	lda #<disc_buffer
	sta pointer
	lda #>disc_buffer
	sta pointer + 1
	jmp print_ok_and_bytes

; The controller's INTRQ and DRQ reach the processor as NMI. Y is the disc buffer's index.
; While the controller is busy an NMI is a byte; once it is not, the command has ended.
nmi:
	pha
	lda FDC_STATUS
	sta disc_status
	lsr a
	bcc command_ended
	lda FDC_DATA
	sta disc_buffer, y
	iny
	pla
	rti
command_ended:
	inc disc_done
	pla
	rti

; MARK: - SCSI.

; Handshakes by hand, watching for each rising REQ through the interface's interrupt bit (with the
; processor's interrupts masked).
read_scsi_block:
	sei
	lda #1
	sta SCSI_IRQ ; clear and enable
	sta SCSI_DATA ; target 0's ID bit
	sta SCSI_SELECT
wait_busy:
	lda SCSI_STATUS
	and #$02
	beq wait_busy
	ldx #0 ; data index
	ldy #0 ; command index
scsi_phase:
	lda SCSI_STATUS
	and #$10
	beq scsi_phase
	lda #1
	sta SCSI_IRQ
	lda SCSI_STATUS
	and #$c1
	cmp #$80
	beq scsi_command
	cmp #$40
	beq scsi_data_in
	cmp #$c0
	beq scsi_status_in
	cmp #$c1
	beq scsi_message_in
	jmp scsi_phase
scsi_command:
	lda read_command, y
	sta SCSI_DATA
	iny
	jmp scsi_phase
scsi_data_in:
	lda SCSI_DATA
	sta scsi_buffer, x
	inx
	jmp scsi_phase
scsi_status_in:
	lda SCSI_DATA
	sta scsi_status
	jmp scsi_phase
scsi_message_in:
	lda SCSI_DATA
	sta scsi_message
	lda #0
	sta SCSI_IRQ
	cli
	lda scsi_status
	beq scsi_ok
	jmp print_error
scsi_ok:
	lda #<scsi_buffer
	sta pointer
	lda #>scsi_buffer
	sta pointer + 1
	jmp print_ok_and_bytes

read_command:
	.byte $08, $00, $00, $01, $01, $00 ; READ (6): block 1, one block

; MARK: - Sound.

beep:
	lda #$20
	sta SOUND_DIVIDER
	lda #$22 ; sound on, mode 4
	sta CONTROL
	lda rtc_count
	clc
	adc #10
beep_wait:
	cmp rtc_count
	bne beep_wait
	lda #$26
	sta CONTROL
	lda #'O'
	jsr print_character
	lda #'K'
	jmp print_character

; MARK: - Interrupts.

irq:
	pha
	lda INTERRUPTS
	and #$08
	beq not_rtc
	inc rtc_count
	bne rtc_counted
	inc rtc_count + 1
rtc_counted:
	lda #$20
	sta PAGING
not_rtc:
	lda INTERRUPTS
	and #$04
	beq not_display_end
	inc display_ends
	lda #$10
	sta PAGING
not_display_end:
	pla
	rti

; MARK: - Tables.

banner:
	.byte "ELECTRON TEST OS", 0

; The address that reads each keyboard column: address line c low for column c.
column_low:
	.byte $fe, $fd, $fb, $f7, $ef, $df, $bf, $7f, $ff, $ff, $ff, $ff, $ff, $ff
column_high:
	.byte $bf, $bf, $bf, $bf, $bf, $bf, $bf, $bf, $be, $bd, $bb, $b7, $af, $9f

; Each column's four rows, unshifted: 0 for keys that type nothing here.
key_characters:
	.byte 0, 0, 0, ' '
	.byte 0, 0, 13, 8
	.byte '-', 0, ':', 0
	.byte '0', 'P', ';', '/'
	.byte '9', 'O', 'L', '.'
	.byte '8', 'I', 'K', ','
	.byte '7', 'U', 'J', 'M'
	.byte '6', 'Y', 'H', 'N'
	.byte '5', 'T', 'G', 'B'
	.byte '4', 'R', 'F', 'V'
	.byte '3', 'E', 'D', 'C'
	.byte '2', 'W', 'S', 'X'
	.byte '1', 'Q', 'A', 'Z'

; Glyphs, eight bytes each, in the order of font_characters.
font_characters:
	.byte " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ>?", 0
font:
	.byte $00, $00, $00, $00, $00, $00, $00, $00 ; space
	.byte $38, $44, $4c, $54, $64, $44, $38, $00 ; 0
	.byte $10, $30, $10, $10, $10, $10, $38, $00 ; 1
	.byte $38, $44, $04, $18, $20, $40, $7c, $00 ; 2
	.byte $38, $44, $04, $18, $04, $44, $38, $00 ; 3
	.byte $08, $18, $28, $48, $7c, $08, $08, $00 ; 4
	.byte $7c, $40, $78, $04, $04, $44, $38, $00 ; 5
	.byte $18, $20, $40, $78, $44, $44, $38, $00 ; 6
	.byte $7c, $04, $08, $10, $20, $20, $20, $00 ; 7
	.byte $38, $44, $44, $38, $44, $44, $38, $00 ; 8
	.byte $38, $44, $44, $3c, $04, $08, $30, $00 ; 9
	.byte $38, $44, $44, $7c, $44, $44, $44, $00 ; A
	.byte $78, $44, $44, $78, $44, $44, $78, $00 ; B
	.byte $38, $44, $40, $40, $40, $44, $38, $00 ; C
	.byte $78, $44, $44, $44, $44, $44, $78, $00 ; D
	.byte $7c, $40, $40, $78, $40, $40, $7c, $00 ; E
	.byte $7c, $40, $40, $78, $40, $40, $40, $00 ; F
	.byte $38, $44, $40, $5c, $44, $44, $3c, $00 ; G
	.byte $44, $44, $44, $7c, $44, $44, $44, $00 ; H
	.byte $38, $10, $10, $10, $10, $10, $38, $00 ; I
	.byte $1c, $08, $08, $08, $08, $48, $30, $00 ; J
	.byte $44, $48, $50, $60, $50, $48, $44, $00 ; K
	.byte $40, $40, $40, $40, $40, $40, $7c, $00 ; L
	.byte $44, $6c, $54, $54, $44, $44, $44, $00 ; M
	.byte $44, $64, $54, $4c, $44, $44, $44, $00 ; N
	.byte $38, $44, $44, $44, $44, $44, $38, $00 ; O
	.byte $78, $44, $44, $78, $40, $40, $40, $00 ; P
	.byte $38, $44, $44, $44, $54, $48, $34, $00 ; Q
	.byte $78, $44, $44, $78, $50, $48, $44, $00 ; R
	.byte $3c, $40, $40, $38, $04, $04, $78, $00 ; S
	.byte $7c, $10, $10, $10, $10, $10, $10, $00 ; T
	.byte $44, $44, $44, $44, $44, $44, $38, $00 ; U
	.byte $44, $44, $44, $44, $44, $28, $10, $00 ; V
	.byte $44, $44, $44, $54, $54, $6c, $44, $00 ; W
	.byte $44, $44, $28, $10, $28, $44, $44, $00 ; X
	.byte $44, $44, $28, $10, $10, $10, $10, $00 ; Y
	.byte $7c, $04, $08, $10, $20, $40, $7c, $00 ; Z
	.byte $20, $10, $08, $04, $08, $10, $20, $00 ; >
	.byte $38, $44, $04, $08, $10, $00, $10, $00 ; ?

; MARK: - The cassette byte reader, where the operating system keeps it.

.segment "BYTEREAD"

; Waits for a byte from the cassette; answers it in Y with A = 0.
read_byte:
	lda INTERRUPTS
	and #$10
	beq read_byte
	ldy CASSETTE_DATA
	lda #0
	rts

.segment "VECTORS"
	.word nmi, reset, irq
