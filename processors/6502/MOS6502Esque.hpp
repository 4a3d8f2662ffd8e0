#pragma once

// What every 6502-family core shares with the machines that build it: the personalities, the
// kinds of bus cycle, the empty bus-handler base and the register codes. The micro-op 6502, the
// decoder-driven 6502 and the 65C816 all speak in these terms.
//
// The bus-handler contract of the micro-op cores (the 6502 here, the 65C816 alike):
//     Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, AddressType address,
//         uint8_t *value);
// is a non-virtual member of the machine, called once per bus cycle from the processor's run
// loop, which knows the machine's class, so the machine's memory map inlines into the loop.
// - Read kinds (`is_read`) carry a byte preset to 0xFF: the machine stores what it reads through
//   `value`, and a read nobody answers yields 0xFF. Write kinds carry the byte to write.
// - The answer is the cycle's length in whole processor cycles: 1 for an ordinary access, more
//   when the machine stretches it; for `Ready`, the cycles to stay stalled before RDY is looked
//   at again.
// - The machine may change the processor's inputs and registers from inside the call; the core
//   carries on with the values as they stand afterwards.

#include "utility/ClockReceiver.hpp"

#include <cstdint>

namespace CPU::MOS6502Esque {

// The personality. Cores compare it by thresholds: below MOS65C02 is the NMOS part; MOS65C02 and
// above have the CMOS instruction set, Rockwell65C02 and above the bit instructions, WDC65C02
// and above WAI and STP. Value 0 builds the same tables as MOS6502.
enum class Type : uint8_t {
	MOS6502 = 1,       // NMOS 6502, undocumented opcodes included.
	MOS65C02 = 2,      // CMOS 65C02 without RMB, SMB, BBR and BBS.
	Rockwell65C02 = 3, // With the bit instructions.
	WDC65C02 = 4,      // With the bit instructions, WAI and STP.
	WDC65816 = 5,      // The 16-bit part.
};

constexpr bool is_cmos(Type type) { return uint8_t(type) >= uint8_t(Type::MOS65C02); }
constexpr bool has_bit_instructions(Type type) { return uint8_t(type) >= uint8_t(Type::Rockwell65C02); }
constexpr bool has_wait_and_stop(Type type) { return uint8_t(type) >= uint8_t(Type::WDC65C02); }

// The kind of one bus cycle. Everything up to `Idle` is a read kind, everything above a write
// kind: a machine tells them apart by comparing with `Idle`.
enum BusOperation : uint8_t {
	Read = 0,
	OpcodeFetch = 1,  // The first byte of an instruction.
	ProgramFetch = 2, // A further instruction byte (65C816 only).
	VectorFetch = 3,  // An interrupt or reset vector (65C816 only).
	InternalRead = 4, // An internal cycle shown as a read at an address of the core's choosing (65C816 only).
	Ready = 5,        // A cycle stalled by RDY; the 65C816 also waits after WAI with these.
	Idle = 6,         // No bus activity; the 65C816 shows each cycle stopped after STP as this.
	Write = 7,
	InternalWrite = 8, // The unchanged operand written back during a 65C816 emulation-mode modify.
};

constexpr bool is_read(BusOperation operation) { return operation <= Idle; }
constexpr bool is_write(BusOperation operation) { return operation > Idle; }

// The empty base of every 6502-family machine; AddressType is 16 bits wide for the 6502s and
// 32 for the 65C816's 24-bit bus. It declares nothing: see the contract above.
template <typename AddressType> class BusHandler {};

// Register codes for get_register_value and set_register_value.
enum class Register : uint8_t {
	InstructionAddress = 0, // Where the opcode of the instruction now executing was fetched; read only.
	ProgramCounter = 1,
	StackPointer = 2,
	Flags = 3, // P, packed as the processor pushes it.
	A = 4,
	X = 5,
	Y = 6,
	EmulationFlag = 7, // 65C816 only.
	DataBank = 8,      // 65C816 only.
	ProgramBank = 9,   // 65C816 only.
	Direct = 10,       // 65C816 only.
};

} // namespace CPU::MOS6502Esque
