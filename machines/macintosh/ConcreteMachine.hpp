#pragma once

// The compact Macintosh: a 68000 at 7.8336 MHz with 128 KB, 512 KB or 4 MB of RAM and 64 or 128 KB of
// ROM, a 6522 VIA, a Z8530 SCC, the IWM with two 3.5-inch drives, the real-time clock, the keyboard
// link and, on the Plus, an NCR 5380 SCSI controller. Video and sound are fetched from the top of RAM by
// the board itself.
//
// Every microcycle first moves the rest of the machine on by its length (`advance_time`): the sound
// line counter, the VIA at a tenth of the processor's clock (its E clock), the video's vertical-sync
// edges into the VIA's CA1, the keyboard's steps into CB1 and CB2, the mouse's quadrature steps into
// the SCC's DCD inputs, the clock's one-second tick into CA2, and the Plus's SCSI bus while it asks.
// Then the address is decoded by 128 KB block:
//
//	0x000000  RAM, or with the start-up overlay ROM (and a RAM mirror at 0x600000)
//	0x400000  ROM
//	0x580000  Plus: the 5380 (even bytes read, odd bytes written; A9 is DMA acknowledge)
//	0x900000  SCC reads, upper lane      0xB00000  SCC writes, lower lane
//	0xD00000  IWM, lower lane            0xE80000  VIA, upper lane (register in A12..A9)
//	0xF00000  phase counter, lower lane   everything else floats
//
// Everything from 0xE00000 up is a synchronous (VPA) access timed by the E clock, and every interrupt
// is autovectored: level 1 the VIA, level 2 the SCC (which wins), level 7 while a soft reset is held.
//
// RAM is shared with the video: within each 16-half-cycle slot while pixels are being fetched, the
// processor has RAM only in the second half.

#include "machines/macintosh/Audio.hpp"
#include "machines/macintosh/Keyboard.hpp"
#include "machines/macintosh/Macintosh.hpp"
#include "machines/macintosh/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/macintosh/Target.hpp"
#include "components/5380/ncr5380.hpp"
#include "components/6522/6522.hpp"
#include "components/AppleClock/AppleClock.hpp"
#include "components/IWM/DoubleDensityDrive.hpp"
#include "components/IWM/IWM.hpp"
#include "components/SCSI/Bus.hpp"
#include "components/SCSI/DirectAccessDevice.hpp"
#include "components/SCSI/Target.hpp"
#include "components/Z8530/z8530.hpp"
#include "configurable/Configurable.hpp"
#include "inputs/QuadratureMouse.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/MouseMachine.hpp"
#include "machines/Resettable.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "processors/68000/68000.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"
#include "utility/JustInTimeActor.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Apple::Macintosh {

using Model = Analyser::Static::Macintosh::Target::Model;

// Everything that differs by model.
struct ModelTraits {
	uint32_t ram_size;
	ROM::Name rom;
	uint32_t rom_mask;
	bool is_800k;
	bool has_scsi; // the Plus's own low-memory map, with the 5380
	bool patches_memory_check;
};

constexpr ModelTraits traits_for(Model model) {
	switch(model) {
	case Model::Mac128k:
		return {0x2'0000, ROM::Name::Macintosh128k, 0xffff, false, false, false};
	case Model::Mac512k:
		return {0x8'0000, ROM::Name::Macintosh512k, 0xffff, false, false, false};
	case Model::Mac512ke:
		return {0x8'0000, ROM::Name::MacintoshPlus, 0x1'ffff, true, false, true};
	default:
		return {0x40'0000, ROM::Name::MacintoshPlus, 0x1'ffff, true, true, true};
	}
}

// What answers in each 128 KB block of the address space.
enum class BusDevice : uint8_t { RAM, ROM, VIA, IWM, SCCWrite, SCCRead, SCSI, PhaseCounter, Unmapped };

template <Model model> class ConcreteMachine;

// The VIA's ports as the board wires them.
template <Model model> class VIAPortHandler : public MOS::MOS6522::PortHandler {
public:
	explicit VIAPortHandler(ConcreteMachine<model> &machine) : machine_(machine) {}

	void set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t direction_mask);
	uint8_t get_port_input(MOS::MOS6522::Port port);
	void set_control_line_output(MOS::MOS6522::Port port, MOS::MOS6522::Line line, bool level);
	void set_interrupt_status(bool);

private:
	ConcreteMachine<model> &machine_;
};

template <Model model>
class ConcreteMachine : public Activity::Source,
                        public ClockingHint::Observer,
                        public Configurable::Device,
                        public CPU::MC68000::BusHandler,
                        public DriveSpeedAccumulator::Delegate,
                        public Machine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::HardResettable,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::MouseMachine,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::SoftResettable,
                        public MachineTypes::TimedMachine,
                        public Zilog::SCC::z8530::Delegate {
public:
	static constexpr ModelTraits Traits = traits_for(model);
	static constexpr int ClockRate = 7'833'600;
	static constexpr uint32_t RAMMask = Traits.ram_size - 1;

	ConcreteMachine(const Analyser::Static::Macintosh::Target &target, const ROMMachine::ROMFetcher &rom_fetcher);
	~ConcreteMachine() override;

	// MARK: - The bus.

	using Microcycle = CPU::MC68000::Microcycle;

	template <Microcycle::OperationT kind> HalfCycles perform_bus_cycle(const Microcycle &cycle, int) {
		const Microcycle::OperationT operation = kind == Microcycle::AnyOperation ? cycle.operation : kind;
		advance_time(cycle.length.as_integral());

		if constexpr(!(kind & (Microcycle::NewAddress | Microcycle::SameAddress)) && kind != Microcycle::AnyOperation) {
			return HalfCycles(0);
		}
		if(!(operation & (Microcycle::NewAddress | Microcycle::SameAddress))) return HalfCycles(0);

		const uint32_t address = *cycle.address & 0xff'ffff;

		// Everything from 0xE00000 up is synchronous; that includes the interrupt acknowledge, so
		// every interrupt is autovectored.
		if(operation & Microcycle::NewAddress) processor_.set_valid_peripheral_address(address >= 0xe0'0000);
		if(!(operation & (Microcycle::SelectByte | Microcycle::SelectWord)) ||
		   (operation & Microcycle::InterruptAcknowledge)) {
			return HalfCycles(0);
		}

		const bool is_read = operation & Microcycle::Read;
		const bool is_word = operation & Microcycle::SelectWord;
		uint16_t &value = *cycle.value;

		switch(memory_map_[address >> 17]) {
		case BusDevice::RAM: {
			int64_t delay = 0;
			// The video and sound fetch from the top of RAM: bring them up to this moment first.
			if((address & RAMMask) > RAMMask - 0xd900) update_video();
			if(ram_subcycle_ < 8 && video_.is_outputting(HalfCycles(time_since_video_update_))) {
				delay = 8 - ram_subcycle_;
				advance_time(delay);
			}
			uint16_t &word = ram_[(address & RAMMask) >> 1];
			if(is_read) {
				value = is_word ? word : uint16_t((value & 0xff00) | ((address & 1) ? word & 0xff : word >> 8));
			} else if(is_word) {
				word = value;
			} else if(address & 1) {
				word = uint16_t((word & 0xff00) | (value & 0xff));
			} else {
				word = uint16_t((word & 0x00ff) | (value << 8));
			}
			return HalfCycles(delay);
		}

		case BusDevice::ROM:
			if(is_read) {
				const uint16_t word = rom_[(address & Traits.rom_mask) >> 1];
				value = is_word ? word : uint16_t((value & 0xff00) | ((address & 1) ? word & 0xff : word >> 8));
			}
			return HalfCycles(0);

		case BusDevice::VIA:
			// The upper lane: even addresses, register in A12..A9.
			if(address & 1) {
				if(is_read) float_bus(is_word, value);
			} else if(is_read) {
				upper_lane(is_word, value, via_.read(int(address >> 9)));
			} else {
				via_.write(int(address >> 9), uint8_t(is_word ? value >> 8 : value));
			}
			return HalfCycles(0);

		case BusDevice::IWM:
			// The lower lane: odd addresses.
			if(!(address & 1)) {
				if(is_read) float_bus(is_word, value);
			} else if(is_read) {
				lower_lane(is_word, value, iwm_->read(int(address >> 9)));
			} else {
				iwm_->write(int(address >> 9), uint8_t(value));
			}
			return HalfCycles(0);

		case BusDevice::SCCWrite:
			if(is_word) {
				++phase_;
			} else if(address & 1) {
				scc_.write(int(address >> 1), is_read ? 0xff : uint8_t(value));
				if(is_read) value |= 0xff;
			} else if(is_read) {
				value |= 0xff;
			}
			return HalfCycles(0);

		case BusDevice::SCCRead:
			if(is_word) {
				++phase_;
			} else if(!(address & 1)) {
				const uint8_t result = scc_.read(int(address >> 1));
				if(is_read) value = uint16_t((value & 0xff00) | result);
			} else {
				scc_.reset();
				if(is_read) value |= 0xff;
			}
			return HalfCycles(0);

		case BusDevice::SCSI:
			if constexpr(Traits.has_scsi) {
				const bool dma_acknowledge = address & 0x200;
				if(!(address & 1)) {
					if(is_read) upper_lane(is_word, value, scsi_.read(int(address >> 4), dma_acknowledge));
				} else if(is_read) {
					scsi_.write(int(address >> 4), 0xff, dma_acknowledge);
				} else {
					scsi_.write(int(address >> 4), uint8_t(is_word ? value >> 8 : value));
				}
			}
			return HalfCycles(0);

		case BusDevice::PhaseCounter:
			// The lower lane: odd addresses. Nothing drives the upper lane, so a byte read at an even
			// address finds the bus floating.
			if(is_read) {
				if(is_word || (address & 1)) {
					lower_lane(is_word, value, uint8_t(phase_ & 7));
				} else {
					float_bus(is_word, value);
				}
			}
			return HalfCycles(0);

		default:
			if(is_read) float_bus(is_word, value);
			return HalfCycles(0);
		}
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override {
		processor_.run_for(HalfCycles(cycles.as_integral() * 2));
		if(forced_level_7_) {
			forced_level_7_ = false;
			update_interrupt_input();
		}
	}
	void flush_output(int outputs) override {
		if(outputs & Output::Video) update_video();
		if(outputs & Output::Audio) audio_.flush();
		iwm_.flush();
	}

	// MARK: - Resets.

	void soft_reset() override {
		forced_level_7_ = true;
		processor_.set_interrupt_priority(7);
	}
	void hard_reset() override {
		setup_memory_map();
		processor_.reset();
	}

	// MARK: - Video and sound.

	void set_scan_target(Outputs::Display::ScanTarget *target) override { video_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return video_.get_scan_status(); }
	Outputs::Speaker::Speaker *get_speaker() override { return audio_.get_speaker(); }

	// MARK: - Input.

	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }
	void set_key_state(uint16_t key, bool is_pressed) override {
		// The system keeps the caps lock state; each press of the key changes it.
		static constexpr uint16_t CapsLock = 0x73;
		if(key == CapsLock && is_pressed) caps_lock_ = !caps_lock_;
		keyboard_.enqueue_key_state(key, is_pressed);
	}
	// The keyboard's legends are those of a US keyboard.
	std::vector<Inputs::Keyboard::Key> host_keys_for(char32_t character) override {
		return us_layout_keys_for(character, caps_lock_);
	}
	Inputs::Mouse &get_mouse() override { return mouse_; }

	// MARK: - Media, activity and options.

	bool insert_media(const Analyser::Static::Media &media) override;
	void eject_media(MediaSlot slot) override;
	std::optional<MediaSlot> activity_slot(std::string_view name) const override;
	void set_activity_observer(Activity::Observer *observer) override;
	std::unique_ptr<Reflection::Struct> get_options() override;
	void set_options(const std::unique_ptr<Reflection::Struct> &options) override;

	// MARK: - Inspection, for tests.

	auto &processor() { return processor_; }
	std::vector<uint16_t> &ram() { return ram_; }
	Apple::Macintosh::Video &video() {
		update_video();
		return video_;
	}
	Apple::Macintosh::Audio &audio() { return audio_; }
	Apple::Clock::SerialClock &clock() { return clock_; }
	Zilog::SCC::z8530 &scc() { return scc_; }
	auto &via() { return via_; }
	BusDevice device_at(uint32_t address) const { return memory_map_[(address & 0xff'ffff) >> 17]; }
	int interrupt_level() const { return processor_.bus_interrupt_level; }
	uint32_t phase() const { return phase_; }
	int ram_subcycle() const { return ram_subcycle_; }
	int64_t time_since_video_update() const { return time_since_video_update_; }
	DoubleDensityDrive &drive(int index) { return drives_[size_t(index & 1)]; }

private:
	friend class VIAPortHandler<model>;

	// MARK: - Time.

	void advance_time(int64_t length) {
		time_since_video_update_ += length;
		iwm_ += HalfCycles(length);
		ram_subcycle_ = int((ram_subcycle_ + length) & 15);
		audio_.run_for(HalfCycles(length));

		// The VIA, and the vertical-sync edges that reach its CA1 within this time.
		int64_t via_time = length;
		while(time_since_video_update_ > time_until_video_event_) {
			const int64_t before_event = via_time - (time_since_video_update_ - time_until_video_event_);
			run_via(before_event);
			via_time -= before_event;
			video_.run_for(HalfCycles(time_until_video_event_));
			time_since_video_update_ -= time_until_video_event_;
			time_until_video_event_ = video_.time_until_vsync_change().as_integral();
			present_vsync();
		}
		run_via(via_time);

		// The keyboard, at 78 half-cycles a step.
		keyboard_clock_ += length;
		if(keyboard_clock_ >= 78) {
			const int steps = int(keyboard_clock_ / 78);
			keyboard_clock_ %= 78;
			if(!keyboard_.is_idle()) {
				keyboard_.run_for(steps);
				via_.set_control_line_input(MOS::MOS6522::Port::B, MOS::MOS6522::Line::Two, keyboard_.get_data());
				via_.set_control_line_input(MOS::MOS6522::Port::B, MOS::MOS6522::Line::One, keyboard_.get_clock());
			}
		}

		// The mouse: one quadrature step at most per 2,500 half-cycles, while it has motion to give.
		if(mouse_.has_pending_motion()) {
			mouse_clock_ += length;
			if(mouse_clock_ >= 2500) {
				mouse_clock_ %= 2500;
				mouse_.prepare_step();
				scc_.set_dcd(0, mouse_.get_channel(1));
				scc_.set_dcd(1, mouse_.get_channel(0));
			}
		}

		// The clock's one-second pulse, on CA2.
		real_time_clock_ += length;
		if(real_time_clock_ >= 2 * ClockRate) {
			real_time_clock_ -= 2 * ClockRate;
			clock_.increment_seconds();
			via_.set_control_line_input(MOS::MOS6522::Port::A, MOS::MOS6522::Line::Two, true);
			via_.set_control_line_input(MOS::MOS6522::Port::A, MOS::MOS6522::Line::Two, false);
		}

		if constexpr(Traits.has_scsi) {
			if(scsi_bus_is_clocked_) scsi_bus_.run_for(length);
		}
	}

	// The VIA sees one cycle for every ten of the processor's.
	void run_via(int64_t length) {
		via_clock_ += length;
		if(via_clock_ < 10) return;
		via_.run_for(HalfCycles(via_clock_ / 10));
		via_clock_ %= 10;
	}

	// Brings the video up to now. A catch-up can end exactly on a vertical-sync edge (it never passes
	// one: `advance_time` meets those first), and that edge must still reach CA1.
	void update_video() {
		video_.run_for(HalfCycles(time_since_video_update_));
		time_since_video_update_ = 0;
		time_until_video_event_ = video_.time_until_vsync_change().as_integral();
		present_vsync();
	}
	void present_vsync() {
		const bool vsync = video_.vsync();
		if(vsync == vsync_presented_) return;
		vsync_presented_ = vsync;
		via_.set_control_line_input(MOS::MOS6522::Port::A, MOS::MOS6522::Line::One, !vsync);
	}

	// MARK: - Data lanes.

	static void float_bus(bool is_word, uint16_t &value) { value = is_word ? 0xffff : uint16_t(value | 0xff); }
	static void upper_lane(bool is_word, uint16_t &value, uint8_t byte) {
		value = is_word ? uint16_t((byte << 8) | 0xff) : uint16_t((value & 0xff00) | byte);
	}
	static void lower_lane(bool is_word, uint16_t &value, uint8_t byte) {
		value = is_word ? uint16_t(0xff00 | byte) : uint16_t((value & 0xff00) | byte);
	}

	// MARK: - Memory map.

	void setup_memory_map();
	void set_rom_is_overlay(bool is_overlay);

	// MARK: - Interrupts.

	void update_interrupt_input() {
		processor_.set_interrupt_priority(forced_level_7_             ? 7
		                                  : scc_.get_interrupt_line() ? 2
		                                  : via_.get_interrupt_line() ? 1
		                                                              : 0);
	}
	void did_change_interrupt_status(Zilog::SCC::z8530 *, bool) override { update_interrupt_input(); }
	void set_drive_speed(DriveSpeedAccumulator *, float revolutions_per_minute) override {
		iwm_.flush();
		drives_[0].set_pwm_rotation_speed(revolutions_per_minute);
		drives_[1].set_pwm_rotation_speed(revolutions_per_minute);
	}
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference) override {
		scsi_bus_is_clocked_ = scsi_bus_.get_clocking_preference() != ClockingHint::Preference::None;
	}

	// MARK: - Components.

	bool quick_boot_ = false;
	CPU::MC68000::Processor<ConcreteMachine> processor_;
	DriveSpeedAccumulator drive_speed_accumulator_;
	JustInTimeActor<Apple::IWM, HalfCycles, 1, 1> iwm_;
	Apple::Macintosh::Video video_; // (TimedMachine's Output::Video hides the plain name here)
	Apple::Macintosh::Audio audio_;
	Apple::Clock::SerialClock clock_;
	Keyboard keyboard_;
	VIAPortHandler<model> via_port_handler_;
	MOS::MOS6522::MOS6522<VIAPortHandler<model>> via_;
	Zilog::SCC::z8530 scc_;
	SCSI::Bus scsi_bus_;
	NCR::NCR5380::NCR5380 scsi_;
	SCSI::Target::Target<SCSI::DirectAccessDevice> hard_drive_;
	bool scsi_bus_is_clocked_ = false;
	bool forced_level_7_ = false;
	bool vsync_presented_ = false;

	int64_t via_clock_ = 0, real_time_clock_ = 0, keyboard_clock_ = 0, mouse_clock_ = 0;
	int64_t time_since_video_update_ = 0, time_until_video_event_ = 0;
	uint32_t phase_ = 1;
	int ram_subcycle_ = 0;

	std::array<DoubleDensityDrive, 2> drives_;
	Inputs::QuadratureMouse mouse_;
	Apple::Macintosh::KeyboardMapper keyboard_mapper_;
	bool caps_lock_ = false;

	// MARK: - Memory.

	std::array<BusDevice, 128> memory_map_{};
	bool rom_is_overlay_ = true;
	std::vector<uint16_t> rom_;
	std::vector<uint16_t> ram_;
};

} // namespace Apple::Macintosh
