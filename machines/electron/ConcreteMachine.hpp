#pragma once

// The Acorn Electron: a 6502 on a 2 MHz bus, 32 KB of RAM, a 16 KB operating system ROM, sixteen paged
// 16 KB slots and one gate array that holds the video, the sound channel, the cassette interface and the
// interrupt logic. The Plus 3's 1770 disc interface is fitted when a disc filing system ROM is; a SCSI
// interface joins the expansion page when a hard disc is mounted (`ConcreteMachine<true>`).
//
// Every processor bus cycle passes through `perform_bus_cycle`, which asks the video what the access
// costs (the video shares the RAM and runs the gate array's own page at 1 MHz), advances sound, tape,
// typing, the disc controller and the SCSI bus by that cost, and only then performs the access.
//
// Slots: 8 and 9 read the keyboard (the slot supplies the high four bits, the matrix the low four);
// 10 holds BASIC and 11 reads as whatever is there ANDed with BASIC. Paging a slot 0..7 leaves the
// keyboard or BASIC overlay of the last slot 8..15 in place, as the gate array does.

#include "machines/electron/Electron.hpp"
#include "machines/electron/Keyboard.hpp"
#include "machines/electron/SoundGenerator.hpp"
#include "machines/electron/Tape.hpp"
#include "machines/electron/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/electron/Target.hpp"
#include "components/AcornFloppy/Floppy1770.hpp"
#include "components/SCSI/DirectAccessDevice.hpp"
#include "components/SCSI/Target.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/6502/MOS6502/MOS6502.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"
#include "storage/TargetPlatforms.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"
#include "utility/HotInline.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Electron {

// The gate array's interrupt status bits; the video and the tape report in the same positions.
namespace Status {
constexpr uint8_t Master = 0x01;
constexpr uint8_t PowerOn = 0x02;
constexpr uint8_t DisplayEnd = Interrupt::DisplayEnd;
constexpr uint8_t RealTimeClock = Interrupt::RealTimeClock;
constexpr uint8_t TapeBits = 0x70;
constexpr uint8_t HighTone = 0x40;
constexpr uint8_t AlwaysSet = 0x80;
} // namespace Status

// Where the operating system's cassette routines are; the fast loader works on them.
namespace OSRoutines {
constexpr uint16_t ByteRead = 0xf0a8;
// Opcodes of the loader's waits, made NOPs while loading fast.
constexpr uint16_t SkippedWaits[] = {0xf4e5, 0xf4e6, 0xf6de, 0xf6df, 0xf6fa, 0xf6fb, 0xfa51, 0xfa52};
constexpr uint16_t ByteReadSelector = 0x0247; // RAM byte that is zero while reading from cassette
} // namespace OSRoutines

template <bool has_scsi>
class ConcreteMachine : public Activity::Source,
                        public ClockingHint::Observer,
                        public Configurable::Device,
                        public CPU::MOS6502Esque::BusHandler<uint16_t>,
                        public Machine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaChangeObserver,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::TimedMachine,
                        public SCSI::Bus::Observer,
                        public Tape::Delegate,
                        public WD::WD1770::Delegate,
                        public Utility::TypeRecipient<CharacterMapper> {
public:
	static constexpr int ClockRate = 2'000'000;
	static constexpr int ShiftRestartDelay = 1'000'000; // half a second
	static constexpr int64_t AudioBatch = 16384;

	ConcreteMachine(const Analyser::Static::Acorn::ElectronTarget &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : processor_(*this), scsi_target_(scsi_bus_, 0), video_(ram_.data()), sound_generator_(audio_queue_),
	      speaker_(sound_generator_) {
		for(auto &slot : slots_)
			slot.fill(0xff);
		tape_.set_delegate(this);
		set_clock_rate(ClockRate);
		scsi_device_ = scsi_bus_.add_device();

		speaker_.set_input_rate(float(SoundGenerator::SampleRate));
		speaker_.set_high_frequency_cutoff(6000.0f);
		// The gate array's square wave swings between silence and its one level. The sound reaches the
		// speaker through a capacitor that takes the offset away, its corner far below the lowest tone the
		// divider makes (about 122 Hz).
		speaker_.set_output_coupling(10.0f);
		sound_generator_.set_sample_volume_range(32767);

		// The ROMs, every one asked for required.
		ROM::Request request = ROM::Request(ROM::Name::AcornBASICII) && ROM::Request(ROM::Name::AcornElectronMOS100);
		if(target.has_pres_adfs) {
			request =
			    request && ROM::Request(ROM::Name::AcornE00ADFSSlot1) && ROM::Request(ROM::Name::AcornE00ADFSSlot2);
		}
		if(target.has_acorn_adfs) request = request && ROM::Request(ROM::Name::AcornADFS);
		if(target.has_dfs) request = request && ROM::Request(ROM::Name::Acorn1770DFS);
		if(target.has_ap6_rom) request = request && ROM::Request(ROM::Name::AcornAdvancedPlus6);
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

		fill_repeating(slots_[BASICSlot], roms.find(ROM::Name::AcornBASICII)->second);
		present_[BASICSlot] = true;
		fill_repeating(os_, roms.find(ROM::Name::AcornElectronMOS100)->second);

		// Disc filing systems bring the Plus 3's disc interface. Their slots are ROM: a stray write into the
		// paged window must not corrupt the filing system.
		if(target.has_dfs || target.has_acorn_adfs || target.has_pres_adfs) {
			fdc_ = std::make_unique<Acorn::Floppy::Floppy1770>();
			fdc_->set_delegate(this);
			fdc_->set_clocking_hint_observer(this);
			fdc_is_sleeping_ = fdc_->get_clocking_preference() == ClockingHint::Preference::None;
			struct DiscROM {
				bool fitted;
				ROM::Name name;
				size_t slot;
			};
			const DiscROM disc_roms[] = {
			    {target.has_dfs, ROM::Name::Acorn1770DFS, 0},
			    {target.has_pres_adfs, ROM::Name::AcornE00ADFSSlot1, 4},
			    {target.has_pres_adfs, ROM::Name::AcornE00ADFSSlot2, 5},
			    {target.has_acorn_adfs, ROM::Name::AcornADFS, 6},
			};
			for(const auto &rom : disc_roms) {
				if(rom.fitted) install_rom(rom.slot, roms.find(rom.name)->second, false);
			}
		}
		if(target.has_ap6_rom) install_rom(15, roms.find(ROM::Name::AcornAdvancedPlus6)->second, true);
		if(target.has_sideways_ram) {
			for(const size_t slot : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15}) {
				if(present_[slot]) continue;
				slots_[slot].fill(0xff);
				present_[slot] = writable_[slot] = true;
			}
		}

		insert_media(target.media);
		if(!target.load_command.empty()) {
			type_string(std::u32string(target.load_command.begin(), target.load_command.end()));
		}
		if(target.boot_holding_shift) shift_restart_countdown_ = ShiftRestartDelay;

		if constexpr(has_scsi) {
			scsi_bus_.add_observer(this);
			scsi_bus_.set_clocking_hint_observer(this);
		}
	}

	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override { processor_.run_for(cycles); }

	void flush_output(int outputs) override {
		if(outputs & Output::Audio) {
			update_audio();
			audio_queue_.perform();
		}
	}

	// MARK: - The bus.

	VYBRM_HOT_INLINE Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, uint16_t address,
	                                          uint8_t *value) {
		// The video decides the cost: RAM and the gate array's page are shared with it.
		int64_t cost = 1;
		uint8_t video_interrupts;
		if(address < 0x8000) {
			const auto access = video_.ram_access();
			cost = access.steps;
			video_interrupts = access.interrupts;
		} else if((address >> 8) == 0xfe) {
			const auto access = video_.one_mhz_access();
			cost = access.steps;
			video_interrupts = access.interrupts;
		} else {
			video_interrupts = video_.run_for(1);
		}
		if(video_interrupts) {
			interrupt_status_ |= video_interrupts;
			update_interrupt_line();
		}

		advance_components(cost);

		const bool is_read = CPU::MOS6502Esque::is_read(operation);
		if(address < 0x8000) {
			if(is_read) {
				*value = ram_[address];
			} else {
				ram_[address] = *value;
			}
		} else if(address < 0xc000) {
			if(is_read) {
				*value = read_paged(address);
			} else if(writable_[size_t(paged_slot_)]) {
				slots_[size_t(paged_slot_)][address & 0x3fff] = *value;
			}
		} else {
			switch(address >> 8) {
			case 0xfc:
				expansion_access(is_read, address, value);
				break;
			case 0xfe:
				if((address & 0xff0f) != 0xfe01) {
					gate_array_access(is_read, address, value);
					break;
				}
				[[fallthrough]];
			default:
				if(is_read) {
					*value = os_[address & 0x3fff];
					if(operation == CPU::MOS6502Esque::BusOperation::OpcodeFetch && fast_loading_active_) {
						fast_load_fetch(address, value);
					}
				}
				break;
			}
		}
		return Cycles(cost);
	}

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *target) override { video_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return video_.get_scan_status(); }
	Outputs::Display::ScanStatus get_scaled_scan_status() override {
		Outputs::Display::ScanStatus status = get_scan_status();
		constexpr double crt_rate = double(ClockRate) * VideoOutput::CyclesPerStep;
		status.field_duration /= crt_rate;
		status.field_duration_gradient /= crt_rate;
		status.retrace_duration /= crt_rate;
		return status;
	}
	void set_display_type(Outputs::Display::DisplayType type) override { video_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return video_.get_display_type(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }

	// MARK: - Keyboard and typing.

	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	void set_key_state(uint16_t key, bool is_pressed) override {
		if(key == Key::Break) {
			processor_.set_reset_input(is_pressed);
			return;
		}
		if(key >= Key::F1 && key < Key::F1 + 10) {
			// Func with a digit: 1..9 in columns 12 down to 4, 0 in column 3.
			const int column = 12 - (key - Key::F1);
			set_matrix(Key::Func, is_pressed);
			set_matrix(uint16_t((column << 4) | 1), is_pressed);
			return;
		}
		set_matrix(key, is_pressed);
	}

	void clear_all_keys() override {
		key_columns_.fill(0);
		if(shift_held_for_restart_) key_columns_[13] = 0x8;
	}

	void type_string(const std::u32string &text) override { add_typer(text); }
	bool can_type(char32_t character) override { return has_sequence_for(character); }
	// The typing table is for caps lock on, the state after a reset: with it off, a letter takes the
	// other case's keys.
	bool typing_swaps_case() override { return !caps_led_; }

	HalfCycles get_typer_delay(const std::u32string &text) const override {
		if(!processor_.is_resetting()) return HalfCycles(0);
		const auto sequence = character_mapper_.sequence_for(text.empty() ? U'\0' : text.front());
		if(!sequence.empty()) {
			const uint16_t first = sequence.front();
			if(first == Key::Func || first == Key::Control || first == Key::Shift) return HalfCycles(2'000'000);
		}
		return HalfCycles(1'500'000);
	}
	HalfCycles get_typer_frequency() const override { return HalfCycles(120'000); }

	// MARK: - Media.

	bool insert_media(const Analyser::Static::Media &media) override {
		if(!media.tapes.empty()) tape_.set_tape(media.tapes.front(), TargetPlatform::AcornElectron);
		fast_loading_active_ = fast_loading_allowed_ && tape_.has_tape();

		if(fdc_) media.for_each_disk([&](size_t drive, const auto &disk) { fdc_->set_disk(disk, drive); });

		for(const auto &cartridge : media.cartridges) {
			const auto &segments = cartridge->get_segments();
			const size_t start = last_cartridge_slot_;
			size_t slot = start;
			while(present_[slot]) {
				slot = (slot + 1) & 15;
				if(slot == start) return false;
			}
			if(!segments.empty()) fill_repeating(slots_[slot], segments.front().data);
			present_[slot] = true;
			writable_[slot] = false;
			last_cartridge_slot_ = slot;
		}

		if(!media.mass_storage_devices.empty()) scsi_target_.set_storage(media.mass_storage_devices.front());

		if(!media.disks.empty() || !media.tapes.empty() || !media.cartridges.empty() ||
		   !media.mass_storage_devices.empty()) {
			return true;
		}
		return !media.file_bundles.empty();
	}

	void eject_media(MediaSlot slot) override {
		switch(slot.kind) {
		case MediaSlot::Kind::Disk:
			if(fdc_) fdc_->set_disk(nullptr, slot.index);
			break;
		case MediaSlot::Kind::Tape:
			tape_.set_tape(nullptr, TargetPlatform::AcornElectron);
			fast_loading_active_ = false;
			break;
		case MediaSlot::Kind::MassStorage:
			scsi_target_.set_storage(nullptr);
			break;
		default:
			break;
		}
	}

	ChangeEffect effect_of_file_change(const std::string &name) const override {
		if(!fdc_) return ChangeEffect::RestartMachine;
		Storage::Disk::Disk *const disk = fdc_->find_disk(name);
		if(!disk) return ChangeEffect::RestartMachine;
		return disk->has_written() ? ChangeEffect::None : ChangeEffect::RestartMachine;
	}

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		const int display = int(video_.get_display_type());
		options->output = (display >= 0 && display <= 3) ? Configurable::Display(display) : Configurable::Display::RGB;
		options->quick_load = fast_loading_allowed_;
		return options;
	}

	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		const int display = int(options->output);
		video_.set_display_type(display >= 0 && display <= 3 ? Outputs::Display::DisplayType(display)
		                                                     : Outputs::Display::DisplayType::RGB);
		fast_loading_allowed_ = options->quick_load;
		fast_loading_active_ = fast_loading_allowed_ && tape_.has_tape();
	}

	// MARK: - Activity and clocking.

	void set_activity_observer(Activity::Observer *observer) override {
		activity_observer_ = observer;
		if(observer) {
			observer->register_led(CapsLED, 1);
			observer->set_led_status(CapsLED, caps_led_);
		}
		if(fdc_) fdc_->set_activity_observer(observer);
		if constexpr(has_scsi) scsi_bus_.set_activity_observer(observer);
	}

	void clocking_preference_did_change(ClockingHint::Source *source, ClockingHint::Preference preference) override {
		if(fdc_ && source == fdc_.get()) {
			fdc_is_sleeping_ = preference == ClockingHint::Preference::None;
		} else {
			bus_wants_clocking_ = preference != ClockingHint::Preference::None;
		}
	}

	// MARK: - Chips' outputs.

	void tape_did_change_interrupt_status(Tape *tape) override {
		interrupt_status_ =
		    uint8_t((interrupt_status_ & ~Status::TapeBits) | (tape->get_interrupt_status() & Status::TapeBits));
		update_interrupt_line();
	}

	// The Plus 3 joins the 1770's INTRQ and DRQ onto the processor's NMI: the disc filing systems move
	// every byte from their NMI handler.
	void wd1770_did_change_output(WD::WD1770 *wd1770) override {
		processor_.set_nmi_input(wd1770->get_interrupt_request_line() || wd1770->get_data_request_line());
	}

	void scsi_bus_did_change(SCSI::Bus *, SCSI::BusState new_state, double) override {
		if(!(new_state & SCSI::Line::Request) && scsi_acknowledge_) {
			scsi_acknowledge_ = false;
			drive_scsi_outputs();
		}
		if((new_state ^ scsi_last_state_) & SCSI::Line::Input) drive_scsi_outputs();
		scsi_interrupt_pending_ |= bool(new_state & SCSI::Line::Request) && !(scsi_last_state_ & SCSI::Line::Request);
		scsi_last_state_ = new_state;
		update_interrupt_line();
	}

	// MARK: - Inspection, for tests and debugging; none of these disturbs the machine.

	uint8_t interrupt_status() const { return interrupt_status_; }
	uint8_t interrupt_mask() const { return interrupt_mask_; }
	int paged_slot() const { return paged_slot_; }
	const std::array<uint8_t, 32768> &ram() const { return ram_; }
	std::array<uint8_t, 32768> &ram() { return ram_; }
	const std::array<uint8_t, 14> &key_columns() const { return key_columns_; }
	bool slot_is_present(size_t slot) const { return present_[slot & 15]; }
	bool slot_is_writable(size_t slot) const { return writable_[slot & 15]; }
	bool has_disc_interface() const { return bool(fdc_); }
	bool caps_led() const { return caps_led_; }
	CPU::MOS6502::ProcessorBase &processor() { return processor_; }
	VideoOutput &video() { return video_; }
	Tape &tape() { return tape_; }
	bool is_typing() const { return bool(typer_); }

private:
	static constexpr size_t BASICSlot = 10;
	static constexpr const char *CapsLED = "CAPS";

	using Slot = std::array<uint8_t, 16384>;

	// Repeats `image` from its start to fill `target`; a longer image is cut.
	static void fill_repeating(Slot &target, const std::vector<uint8_t> &image) {
		if(image.empty()) return;
		for(size_t c = 0; c < target.size(); ++c)
			target[c] = image[c % image.size()];
	}

	void install_rom(size_t slot, const std::vector<uint8_t> &image, bool writable) {
		fill_repeating(slots_[slot], image);
		present_[slot] = true;
		writable_[slot] = writable;
	}

	void set_matrix(uint16_t key, bool is_pressed) {
		const size_t column = key >> 4;
		if(column >= key_columns_.size()) return;
		const uint8_t rows = key & 0xf;
		if(is_pressed) {
			key_columns_[column] |= rows;
		} else {
			key_columns_[column] &= uint8_t(~rows);
		}
	}

	// MARK: - Time.

	void advance_components(int64_t cost) {
		cycles_since_audio_update_ += cost;
		if(cycles_since_audio_update_ > AudioBatch) update_audio();

		tape_.run_for(cost);
		if(typer_) typer_->run_for(HalfCycles(cost * 2));
		if(fdc_ && !fdc_is_sleeping_) fdc_->run_for(Cycles(cost * 4));

		if(shift_restart_countdown_) {
			shift_restart_countdown_ -= int(std::min<int64_t>(cost, std::numeric_limits<int32_t>::max()));
			if(shift_restart_countdown_ <= 0) {
				shift_restart_countdown_ = 0;
				processor_.request_power_on_reset();
				key_columns_[13] |= 0x8;
				shift_held_for_restart_ = true;
			}
		}

		if constexpr(has_scsi) {
			if(bus_wants_clocking_) scsi_bus_.run_for(cost * 2);
		}
	}

	void update_audio() {
		const int64_t samples = cycles_since_audio_update_ / SoundGenerator::CyclesPerSample;
		cycles_since_audio_update_ %= SoundGenerator::CyclesPerSample;
		if(samples > 0) speaker_.run_for(audio_queue_, Cycles(samples));
	}

	// MARK: - Interrupts.

	void update_interrupt_line() {
		if(interrupt_status_ & interrupt_mask_) {
			interrupt_status_ |= Status::Master;
		} else {
			interrupt_status_ &= uint8_t(~Status::Master);
		}
		bool line = interrupt_status_ & Status::Master;
		if constexpr(has_scsi) line |= scsi_interrupt_pending_ && scsi_interrupt_enabled_;
		processor_.set_irq_input(line);
	}

	// MARK: - The paged slot and the keyboard.

	uint8_t read_paged(uint16_t address) const {
		uint8_t value = slots_[size_t(paged_slot_)][address & 0x3fff];
		if(keyboard_paged_) {
			// Each of address lines 0..13 held low selects a column; pressed keys read as 1s.
			uint8_t rows = 0;
			for(size_t column = 0; column < key_columns_.size(); ++column) {
				if(!(address & (1 << column))) rows |= key_columns_[column];
			}
			value = uint8_t((value & 0xf0) | (rows & 0x0f));
		}
		if(basic_paged_) value &= slots_[BASICSlot][address & 0x3fff];
		return value;
	}

	// MARK: - The gate array's registers.

	void gate_array_access(bool is_read, uint16_t address, uint8_t *value) {
		const uint16_t reg = address & 0xff0f;
		if(is_read) {
			switch(reg) {
			case 0xfe00:
				*value = interrupt_status_;
				interrupt_status_ &= uint8_t(~Status::PowerOn);
				break;
			case 0xfe04:
				*value = tape_.get_data_register();
				tape_.clear_interrupts(TapeInterrupt::ReceiveFull);
				break;
			default:
				break;
			}
			return;
		}

		const uint8_t data = *value;
		switch(reg) {
		case 0xfe00:
			interrupt_mask_ = data & 0xfe;
			update_interrupt_line();
			break;
		case 0xfe02:
		case 0xfe03:
			video_.write(address, data);
			break;
		case 0xfe04:
			tape_.set_data_register(data);
			tape_.clear_interrupts(TapeInterrupt::TransmitEmpty);
			break;
		case 0xfe05:
			if(data < 16) {
				paged_slot_ = data;
				if(data & 0x08) {
					if(data & 0x04) {
						keyboard_paged_ = basic_paged_ = false;
					} else {
						keyboard_paged_ = !(data & 0x02);
						basic_paged_ = data & 0x02;
					}
				}
			} else {
				if(data & 0x10) interrupt_status_ &= uint8_t(~Status::DisplayEnd);
				if(data & 0x20) interrupt_status_ &= uint8_t(~Status::RealTimeClock);
				if(data & 0x40) interrupt_status_ &= uint8_t(~Status::HighTone);
				update_interrupt_line();
			}
			break;
		case 0xfe06:
			update_audio();
			sound_generator_.set_divider(data);
			tape_.set_counter(data);
			break;
		case 0xfe07: {
			const int mode = (data >> 1) & 3;
			if((mode == 1) != speaker_enabled_) {
				update_audio();
				speaker_enabled_ = mode == 1;
				sound_generator_.set_is_enabled(speaker_enabled_);
			}
			tape_.set_is_enabled(mode != 3);
			tape_.set_is_in_input_mode(mode == 0);
			tape_.set_is_running(data & 0x40);
			caps_led_ = data & 0x80;
			if(activity_observer_) activity_observer_->set_led_status(CapsLED, caps_led_);
			video_.write(address, data);
		} break;
		default:
			if((reg & 0x0f) >= 8) video_.write(address, data);
			break;
		}
	}

	// MARK: - The expansion page.

	void expansion_access(bool is_read, uint16_t address, uint8_t *value) {
		if(address & 0x08) {
			if(is_read) *value = os_[address & 0x3fff];
			return;
		}

		if(fdc_ && (address & 0xf0) == 0xc0) {
			if((address & 0x0f) == 0x00) {
				if(is_read) {
					*value = 1;
				} else {
					fdc_->set_control_register(*value);
				}
			} else if((address & 0x0c) == 0x04) {
				// The restart's Shift is let go once the filing system looks at the controller.
				if(shift_held_for_restart_) {
					shift_held_for_restart_ = false;
					key_columns_[13] &= uint8_t(~0x8);
				}
				if(is_read) {
					*value = fdc_->read(address);
				} else {
					fdc_->write(address, *value);
				}
			}
			return;
		}

		if constexpr(has_scsi) {
			if((address & 0xf0) == 0x40 && (address & 0x0c) == 0x00) scsi_access(is_read, address, value);
		}
	}

	// MARK: - Fast loading.

	void fast_load_fetch(uint16_t address, uint8_t *value) {
		for(const uint16_t wait : OSRoutines::SkippedWaits) {
			if(address == wait) {
				*value = 0xea; // NOP
				return;
			}
		}
		if(address != OSRoutines::ByteRead) return;
		if(processor_.get_register_value(CPU::MOS6502Esque::Register::X) != 0x0e) return;
		if(ram_[OSRoutines::ByteReadSelector]) return;

		// Run the tape until a byte arrives: the next one at once if it follows the last trapped byte
		// closely, otherwise the next synchronisation byte (0x2A) after a gap.
		tape_.set_delegate(nullptr);
		tape_.clear_interrupts(TapeInterrupt::ReceiveFull);
		if(!tape_.is_at_end()) {
			int counter = -49;
			do {
				tape_.complete_input_pulse();
				if(!counter) fast_load_in_data_ = false;
				if((tape_.get_interrupt_status() & TapeInterrupt::ReceiveFull) &&
				   (fast_load_in_data_ || tape_.get_data_register() == 0x2a)) {
					break;
				}
				++counter;
			} while(!tape_.is_at_end());
		}
		tape_.set_delegate(this);
		tape_.clear_interrupts(TapeInterrupt::ReceiveFull);

		interrupt_status_ |= tape_.get_interrupt_status();
		fast_load_in_data_ = true;
		processor_.set_register_value(CPU::MOS6502Esque::Register::A, 0);
		processor_.set_register_value(CPU::MOS6502Esque::Register::Y, tape_.get_data_register());
		*value = 0x60; // RTS
	}

	// MARK: - SCSI.

	void scsi_access(bool is_read, uint16_t address, uint8_t *value) {
		switch(address & 3) {
		case 0:
			scsi_acknowledge_ = true;
			if(is_read) {
				*value = uint8_t(scsi_bus_.get_state() & SCSI::Line::Data);
			} else {
				scsi_data_latch_ = *value;
			}
			drive_scsi_outputs();
			break;
		case 1:
			if(!is_read) break;
			{
				const SCSI::BusState state = scsi_bus_.get_state();
				*value = uint8_t(((state & SCSI::Line::Message) ? 0x01 : 0) | ((state & SCSI::Line::Busy) ? 0x02 : 0) |
				                 ((scsi_interrupt_pending_ && scsi_interrupt_enabled_) ? 0x10 : 0) |
				                 ((state & SCSI::Line::Request) ? 0x20 : 0) | ((state & SCSI::Line::Input) ? 0x40 : 0) |
				                 ((state & SCSI::Line::Control) ? 0x80 : 0));
				if(scsi_select_ && (state & SCSI::Line::Busy)) {
					scsi_select_ = false;
					drive_scsi_outputs();
				}
			}
			break;
		case 2:
			scsi_select_ = true;
			drive_scsi_outputs();
			break;
		case 3:
			// A read presents 0xFF on the data bus, and so enables the interrupt.
			scsi_interrupt_pending_ = false;
			scsi_interrupt_enabled_ = *value & 1;
			update_interrupt_line();
			break;
		}
	}

	void drive_scsi_outputs() {
		SCSI::BusState output =
		    (scsi_select_ ? SCSI::Line::SelectTarget : 0) | (scsi_acknowledge_ ? SCSI::Line::Acknowledge : 0);
		if(!(scsi_bus_.get_state() & SCSI::Line::Input)) output |= scsi_data_latch_;
		scsi_bus_.set_device_output(scsi_device_, output);
	}

	// MARK: - State.

	CPU::MOS6502::Processor<CPU::MOS6502Esque::Type::MOS6502, ConcreteMachine, false> processor_;

	// Memory and paging.
	std::array<Slot, 16> slots_;
	std::array<bool, 16> present_{};
	std::array<bool, 16> writable_{};
	Slot os_{};
	std::array<uint8_t, 32768> ram_{};
	int paged_slot_ = 0;
	bool keyboard_paged_ = false, basic_paged_ = false;
	size_t last_cartridge_slot_ = 12;

	// Interrupts.
	uint8_t interrupt_status_ = 0xa2; // always set, transmit empty and power-on
	uint8_t interrupt_mask_ = 0;

	// Keyboard.
	std::array<uint8_t, 14> key_columns_{};
	Electron::KeyboardMapper keyboard_mapper_;

	int64_t cycles_since_audio_update_ = 0;

	// Cassette.
	Tape tape_;
	bool fast_loading_active_ = false, fast_loading_allowed_ = false, fast_load_in_data_ = false;

	// The Plus 3's disc interface.
	std::unique_ptr<Acorn::Floppy::Floppy1770> fdc_;
	bool fdc_is_sleeping_ = true;

	// The restart with Shift held that some discs need to boot.
	bool shift_held_for_restart_ = false;
	int shift_restart_countdown_ = 0;

	// SCSI.
	SCSI::Bus scsi_bus_{4'000'000};
	SCSI::Target::Target<SCSI::DirectAccessDevice> scsi_target_;
	SCSI::BusState scsi_last_state_ = 0;
	size_t scsi_device_ = 0;
	uint8_t scsi_data_latch_ = 0;
	bool scsi_select_ = false, scsi_acknowledge_ = false;
	bool bus_wants_clocking_ = false;
	bool scsi_interrupt_pending_ = false, scsi_interrupt_enabled_ = false;

	// Video and sound.
	VideoOutput video_;
	SoundGenerator::Queue audio_queue_;
	SoundGenerator sound_generator_;
	Outputs::Speaker::PullLowpass<SoundGenerator> speaker_;
	bool speaker_enabled_ = false;

	bool caps_led_ = false;
	Activity::Observer *activity_observer_ = nullptr;
};

} // namespace Electron
