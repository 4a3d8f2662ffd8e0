#pragma once

#include <array>
#include <cstdint>

namespace PCCompatible {

// The CMOS clock at ports 0x70 and 0x71, in the MC146818's register layout: the time registers show
// the host's local time at the moment of each read (Storage::LocalTime, so tests can fix it), in BCD
// unless status B bit 2 asks for binary and in 12-hour form unless status B bit 1 asks for 24. It has no
// running clock of its own, no alarm, no periodic interrupt and no update cycle; the time cannot be set.
// Its 50 bytes of RAM start at zero and are not kept.
class RTC {
public:
	void select(uint8_t value) { selected_ = value & 0x7f; }
	void write(uint8_t value);
	uint8_t read() const;

private:
	uint8_t selected_ = 0;
	uint8_t status_a_ = 0;
	uint8_t status_b_ = 2;
	std::array<uint8_t, 50> ram_{};
};

} // namespace PCCompatible
