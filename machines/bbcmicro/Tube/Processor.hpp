#pragma once

// The second processors behind the Tube. Each is a computer of its own, 64 KB of RAM and a boot ROM, whose
// only link to the host is the parasite side of the Tube ULA; the host runs it from inside its own bus
// accesses, so the two stay in lock-step without a scheduler. Every form offers
//
//     void run_for(int host_cycles);  // catch up with the end of a host access of that many 2 MHz cycles
//     void set_irq(bool), set_nmi(bool), set_reset(bool);  // levels driven by the ULA
//     void set_rom(const std::vector<uint8_t> &);          // the boot ROM, cut or zero-padded to its size
//
// and asserting reset makes the boot ROM visible again.

#include "analyser/static/bbcmicro/Target.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Acorn::Tube {

using TubeProcessor = Analyser::Static::Acorn::BBCMicroTarget::TubeProcessor;

template <typename ULAT, TubeProcessor> class Processor;

// What both second processors share: their memory, and the three inputs the ULA drives, passed to the core
// that `Derived::core()` answers.
template <typename Derived, size_t rom_size> class Parasite {
public:
	static constexpr size_t ROMSize = rom_size;

	void set_irq(bool level) { derived().core().set_irq_input(level); }
	void set_nmi(bool level) { derived().core().set_nmi_input(level); }
	void set_reset(bool level) {
		derived().core().set_reset_input(level);
		if(level) rom_visible_ = true;
	}

	void set_rom(const std::vector<uint8_t> &image) {
		rom_.fill(0);
		std::copy_n(image.begin(), std::min(image.size(), rom_.size()), rom_.begin());
	}

	// Inspection, for tests and debugging.
	bool rom_visible() const { return rom_visible_; }
	const std::array<uint8_t, 65536> &ram() const { return ram_; }
	std::array<uint8_t, 65536> &ram() { return ram_; }

protected:
	std::array<uint8_t, rom_size> rom_{};
	std::array<uint8_t, 65536> ram_{}; // Nothing sets it at power-on; zeroes stand in.
	bool rom_visible_ = true;

private:
	Derived &derived() { return static_cast<Derived &>(*this); }
};

} // namespace Acorn::Tube

#include "machines/bbcmicro/Tube/Processor65C02.hpp"
#include "machines/bbcmicro/Tube/ProcessorZ80.hpp"
