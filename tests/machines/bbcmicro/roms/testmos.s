; A small stand-in MOS for the BBC Micro tests. At reset it silences the sound chip through the slow bus
; latch (then turns the first tone up), then chooses its screen by a key held on the keyboard: with "2" (matrix 0x31) held it shows a
; graphics mode of 320 by 256 two-colour pixels at 0x5800, otherwise teletext at 0x7C00. It then counts
; vertical syncs from the system VIA's CA1 interrupt, and forever scans the keyboard and reads the first
; analogue channel, leaving what it finds in page zero and, in teletext, on the screen.

sysvia_orb   = $FE40
sysvia_ddrb  = $FE42
sysvia_ddra  = $FE43
sysvia_pcr   = $FE4C
sysvia_ifr   = $FE4D
sysvia_ier   = $FE4E
sysvia_ora   = $FE4F          ; output register A without handshake
crtc_address = $FE00
crtc_data    = $FE01
ula_control  = $FE20
ula_palette  = $FE21
adc_control  = $FEC0
adc_high     = $FEC1

vsyncs       = $80            ; counted by the interrupt handler
key          = $70            ; the lowest matrix code held, or $FF
analogue     = $71            ; the high byte of channel 0's last conversion
pointer      = $72
is_graphics  = $74            ; non-zero in the graphics mode
disc_index   = $75            ; bytes of the sector read so far
disc_status  = $76            ; the 1770's status at the end of its last command; $FF until then
disc_reading = $77            ; non-zero while a read command runs: its NMIs carry data until the last
sector       = $0900          ; where track 0 sector 1 is read to

fdc_control  = $FE80
fdc_status   = $FE84          ; command on writes
fdc_sector   = $FE86
fdc_data     = $FE87

teletext     = $7C00
graphics     = $5800

.segment "CODE"

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$0F
    sta sysvia_ddrb           ; PB0-PB3 drive the addressable latch
    lda #$7F
    sta sysvia_ddra           ; PA7 reads the selected key
    lda #$03
    sta sysvia_orb            ; latch 3 low: the keyboard is scanned by software
    lda #$08
    sta sysvia_orb            ; latch 0 high: the sound chip is not being written
    lda #$06
    sta sysvia_orb            ; both LEDs out
    lda #$07
    sta sysvia_orb

    ldx #4
silence:
    lda silence_bytes,x
    jsr sound_write
    dex
    bpl silence

    lda #0
    sta vsyncs
    sta is_graphics
    lda #$FF
    sta key

    lda #$31                  ; is "2" held?
    sta sysvia_ora
    lda sysvia_ora
    bpl mode7
    jmp mode4

; MARK: - Teletext.

mode7:
    lda #$4B                  ; 1 MHz, teletext, flash
    sta ula_control
    ldx #0
@crtc:
    stx crtc_address
    lda mode7_crtc,x
    sta crtc_data
    inx
    cpx #14
    bne @crtc

    ; Clear the screen to spaces, then copy in the text.
    lda #<teletext
    sta pointer
    lda #>teletext
    sta pointer+1
    ldx #4
    ldy #0
    lda #' '
@clear:
    sta (pointer),y
    iny
    bne @clear
    inc pointer+1
    dex
    bne @clear

    ldx #0
@text:
    lda mode7_text,x
    beq @done
    sta teletext,x
    inx
    bne @text
@done:
    jmp running

; MARK: - Graphics.

mode4:
    inc is_graphics
    lda #$0C                  ; latch 4 and 5 high: a 10 KB screen wraps to 0x5800
    sta sysvia_orb
    lda #$0D
    sta sysvia_orb
    lda #$88                  ; 1 MHz, eight pixels a byte
    sta ula_control
    ldx #0
@crtc:
    stx crtc_address
    lda mode4_crtc,x
    sta crtc_data
    inx
    cpx #14
    bne @crtc

    ; Logical colours 0-7 black, 8-15 white: the one bit of a pixel fills all four colour bits.
    ldx #0
@palette:
    txa
    asl
    asl
    asl
    asl
    cpx #8
    bcs @white
    ora #$07
@white:
    sta ula_palette
    inx
    cpx #16
    bne @palette

    ; Every character row: the first byte of each cell 0xFF, the others 0xAA, then 0x0F at the foot.
    lda #<graphics
    sta pointer
    lda #>graphics
    sta pointer+1
@fill:
    ldy #7
@cell:
    lda cell_pattern,y
    sta (pointer),y
    dey
    bpl @cell
    clc
    lda pointer
    adc #8
    sta pointer
    bcc @fill
    inc pointer+1
    bpl @fill                 ; up to 0x8000

running:
    lda #$01
    sta sysvia_pcr            ; CA1 (vertical sync) on its rising edge; CB1 (conversion) on its falling one
    lda #$7F
    sta sysvia_ier
    lda #$82
    sta sysvia_ier            ; CA1 interrupts
    cli

    ; With a 1770 fitted (its status does not read $FF), read track 0 sector 1 of drive 0 in single
    ; density. The controller's INTRQ and DRQ arrive as NMIs; the handler moves the bytes.
    lda fdc_status
    cmp #$FF
    beq main
    lda #$09                  ; drive 0, side 0, single density
    sta fdc_control
    lda #$00
    sta disc_reading
    lda #$00                  ; restore to track 0
    jsr fdc_command
    lda #$01
    sta fdc_sector
    sta disc_reading
    lda #$80                  ; read sector
    jsr fdc_command

main:
    ; Start a conversion of channel 0 and wait for its end on CB1.
    lda #$10
    sta sysvia_ifr
    lda #$00
    sta adc_control
@convert:
    jsr scan
    lda sysvia_ifr
    and #$10
    beq @convert
    lda adc_high
    sta analogue
    jsr show
    jmp main

; Finds the lowest matrix code held, rows 1 to 7, columns 0 to 9.
scan:
    ldx #$10
@next:
    txa
    and #$0F
    cmp #$0A
    bcs @skip
    stx sysvia_ora
    lda sysvia_ora
    bmi @found
@skip:
    inx
    bpl @next
    ldx #$FF
@found:
    stx key
    rts

; In teletext, the key and the conversion as hex on the third line.
show:
    lda is_graphics
    bne @graphics
    lda key
    ldx #0
    jsr hex
    lda analogue
    ldx #3
    jsr hex
@graphics:
    rts

hex:
    pha
    lsr
    lsr
    lsr
    lsr
    jsr digit
    pla
    and #$0F
    inx
digit:
    cmp #10
    bcc @low
    adc #6
@low:
    adc #'0'
    sta teletext + 80,x
    rts

; Issues a command and waits for its end, or for about three seconds of vertical syncs.
fdc_command:
    ldx #$FF
    stx disc_status
    ldx #0
    stx disc_index
    stx vsyncs
    sta fdc_status
@wait:
    lda vsyncs
    cmp #150
    bcs @done
    lda disc_status
    cmp #$FF
    beq @wait
@done:
    rts

sound_write:
    sta sysvia_ora
    ldy #$00
    sty sysvia_orb            ; latch 0 low: the byte goes in
    ldy #$08
    sty sysvia_orb
    rts

irq:
    pha
    lda #$02
    sta sysvia_ifr
    inc vsyncs
    pla
    rti

nmi:
    pha
    txa
    pha
    tya
    pha
    lda fdc_status
    tax
    ldy disc_reading          ; in a type I command, bit 1 is the index pulse, not a data request
    beq @end
    and #$02                  ; a byte to take
    beq @end
    ldx disc_index
    lda fdc_data
    sta sector,x
    inc disc_index
    jmp @out
@end:
    stx disc_status
@out:
    pla
    tay
    pla
    tax
    pla
    rti

silence_bytes: .byte $92, $9F, $BF, $DF, $FF   ; sent last to first: all off, then tone 0 on
cell_pattern: .byte $FF, $AA, $AA, $AA, $AA, $AA, $AA, $0F

; The 6845 as the machine's own MOS sets it for teletext and for the 320 by 256 mode.
mode7_crtc: .byte 63, 40, 51, $24, 30, 2, 25, 27, $93, 18, $72, $13, $28, $00
mode4_crtc: .byte 63, 40, 49, $24, 38, 0, 32, 34, $01, 7, $67, $08, $0B, $00

mode7_text:
    .byte $81, "BBC TEST MOS", $87, "READY"
    .byte 0

.segment "VECTORS"
    .word nmi
    .word reset
    .word irq
