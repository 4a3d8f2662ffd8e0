; A drive ROM that answers on the serial bus as device 8 and serves the first file of its disk.
;
; It listens for ATN, acknowledges it by taking over DATA from the hardware's automatic acknowledge, and
; receives command bytes while ATN stays asserted (logging them at 0x0700 onwards, their count at 0x0030).
; After LISTEN (0x28) it takes data bytes until ATN returns, storing them at 0x0710 onwards (the file name;
; its length at 0x0031). After TALK (0x48) it turns the bus round, becoming the talker once the computer
; has released CLOCK; it then reads the directory (track 18 sector 1), the first file's first sector, and
; sends that sector's bytes 2-9 (the file's first eight bytes) until ATN returns. As the DOS does, it runs
; the motor and lights the LED only for that job: both are off from reset, on while the file is read and
; sent, and off again when ATN returns.
;
; Bytes go least significant bit first: the talker releases CLOCK when ready, the listener releases DATA
; when ready; each bit is put on DATA (released: 1) while CLOCK is held, then CLOCK is released for the
; listener to sample; after eight bits the talker holds CLOCK and the listener acknowledges by holding
; DATA. The end-of-data handshake is not used: the computer ends each phase with ATN.

SERIAL_B    = $1800
SERIAL_DDRB = $1802
DRIVE_B     = $1C00
DRIVE_A     = $1C01
DRIVE_DDRB  = $1C02
DRIVE_DDRA  = $1C03
DRIVE_PCR   = $1C0C

; Serial port B: inputs are 1 while their line is asserted.
DATA_IN     = $01
DATA_OUT    = $02
CLOCK_IN    = $04
CLOCK_OUT   = $08
ATN_ACK     = $10

byte        = $20
atn_state   = $21               ; $80 while receiving under ATN, else 0
listening   = $22
talking     = $23
track       = $24               ; where the head is
want_track  = $25
want_sector = $26
src         = $27               ; and $28
dst         = $29               ; and $2a
groups      = $2b
count       = $30               ; commands logged
name_length = $31
g0          = $40               ; five GCR bytes being decoded, g0 first
nibbles     = $48               ; eight nibbles

header_raw  = $0200             ; ten GCR bytes of a header
header      = $0210             ; four decoded: $08, checksum, sector, track
data_raw    = $0300             ; 325 GCR bytes of a data block
data        = $0500             ; 260 decoded: $07, 256 bytes, checksum, 0, 0
file_bytes  = $0620             ; what is sent
log         = $0700
name        = $0710

        .segment "CODE"
reset:  sei
        cld
        ldx #$ff
        txs
        lda #0
        sta count
        sta name_length
        sta listening
        sta talking
        sta SERIAL_B
        lda #DATA_OUT | CLOCK_OUT | ATN_ACK
        sta SERIAL_DDRB
        lda #$00                ; motor off, LED out, phase 0, zone 0
        sta DRIVE_B
        lda #$6f
        sta DRIVE_DDRB
        lda #$00
        sta DRIVE_DDRA
        lda #$ee                ; byte ready enabled, reading
        sta DRIVE_PCR
        lda #1
        sta track

; MARK: - The bus.

idle:   lda #0
        sta SERIAL_B
wait_atn:
        lda SERIAL_B
        bpl wait_atn

attention:
        lda #ATN_ACK | DATA_OUT
        sta SERIAL_B
        lda #$80
        sta atn_state
command:
        jsr receive
        bcs attention_over
        ldx count
        sta log,x
        inc count
        cmp #$28
        bne not_listen
        lda #1
        sta listening
        lda #0
        sta talking
        jmp command
not_listen:
        cmp #$3f
        bne not_unlisten
        lda #0
        sta listening
        jmp command
not_unlisten:
        cmp #$48
        bne not_talk
        lda #1
        sta talking
        lda #0
        sta listening
        jmp command
not_talk:
        cmp #$5f
        bne command
        lda #0
        sta talking
        jmp command

attention_over:
        lda #0
        sta atn_state
        lda #DATA_OUT           ; acknowledge ATN no longer, still here
        sta SERIAL_B
        lda listening
        bne listen
        lda talking
        bne talk
        jmp idle

listen: jsr receive
        bcs attention
        ldx name_length
        sta name,x
        inc name_length
        jmp listen

talk:   lda SERIAL_B            ; the computer releases CLOCK once it holds DATA
        bmi to_attention
        and #CLOCK_IN
        bne talk
        lda #CLOCK_OUT
        sta SERIAL_B
        lda DRIVE_B             ; the job: motor on, LED lit
        ora #$0c
        sta DRIVE_B
        jsr read_file
        ldx #0
talk_byte:
        lda file_bytes,x
        jsr send
        bcs to_attention
        inx
        cpx #8
        bne talk_byte
talk_done:
        lda SERIAL_B
        bpl talk_done
to_attention:
        lda DRIVE_B             ; no job, or the job done: motor off, LED out
        and #<~$0c
        sta DRIVE_B
        jmp attention

; Receives a byte into A as listener (holding DATA on entry, and again on return). Carry set, with nothing
; received, when ATN changes from the state in atn_state.
receive:
        lda SERIAL_B
        tax
        and #$80
        cmp atn_state
        bne receive_abort
        txa
        and #CLOCK_IN
        bne receive
        lda SERIAL_B            ; ready for data
        and #<~DATA_OUT
        sta SERIAL_B
        ldy #8
receive_bit:
        lda SERIAL_B
        and #CLOCK_IN
        beq receive_bit
receive_valid:
        lda SERIAL_B
        tax
        and #CLOCK_IN
        bne receive_valid
        txa
        lsr a                   ; carry: DATA asserted, a 0
        ror byte
        dey
        bne receive_bit
receive_end:
        lda SERIAL_B
        and #CLOCK_IN
        beq receive_end
        lda SERIAL_B
        ora #DATA_OUT
        sta SERIAL_B
        lda byte
        eor #$ff
        clc
        rts
receive_abort:
        sec
        rts

; Sends A as talker (holding CLOCK on entry and on return). Carry set, with nothing sent, when ATN arrives.
send:   sta byte
        lda SERIAL_B            ; ready to send
        and #<~CLOCK_OUT
        sta SERIAL_B
send_wait:
        lda SERIAL_B
        bmi send_abort
        and #DATA_IN
        bne send_wait
        ldy #8
send_bit:
        lda SERIAL_B
        ora #CLOCK_OUT
        and #<~DATA_OUT
        lsr byte
        bcs send_one
        ora #DATA_OUT
send_one:
        sta SERIAL_B
        jsr delay
        lda SERIAL_B
        and #<~CLOCK_OUT
        sta SERIAL_B
        jsr delay
        jsr delay
        dey
        bne send_bit
        lda SERIAL_B
        ora #CLOCK_OUT
        and #<~DATA_OUT
        sta SERIAL_B
send_ack:
        lda SERIAL_B
        and #DATA_IN
        beq send_ack
        clc
        rts
send_abort:
        sec
        rts

; About 40 cycles.
delay:  lda #6
delay1: sec
        sbc #1
        bne delay1
        rts

; MARK: - The disk.

read_file:
        lda #18
        sta want_track
        lda #1
        sta want_sector
        jsr read_sector
        lda data+4              ; the first entry's track and sector
        sta want_track
        lda data+5
        sta want_sector
        jsr read_sector
        ldx #0
copy:   lda data+3,x            ; bytes 2 onwards of the sector
        sta file_bytes,x
        inx
        cpx #8
        bne copy
        rts

; Reads want_sector of want_track into data.
read_sector:
        jsr seek
find_header:
        jsr sync
        clv
        bvc *
        lda DRIVE_A
        clv
        cmp #$52
        bne find_header
        sta header_raw
        ldy #1
header_byte:
        bvc *
        lda DRIVE_A
        clv
        sta header_raw,y
        iny
        cpy #10
        bne header_byte
        jsr sync
        clv
        ldy #0
data_byte:
        bvc *
        lda DRIVE_A
        clv
        sta data_raw,y
        iny
        bne data_byte
data_byte2:
        bvc *
        lda DRIVE_A
        clv
        sta data_raw+$100,y
        iny
        cpy #69
        bne data_byte2

        ; Only now, with the data block in, is there time to decode the header.
        lda #<header_raw
        sta src
        lda #>header_raw
        sta src+1
        lda #<header
        sta dst
        lda #>header
        sta dst+1
        lda #1
        sta groups
        jsr decode
        lda header+2
        cmp want_sector
        bne to_find_header
        lda header+3
        cmp want_track
        bne to_find_header

        lda #<data_raw
        sta src
        lda #>data_raw
        sta src+1
        lda #<data
        sta dst
        lda #>data
        sta dst+1
        lda #65
        sta groups
        jmp decode

to_find_header:
        jmp find_header

; Waits for a sync mark and its end.
sync:   bit DRIVE_B
        bmi sync
sync2:  bit DRIVE_B
        bpl sync2
        rts

; Moves the head to want_track and selects its speed zone.
seek:   lda track
        cmp want_track
        beq zone
        bcc seek_in
        jsr step_out
        jsr step_out
        dec track
        jmp seek
seek_in:
        jsr step_in
        jsr step_in
        inc track
        jmp seek
zone:   ldx #3
        cmp #18
        bcc set_zone
        dex
        cmp #25
        bcc set_zone
        dex
        cmp #31
        bcc set_zone
        dex
set_zone:
        txa
        asl a
        asl a
        asl a
        asl a
        asl a
        sta byte
        lda DRIVE_B
        and #$9f
        ora byte
        sta DRIVE_B
        rts

step_in:
        lda DRIVE_B
        clc
        adc #1
        jmp step
step_out:
        lda DRIVE_B
        sec
        sbc #1
step:   and #$03
        sta byte
        lda DRIVE_B
        and #$fc
        ora byte
        sta DRIVE_B
        rts

; Decodes `groups` groups of five GCR bytes from (src) into four bytes each at (dst).
decode: ldy #0
decode_copy:
        lda (src),y
        sta g0,y
        iny
        cpy #5
        bne decode_copy
        ldx #0
quintet:
        lda #0
        ldy #5
quintet_bit:
        asl g0+4
        rol g0+3
        rol g0+2
        rol g0+1
        rol g0
        rol a
        dey
        bne quintet_bit
        tay
        lda gcr_nibbles,y
        sta nibbles,x
        inx
        cpx #8
        bne quintet
        ldx #0
        ldy #0
combine:
        lda nibbles,x
        asl a
        asl a
        asl a
        asl a
        ora nibbles+1,x
        sta (dst),y
        inx
        inx
        iny
        cpy #4
        bne combine
        clc
        lda src
        adc #5
        sta src
        bcc :+
        inc src+1
:       clc
        lda dst
        adc #4
        sta dst
        bcc :+
        inc dst+1
:       dec groups
        bne decode
        rts

; The nibble each five-bit group stands for.
gcr_nibbles:
        .byte $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff
        .byte $ff, $08, $00, $01, $ff, $0c, $04, $05
        .byte $ff, $ff, $02, $03, $ff, $0f, $06, $07
        .byte $ff, $09, $0a, $0b, $ff, $0d, $0e, $ff

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
