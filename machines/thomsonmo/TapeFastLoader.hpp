#pragma once

// Fast tape loading for the MO machines. The cassette routines read one bit at a time by polling the
// system PIA's port A (0xA7C0) until a level change starts the bit, then sampling again one bit length
// later. When a routine that does this is recognised, the bit is decoded straight from the tape image
// instead and the routine is made to return at once, with its variables as it would have left them.
//
// Two steps:
//	- arming: a read of 0xA7C0 with the tape motor running; the program counter tells which routine
//	  is polling, and so where to trap and which loader to use;
//	- trapping: the next fetch of an instruction's first opcode byte from the trap address runs the
//	  loader, which moves the tape on by a bit and asks for the fetched byte to be replaced by RTS.
//
// Two routines are known: the system ROM's (its polling load at 0xF168 or 0xF3FD, depending on the
// ROM) and the one Loriciels' Bactron carries in its own loader, found at six addresses by its code.
//
// `Memory` supplies bytes through its page tables:
//	const uint8_t *read_pointer(uint16_t address) const;	// null where reads are unmapped
//	uint8_t *write_pointer(uint16_t address);		// null where writes are dropped
// Code is inspected through the first; the routines' variables, which are RAM, through the second.

#include "processors/6809/Registers.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "storage/tape/parsers/Thomson.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace Thomson::FastLoader {

// What the bus does with the trapped opcode byte.
enum class Action : int32_t {
	None = 0, // leave it: the instruction executes
	NOP = 1,  // replace it by 0x12
	RTS = 2,  // replace it by 0x39
};

// The byte the processor decodes in place of `opcode`.
constexpr uint8_t apply(Action action, uint8_t opcode) {
	switch(action) {
	case Action::None:
		return opcode;
	case Action::RTS:
		return 0x39;
	default:
		return 0x12;
	}
}

namespace Detail {

template <typename Memory, size_t length>
bool matches(const Memory &memory, uint16_t start, const std::array<uint8_t, length> &bytes) {
	for(size_t c = 0; c < length; c++) {
		const uint8_t *const byte = memory.read_pointer(uint16_t(start + c));
		if(!byte || *byte != bytes[c]) return false;
	}
	return true;
}

} // namespace Detail

template <typename Memory> class Loader {
public:
	virtual ~Loader() = default;

	// A value: stay armed and apply the action. No value: this loader doesn't apply here any more.
	virtual std::optional<Action> perform(uint16_t address, Memory &memory, CPU::MC6809::Registers &registers,
	                                      Storage::Tape::BinaryTapePlayer &player,
	                                      Storage::Tape::TapeSerialiser &serialiser) = 0;
};

// The system ROM's routine: an indexed load of the port at the trap address; the level last seen
// at DP:0x44 (bit 7 set while the input is low) and the byte being assembled at DP:0x45. It returns
// A = 0xFF for a 1 and 0x00 for a 0.
template <typename Memory> class ROM final : public Loader<Memory> {
public:
	static constexpr int BitLength = 555; // microseconds, for 1200 baud

	std::optional<Action> perform(uint16_t address, Memory &memory, CPU::MC6809::Registers &registers,
	                              Storage::Tape::BinaryTapePlayer &player,
	                              Storage::Tape::TapeSerialiser &serialiser) override {
		// Another ROM bank or other code there: let it run.
		const uint8_t *const opcode = memory.read_pointer(address);
		if(!opcode || *opcode != 0xa6) return Action::None;

		const uint16_t direct_page = uint16_t(registers.dp << 8);
		uint8_t *const level = memory.write_pointer(uint16_t(direct_page + 0x44));
		uint8_t *const data = memory.write_pointer(uint16_t(direct_page + 0x45));
		if(!level || !data) return Action::None;

		// At the end of the tape there is no bit to decode: the routine watches the silent input itself.
		if(serialiser.is_at_end()) return Action::None;

		Storage::Tape::Thomson::Parser parser((*level & 0x80) ? Storage::Tape::Tape::Pulse::Low
		                                                      : Storage::Tape::Tape::Pulse::High);
		const auto offset = serialiser.get_offset();
		const uint16_t bit = parser.get_bit(serialiser, BitLength);
		if(!bit) {
			serialiser.set_offset(offset);
			return Action::None;
		}

		*data = uint8_t((*data << 1) | (bit & 1));
		if(!(bit & 1)) *level ^= 0xff;
		registers.set_a((bit & 1) ? 0xff : 0x00);

		// The pulse now being played ends a little later, as it would have after the routine's own wait.
		player.delay_next_event(200);
		return Action::RTS;
	}
};

// Bactron's routine keeps its level and data bytes at fixed addresses or in its direct page,
// depending on where the loader runs; it returns A complemented for a 1 and 0x00 for a 0.
template <typename Memory> class LoricielsBactron final : public Loader<Memory> {
public:
	// The code around the port read that identifies the routine: LDA ,U / LSRA / STA ,-S / STA ,S /
	// LDA ,U / LSRA / ADDA ,S / STA ,S / LDA ,U / LSRA / ADDA ,S+ — it starts at pc - 2.
	static constexpr std::array<uint8_t, 19> Signature = {0xa6, 0xc4, 0x44, 0xa7, 0xe2, 0xa7, 0xe4, 0xa6, 0xc4, 0x44,
	                                                      0xab, 0xe4, 0xa7, 0xe4, 0xa6, 0xc4, 0x44, 0xab, 0xe0};

	static std::optional<uint16_t> find_trap(uint16_t pc, const Memory &memory) {
		if(pc < 3) return std::nullopt;
		if(!Detail::matches(memory, uint16_t(pc - 2), Signature)) return std::nullopt;
		switch(pc) {
		case 0x3459:
			return 0x343a;
		case 0x35cc:
			return 0x35ad;
		case 0x402b:
			return 0x400c;
		case 0x5f65:
			return 0x5f48;
		case 0x5f66:
			return 0x5f49;
		case 0x9d76:
			return 0x9d59;
		default:
			return std::nullopt;
		}
	}

	std::optional<Action> perform(uint16_t address, Memory &memory, CPU::MC6809::Registers &registers,
	                              Storage::Tape::BinaryTapePlayer &player, Storage::Tape::TapeSerialiser &) override {
		static constexpr std::array<uint8_t, 11> First = {0x8d, 0x1b, 0x2a, 0xfc, 0x8e, 0x00,
		                                                  0x41, 0x8d, 0x0e, 0x8d, 0x12};
		static constexpr std::array<uint8_t, 11> Second = {0x8d, 0x19, 0x2a, 0xfc, 0x8e, 0x00,
		                                                   0x41, 0x8d, 0x0c, 0x8d, 0x10};
		if(!Detail::matches(memory, address, First) && !Detail::matches(memory, address, Second)) {
			return std::nullopt;
		}

		const uint16_t direct_page = uint16_t(registers.dp << 8);
		uint16_t level_address = 0;
		switch(address) {
		case 0x343a:
			level_address = 0x3394;
			break;
		case 0x35ad:
			level_address = 0x3507;
			break;
		case 0x400c:
			level_address = 0x3f66;
			break;
		case 0x5f48:
			level_address = uint16_t(direct_page + 0xa4);
			break;
		case 0x5f49:
			level_address = uint16_t(direct_page + 0xa5);
			break;
		case 0x9d59:
			level_address = uint16_t(direct_page + 0xb3);
			break;
		default:
			return std::nullopt;
		}
		uint8_t *const level = memory.write_pointer(level_address);
		uint8_t *const data = memory.write_pointer(uint16_t(level_address + 1));
		if(!level || !data) return Action::None;

		// Wait for the input to reach the level the bit starts with. Past the end of the tape there is
		// only silence, which reads low, so a wait for high gives up there and leaves the routine to it.
		const bool target = !(*level & 0x80);
		while(player.get_input() != target) {
			if(player.is_at_end() && player.get_current_pulse().type == Storage::Tape::Tape::Pulse::Zero) {
				return Action::None;
			}
			player.complete_input_pulse();
		}
		player.run_for_time(Storage::Time(534, 1'000'000));

		*data = uint8_t(*data << 1);
		if(player.get_input() != target) {
			++*data;
			registers.set_a(registers.a() ^ 0xff);
		} else {
			*level ^= 0xff;
			registers.set_a(0x00);
		}
		return Action::RTS;
	}
};

// The machine's fast-loading state: where to trap, and with which loader.
template <typename Memory> class Trap {
public:
	// After a read of 0xA7C0 with the motor running; `pc` is past the bytes of the reading instruction
	// fetched so far.
	void observe_port_read(uint16_t pc, const Memory &memory) {
		switch(pc) {
		case 0xf16a:
		case 0xf3ff:
			// Both ROM routines read the port with a two-byte indexed load, so trap that instruction.
			address_ = uint16_t(pc - 2);
			loader_ = std::make_unique<ROM<Memory>>();
			return;
		default:
			break;
		}
		if(const auto trap = LoricielsBactron<Memory>::find_trap(pc, memory)) {
			address_ = *trap;
			loader_ = std::make_unique<LoricielsBactron<Memory>>();
		}
	}

	// For the opcode fetch: cheap enough to test on every instruction.
	bool is_armed_at(uint16_t address) const { return address_ && *address_ == address; }
	std::optional<uint16_t> address() const { return address_; }
	bool has_loader() const { return bool(loader_); }

	Action perform(uint16_t address, Memory &memory, CPU::MC6809::Registers &registers,
	               Storage::Tape::BinaryTapePlayer &player, Storage::Tape::TapeSerialiser &serialiser) {
		if(!loader_) return Action::None;
		if(const auto action = loader_->perform(address, memory, registers, player, serialiser)) {
			return *action;
		}
		loader_.reset();
		address_.reset();
		return Action::None;
	}

private:
	std::optional<uint16_t> address_;
	std::unique_ptr<Loader<Memory>> loader_;
};

} // namespace Thomson::FastLoader
