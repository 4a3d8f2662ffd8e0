#pragma once

#include "activity/Observer.hpp"
#include "components/1770/WD1770.hpp"
#include "storage/disk/Disk.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// The ST's floppy subsystem: a WD1772 with two double-sided drives, and the DMA chip between it and RAM
// (a 24-bit address counter, a byte counter loaded in sectors and a FIFO of two 16-byte buffers).
//
// Registers, by word address (bus address >> 1) & 7:
//	2 0xFF8604  with mode bit 4: the sector count; else with bit 3: the hard-disk interface (absent,
//	            reads 0xffff); else the WD1772 register that mode bits 2..1 select
//	3 0xFF8606  read: status, bit 0 no error, bit 1 count not zero, bit 2 the WD1772's DRQ;
//	            write: mode, bit 7 services the WD1772's data requests, bit 8 the direction (set: RAM to
//	            disk); flipping bit 8 resets the count and the FIFO
//	4..6 0xFF8609/B/D  the address, high to low; the low byte's bit 0 is always 0
//
// The address is a ripple counter: a write that takes the top bit of the low or middle byte from 1 to 0
// counts the byte above it up by one, so software that writes low, middle, high gets what it wrote.
//
// Delegate contract: `dma_controller_did_change_output` is called, from inside whichever call caused it
// (a register access, `run_for`, `transfer`), when the interrupt output changes and when the bus request
// rises or falls. While the bus request is up the owner calls `transfer` at once, which moves a whole
// 16-byte buffer between the FIFO and RAM with no processor bus time:
//	- disk to RAM: a buffer is full; its bytes become 8 words at the address, which moves on 16;
//	- RAM to disk: a buffer is empty and the count still wants bytes; 8 words are read from the address
//	  into it. Each data request of the WD1772 then takes the next byte from the FIFO into the
//	  controller's data register.
// Words beyond the end of RAM are dropped (reads of them give 0xff); the address moves on regardless.
namespace Atari::ST {

class DMAController : public WD::WD1770::Delegate, public ClockingHint::Source, public ClockingHint::Observer {
public:
	DMAController();

	uint16_t read(int word_address);
	void write(int word_address, uint16_t value);

	// Runs the WD1772 (8 MHz) by the machine's cycles, carrying an odd half-cycle.
	void run_for(HalfCycles duration);

	// The drive selection from the sound chip's port A: the lowest selected drive wins; the side goes to
	// both drives.
	void set_floppy_drive_selection(bool drive_a, bool drive_b, bool side);
	void set_floppy_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, size_t drive);
	// Registers the drives as "Internal" and "External", each with a motor LED.
	static constexpr const char *DriveNames[2] = {"Internal", "External"};
	void set_activity_observer(Activity::Observer *observer);

	bool get_interrupt_line() const { return interrupt_line_; }
	bool get_bus_request_line() const { return bus_request_line_; }

	class Delegate {
	public:
		virtual void dma_controller_did_change_output(DMAController *controller) = 0;

	protected:
		~Delegate() = default;
	};
	void set_delegate(Delegate *delegate) { delegate_ = delegate; }

	// Serves the bus request: one or two buffers between the FIFO and `ram` (`word_count` words).
	void transfer(uint16_t *ram, size_t word_count);

	// The most half-cycles that one `run_for` can cover with no output changing and nothing happening
	// that runs of a bus cycle each would time differently (WD1770::get_quiet_cycles, with the carried
	// half-cycle): a machine that must clock the controller in real time may owe it that much, then run
	// it. Anything done to the controller other than running it may shorten this.
	int64_t get_quiet_half_cycles() const;

	// Just in time while the controller and drives are idle, real time otherwise; never none.
	ClockingHint::Preference get_clocking_preference() const override;

	// Inspection, for tests.
	uint32_t address() const { return address_; }
	const WD::WD1770 &controller() const { return fdc_; }

private:
	class WD1772 : public WD::WD1770 {
	public:
		// The ST's drives are double density only.
		WD1772() : WD::WD1770(P1772) { set_is_double_density(true); }

	protected:
		// The motor line reaches both drives, selected or not.
		void set_motor_on(bool motor_on) override;
	};

	void wd1770_did_change_output(WD::WD1770 *) override;
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference) override {
		notify_clocking_observer();
	}

	bool writes_to_disk() const { return mode_ & 0x100; }
	void set_bus_request(bool request);
	// In the RAM-to-disk direction: asks for a fill while a buffer is empty and the count wants more
	// than the FIFO holds.
	void update_write_request();
	int bytes_held() const;

	WD1772 fdc_;
	Delegate *delegate_ = nullptr;

	uint16_t mode_ = 0;
	bool interrupt_line_ = false;
	bool bus_request_line_ = false;

	struct Buffer {
		std::array<uint8_t, 16> bytes{};
		bool full = false;
	};
	std::array<Buffer, 2> fifo_{};
	int active_buffer_ = 0;   // the one being filled (from disk) or emptied (to disk)
	int buffer_position_ = 0; // 0..16
	bool error_ = false;

	uint32_t address_ = 0;
	int32_t byte_count_ = 0;
	int64_t half_cycle_carry_ = 0;
};

} // namespace Atari::ST
