#pragma once

// Single and block data transfers: LDR, STR, LDRB, STRB and their T forms (dispatch cases 64..127,
// bits 27..20 = 01 I P U B W L), and LDM and STM (cases 128..159, bits 27..20 = 100 P U S W L).
// Included by Executor.hpp.
//
// Both raise two exceptions of their own, entered with R14 = the instruction's address + 8 with the
// status: the address exception (vector 0x14) for a data address above 0x3FFFFFF, which the 26-bit bus
// cannot carry, and the data abort (vector 0x10) for an access the memory controller refuses.

#include "Executor.hpp"

#include <bit>
#include <cstring>

namespace InstructionSet::ARM {

// A single transfer's form, from its dispatch case. Post-indexed forms always write back; their W bit
// makes the access a user access (LDRT and the rest).
template <uint32_t dispatch_case> struct SingleTransferForm {
	static constexpr bool register_offset = dispatch_case & 0x20;
	static constexpr bool pre_indexed = dispatch_case & 0x10;
	static constexpr bool add = dispatch_case & 0x08;
	static constexpr bool byte = dispatch_case & 0x04;
	static constexpr bool load = dispatch_case & 0x01;
	static constexpr bool user_form = !pre_indexed && (dispatch_case & 0x02);
	static constexpr bool write_back = !pre_indexed || (dispatch_case & 0x02);
};

// How R15 reads and writes in a single data transfer (A is the instruction's address):
//
//	base (Rn)			A + 8, address only; written back, it sets the program counter
//	offset register (Rm)		A + 8 with status, whatever the kind of shift
//	stored (Rd)			A + 12 with status (STRB: its low byte)
//	loaded (Rd)			the program counter takes the word (or byte) AND 0x3FFFFFC;
//					the status does not change
template <typename MemoryT, typename HandlerT>
template <uint32_t dispatch_case>
uint32_t Executor<MemoryT, HandlerT>::transfer_moved_base(uint32_t instruction, uint32_t base) const {
	using Form = SingleTransferForm<dispatch_case>;
	uint32_t offset;
	if constexpr(Form::register_offset) {
		uint32_t carry = 0;
		offset = shifted_operand<false>(instruction, carry);
	} else {
		offset = instruction & 0xfff;
	}
	return Form::add ? base + offset : base - offset;
}

// The short cut takes the commonest transfers: R15 as neither base nor data, no user form, and the
// access inside the memory's data window, so that it cannot fail or reach anything but memory; it
// does nothing and answers false for every other, which the routine then takes the whole way. Where
// `quiet` it also leaves alone a write that would have to tell the I/O side. With `registers` it also
// takes a load of a register that reading leaves as it was, where the memory offers them (a byte
// load looks there first: that is how programs poll I/O).
template <typename MemoryT, typename HandlerT>
template <uint32_t dispatch_case, bool quiet, bool registers>
bool Executor<MemoryT, HandlerT>::single_data_transfer_in_window(uint32_t instruction) {
	using Form = SingleTransferForm<dispatch_case>;
	constexpr bool reads_registers = registers && Form::load && requires(uint32_t word) {
		memory_.read_register(0, word, false);
	};
	if constexpr(Form::user_form) {
		return false;
	} else if constexpr(!requires(uint32_t word) { memory_.read_in_window(0, word, false); } && !reads_registers) {
		return false;
	} else {
		const uint32_t rn = (instruction >> 16) & 0xf;
		const uint32_t rd = (instruction >> 12) & 0xf;
		if(rn == 15 || rd == 15) return false;

		const uint32_t base = registers_.active[rn];
		const uint32_t moved_base = transfer_moved_base<dispatch_case>(instruction, base);
		const uint32_t address = Form::pre_indexed ? moved_base : base;

		// (A window lies below the address limit, so an address inside one raises no exception.)
		const bool trans = registers_.mode == Mode::User;
		if constexpr(Form::load) {
			uint32_t value;
			if(!load_in_window<Form::byte, reads_registers>(address, trans, value)) return false;
			registers_.active[rd] = value;
			if constexpr(Form::write_back) {
				if(rd != rn) registers_.active[rn] = moved_base;
			}
		} else {
			const uint32_t value = registers_.active[rd];
			if constexpr(Form::byte) {
				if(!memory_.template write_in_window<uint8_t, quiet>(address, uint8_t(value), trans)) return false;
			} else {
				if(!memory_.template write_in_window<uint32_t, quiet>(address, value, trans)) return false;
			}
			if constexpr(Form::write_back) registers_.active[rn] = moved_base;
		}
		return true;
	}
}

// The routine: the short cut where it can (it touches nothing on the way, so the routine keeps no
// registers of its own for it), else the whole way.
template <typename MemoryT, typename HandlerT>
template <uint32_t dispatch_case>
void Executor<MemoryT, HandlerT>::perform_single_data_transfer(uint32_t instruction) {
	if(single_data_transfer_in_window<dispatch_case, true, true>(instruction)) return;
	single_data_transfer<dispatch_case>(instruction);
}

template <typename MemoryT, typename HandlerT>
template <uint32_t dispatch_case>
void Executor<MemoryT, HandlerT>::single_data_transfer(uint32_t instruction) {
	using Form = SingleTransferForm<dispatch_case>;
	constexpr bool byte = Form::byte;
	constexpr bool load = Form::load;
	constexpr bool user_form = Form::user_form;
	constexpr bool write_back = Form::write_back;

	const uint32_t rn = (instruction >> 16) & 0xf;
	const uint32_t rd = (instruction >> 12) & 0xf;

	// The offset is worked out before anything moves, so a load into Rm does not change the write-back.
	const uint32_t base = rn == 15 ? registers_.pc(4) : registers_.active[rn];
	const uint32_t moved_base = transfer_moved_base<dispatch_case>(instruction, base);
	const uint32_t address = Form::pre_indexed ? moved_base : base;

	// A base of R15 always lies within the 26 bits, so only a computed address can fail this test;
	// the address written back after a post-indexed access is never tested.
	if(address > AddressLimit) {
		exception<Exception::Address>();
		return;
	}

	const bool trans = user_form || registers_.mode == Mode::User;
	if constexpr(load) {
		uint32_t value = 0;
		bool accepted;
		if constexpr(byte) {
			// (Not through the data window: byte loads are how programs poll I/O, which has none.)
			uint8_t read = 0;
			accepted = memory_.read(address, read, trans);
			value = read;
		} else {
			// The aligned word comes back rotated so that the addressed byte is in bits 7..0.
			accepted = read_data(address, value, trans);
			value = std::rotr(value, int((address & 3) * 8));
		}
		if(!accepted) {
			exception<Exception::DataAbort>();
			return;
		}

		if(rd == 15) {
			set_pc(value);
		} else {
			registers_.active[rd] = value;
		}

		// A load into the base keeps the loaded value: there is no write-back.
		if(rd == rn) return;
	} else {
		const uint32_t value = rd == 15 ? registers_.pc_status(8) : registers_.active[rd];
		bool accepted;
		if constexpr(byte) {
			accepted = write_data(address, uint8_t(value), trans);
		} else {
			accepted = write_data(address, value, trans);
		}
		if(!accepted) {
			exception<Exception::DataAbort>();
			return;
		}
	}

	if constexpr(write_back) {
		if(rn == 15) {
			set_pc(moved_base);
		} else {
			registers_.active[rn] = moved_base;
		}
	}
}

// LDM and STM. The register list is resolved first into at most sixteen word references, in register
// order, which the transfers then walk in ascending address order whatever the direction:
//
//	mode	lowest address	final base
//	DA	b - 4n + 4	b - 4n
//	IA	b		b + 4n
//	DB	b - 4n		b - 4n
//	IB	b + 4		b + 4n
//
// S with a store, or with a load that leaves R15 out, reaches User's R8..R14 from a privileged mode;
// with a load that takes R15 it loads the status too. Only the lowest address is tested against the
// 26-bit limit. Write-back happens before the transfers, and a failure leaves the partial results that
// a restarting abort handler relies on: a load undoes the register it loaded just before the failure
// and puts the base back, and every remaining address is still accessed.
//
// The short cut takes the commonest case: no S, neither R15 as the base nor in the list, and every word
// plain memory that the access may use, through the memory's block window (`in_window`) or its `block`.
// Nothing can fail, so the words move directly and write-back can follow. It does nothing and answers
// false for every other case; where `quiet` it also leaves alone a store that would have to tell the
// I/O side.
template <typename MemoryT, typename HandlerT>
template <uint32_t dispatch_case, bool in_window, bool quiet>
bool Executor<MemoryT, HandlerT>::block_data_transfer_in_memory(uint32_t instruction) {
	constexpr bool pre_indexed = dispatch_case & 0x10;
	constexpr bool increment = dispatch_case & 0x08;
	constexpr bool s_bit = dispatch_case & 0x04;
	constexpr bool write_back = dispatch_case & 0x02;
	constexpr bool load = dispatch_case & 0x01;

	if constexpr(s_bit) {
		return false;
	} else if constexpr(in_window && !requires { memory_.template block_in_window<true>(0, 0, false); }) {
		return false;
	} else if constexpr(!in_window && !requires { memory_.template block<true>(0, 0, false); }) {
		return false;
	} else {
		// (An empty list, like R15 in it, takes the whole way.)
		const uint32_t rn = (instruction >> 16) & 0xf;
		const uint32_t list = instruction & 0xffff;
		if(list - 1 >= 0x7fff || rn == 15) return false;

		const bool trans = registers_.mode == Mode::User;
		const uint32_t base = registers_.active[rn];
		const uint32_t span = register_count(list) * 4;
		const uint32_t lowest =
		    increment ? (pre_indexed ? base + 4 : base) : (pre_indexed ? base - span : base - span + 4);
		const uint32_t final_base = increment ? base + span : base - span;
		uint8_t *host;
		if constexpr(in_window) {
			host = memory_.template block_in_window<!load, quiet>(lowest, span, trans);
		} else {
			host = lowest <= AddressLimit ? memory_.template block<!load>(lowest, span, trans) : nullptr;
		}
		if(!host) return false;

		const bool base_listed = (list >> rn) & 1;
		uint8_t *word = host;
		for(uint32_t remaining = list; remaining; remaining &= remaining - 1, word += 4) {
			uint32_t &reg = registers_.active[std::countr_zero(remaining)];
			if constexpr(load) {
				std::memcpy(&reg, word, sizeof(uint32_t));
			} else {
				std::memcpy(word, &reg, sizeof(uint32_t));
			}
		}
		if constexpr(write_back) {
			if constexpr(load) {
				// A load whose list holds the base leaves the loaded value there.
				if(!base_listed) registers_.active[rn] = final_base;
			} else {
				// Write-back comes before the transfers, so a base listed after the first register
				// stores its written-back value.
				if(base_listed && (list & ((1u << rn) - 1))) {
					std::memcpy(host + register_count(list & ((1u << rn) - 1)) * 4, &final_base, sizeof(uint32_t));
				}
				registers_.active[rn] = final_base;
			}
		}
		return true;
	}
}

template <typename MemoryT, typename HandlerT>
template <uint32_t dispatch_case>
void Executor<MemoryT, HandlerT>::perform_block_data_transfer(uint32_t instruction) {
	if(block_data_transfer_in_memory<dispatch_case, true, false>(instruction)) return;
	if(block_data_transfer_in_memory<dispatch_case, false, false>(instruction)) return;
	block_data_transfer<dispatch_case>(instruction);
}

template <typename MemoryT, typename HandlerT>
template <uint32_t dispatch_case>
void Executor<MemoryT, HandlerT>::block_data_transfer(uint32_t instruction) {
	constexpr bool pre_indexed = dispatch_case & 0x10;
	constexpr bool increment = dispatch_case & 0x08;
	constexpr bool s_bit = dispatch_case & 0x04;
	constexpr bool write_back = dispatch_case & 0x02;
	constexpr bool load = dispatch_case & 0x01;

	const uint32_t rn = (instruction >> 16) & 0xf;
	const uint32_t list = instruction & 0xffff;
	const Mode mode = registers_.mode;
	const bool trans = mode == Mode::User;

	// R15 as the base carries its status bits into the address, so with I set it is out of range.
	const uint32_t base = rn == 15 ? registers_.pc_status(4) : registers_.active[rn];

	// Where each listed register lives. R15 travels through one word: for a store the instruction's
	// address + 12 with the status; for a load whatever is loaded. With S, except in a load of R15,
	// the registers above R7 that the mode banks are User's.
	uint32_t pc_word = !load && (list & 0x8000) ? registers_.pc_status(8) : 0;
	bool user_bank = false;
	if constexpr(s_bit) user_bank = mode != Mode::User && !(load && (list & 0x8000));
	const auto entry = [&](uint32_t reg) -> uint32_t * {
		if(reg == 15) return &pc_word;
		if constexpr(s_bit) {
			if(user_bank && reg >= 8 && (reg >= 13 || mode == Mode::FIQ)) return &registers_.user_registers[reg - 8];
		}
		return &registers_.active[reg];
	};

	const uint32_t span = register_count(list) * 4;
	uint32_t lowest, final_base;
	if constexpr(increment) {
		lowest = pre_indexed ? base + 4 : base;
		final_base = base + span;
	} else {
		lowest = pre_indexed ? base - span : base - span + 4;
		final_base = base - span;
	}
	const bool address_exception = lowest > AddressLimit;

	// Write-back comes first. A load whose list holds the base's own word leaves the loaded value there.
	uint32_t *const base_word = &registers_.active[rn];
	const bool base_listed = (list >> rn) & 1 && entry(rn) == base_word;
	bool wrote_back = false;
	if constexpr(write_back) {
		if(rn != 15 && !(load && base_listed)) {
			*base_word = final_base;
			wrote_back = true;
		}
	}

	// Where every word is plain memory that the access may use, nothing can fail on the way, and the
	// words move directly.
	uint8_t *host = nullptr;
	if constexpr(requires { memory_.template block<true>(lowest, span, trans); }) {
		if(!address_exception) host = memory_.template block<!load>(lowest, span, trans);
	}

	bool failed = false;
	uint32_t address = lowest;
	uint32_t scratch = 0;
	if(host) {
		if constexpr(!load) {
			const bool base_first = base_listed && uint32_t(std::countr_zero(list)) == rn;
			for(uint32_t remaining = list; remaining; remaining &= remaining - 1, host += 4) {
				const uint32_t reg = uint32_t(std::countr_zero(remaining));
				const uint32_t value = base_first && reg == rn ? base : *entry(reg);
				std::memcpy(host, &value, sizeof(value));
			}
		} else {
			for(uint32_t remaining = list; remaining; remaining &= remaining - 1, host += 4)
				std::memcpy(entry(uint32_t(std::countr_zero(remaining))), host, sizeof(uint32_t));
		}
	} else if constexpr(!load) {
		// A base that comes first in the list stores its value from before the write-back; anywhere
		// else it stores the written-back value.
		const bool base_first = base_listed && uint32_t(std::countr_zero(list)) == rn;
		for(uint32_t remaining = list; remaining; remaining &= remaining - 1, address += 4) {
			const uint32_t reg = uint32_t(std::countr_zero(remaining));
			const uint32_t value = base_first && reg == rn ? base : *entry(reg);
			if(address_exception) {
				// Out of range nothing is written, but every address is still read.
				memory_.template read<uint32_t>(address, scratch, trans);
			} else if(!memory_.template write<uint32_t>(address, value, trans)) {
				failed = true;
			}
		}
	} else {
		uint32_t *previous = nullptr;
		uint32_t previous_value = 0;
		for(uint32_t remaining = list; remaining; remaining &= remaining - 1, address += 4) {
			if(failed) {
				memory_.template read<uint32_t>(address, scratch, trans);
				continue;
			}

			uint32_t *const target = entry(uint32_t(std::countr_zero(remaining)));
			const uint32_t value = *target;
			if(memory_.template read<uint32_t>(address, *target, trans)) {
				previous = target;
				previous_value = value;
				continue;
			}

			// The register loaded just before the failure gets its old value back, and the base the
			// value it would have had without the instruction, bar the write-back.
			failed = true;
			if(previous) *previous = previous_value;
			if(rn != 15) *base_word = wrote_back ? final_base : base;
		}
	}

	if(address_exception) {
		exception<Exception::Address>();
	} else if(failed) {
		exception<Exception::DataAbort>();
	} else if constexpr(load) {
		if(list & 0x8000) {
			// The status write refetches the pipeline, with the new mode's privilege.
			if constexpr(s_bit) {
				registers_.active[15] = pc_word & ProgramCounterMask;
				set_status(pc_word);
			} else {
				set_pc(pc_word);
			}
		}
	}
}

} // namespace InstructionSet::ARM
