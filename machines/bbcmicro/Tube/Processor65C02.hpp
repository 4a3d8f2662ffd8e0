#pragma once

// The 65C02 second processor: a WDC 65C02 at 3 MHz with 64 KB of RAM and a 2 KB boot ROM over the top of
// memory. The ROM overlays reads of 0xF800 to 0xFFFF until the processor first touches the Tube registers
// at 0xFEF8 to 0xFEFF (read or write, an opcode fetch included); writes always reach the RAM beneath, so the
// boot code can copy itself down before it lets go of the ROM. There are no wait states.

#include "machines/bbcmicro/Tube/Processor.hpp"

#include "processors/6502/Mk2/MOS6502Mk2.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"

#include <cstdint>
#include <type_traits>

namespace Acorn::Tube {

template <typename ULAT>
class Processor<ULAT, TubeProcessor::WDC65C02> : public Parasite<Processor<ULAT, TubeProcessor::WDC65C02>, 2048> {
public:
	explicit Processor(ULAT &ula) : ula_(ula) {}

	// Three 65C02 cycles per two host cycles, the odd half carried to the next access. The core may stop
	// before any bus cycle, so a slice can end inside an instruction and the next one carries on.
	void run_for(int host_cycles) {
		const int64_t total = 3 * int64_t(host_cycles) + carry_;
		carry_ = total & 1;
		core_.run_for(Cycles(total >> 1));
	}

	// MARK: - The bus, one instance per kind of cycle and address.

	template <CPU::MOS6502Mk2::BusOperation operation, typename AddressT>
	VYBRM_HOT_INLINE Cycles perform(const AddressT address, CPU::MOS6502Mk2::data_t<operation> value) {
		using namespace Bus::Address;
		++cycle_count_;
		constexpr bool is_read = CPU::MOS6502Mk2::access_type(operation) == Bus::Data::AccessType::Read;

		if constexpr(std::is_same_v<AddressT, PageZero> || std::is_same_v<AddressT, PageOne>) {
			// The zero page and the stack never meet the ROM or the Tube.
			if constexpr(is_read) {
				value = ram_[uint16_t(address)];
			} else {
				ram_[uint16_t(address)] = value;
			}
		} else {
			const uint16_t a = uint16_t(address);
			if constexpr(!std::is_same_v<AddressT, VectorPage>) {
				if((a & 0xfff8) == 0xfef8) {
					rom_visible_ = false;
					if constexpr(is_read) {
						value = ula_.parasite_read(a);
					} else {
						ula_.parasite_write(a, value);
					}
					return Cycles(1);
				}
			}
			if constexpr(is_read) {
				value = (rom_visible_ && a >= 0xf800) ? rom_[a - 0xf800] : ram_[a];
			} else {
				// Including the idle cycles of STP and WAI, which write 0xFF to 0xFFFF.
				ram_[a] = value;
			}
		}
		return Cycles(1);
	}

	// MARK: - Inspection, for tests and debugging.

	auto &core() { return core_; }
	int64_t carry() const { return carry_; }
	uint64_t cycle_count() const { return cycle_count_; }

private:
	using Parasite<Processor, 2048>::rom_;
	using Parasite<Processor, 2048>::ram_;
	using Parasite<Processor, 2048>::rom_visible_;

	int64_t carry_ = 0;
	CPU::MOS6502Mk2::Processor<CPU::MOS6502Mk2::Model::WDC65C02, Processor, CPU::MOS6502Mk2::PausePrecision::AnyCycle>
	    core_{*this};
	uint64_t cycle_count_ = 0;
	ULAT &ula_;
};

} // namespace Acorn::Tube
