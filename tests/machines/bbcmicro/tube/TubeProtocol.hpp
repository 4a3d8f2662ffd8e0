#pragma once

// The conversation the Tube tests hold with the second processors' test boot ROMs (parasite65c02.s and
// parasitez80.asm), spoken by the C++ host of TubeTest.cpp and by the host MOS of tubehost.s:
//
// 1. The parasite boots, copying itself out of its ROM, and sends a 24-byte hello on channel 1 (its boot
//    count, its processor id, then 2 to 23) followed by a 25th byte that the full FIFO must drop; then its
//    channel 1 status, whose "room" bit must be clear, on channel 2 to say it is done. The host reads the
//    hello only then.
// 2. The host sets flags 0-3 (host IRQ, parasite IRQs from channels 1 and 4, parasite NMI from channel 3).
// 3. Channel 1: the host sends a byte, which interrupts the parasite; the answer, plus one, comes on channel 2.
// 4. Channel 4: the host sends a byte, which interrupts the parasite; the answer, inverted, comes back on
//    channel 4 and interrupts the host.
// 5. Channel 3: the host sends two bytes, which make one NMI; they come back on channel 3, reversed.
// 6. Channel 2: the host sends 'L', an address, a length and a program in the parasite's own code; the
//    parasite loads it and calls it, and it sends "RUN" on channel 2.

#include <array>
#include <cstdint>
#include <string>

namespace TubeProtocol {

constexpr uint8_t Id65C02 = 0x65, IdZ80 = 0x80;
constexpr uint8_t ChannelOneByte = 0x41, ChannelFourByte = 0x5a;
constexpr std::array<uint8_t, 2> ChannelThreeBytes{0x12, 0x34};

// "RUN", one byte at a time on channel 2 once its status says there is room, then a return.
constexpr uint16_t LoadAddress65C02 = 0x0400;
inline const std::string Program65C02 = [] {
	std::string program;
	for(const char c : std::string("RUN")) {
		// LDA #c; BIT $FEFA; BVC *-3; STA $FEFB
		program += std::string{'\xa9', c, '\x2c', '\xfa', '\xfe', '\x50', '\xfb', '\x8d', '\xfb', '\xfe'};
	}
	return program + '\x60'; // RTS
}();

constexpr uint16_t LoadAddressZ80 = 0x9000;
inline const std::string ProgramZ80 = [] {
	std::string program;
	for(const char c : std::string("RUN")) {
		// IN A,(2); BIT 6,A; JR Z,*-4; LD A,c; OUT (3),A
		program += std::string{'\xdb', '\x02', '\xcb', '\x77', '\x28', '\xfa', '\x3e', c, '\xd3', '\x03'};
	}
	return program + '\xc9'; // RET
}();

} // namespace TubeProtocol
