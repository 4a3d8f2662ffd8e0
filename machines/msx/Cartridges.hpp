#pragma once

// The bank-switching hardware of MSX ROM cartridges. Each mapper decodes writes into its slot as bank
// registers and pages the chosen 8 KB or 16 KB bank of the image into a window; bank numbers are the
// whole byte written and wrap round the image. The mappers keep no bank state of their own: the
// selections live in the slot's page pointers.
//
// Each also scores the writes made by the cartridge's own code (never the BIOS's) against its
// register map, so that the machine can tell whether the mapper it guessed fits the cartridge.

#include "components/KonamiSCC/SCC.hpp"
#include "machines/msx/MemorySlots.hpp"

namespace MSX::Cartridge {

namespace Detail {

// How a write scores: a hit at the address a mapper's own software uses, an equivocal result elsewhere
// in a register range, a miss outside every range.
enum class Score { Hit, Equivocal, Miss };

inline void count(Analyser::Dynamic::ConfidenceCounter &counter, Score score, bool pc_is_outside_bios) {
	if(!pc_is_outside_bios) return;
	switch(score) {
	case Score::Hit:
		counter.add_hit();
		break;
	case Score::Equivocal:
		counter.add_equivocal();
		break;
	case Score::Miss:
		counter.add_miss();
		break;
	}
}

} // namespace Detail

// Three 8 KB registers at 0x6000, 0x8000 and 0xA000, each switching the window it sits in; the page at
// 0x4000 stays as inserted.
class KonamiROMSlotHandler final : public MemorySlotHandler {
public:
	explicit KonamiROMSlotHandler(MemorySlot &slot) : slot_(slot) {}

	void write(uint16_t address, uint8_t value, bool pc_is_outside_bios) override {
		using Detail::Score;
		if(address < 0x6000 || address >= 0xc000) {
			Detail::count(confidence_counter, Score::Miss, pc_is_outside_bios);
			return;
		}
		const uint16_t window = address & 0xe000;
		Detail::count(confidence_counter, address == window ? Score::Hit : Score::Equivocal, pc_is_outside_bios);
		slot_.map(size_t(value) * 0x2000, window, 0x2000);
	}

	std::string type_description() const override { return "K"; }

private:
	MemorySlot &slot_;
};

// Four 8 KB registers at 0x5000, 0x7000, 0x9000 and 0xB000 (2 KB ranges); a bank number whose low six
// bits are all set at 0x9000 replaces the window 0x8000–0x9FFF with the SCC, whose registers and
// waveforms answer at 0x9800–0x9FFF.
class KonamiWithSCCROMSlotHandler final : public MemorySlotHandler {
public:
	KonamiWithSCCROMSlotHandler(MemorySlot &slot, Konami::SCC &scc) : slot_(slot), scc_(scc) {}

	void write(uint16_t address, uint8_t value, bool pc_is_outside_bios) override {
		using Detail::Score;
		const uint16_t range = address & 0xf800;
		switch(range) {
		case 0x5000:
		case 0x7000:
		case 0xb000:
			Detail::count(confidence_counter, address == range ? Score::Hit : Score::Equivocal, pc_is_outside_bios);
			slot_.map(size_t(value) * 0x2000, uint16_t(range - 0x1000), 0x2000);
			return;
		case 0x9000:
			Detail::count(confidence_counter, address == range ? Score::Hit : Score::Equivocal, pc_is_outside_bios);
			if((value & 0x3f) == 0x3f) {
				scc_is_enabled_ = true;
				slot_.unmap(0x8000, 0x2000);
			} else {
				scc_is_enabled_ = false;
				slot_.map(size_t(value) * 0x2000, 0x8000, 0x2000);
			}
			return;
		case 0x9800:
			if(scc_is_enabled_) {
				Detail::count(confidence_counter, Score::Hit, pc_is_outside_bios);
				scc_.write(address, value);
				return;
			}
			break;
		default:
			break;
		}
		Detail::count(confidence_counter, Score::Miss, pc_is_outside_bios);
	}

	uint8_t read(uint16_t address) override {
		// Reads are scored whoever makes them.
		if((address & 0xf800) == 0x9800 && scc_is_enabled_) {
			confidence_counter.add_hit();
			return scc_.read(address);
		}
		confidence_counter.add_miss();
		return 0xff;
	}

	std::string type_description() const override { return "KSCC"; }

private:
	MemorySlot &slot_;
	Konami::SCC &scc_;
	bool scc_is_enabled_ = false;
};

// Four 8 KB registers in 2 KB ranges from 0x6000, for the windows 0x4000, 0x6000, 0x8000 and 0xA000.
class ASCII8kbROMSlotHandler final : public MemorySlotHandler {
public:
	explicit ASCII8kbROMSlotHandler(MemorySlot &slot) : slot_(slot) {}

	void write(uint16_t address, uint8_t value, bool pc_is_outside_bios) override {
		using Detail::Score;
		if(address < 0x6000 || address >= 0x8000) {
			Detail::count(confidence_counter, Score::Miss, pc_is_outside_bios);
			return;
		}
		const uint16_t range = address & 0xf800;
		const bool hit = address == range || address == (range | 0xff);
		Detail::count(confidence_counter, hit ? Score::Hit : Score::Equivocal, pc_is_outside_bios);
		slot_.map(size_t(value) * 0x2000, uint16_t(0x4000 + ((range - 0x6000) << 2)), 0x2000);
	}

	std::string type_description() const override { return "A8"; }

private:
	MemorySlot &slot_;
};

// Two 16 KB registers, at 0x6000–0x67FF for 0x4000–0x7FFF and at 0x7000–0x77FF for 0x8000–0xBFFF.
class ASCII16kbROMSlotHandler final : public MemorySlotHandler {
public:
	explicit ASCII16kbROMSlotHandler(MemorySlot &slot) : slot_(slot) {}

	void write(uint16_t address, uint8_t value, bool pc_is_outside_bios) override {
		using Detail::Score;
		switch(address & 0xf800) {
		case 0x6000:
			Detail::count(confidence_counter, address == 0x6000 ? Score::Hit : Score::Equivocal, pc_is_outside_bios);
			slot_.map(size_t(value) * 0x4000, 0x4000, 0x4000);
			return;
		case 0x7000:
			Detail::count(confidence_counter, address == 0x7000 || address == 0x77ff ? Score::Hit : Score::Equivocal,
			              pc_is_outside_bios);
			slot_.map(size_t(value) * 0x4000, 0x8000, 0x4000);
			return;
		default:
			Detail::count(confidence_counter, Score::Miss, pc_is_outside_bios);
			return;
		}
	}

	std::string type_description() const override { return "A16"; }

private:
	MemorySlot &slot_;
};

} // namespace MSX::Cartridge
