#pragma once

// The Apple IIgs: a 65C816 at 2.8636 MHz over up to 8 MB of fast RAM, the Mega II's two 64 KB banks E0
// and E1 at 1 MHz (shadowed from banks 00 and 01, and read by the video), 128 or 256 KB of ROM in the
// top banks, the IWM with a pair of 3.5-inch and a pair of 5.25-inch drives, the Z8530, the clock with
// its parameter RAM, the game port, and the video, ADB and sound GLUs.
//
// Everything is timed on the 14.31818 MHz master clock. A fast cycle is 5 ticks; a RAM access in the
// refresh slot (the last 5 ticks of every 50) costs 5 more. A 1 MHz cycle is 14 ticks, and the 65th of
// each 912-tick line 16; a 1 MHz access first waits for the next 1 MHz boundary. Shadowed writes and
// the Mega II's registers are 1 MHz accesses, and the whole machine runs at 1 MHz while the speed
// register asks for it or while a slot motor it watches is on.

#include "machines/appleiigs/ADB.hpp"
#include "machines/appleiigs/AppleIIgs.hpp"
#include "machines/appleiigs/FastDisk.hpp"
#include "machines/appleiigs/MemoryMap.hpp"
#include "machines/appleiigs/Sound.hpp"
#include "machines/appleiigs/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/appleiigs/Target.hpp"
#include "components/AppleClock/AppleClock.hpp"
#include "components/IWM/DiskIIDrive.hpp"
#include "components/IWM/DoubleDensityDrive.hpp"
#include "components/IWM/IWM.hpp"
#include "components/Z8530/z8530.hpp"
#include "configurable/Configurable.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/MouseMachine.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "machines/appleii/JoystickPair.hpp"
#include "machines/appleiigs/ADBKeyboardMapper.hpp"
#include "processors/65816/65816.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"
#include "utility/JustInTimeActor.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace Apple::IIgs {

// MARK: - The video, ADB and sound units.
//
// The machine reaches its three GLUs only through these aliases and the calls grouped under "Unit
// calls" below.
using VideoUnit = Video::Video;
using ADBUnit = ADB::GLU;
using SoundUnit = Sound::GLU;

class ConcreteMachine : public Activity::Source,
                        public Machine,
                        public Configurable::Device,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::MouseMachine,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::TimedMachine,
                        public CPU::MOS6502Esque::BusHandler<uint32_t> {
public:
	using Model = Analyser::Static::AppleIIgs::Target::Model;
	using MemoryModel = Analyser::Static::AppleIIgs::Target::MemoryModel;

	static constexpr int MasterClock = 14'318'180;
	static constexpr int DriveClock = MasterClock / 2;

	ConcreteMachine(const Analyser::Static::AppleIIgs::Target &target, const ROMMachine::ROMFetcher &rom_fetcher);
	~ConcreteMachine() override;

	// MARK: - The bus.

	VYBRM_HOT_INLINE Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, uint32_t address,
	                                          uint8_t *value) {
		using Operation = CPU::MOS6502Esque::BusOperation;
		const MemoryMap::Region &region = memory_.region(address);
		const bool is_read = operation <= Operation::InternalRead;
		int length;

		if(operation == Operation::VectorFetch && !(memory_.get_shadow_register() & 0x40)) {
			// Vectors come from the ROM, whatever the language card maps there.
			*value = rom_[rom_.size() - 0x1'0000 + (address & 0xffff)];
			length = fast_length(false);
		} else if(region.flags & MemoryMap::Region::IO) {
			length = io_cycle(uint16_t(address), is_read, *value);
		} else if(is_read) {
			*value = region.read ? region.read[address] : 0xff;
			if(operation == Operation::OpcodeFetch && int32_t(address) == quick_load_address_) {
				catch_up();
				if(quick_load_block()) *value = 0x60;
			}
			length = fast_length(region.write != nullptr);
		} else if(region.write) {
			uint8_t *const target = &region.write[address];
			const size_t offset =
			    size_t(reinterpret_cast<uintptr_t>(target) - reinterpret_cast<uintptr_t>(ram_.data()));
			const bool shadowed = memory_.is_shadowed(offset);
			if(shadowed || is_video_memory(address)) {
				catch_up();
				video_.flush();
			}
			*target = *value;
			if(shadowed) {
				*memory_.shadow_target(offset) = *value;
				length = slow_length();
			} else {
				length = fast_length(true);
			}
		} else {
			if(is_video_memory(address)) {
				catch_up();
				video_.flush();
			}
			length = fast_length(false);
		}

		advance(length);
		++bus_cycles_;
		return Cycles(length);
	}

	// An access to the I/O page, kept out of line as the rare case.
	[[gnu::noinline]] int io_cycle(uint16_t address, bool is_read, uint8_t &value) {
		catch_up();
		memory_.access(address, is_read);
		return io_access(address, is_read, value) ? slow_length() : fast_length(false);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override {
		m65816_.run_for(cycles);
		catch_up();
		iwm_.flush();
		video_.flush();
		run_sound();
		run_adb();
	}
	void flush_output(int outputs) override;

	// MARK: - Video and sound.

	void set_scan_target(Outputs::Display::ScanTarget *target) override;
	Outputs::Display::ScanStatus get_scan_status() override;
	void set_display_type(Outputs::Display::DisplayType display_type) override;
	Outputs::Display::DisplayType get_display_type() const override;
	Outputs::Speaker::Speaker *get_speaker() override;

	// MARK: - Input.

	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }
	void set_key_state(uint16_t key, bool is_pressed) override;
	void clear_all_keys() override;
	// A character's keys on the US keyboard: capitals shifted unless the keyboard's Caps Lock is down.
	std::vector<Inputs::Keyboard::Key> host_keys_for(char32_t character) override;
	Inputs::Mouse &get_mouse() override;
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override {
		return joysticks_.get_joysticks();
	}

	// MARK: - Media, activity and options.

	bool insert_media(const Analyser::Static::Media &media) override;
	void eject_media(MediaSlot slot) override;
	std::optional<MediaSlot> activity_slot(std::string_view name) const override;
	void set_activity_observer(Activity::Observer *observer) override;
	std::unique_ptr<Reflection::Struct> get_options() override;
	void set_options(const std::unique_ptr<Reflection::Struct> &options) override;

	// MARK: - The fast 3.5-inch block read, and its side-effect-free memory access.

	bool quick_load_block();
	uint32_t read_long(uint32_t address) const;
	uint8_t read_byte(uint32_t address) const;
	void write_byte(uint32_t address, uint8_t value);

	// MARK: - Inspection, for tests.

	auto &processor() { return m65816_; }
	MemoryMap &memory() { return memory_; }
	std::vector<uint8_t> &ram() { return ram_; }
	const std::vector<uint8_t> &rom() const { return rom_; }
	Apple::IWM &iwm() {
		iwm_.flush();
		return iwm_.peek();
	}
	Apple::Macintosh::DoubleDensityDrive &drive35(int index) { return drives35_[size_t(index & 1)]; }
	Apple::Disk::DiskIIDrive &drive525(int index) { return drives525_[size_t(index & 1)]; }
	Apple::Clock::ClockStorage &clock() { return clock_; }
	VideoUnit &video() {
		video_.flush();
		return video_.peek();
	}
	uint8_t speed_register() const { return speed_register_; }
	uint8_t motor_flags() const { return motor_flags_; }
	uint8_t disk_register() const { return disk_register_; }
	int32_t quick_load_address() const { return quick_load_address_; }
	int fast_access_phase() const { return fast_access_phase_; }
	int slow_access_phase() const { return slow_access_phase_; }
	Model model() const { return model_; }
	uint64_t bus_cycles() const { return bus_cycles_; }

private:
	// MARK: - Cycle lengths.

	static bool is_video_memory(uint32_t address) { return address >= 0xe0'0400 && address <= 0xe1'9fff; }

	// Kept up to date whenever the speed register or the motor flags change.
	bool is_slowed() const { return slowed_; }
	void update_slowed() { slowed_ = !(speed_register_ & 0x80) || (speed_register_ & motor_flags_ & 0x0f); }

	// A fast cycle's length by phase within the 50-tick refresh period: first to the next 5-tick
	// boundary, then 5 ticks, and 5 more for RAM in the refresh slot.
	static constexpr std::array<std::array<uint8_t, 50>, 2> FastLengths = [] {
		std::array<std::array<uint8_t, 50>, 2> lengths{};
		for(int p = 0; p < 50; ++p) {
			const int alignment = (p % 5) ? 5 - p % 5 : 0;
			lengths[0][size_t(p)] = uint8_t(alignment + 5);
			lengths[1][size_t(p)] = uint8_t(alignment + 5 + (p >= 45 ? 5 : 0));
		}
		return lengths;
	}();

	int fast_length(bool is_ram) const {
		if(is_slowed()) return slow_length();
		return FastLengths[is_ram][size_t(fast_access_phase_)];
	}

	// A 1 MHz cycle's length by phase within the 912-tick line: the wait for the next 1 MHz boundary,
	// then 14 ticks, or 16 for the line's long cycle.
	static constexpr std::array<uint8_t, 912> SlowLengths = [] {
		std::array<uint8_t, 912> lengths{};
		for(int q = 0; q < 912; ++q) {
			const int long_cycle = q >= 896 ? 1 : 0;
			const int wait = (2 * long_cycle + 14 - q % 14) % (14 + 2 * long_cycle);
			lengths[size_t(q)] = uint8_t(wait + 14 + (((q + wait) % 912) >= 896 ? 2 : 0));
		}
		return lengths;
	}();

	int slow_length() const { return SlowLengths[size_t(slow_access_phase_)]; }

	// MARK: - Time.

	// Per cycle only the two phases that set cycle lengths move; the rest of the machine is given its
	// time when the ticks owed reach the nearest moment at which anything acts on it (a second of the
	// clock, the video's next event, a batch of drive, sound or ADB time), or before the processor
	// touches anything that could see it. Nothing acts in between, so this is exactly as if every
	// cycle were passed on.
	void advance(int length) {
		// No cycle is longer than 50 ticks, so one subtraction keeps each phase in range.
		fast_access_phase_ += length;
		if(fast_access_phase_ >= 50) fast_access_phase_ -= 50;
		slow_access_phase_ += length;
		if(slow_access_phase_ >= 912) slow_access_phase_ -= 912;

		ticks_owed_ += length;
		if(ticks_owed_ >= ticks_to_next_event_) [[unlikely]] {
			pass_time(ticks_owed_);
			ticks_owed_ = 0;
			ticks_to_next_event_ = std::min({video_.time_until_sequence_point(), MasterClock - ticks_into_second_,
			                                 1024 - idle_drive_ticks_, sound_batch_ - ticks_since_sound_update_,
			                                 adb_batch_ - ticks_since_adb_update_});
		}
	}

	// Passes on the ticks owed; the next cycle then works out afresh when the next event is, since
	// whatever is touched next may move it (and a video flush has to be followed up).
	void catch_up() {
		if(ticks_owed_) pass_time(ticks_owed_);
		ticks_owed_ = 0;
		ticks_to_next_event_ = 0;
	}

	void pass_time(int64_t length) {
		ticks_into_second_ += length;
		if(ticks_into_second_ >= MasterClock) [[unlikely]] {
			ticks_into_second_ -= MasterClock;
			clock_.increment_seconds();
			video_.peek().notify_clock_tick();
			update_interrupts();
		}

		if(video_.advance(Cycles(length))) update_interrupts();
		iwm_ += Cycles(length);

		// The pair the IWM doesn't hold keeps turning (and spinning down) on its own; it is given its
		// time a line or so at a time, as nothing can see it in between.
		idle_drive_ticks_ += length;
		if(idle_drive_ticks_ >= 1024) run_idle_drives();

		// The sound and ADB GLUs get their time in batches, and before anything looks at them: long
		// batches while one can raise no interrupt, every one of its cycles while it can, so that the
		// processor sees the interrupt on the cycle it rises.
		ticks_since_sound_update_ += length;
		if(ticks_since_sound_update_ >= sound_batch_) run_sound();
		ticks_since_adb_update_ += length;
		if(ticks_since_adb_update_ >= adb_batch_) run_adb();

		if(video_.did_flush()) {
			update_interrupts();
			const bool vertical_blank = video_.peek().get_is_vertical_blank(video_offset());
			if(vertical_blank != adb_vertical_blank_) {
				// The microcontroller sees the edge only once it has reached this moment.
				run_adb();
				adb_vertical_blank_ = vertical_blank;
				adb_glu_.set_vertical_blank(vertical_blank);
			}
		}

		paddle_ticks_ += length;
	}

	static constexpr int LongBatch = 1024;

	void run_sound() {
		if(ticks_since_sound_update_ >= 16) {
			sound_glu_.run_for(Cycles(ticks_since_sound_update_ >> 4));
			ticks_since_sound_update_ &= 15;
		}
		update_interrupts();
		sound_batch_ = sound_glu_.may_interrupt() ? 16 : LongBatch;
	}

	void run_adb() {
		if(ticks_since_adb_update_ >= 4) {
			adb_glu_.run_for(Cycles(ticks_since_adb_update_ >> 2));
			ticks_since_adb_update_ &= 3;
		}
		update_interrupts();
		adb_batch_ = adb_glu_.may_interrupt() ? 4 : LongBatch;
	}

	void run_idle_drives() {
		const int64_t cycles = idle_drive_ticks_ >> 1;
		idle_drive_ticks_ &= 1;
		if(disk_register_ & 0x40) {
			drives525_[0].run_for(Cycles(cycles));
			drives525_[1].run_for(Cycles(cycles));
		} else {
			drives35_[0].run_for(Cycles(cycles));
			drives35_[1].run_for(Cycles(cycles));
		}
	}

	// The paddle timers' charge is brought up to date only when a program looks at them.
	void update_paddles() {
		if(!paddle_ticks_) return;
		joysticks_.update_charge(paddle_ticks_ / 14);
		paddle_ticks_ %= 14;
	}

	Cycles video_offset() const { return Cycles(video_.time_since_update() / 2); }

	// MARK: - Unit calls.

	void update_interrupts() {
		m65816_.set_irq_input(video_.peek().get_interrupt_line() || sound_glu_.get_interrupt_line() ||
		                      adb_glu_.get_interrupt_line());
	}

	// MARK: - The I/O page; answers whether the access is a 1 MHz one.

	bool io_access(uint16_t address, bool is_read, uint8_t &value);
	uint8_t rom_byte(uint16_t address) const { return rom_[rom_.size() - 0x1'0000 + address]; }
	void set_disk_register(uint8_t value);
	void write_clock_control(uint8_t value);
	bool slot_access(uint16_t address, bool is_read, uint8_t &value);

	// MARK: - State.

	const Model model_;
	CPU::WDC65816::Processor<ConcreteMachine> m65816_;
	MemoryMap memory_;
	int fast_access_phase_ = 0;
	int slow_access_phase_ = 0;
	int64_t ticks_owed_ = 0;
	int64_t ticks_to_next_event_ = 0;
	uint8_t speed_register_ = 0xc0;
	uint8_t motor_flags_ = 0;
	bool slowed_ = false;
	std::vector<uint8_t> ram_;
	std::vector<uint8_t> rom_;
	uint8_t dma_register_ = 0;
	Apple::Clock::ClockStorage clock_;
	uint8_t clock_data_ = 0;
	uint8_t clock_control_ = 0;
	int64_t ticks_into_second_ = 0;
	JustInTimeActor<VideoUnit, Cycles, 1, 2> video_;
	Zilog::SCC::z8530 scc_;
	JustInTimeActor<Apple::IWM, Cycles, 1, 2> iwm_;
	std::array<Apple::Macintosh::DoubleDensityDrive, 2> drives35_;
	std::array<Apple::Disk::DiskIIDrive, 2> drives525_;
	int64_t idle_drive_ticks_ = 0;
	ADBUnit adb_glu_;
	int64_t ticks_since_adb_update_ = 0;
	bool adb_vertical_blank_ = false;
	SoundUnit sound_glu_;
	int64_t ticks_since_sound_update_ = 0;
	int64_t sound_batch_ = 16;
	int64_t adb_batch_ = 4;
	Apple::ADB::KeyboardMapper keyboard_mapper_;
	Apple::II::JoystickPair joysticks_;
	int64_t paddle_ticks_ = 0;
	uint8_t card_mask_ = 0;
	bool test_mode_ = false;
	uint8_t language_ = 0;
	uint8_t disk_register_ = 0;
	uint8_t megaii_interrupt_mask_ = 0;
	int32_t quick_load_address_ = -1;
	uint64_t bus_cycles_ = 0;
};

} // namespace Apple::IIgs
