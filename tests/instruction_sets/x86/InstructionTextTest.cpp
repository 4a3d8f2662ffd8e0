// The text of hand-built records, covering each special form, the model argument and the number widths.
#include "instruction_sets/x86/InstructionText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace InstructionSet::x86;

namespace {

struct Row {
	Instruction instruction;
	int length;
	std::string text;
	Model model = Model::i80286;
	int offset_length = 0;
	int immediate_length = 0;
};

constexpr auto W = DataSize::Word;
constexpr auto B = DataSize::Byte;

Instruction record(Operation operation, Source source = Source::None, Source destination = Source::None,
                   DataSize size = B, Source segment = Source::DS, uint16_t displacement = 0, uint16_t operand = 0,
                   Source index = Source::eSP) {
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
    {record(Operation::OUTS, Source::None, Source::None, W, Source::CS), 2, "cs outs "},
    {record(Operation::INS), 1, "ds  "},
    {record(Operation::OUTS_REP), 1, "ds  "},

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

    // 102 and 103 follow the model argument; 104 is IDIV for both.
    {record(Operation::SETMO, Source::None, Source::IndirectNoBase, B, Source::DS, 0, 0, Source::eBX), 2,
     "setmo byte [ds:bx]", Model::i8086},
    {record(Operation::SETMOC, Source::eCX, Source::eDI, W), 2, "setmoc di, cl", Model::i8086},
    {record(Operation::BOUND, Source::IndirectNoBase, Source::eAX, W, Source::DS, 0, 0, Source::eBX), 2,
     "bound ax, word [ds:bx]"},
    {record(Operation::ENTER, Source::None, Source::None, B, Source::DS, 0x10, 1), 4, "enter "},
    {record(Operation::IDIV_REP, Source::eAX, Source::None, W), 3, "idiv ax", Model::i8086},
    {record(Operation::LEAVE), 1, "idiv "},
    {record(Operation::IMUL_3, Source::eBX, Source::eAX, W, Source::DS, 0, 0x1234), 4, " ax, bx"},
    {record(Operation::LOADALL), 2, " "},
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

TEST(X86InstructionText, RecordsPrintInTheirForms) {
	for(const auto &row : rows) {
		EXPECT_EQ(to_string({row.length, row.instruction}, row.model, row.offset_length, row.immediate_length),
		          row.text);
	}
}
