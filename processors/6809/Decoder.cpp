/*
 * Turns an operation into its printable name by using the enumerator's numeric value as an index
 * into a constant string table.
 */
#include "Decoder.hpp"

#include <array>

namespace CPU::MC6809 {

namespace {

// In the order of `Operation`.
constexpr const char *mnemonics[] = {
    "???",

    "SUBB",  "CMPB",  "SBCB", "ADDD", "ANDB", "BITB", "LDB",  "STB",  "EORB",  "ADCB", "ORB",  "ADDB",
    "LDD",   "STD",   "LDU",  "STU",  "SUBA", "CMPA", "SBCA", "SUBD", "ANDA",  "BITA", "LDA",  "STA",
    "EORA",  "ADCA",  "ORA",  "ADDA", "CMPX", "JSR",  "LDX",  "STX",  "BSR",

    "NEG",   "COM",   "LSR",  "ROR",  "ASR",  "ASL",  "ROL",  "DEC",  "INC",   "TST",  "JMP",  "CLR",
    "NEGA",  "COMA",  "LSRA", "RORA", "ASRA", "ASLA", "ROLA", "DECA", "INCA",  "TSTA", "CLRA", "NEGB",
    "COMB",  "LSRB",  "RORB", "ASRB", "ASLB", "ROLB", "DECB", "INCB", "TSTB",  "CLRB",

    "LEAX",  "LEAY",  "LEAS", "LEAU", "PSHS", "PULS", "PSHU", "PULU", "RTS",   "ABX",  "RTI",  "CWAI",
    "MUL",   "RESET", "SWI",

    "BRA",   "BRN",   "BHI",  "BLS",  "BCC",  "BCS",  "BNE",  "BEQ",  "BVC",   "BVS",  "BPL",  "BMI",
    "BGE",   "BLT",   "BGT",  "BLE",

    "PAGE1", "PAGE2", "NOP",  "SYNC", "LBRA", "LBSR", "DAA",  "ORCC", "ANDCC", "SEX",  "EXG",  "TFR",

    "LBRN",  "LBHI",  "LBLS", "LBCC", "LBCS", "LBNE", "LBEQ", "LBVC", "LBVS",  "LBPL", "LBMI", "LBGE",
    "LBLT",  "LBGT",  "LBLE",

    "SWI2",  "CMPD",  "CMPY", "LDY",  "STY",  "LDS",  "STS",  "SWI3", "CMPU",  "CMPS",
};
// CMPS is the last enumerator, at 135, so the table must hold 136 strings. This checks the count
// alone: two swapped names would still compile, so a new operation needs its string at the
// matching position.
static_assert(std::size(mnemonics) == std::size_t(Operation::CMPS) + 1, "one mnemonic per operation");

} // namespace

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char *mnemonic(Operation operation) {
	const auto index = std::size_t(operation);
	return index < std::size(mnemonics) ? mnemonics[index] : "???";
}

} // namespace CPU::MC6809
