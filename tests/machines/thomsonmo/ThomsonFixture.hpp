#pragma once

// Shared by the Thomson MO tests: a ROM fetcher that answers every system ROM with one image, the MO6 test
// ROM, and a scan target that keeps every data span's samples whole.

#include "machines/thomsonmo/ConcreteMachine.hpp"

#include "outputs/display/ScanTarget.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ThomsonTest {

using Target = Analyser::Static::Thomson::MOTarget;

inline ROMMachine::ROMFetcher fetcher(const std::vector<uint8_t> &system_rom, bool with_disk_rom = false) {
	return [system_rom, with_disk_rom](const ROM::Request &) {
		ROM::Map map;
		for(int name = int(ROM::Name::ThomsonMO5v1); name <= int(ROM::Name::ThomsonProdest128); name++) {
			map[ROM::Name(name)] = system_rom;
		}
		if(with_disk_rom) map[ROM::Name::ThomsonCD90640] = std::vector<uint8_t>(1984, 0x5a);
		return map;
	};
}

// The test ROM: 64 KB in four quarters. The program sits at 0xF000 in both quarters that 0xC000-0xFFFF can
// show, so it runs on whichever the system PIA selects; each quarter's first byte is 0xA0 + its number,
// and those two also hold 0xB0 + their number at 0xFFE0.
inline std::vector<uint8_t> mo6_test_rom() {
	std::vector<uint8_t> rom(0x10000, 0xff);
	// clang-format off
	const std::vector<uint8_t> code = {
	    0x10, 0xce, 0x5f, 0xf0, // F000 LDS #$5FF0
	    0x86, 0x04,             // F004 LDA #$04
	    0xb7, 0xa7, 0xc2,       // F006 STA $A7C2    CRA: output register
	    0x86, 0x39,             // F009 LDA #$39     pixel half, keyboard main lines, Shift Lock LED, ROM quarter 1
	    0xb7, 0xa7, 0xc0,       // F00B STA $A7C0
	    0x7f, 0xa7, 0xc2,       // F00E CLR $A7C2    CRA: direction register
	    0x86, 0x39,             // F011 LDA #$39
	    0xb7, 0xa7, 0xc0,       // F013 STA $A7C0    DDRA: those four bits are outputs
	    0x86, 0x04,             // F016 LDA #$04
	    0xb7, 0xa7, 0xc2,       // F018 STA $A7C2    CRA: output register
	    0x86, 0x10,             // F01B LDA #$10     palette address of colour 8
	    0xb7, 0xa7, 0xdb,       // F01D STA $A7DB
	    0x8e, 0xf1, 0x00,       // F020 LDX #$F100   colours 8, 9 and 10 as byte pairs
	    0xc6, 0x06,             // F023 LDB #6
	    0xa6, 0x80,             // F025 LDA ,X+
	    0xb7, 0xa7, 0xda,       // F027 STA $A7DA
	    0x5a,                   // F02A DECB
	    0x26, 0xf8,             // F02B BNE $F025
	    0x86, 0x38,             // F02D LDA #$38     internal ROM in the cartridge space, border colour 8
	    0xb7, 0xa7, 0xdd,       // F02F STA $A7DD
	    0x86, 0x26,             // F032 LDA #$26     overlay form, 8 samples per column
	    0xb7, 0xa7, 0xdc,       // F034 STA $A7DC
	    0x86, 0x38,             // F037 LDA #$38
	    0xb7, 0xa7, 0xc0,       // F039 STA $A7C0    colour half at 0x0000
	    0x8e, 0x00, 0x00,       // F03C LDX #$0000
	    0x86, 0x0f,             // F03F LDA #$0F     colour bits: each column's right half
	    0xa7, 0x80,             // F041 STA ,X+
	    0x8c, 0x1f, 0x40,       // F043 CMPX #$1F40
	    0x26, 0xf9,             // F046 BNE $F041
	    0x86, 0x39,             // F048 LDA #$39
	    0xb7, 0xa7, 0xc0,       // F04A STA $A7C0    pixel half at 0x0000
	    0x8e, 0x00, 0x00,       // F04D LDX #$0000
	    0x86, 0xc0,             // F050 LDA #$C0     top half: the two leftmost pixels
	    0xa7, 0x80,             // F052 STA ,X+
	    0x8c, 0x0f, 0xa0,       // F054 CMPX #$0FA0  (100 lines of 40 bytes)
	    0x26, 0xf9,             // F057 BNE $F052
	    0x86, 0x18,             // F059 LDA #$18     bottom half: the two middle pixels
	    0xa7, 0x80,             // F05B STA ,X+
	    0x8c, 0x1f, 0x40,       // F05D CMPX #$1F40
	    0x26, 0xf9,             // F060 BNE $F05B
	    0xc6, 0x07,             // F062 LDB #7       RAM banks 7 down to 0:
	    0xf7, 0xa7, 0xe5,       // F064 STB $A7E5      bank B at 0x6000
	    0x1f, 0x98,             // F067 TFR B,A
	    0x8b, 0x50,             // F069 ADDA #$50
	    0xb7, 0x60, 0x00,       // F06B STA $6000      its first byte 0x50 + B
	    0xb7, 0x9f, 0xff,       // F06E STA $9FFF      and its last
	    0x5a,                   // F071 DECB
	    0x2a, 0xf0,             // F072 BPL $F064
	    0x5f,                   // F074 CLRB         banks 0 to 8 read back to 0x2100 + B
	    0x8e, 0x21, 0x00,       // F075 LDX #$2100
	    0xf7, 0xa7, 0xe5,       // F078 STB $A7E5
	    0xb6, 0x60, 0x00,       // F07B LDA $6000
	    0xa7, 0x85,             // F07E STA B,X
	    0x5c,                   // F080 INCB
	    0xc1, 0x09,             // F081 CMPB #9
	    0x26, 0xf3,             // F083 BNE $F078
	    0x7f, 0xa7, 0xe4,       // F085 CLR $A7E4    read-out select off: registers read back
	    0xb6, 0xa7, 0xe5,       // F088 LDA $A7E5    the RAM bank, 8
	    0xb7, 0x21, 0x10,       // F08B STA $2110
	    0xb6, 0xa7, 0xe4,       // F08E LDA $A7E4    the cartridge-space bits, 0x30
	    0xb7, 0x21, 0x11,       // F091 STA $2111
	    0xb6, 0xb0, 0x00,       // F094 LDA $B000    internal ROM with ROM bank 1: quarter 3
	    0xb7, 0x21, 0x12,       // F097 STA $2112
	    0x86, 0x01,             // F09A LDA #$01
	    0xb7, 0xa7, 0xe5,       // F09C STA $A7E5    bank 1 back at 0x6000
	    0x86, 0x19,             // F09F LDA #$19
	    0xb7, 0xa7, 0xc0,       // F0A1 STA $A7C0    ROM bank 0
	    0xb6, 0xb0, 0x00,       // F0A4 LDA $B000    quarter 2
	    0xb7, 0x21, 0x13,       // F0A7 STA $2113
	    0xb6, 0xff, 0xe0,       // F0AA LDA $FFE0    quarter 0
	    0xb7, 0x21, 0x14,       // F0AD STA $2114
	    0x86, 0x39,             // F0B0 LDA #$39
	    0xb7, 0xa7, 0xc0,       // F0B2 STA $A7C0    ROM bank 1
	    0xb6, 0xff, 0xe0,       // F0B5 LDA $FFE0    quarter 1
	    0xb7, 0x21, 0x15,       // F0B8 STA $2115
	    0x7f, 0x20, 0x01,       // F0BB CLR $2001    frame count
	    0x86, 0x7f,             // F0BE LDA #$7F
	    0xb7, 0xa7, 0xc1,       // F0C0 STA $A7C1    DDRB: buzzer and key line out, key sense in
	    0x86, 0x05,             // F0C3 LDA #$05
	    0xb7, 0xa7, 0xc3,       // F0C5 STA $A7C3    CRB: port register, interrupt on the frame pulse's rise
	    0x1c, 0xef,             // F0C8 ANDCC #$EF
	    0x20, 0xfe,             // F0CA BRA $F0CA
	                            //      IRQ:
	    0x86, 0x39,             // F0CC LDA #$39     main key lines
	    0xb7, 0xa7, 0xc0,       // F0CE STA $A7C0
	    0x86, 0x69,             // F0D1 LDA #$69     key 0x34 (ENTER), buzzer on
	    0xb7, 0xa7, 0xc1,       // F0D3 STA $A7C1
	    0xb6, 0xa7, 0xc1,       // F0D6 LDA $A7C1    bit 7 low while the key is down; clears the flag
	    0x84, 0x80,             // F0D9 ANDA #$80
	    0xb7, 0x20, 0x02,       // F0DB STA $2002
	    0x86, 0x31,             // F0DE LDA #$31     extension key lines
	    0xb7, 0xa7, 0xc0,       // F0E0 STA $A7C0
	    0x86, 0xb1,             // F0E3 LDA #$B1     bits 4-6 = 3: extension key 0x58
	    0xb7, 0xa7, 0xc1,       // F0E5 STA $A7C1
	    0xb6, 0xa7, 0xc1,       // F0E8 LDA $A7C1
	    0x84, 0x80,             // F0EB ANDA #$80
	    0xb7, 0x20, 0x03,       // F0ED STA $2003
	    0x86, 0x39,             // F0F0 LDA #$39
	    0xb7, 0xa7, 0xc0,       // F0F2 STA $A7C0
	    0x7c, 0x20, 0x01,       // F0F5 INC $2001
	    0x3b,                   // F0F8 RTI
	};
	// Colours 8, 9 and 10: even byte green and red, odd byte blue.
	const std::vector<uint8_t> palette = {
	    0x00, 0x08, // 8: dark blue
	    0xff, 0x00, // 9: yellow
	    0x0f, 0x00, // 10: red
	};
	// clang-format on
	for(const size_t quarter : {size_t(0x0000), size_t(0x4000)}) {
		std::copy(code.begin(), code.end(), rom.begin() + ptrdiff_t(quarter + 0x3000));
		std::copy(palette.begin(), palette.end(), rom.begin() + ptrdiff_t(quarter + 0x3100));
		rom[quarter + 0x3ff8] = 0xf0, rom[quarter + 0x3ff9] = 0xcc; // IRQ
		rom[quarter + 0x3ffe] = 0xf0, rom[quarter + 0x3fff] = 0x00; // reset
		rom[quarter + 0x3fe0] = uint8_t(0xb0 + quarter / 0x4000);
	}
	for(size_t quarter = 0; quarter < 4; quarter++)
		rom[quarter * 0x4000] = uint8_t(0xa0 + quarter);
	return rom;
}

// Every run of pixel samples the video hands over, in order, as RED4_GREEN4_BLUE4 values; border levels
// are not kept.
class SpanRecorder : public Outputs::Display::ScanTarget {
public:
	std::vector<std::vector<uint16_t>> spans;

	void set_modals(Modals) override {}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {}
	uint8_t *begin_data(size_t required_length, size_t) override {
		requested_ = required_length;
		if(buffer_.size() < required_length) buffer_.resize(required_length);
		return reinterpret_cast<uint8_t *>(buffer_.data());
	}
	void end_data(size_t actual_length) override {
		if(requested_ > 1) spans.emplace_back(buffer_.begin(), buffer_.begin() + ptrdiff_t(actual_length));
		requested_ = 0;
	}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event, bool, const Scan::EndPoint &, uint8_t) override {}
	void report_preferences(Delegate &) override {}

private:
	Scan scan_{};
	std::vector<uint16_t> buffer_ = std::vector<uint16_t>(1024);
	size_t requested_ = 0;
};

} // namespace ThomsonTest
