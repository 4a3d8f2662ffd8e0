#pragma once

// The Atari ST: a 68000 at 8021247 Hz with 512 KB, 1 MB or 4 MB of RAM and 192 KB of TOS at 0xFC0000; the
// video (GLUE, MMU and shifter); a 68901 MFP; two 6850 ACIAs, one linked to the intelligent keyboard and
// one for MIDI with nothing on its lines; a YM2149 whose port A also selects the floppy drive and side;
// and the floppy DMA chip with its WD1772 and two drives.
//
// Every bus cycle first moves the other chips on by the cycle's length (`advance_time`), so an access
// happens at the end of its cycle in their time, then decodes the address by 64 KB page:
//
//	0x000000  RAM, up to the size fitted; above it, up to 0x3FFFFF, nothing (0xff, no bus error)
//	0x400000  bus error
//	0xFA0000  the cartridge port (empty: 0xff)
//	0xFC0000  TOS
//	0xFF0000  I/O, supervisor only; a bus error where nothing answers:
//	            0xFF8200-63  video          word registers
//	            0xFF8604-0D  floppy DMA     word registers
//	            0xFF8800-FF  YM2149         even bytes; bit 1 of the address selects data
//	            0xFFFA00-3F  MFP            odd bytes
//	            0xFFFC00-03  keyboard ACIA  even bytes, synchronous (VPA) cycles
//	            0xFFFC04-07  MIDI ACIA      the same
//
// RAM and the shift-mode register are shared with the video, which takes every other 4-half-cycle slot:
// a processor access there that would start in the video's slot waits for the processor's. RAM bytes 0
// to 7 always hold TOS's reset vectors, as the MMU shows them to the processor.
//
// Interrupts: the MFP at level 6 with its own vector, vertical blank at 4 and horizontal blank at 2,
// each of those two latched at its sync's falling edge until acknowledged, both autovectored. The MFP's
// inputs are the ACIAs' interrupts (GPIP 4), the floppy controller's (GPIP 5) and the video's display
// enable as timer B's event input.
//
// Time: the video and the MFP run lazily, each up to its next sequence point (the video's next change
// of sync or display enable, the MFP's next enabled timer expiry) and whenever touched; the ACIAs, the
// floppy DMA and the keyboard are clocked as time passes only while their clocking preference asks; the
// keyboard's time of day is brought up to the present whenever a command reads or sets it.

#include "machines/atarist/AtariST.hpp"
#include "machines/atarist/DMAController.hpp"
#include "machines/atarist/IntelligentKeyboard.hpp"
#include "machines/atarist/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "components/6850/6850.hpp"
#include "components/68901/MFP68901.hpp"
#include "components/AY38910/AY38910.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/MouseMachine.hpp"
#include "machines/Resettable.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/68000/68000.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"
#include "utility/JustInTimeActor.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace Analyser::Static::AtariST {
struct Target;
}

namespace Atari::ST {

class ConcreteMachine : public Activity::Source,
                        public Machine,
                        public ClockingHint::Observer,
                        public Configurable::Device,
                        public CPU::MC68000::BusHandler,
                        public DMAController::Delegate,
                        public GI::AY38910::PortHandler,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MouseMachine,
                        public MachineTypes::SoftResettable,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::TimedMachine,
                        public MachineTypes::MediaTarget,
                        public Motorola::ACIA::ACIA::InterruptDelegate,
                        public Motorola::MFP68901::MFP68901::InterruptDelegate,
                        public ST::Video::RangeObserver,
                        public IntelligentKeyboard::Delegate {
public:
	static constexpr int ClockRate = 8'021'247;

	ConcreteMachine(const Analyser::Static::AtariST::Target &target, const ROMMachine::ROMFetcher &rom_fetcher);
	~ConcreteMachine() override;

	// MARK: - The bus.

	using Microcycle = CPU::MC68000::Microcycle;

	template <Microcycle::OperationT kind> HalfCycles perform_bus_cycle(const Microcycle &cycle, int is_supervisor) {
		// The processor's fixed kinds fold every test below away; data accesses read their flags.
		const Microcycle::OperationT operation = kind == Microcycle::AnyOperation ? cycle.operation : kind;

		processor_.set_valid_peripheral_address(false);
		processor_.set_bus_error(false);
		advance_time(cycle.length.as_integral());

		if(!(operation & (Microcycle::NewAddress | Microcycle::SameAddress))) return HalfCycles(0);
		if(operation & Microcycle::InterruptAcknowledge) {
			acknowledge(cycle, operation);
			return HalfCycles(0);
		}

		const uint32_t address = *cycle.address & 0xff'ffff;
		const BusDevice device = memory_map_[address >> 16];
		int64_t delay = 0;

		if(operation & Microcycle::NewAddress) {
			if(device == BusDevice::Unassigned || (!is_supervisor && (address < 0x800 || device == BusDevice::IO)) ||
			   (device == BusDevice::IO && !io_answers(address))) {
				processor_.set_bus_error(true);
				return HalfCycles(0);
			}

			// The processor gets every other slot of RAM and the shifter.
			if(address < ram_bytes_ || address == 0xff'8260) {
				const int phase = int(bus_phase_ & 7);
				if(phase <= 3) {
					delay = 4 - phase;
					advance_time(delay);
				}
			}
		}

		if(!(operation & (Microcycle::SelectByte | Microcycle::SelectWord))) {
			if(address >= 0xff'fc00 && address < 0xff'fc08) processor_.set_valid_peripheral_address(true);
			return HalfCycles(delay);
		}

		switch(device) {
		case BusDevice::RAM: {
			uint16_t &word = ram_[address >> 1];
			if(operation & Microcycle::Read) {
				if(operation & Microcycle::SelectWord) {
					*cycle.value = word;
				} else {
					*cycle.value = uint16_t((*cycle.value & 0xff00) | ((address & 1) ? word & 0xff : word >> 8));
				}
			} else {
				if(address >= video_range_.first && address < video_range_.second) flush_video();
				if(operation & Microcycle::SelectWord) {
					word = *cycle.value;
				} else if(address & 1) {
					word = uint16_t((word & 0xff00) | (*cycle.value & 0xff));
				} else {
					word = uint16_t((word & 0x00ff) | (*cycle.value << 8));
				}
				if(address < 8 || reset_vectors_overwritten_) restore_reset_vectors();
			}
		} break;

		case BusDevice::ROM:
			if(operation & Microcycle::Read) {
				const uint16_t word = rom_[(address - RomBase) >> 1];
				if(operation & Microcycle::SelectWord) {
					*cycle.value = word;
				} else {
					*cycle.value = uint16_t((*cycle.value & 0xff00) | ((address & 1) ? word & 0xff : word >> 8));
				}
			}
			break;

		case BusDevice::IO:
			delay += io_access(address, operation, *cycle.value);
			break;

		default:
			// No memory there, and no bus error either.
			if(operation & Microcycle::Read) {
				*cycle.value = (operation & Microcycle::SelectWord) ? 0xffff : uint16_t(*cycle.value | 0x00ff);
			}
			break;
		}
		return HalfCycles(delay);
	}

	// While the processor is stopped: the time during which passing time alone cannot change its
	// interrupt level and runs in one go as it does in short steps. That is up to just short of the
	// video's next sequence point and the MFP's next timer expiry, within the floppy controller's quiet
	// stretch while it runs in real time; none while an ACIA or the keyboard is clocked as time passes.
	HalfCycles stopped_quiet_time() const {
		if(!may_defer_acias_ || keyboard_needs_clock_) return HalfCycles(0);
		int64_t quiet = video_event_ - 1;
		if(dma_is_realtime_) quiet = std::min(quiet, dma_quiet_);
		const int64_t mfp_units = mfp_.time_until_sequence_point();
		if(mfp_units != std::numeric_limits<int64_t>::max()) {
			quiet = std::min(quiet, (mfp_units - 1) / MFPMultiplier);
		}
		return HalfCycles(std::max<int64_t>(quiet, 0));
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override;
	void flush_output(int outputs) override;

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *target) override { video_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return video_.get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) override { video_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return video_.get_display_type(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }

	// MARK: - Input.

	Inputs::Mouse &get_mouse() override { return ikbd_; }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return ikbd_.get_joysticks(); }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }
	void set_key_state(uint16_t key, bool is_pressed) override;
	std::vector<Inputs::Keyboard::Key> host_keys_for(char32_t character) override {
		return us_layout_keys_for(character, caps_lock_);
	}

	// MARK: - Media, reset, activity and options.

	bool insert_media(const Analyser::Static::Media &media) override;
	void eject_media(MediaSlot slot) override;
	std::optional<MediaSlot> activity_slot(std::string_view name) const override;
	void soft_reset() override { processor_.reset(); }
	void set_activity_observer(Activity::Observer *observer) override;
	std::unique_ptr<Reflection::Struct> get_options() override;
	void set_options(const std::unique_ptr<Reflection::Struct> &options) override;

	// MARK: - Inspection, for tests.

	auto &processor() { return processor_; }
	const std::vector<uint16_t> &ram() const { return ram_; }
	std::vector<uint16_t> &ram() { return ram_; }
	ST::Video &video() {
		flush_video();
		return video_;
	}
	DMAController &dma() {
		dma_quiet_ = 0;
		return *dma_.get();
	}
	Motorola::MFP68901::MFP68901 &mfp() { return *mfp_.get(); }
	// The line the keyboard writes and the keyboard ACIA reads.
	const Serial::Line<false> &keyboard_output_line() const { return keyboard_acia_.peek().receive; }
	int interrupt_level() const { return processor_.bus_interrupt_level; }
	uint64_t bus_phase() const { return bus_phase_; }

	enum class BusDevice : uint8_t { RAM = 0, MissingRAM = 1, ROM = 2, Cartridge = 3, IO = 4, Unassigned = 5 };
	BusDevice device_at(uint32_t address) const { return memory_map_[(address >> 16) & 0xff]; }

private:
	static constexpr uint32_t RomBase = 0xfc'0000;

	// MARK: - Time.

	void advance_time(int64_t length) {
		cycles_since_audio_update_ += length;
		// The MFP names its next timer expiry as its sequence point, so its real-time clocking (while a delay
		// timer's interrupt is enabled) is met there: it runs and reports the interrupt through its delegate.
		mfp_.advance(HalfCycles(length));
		// The floppy controller in real time is run at the end of each bus cycle in which something may
		// happen to it, so that its interrupts and data requests land in the cycle they would; through
		// the quiet stretches between (an empty drive's revolution, a step's delay) it runs in one go.
		// The time owed before such a cycle is run first, so that the cycle itself is a run of its own.
		bool dma_due = false;
		if(dma_is_realtime_) {
			if(length <= dma_quiet_) {
				dma_quiet_ -= length;
			} else {
				dma_.flush();
				dma_due = true;
			}
		}
		dma_ += HalfCycles(length);
		keyboard_acia_ += HalfCycles(length);
		midi_acia_ += HalfCycles(length);
		bus_phase_ += length;

		if(keyboard_needs_clock_) run_keyboard(length);
		if(!may_defer_acias_) {
			keyboard_acia_.flush();
			midi_acia_.flush();
		}
		if(dma_due) {
			dma_.flush();
			dma_quiet_ = dma_is_realtime_ ? dma_.peek().get_quiet_half_cycles() : 0;
		}

		video_event_ -= length;
		video_owed_ += length;
		if(video_event_ <= 0) video_sequence_point();
	}

	void run_keyboard(int64_t length);
	void video_sequence_point();
	void flush_video() {
		if(!video_owed_) return;
		video_.run_for(HalfCycles(video_owed_));
		video_owed_ = 0;
	}

	// MARK: - Devices.

	// Whether anything on the I/O page answers at `address`: the memory controller's configuration, the
	// video, the floppy DMA, the sound chip, the MFP and the two ACIAs. Nothing else asserts DTACK, so the
	// bus error timer ends the cycle; TOS finds out which hardware is fitted that way.
	static constexpr bool io_answers(uint32_t address) {
		return (address >= 0xff'8000 && address < 0xff'8010) || (address >= 0xff'8200 && address < 0xff'8300) ||
		       (address >= 0xff'8600 && address < 0xff'8700) || (address >= 0xff'8800 && address < 0xff'8900) ||
		       (address >= 0xff'fa00 && address < 0xff'fa40) || (address >= 0xff'fc00 && address < 0xff'fc08);
	}

	int64_t io_access(uint32_t address, Microcycle::OperationT operation, uint16_t &value);
	void acknowledge(const Microcycle &cycle, Microcycle::OperationT operation);
	void restore_reset_vectors();

	// MARK: - Interrupts and inputs.

	void update_gpip_input();
	void update_interrupt_input();
	void update_audio();

	void acia6850_did_change_interrupt_status(Motorola::ACIA::ACIA *) override { update_gpip_input(); }
	void mfp68901_did_change_interrupt_status(Motorola::MFP68901::MFP68901 *) override { update_interrupt_input(); }
	void dma_controller_did_change_output(DMAController *) override;
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference) override;
	void video_did_change_access_range(ST::Video *video) override { video_range_ = video->get_memory_access_range(); }
	void set_port_output(bool port_b, uint8_t value) override;
	void ikbd_will_use_time_of_day(IntelligentKeyboard *) override;

	// MARK: - Components.

	CPU::MC68000::Processor<ConcreteMachine> processor_;

	ST::Video video_;         // (TimedMachine's Output::Video hides the class's plain name here)
	int64_t video_owed_ = 0;  // half-cycles the video has yet to be run for
	int64_t video_event_ = 0; // half-cycles until its next sequence point

	// The MFP's timers run from a 2.4576 MHz clock: 819200/2673749 of the 8021247 Hz half-cycles.
	static constexpr int64_t MFPMultiplier = 819200;
	JustInTimeActor<Motorola::MFP68901::MFP68901, HalfCycles, MFPMultiplier, 2673749> mfp_;
	// The ACIAs' clock is 500 kHz: a sixteenth of the processor's.
	JustInTimeActor<Motorola::ACIA::ACIA, HalfCycles, 1, 16> keyboard_acia_;
	JustInTimeActor<Motorola::ACIA::ACIA, HalfCycles, 1, 16> midi_acia_;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	GI::AY38910::AY38910<false> ay_;
	Outputs::Speaker::PullLowpass<GI::AY38910::AY38910<false>> speaker_;
	int64_t cycles_since_audio_update_ = 0;

	JustInTimeActor<DMAController, HalfCycles, 1, 1> dma_;
	IntelligentKeyboard ikbd_;
	IntelligentKeyboard::KeyboardMapper keyboard_mapper_;
	bool caps_lock_ = false;

	// MARK: - Memory.

	std::vector<uint16_t> ram_;
	uint32_t ram_bytes_ = 0;
	std::vector<uint16_t> rom_;
	std::array<BusDevice, 256> memory_map_{};
	std::pair<uint32_t, uint32_t> video_range_{0, 0};
	bool reset_vectors_overwritten_ = false;

	// MARK: - Clocking and interrupt state.

	bool may_defer_acias_ = true;
	bool keyboard_needs_clock_ = false;
	bool dma_is_realtime_ = false;
	// Half-cycles more that the floppy controller may be owed with nothing happening to it; 0 whenever
	// anything but the passing of time has touched it.
	int64_t dma_quiet_ = 0;
	int video_interrupts_pending_ = 0; // 2: horizontal blank; 4: vertical blank
	bool previous_hsync_ = false, previous_vsync_ = false;
	uint64_t bus_phase_ = 0;
	int64_t keyboard_remainder_ = 0;
	// The keyboard's time of day is brought up to the present only when a command uses it: the bus phase
	// it was last brought to, and what was too short for one of its units.
	uint64_t clock_phase_ = 0;
	int64_t clock_remainder_ = 0;
};

} // namespace Atari::ST
