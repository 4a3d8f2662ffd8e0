#pragma once

// The Tandy Color Computer 1 and 2 and the Dragon 32 and 64: one template over the two things that
// differ between their boards, the Dragon's PAL timing and keyboard wiring, and the disk interface.
//
// The board as the processor sees it. Every 6809 bus cycle arrives at perform_bus_operation, which
// asks the SAM how long the cycle lasts (its processor rate: slow cycles are two clocks and wait for
// the slow clock's phase), moves time on for the disk controller, the video, the tape and the typer,
// and then decodes the address: RAM, the two BASIC ROM banks and the cartridge through an eight-page
// table that the SAM rebuilds when its map changes, and the I/O page at 0xFF00:
//
//	0xFF00-0xFF1F  PIA 0 (mirrored every 4 bytes): keyboard, joystick comparator, syncs -> IRQ
//	0xFF20-0xFF3F  PIA 1: cassette, 6-bit DAC, video mode, cartridge interrupt -> FIRQ
//	0xFF40         disk control register (write only)
//	0xFF48-0xFF4B  WD1773
//	0xFFC0-0xFFDF  SAM register bits, set and cleared by writes to odd and even addresses
//	0xFFF2-0xFFFF  vectors: the top of the 0xA000-0xBFFF page, as the SAM maps it
//
// The MC6847 runs just in time: when a write might change what it has still to draw, when its mode
// changes, at output, and at each change of horizontal sync, its only output the PIA sees. Field
// sync is evaluated at those points too.

#include "machines/coco/CoCo.hpp"
#include "machines/coco/DiskController.hpp"
#include "machines/coco/Keyboard.hpp"

#include "activity/Source.hpp"
#include "analyser/static/coco/Target.hpp"
#include "components/6821/6821.hpp"
#include "components/6847/6847.hpp"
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
#include "outputs/speaker/DAC.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/6809/MC6809.hpp"
#include "storage/TargetPlatforms.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "utility/HotInline.hpp"
#include "utility/Log.hpp"
#include "utility/MemoryFill.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace Tandy::CoCo {

// MARK: - The SAM.

// The MC6883 synchronous address multiplexer: it maps the processor's address space onto RAM, the
// ROMs and the cartridge, sets the processor's clock rate, and counts the video addresses that the
// MC6847 reads from, dividing the count by its video mode so that rows of bytes repeat down the screen.
class SAM {
public:
	using PageTable = std::array<uint8_t *, 8>;

	SAM(PageTable &write_pages, PageTable &read_pages, bool is_64k)
	    : write_pages_(write_pages), read_pages_(read_pages), is_64k_(is_64k) {
		rom_.fill(0xff);
		unmapped_.fill(0xff);
		Memory::FillWithRandom(ram_.data(), ram_.size());
		update_memory_map();
	}

	// MARK: Registers.

	// Each bit has two addresses: the even one clears it, the odd one sets it; data is not used.
	void write(uint16_t address) {
		const int bit = (address - 0xffc0) >> 1;
		const bool set = address & 1;
		const auto assign = [set](auto &field, int mask) {
			using Field = std::remove_reference_t<decltype(field)>;
			field = Field(set ? (field | mask) : (field & ~mask));
		};
		if(bit < 3) {
			assign(video_mode_, 1 << bit);
			set_dividers();
		} else if(bit < 10) {
			assign(video_base_, 0x200 << (bit - 3));
		} else if(bit == 10) {
			page_1_ = set;
			update_memory_map();
		} else if(bit < 13) {
			assign(mpu_rate_, 1 << (bit - 11));
		} else if(bit < 15) {
			assign(memory_size_, 1 << (bit - 13));
		} else {
			map_type_ = set;
			update_memory_map();
		}
	}

	void reset() {
		mpu_rate_ = 0;
		map_type_ = false;
		page_1_ = false;
		update_memory_map();
	}

	// 0 slow, 1 fast for the ROM area in the ROM map, 2 and 3 fast.
	int mpu_rate() const { return mpu_rate_; }
	bool map_type() const { return map_type_; }
	uint16_t video_base() const { return video_base_; }

	// MARK: Memory.

	void update_memory_map() {
		const auto map = [](uint8_t *base, int page) { return base - page * 0x2000; };
		for(int page = 0; page < 8; page++) {
			write_pages_[size_t(page)] = map(discard_.data(), page);
			read_pages_[size_t(page)] = map(unmapped_.data(), page);
		}

		if(map_type_ && is_64k_) {
			for(size_t page = 0; page < 8; page++)
				write_pages_[page] = read_pages_[page] = ram_.data();
			return;
		}

		uint8_t *const low_ram = ram_.data() + ((is_64k_ && page_1_) ? 0x8000 : 0);
		for(size_t page = 0; page < 4; page++)
			write_pages_[page] = read_pages_[page] = low_ram;
		uint8_t *const rom = rom_.data() + (page_1_ ? 0x4000 : 0) - 0x8000;
		read_pages_[4] = read_pages_[5] = rom;
		const size_t cartridge_pages = cartridge_.size() / 0x2000;
		for(size_t page = 0; page < cartridge_pages; page++)
			read_pages_[6 + page] = cartridge_.data() - 0xc000;
	}

	// Takes a cartridge of at most 16 KB, padded with 0xFF to whole 8 KB pages; refuses a larger one.
	bool set_cartridge(const std::vector<uint8_t> &image) {
		if(image.size() > 0x4000) return false;
		cartridge_ = image;
		cartridge_.resize((cartridge_.size() + 0x1fff) & ~size_t(0x1fff), 0xff);
		update_memory_map();
		return true;
	}
	bool has_cartridge() const { return !cartridge_.empty(); }

	std::array<uint8_t, 0x8000> &rom() { return rom_; }
	std::array<uint8_t, 0x10000> &ram() { return ram_; }

	// MARK: Video address counter, as the MC6847 drives it.

	void start_field() {
		row_address_ = video_base_;
		low_counter_ = x_count_ = b4_ = y_count_ = last_da_ = 0;
	}

	void start_line() {
		low_counter_ &= line_mask_;
		b4_ &= line_mask_;
		last_da_ = 0;
	}

	void advance_video(uint16_t display_address) {
		if((last_da_ & 1) && !(display_address & 1)) low_counter_ += 2;
		last_da_ = display_address;
		if(low_counter_ != 16) return;
		low_counter_ = 0;
		if(++x_count_ != x_divider_) return;
		x_count_ = 0;
		b4_ += 0x10;
		if(b4_ != 0x20) return;
		b4_ = 0;
		if(++y_count_ != y_divider_) return;
		y_count_ = 0;
		row_address_ += 0x20;
	}

	uint8_t read_video(uint16_t display_address) {
		advance_video(display_address);
		const uint16_t address = uint16_t(row_address_ | b4_ | low_counter_ | (display_address & 1));
		return read_pages_[address >> 13][address];
	}

private:
	void set_dividers() {
		struct Dividers {
			uint16_t x, y, line_mask;
		};
		static constexpr Dividers table[8] = {
		    {1, 12, 0xffe0}, {3, 1, 0xfff0}, {1, 3, 0xffe0}, {2, 1, 0xfff0},
		    {1, 2, 0xffe0},  {1, 1, 0xfff0}, {1, 1, 0xffe0}, {1, 1, 0xffff},
		};
		const Dividers &dividers = table[video_mode_ & 7];
		x_divider_ = dividers.x;
		y_divider_ = dividers.y;
		line_mask_ = dividers.line_mask;
	}

	PageTable &write_pages_;
	PageTable &read_pages_;

	int video_mode_ = 0;
	uint16_t video_base_ = 0;
	int mpu_rate_ = 0;
	int memory_size_ = 0;

	// Until a V bit is first written the counter runs as in mode 7: nothing is cleared at a line start.
	uint16_t low_counter_ = 0, x_count_ = 0, b4_ = 0, y_count_ = 0, row_address_ = 0;
	uint16_t x_divider_ = 1, y_divider_ = 1, line_mask_ = 0xffff;
	uint16_t last_da_ = 0;

	bool page_1_ = false;
	bool map_type_ = false;
	bool is_64k_;

	std::vector<uint8_t> cartridge_;
	std::array<uint8_t, 0x8000> rom_;
	std::array<uint8_t, 0x10000> ram_;
	// Unmapped pages read from a page of 0xFF and write into one that nothing reads.
	std::array<uint8_t, 0x2000> unmapped_;
	std::array<uint8_t, 0x2000> discard_;
};

// The MC6847's mode pins are set by the machine from PIA 1's port B; the chip takes A/S from each byte.
struct ModeMapper {};

// MARK: - Joysticks.

// The two analogue joysticks, each with two buttons; positions are 0-63, as the DAC comparator sees them.
class Joystick : public Inputs::ConcreteJoystick {
public:
	Joystick()
	    : ConcreteJoystick(
	          {Input(Input::Horizontal, 0), Input(Input::Vertical, 0), Input(Input::Fire, 0), Input(Input::Fire, 1)}) {}

	void did_set_analogue_input(const Input &input, float value) override {
		axes[input.type == Input::Vertical ? 1 : 0] = uint8_t(std::min(63, int(value * 63.0f)));
	}
	void did_set_input(const Input &input, bool is_active) override {
		if(input.type == Input::Fire && input.info.control.index < 2) buttons[input.info.control.index] = is_active;
	}
	float digital_minimum() const override { return 0.0f; }
	float digital_maximum() const override { return 1.0f; }

	uint8_t axes[2] = {32, 32};
	bool buttons[2] = {false, false};
};

// MARK: - The machine.

template <bool is_dragon, bool has_disk_drive>
class ConcreteMachine : public Activity::Source,
                        public Configurable::Device,
                        public CPU::MC6809::BusHandler,
                        public Machine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaChangeObserver,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::SoftResettable,
                        public MachineTypes::TimedMachine,
                        public Utility::TypeRecipient<Keyboard::CharacterMapper> {
public:
	using Target = Analyser::Static::TandyCoCo::Target;
	static constexpr auto frame_timing =
	    is_dragon ? Motorola::MC6847::FrameTiming::PAL : Motorola::MC6847::FrameTiming::NTSC;
	using VDG = Motorola::MC6847::MC6847<frame_timing, SAM, SAM, ModeMapper>;

	// The colour subcarrier over two: 14.318 MHz / 8.
	static constexpr double ClockRate = 1'789'772.5;
	// The field-sync window that PIA 0's CB1 sees, in lines from line 192.
	static constexpr unsigned FieldSyncLines = is_dragon ? 56 : 31;
	// The ROM's cassette routine that waits for the next half-wave and measures it.
	static constexpr uint16_t TapeHalfWaveRoutine = 0xa75d;

	ConcreteMachine(const Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : processor_(*this), pia0_handler_{*this}, pia0_(pia0_handler_), pia1_handler_{*this}, pia1_(pia1_handler_),
	      sam_(write_pages_, read_pages_, target.memory_size == Target::MemorySize::SixtyFourKB), video_(sam_, sam_),
	      tape_player_(1'789'772), dac_(audio_queue_, 63), speaker_(dac_) {
		set_clock_rate(ClockRate);
		speaker_.set_input_rate(float(ClockRate));
		joysticks_.emplace_back(std::make_unique<Joystick>());
		joysticks_.emplace_back(std::make_unique<Joystick>());
		model_is_dragon_ = target.model == Target::Model::Dragon;

		install_roms(target, rom_fetcher);
		insert_media(target.media);
		add_typer(std::u32string(target.load_command.begin(), target.load_command.end()));
	}

	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - Bus.

	template <CPU::MC6809::BusOperation operation>
	VYBRM_HOT_INLINE Cycles perform_bus_operation(uint16_t address, uint8_t &value) {
		using Op = CPU::MC6809::BusOperation;
		constexpr bool is_access = operation == Op::ReadOpcode || operation == Op::Read ||
		                           operation == Op::ReadVector || operation == Op::Write;

		// Cycle length: a slow cycle is two clocks, plus one to reach the slow clock's phase.
		int extra = 0;
		switch(sam_.mpu_rate()) {
		case 0:
			extra = int(cycle_phase_) + 1;
			break;
		case 1:
			if constexpr(is_access) {
				if(!(address & 0x8000) || sam_.map_type()) extra = int(cycle_phase_) + 1;
			}
			break;
		default:
			break;
		}
		const int length = extra + 1;
		cycle_phase_ = (cycle_phase_ + length) & 1;

		if constexpr(has_disk_drive) {
			sample_disk_lines();
			// The controller's clock is 8 MHz, 9/2 of the machine's.
			const int64_t disk_cycles = 9 * length + disk_clock_remainder_;
			disk_controller_.run_for(Cycles(disk_cycles >> 1));
			disk_clock_remainder_ = disk_cycles & 1;
		}
		advance_video(length * 4);
		tape_player_.run_for(Cycles(length));
		if(typer_) typer_->run_for(HalfCycles(length * 2));
		time_since_audio_update_ += length;
		if constexpr(!has_disk_drive) {
			// A cartridge's CART line is wired to the cartridge's own clock output: the interrupt comes
			// at once, whichever edge PIA 1 waits for.
			if(sam_.has_cartridge()) {
				pia1_.set_control_line_input(Motorola::MC6821::Port::B, Motorola::MC6821::Line::One, true);
				pia1_.set_control_line_input(Motorola::MC6821::Port::B, Motorola::MC6821::Line::One, false);
			}
		}

		if constexpr(!is_access) return Cycles(extra);

		if(address < 0xff00) {
			if constexpr(operation == Op::Write) {
				if(address >= sam_.video_base() && address < sam_.video_base() + 0x1800) flush_video();
				write_pages_[address >> 13][address] = value;
			} else {
				value = read_pages_[address >> 13][address];
				if constexpr(operation == Op::ReadOpcode) {
					if(address == TapeHalfWaveRoutine && quick_load_ && tape_player_.get_motor_control()) {
						measure_tape_half_wave();
						value = 0x39; // RTS
					}
				}
			}
			return Cycles(extra);
		}

		if constexpr(operation == Op::Write) {
			write_io(address, value);
		} else {
			read_io(address, value);
		}
		return Cycles(extra);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override { processor_.run_for(cycles); }

	void flush_output(int outputs) override {
		if(outputs & Output::Video) flush_video();
		if(outputs & Output::Audio) {
			update_audio();
			audio_queue_.perform();
		}
	}

	// MARK: - Video.

	void set_scan_target(Outputs::Display::ScanTarget *scan_target) override { video_.set_scan_target(scan_target); }

	// The CRT counts the MC6847's half cycles, four to the machine's clock.
	Outputs::Display::ScanStatus get_scan_status() override {
		Outputs::Display::ScanStatus status = video_.get_scan_status();
		status.field_duration *= 0.25;
		status.field_duration_gradient *= 0.25;
		status.retrace_duration *= 0.25;
		return status;
	}
	void set_display_type(Outputs::Display::DisplayType type) override { video_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return video_.get_display_type(); }

	// MARK: - Audio, joysticks, keyboard.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	void set_key_state(uint16_t key, bool is_pressed) override {
		const int column = key >> 8;
		int row = key & 0xff;
		if(column > 7 || row > 7) return;
		if(model_is_dragon_ && row < 6) row = row < 4 ? row + 2 : row - 4;
		const uint8_t row_bit = uint8_t(1 << row), column_bit = uint8_t(1 << column);
		if(is_pressed) {
			rows_by_column_[size_t(column)] &= uint8_t(~row_bit);
			columns_by_row_[size_t(row)] &= uint8_t(~column_bit);
		} else {
			rows_by_column_[size_t(column)] |= row_bit;
			columns_by_row_[size_t(row)] |= column_bit;
		}
	}
	void clear_all_keys() override {
		rows_by_column_.fill(0xff);
		columns_by_row_.fill(0xff);
	}

	void type_string(const std::u32string &text) override { add_typer(text); }
	bool can_type(char32_t character) override { return has_sequence_for(character); }
	HalfCycles get_typer_delay(const std::u32string &) const override {
		return processor_.is_reset_pending() ? HalfCycles(5'500'000) : HalfCycles(0);
	}
	HalfCycles get_typer_frequency() const override { return HalfCycles(80'000); }

	// MARK: - Activity.

	void set_activity_observer(Activity::Observer *observer) override {
		tape_player_.set_activity_observer(observer);
		if constexpr(has_disk_drive) disk_controller_.set_activity_observer(observer);
	}

	// MARK: - Media.

	bool insert_media(const Analyser::Static::Media &media) override {
		bool inserted = false;
		if(!media.tapes.empty()) {
			tape_player_.set_tape(media.tapes.front(), TargetPlatform::CoCo);
			inserted = true;
		}
		if constexpr(has_disk_drive) {
			media.for_each_disk([&](size_t drive, const auto &disk) {
				if(drive >= 4) return;
				disk_controller_.set_disk(disk, drive);
				inserted = true;
			});
		} else {
			if(!media.cartridges.empty() && !media.cartridges.front()->get_segments().empty()) {
				inserted |= sam_.set_cartridge(media.cartridges.front()->get_segments().front().data);
			}
		}
		return inserted;
	}

	void eject_media(MediaSlot slot) override {
		if(slot.kind == MediaSlot::Kind::Tape) tape_player_.set_tape(nullptr, TargetPlatform::CoCo);
		if constexpr(has_disk_drive) {
			if(slot.kind == MediaSlot::Kind::Disk && slot.index < 4) disk_controller_.set_disk(nullptr, slot.index);
		}
	}

	ChangeEffect effect_of_file_change(const std::string &) const override { return ChangeEffect::RestartMachine; }

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		const int display = int(get_display_type());
		options->output = display >= 1 && display <= 3 ? Configurable::Display(display) : Configurable::Display::RGB;
		options->quick_load = quick_load_;
		return options;
	}

	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		quick_load_ = options->quick_load;
		const int display = int(options->output);
		set_display_type(display >= 1 && display <= 3 ? Outputs::Display::DisplayType(display)
		                                              : Outputs::Display::DisplayType::RGB);
	}

	// MARK: - Reset.

	void soft_reset() override {
		flush_video();
		video_.invert_colour_burst_phase();
		refresh_video_event();
		sam_.reset();
		processor_.reset();
	}

	// MARK: - For tests and diagnostics.

	CPU::MC6809::Processor<ConcreteMachine> &processor() { return processor_; }
	SAM &sam() { return sam_; }
	VDG &video() {
		flush_video();
		return video_;
	}
	const VDG &video() const { return video_; }
	uint8_t dac_output() const { return sound_output_; }
	bool quick_load() const { return quick_load_; }
	Storage::Tape::BinaryTapePlayer &tape_player() { return tape_player_; }
	DiskController &disk_controller() { return disk_controller_; }
	const std::array<uint8_t, 8> &rows_by_column() const { return rows_by_column_; }
	const std::array<uint8_t, 8> &columns_by_row() const { return columns_by_row_; }
	// A side-effect-free look at the processor's address space.
	uint8_t peek(uint16_t address) const { return read_pages_[address >> 13][address]; }

private:
	// MARK: - PIA 0: keyboard, joysticks, syncs.

	struct KeyboardPortHandler {
		ConcreteMachine &machine;

		uint8_t get_port_input(Motorola::MC6821::Port port) {
			if(port == Motorola::MC6821::Port::B) {
				return select(machine.columns_by_row_, machine.keyboard_port_a_output_);
			}

			uint8_t value = select(machine.rows_by_column_, machine.keyboard_port_b_output_);

			// The comparator: the DAC's level against the selected joystick's selected axis.
			const auto &joystick = static_cast<const Joystick &>(*machine.joysticks_[machine.joystick_select_]);
			if(machine.dac_level_ > joystick.axes[machine.axis_select_]) value &= 0x7f;

			// Fire buttons pull rows low whatever the strobe.
			const auto &first = static_cast<const Joystick &>(*machine.joysticks_[0]);
			const auto &second = static_cast<const Joystick &>(*machine.joysticks_[1]);
			if(first.buttons[0]) value &= 0xfe;
			if(second.buttons[0]) value &= 0xfd;
			if(first.buttons[1]) value &= 0xfb;
			if(second.buttons[1]) value &= 0xf7;
			return value;
		}

		void set_port_output(Motorola::MC6821::Port port, uint8_t value) {
			(port == Motorola::MC6821::Port::A ? machine.keyboard_port_a_output_ : machine.keyboard_port_b_output_) =
			    value;
		}

		// CA2 and CB2 select the joystick axis and the joystick, and together the sound source.
		void set_control_line_output(Motorola::MC6821::Port port, Motorola::MC6821::Line, bool level) {
			if(port == Motorola::MC6821::Port::A) {
				machine.axis_select_ = level;
				machine.sound_source_ = uint8_t((machine.sound_source_ & 1) | (level ? 2 : 0));
			} else {
				machine.joystick_select_ = level;
				machine.sound_source_ = uint8_t((machine.sound_source_ & 2) | (level ? 1 : 0));
			}
			machine.update_sound_output();
		}

		void set_interrupt_status(Motorola::MC6821::Port port, bool on) {
			interrupts[int(port)] = on;
			machine.processor_.set_irq_line(interrupts[0] || interrupts[1]);
		}

		// The AND of every line whose strobe bit is low.
		static uint8_t select(const std::array<uint8_t, 8> &lines, uint8_t strobe) {
			uint8_t value = 0xff;
			for(size_t line = 0; line < 8; line++) {
				if(!(strobe & (1 << line))) value &= lines[line];
			}
			return value;
		}

		bool interrupts[2]{};
	};

	// MARK: - PIA 1: cassette, DAC, video mode.

	struct SystemPortHandler {
		ConcreteMachine &machine;

		uint8_t get_port_input(Motorola::MC6821::Port port) {
			if(port == Motorola::MC6821::Port::B) return 0xff;
			return machine.tape_player_.get_input() ? 0xff : 0xfe;
		}

		void set_port_output(Motorola::MC6821::Port port, uint8_t value) {
			if(port == Motorola::MC6821::Port::A) {
				machine.dac_level_ = value >> 2;
				machine.update_sound_output();
				return;
			}

			machine.single_bit_sound_ = value & 0x02;
			machine.update_sound_output();
			machine.flush_video();
			machine.video_.set_mode(value & 0x80, false, value & 0x10, false, uint8_t((value >> 4) & 7), value & 0x08);
			machine.refresh_video_event();
		}

		void set_control_line_output(Motorola::MC6821::Port port, Motorola::MC6821::Line, bool level) {
			if(port == Motorola::MC6821::Port::A) {
				machine.tape_player_.set_motor_control(level);
			} else {
				machine.sound_enabled_ = level;
				machine.update_sound_output();
			}
		}

		void set_interrupt_status(Motorola::MC6821::Port port, bool on) {
			interrupts[int(port)] = on;
			machine.processor_.set_firq_line(interrupts[0] || interrupts[1]);
		}

		bool interrupts[2]{};
	};

	// MARK: - I/O page.

	static void unhandled(uint16_t address) {
		static Log::Limiter limiter;
		if(limiter.allow()) Log::debug("CoCo: unhandled at %04x", address);
	}

	void read_io(uint16_t address, uint8_t &value) {
		if(address < 0xff20) {
			value = pia0_.read(address & 3);
		} else if(address < 0xff40) {
			value = pia1_.read(address & 3);
		} else if(address == 0xff40) {
			if constexpr(has_disk_drive) value = 0xff;
		} else if(address >= 0xff48 && address < 0xff4c) {
			if constexpr(has_disk_drive) value = disk_controller_.read(address);
		} else if(address >= 0xffc0 && address < 0xffe0) {
			// The SAM's registers are write-only.
		} else if(address >= 0xfff2) {
			value = read_pages_[5][address - 0x4000];
		} else {
			unhandled(address);
		}
	}

	void write_io(uint16_t address, uint8_t value) {
		if(address < 0xff20) {
			pia0_.write(address & 3, value);
		} else if(address < 0xff40) {
			pia1_.write(address & 3, value);
		} else if(address == 0xff40 || (address >= 0xff48 && address < 0xff4c)) {
			if constexpr(has_disk_drive) {
				if(address == 0xff40) {
					disk_controller_.set_control_register(value);
				} else {
					disk_controller_.write(address, value);
				}
				// The processor samples HALT and NMI through the cycle, so a line that the write
				// changes takes effect at the end of this instruction, not one instruction later:
				// the ROM's transfer loop, which turns halt mode on and then reads the data register,
				// relies on halting before that read.
				sample_disk_lines();
			}
		} else if(address >= 0xffc0 && address < 0xffe0) {
			sam_.write(address);
		} else if(address < 0xfff2) {
			unhandled(address);
		}
	}

	void sample_disk_lines() {
		processor_.set_nmi_line(disk_controller_.get_nmi_line());
		processor_.set_halt_line(disk_controller_.get_halt_line());
	}

	// MARK: - Video timing.

	void advance_video(int counts) {
		video_owed_ += counts;
		video_until_event_ -= counts;
		if(video_until_event_ > 0) return;

		flush_video();
		const int position = video_.frame_position();
		const int in_line = position % VDG::LineLength;
		video_until_event_ = VDG::cycles_until_horizontal_sync_change(in_line);
		pia0_.set_control_line_input(Motorola::MC6821::Port::A, Motorola::MC6821::Line::One,
		                             VDG::get_horizontal_sync(in_line));
		pia0_.set_control_line_input(Motorola::MC6821::Port::B, Motorola::MC6821::Line::One,
		                             unsigned(position / VDG::LineLength - 192) < FieldSyncLines);
	}

	void flush_video() {
		if(!video_owed_) return;
		video_.run_for(Cycles(video_owed_));
		video_owed_ = 0;
	}

	void refresh_video_event() {
		video_until_event_ = VDG::cycles_until_horizontal_sync_change(video_.frame_position() % VDG::LineLength);
	}

	// MARK: - Sound.

	void update_sound_output() {
		uint8_t level = 0;
		if(sound_enabled_) {
			level = sound_source_ ? 0 : dac_level_;
		} else if(single_bit_sound_) {
			level = 48;
		}
		if(level == sound_output_) return;
		sound_output_ = level;
		update_audio();
		dac_.set_output(level);
	}

	void update_audio() {
		if(!time_since_audio_update_) return;
		speaker_.run_for(audio_queue_, Cycles(time_since_audio_update_));
		time_since_audio_update_ = 0;
	}

	// MARK: - Tape.

	void measure_tape_half_wave();

	// MARK: - Construction.

	void install_roms(const Target &target, const ROMMachine::ROMFetcher &rom_fetcher);

	// MARK: - State.

	CPU::MC6809::Processor<ConcreteMachine> processor_;
	SAM::PageTable write_pages_{};
	SAM::PageTable read_pages_{};

	KeyboardPortHandler pia0_handler_;
	Motorola::MC6821::MC6821<KeyboardPortHandler> pia0_;
	SystemPortHandler pia1_handler_;
	Motorola::MC6821::MC6821<SystemPortHandler> pia1_;
	int64_t cycle_phase_ = 0;

	SAM sam_;
	VDG video_;
	int video_owed_ = 0;
	int video_until_event_ = 0;

	bool model_is_dragon_ = false;
	std::array<uint8_t, 8> rows_by_column_{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	std::array<uint8_t, 8> columns_by_row_{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	uint8_t keyboard_port_a_output_ = 0xff;
	uint8_t keyboard_port_b_output_ = 0xff;
	size_t joystick_select_ = 0;
	size_t axis_select_ = 0;
	Keyboard::KeyboardMapper keyboard_mapper_;

	Storage::Tape::BinaryTapePlayer tape_player_;
	bool quick_load_ = true;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	Audio::DAC dac_;
	Outputs::Speaker::PullLowpass<Audio::DAC> speaker_;
	int64_t time_since_audio_update_ = 0;
	uint8_t dac_level_ = 0;
	uint8_t sound_source_ = 0;
	bool sound_enabled_ = false;
	bool single_bit_sound_ = false;
	uint8_t sound_output_ = 0;

	DiskController disk_controller_;
	int64_t disk_clock_remainder_ = 0;
};

} // namespace Tandy::CoCo
