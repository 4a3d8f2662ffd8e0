#pragma once

// The Archimedes' I/O controller: three interrupt registers (IRQ A, IRQ B, FIQ: status, request =
// status AND mask, mask), the control port (the I2C lines to the CMOS RAM, floppy ready, vertical
// flyback), four 16-bit timers counting at 2 MHz, and the serial link to the keyboard, clocked by
// timer 3. The memory controller hands it every privileged access to 0x3000000..0x33FFFFF.
//
// Registers, bank 0 (address bits 18..16 = 0), by address AND 0x7C. A word access carries the byte in
// bits 23..16 and reads as 0xFF00FFFF OR (byte << 16); a byte access carries it in bits 7..0.
//
//	offset	read				write
//	0x00	control				control latch (bit 1: I2C clock, bit 0: I2C data; 0 pulls low)
//	0x04	keyboard receive		keyboard transmit
//	0x10	IRQ A status			-
//	0x14	IRQ A request			IRQ A clear (bits 6..2)
//	0x18	IRQ A mask			IRQ A mask
//	0x20..0x28, 0x30..0x38: IRQ B and FIQ status, request, mask; their masks are writable
//	0x40+16n	timer n output low	timer n reload low
//	0x44+16n	timer n output high	timer n reload high
//	0x48+16n	-			timer n go: counter = reload
//	0x4C+16n	-			timer n latch: output = counter
//
// Control read: the latch OR 0xC0, with bit 0 clear while the I2C data line is low, bit 1 while the
// clock is low, bit 2 while the floppy drive is not ready and bit 7 while the video is in its display.
//
//	IRQ A	bit 7 always set, 6 timer 1, 5 timer 0, 4 power-on reset, 3 vertical flyback
//	IRQ B	bit 7 keyboard byte received, 6 keyboard transmitter empty, 1 sound buffer wanted
//	FIQ	bit 7 always set, 1 floppy interrupt, 0 floppy data request
//
// The machine's side (MachineT):
//
//	void update_interrupts()   the requests may have changed: the processor is to look again, through
//	                           this controller's `interrupt_requests`
//
// Banks 2..7 read as ones and ignore writes.

#include "CMOSRAM.hpp"
#include "FloppyDisc.hpp"
#include "HalfDuplexSerial.hpp"
#include "Keyboard.hpp"
#include "MemoryController.hpp"
#include "SoundChannels.hpp"
#include "Video.hpp"
#include "machines/archimedes/ARM/Executor.hpp"

#include "activity/Observer.hpp"
#include "components/I2C/I2C.hpp"
#include "utility/ClockingHint.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace Archimedes {

template <typename MachineT> class InputOutputController : public ClockingHint::Observer {
public:
	InputOutputController(uint8_t *ram, MachineT &machine) : ram_(ram), machine_(machine), video_(*this, ram) {
		i2c_.add_peripheral(&cmos_, CMOSRAM::BusAddress);
		floppy_.set_clocking_hint_observer(this);
		refresh_interrupt_sources();
	}
	virtual ~InputOutputController() = default;
	InputOutputController(const InputOutputController &) = delete;
	InputOutputController &operator=(const InputOutputController &) = delete;

	// MARK: - Interrupts.

	enum IRQA : uint8_t {
		VerticalFlyback = 0x08,
		PowerOnReset = 0x10,
		Timer0 = 0x20,
		Timer1 = 0x40,
		IRQAForceBit = 0x80
	};
	enum IRQB : uint8_t { SoundBufferWanted = 0x02, KeyboardTransmitEmpty = 0x40, KeyboardReceiveFull = 0x80 };
	enum FIQ : uint8_t { FloppyDataRequest = 0x01, FloppyInterrupt = 0x02, FIQForceBit = 0x80 };

	// The processor's requests, as the executor asks for them.
	uint32_t interrupt_requests() const {
		uint32_t requests = 0;
		if(fiq().request()) requests |= InstructionSet::ARM::InterruptRequest::FIQ;
		if(irq_a().request() | irq_b().request()) requests |= InstructionSet::ARM::InterruptRequest::IRQ;
		return requests;
	}

	// The start of vertical flyback, from the video controller.
	void video_did_end_display() {
		irq_a().status |= VerticalFlyback;
		update_interrupts();
	}

	// The three registers' status and mask bytes, packed: what every interrupt register reads and
	// every request follows from.
	uint64_t interrupt_bytes() const {
		return uint64_t(irq_a().status) | uint64_t(irq_a().mask) << 8 | uint64_t(irq_b().status) << 16 |
		       uint64_t(irq_b().mask) << 24 | uint64_t(fiq().status) << 32 | uint64_t(fiq().mask) << 40;
	}

	// MARK: - The memory controller's side.

	// The interrupt registers, which software polls, are answered here; everything else below.
	template <typename IntT> VYBRM_HOT_INLINE void read(uint32_t address, IntT &value) {
		if(!read_interrupt_register(address, value)) read_other(address, value);
	}

	// A read of an interrupt register, which has no effect: true with the value `read` gives; false, with
	// nothing done, for every other register.
	template <typename IntT> VYBRM_HOT_INLINE bool read_interrupt_register(uint32_t address, IntT &value) const {
		uint8_t byte;
		if(!interrupt_register(address, byte)) return false;
		if constexpr(sizeof(IntT) == 4) {
			value = 0xff00'ffff | (uint32_t(byte) << 16);
		} else {
			value = byte;
		}
		return true;
	}

	// Whether `address` names one of the interrupt registers (status, request or mask of IRQ A, IRQ B
	// or FIQ), and if so the byte it reads as. Reading them changes nothing, so this is also how the
	// machine looks at what a polling program would read.
	VYBRM_HOT_INLINE bool interrupt_register(uint32_t address, uint8_t &byte) const {
		// Bank 0's 0x10..0x38 less each register's fourth word; an address in another bank lies far
		// beyond them here.
		const uint32_t index = (address & 0x7'007c) - 0x10;
		const uint32_t kind = index & 0x0c;
		if(index >= 0x2c || kind == 0x0c) return false;
		const Interrupts &source = interrupts_[index >> 4];
		byte = !kind ? source.status : kind == 0x04 ? source.request() : source.mask;
		return true;
	}

	template <typename IntT> [[gnu::noinline]] void read_other(uint32_t address, IntT &value) {
		const uint32_t bank = (address >> 16) & 7;
		if(bank >= 2) {
			value = IntT(~IntT(0));
			return;
		}
		if(bank == 1) {
			touch_floppy();
			value = IntT(floppy_.read(int((address >> 2) & 3)));
			return;
		}

		uint8_t byte = 0;
		switch(address & 0x7c) {
		default:
			value = 0;
			return;
		case 0x00:
			byte = control_latch_ | 0xc0;
			if(i2c_.data()) byte &= ~0x01;
			if(i2c_.clock()) byte &= ~0x02;
			catch_up_floppy();
			if(!floppy_.drive_ready()) byte &= ~0x04;
			if(video_.in_display()) byte &= ~0x80;
			break;
		case 0x04:
			byte = link_.received(0);
			irq_b().status &= ~KeyboardReceiveFull;
			update_interrupts();
			break;
		case 0x10:
			byte = irq_a().status;
			break;
		case 0x14:
			byte = irq_a().request();
			break;
		case 0x18:
			byte = irq_a().mask;
			break;
		case 0x20:
			byte = irq_b().status;
			break;
		case 0x24:
			byte = irq_b().request();
			break;
		case 0x28:
			byte = irq_b().mask;
			break;
		case 0x30:
			byte = fiq().status;
			break;
		case 0x34:
			byte = fiq().request();
			break;
		case 0x38:
			byte = fiq().mask;
			break;
		case 0x40:
		case 0x50:
		case 0x60:
		case 0x70:
			byte = uint8_t(timers_[(address >> 4) & 3].output);
			break;
		case 0x44:
		case 0x54:
		case 0x64:
		case 0x74:
			byte = uint8_t(timers_[(address >> 4) & 3].output >> 8);
			break;
		}
		if constexpr(sizeof(IntT) == 4) {
			value = 0xff00'ffff | (uint32_t(byte) << 16);
		} else {
			value = byte;
		}
	}

	template <typename IntT> void write(uint32_t address, IntT value) {
		const uint32_t bank = (address >> 16) & 7;
		const uint8_t byte = sizeof(IntT) == 4 ? uint8_t(value >> 16) : uint8_t(value);
		if(bank == 1) {
			touch_floppy();
			floppy_.write(int((address >> 2) & 3), byte);
			return;
		}
		if(bank == 5 && ((address >> 19) & 3) == 2) {
			switch(address & 0x7c) {
			case 0x40:
				touch_floppy();
				floppy_.set_latch_a(byte);
				if(activity_observer_)
					activity_observer_->set_led_status(DriveLED, (byte & 0x0f) != 0x0f && !(byte & 0x40));
				break;
			case 0x18:
				touch_floppy();
				floppy_.set_latch_b(byte);
				break;
			default:
				break;
			}
			return;
		}
		if(bank != 0) return;

		const bool timer_register = (address & 0x7c) >= 0x40;
		if(timer_register) count_timers();
		switch(address & 0x7c) {
		default:
			break;
		case 0x00:
			control_latch_ = byte;
			i2c_.set_clock_data(!(byte & 0x02), !(byte & 0x01));
			break;
		case 0x04:
			link_.send(0, byte);
			irq_b().status &= ~KeyboardTransmitEmpty;
			update_interrupts();
			break;
		case 0x14:
			irq_a().status &= ~(byte & 0x7c);
			update_interrupts();
			break;
		// The chip's IRQ and FIQ outputs are the OR of status AND mask, so a mask write moves them at once:
		// unmasking a source already pending interrupts the processor before its next instruction, and
		// masking the only one lowers the line before anything can take it.
		case 0x18:
			irq_a().mask = byte;
			update_interrupts();
			break;
		case 0x28:
			irq_b().mask = byte;
			update_interrupts();
			break;
		case 0x38:
			fiq().mask = byte;
			update_interrupts();
			break;
		case 0x40:
		case 0x50:
		case 0x60:
		case 0x70: {
			Timer &timer = timers_[(address >> 4) & 3];
			timer.reload = uint16_t((timer.reload & 0xff00) | byte);
		} break;
		case 0x44:
		case 0x54:
		case 0x64:
		case 0x74: {
			Timer &timer = timers_[(address >> 4) & 3];
			timer.reload = uint16_t((timer.reload & 0x00ff) | (byte << 8));
		} break;
		case 0x48:
		case 0x58:
		case 0x68:
		case 0x78: {
			Timer &timer = timers_[(address >> 4) & 3];
			timer.counter = timer.reload;
		} break;
		case 0x4c:
		case 0x5c:
		case 0x6c:
		case 0x7c: {
			Timer &timer = timers_[(address >> 4) & 3];
			timer.output = timer.counter;
		} break;
		}
		if(timer_register) timer_due_ = timer_left_ = next_timer_due();
	}

	void write_video(uint32_t value) { video_.write(value); }
	// The video draws from RAM behind time; it catches up before the processor changes what it reads.
	void dma_ram_will_change() { video_.catch_up(); }

	void set_dma_address(DMARegister reg, uint32_t address) {
		switch(reg) {
		default:
			break;
		case DMARegister::Vinit:
			video_.set_vinit(address);
			break;
		case DMARegister::Vstart:
			video_.set_vstart(address);
			break;
		case DMARegister::Vend:
			video_.set_vend(address);
			break;
		case DMARegister::Cinit:
			video_.set_cinit(address);
			break;
		case DMARegister::Sstart:
			sound_.set_next_start(address);
			break;
		case DMARegister::SendN:
			sound_.set_next_end(address);
			break;
		case DMARegister::Sptr:
			sound_.swap_buffers();
			break;
		}
	}

	void set_dma_enables(bool sound, bool video) {
		sound_.set_dma_enabled(sound);
		video_.set_dma_enabled(video);
	}

	// MARK: - The video controller's side.

	void video_did_set_tick_rate(int cycles_per_tick) { cycles_per_video_tick_ = cycles_per_tick; }
	void video_did_set_stereo_image(int channel, int left, int right) { sound_.set_stereo_image(channel, left, right); }
	void video_did_set_sound_frequency(uint8_t period) { sound_.set_period(period); }

	// MARK: - The sound channels' side.

	// Giving the sound DMA its next buffer withdraws its request; starting one raises it.
	void sound_did_change_next_buffer(bool) {
		refresh_interrupt_sources();
		update_interrupts();
	}

	// The machine cycles per video tick, by the pixel rate: 6, 4, 3 or 2.
	int cycles_per_video_tick() const { return cycles_per_video_tick_; }

	// MARK: - The floppy disc's side.

	void floppy_did_change_output() {
		refresh_interrupt_sources();
		update_interrupts();
	}
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference preference) override {
		floppy_needs_time_ = preference != ClockingHint::Preference::None;
	}

	// MARK: - Time.

	// Cycles of the floppy controller's 8 MHz clock, given while it has work to do. They are owed for as
	// long as the controller says that running them later in one go shows the same (its quiet cycles:
	// INTRQ and DRQ stay as they are, and nothing it begins would time differently), and run before
	// anything looks at the controller or its drive, or changes them.
	VYBRM_HOT_INLINE void run_floppy(int cycles) {
		if(!floppy_needs_time_) return;
		if(floppy_owed_ + cycles <= floppy_quiet_) {
			floppy_owed_ += cycles;
			return;
		}
		run_floppy_now(cycles);
	}
	// Whether the floppy controller's time may be owed (it is unless told otherwise; tests compare the two).
	void set_owes_floppy(bool owes) {
		touch_floppy();
		owes_floppy_ = owes;
	}
	// Runs the cycles owed to the floppy controller.
	void catch_up_floppy() {
		if(!floppy_owed_) return;
		const int64_t owed = floppy_owed_;
		floppy_owed_ = 0;
		floppy_.run_for(Cycles(owed));
	}

	// One tick of the four timers at 2 MHz. The ticks are counted into the timers in one step when one
	// of them reaches zero (its reload and what follows happen on that tick, as they would counting
	// one at a time) and before a timer register is written.
	VYBRM_HOT_INLINE void tick_timers() {
		if(!--timer_left_) run_timers();
	}
	// Whether the next `tick_timers` takes a timer to zero, and so may change the interrupt registers.
	bool timers_reach_zero_next_tick() const { return timer_left_ == 1; }
	// How many `tick_timers` in a row take no timer to zero; `tick_timers(n)` gives that many or fewer.
	int timer_ticks_before_zero() const { return timer_left_ - 1; }
	void tick_timers(int ticks) { timer_left_ -= ticks; }
	// How many `tick_timers` in a row change nothing the processor could see without an access that
	// reaches the I/O controller: they take neither timer 0, 1 nor 2 to zero, nor timer 3 to a zero on
	// which the keyboard's line brings its end an event (the bits before one only move along the line).
	int timer_ticks_before_event() const {
		const int pending = timer_pending();
		int event = 1 << 30;
		for(size_t index = 0; index < 3; ++index) {
			if(counts(timers_[index])) event = std::min(event, ticks_to_zero(timers_[index]) - pending);
		}
		const Timer &keyboard_clock = timers_[3];
		if(counts(keyboard_clock)) {
			// After its first zero the timer counts from its reload, if it has one.
			const int quiet = link_.shifts_before_event(0);
			if(!quiet || keyboard_clock.reload) {
				event = std::min(event, ticks_to_zero(keyboard_clock) - pending + quiet * keyboard_clock.reload);
			}
		}
		return event - 1;
	}
	// `ticks` timer ticks in one go, each zero on the way run where its own tick would run it.
	void run_timer_ticks(int ticks) {
		while(ticks >= timer_left_) {
			ticks -= timer_left_;
			timer_left_ = 0;
			run_timers();
		}
		timer_left_ -= ticks;
	}
	// Whether the floppy controller asks for time: while it doesn't, `run_floppy` does nothing.
	bool floppy_needs_time() const { return floppy_needs_time_; }

	// MARK: - Parts, for the machine and tests.

	struct Timer {
		uint16_t counter = 0;
		uint16_t reload = 0;
		uint16_t output = 0;
	};
	// A timer as it stands after every tick given so far.
	Timer timer(size_t index) const {
		Timer timer = timers_[index & 3];
		if(timer.counter || timer.reload) timer.counter = uint16_t(timer.counter - timer_pending());
		return timer;
	}

	HalfDuplexSerial &keyboard_link() { return link_; }
	Keyboard &keyboard() { return keyboard_; }
	I2C::Bus &i2c() { return i2c_; }
	CMOSRAM &cmos() { return cmos_; }
	uint8_t control_latch() const { return control_latch_; }

	Video<InputOutputController> &video() { return video_; }
	SoundChannels<InputOutputController> &sound() { return sound_; }

	FloppyDisc<InputOutputController> &floppy() {
		touch_floppy();
		return floppy_;
	}
	void set_disc(const std::shared_ptr<Storage::Disk::Disk> &disk) {
		touch_floppy();
		floppy_.set_disk(disk);
	}

	// Registers the drive's LED, "Drive", lit while the latch selects a drive with its LED bit low.
	static constexpr std::string_view DriveLED = "Drive";
	void set_activity_observer(Activity::Observer *observer) {
		activity_observer_ = observer;
		if(observer) observer->register_led(DriveLED, 0);
	}

private:
	struct Interrupts {
		uint8_t status = 0;
		uint8_t mask = 0;
		uint8_t request() const { return status & mask; }
	};

	uint8_t *ram_;
	MachineT &machine_;

	// IRQ A, IRQ B and FIQ, in the order of their addresses.
	std::array<Interrupts, 3> interrupts_{{{IRQAForceBit | PowerOnReset, 0}, {}, {FIQForceBit, 0}}};
	Interrupts &irq_a() { return interrupts_[0]; }
	Interrupts &irq_b() { return interrupts_[1]; }
	Interrupts &fiq() { return interrupts_[2]; }
	const Interrupts &irq_a() const { return interrupts_[0]; }
	const Interrupts &irq_b() const { return interrupts_[1]; }
	const Interrupts &fiq() const { return interrupts_[2]; }
	std::array<Timer, 4> timers_{};

	uint8_t control_latch_ = 0xff;
	I2C::Bus i2c_;
	CMOSRAM cmos_;
	HalfDuplexSerial link_;
	Keyboard keyboard_{link_};

	FloppyDisc<InputOutputController> floppy_{*this};
	bool floppy_needs_time_ = false;
	int64_t floppy_owed_ = 0;  // cycles given to the controller but not yet run
	int64_t floppy_quiet_ = 0; // how many it may be owed, as it said after its last run
	bool owes_floppy_ = true;

	[[gnu::noinline]] void run_floppy_now(int cycles) {
		// What is owed runs first, as the steps it came from would have; if they left the controller
		// wanting no more time, this step gives it none.
		catch_up_floppy();
		if(!floppy_needs_time_) return;
		floppy_.run_for(Cycles(cycles));
		floppy_quiet_ = owes_floppy_ ? floppy_.get_quiet_cycles() : 0;
	}
	// Before anything but running is done to the controller or its drive: what is owed runs, and what
	// it may be owed is asked again after its next run.
	void touch_floppy() {
		catch_up_floppy();
		floppy_quiet_ = 0;
	}
	Activity::Observer *activity_observer_ = nullptr;

	SoundChannels<InputOutputController> sound_{*this, ram_};
	Video<InputOutputController> video_;
	int cycles_per_video_tick_ = 3;

	// The count of ticks given but not yet counted into the timers at which one reaches zero, and what
	// is left of it, so that a tick is one decrement and test: the ticks pending are the difference. A
	// stopped timer (counter and reload both zero) does not count; one at zero with a reload wraps,
	// reaching zero again 65,536 ticks on.
	int timer_due_ = 65536;
	int timer_left_ = 65536;
	int timer_pending() const { return timer_due_ - timer_left_; }

	static int ticks_to_zero(const Timer &timer) { return timer.counter ? timer.counter : 65536; }
	static bool counts(const Timer &timer) { return timer.counter || timer.reload; }

	int next_timer_due() const {
		int due = 65536;
		for(const Timer &timer : timers_)
			if(counts(timer) && ticks_to_zero(timer) < due) due = ticks_to_zero(timer);
		return due;
	}

	// Counts the pending ticks, none of which takes a timer to zero.
	void count_timers() {
		const int ticks = timer_pending();
		if(!ticks) return;
		timer_left_ = timer_due_;
		for(Timer &timer : timers_)
			if(counts(timer)) timer.counter = uint16_t(timer.counter - ticks);
	}

	// Counts the pending ticks, the last of which takes at least one timer to zero; the next due count
	// is found on the way, each timer being final once counted (what a reload sets off cannot reach them).
	[[gnu::noinline]] void run_timers() {
		const int ticks = timer_pending();
		timer_left_ = timer_due_;
		bool noted = false;
		int due = 65536;
		const auto run = [&]<size_t index>() {
			Timer &timer = timers_[index];
			if(!counts(timer)) return;
			if(ticks_to_zero(timer) != ticks) {
				timer.counter = uint16_t(timer.counter - ticks);
			} else {
				timer.counter = timer.reload;
				// A reload looks at the whole register, not only its own bit, as the line is the OR of
				// every source's request.
				if constexpr(index == 0) {
					irq_a().status |= Timer0;
					noted |= bool(irq_a().request());
				} else if constexpr(index == 1) {
					irq_a().status |= Timer1;
					noted |= bool(irq_a().request());
				} else if constexpr(index == 3) {
					link_.shift();
					keyboard_.update();
					const uint8_t events = link_.take_events(0);
					if(events & HalfDuplexSerial::Received) irq_b().status |= KeyboardReceiveFull;
					if(events & HalfDuplexSerial::Sent) irq_b().status |= KeyboardTransmitEmpty;
					noted |= bool(events) && irq_b().request();
				}
				if(!counts(timer)) return;
			}
			due = std::min(due, ticks_to_zero(timer));
		};
		run.template operator()<0>();
		run.template operator()<1>();
		run.template operator()<2>();
		run.template operator()<3>();
		timer_due_ = timer_left_ = due;
		if(noted) update_interrupts();
	}

	void refresh_interrupt_sources() {
		fiq().status = uint8_t((fiq().status & ~(FloppyInterrupt | FloppyDataRequest)) |
		                       (floppy_.get_interrupt_request_line() ? FloppyInterrupt : 0) |
		                       (floppy_.get_data_request_line() ? FloppyDataRequest : 0));
		irq_b().status = uint8_t((irq_b().status & ~SoundBufferWanted) | (sound_.next_valid() ? 0 : SoundBufferWanted));
	}
	void update_interrupts() { machine_.update_interrupts(); }
};

} // namespace Archimedes
