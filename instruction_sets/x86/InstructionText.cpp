/*
 * Renders one decoded instruction as a line of assembler text. to_string() builds the line left to
 * right: segment name for string operations, mnemonic, then operands, returning as soon as a group
 * of operations with its own operand layout has been handled. The tests run in a fixed order
 * because BOUND and ENTER share values with two 8086 shifts. A Printer, made for each call,
 * carries the instruction and the two digit widths, and its operand() picks register, immediate or
 * memory form from the Source value.
 */
#include "instruction_sets/x86/InstructionText.hpp"

#include <array>
#include <cstdio>
#include <string_view>

namespace InstructionSet::x86 {

namespace {

// By operation value. The string operations get their size letter added; values 102 to 104 mean one
// thing on the 8086 and another on later parts, and are chosen in mnemonic(). The 8086's IDIV under a
// repeat prefix reads as plain IDIV, as listings of the real part's instructions give it.
// clang-format off
constexpr std::array<std::string_view, 129> mnemonics = {
	"invalid",
	"aaa", "aad", "aam", "aas", "daa", "das", "cbw", "cwd", "esc", "hlt", "wait",
	"adc", "add", "sbb", "sub", "mul", "imul", "div", "idiv", "inc", "dec", "in", "out",
	"jo", "jno", "jb", "jnb", "jz", "jnz", "jbe", "jnbe", "js", "jns", "jp", "jnp", "jl", "jnl", "jle", "jnle",
	"call", "call", "callf", "iret", "retf", "retn", "jmp", "jmp", "jmpf", "jcxz", "int", "into",
	"lahf", "sahf", "lds", "les", "lea",
	"movs", "rep movs", "lods", "rep lods", "stos", "rep stos",
	"cmps", "repe cmps", "repne cmps", "scas", "repe scas", "repne scas",
	"loop", "loope", "loopne", "mov", "neg", "not", "and", "or", "xor", "nop", "pop", "popf", "push", "pushf",
	"rcl", "rcr", "rol", "ror", "sal", "sar", "shr", "clc", "cld", "cli", "stc", "std", "sti", "cmc", "cmp", "test",
	"xchg", "xlat", "salc",
	"setmoc", "setmo", "idiv",
	"ins", "rep ins", "outs", "rep outs", "pusha", "popa", "arpl", "clts", "lar", "lgdt", "sgdt", "lidt", "sidt",
	"lldt", "sldt", "verr", "verw", "lmsw", "smsw", "lsl", "ltr", "str", "imul", "loadall",
};
// clang-format on
static_assert(mnemonics[uint8_t(Operation::LOADALL)] == "loadall" && mnemonics[uint8_t(Operation::STR)] == "str" &&
                  mnemonics[uint8_t(Operation::SALC)] == "salc" && mnemonics[uint8_t(Operation::LEA)] == "lea" &&
                  mnemonics[uint8_t(Operation::SCAS_REPNE)] == "repne scas" &&
                  mnemonics[uint8_t(Operation::OUTS_REP)] == "rep outs",
              "one mnemonic per operation value, in order");

// Indexed directly by the Source value of a general register, so the order must match that
// enumeration: value 4 is ah as a byte and sp as a word.
constexpr std::string_view byte_registers[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
constexpr std::string_view word_registers[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
constexpr std::string_view segment_registers[6] = {"es", "cs", "ss", "ds", "fs", "gs"};

bool is_string_operation(Operation operation) {
	// Range tests over the enumeration: a new operation placed between these bounds would be taken
	// for a string operation.
	return (operation >= Operation::MOVS && operation <= Operation::SCAS_REPNE) ||
	       (operation >= Operation::INS && operation <= Operation::OUTS_REP);
}

bool is_shift(Operation operation, Model model) {
	// SETMO and SETMOC have the values of ENTER and BOUND, so the value alone cannot tell a shift
	// from those and the model decides.
	return (operation >= Operation::RCL && operation <= Operation::SHR) ||
	       (model == Model::i8086 && (operation == Operation::SETMO || operation == Operation::SETMOC));
}

bool is_relative(Operation operation) {
	switch(operation) {
	case Operation::CALLrel:
	case Operation::JMPrel:
	case Operation::JCXZ:
	case Operation::LOOP:
	case Operation::LOOPE:
	case Operation::LOOPNE:
		return true;
	default:
		return operation >= Operation::JO && operation <= Operation::JNLE;
	}
}

// Operations of one operand that the decoder records as both source and destination.
bool has_one_operand(Operation operation) {
	// Without an entry here, a register recorded on both sides would print twice, as in "inc ax,
	// ax". CALLfar and JMPfar get this far only when their destination is not Immediate.
	switch(operation) {
	case Operation::INC:
	case Operation::DEC:
	case Operation::PUSH:
	case Operation::POP:
	case Operation::CALLabs:
	case Operation::JMPabs:
	case Operation::CALLfar:
	case Operation::JMPfar:
	case Operation::SLDT:
	case Operation::STR:
	case Operation::LLDT:
	case Operation::LTR:
	case Operation::VERR:
	case Operation::VERW:
	case Operation::SGDT:
	case Operation::SIDT:
	case Operation::LGDT:
	case Operation::LIDT:
	case Operation::SMSW:
	case Operation::LMSW:
		return true;
	default:
		return false;
	}
}

std::string mnemonic(Operation operation, DataSize size, Model model) {
	// The table holds the 8086 reading of the three shared values, so other models must be
	// answered before the lookup, which does no range check of its own.
	if(model != Model::i8086) {
		if(operation == Operation::BOUND) return "bound";
		if(operation == Operation::ENTER) return "enter";
		if(operation == Operation::LEAVE) return "leave";
	}
	std::string text(mnemonics[size_t(operation)]);
	if(is_string_operation(operation)) {
		// Indexed by DataSize, whose None is 3 and yields '?'. "rep movs" at word size becomes
		// "rep movsw".
		constexpr char size_letters[] = {'b', 'w', 'd', '?'};
		text += size_letters[size_t(size)];
	}
	return text;
}

// A number as upper-case hexadecimal; 2 and 4 digits also mask the value to that width.
std::string hex(uint32_t value, int digits) {
	// The width given to snprintf is only a minimum, so without the mask a negative sum converted
	// to 32 bits would print eight digits.
	if(digits == 2) value &= 0xff;
	if(digits == 4) value &= 0xffff;
	char buffer[16];
	std::snprintf(buffer, sizeof(buffer), "%0*X", digits, value);
	return buffer;
}

std::string_view register_name(Source source, DataSize size) {
	if(source < Source::ES) {
		switch(size) {
		case DataSize::Byte:
			return byte_registers[size_t(source)];
		case DataSize::Word:
			return word_registers[size_t(source)];
		default:
			return "???";
		}
	}
	// General registers have returned by now, so the subtraction below cannot go under zero. The
	// size is ignored, as segment registers have a single name.
	if(source <= Source::GS) {
		return segment_registers[size_t(source) - size_t(Source::ES)];
	}
	return "???";
}

// Each word ends in a space so that memory() can put the bracket straight after it.
std::string_view size_word(DataSize size) {
	switch(size) {
	case DataSize::Byte:
		return "byte ";
	case DataSize::Word:
		return "word ";
	case DataSize::DWord:
		return "dword ";
	default:
		return "";
	}
}

// Keeps a reference to the instruction, which must outlive the printer; to_string() meets this by
// using both within one call.
class Printer {
public:
	Printer(const Instruction &instruction, int offset_length, int immediate_length)
	    : instruction_(instruction), offset_length_(offset_length), immediate_length_(immediate_length) {}

	bool is_memory(Source source) const {
		return source == Source::DirectAccess || source == Source::IndirectNoBase || is_indirect(source);
	}

	// [segment:address], after a size word.
	std::string memory(Source source, std::string_view size) const {
		std::string text(size);
		text += '[';
		text += register_name(instruction_.segment(), DataSize::Word);
		text += ':';
		// An address is unsigned, hence the cast: FFF0 prints as FFF0h, not as a negative offset.
		// Address 0 is not stored but reads back as 0, so it still prints.
		if(source == Source::DirectAccess) {
			return text + hex(uint16_t(instruction_.displacement()), offset_length_) + "h]";
		}
		if(source == Source::IndirectNoBase) {
			text += word_registers[size_t(instruction_.index())];
		} else {
			// A base of eBX is stored as 24 + 3 = 27, and 27 & 7 gives 3, "bx". With index eSI and
			// displacement 16 at four digits the result is [ds:bx+si+0010h], if the segment is DS.
			text += word_registers[size_t(base_register(source))];
			if(instruction_.index() != Source::eSP) {
				text += '+';
				text += word_registers[size_t(instruction_.index())];
			}
		}
		// Held as int so that negating -32768 does not overflow and prints as -8000h. A
		// displacement of 0 is left out.
		if(const int displacement = instruction_.displacement(); displacement) {
			text += displacement < 0 ? '-' : '+';
			text += hex(uint32_t(displacement < 0 ? -displacement : displacement), offset_length_);
			text += 'h';
		}
		return text + ']';
	}

	// The immediate at the operation's width.
	std::string immediate() const {
		// Operands are stored extended to 16 bits; a byte immediate held as FFFE must print as FE.
		return number(instruction_.operation_size() == DataSize::Byte ? instruction_.operand() & 0xff
		                                                              : instruction_.operand());
	}

	// A number of the width of an immediate.
	std::string number(uint16_t value) const { return hex(value, immediate_length_) + 'h'; }

	std::string operand(Source source) const {
		// The empty string is what operands() tests to decide whether a comma is needed.
		if(source == Source::None) return "";
		if(source == Source::Immediate) return immediate();
		if(is_memory(source)) {
			// LEA computes an address without reading memory, so a size word would mean nothing.
			return memory(source,
			              instruction_.operation() == Operation::LEA ? "" : size_word(instruction_.operation_size()));
		}
		return std::string(register_name(source, instruction_.operation_size()));
	}

	// IN and OUT's port: an immediate number or DX.
	std::string port(Source source) const {
		// For a port, DirectAccess holds a number rather than a memory address, and operand()
		// would put it in brackets. DX is spelled out because the operation size is that of the
		// data: a byte transfer would otherwise name it "dl".
		if(source == Source::DirectAccess) return number(uint16_t(instruction_.displacement()));
		return source == Source::eDX ? "dx" : operand(source);
	}

	// Destination and source, each left out when absent.
	std::string operands() const {
		std::string destination = operand(instruction_.destination());
		const std::string source = operand(instruction_.source());
		if(!destination.empty() && !source.empty()) destination += ", ";
		return destination + source;
	}

private:
	const Instruction &instruction_;
	const int offset_length_;
	const int immediate_length_;
};

} // namespace

// decoded.first is the position that relative displacements count from. The text keeps its
// trailing space when no operand follows, as in "clc ".
std::string to_string(const std::pair<int, Instruction> &decoded, Model model, int offset_length,
                      int immediate_length) {
	const Instruction &instruction = decoded.second;
	const Operation operation = instruction.operation();
	const Printer printer(instruction, offset_length, immediate_length);

	std::string text;
	// Must come before mnemonic(), which would index past the table; an operation value above 128
	// yields a single space.
	if(size_t(operation) >= mnemonics.size()) {
		return text + ' ';
	}
	if(is_string_operation(operation)) {
		text += register_name(instruction.segment(), DataSize::Word);
		text += ' ';
	}
	text += mnemonic(operation, instruction.operation_size(), model);
	text += ' ';

	// An Invalid made by general_protection() keeps an error code in the destination word, which
	// must not be decoded as operands.
	if(operation == Operation::Invalid || is_string_operation(operation)) {
		return text;
	}

	// Has to precede the switch below, where the same values are treated as BOUND and ENTER.
	if(is_shift(operation, model)) {
		text += printer.operand(instruction.destination());
		switch(instruction.source()) {
		case Source::eCX:
			// The count register is CL even when the operation is word-sized, where operand()
			// would give "cx".
			return text + ", cl";
		case Source::None:
			return text;
		case Source::Immediate:
			// A count of 1 prints like the implied one, so both encodings read "rol ax".
			if(instruction.operand() == 1) return text;
			[[fallthrough]];
		default:
			return text + ", " + printer.operand(instruction.source());
		}
	}

	if(is_relative(operation)) {
		// Masking to four digits wraps the target within 64K: 0005h with displacement -16 is -11,
		// printed as FFF5h.
		return text + hex(uint32_t(decoded.first + instruction.displacement()), 4) + 'h';
	}

	// The 8086's meanings of BOUND and ENTER's values printed as shifts above.
	switch(operation) {
	case Operation::IN:
		return text + printer.operand(instruction.destination()) + ", " + printer.port(instruction.source());
	case Operation::OUT:
		return text + printer.port(instruction.destination()) + ", " + printer.operand(instruction.source());

	case Operation::CALLfar:
	case Operation::JMPfar:
		// A direct far target has the operand before the colon and the displacement after it. A
		// pointer in memory breaks out to the one-operand case.
		if(instruction.destination() == Source::Immediate) {
			return text + hex(instruction.operand(), 4) + "h:" + hex(uint16_t(instruction.displacement()), 4) + 'h';
		}
		break;

	// Both take a pair of words from memory: a far pointer, or the lower and upper bounds.
	case Operation::LDS:
	case Operation::LES:
	case Operation::BOUND:
		return text + printer.operand(instruction.destination()) + ", " +
		       printer.memory(instruction.source(), "dword ");

	// The frame size, then the nesting level.
	case Operation::ENTER:
		// The displacement carries the frame size and the operand the level: 16 and 1 at four
		// digits give "enter 0010h, 0001h".
		return text + printer.number(uint16_t(instruction.displacement())) + ", " + printer.immediate();

	// The product's register, the multiplicand, then the immediate multiplier.
	case Operation::IMUL_3:
		// The multiplier sits in the operand word while source names the multiplicand, so
		// operands() alone would omit it.
		return text + printer.operands() + ", " + printer.immediate();

	default:
		break;
	}

	if(has_one_operand(operation)) {
		// The destination is preferred; the source serves when only that side was recorded.
		const Source only =
		    instruction.destination() != Source::None ? instruction.destination() : instruction.source();
		return text + printer.operand(only);
	}
	return text + printer.operands();
}

} // namespace InstructionSet::x86
