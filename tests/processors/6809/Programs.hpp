#pragma once

// Small 6809 programs, hand-assembled, with the datasheet's cycle count of each instruction in the
// comment. Each runs from 0x1000 and ends in BRA * at `end`; DP is 0 after reset, so `<n` is
// address n. Shared by the whole-program tests and the benchmark.

#include <cstdint>
#include <vector>

namespace MC6809Test::Programs {

struct Program {
	std::vector<uint8_t> code; // Loaded at 0x1000.
	uint16_t end;              // The address of the final BRA *.
};

// The 16-bit sum of the 256 bytes at 0x3000 into 0x4000, their XOR into 0x0010.
// Cycles to `end`: 12 + 256 x 39 + 6.
inline const Program checksum = {
    {
        0x8e, 0x30, 0x00, // 1000 LDX #$3000     3
        0xcc, 0x00, 0x00, // 1003 LDD #0         3
        0x0f, 0x10,       // 1006 CLR <$10       6
                          // loop:
        0xeb, 0x84,       // 1008 ADDB ,X        4
        0x89, 0x00,       // 100A ADCA #0        2
        0x34, 0x04,       // 100C PSHS B         6
        0xe6, 0x80,       // 100E LDB ,X+        6
        0xd8, 0x10,       // 1010 EORB <$10      4
        0xd7, 0x10,       // 1012 STB <$10       4
        0x35, 0x04,       // 1014 PULS B         6
        0x8c, 0x31, 0x00, // 1016 CMPX #$3100    4
        0x26, 0xed,       // 1019 BNE loop       3
        0xfd, 0x40, 0x00, // 101B STD $4000      6
        0x20, 0xfe,       // 101E BRA *
    },
    0x101e,
};

// Recursive Fibonacci with stack frames: the argument is pushed by the caller, the callee keeps
// its frame pointer in U, the result comes back in D. fib(n) of the byte at 0x1006 into 0x4000.
//
// Cycles from fib's entry to its return: T(0) = T(1) = 34; T(n) = 102 + T(n - 1) + T(n - 2).
// Cycles to `end`: 32 + T(n).
inline const Program fibonacci = {
    {
        0x10, 0xce, 0x80, 0x00, // 1000 LDS #$8000     4
        0xcc, 0x00, 0x10,       // 1004 LDD #16        3
        0x34, 0x06,             // 1007 PSHS D         7   the argument
        0x8d, 0x08,             // 1009 BSR fib        7
        0x32, 0x62,             // 100B LEAS 2,S       5   drop it
        0xfd, 0x40, 0x00,       // 100D STD $4000      6
        0x20, 0xfe,             // 1010 BRA *
        0x12,                   // 1012 NOP
                                // fib:                     frame: 0,U old U; 2,U return; 4,U n
        0x34, 0x40,             // 1013 PSHS U         7
        0x33, 0xe4,             // 1015 LEAU ,S        4
        0xec, 0x44,             // 1017 LDD 4,U        6
        0x10, 0x83, 0x00, 0x02, // 1019 CMPD #2        5
        0x25, 0x18,             // 101D BLO done       3   fib(0) = 0, fib(1) = 1
        0x83, 0x00, 0x01,       // 101F SUBD #1        4
        0x34, 0x06,             // 1022 PSHS D         7
        0x8d, 0xed,             // 1024 BSR fib        7
        0x32, 0x62,             // 1026 LEAS 2,S       5
        0x34, 0x06,             // 1028 PSHS D         7   keep fib(n - 1)
        0xec, 0x44,             // 102A LDD 4,U        6
        0x83, 0x00, 0x02,       // 102C SUBD #2        4
        0x34, 0x06,             // 102F PSHS D         7
        0x8d, 0xe0,             // 1031 BSR fib        7
        0x32, 0x62,             // 1033 LEAS 2,S       5
        0xe3, 0xe1,             // 1035 ADDD ,S++      9   fib(n - 2) + fib(n - 1)
                                // done:
        0x35, 0xc0,             // 1037 PULS U,PC      9
    },
    0x1010,
};

// CRC-16/XMODEM (polynomial 0x1021, initial 0) of the nine bytes at 0x3000 into 0x4000.
inline const Program crc16 = {
    {
        0x8e, 0x30, 0x00,       // 1000 LDX #$3000
        0xcc, 0x00, 0x00,       // 1003 LDD #0
                                // byte:
        0xa8, 0x80,             // 1006 EORA ,X+
        0x10, 0x8e, 0x00, 0x08, // 1008 LDY #8
                                // bit:
        0x58,                   // 100C ASLB
        0x49,                   // 100D ROLA
        0x24, 0x04,             // 100E BCC skip
        0x88, 0x10,             // 1010 EORA #$10
        0xc8, 0x21,             // 1012 EORB #$21
                                // skip:
        0x31, 0x3f,             // 1014 LEAY -1,Y
        0x26, 0xf4,             // 1016 BNE bit
        0x8c, 0x30, 0x09,       // 1018 CMPX #$3009
        0x26, 0xe9,             // 101B BNE byte
        0xfd, 0x40, 0x00,       // 101D STD $4000
        0x20, 0xfe,             // 1020 BRA *
    },
    0x1020,
};

// The decimal sum 1 + 2 + ... + 99, with DAA, into 0x4000 (low two digits) and 0x4001 (high two).
// The counter lives at 0x0020; A holds the low digits of the total, B the high ones.
inline const Program decimal_sum = {
    {
        0x10, 0xce, 0x80, 0x00, // 1000 LDS #$8000
        0x86, 0x01,             // 1004 LDA #1
        0x97, 0x20,             // 1006 STA <$20
        0x4f,                   // 1008 CLRA
        0x5f,                   // 1009 CLRB
                                // loop:
        0x9b, 0x20,             // 100A ADDA <$20
        0x19,                   // 100C DAA
        0x34, 0x02,             // 100D PSHS A
        0x1f, 0x98,             // 100F TFR B,A
        0x89, 0x00,             // 1011 ADCA #0      the carry out of the low digits
        0x19,                   // 1013 DAA
        0x1f, 0x89,             // 1014 TFR A,B
        0x96, 0x20,             // 1016 LDA <$20
        0x8b, 0x01,             // 1018 ADDA #1
        0x19,                   // 101A DAA          99 + 1 gives 00 with C set
        0x97, 0x20,             // 101B STA <$20
        0x35, 0x02,             // 101D PULS A       leaves the flags alone
        0x24, 0xe9,             // 101F BCC loop
        0xfd, 0x40, 0x00,       // 1021 STD $4000
        0x20, 0xfe,             // 1024 BRA *
    },
    0x1024,
};

// Counts ten timer interrupts while waiting in CWAI. The handler at 0x2000 acknowledges the
// timer by writing 0xFF00 and counts in 0x0020.
inline const Program tick_counter = {
    {
        0x10, 0xce, 0x80, 0x00, // 1000 LDS #$8000
        0x8e, 0x00, 0x00,       // 1004 LDX #0
        0x9f, 0x20,             // 1007 STX <$20
                                // wait:
        0x3c, 0xef,             // 1009 CWAI #$EF
        0x9e, 0x20,             // 100B LDX <$20
        0x8c, 0x00, 0x0a,       // 100D CMPX #10
        0x26, 0xf7,             // 1010 BNE wait
        0x1a, 0x10,             // 1012 ORCC #$10
        0x20, 0xfe,             // 1014 BRA *
    },
    0x1014,
};
inline const std::vector<uint8_t> tick_handler = {
    0xb7, 0xff, 0x00, // 2000 STA $FF00
    0x9e, 0x20,       // 2003 LDX <$20
    0x30, 0x01,       // 2005 LEAX 1,X
    0x9f, 0x20,       // 2007 STX <$20
    0x3b,             // 2009 RTI
};

} // namespace MC6809Test::Programs
