; A stand-in Vic-20 kernel that loads the first bytes of a file from device 8 on the serial bus (see
; serial_load.inc for what it sends and receives, vic20_serial_lines.inc for the lines it uses).

pcr         = $10
byte        = $11

        .segment "CODE"
        .org $E000
reset:  sei
        cld
        ldx #$ff
        txs
        jsr serial_lines_init
        jsr serial_load
done:   jmp done

        .include "vic20_serial_lines.inc"
        .include "serial_load.inc"

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
