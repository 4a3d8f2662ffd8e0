; A drive ROM that writes a sector of track 1 through the head electronics, the way the DOS does: it
; encodes a data block (block ID 0x07, the 256 bytes at 0x0500, their checksum, two zeros) into its 325
; GCR bytes at 0x0300, waits for a sync mark followed by a header block (first GCR byte 0x52), keeps the
; header's ten GCR bytes at 0x0200, lets five more bytes of the gap pass, switches the head to write,
; writes five bytes of 0xFF (a sync mark) and then the data block, a byte each time byte ready on SO says
; the last was taken, lets the last byte go out whole and switches back to reading. It then writes 0xA5
; to 0x0010 and stops.

DRIVE_B    = $1C00
DRIVE_A    = $1C01
DRIVE_DDRB = $1C02
DRIVE_DDRA = $1C03
DRIVE_PCR  = $1C0C

OUT_BYTE   = $30                ; the GCR byte being assembled
OUT_BITS   = $31                ; bits still to come into it
OUT_PTR    = $32                ; where it goes
CODE       = $34                ; the five-bit code being emitted
CHECKSUM   = $35

        .segment "CODE"
reset:  sei
        cld
        ldx #$ff
        txs
        lda #$6f                ; the outputs first: the pins follow ORB as it is written
        sta DRIVE_DDRB
        lda #$6c                ; motor on, LED lit, stepper phase 0, speed zone 3 (tracks 1 to 17)
        sta DRIVE_B
        lda #$00
        sta DRIVE_DDRA
        lda #$ee                ; CA2 high: byte ready enabled; CB2 high: reading
        sta DRIVE_PCR

; The data block into GCR while the disk comes round.
        lda #$00
        sta OUT_PTR
        sta CHECKSUM
        lda #$03
        sta OUT_PTR+1
        lda #8
        sta OUT_BITS
        lda #$07
        jsr encode
        ldy #0
block:  lda $0500,y
        pha
        eor CHECKSUM
        sta CHECKSUM
        pla
        sty $36
        jsr encode
        ldy $36
        iny
        bne block
        lda CHECKSUM
        jsr encode
        lda #$00
        jsr encode
        lda #$00
        jsr encode

header: jsr sync
        clv
        bvc *
        lda DRIVE_A
        clv
        cmp #$52
        bne header
        sta $0200
        ldy #1
hbyte:  bvc *
        lda DRIVE_A
        clv
        sta $0200,y
        iny
        cpy #10
        bne hbyte

        ldx #5                  ; into the gap before the data block
gap:    bvc *
        clv
        dex
        bne gap

; To write: port A drives the head's byte, CB2 low.
        lda #$ff
        sta DRIVE_DDRA
        sta DRIVE_A
        lda DRIVE_PCR
        and #$1f
        ora #$c0
        sta DRIVE_PCR
        clv
        ldx #5                  ; five bytes of 0xFF: the first is taken as writing starts
wsync:  bvc *
        clv
        dex
        bne wsync

        ldy #0
wdata:  lda $0300,y
        sta DRIVE_A
        bvc *                   ; taken: the next may go in
        clv
        iny
        bne wdata
wdata2: lda $0400,y
        sta DRIVE_A
        bvc *
        clv
        iny
        cpy #69                 ; 325 - 256
        bne wdata2
        bvc *                   ; the last byte is out once the one after it is taken
        clv

        lda DRIVE_PCR           ; back to reading
        ora #$e0
        sta DRIVE_PCR
        lda #$00
        sta DRIVE_DDRA

        lda #$a5
        sta $10
done:   jmp done

; Emits the GCR codes of the byte in A, high nibble first.
encode: pha
        lsr
        lsr
        lsr
        lsr
        tax
        lda gcr,x
        jsr emit
        pla
        and #$0f
        tax
        lda gcr,x
; Emits the five-bit code in A, its highest bit first.
emit:   asl
        asl
        asl
        sta CODE
        ldx #5
ebit:   asl CODE
        rol OUT_BYTE
        dec OUT_BITS
        bne enext
        lda OUT_BYTE
        ldy #0
        sta (OUT_PTR),y
        inc OUT_PTR
        bne ereload
        inc OUT_PTR+1
ereload:
        lda #8
        sta OUT_BITS
enext:  dex
        bne ebit
        rts

gcr:    .byte $0a, $0b, $12, $13, $0e, $0f, $16, $17, $09, $19, $1a, $1b, $0d, $1d, $1e, $15

; Waits for a sync mark (port B bit 7 low) and then for its end.
sync:   bit DRIVE_B
        bmi sync
sync2:  bit DRIVE_B
        bpl sync2
        rts

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
