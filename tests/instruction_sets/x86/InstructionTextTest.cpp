// The text of hand-built records, covering each special form, the model argument and the number widths;
// and the text of one decoded instruction for every operation the decoders produce.
#include "instruction_sets/x86/InstructionText.hpp"
#include "HexBytes.hpp"
#include "RowShorthands.hpp"
#include "instruction_sets/x86/Decoder.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace InstructionSet::x86;

namespace {

// Checks the text printer against exact strings, in two tables. The first table holds instruction
// records built by hand, so a row can carry operand, size and digit settings that are awkward to
// reach from bytes. The second holds raw bytes, which are decoded first and then printed, so a row
// there tests the decoder and the printer together. Both paths meet in to_string, which takes a
// byte count paired with an instruction, plus the model. Rows share no state and can stand in any
// order, but the second test also collects which operations its rows produced and fails if one is
// absent.
struct Row {
	Instruction instruction;
	// The byte count that a decoder would return with the instruction. Relative transfers depend
	// on it, because their target is length plus displacement, cut to 16 bits: length 3 with FFFCh
	// gives FFFFh, and length 2 with FFFEh gives 0000h.
	int length;
	std::string text;
	// Selects the mnemonics for the operation values that two processors share. The SETMO, SETMOC
	// and IDIV_REP rows must name the 8086, since under the default the same values print as
	// BOUND, ENTER or LEAVE.
	Model model = Model::i80286;
	// Number of hex digits for a displacement or direct address; 0 prints as many as the value
	// needs. The sign is taken off before the digits are cut: FFFCh at 2 digits prints as -04h,
	// not as +FCh.
	int offset_length = 0;
	// The same for immediates: 1234h at 2 digits is cut to 34h, and 12h at 6 is padded to 000012h.
	// A port number follows this setting too, although the record keeps it in the displacement, so
	// port 80h at 4 digits prints as 0080h. Far pointers and relative targets show four digits
	// even with both lengths at 0.
	int immediate_length = 0;
};

// Builds a record from the parts a row cares about; the rest default to a byte operation on DS
// with no operands. An index of eSP stands for no index, so indirect(eBX) with the default prints
// [ds:bx] and its displacement. Forms with a single address register use IndirectNoBase and pass
// that register as the index, which is why a plain [ds:bx] row can end in eBX.
Instruction record(Operation operation, Source source = Source::None, Source destination = Source::None,
                   DataSize size = B, Source segment = Source::DS, uint16_t displacement = 0, uint16_t operand = 0,
                   Source index = Source::eSP) {
	// The constructor wants the index before the segment, while record() takes it last, so
	// arguments can't be copied across in the same order. Displacement and operand serve several
	// forms: a far pointer keeps its offset in the first and its segment in the second, and ENTER
	// keeps its frame size in the first and its nesting level in the second.
	return Instruction(operation, source, destination, index, segment, false, size, displacement, operand);
}

const std::vector<Row> rows = {
    // String operations: segment first, size letter, repeat forms.
    {record(Operation::MOVS, Source::None, Source::None, W, Source::ES), 2, "es movsw "},
    {record(Operation::STOS_REP), 2, "ds rep stosb "},
    {record(Operation::LODS_REP, Source::None, Source::None, W, Source::GS), 2, "gs rep lodsw "},
    {record(Operation::CMPS_REPE, Source::None, Source::None, W, Source::SS), 2, "ss repe cmpsw "},
    {record(Operation::CMPS_REPNE), 2, "ds repne cmpsb "},
    {record(Operation::SCAS_REPE, Source::None, Source::None, DataSize::DWord, Source::FS), 2, "fs repe scasd "},
    {record(Operation::SCAS_REPNE, Source::None, Source::None, DataSize::None), 2, "ds repne scas? "},
    {record(Operation::OUTS, Source::None, Source::None, W, Source::CS), 2, "cs outsw "},
    {record(Operation::INS), 1, "ds insb "},
    {record(Operation::OUTS_REP, Source::None, Source::None, W), 2, "ds rep outsw "},

    // No operands: the mnemonic and one blank.
    {record(Operation::NOP), 1, "nop "},
    {record(Operation::Invalid), 1, "invalid "},
    {Instruction::general_protection(0x1234), 10, "invalid "},
    {record(Operation::CBW, Source::None, Source::None, W), 1, "cbw "},
    {record(Operation::PUSHA, Source::None, Source::None, W), 1, "pusha "},

    // Shifts and rotates: CL, 1 by default or as an immediate, other counts.
    {record(Operation::SHR, Source::eCX, Source::eBX), 2, "shr bl, cl"},
    {record(Operation::SAL, Source::None, Source::eSI, W), 2, "sal si"},
    {record(Operation::ROL, Source::Immediate, Source::eAX, W, Source::DS, 0, 1), 3, "rol ax"},
    {record(Operation::RCR, Source::Immediate, indirect(Source::eBP), B, Source::SS, 4, 7, Source::eDI), 4,
     "rcr byte [ss:bp+di+4h], 7h"},
    {record(Operation::SAR, Source::Immediate, Source::eDX, W, Source::DS, 0, 0), 3, "sar dx, 0h"},

    // 102 to 104 follow the model argument.
    {record(Operation::SETMO, Source::None, Source::IndirectNoBase, B, Source::DS, 0, 0, Source::eBX), 2,
     "setmo byte [ds:bx]", Model::i8086},
    {record(Operation::SETMOC, Source::eCX, Source::eDI, W), 2, "setmoc di, cl", Model::i8086},
    {record(Operation::BOUND, Source::IndirectNoBase, Source::eAX, W, Source::DS, 0, 0, Source::eBX), 2,
     "bound ax, dword [ds:bx]"},
    {record(Operation::ENTER, Source::None, Source::None, B, Source::DS, 0x10, 1), 4, "enter 10h, 1h"},
    {record(Operation::IDIV_REP, Source::eAX, Source::None, W), 3, "idiv ax", Model::i8086},
    {record(Operation::LEAVE), 1, "leave "},
    {record(Operation::IMUL_3, Source::eBX, Source::eAX, W, Source::DS, 0, 0x1234), 4, "imul ax, bx, 1234h"},
    {record(Operation::LOADALL), 2, "loadall "},
    {record(Operation(129)), 1, " "},

    // Memory operands: size word, segment, base, index and signed displacement; none for LEA.
    {record(Operation::MOV, Source::eAX, indirect(Source::eBP), W, Source::SS, 4, 0, Source::eSI), 3,
     "mov word [ss:bp+si+4h], ax"},
    {record(Operation::ADD, Source::Immediate, indirect(Source::eBX), B, Source::DS, 0xfffe, 1, Source::eSP), 4,
     "add byte [ds:bx-2h], 1h"},
    {record(Operation::MOV, Source::DirectAccess, Source::eCX, B, Source::ES, 0x1234), 5, "mov cl, byte [es:1234h]"},
    {record(Operation::LEA, indirect(Source::eBP), Source::eAX, W, Source::SS, 0xff80, 0, Source::eDI), 3,
     "lea ax, [ss:bp+di-80h]"},
    {record(Operation::LDS, Source::IndirectNoBase, Source::eSI, W, Source::ES, 0, 0, Source::eDI), 2,
     "lds si, dword [es:di]"},
    {record(Operation::LES, Source::DirectAccess, Source::eBX, W, Source::DS, 0x10), 4, "les bx, dword [ds:10h]"},
    {record(Operation::MOV, Source::Immediate, Source::IndirectNoBase, W, Source::CS, 0x8000, 0xffff, Source::eSI), 6,
     "mov word [cs:si-8000h], FFFFh"},
    {record(Operation::MOV, Source::eAX, Source::DS, W), 2, "mov ds, ax"},
    {record(Operation::XCHG, Source::eAX, Source::eDI, W), 1, "xchg di, ax"},
    {record(Operation::MOV, Source(17), Source::eAX, W), 2, "mov ax, ???"},

    // Immediates at the operation's width.
    {record(Operation::ADD, Source::Immediate, Source::eAX, B, Source::DS, 0, 0xfff0), 3, "add al, F0h"},
    {record(Operation::ADD, Source::Immediate, Source::eAX, W, Source::DS, 0, 0xfff0), 3, "add ax, FFF0h"},
    {record(Operation::INT, Source::Immediate, Source::None, B, Source::DS, 0, 0x21), 2, "int 21h"},
    {record(Operation::RETnear, Source::Immediate, Source::None, W, Source::DS, 0, 4), 3, "retn 4h"},
    {record(Operation::AAM, Source::Immediate, Source::eAX, B, Source::DS, 0, 10), 2, "aam al, Ah"},

    // One operand, recorded as both source and destination.
    {record(Operation::INC, Source::eAX, Source::eAX, W), 1, "inc ax"},
    {record(Operation::PUSH, Source::IndirectNoBase, Source::IndirectNoBase, W, Source::DS, 0, 0, Source::eBX), 2,
     "push word [ds:bx]"},
    {record(Operation::PUSH, Source::Immediate, Source::None, W, Source::DS, 0, 0xfffe), 2, "push FFFEh"},
    {record(Operation::POP, Source::None, Source::ES, W), 1, "pop es"},
    {record(Operation::CALLfar, indirect(Source::eBP), indirect(Source::eBP), W, Source::SS, 4), 3,
     "callf word [ss:bp+4h]"},
    {record(Operation::JMPabs, Source::eSI, Source::eSI, W), 2, "jmp si"},
    {record(Operation::SGDT, Source::IndirectNoBase, Source::IndirectNoBase, W, Source::DS, 0, 0, Source::eBX), 3,
     "sgdt word [ds:bx]"},
    {record(Operation::NEG, Source::eDX, Source::None, B), 2, "neg dl"},

    // Ports.
    {record(Operation::IN, Source::DirectAccess, Source::eAX, B, Source::DS, 0x80), 2, "in al, 80h"},
    {record(Operation::IN, Source::eDX, Source::eAX, W), 1, "in ax, dx"},
    {record(Operation::OUT, Source::eAX, Source::DirectAccess, B, Source::DS, 0x43), 2, "out 43h, al"},
    {record(Operation::OUT, Source::eAX, Source::eDX, W), 1, "out dx, ax"},

    // Far transfers with an immediate pointer.
    {record(Operation::JMPfar, Source::None, Source::Immediate, W, Source::DS, 0xe05b, 0xf000), 5, "jmpf F000h:E05Bh"},
    {record(Operation::CALLfar, Source::None, Source::Immediate, W, Source::DS, 0x0010, 0x0000), 5,
     "callf 0000h:0010h"},

    // Relative transfers: the target from the instruction's start, as 16 bits.
    {record(Operation::JZ, Source::None, Source::None, B, Source::DS, 0xfffe), 2, "jz 0000h"},
    {record(Operation::JNLE, Source::None, Source::None, B, Source::DS, 0xfffc), 3, "jnle FFFFh"},
    {record(Operation::CALLrel, Source::None, Source::None, W, Source::DS, 0x1000), 3, "call 1003h"},
    {record(Operation::JMPrel, Source::None, Source::None, W, Source::DS, 0x7ffe), 3, "jmp 8001h"},
    {record(Operation::LOOPNE, Source::None, Source::None, B, Source::DS, 0x10), 2, "loopne 0012h"},
    {record(Operation::JCXZ), 2, "jcxz 0002h"},

    // Digit counts: 2 and 4 pad and mask, other widths only pad.
    {record(Operation::MOV, Source::DirectAccess, Source::eAX, B, Source::DS, 0x12), 3, "mov al, byte [ds:0012h]",
     Model::i80286, 4},
    {record(Operation::MOV, indirect(Source::eBX), Source::eAX, W, Source::DS, 0xfffc, 0, Source::eSI), 3,
     "mov ax, word [ds:bx+si-04h]", Model::i80286, 2},
    {record(Operation::MOV, Source::Immediate, Source::eAX, W, Source::DS, 0, 0x1234), 3, "mov ax, 34h", Model::i80286,
     0, 2},
    {record(Operation::MOV, Source::Immediate, Source::eAX, W, Source::DS, 0, 0x12), 3, "mov ax, 000012h",
     Model::i80286, 0, 6},
    {record(Operation::IN, Source::DirectAccess, Source::eAX, B, Source::DS, 0x80), 2, "in al, 0080h", Model::i80286, 0,
     4},
};

} // namespace

// Runs the hand-built rows straight through the printer with no decoder involved, so a failure
// here points at the text alone.
TEST(X86InstructionText, RecordsPrintInTheirForms) {
	for(const auto &row : rows) {
		// The braces make the same pair of length and instruction that decode() returns. A
		// mismatch doesn't end the loop, so one run reports each wrong row, and the two strings in
		// the message identify it.
		EXPECT_EQ(to_string({row.length, row.instruction}, row.model, row.offset_length, row.immediate_length),
		          row.text);
	}
}

namespace {

// One instruction given as bytes. The table is ordered by operation value, and a new operation
// needs a row in it before the coverage loops of the test below pass again.
struct Decoded {
	// Used twice: it picks the decoder for the bytes and the vocabulary for the text. Here just
	// i8086 and i80286 appear.
	Model model;
	// The whole instruction with its prefixes and nothing after it, because the size of this
	// vector is also the length the decoder must report.
	std::vector<uint8_t> bytes;
	// Relative rows show the target as if the instruction stood at offset 0: EB FE is two bytes
	// with displacement -2, so it prints "jmp 0000h".
	std::string text;
};

// At least one instruction of each operation, by operation value; the three values that mean one thing on
// the 8086 and another on the 80286 in both.
const std::vector<Decoded> decoded_rows = {
    {i80286, {0xf1}, "invalid "},
    {i80286, {0x37}, "aaa "},
    {i80286, {0xd5, 0x0a}, "aad al, Ah"},
    {i80286, {0xd4, 0x0a}, "aam al, Ah"},
    {i80286, {0x3f}, "aas "},
    {i80286, {0x27}, "daa "},
    {i80286, {0x2f}, "das "},
    {i80286, {0x98}, "cbw "},
    {i80286, {0x99}, "cwd "},
    {i80286, {0xd8, 0x07}, "esc ax, word [ds:bx]"},
    {i80286, {0xf4}, "hlt "},
    {i80286, {0x9b}, "wait "},
    {i80286, {0x10, 0xc8}, "adc al, cl"},
    {i80286, {0x05, 0x34, 0x12}, "add ax, 1234h"},
    {i80286, {0x1a, 0x07}, "sbb al, byte [ds:bx]"},
    {i80286, {0x83, 0xee, 0x02}, "sub si, 2h"},
    {i80286, {0xf7, 0xe3}, "mul bx"},
    {i80286, {0xf6, 0x2f}, "imul byte [ds:bx]"},
    {i80286, {0xf7, 0x36, 0x00, 0x10}, "div word [ds:1000h]"},
    {i80286, {0xf6, 0xf9}, "idiv cl"},
    {i80286, {0x40}, "inc ax"},
    {i80286, {0xfe, 0x4e, 0xfe}, "dec byte [ss:bp-2h]"},
    {i80286, {0xe4, 0x60}, "in al, 60h"},
    {i80286, {0xef}, "out dx, ax"},
    {i80286, {0x70, 0x10}, "jo 0012h"},
    {i80286, {0x71, 0x00}, "jno 0002h"},
    {i80286, {0x72, 0xfe}, "jb 0000h"},
    {i80286, {0x73, 0x01}, "jnb 0003h"},
    {i80286, {0x74, 0xfe}, "jz 0000h"},
    {i80286, {0x75, 0x02}, "jnz 0004h"},
    {i80286, {0x76, 0x03}, "jbe 0005h"},
    {i80286, {0x77, 0x04}, "jnbe 0006h"},
    {i80286, {0x78, 0x05}, "js 0007h"},
    {i80286, {0x79, 0x06}, "jns 0008h"},
    {i80286, {0x7a, 0x07}, "jp 0009h"},
    {i80286, {0x7b, 0x08}, "jnp 000Ah"},
    {i80286, {0x7c, 0x09}, "jl 000Bh"},
    {i80286, {0x7d, 0x0a}, "jnl 000Ch"},
    {i80286, {0x7e, 0x0b}, "jle 000Dh"},
    {i80286, {0x7f, 0x0c}, "jnle 000Eh"},
    {i80286, {0xff, 0xd3}, "call bx"},
    {i80286, {0xe8, 0x00, 0x10}, "call 1003h"},
    {i80286, {0x9a, 0x5b, 0xe0, 0x00, 0xf0}, "callf F000h:E05Bh"},
    {i80286, {0xcf}, "iret "},
    {i80286, {0xca, 0x04, 0x00}, "retf 4h"},
    {i80286, {0xc3}, "retn "},
    {i80286, {0xff, 0x27}, "jmp word [ds:bx]"},
    {i80286, {0xeb, 0xfe}, "jmp 0000h"},
    {i80286, {0xff, 0x2f}, "jmpf word [ds:bx]"},
    {i80286, {0xe3, 0x05}, "jcxz 0007h"},
    {i80286, {0xcd, 0x21}, "int 21h"},
    {i80286, {0xce}, "into "},
    {i80286, {0x9f}, "lahf "},
    {i80286, {0x9e}, "sahf "},
    {i80286, {0xc5, 0x37}, "lds si, dword [ds:bx]"},
    {i80286, {0xc4, 0x1e, 0x00, 0x20}, "les bx, dword [ds:2000h]"},
    {i80286, {0x8d, 0x42, 0x04}, "lea ax, [ss:bp+si+4h]"},
    {i80286, {0xa5}, "ds movsw "},
    {i80286, {0xf3, 0xa4}, "ds rep movsb "},
    {i80286, {0xac}, "ds lodsb "},
    {i80286, {0xf3, 0xad}, "ds rep lodsw "},
    {i80286, {0xaa}, "ds stosb "},
    {i80286, {0xf3, 0xab}, "ds rep stosw "},
    {i80286, {0xa6}, "ds cmpsb "},
    {i80286, {0xf3, 0xa7}, "ds repe cmpsw "},
    {i80286, {0xf2, 0xa6}, "ds repne cmpsb "},
    {i80286, {0xaf}, "ds scasw "},
    {i80286, {0xf3, 0xae}, "ds repe scasb "},
    {i80286, {0xf2, 0xaf}, "ds repne scasw "},
    {i80286, {0xe2, 0xfe}, "loop 0000h"},
    {i80286, {0xe1, 0x10}, "loope 0012h"},
    {i80286, {0xe0, 0x00}, "loopne 0002h"},
    {i80286, {0x89, 0xd8}, "mov ax, bx"},
    {i80286, {0xf7, 0xda}, "neg dx"},
    {i80286, {0xf6, 0xd0}, "not al"},
    {i80286, {0x24, 0x0f}, "and al, Fh"},
    {i80286, {0x0b, 0x06, 0x34, 0x12}, "or ax, word [ds:1234h]"},
    {i80286, {0x31, 0xc0}, "xor ax, ax"},
    {i80286, {0x90}, "nop "},
    {i80286, {0x8f, 0x06, 0x00, 0x30}, "pop word [ds:3000h]"},
    {i80286, {0x9d}, "popf "},
    {i80286, {0x06}, "push es"},
    {i80286, {0x9c}, "pushf "},
    {i80286, {0xd0, 0xd3}, "rcl bl"},
    {i80286, {0xd3, 0xd9}, "rcr cx, cl"},
    {i80286, {0xc0, 0xc0, 0x03}, "rol al, 3h"},
    {i80286, {0xd1, 0xca}, "ror dx"},
    {i80286, {0xd1, 0xe0}, "sal ax"},
    {i80286, {0xc1, 0xff, 0x04}, "sar di, 4h"},
    {i80286, {0xd2, 0xec}, "shr ah, cl"},
    {i80286, {0xf8}, "clc "},
    {i80286, {0xfc}, "cld "},
    {i80286, {0xfa}, "cli "},
    {i80286, {0xf9}, "stc "},
    {i80286, {0xfd}, "std "},
    {i80286, {0xfb}, "sti "},
    {i80286, {0xf5}, "cmc "},
    {i80286, {0x3d, 0xff, 0x00}, "cmp ax, FFh"},
    {i80286, {0xa8, 0x80}, "test al, 80h"},
    {i80286, {0x93}, "xchg bx, ax"},
    {i80286, {0xd7}, "xlat "},
    {i80286, {0xd6}, "salc "},
    {i80286, {0x62, 0x07}, "bound ax, dword [ds:bx]"},
    {i8086, {0xd2, 0xf0}, "setmoc al, cl"},
    {i80286, {0xc8, 0x10, 0x00, 0x01}, "enter 10h, 1h"},
    {i80286, {0xc8, 0x00, 0x02, 0x00}, "enter 200h, 0h"},
    {i8086, {0xd1, 0xf3}, "setmo bx"},
    {i80286, {0xc9}, "leave "},
    {i8086, {0xf3, 0xf7, 0xfb}, "idiv bx"},
    {i80286, {0x6c}, "ds insb "},
    {i80286, {0xf3, 0x6d}, "ds rep insw "},
    {i80286, {0x2e, 0x6f}, "cs outsw "},
    {i80286, {0xf2, 0x6e}, "ds rep outsb "},
    {i80286, {0x60}, "pusha "},
    {i80286, {0x61}, "popa "},
    {i80286, {0x63, 0xc8}, "arpl ax, cx"},
    {i80286, {0x0f, 0x06}, "clts "},
    {i80286, {0x0f, 0x02, 0xc3}, "lar ax, bx"},
    {i80286, {0x0f, 0x01, 0x16, 0x00, 0x10}, "lgdt word [ds:1000h]"},
    {i80286, {0x0f, 0x01, 0x07}, "sgdt word [ds:bx]"},
    {i80286, {0x0f, 0x01, 0x1f}, "lidt word [ds:bx]"},
    {i80286, {0x0f, 0x01, 0x0f}, "sidt word [ds:bx]"},
    {i80286, {0x0f, 0x00, 0xd0}, "lldt ax"},
    {i80286, {0x0f, 0x00, 0xc0}, "sldt ax"},
    {i80286, {0x0f, 0x00, 0xe3}, "verr bx"},
    {i80286, {0x0f, 0x00, 0xeb}, "verw bx"},
    {i80286, {0x0f, 0x01, 0xf0}, "lmsw ax"},
    {i80286, {0x0f, 0x01, 0xe0}, "smsw ax"},
    {i80286, {0x0f, 0x03, 0xca}, "lsl cx, dx"},
    {i80286, {0x0f, 0x00, 0xd8}, "ltr ax"},
    {i80286, {0x0f, 0x00, 0xc8}, "str ax"},
    {i80286, {0x6b, 0xc3, 0xfd}, "imul ax, bx, FFFDh"},
    {i80286, {0x69, 0x4e, 0x02, 0x34, 0x12}, "imul cx, word [ss:bp+2h], 1234h"},
    {i80286, {0x0f, 0x05}, "loadall "},
};

} // namespace

// Takes each row from bytes to text, then proves that the table is complete. The second half
// matters when operations are added: without it a new one could go unprinted and the test would
// still pass.
TEST(X86InstructionText, EveryOperationDecodedPrintsItsMnemonicAndOperands) {
	// Keyed by model as well as operation, because three values have two meanings. With the
	// operation alone, the 80286 row for ENTER could stand in for an 8086 row that shares its
	// value. Several rows for one operation collapse into one entry.
	std::set<std::pair<Model, Operation>> printed;
	for(const auto &row : decoded_rows) {
		// A new decoder is made for each row, so nothing left from one instruction can affect the
		// next. Any model other than the 8086 would go to the 80286 decoder.
		const auto decoded = row.model == i8086 ? Decoder8086().decode(row.bytes.data(), row.bytes.size())
		                                        : Decoder80286().decode(row.bytes.data(), row.bytes.size());
		// A wrong length makes the text meaningless, and for relative transfers it also moves the
		// target, so this stops the test at once. The coverage checks below are then not reached.
		ASSERT_EQ(decoded.first, int(row.bytes.size())) << hex_bytes(row.bytes);
		// The pair goes to the printer as decoded. Digit lengths are left at their defaults, so
		// numbers here print without padding except for relative targets and far pointers.
		EXPECT_EQ(to_string(decoded, row.model), row.text) << hex_bytes(row.bytes);
		// Records what the decoder really produced and not what the text suggests. The text can't
		// tell some operations apart: JMPabs and JMPrel both print "jmp", and IDIV_REP prints
		// "idiv" like the plain division, so a matching string alone wouldn't prove that the right
		// operation was reached.
		printed.emplace(row.model, decoded.second.operation());
	}

	// The table reaches every operation value of the 80286, and the 8086's own meanings of 102 to 104.
	for(int operation = 0; operation <= int(Operation::LOADALL); operation++) {
		// Relies on LOADALL being the highest value and on the values from 0 up to it all being in
		// use. An operation placed after LOADALL would need this bound moved to be covered. The
		// message gives the number, which has to be looked up in the Operation enumeration.
		EXPECT_TRUE(printed.count({i80286, Operation(operation)})) << "no row prints operation " << operation;
	}
	// The loop above asks for 80286 entries, so these three need a check of their own under the
	// 8086.
	for(const auto operation : {Operation::SETMOC, Operation::SETMO, Operation::IDIV_REP}) {
		// For IDIV_REP this is the real test of the F3 prefix: a decoder that dropped it would
		// still print "idiv bx", but would leave this entry out.
		EXPECT_TRUE(printed.count({i8086, operation})) << "no 8086 row prints operation " << int(operation);
	}
}
