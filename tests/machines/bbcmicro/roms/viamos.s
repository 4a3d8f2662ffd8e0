; A stand-in MOS that keeps both VIAs busy while they run behind the processor. Everything the processor
; learns of them is kept in RAM, so two machines that showed it the VIAs alike end with the same memory.
;
; The system VIA: timer 1 running free, its latch changed now and then while it runs; timer 2 one-shot,
; restarted from its interrupt with a new count; CA1 interrupting on vertical sync (a teletext screen
; is set up for it); CB1 interrupting at the analogue converter's end of conversion, conversions being
; started by the main loop; the shift register shifting out under phase 2, restarted every pass. The
; user VIA: timer 1 one-shot with PB7 as its output, restarted from its interrupt with a new count; the
; shift register shifting in under timer 2 and interrupting after each byte, restarted by the handler's
; read; CA2 as a handshake output on port A, which the main loop writes. The main loop waits a varying
; time, then reads counters, flags, ports, shift registers and the converter's status into a ring, so
; that they are looked at after every number of quiet cycles. After PASSES passes it masks interrupts
; and halts.
;
; What the test reads back:
loops   = $10   ; main loop passes, two bytes
irqs    = $12   ; interrupts taken, two bytes
halted  = $14   ; $5A once halted
irq_log = $0c00 ; per interrupt, four bytes: both IFRs, the system VIA's timer 1 low and high bytes
ring    = $1000 ; the main loop's reads, $1000..$2FFF, wrapping

PASSES  = 300

pointer = $00
delay   = $02
t2_next = $03
t1_next = $04
irq_x   = $05
saved   = $06
saved_usr = $07

sys     = $fe40
usr     = $fe60
R_ORB     = 0
R_ORA     = 1
R_T1CL    = 4
R_T1CH    = 5
R_T1LL    = 6
R_T1LH    = 7
R_T2CL    = 8
R_T2CH    = 9
R_SR      = 10
R_ACR     = 11
R_PCR     = 12
R_IFR     = 13
R_IER     = 14
crtc_address = $fe00
crtc_data    = $fe01
ula_control  = $fe20
adc_status   = $fec0
adc_high     = $fec1

.segment "CODE"
reset:
    sei
    cld
    ldx #$ff
    txs
    lda #0
    ldx #$1f
clear:
    sta $00,x
    dex
    bpl clear
    lda #<ring
    sta pointer
    lda #>ring
    sta pointer + 1

    ; A teletext screen, for vertical sync every 20 ms.
    lda #$4b
    sta ula_control
    ldx #13
crtc:
    stx crtc_address
    lda crtc_values,x
    sta crtc_data
    dex
    bpl crtc

    lda #$7f
    sta sys + R_IER
    sta usr + R_IER
    sta sys + R_IFR
    sta usr + R_IFR

    ; The system VIA.
    lda #$58
    sta sys + R_ACR
    lda #$00
    sta sys + R_PCR
    lda #$35
    sta sys + R_T1CL
    lda #$03
    sta sys + R_T1CH
    lda #$90
    sta sys + R_T2CL
    lda #$02
    sta sys + R_T2CH
    lda #$a5
    sta sys + R_SR
    lda #$f2
    sta sys + R_IER

    ; The user VIA.
    lda #$84
    sta usr + R_ACR
    lda #$08
    sta usr + R_PCR
    lda #$ff
    sta usr + $03 ; DDRA
    lda #$0b
    sta usr + R_T2CL ; the shift clock's period
    lda #$00
    sta usr + R_T2CH
    lda #$77
    sta usr + R_T1CL
    lda #$04
    sta usr + R_T1CH
    lda usr + R_SR
    lda #$c4
    sta usr + R_IER
    cli

loop:
    inc loops
    bne :+
    inc loops + 1
:   lda delay
    clc
    adc #$1d
    sta delay
    and #$3f
    tax
    inx
wait:
    dex
    bne wait

    ldy #0
    lda sys + R_T1CH
    jsr log
    lda sys + R_T1CL
    jsr log
    lda sys + R_T2CH
    jsr log
    lda sys + R_IFR
    jsr log
    lda sys + R_SR
    jsr log
    lda usr + R_T1CH
    jsr log
    lda usr + R_T2CL
    jsr log
    lda usr + R_IFR
    jsr log
    lda usr + R_ORB
    jsr log
    lda usr + R_T1LL
    jsr log
    lda adc_status
    jsr log

    ; Every pass: the system VIA's SR again, and port A's handshake.
    lda loops
    sta sys + R_SR
    sta usr + R_ORA
    ; Every sixteenth pass a new latch for the system VIA's timer 1, taken at its next reload; every
    ; fourth a conversion of one of the four channels.
    lda loops
    and #$0f
    bne :+
    lda loops
    sta sys + R_T1LL
    and #$01
    ora #$02
    sta sys + R_T1LH
:   lda loops
    and #$03
    bne :+
    lda loops
    lsr
    lsr
    and #$03
    sta adc_status
:
    ; The ring's pointer, wrapping from $3000 to $1000.
    tya
    clc
    adc pointer
    sta pointer
    bcc :+
    inc pointer + 1
    lda pointer + 1
    cmp #$30
    bne :+
    lda #>ring
    sta pointer + 1
:   lda loops
    cmp #<PASSES
    bne next
    lda loops + 1
    cmp #>PASSES
    beq stop
next:
    jmp loop
stop:
    sei
    lda #$5a
    sta halted
halt:
    jmp halt

log:
    sta (pointer),y
    iny
    rts

irq:
    pha
    txa
    pha
    ldx irq_x
    lda sys + R_IFR
    sta irq_log,x
    sta saved
    lda usr + R_IFR
    sta irq_log + 1,x
    sta saved_usr
    lda sys + R_T1CL ; clears the system VIA's timer 1 flag
    sta irq_log + 2,x
    lda sys + R_T1CH
    sta irq_log + 3,x
    inx
    inx
    inx
    inx
    stx irq_x

    lda saved
    and #$20
    beq :+
    ; The system VIA's timer 2 again, with a new count: writing its high byte clears its flag.
    lda t2_next
    clc
    adc #$53
    sta t2_next
    sta sys + R_T2CL
    lda #$02
    sta sys + R_T2CH
:   lda saved
    and #$12
    sta sys + R_IFR ; vertical sync and end of conversion
    lda saved_usr
    and #$40
    beq :+
    ; The user VIA's timer 1 again, one-shot, with a new count.
    lda t1_next
    clc
    adc #$6b
    sta t1_next
    sta usr + R_T1CL
    lda #$04
    sta usr + R_T1CH
:   lda saved_usr
    and #$04
    beq :+
    lda usr + R_SR ; clears the flag and shifts in another byte
:   inc irqs
    bne :+
    inc irqs + 1
:   pla
    tax
    pla
nmi:
    rti

; Teletext: 64 characters a line, 40 shown, 25 rows of 19 lines, 2 lines of adjustment.
crtc_values:
    .byte $3f, $28, $33, $24, $1e, $02, $19, $1b, $93, $12, $72, $13, $28, $00

.segment "VECTORS"
    .word nmi
    .word reset
    .word irq
