// The executor's results and condition codes, checked against reference models written from the
// datasheet's descriptions in a different form from the core's (signed and unsigned ranges rather
// than bit tricks), over every operand where that is cheap and over edge tables where it is not.

#include "processors/6809/Perform.hpp"

#include "ConditionCodes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

using namespace CPU::MC6809;
using namespace MC6809Test;

uint8_t flags(bool h, bool n, bool z, bool v, bool c) {
	return uint8_t((h ? H : 0) | (n ? N : 0) | (z ? Z : 0) | (v ? V : 0) | (c ? C : 0));
}

Registers with_cc(uint8_t cc) {
	Registers r;
	r.set_cc(cc);
	return r;
}

int run(Operation operation, Registers &r, uint16_t &operand) { return perform(operation, r, operand); }

TEST(MC6809Arithmetic, ConditionCodesPackAndUnpackAsTheDatasheetLaysThemOut) {
	EXPECT_EQ(Registers{}.cc(), I | F | Z); // A new core: all registers 0, both masks set.
	for(int value = 0; value < 256; ++value) {
		EXPECT_EQ(with_cc(uint8_t(value)).cc(), value);
	}
	Registers r = with_cc(0);
	r.orcc(E | H | C);
	EXPECT_EQ(r.cc(), E | H | C);
	EXPECT_EQ(r.e, 1);
	r.andcc(uint8_t(~H));
	EXPECT_EQ(r.cc(), E | C);
}

// 8-bit addition, subtraction and compare over every accumulator, operand and carry.
TEST(MC6809Arithmetic, EightBitAddSubtractAndCompareOverEveryOperand) {
	// A few rows worked by hand from the datasheet, to anchor the models below.
	const struct {
		Operation operation;
		uint8_t a, m, cc_in, result, cc_out;
	} worked[] = {
	    {Operation::ADDA, 0x7f, 0x01, 0, 0x80, H | N | V}, {Operation::ADDA, 0xff, 0x01, 0, 0x00, H | Z | C},
	    {Operation::ADDA, 0x80, 0x80, 0, 0x00, Z | V | C}, {Operation::ADCA, 0x0f, 0x00, C, 0x10, H},
	    {Operation::ADCA, 0x7f, 0x00, C, 0x80, H | N | V}, {Operation::SUBA, 0x80, 0x01, 0, 0x7f, V},
	    {Operation::SUBA, 0x00, 0x01, 0, 0xff, N | C},     {Operation::SBCA, 0x00, 0x00, C, 0xff, N | C},
	    {Operation::SBCA, 0x80, 0x7f, C, 0x00, Z | V},     {Operation::CMPA, 0x05, 0x05, 0, 0x05, H | Z},
	};
	for(const auto &row : worked) {
		Registers r = with_cc(row.cc_in);
		r.set_a(row.a);
		uint16_t operand = row.m;
		run(row.operation, r, operand);
		EXPECT_EQ(r.a(), row.result) << mnemonic(row.operation) << " " << int(row.a) << ", " << int(row.m);
		EXPECT_EQ(r.cc(), row.cc_out) << mnemonic(row.operation) << " " << int(row.a) << ", " << int(row.m);
	}

	// The models: V from the signed result leaving -128..127, C from the unsigned one leaving
	// 0..255, H from the low nibbles. The datasheet leaves H undefined after subtraction; the
	// core keeps it as the complement of the borrow out of bit 3.
	const struct {
		Operation on_a, on_b;
		bool subtract, uses_carry, writes_back;
	} groups[] = {
	    {Operation::ADDA, Operation::ADDB, false, false, true}, {Operation::ADCA, Operation::ADCB, false, true, true},
	    {Operation::SUBA, Operation::SUBB, true, false, true},  {Operation::SBCA, Operation::SBCB, true, true, true},
	    {Operation::CMPA, Operation::CMPB, true, false, false},
	};
	for(const auto &group : groups) {
		for(int a = 0; a < 256; ++a) {
			for(int m = 0; m < 256; ++m) {
				for(int carry = 0; carry < 2; ++carry) {
					const int c = group.uses_carry ? carry : 0;
					const int sa = int8_t(a), sm = int8_t(m);
					const int unsigned_result = group.subtract ? a - m - c : a + m + c;
					const int signed_result = group.subtract ? sa - sm - c : sa + sm + c;
					const int nibble = group.subtract ? (a & 15) - (m & 15) - c : (a & 15) + (m & 15) + c;
					const auto result = uint8_t(unsigned_result);
					const uint8_t expected = flags(group.subtract ? nibble >= 0 : nibble > 15, result & 0x80,
					                               result == 0, signed_result < -128 || signed_result > 127,
					                               unsigned_result < 0 || unsigned_result > 255);

					for(const bool on_b : {false, true}) {
						Registers r = with_cc(uint8_t(carry ? C : 0));
						r.d = on_b ? uint16_t(0x5a00 | a) : uint16_t((a << 8) | 0x5a);
						uint16_t operand = uint16_t(m);
						EXPECT_EQ(run(on_b ? group.on_b : group.on_a, r, operand), 0);
						const uint8_t written = group.writes_back ? result : uint8_t(a);
						const uint16_t expected_d = on_b ? uint16_t(0x5a00 | written) : uint16_t((written << 8) | 0x5a);
						if(r.d != expected_d || r.cc() != expected) {
							FAIL() << mnemonic(on_b ? group.on_b : group.on_a) << " " << a << ", " << m << " carry "
							       << carry << ": D " << std::hex << r.d << " CC " << int(r.cc()) << ", expected D "
							       << expected_d << " CC " << int(expected);
						}
					}
				}
			}
		}
	}
}

TEST(MC6809Arithmetic, SixteenBitAddSubtractAndCompareOverEdgeOperands) {
	const uint16_t edges[] = {0x0000, 0x0001, 0x007f, 0x0080, 0x00ff, 0x0100, 0x0fff, 0x1000,
	                          0x7ffe, 0x7fff, 0x8000, 0x8001, 0xff00, 0xfffe, 0xffff, 0x1234};
	const struct {
		Operation operation;
		bool subtract, writes_back;
		uint16_t Registers::*reg;
	} groups[] = {
	    {Operation::ADDD, false, true, &Registers::d}, {Operation::SUBD, true, true, &Registers::d},
	    {Operation::CMPD, true, false, &Registers::d}, {Operation::CMPX, true, false, &Registers::x},
	    {Operation::CMPY, true, false, &Registers::y}, {Operation::CMPU, true, false, &Registers::u},
	    {Operation::CMPS, true, false, &Registers::s},
	};
	for(const auto &group : groups) {
		for(const uint16_t value : edges) {
			for(const uint16_t m : edges) {
				// H is left alone: start with it set, and with E, F and I to see they survive.
				Registers r = with_cc(E | F | H | I);
				r.*group.reg = value;
				uint16_t operand = m;
				EXPECT_EQ(run(group.operation, r, operand), 1);

				const int unsigned_result = group.subtract ? value - m : value + m;
				const int signed_result = group.subtract ? int16_t(value) - int16_t(m) : int16_t(value) + int16_t(m);
				const auto result = uint16_t(unsigned_result);
				const uint8_t expected =
				    uint8_t(E | F | I |
				            flags(true, result & 0x8000, result == 0, signed_result < -32768 || signed_result > 32767,
				                  unsigned_result < 0 || unsigned_result > 0xffff));
				EXPECT_EQ(r.*group.reg, group.writes_back ? result : value);
				EXPECT_EQ(r.cc(), expected) << mnemonic(group.operation) << std::hex << " " << value << ", " << m;
			}
		}
	}
}

// Shifts, rotates and the single-operand group over every value, with C and V in and out; the
// memory, A and B forms must agree.
TEST(MC6809Arithmetic, SingleOperandGroupOverEveryValue) {
	struct Outcome {
		uint8_t result;
		int v, c; // -1: unchanged.
	};
	const struct {
		Operation memory, on_a, on_b;
		std::function<Outcome(uint8_t value, int c)> model;
	} groups[] = {
	    {Operation::NEG, Operation::NEGA, Operation::NEGB,
	     [](uint8_t v, int) {
		     return Outcome{uint8_t(0 - v), v == 0x80, v != 0};
	     }},
	    {Operation::COM, Operation::COMA, Operation::COMB,
	     [](uint8_t v, int) {
		     return Outcome{uint8_t(255 - v), 0, 1};
	     }},
	    {Operation::LSR, Operation::LSRA, Operation::LSRB,
	     [](uint8_t v, int) {
		     return Outcome{uint8_t(v / 2), -1, v % 2};
	     }},
	    {Operation::ROR, Operation::RORA, Operation::RORB,
	     [](uint8_t v, int c) {
		     return Outcome{uint8_t(v / 2 + c * 128), -1, v % 2};
	     }},
	    {Operation::ASR, Operation::ASRA, Operation::ASRB,
	     [](uint8_t v, int) {
		     return Outcome{uint8_t(int8_t(v) >> 1), -1, v % 2};
	     }},
	    {Operation::ASL, Operation::ASLA, Operation::ASLB,
	     [](uint8_t v, int) {
		     return Outcome{uint8_t(v * 2), ((v >> 7) ^ (v >> 6)) & 1, v >= 128};
	     }},
	    {Operation::ROL, Operation::ROLA, Operation::ROLB,
	     [](uint8_t v, int c) {
		     return Outcome{uint8_t(v * 2 + c), ((v >> 7) ^ (v >> 6)) & 1, v >= 128};
	     }},
	    {Operation::DEC, Operation::DECA, Operation::DECB,
	     [](uint8_t v, int) {
		     return Outcome{uint8_t(v - 1), v == 0x80, -1};
	     }},
	    {Operation::INC, Operation::INCA, Operation::INCB,
	     [](uint8_t v, int) {
		     return Outcome{uint8_t(v + 1), v == 0x7f, -1};
	     }},
	    {Operation::TST, Operation::TSTA, Operation::TSTB,
	     [](uint8_t v, int) {
		     return Outcome{v, 0, -1};
	     }},
	    {Operation::CLR, Operation::CLRA, Operation::CLRB,
	     [](uint8_t, int) {
		     return Outcome{0, 0, 0};
	     }},
	};

	for(const auto &group : groups) {
		for(int value = 0; value < 256; ++value) {
			for(const uint8_t cc_in : {uint8_t(0), uint8_t(C | V), uint8_t(H | C), uint8_t(N | Z | V)}) {
				const Outcome outcome = group.model(uint8_t(value), cc_in & C);
				const bool stores = group.memory != Operation::TST;
				const uint8_t result = stores ? outcome.result : uint8_t(value);
				const uint8_t expected = uint8_t((cc_in & H) | flags(false, outcome.result & 0x80, outcome.result == 0,
				                                                     outcome.v < 0 ? (cc_in & V) : outcome.v,
				                                                     outcome.c < 0 ? (cc_in & C) : outcome.c));

				Registers memory_form = with_cc(cc_in);
				uint16_t operand = uint16_t(value);
				EXPECT_EQ(run(group.memory, memory_form, operand), group.memory == Operation::TST ? 2 : 0);
				if(stores) {
					EXPECT_EQ(uint8_t(operand), result) << mnemonic(group.memory) << " " << value;
				}
				EXPECT_EQ(memory_form.cc(), expected) << mnemonic(group.memory) << " " << value << " cc " << int(cc_in);

				Registers a_form = with_cc(cc_in);
				a_form.d = uint16_t((value << 8) | 0x33);
				uint16_t unused = 0;
				EXPECT_EQ(run(group.on_a, a_form, unused), 0);
				EXPECT_EQ(a_form.d, (result << 8) | 0x33) << mnemonic(group.on_a) << " " << value;
				EXPECT_EQ(a_form.cc(), expected) << mnemonic(group.on_a) << " " << value;

				Registers b_form = with_cc(cc_in);
				b_form.d = uint16_t(0x3300 | value);
				EXPECT_EQ(run(group.on_b, b_form, unused), 0);
				EXPECT_EQ(b_form.d, 0x3300 | result) << mnemonic(group.on_b) << " " << value;
				EXPECT_EQ(b_form.cc(), expected) << mnemonic(group.on_b) << " " << value;
			}
		}
	}
}

TEST(MC6809Arithmetic, LoadsStoresAndLogicClearOverflowAndKeepCarry) {
	const struct {
		Operation operation;
		uint16_t d_in, operand_in, d_out, operand_out;
		uint8_t cc_out;
	} cases[] = {
	    {Operation::LDA, 0x1234, 0x0080, 0x8034, 0x0080, N | C},
	    {Operation::LDB, 0x1234, 0x0000, 0x1200, 0x0000, Z | C},
	    {Operation::STA, 0x8034, 0x0000, 0x8034, 0x0080, N | C},
	    {Operation::STB, 0x1200, 0xffff, 0x1200, 0x0000, Z | C},
	    {Operation::ANDA, 0xf0ff, 0x003c, 0x30ff, 0x003c, C},
	    {Operation::ORB, 0x0080, 0x0001, 0x0081, 0x0001, N | C},
	    {Operation::EORA, 0x5500, 0x0055, 0x0000, 0x0055, Z | C},
	    {Operation::BITA, 0x0f00, 0x00f0, 0x0f00, 0x00f0, Z | C},
	    {Operation::BITB, 0x00f1, 0x0081, 0x00f1, 0x0081, N | C},
	    {Operation::LDD, 0x0000, 0x8000, 0x8000, 0x8000, N | C},
	    {Operation::LDD, 0x1234, 0x0000, 0x0000, 0x0000, Z | C},
	    {Operation::STD, 0x0100, 0x0000, 0x0100, 0x0100, C}, // Z looks at both bytes.
	};
	for(const auto &test : cases) {
		Registers r = with_cc(V | C);
		r.d = test.d_in;
		uint16_t operand = test.operand_in;
		EXPECT_EQ(run(test.operation, r, operand), 0);
		EXPECT_EQ(r.d, test.d_out) << mnemonic(test.operation);
		EXPECT_EQ(operand, test.operand_out) << mnemonic(test.operation);
		EXPECT_EQ(r.cc(), test.cc_out) << mnemonic(test.operation);
	}
}

// The datasheet's decimal adjust: add 6 when H is set or the low digit exceeds 9; add 0x60 when C
// is set, the high digit exceeds 9, or it is 9 with a low digit over 9; C is set by a carry out
// and never cleared. V is undefined on the datasheet and not checked.
TEST(MC6809Arithmetic, DecimalAdjustOverEveryInput) {
	for(int a = 0; a < 256; ++a) {
		for(const bool h : {false, true}) {
			for(const bool c : {false, true}) {
				const int high = a >> 4, low = a & 15;
				const int correction =
				    ((h || low > 9) ? 0x06 : 0) | ((c || high > 9 || (high > 8 && low > 9)) ? 0x60 : 0);
				const int sum = a + correction;
				const auto result = uint8_t(sum);

				Registers r = with_cc(uint8_t((h ? H : 0) | (c ? C : 0)));
				r.d = uint16_t((a << 8) | 0x77);
				uint16_t unused = 0;
				EXPECT_EQ(run(Operation::DAA, r, unused), 0);
				EXPECT_EQ(r.d, (result << 8) | 0x77) << "A " << a << " H " << h << " C " << c;
				EXPECT_EQ(r.cc() & uint8_t(~V), flags(h, result & 0x80, result == 0, false, c || sum > 255))
				    << "A " << a << " H " << h << " C " << c;
			}
		}
	}

	// 0x99 + 0x99 leaves A = 0x32 with H and C set; the adjusted result is 98, carry 1.
	Registers r = with_cc(H | C);
	r.set_a(0x32);
	uint16_t unused = 0;
	run(Operation::DAA, r, unused);
	EXPECT_EQ(r.a(), 0x98);
	EXPECT_EQ(r.c, 1);
}

// ADDA or ADCA then DAA gives the decimal sum of every pair of two-digit decimal numbers.
TEST(MC6809Arithmetic, DecimalAdditionOfEveryPairOfDecimalBytes) {
	const auto bcd = [](int value) { return uint8_t(((value / 10) << 4) | (value % 10)); };
	for(int x = 0; x < 100; ++x) {
		for(int y = 0; y < 100; ++y) {
			for(int carry = 0; carry < 2; ++carry) {
				Registers r = with_cc(uint8_t(carry ? C : 0));
				r.set_a(bcd(x));
				uint16_t operand = bcd(y);
				run(carry ? Operation::ADCA : Operation::ADDA, r, operand);
				run(Operation::DAA, r, operand);
				const int sum = x + y + carry;
				ASSERT_EQ(r.a(), bcd(sum % 100)) << x << " + " << y << " + " << carry;
				ASSERT_EQ(r.c, sum >= 100) << x << " + " << y << " + " << carry;
			}
		}
	}
}

TEST(MC6809Arithmetic, MultiplyOverEveryPair) {
	for(int a = 0; a < 256; ++a) {
		for(int b = 0; b < 256; ++b) {
			Registers r = with_cc(N | V | H); // Neither N, V nor H is touched.
			r.d = uint16_t((a << 8) | b);
			uint16_t unused = 0;
			ASSERT_EQ(run(Operation::MUL, r, unused), 9);
			const int product = a * b;
			ASSERT_EQ(r.d, product);
			ASSERT_EQ(r.cc(), N | V | H | flags(false, false, product == 0, false, product & 0x80)) << a << " x " << b;
		}
	}
}

TEST(MC6809Arithmetic, SignExtendAndAddBToX) {
	for(int b = 0; b < 256; ++b) {
		Registers r = with_cc(V | C);
		r.d = uint16_t(0x5500 | b);
		uint16_t unused = 0;
		EXPECT_EQ(run(Operation::SEX, r, unused), 0);
		EXPECT_EQ(r.d, uint16_t(int16_t(int8_t(b))));
		EXPECT_EQ(r.cc(), V | C | flags(false, b & 0x80, b == 0, false, false)) << b;
	}

	// ABX: B unsigned, no flags, X wraps.
	Registers r = with_cc(0);
	r.x = 0xfff0;
	r.d = 0x0080;
	uint16_t unused = 0;
	EXPECT_EQ(run(Operation::ABX, r, unused), 1);
	EXPECT_EQ(r.x, 0x0070);
	EXPECT_EQ(r.cc(), 0);
}

TEST(MC6809Arithmetic, LoadEffectiveAddressSetsZOnlyForXAndY) {
	const struct {
		Operation operation;
		uint16_t Registers::*reg;
		bool sets_z;
	} cases[] = {
	    {Operation::LEAX, &Registers::x, true},
	    {Operation::LEAY, &Registers::y, true},
	    {Operation::LEAS, &Registers::s, false},
	    {Operation::LEAU, &Registers::u, false},
	};
	for(const auto &test : cases) {
		for(const uint16_t address : {uint16_t(0x0000), uint16_t(0x0100), uint16_t(0x8000)}) {
			Registers r = with_cc(N | V | C);
			uint16_t operand = address;
			EXPECT_EQ(run(test.operation, r, operand), 1);
			EXPECT_EQ(r.*test.reg, address);
			EXPECT_EQ(r.cc(), N | V | C | ((test.sets_z && address == 0) ? Z : 0)) << mnemonic(test.operation);
		}
	}
}

// After CMPA a,b the conditional branches must answer the unsigned and signed relations of a and b.
TEST(MC6809Arithmetic, BranchConditionsAfterACompareMatchTheirRelations) {
	struct Condition {
		Operation short_form, long_form;
		std::function<bool(int a, int b)> relation; // a and b unsigned; signed ones convert.
	};
	const auto s = [](int value) { return int(int8_t(value)); };
	const Condition conditions[] = {
	    {Operation::BRA, Operation::LBRA, [](int, int) { return true; }},
	    {Operation::BRN, Operation::LBRN, [](int, int) { return false; }},
	    {Operation::BHI, Operation::LBHI, [](int a, int b) { return a > b; }},
	    {Operation::BLS, Operation::LBLS, [](int a, int b) { return a <= b; }},
	    {Operation::BCC, Operation::LBCC, [](int a, int b) { return a >= b; }},
	    {Operation::BCS, Operation::LBCS, [](int a, int b) { return a < b; }},
	    {Operation::BNE, Operation::LBNE, [](int a, int b) { return a != b; }},
	    {Operation::BEQ, Operation::LBEQ, [](int a, int b) { return a == b; }},
	    {Operation::BVC, Operation::LBVC, [&](int a, int b) { return s(a) - s(b) == int8_t(a - b); }},
	    {Operation::BVS, Operation::LBVS, [&](int a, int b) { return s(a) - s(b) != int8_t(a - b); }},
	    {Operation::BPL, Operation::LBPL, [](int a, int b) { return uint8_t(a - b) < 0x80; }},
	    {Operation::BMI, Operation::LBMI, [](int a, int b) { return uint8_t(a - b) >= 0x80; }},
	    {Operation::BGE, Operation::LBGE, [&](int a, int b) { return s(a) >= s(b); }},
	    {Operation::BLT, Operation::LBLT, [&](int a, int b) { return s(a) < s(b); }},
	    {Operation::BGT, Operation::LBGT, [&](int a, int b) { return s(a) > s(b); }},
	    {Operation::BLE, Operation::LBLE, [&](int a, int b) { return s(a) <= s(b); }},
	};

	const int samples[] = {0x00, 0x01, 0x02, 0x7e, 0x7f, 0x80, 0x81, 0xfe, 0xff, 0x40, 0xc0};
	for(const int a : samples) {
		for(const int b : samples) {
			Registers compared = with_cc(0);
			compared.set_a(uint8_t(a));
			uint16_t operand = uint16_t(b);
			run(Operation::CMPA, compared, operand);

			for(const auto &condition : conditions) {
				const bool taken = condition.relation(a, b);

				Registers r = compared;
				r.pc = 0x1000;
				operand = 0xfff0; // -16, sign-extended by the run loop.
				EXPECT_EQ(run(condition.short_form, r, operand), 1);
				EXPECT_EQ(r.pc, taken ? 0x0ff0 : 0x1000)
				    << mnemonic(condition.short_form) << " after CMPA " << a << ", " << b;

				r = compared;
				r.pc = 0x1000;
				operand = 0x2000;
				const int idle = run(condition.long_form, r, operand);
				EXPECT_EQ(r.pc, taken ? 0x3000 : 0x1000)
				    << mnemonic(condition.long_form) << " after CMPA " << a << ", " << b;
				// LBRA and taken long branches spend two internal cycles, others one.
				EXPECT_EQ(idle, taken && condition.long_form != Operation::LBRN ? 2 : 1)
				    << mnemonic(condition.long_form);
			}
		}
	}
}

// Register codes: 0 D, 1 X, 2 Y, 3 U, 4 S, 5 PC, 8 A, 9 B, 10 CC, 11 DP; others are undefined.
// An 8-bit source widens to 0xFF:value (A, B) or value:value (CC, DP); an undefined one reads
// 0xFFFF; an 8-bit destination takes the low byte; an undefined destination is left alone.
TEST(MC6809Arithmetic, TransferAndExchangeOfEveryRegisterPair) {
	struct Code {
		int width; // 0 undefined, 8 or 16.
		std::function<uint16_t(const Registers &)> get;
	};
	const Code codes[16] = {
	    {16, [](const Registers &r) { return r.d; }},
	    {16, [](const Registers &r) { return r.x; }},
	    {16, [](const Registers &r) { return r.y; }},
	    {16, [](const Registers &r) { return r.u; }},
	    {16, [](const Registers &r) { return r.s; }},
	    {16, [](const Registers &r) { return r.pc; }},
	    {0, {}},
	    {0, {}},
	    {8, [](const Registers &r) { return uint16_t(r.a()); }},
	    {8, [](const Registers &r) { return uint16_t(r.b()); }},
	    {8, [](const Registers &r) { return uint16_t(r.cc()); }},
	    {8, [](const Registers &r) { return uint16_t(r.dp); }},
	    {0, {}},
	    {0, {}},
	    {0, {}},
	    {0, {}},
	};
	const auto start = [] {
		Registers r = with_cc(0xc5); // E, F, Z, C
		r.d = 0x1234;
		r.x = 0x5678;
		r.y = 0x9abc;
		r.u = 0xdef0;
		r.s = 0x2468;
		r.pc = 0x1357;
		r.dp = 0x9a;
		return r;
	};
	const auto widened = [&](const Registers &r, int code) -> uint16_t {
		if(codes[code].width == 0) return 0xffff;
		const uint16_t value = codes[code].get(r);
		if(codes[code].width == 16) return value;
		return code >= 10 ? uint16_t(value * 0x0101) : uint16_t(0xff00 | value);
	};
	const auto stored = [&](int code, uint16_t value) -> uint16_t {
		return codes[code].width == 8 ? uint16_t(value & 0xff) : value;
	};
	// The sixteen-bit view of every defined register, other than the `except` ones.
	const auto unchanged = [&](const Registers &before, const Registers &after, int except1, int except2) {
		for(int code = 0; code < 16; ++code) {
			if(codes[code].width == 0 || code == except1 || code == except2) continue;
			// A and B are halves of D, and CC, A and B sit inside each other's views.
			if((code == 0 && (except1 == 8 || except1 == 9 || except2 == 8 || except2 == 9)) ||
			   ((code == 8 || code == 9) && (except1 == 0 || except2 == 0)))
				continue;
			EXPECT_EQ(codes[code].get(after), codes[code].get(before)) << "register " << code;
		}
	};

	for(int source = 0; source < 16; ++source) {
		for(int destination = 0; destination < 16; ++destination) {
			const auto postbyte = uint8_t((source << 4) | destination);
			SCOPED_TRACE(testing::Message() << "post-byte " << std::hex << int(postbyte));

			// TFR: the destination takes the widened source.
			Registers before = start(), r = start();
			uint16_t operand = postbyte;
			EXPECT_EQ(run(Operation::TFR, r, operand), 4);
			if(codes[destination].width) {
				EXPECT_EQ(codes[destination].get(r), stored(destination, widened(before, source)));
			}
			unchanged(before, r, destination, destination);

			// EXG: each takes the other's widened value; the first written last.
			r = start();
			EXPECT_EQ(run(Operation::EXG, r, operand), 6);
			const bool overlap = (source == 0 && (destination == 8 || destination == 9)) ||
			                     (destination == 0 && (source == 8 || source == 9));
			if(source == destination || overlap) {
				// The first register is written last, so it holds the other's value whatever they share.
				if(codes[source].width) {
					EXPECT_EQ(codes[source].get(r), stored(source, widened(before, destination)));
				}
			} else {
				if(codes[destination].width) {
					EXPECT_EQ(codes[destination].get(r), stored(destination, widened(before, source)));
				}
				if(codes[source].width) {
					EXPECT_EQ(codes[source].get(r), stored(source, widened(before, destination)));
				}
			}
			unchanged(before, r, source, destination);
		}
	}

	// The datasheet's examples: TFR A,X; TFR X,A; EXG A,B.
	Registers r = start();
	uint16_t operand = 0x81;
	run(Operation::TFR, r, operand);
	EXPECT_EQ(r.x, 0xff12);
	operand = 0x28; // TFR Y,A
	run(Operation::TFR, r, operand);
	EXPECT_EQ(r.d, 0xbc34);
	operand = 0x89;
	run(Operation::EXG, r, operand);
	EXPECT_EQ(r.d, 0x34bc);
}

} // namespace
