#pragma once

// The Apple II's memory soft switches: the language card of every model and the IIe's auxiliary
// memory and internal ROM switches. Each record keeps its switches and asks its machine to re-page
// only the region whose mapping has really changed.
//
// `Machine` offers set_language_card_paging, set_zero_page_paging, set_main_paging and
// set_card_paging (see ConcreteMachine.hpp), and `Machine::IsIIe`.
//
// Language card, $C080..$C08F (A3 picks the bank, A0 and A1 read and write):
//
//   bank 2  bank 1   reads of $D000..$FFFF   writes to $D000..$FFFF
//   $C080   $C088    RAM                      inhibited
//   $C081   $C089    ROM                      enabled by the second of two reads in a row
//   $C082   $C08A    ROM                      inhibited
//   $C083   $C08B    RAM                      enabled by the second of two reads in a row
//   (and again at $C084..$C087, $C08C..$C08F)
//
// IIe switches, written at $C000..$C00B (even address off, odd on): 80STORE, RAMRD, RAMWRT,
// INTCXROM, ALTZP, SLOTC3ROM; and PAGE2 and HIRES at $C054..$C057, which with 80STORE choose the
// bank of the display pages. INTC8ROM is a latch: any access to the internal $C3 page while it is
// mapped sets it, showing the internal ROM at $C800..$CFFF, and any access to $CFFF clears it.

#include <cstdint>

namespace Apple::II {

template <typename Machine> class LanguageCardSwitches {
public:
	struct State {
		bool bank2 = true;          // $D000..$DFFF: bank 2 rather than bank 1.
		bool read = false;          // $D000..$FFFF read RAM rather than ROM.
		bool write_inhibit = false; // Writes to $D000..$FFFF are discarded.
		bool pre_write = false;     // The last access to $C080..$C08F was a read of an odd address.
	};

	explicit LanguageCardSwitches(Machine &machine) : machine_(machine) {}

	// Any read or write of $C080..$C08F.
	void access(uint16_t address, bool is_read) {
		const State previous = state_;
		const bool odd = address & 1;
		state_.bank2 = !(address & 8);
		state_.read = odd == bool(address & 2);
		if(!odd) {
			state_.write_inhibit = true;
		} else if(is_read && previous.pre_write) {
			state_.write_inhibit = false;
		}
		state_.pre_write = odd && is_read;

		if(previous.bank2 != state_.bank2 || previous.read != state_.read ||
		   previous.write_inhibit != state_.write_inhibit) {
			machine_.set_language_card_paging();
		}
	}

	const State &state() const { return state_; }

private:
	Machine &machine_;
	State state_;
};

template <typename Machine> class AuxiliaryMemorySwitches {
public:
	struct SwitchState {
		bool read_auxiliary_memory = false;  // RAMRD
		bool write_auxiliary_memory = false; // RAMWRT
		bool internal_CX_rom = false;        // INTCXROM
		bool slot_C3_rom = false;            // SLOTC3ROM
		bool internal_C8_rom = false;        // INTC8ROM
		bool store_80 = false;               // 80STORE
		bool alternative_zero_page = false;  // ALTZP
		bool video_page_2 = false;           // PAGE2
		bool high_resolution = false;        // HIRES
	};

	// Which bank each part of $0200..$BFFF uses: auxiliary when true.
	struct MainState {
		struct ReadWrite {
			bool read = false, write = false;
			bool operator==(const ReadWrite &) const = default;
		};
		ReadWrite base;            // $0200..$03FF, $0800..$1FFF, $4000..$BFFF
		ReadWrite text;            // $0400..$07FF
		ReadWrite high_resolution; // $2000..$3FFF
		bool operator==(const MainState &) const = default;
	};

	// Which parts of $C100..$CFFF show the internal ROM rather than the slots.
	struct CardState {
		bool region_C1_C2 = false;
		bool region_C3 = false;
		bool region_C4_C7 = false;
		bool region_C8_CF = false;
		bool operator==(const CardState &) const = default;
	};

	explicit AuxiliaryMemorySwitches(Machine &machine) : machine_(machine) {}

	// Reacts to writes of $C000..$C00B, to any access of $C054..$C057 and of $C300..$CFFF.
	void access(uint16_t address, bool is_read) {
		if(address >= 0xc300 && address <= 0xcfff) {
			switches_.internal_C8_rom =
			    address != 0xcfff && (switches_.internal_C8_rom || (address <= 0xc3ff && !switches_.slot_C3_rom));
			update_card_state();
			return;
		}

		const bool a0 = address & 1;
		switch(address) {
		case 0xc000:
		case 0xc001:
			if(is_read) return;
			switches_.store_80 = a0;
			update_main_state();
			break;
		case 0xc002:
		case 0xc003:
			if(is_read) return;
			switches_.read_auxiliary_memory = a0;
			update_main_state();
			break;
		case 0xc004:
		case 0xc005:
			if(is_read) return;
			switches_.write_auxiliary_memory = a0;
			update_main_state();
			break;
		case 0xc006:
		case 0xc007:
			if(is_read) return;
			switches_.internal_CX_rom = a0;
			update_card_state();
			break;
		case 0xc008:
		case 0xc009:
			if(is_read || a0 == switches_.alternative_zero_page) return;
			switches_.alternative_zero_page = a0;
			machine_.set_zero_page_paging();
			break;
		case 0xc00a:
		case 0xc00b:
			if(is_read) return;
			switches_.slot_C3_rom = a0;
			update_card_state();
			break;
		case 0xc054:
		case 0xc055:
			switches_.video_page_2 = a0;
			update_main_state();
			break;
		case 0xc056:
		case 0xc057:
			switches_.high_resolution = a0;
			update_main_state();
			break;
		default:
			break;
		}
	}

	// The RESET key's release: every switch to its power-on state.
	void reset() {
		switches_ = SwitchState();
		const MainState previous = main_state_;
		main_state_ = MainState();
		if(!(previous == main_state_)) machine_.set_main_paging();
		machine_.set_zero_page_paging();
		if constexpr(Machine::IsIIe) update_card_state();
	}

	const SwitchState &switches() const { return switches_; }
	const MainState &main_state() const { return main_state_; }
	const CardState &card_state() const { return card_state_; }

private:
	void update_main_state() {
		const MainState previous = main_state_;
		main_state_.base = {switches_.read_auxiliary_memory, switches_.write_auxiliary_memory};
		if(switches_.store_80) {
			// 80STORE: PAGE2 banks the text page, and with HIRES the high-resolution page too.
			const typename MainState::ReadWrite page{switches_.video_page_2, switches_.video_page_2};
			main_state_.text = page;
			main_state_.high_resolution = switches_.high_resolution ? page : main_state_.base;
		} else {
			main_state_.text = main_state_.high_resolution = main_state_.base;
		}
		if(!(previous == main_state_)) machine_.set_main_paging();
	}

	void update_card_state() {
		const CardState previous = card_state_;
		card_state_.region_C1_C2 = card_state_.region_C4_C7 = switches_.internal_CX_rom;
		card_state_.region_C3 = switches_.internal_CX_rom || !switches_.slot_C3_rom;
		card_state_.region_C8_CF = switches_.internal_CX_rom || switches_.internal_C8_rom;
		if(!(previous == card_state_)) machine_.set_card_paging();
	}

	Machine &machine_;
	SwitchState switches_;
	MainState main_state_;
	CardState card_state_;
};

} // namespace Apple::II
