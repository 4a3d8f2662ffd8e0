#pragma once

// The Thomson MO board as the 6809 sees it. One 1 MHz clock drives everything: each bus cycle moves the
// video, the sound count, the tape and the typer on by a cycle, then makes the access, through sixteen
// 4 KB read and write pages, or, for 0xA7C0-0xA7FF, into a device register:
//
//	0xA7C0-0xA7C3  system PIA: video RAM half, border, cassette, keyboard, buzzer, frame interrupt
//	0xA7CB         cartridge bank
//	0xA7CC-0xA7CF  second PIA: joysticks and the 6-bit sound level
//	0xA7D0-0xA7D3  the CD90-640's WD1770, when fitted; 0xA7D8 its drive, side and density
//	0xA7DA-0xA7DD  MO6 family: palette, display mode, border and cartridge-space select
//	0xA7E4-0xA7E6  MO6 family: read-out select, RAM bank, counter
//	0xA7E7         the gate array's beam status
//
// Those devices are not moved a cycle at a time, though: each bus cycle only adds one to a count owed
// to them, and they are caught up on that count when something could see the difference: an access to
// the device registers, a write to video RAM that the video would otherwise read too late, a tape trap,
// the end of a run, or the next moment one of them changes a line by itself (the video's frame pulse, the
// tape's next pulse edge). While a typer is active or a CD90-640 is fitted they are caught up every cycle.
//
// The video runs just in time: at each change of its frame pulse, before a write to video RAM that it
// would otherwise read too late, and around every access to its registers.
//
// A fitted CD90-640 runs eight of its 8 MHz clocks per bus cycle. Tape fast loading watches reads of
// the cassette port and the first opcode byte of each instruction (TapeFastLoader.hpp).

#include "machines/thomsonmo/CD90640.hpp"
#include "machines/thomsonmo/Keyboard.hpp"
#include "machines/thomsonmo/SoundLevel.hpp"
#include "machines/thomsonmo/TapeFastLoader.hpp"
#include "machines/thomsonmo/ThomsonMO.hpp"
#include "machines/thomsonmo/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/static/thomsonmo/Target.hpp"
#include "components/6821/6821.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "inputs/Joystick.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/Resettable.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/6809/MC6809.hpp"
#include "storage/TargetPlatforms.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "utility/HotInline.hpp"
#include "utility/JustInTimeActor.hpp"
#include "utility/Log.hpp"
#include "utility/MemoryFill.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace Thomson::MO {

// MARK: - Memory map.

// Sixteen 4 KB pages for reads and for writes. Each entry points at the first byte of its page, so the
// byte for address a is entry[a & 0xFFF]; a null entry reads 0xFF and drops writes.
//
// The MO5 has 32 KB of RAM at 0x2000-0x9FFF and a 16 KB ROM at 0xC000. The MO6 family has 128 KB in eight
// 16 KB banks, bank 0 fixed at 0x2000 and any bank (or none) at 0x6000, and a 64 KB ROM in four quarters:
// port A bit 5 of the system PIA picks quarter 0 or 1 for 0xC000-0xFFFF, and the gate array can put
// quarter 2 or 3 in the cartridge space 0xB000-0xEFFF instead of a cartridge.
class MemoryMap {
public:
	enum class PagingKind : int32_t { None, InternalROM, Cartridge };

	explicit MemoryMap(bool is_mo6 = false) : is_mo6_(is_mo6) {
		Memory::FillWithRandom(ram_.data(), ram_.size());
		Memory::FillWithRandom(video_ram_.data(), video_ram_.size());
		map(read_pages_, 2, 8, ram_.data());
		map(write_pages_, 2, 8, ram_.data());
		set_video_page(0);
		update_paging();
	}

	uint8_t read(uint16_t address) const {
		const uint8_t *const page = read_pages_[address >> 12];
		return page ? page[address & 0xfff] : 0xff;
	}
	void write(uint16_t address, uint8_t value) {
		uint8_t *const page = write_pages_[address >> 12];
		if(page) page[address & 0xfff] = value;
	}

	// The byte at an address through each table, or null where the page is unmapped.
	const uint8_t *read_pointer(uint16_t address) const {
		const uint8_t *const page = read_pages_[address >> 12];
		return page ? page + (address & 0xfff) : nullptr;
	}
	uint8_t *write_pointer(uint16_t address) {
		uint8_t *const page = write_pages_[address >> 12];
		return page ? page + (address & 0xfff) : nullptr;
	}

	void set_system_rom(const std::vector<uint8_t> &image) {
		system_rom_ = image;
		system_rom_.resize(is_mo6_ ? 0x10000 : 0x4000, 0xff);
		update_paging();
	}

	// Images are kept in whole 16 KB banks, zero-filled, so no page reaches past the image. The MO5 shows
	// a cartridge as soon as it is inserted; the MO6 family only once its gate array selects the cartridge.
	void set_cartridge(const std::vector<uint8_t> &image) {
		cartridge_ = image;
		cartridge_.resize(std::max<size_t>(0x4000, (image.size() + 0x3fff) & ~size_t(0x3fff)), 0x00);
		if(!is_mo6_) paging_kind_ = PagingKind::Cartridge;
		update_paging();
	}

	void set_cartridge_bank(uint8_t value) {
		cartridge_bank_ = value & 3;
		update_paging();
	}

	// Bit 0: 1 shows the pixel half of video RAM at 0x0000-0x1FFF, 0 the colour half.
	void set_video_page(uint8_t value) {
		uint8_t *const half = video_ram_.data() + ((value & 1) ? 0x2000 : 0);
		map(read_pages_, 0, 2, half);
		map(write_pages_, 0, 2, half);
	}

	// The 1984-byte interface ROM at 0xA000; the rest of its 4 KB page reads 0xFF.
	void set_disk_rom(const std::vector<uint8_t> &image) {
		disk_rom_.fill(0xff);
		std::copy_n(image.begin(), std::min<size_t>(image.size(), DiskROMSize), disk_rom_.begin());
		read_pages_[0xa] = disk_rom_.data();
	}
	static constexpr size_t DiskROMSize = 1984;

	// MARK: MO6 gate array.

	// The ROM quarter at 0xC000-0xFFFF (and, with it, which of quarters 2 and 3 the internal ROM shows).
	void set_rom_bank(uint8_t bank) {
		if(bank == rom_bank_) return;
		rom_bank_ = bank & 1;
		update_paging();
	}

	// The RAM bank at 0x6000-0x9FFF; values 8-31 are kept but map nothing.
	void set_ram_bank(uint8_t value) {
		ram_bank_ = value & 0x1f;
		uint8_t *const bank = ram_bank_ < 8 ? ram_.data() + ram_bank_ * 0x4000 : nullptr;
		map(read_pages_, 6, 4, bank);
		map(write_pages_, 6, 4, bank);
	}

	// Bits 5-4 of the border register: 0x and 01 the cartridge, 11 the internal ROM, 10 neither.
	void set_cartridge_space(uint8_t value) {
		paging_bit4_ = value & 0x10;
		paging_kind_ = !(value & 0x20)  ? PagingKind::Cartridge
		               : (value & 0x10) ? PagingKind::InternalROM
		                                : PagingKind::None;
		update_paging();
	}

	void set_video_readout(bool readout) { video_readout_ = readout; }
	bool video_readout() const { return video_readout_; }

	// What 0xA7E4 reads while the read-out select is off: the cartridge-space bits as written.
	uint8_t cartridge_space() const {
		return uint8_t((paging_kind_ != PagingKind::Cartridge ? 0x20 : 0x00) | (paging_bit4_ ? 0x10 : 0x00));
	}
	uint8_t ram_bank() const { return ram_bank_; }
	uint8_t rom_bank() const { return rom_bank_; }

	// MARK: Reset.

	// The reset line returns the paging registers to their power-on values. An MO5 keeps an inserted
	// cartridge in view, as the cartridge is wired straight to the bus there.
	void reset() {
		set_video_page(0);
		set_ram_bank(1);
		cartridge_bank_ = 0;
		rom_bank_ = 0;
		paging_bit4_ = false;
		video_readout_ = true;
		paging_kind_ = !is_mo6_ && !cartridge_.empty() ? PagingKind::Cartridge : PagingKind::None;
		update_paging();
	}

	// Reads of 0xBFFC-0xBFFF select the cartridge bank by their low two bits, as the cartridges'
	// own latches do; an image of one bank has no latch.
	void observe_read(uint16_t address) {
		if(address >= 0xbffc && address <= 0xbfff) [[unlikely]]
			observe_latch_read(address);
	}

	const uint8_t *pixel_plane() const { return video_ram_.data() + 0x2000; }
	const uint8_t *colour_plane() const { return video_ram_.data(); }
	uint8_t *video_ram() { return video_ram_.data(); }
	uint8_t *ram() { return ram_.data(); }
	PagingKind paging_kind() const { return paging_kind_; }
	size_t cartridge_bank() const { return cartridge_bank_; }

private:
	void observe_latch_read(uint16_t address) {
		if(paging_kind_ == PagingKind::Cartridge && cartridge_.size() > 0x4000 && (address & 3) != cartridge_bank_) {
			cartridge_bank_ = address & 3;
			update_paging();
		}
	}

	void update_paging() {
		map(read_pages_, 0xb, 5, nullptr);
		map(write_pages_, 0xb, 5, nullptr);
		uint8_t *const rom = system_rom_.empty() ? nullptr : system_rom_.data();
		if(!rom) return;
		map(read_pages_, 0xc, 4, rom + rom_bank_ * 0x4000);

		const size_t bank_start = cartridge_bank_ * 0x4000;
		uint8_t *cartridge_space = nullptr;
		switch(paging_kind_) {
		case PagingKind::Cartridge:
			if(bank_start < cartridge_.size()) cartridge_space = cartridge_.data() + bank_start;
			break;
		case PagingKind::InternalROM:
			if(system_rom_.size() >= 0x10000) cartridge_space = rom + 0x8000 + rom_bank_ * 0x4000;
			break;
		case PagingKind::None:
			return;
		}
		map(read_pages_, 0xb, 4, cartridge_space);
	}

	// Points `count` pages from `first` at consecutive 4 KB of `base`, or at nothing.
	template <typename Pages> static void map(Pages &pages, size_t first, size_t count, uint8_t *base) {
		for(size_t page = 0; page < count; page++) {
			pages[first + page] = base ? base + page * 0x1000 : nullptr;
		}
	}

	bool is_mo6_;
	std::array<uint8_t *, 16> write_pages_{};
	std::array<uint8_t *, 16> read_pages_{};
	std::array<uint8_t, 0x4000> video_ram_{};
	std::array<uint8_t, 0x20000> ram_{};
	std::array<uint8_t, 0x1000> disk_rom_{};
	std::vector<uint8_t> system_rom_;
	std::vector<uint8_t> cartridge_;
	size_t cartridge_bank_ = 0;
	PagingKind paging_kind_ = PagingKind::None;
	uint8_t rom_bank_ = 0;
	uint8_t ram_bank_ = 1;
	bool paging_bit4_ = false;
	bool video_readout_ = true;
};

// MARK: - The machine.

template <bool has_cd90_640, bool is_mo6>
class ConcreteMachine : public Activity::Source,
                        public Configurable::Device,
                        public CPU::MC6809::BusHandler,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaChangeObserver,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::SoftResettable,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::TimedMachine,
                        public Machine,
                        public Utility::TypeRecipient<Keyboard::CharacterMapper> {
public:
	using Target = Analyser::Static::Thomson::MOTarget;
	static constexpr double ClockRate = 1'000'000.0;

	ConcreteMachine(const Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : Utility::TypeRecipient<Keyboard::CharacterMapper>(Keyboard::layout_for(target.model)), processor_(*this),
	      memory_map_(is_mo6), system_handler_{*this}, system_pia_(system_handler_), joystick_handler_{*this},
	      second_pia_(joystick_handler_), video_(memory_map_.pixel_plane(), memory_map_.colour_plane()),
	      tape_player_(1'000'000), speaker_(dac_), keyboard_mapper_(Keyboard::layout_for(target.model)) {
		set_clock_rate(ClockRate);
		speaker_.set_input_rate(float(ClockRate));
		joysticks_.emplace_back(std::make_unique<Joystick>(*this, 0));
		joysticks_.emplace_back(std::make_unique<Joystick>(*this, 1));

		// The factory has checked the model: the six system ROMs follow one another in the catalogue.
		const auto system_rom = ROM::Name(int(ROM::Name::ThomsonMO5v1) + int(target.model));
		ROM::Request request(system_rom);
		if constexpr(has_cd90_640) request = request && ROM::Request(ROM::Name::ThomsonCD90640);
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
		memory_map_.set_system_rom(roms[system_rom]);
		if constexpr(has_cd90_640) memory_map_.set_disk_rom(roms[ROM::Name::ThomsonCD90640]);

		// With every register clear both system PIA ports publish 0xFF: pixel half, buzzer on and, on the
		// MO6 family, ROM quarter 1. Writing the (already clear) direction registers has the chip publish
		// and remember that, so only a later change reaches the board again.
		system_pia_.write(pia_register(0xa7c0), 0x00);
		system_pia_.write(pia_register(0xa7c1), 0x00);

		insert_media(target.media);
		type_string(std::u32string(target.load_command.begin(), target.load_command.end()));
	}

	// Levels set since the last hand-over reach the speaker up to the last change, as each change once
	// took them there.
	~ConcreteMachine() override {
		const int64_t held = dac_.recorded();
		if(held) {
			dac_.hand_over(audio_queue_, held);
			speaker_.run_for(audio_queue_, Cycles(held));
		}
		audio_queue_.lock_flush();
	}

	// MARK: - Bus.

	template <CPU::MC6809::BusOperation operation>
	VYBRM_HOT_INLINE Cycles perform_bus_operation(uint16_t address, uint8_t &value) {
		using Op = CPU::MC6809::BusOperation;

		if(++cycles_owed_ >= cycles_until_device_event_) catch_up();

		if constexpr(!CPU::MC6809::is_read(operation) && !CPU::MC6809::is_write(operation)) return Cycles(0);

		if((address & 0xffc0) != 0xa7c0) {
			if constexpr(operation == Op::Write) {
				// The video, running behind, is brought up to now first only if it would have read
				// this byte in the time it owes, the cycles not yet handed to it included.
				if(address < 0x1f40 &&
				   video_.peek().fetches_within(address, video_.time_since_update() + cycles_owed_)) {
					catch_up();
					video_.flush();
				}
				memory_map_.write(address, value);
			} else {
				memory_map_.observe_read(address);
				value = memory_map_.read(address);
				if constexpr(operation == Op::ReadOpcode) {
					if(fast_tape_loading_ && tape_player_.get_motor_control() && fast_loader_.is_armed_at(address)) {
						catch_up();
						value = perform_fast_load(address, value);
						update_device_event();
					}
				}
			}
			return Cycles(0);
		}

		catch_up();
		if constexpr(operation == Op::Write) {
			write_io(address, value);
		} else {
			value = read_io(address);
			if(address == 0xa7c0 && fast_tape_loading_ && tape_player_.get_motor_control()) {
				fast_loader_.observe_port_read(processor_.registers().pc, memory_map_);
			}
		}
		// The access may have started the tape motor or moved the video's next frame-pulse change.
		update_device_event();
		return Cycles(0);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override {
		// Media, typing and the display may have changed since the last run.
		update_device_event();
		processor_.run_for(cycles);
		catch_up();
	}

	void flush_output(int outputs) override {
		if(outputs & Output::Video) video_.flush();
		if(outputs & Output::Audio) {
			update_audio();
			audio_queue_.perform();
		}
	}

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *scan_target) override { video_->set_scan_target(scan_target); }
	Outputs::Display::ScanStatus get_scan_status() override { return video_->get_scan_status(); }

	// MARK: - Audio, joysticks, keyboard and typing.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	void set_key_state(uint16_t key, bool is_pressed) override {
		if(key < key_states_.size()) key_states_[key] = is_pressed;
	}
	void clear_all_keys() override { key_states_.fill(false); }

	void type_string(const std::u32string &text) override { add_typer(text); }
	bool can_type(char32_t character) override { return has_sequence_for(character); }

	// Text given while the processor waits to reset (as the load command is) waits a second for the ROM
	// to be ready for it; keys then change every 30 ms, long enough for the ROM's scan to see each one.
	HalfCycles get_typer_delay(const std::u32string &) const override {
		return processor_.is_reset_pending() ? HalfCycles(2'000'000) : HalfCycles(0);
	}
	HalfCycles get_typer_frequency() const override { return HalfCycles(60'000); }

	// MARK: - Activity.

	void set_activity_observer(Activity::Observer *observer) override {
		if constexpr(is_mo6) {
			activity_observer_ = observer;
			if(observer) observer->register_led(ShiftLockLED, 1);
		}
		tape_player_.set_activity_observer(observer);
		if constexpr(has_cd90_640) cd90_640_.set_activity_observer(observer);
	}

	// MARK: - Media.

	bool insert_media(const Analyser::Static::Media &media) override {
		bool inserted = false;
		if(!media.tapes.empty()) {
			tape_player_.set_tape(media.tapes.front(), TargetPlatform::ThomsonMO);
			inserted = true;
		}
		if(!media.cartridges.empty() && !media.cartridges.front()->get_segments().empty()) {
			memory_map_.set_cartridge(media.cartridges.front()->get_segments().front().data);
			inserted = true;
		}
		if constexpr(has_cd90_640) {
			// Two drives: a disk for any other has nowhere to go.
			media.for_each_disk([&](size_t drive, const auto &disk) {
				if(drive >= cd90_640_.drive_count()) return;
				cd90_640_.set_disk(disk, drive);
				inserted = true;
			});
		}
		return inserted;
	}

	void eject_media(MediaSlot slot) override {
		if(slot.kind == MediaSlot::Kind::Tape) tape_player_.set_tape(nullptr, TargetPlatform::ThomsonMO);
		if constexpr(has_cd90_640) {
			if(slot.kind == MediaSlot::Kind::Disk) cd90_640_.set_disk(nullptr, slot.index);
		}
	}

	ChangeEffect effect_of_file_change(const std::string &) const override { return ChangeEffect::RestartMachine; }

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		options->quick_load = fast_tape_loading_;
		return options;
	}
	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		if(const auto *const options = dynamic_cast<const Options *>(str.get())) {
			fast_tape_loading_ = options->quick_load;
		}
	}

	// MARK: - Reset.

	void soft_reset() override {
		memory_map_.reset();
		processor_.reset();
	}

	// MARK: - For tests and diagnostics.

	CPU::MC6809::Processor<ConcreteMachine> &processor() { return processor_; }
	MemoryMap &memory_map() { return memory_map_; }
	Thomson::Video &video() {
		video_.flush();
		return video_.peek();
	}
	Storage::Tape::BinaryTapePlayer &tape_player() { return tape_player_; }
	Thomson::CD90_640 &cd90_640() { return cd90_640_; }
	FastLoader::Trap<MemoryMap> &fast_loader() { return fast_loader_; }
	bool buzzer() const { return buzzer_; }
	uint8_t sound_level() const { return sound_level_; }
	uint8_t dac_output() const { return dac_output_; }
	uint8_t key_line() const { return system_handler_.key_line; }
	uint8_t joystick_directions() const { return joystick_handler_.directions; }
	uint8_t joystick_buttons() const { return joystick_handler_.buttons; }
	bool is_typing() const { return bool(typer_); }
	bool key_state(uint16_t key) const { return key_states_[key & 0x7f]; }

	// Processor-side accesses, as the bus makes them, for tests that poke registers directly.
	uint8_t bus_read(uint16_t address) {
		uint8_t value = 0xff;
		perform_bus_operation<CPU::MC6809::BusOperation::Read>(address, value);
		catch_up();
		return value;
	}
	void bus_write(uint16_t address, uint8_t value) {
		perform_bus_operation<CPU::MC6809::BusOperation::Write>(address, value);
		catch_up();
	}

	static constexpr const char *ShiftLockLED = "Shift Lock";

private:
	// MARK: - System PIA: video RAM half, keyboard, cassette, buzzer; its B side raises IRQ.
	//
	// Port A differs by family. The MO5 puts the border colour on bits 1-4. The MO6 family uses bit 3 to
	// select the keyboard's extension lines (low selects them), bit 4 for the Shift Lock LED and bit 5 for
	// the ROM bank.

	struct SystemPortHandler {
		ConcreteMachine &machine;
		uint8_t key_line = 0;

		uint8_t get_port_input(Motorola::MC6821::Port port) {
			if(port == Motorola::MC6821::Port::A) return machine.tape_player_.get_input() ? 0x00 : 0x80;
			// With the extension selected, only the line's top three bits count.
			const uint8_t key = (key_line & 0x40) ? (key_line & 0xf8) : key_line;
			return machine.key_states_[key] ? 0x00 : 0x80;
		}

		void set_port_output(Motorola::MC6821::Port port, uint8_t value) {
			if(port == Motorola::MC6821::Port::A) {
				machine.memory_map_.set_video_page(value);
				if constexpr(is_mo6) {
					machine.memory_map_.set_rom_bank((value >> 5) & 1);
					key_line = uint8_t((key_line & 0x3f) | ((value & 0x08) ? 0x00 : 0x40));
					if(machine.activity_observer_) {
						machine.activity_observer_->set_led_status(ShiftLockLED, value & 0x10);
					}
				} else {
					machine.video_->set_border_colour((value >> 1) & 0x0f);
				}
				return;
			}
			key_line = uint8_t((key_line & 0x40) | ((value >> 1) & 0x3f));
			machine.set_buzzer(value & 1);
		}

		// CA2 drives the cassette motor relay, which closes while the line is low.
		void set_control_line_output(Motorola::MC6821::Port port, Motorola::MC6821::Line, bool level) {
			if(port == Motorola::MC6821::Port::A) machine.tape_player_.set_motor_control(!level);
		}

		void set_interrupt_status(Motorola::MC6821::Port port, bool on) {
			if(port == Motorola::MC6821::Port::A) {
				machine.processor_.set_firq_line(on);
			} else {
				machine.processor_.set_irq_line(on);
			}
		}
	};

	// MARK: - Second PIA: joysticks on the inputs, the sound level on port B's low six bits.
	//
	// Port A carries both sticks' directions, joystick 0 in bits 0-3 (up, down, left, right) and
	// joystick 1 in bits 4-7; port B bits 6 and 7 the two sticks' first buttons and bits 2 and 3 their
	// second ones, all low while pressed. The buttons also reach the control lines: joystick 0 on CA2
	// and CA1, joystick 1 on CB2 and CB1, high while pressed.

	struct JoystickPortHandler {
		ConcreteMachine &machine;
		uint8_t directions = 0xff;
		uint8_t buttons = 0xff;

		uint8_t get_port_input(Motorola::MC6821::Port port) {
			return port == Motorola::MC6821::Port::A ? directions : buttons;
		}
		void set_port_output(Motorola::MC6821::Port port, uint8_t value) {
			if(port == Motorola::MC6821::Port::B) machine.set_sound_level(value & 0x3f);
		}
		void set_control_line_output(Motorola::MC6821::Port, Motorola::MC6821::Line, bool) {}
		void set_interrupt_status(Motorola::MC6821::Port, bool) {}
	};

	class Joystick : public Inputs::ConcreteJoystick {
	public:
		Joystick(ConcreteMachine &machine, int number)
		    : ConcreteJoystick(
		          {Input::Up, Input::Down, Input::Left, Input::Right, Input(Input::Fire, 0), Input(Input::Fire, 1)}),
		      machine_(machine), number_(number) {}

		void did_set_input(const Input &input, bool is_active) override {
			auto &handler = machine_.joystick_handler_;
			const auto set = [is_active](uint8_t &lines, int bit) {
				lines = is_active ? uint8_t(lines & ~(1 << bit)) : uint8_t(lines | (1 << bit));
			};
			const int shift = number_ * 4;
			switch(input.type) {
			case Input::Up:
				set(handler.directions, shift + 0);
				break;
			case Input::Down:
				set(handler.directions, shift + 1);
				break;
			case Input::Left:
				set(handler.directions, shift + 2);
				break;
			case Input::Right:
				set(handler.directions, shift + 3);
				break;
			case Input::Fire: {
				const bool first = input.info.control.index == 0;
				set(handler.buttons, first ? 6 + number_ : 2 + number_);
				machine_.second_pia_.set_control_line_input(
				    number_ ? Motorola::MC6821::Port::B : Motorola::MC6821::Port::A,
				    first ? Motorola::MC6821::Line::Two : Motorola::MC6821::Line::One, is_active);
			} break;
			default:
				break;
			}
		}

	private:
		ConcreteMachine &machine_;
		int number_;
	};

	// MARK: - The devices' clock.

	// Hands the cycles owed to the devices over in one step, then finds how far ahead the next one that
	// must be taken on its own cycle lies.
	void catch_up() {
		if(cycles_owed_) {
			const int64_t cycles = cycles_owed_;
			cycles_owed_ = 0;
			if(video_.advance(Cycles(cycles))) {
				system_pia_.set_control_line_input(Motorola::MC6821::Port::B, Motorola::MC6821::Line::One,
				                                   video_.peek().get_frame_pulse());
			}
			cycles_since_audio_update_ += cycles;
			tape_player_.run_for(Cycles(cycles));
			if(typer_) typer_->run_for(HalfCycles(2 * cycles));
			if constexpr(has_cd90_640) cd90_640_.run_for(Cycles(8 * cycles));
		}
		update_device_event();
	}

	// The video's frame pulse and the tape's pulse edges are reached on their own cycle, as a count owed
	// never runs past either. A typer and a CD90-640 take every cycle.
	void update_device_event() {
		if(has_cd90_640 || typer_) {
			cycles_until_device_event_ = 1;
			return;
		}
		int64_t next = video_.time_until_sequence_point();
		if(tape_player_.has_tape() && tape_player_.get_motor_control()) {
			next = std::min<int64_t>(next, tape_player_.get_cycles_until_next_event());
		}
		cycles_until_device_event_ = std::max<int64_t>(next, 1);
	}

	// MARK: - I/O page.

	// The board wires address bit 0 to the PIAs' RS1 and bit 1 to RS0: port A, port B, then the two
	// control registers, where the chip's own order is port A, control A, port B, control B.
	static constexpr int pia_register(uint16_t address) { return ((address & 1) << 1) | ((address >> 1) & 1); }

	uint8_t read_io(uint16_t address) {
		switch(address) {
		case 0xa7c0:
		case 0xa7c1:
		case 0xa7c2:
		case 0xa7c3:
			return system_pia_.read(pia_register(address));
		case 0xa7cc:
		case 0xa7cd:
		case 0xa7ce:
		case 0xa7cf:
			return second_pia_.read(pia_register(address));
		case 0xa7d0:
		case 0xa7d1:
		case 0xa7d2:
		case 0xa7d3:
			if constexpr(has_cd90_640) return cd90_640_.read(address);
			return 0xff;
		case 0xa7d8:
			if constexpr(has_cd90_640) return cd90_640_.get_control_register();
			return 0xff;
		case 0xa7e7:
			// The MO5 has no read-out select: bit 0 is always set there.
			if constexpr(is_mo6) return video_->get_beam_status() & (memory_map_.video_readout() ? 0xff : 0xfe);
			return video_->get_beam_status();
		default:
			if constexpr(is_mo6) return read_gate_array(address);
			return 0xff;
		}
	}

	void write_io(uint16_t address, uint8_t value) {
		switch(address) {
		case 0xa7c0:
		case 0xa7c1:
		case 0xa7c2:
		case 0xa7c3:
			system_pia_.write(pia_register(address), value);
			break;
		case 0xa7cb:
			memory_map_.set_cartridge_bank(value);
			break;
		case 0xa7cc:
		case 0xa7cd:
		case 0xa7ce:
		case 0xa7cf:
			second_pia_.write(pia_register(address), value);
			break;
		case 0xa7d0:
		case 0xa7d1:
		case 0xa7d2:
		case 0xa7d3:
			if constexpr(has_cd90_640) cd90_640_.write(address, value);
			break;
		case 0xa7d8:
			if constexpr(has_cd90_640) cd90_640_.set_control_register(value);
			break;
		default:
			if constexpr(is_mo6) write_gate_array(address, value);
			break;
		}
	}

	// MARK: - MO6 gate array: palette, display mode, border and cartridge space, RAM bank.

	uint8_t read_gate_array(uint16_t address) {
		const bool readout = memory_map_.video_readout();
		switch(address) {
		case 0xa7da:
			return video_->read_palette();
		case 0xa7db:
			return video_->get_palette_address();
		case 0xa7e4:
			return readout ? 0xff : memory_map_.cartridge_space();
		case 0xa7e5:
			return readout ? 0x00 : memory_map_.ram_bank();
		case 0xa7e6:
			return readout ? video_->get_counter_register() : 0x00;
		default:
			return 0xff;
		}
	}

	void write_gate_array(uint16_t address, uint8_t value) {
		switch(address) {
		case 0xa7da:
			video_->write_palette(value);
			break;
		case 0xa7db:
			video_->set_palette_address(value);
			break;
		case 0xa7dc:
			video_->set_mode(value);
			break;
		case 0xa7dd:
			memory_map_.set_cartridge_space(value);
			video_->set_border_colour(value);
			break;
		case 0xa7e4:
			memory_map_.set_video_readout(value & 1);
			break;
		case 0xa7e5:
			memory_map_.set_ram_bank(value);
			break;
		case 0xa7e7:
			if(value & 0x20) {
				static Log::Limiter limiter;
				if(limiter.allow()) Log::debug("Thomson MO6: 525-line output not modelled");
			}
			break;
		default:
			break;
		}
	}

	// MARK: - Tape fast loading, at an opcode fetch from the armed trap address.

	uint8_t perform_fast_load(uint16_t address, uint8_t opcode) {
		auto *const serialiser = tape_player_.get_serialiser();
		if(!serialiser) return opcode;
		return FastLoader::apply(
		    fast_loader_.perform(address, memory_map_, processor_.registers(), tape_player_, *serialiser), opcode);
	}

	// MARK: - Sound: the buzzer gates the 6-bit level onto the DAC.

	void set_buzzer(bool buzzer) {
		buzzer_ = buzzer;
		update_dac();
	}
	void set_sound_level(uint8_t level) {
		sound_level_ = level;
		update_dac();
	}
	void update_dac() {
		const uint8_t output = buzzer_ ? sound_level_ : 0;
		if(output == dac_output_) return;
		dac_output_ = output;
		if(dac_.set_level(output, cycles_since_audio_update_)) update_audio();
	}
	void update_audio() {
		if(!cycles_since_audio_update_) return;
		dac_.hand_over(audio_queue_, cycles_since_audio_update_);
		speaker_.run_for(audio_queue_, Cycles(cycles_since_audio_update_));
		cycles_since_audio_update_ = 0;
	}

	// MARK: - State.

	CPU::MC6809::Processor<ConcreteMachine> processor_;
	MemoryMap memory_map_;
	SystemPortHandler system_handler_;
	Motorola::MC6821::MC6821<SystemPortHandler> system_pia_;
	JoystickPortHandler joystick_handler_;
	Motorola::MC6821::MC6821<JoystickPortHandler> second_pia_;
	JustInTimeActor<Thomson::Video, Cycles> video_;
	Storage::Tape::BinaryTapePlayer tape_player_;
	bool fast_tape_loading_ = true;
	FastLoader::Trap<MemoryMap> fast_loader_;
	Thomson::CD90_640 cd90_640_;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	Thomson::SoundLevel dac_;
	Outputs::Speaker::PullLowpass<Thomson::SoundLevel> speaker_;
	int64_t cycles_since_audio_update_ = 0;
	int64_t cycles_owed_ = 0;               // Bus cycles run and not yet handed to the devices.
	int64_t cycles_until_device_event_ = 1; // The owed count at which they must be caught up.
	bool buzzer_ = false;
	uint8_t sound_level_ = 63;
	uint8_t dac_output_ = 0;

	std::array<bool, 128> key_states_{};
	Keyboard::KeyboardMapper keyboard_mapper_;
	Activity::Observer *activity_observer_ = nullptr;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;
};

} // namespace Thomson::MO
