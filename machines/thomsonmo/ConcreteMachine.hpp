#pragma once

// The Thomson MO board as the 6809 sees it. One 1 MHz clock drives everything: each bus cycle first
// moves the video, the sound count, the tape and the typer on by a cycle, then makes the access,
// through sixteen 4 KB read and write pages, or, for 0xA7C0-0xA7FF, into a device register:
//
//	0xA7C0-0xA7C3  system PIA: video RAM half, border, cassette, keyboard, buzzer, frame interrupt
//	0xA7CB         cartridge bank
//	0xA7CC-0xA7CF  second PIA: joysticks and the 6-bit sound level
//	0xA7D0-0xA7D3  the CD90-640's WD1770, when fitted; 0xA7D8 its drive, side and density
//	0xA7E7         the gate array's beam status
//
// The video runs just in time: at each change of its frame pulse, before writes to the video RAM it
// displays, and around reads of its beam status.
//
// A fitted CD90-640 runs eight of its 8 MHz clocks per bus cycle. Tape fast loading watches reads of
// the cassette port and the first opcode byte of each instruction (TapeFastLoader.hpp).

#include "machines/thomsonmo/CD90640.hpp"
#include "machines/thomsonmo/Keyboard.hpp"
#include "machines/thomsonmo/TapeFastLoader.hpp"
#include "machines/thomsonmo/ThomsonMO.hpp"
#include "machines/thomsonmo/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/static/thomsonmo/Target.hpp"
#include "components/6821/6821.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "machines/AudioProducer.hpp"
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
#include "utility/JustInTimeActor.hpp"
#include "utility/Log.hpp"
#include "utility/MemoryFill.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace Thomson::MO {

// MARK: - Memory map.

// Sixteen 4 KB pages for reads and for writes. Entries are biased by the page's base, so the byte for
// address a is entry[a]; a null entry reads 0xFF and drops writes.
class MemoryMap {
public:
	enum class PagingKind : int32_t { None, InternalROM, Cartridge };

	MemoryMap() {
		Memory::FillWithRandom(ram_.data(), ram_.size());
		Memory::FillWithRandom(video_ram_.data(), video_ram_.size());
		for(size_t page = 2; page < 10; page++) {
			read_pages_[page] = write_pages_[page] = ram_.data() - 0x2000;
		}
		set_video_page(1);
		update_paging();
	}

	uint8_t read(uint16_t address) const {
		const uint8_t *const page = read_pages_[address >> 12];
		return page ? page[address] : 0xff;
	}
	void write(uint16_t address, uint8_t value) {
		uint8_t *const page = write_pages_[address >> 12];
		if(page) page[address] = value;
	}

	// The byte at an address through each table, or null where the page is unmapped.
	const uint8_t *read_pointer(uint16_t address) const {
		const uint8_t *const page = read_pages_[address >> 12];
		return page ? page + address : nullptr;
	}
	uint8_t *write_pointer(uint16_t address) {
		uint8_t *const page = write_pages_[address >> 12];
		return page ? page + address : nullptr;
	}

	void set_system_rom(const std::vector<uint8_t> &image) {
		system_rom_ = image;
		system_rom_.resize(0x4000, 0xff);
		update_paging();
	}

	// Whole 16 KB banks: a shorter last bank is padded with 0xFF, so no page reaches past the image.
	void set_cartridge(const std::vector<uint8_t> &image) {
		cartridge_ = image;
		cartridge_.resize(std::max<size_t>(0x4000, (image.size() + 0x3fff) & ~size_t(0x3fff)), 0xff);
		paging_kind_ = PagingKind::Cartridge;
		update_paging();
	}

	void set_cartridge_bank(uint8_t value) {
		cartridge_bank_ = value & 3;
		update_paging();
	}

	// Bit 0: 1 shows the pixel half of video RAM at 0x0000-0x1FFF, 0 the colour half.
	void set_video_page(uint8_t value) {
		uint8_t *const half = video_ram_.data() + ((value & 1) ? 0x2000 : 0);
		read_pages_[0] = read_pages_[1] = write_pages_[0] = write_pages_[1] = half;
	}

	// The 1984-byte interface ROM at 0xA000; the rest of its 4 KB page reads 0xFF.
	void set_disk_rom(const std::vector<uint8_t> &image) {
		disk_rom_.fill(0xff);
		std::copy_n(image.begin(), std::min<size_t>(image.size(), DiskROMSize), disk_rom_.begin());
		read_pages_[0xa] = disk_rom_.data() - 0xa000;
	}
	static constexpr size_t DiskROMSize = 1984;

	void reset() {
		cartridge_bank_ = 0;
		paging_kind_ = PagingKind::None;
		update_paging();
	}

	// Reads of 0xBFFC-0xBFFF select the cartridge bank by their low two bits, as the cartridges'
	// own latches do.
	void observe_read(uint16_t address) {
		if(address >= 0xbffc && address <= 0xbfff && paging_kind_ == PagingKind::Cartridge &&
		   (address & 3) != cartridge_bank_) {
			cartridge_bank_ = address & 3;
			update_paging();
		}
	}

	const uint8_t *pixel_plane() const { return video_ram_.data() + 0x2000; }
	const uint8_t *colour_plane() const { return video_ram_.data(); }
	uint8_t *video_ram() { return video_ram_.data(); }
	PagingKind paging_kind() const { return paging_kind_; }
	size_t cartridge_bank() const { return cartridge_bank_; }

private:
	void update_paging() {
		for(size_t page = 0xb; page < 0x10; page++)
			read_pages_[page] = nullptr;
		const uint8_t *const rom = system_rom_.empty() ? nullptr : system_rom_.data();
		if(rom) read_pages_[0xf] = const_cast<uint8_t *>(rom) + 0x3000 - 0xf000;

		const size_t bank_start = cartridge_bank_ * 0x4000;
		if(paging_kind_ == PagingKind::Cartridge && bank_start < cartridge_.size()) {
			for(size_t page = 0xb; page < 0xf; page++) {
				read_pages_[page] = cartridge_.data() + bank_start - 0xb000;
			}
		} else if(rom) {
			for(size_t page = 0xc; page < 0xf; page++) {
				read_pages_[page] = const_cast<uint8_t *>(rom) - 0xc000;
			}
		}
	}

	std::array<uint8_t *, 16> write_pages_{};
	std::array<uint8_t *, 16> read_pages_{};
	std::array<uint8_t, 0x4000> video_ram_{};
	std::array<uint8_t, 0x8000> ram_{};
	std::array<uint8_t, 0x1000> disk_rom_{};
	std::vector<uint8_t> system_rom_;
	std::vector<uint8_t> cartridge_;
	size_t cartridge_bank_ = 0;
	PagingKind paging_kind_ = PagingKind::None;
};

// MARK: - The machine.

template <bool has_cd90_640, bool is_mo6>
class ConcreteMachine : public Activity::Source,
                        public Configurable::Device,
                        public CPU::MC6809::BusHandler,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaChangeObserver,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::SoftResettable,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::TimedMachine,
                        public Machine {
public:
	using Target = Analyser::Static::Thomson::MOTarget;
	static constexpr double ClockRate = 1'000'000.0;

	ConcreteMachine(const Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : processor_(*this), system_handler_{*this}, system_pia_(system_handler_), second_handler_{*this},
	      second_pia_(second_handler_), video_(memory_map_.pixel_plane(), memory_map_.colour_plane()),
	      tape_player_(1'000'000), dac_(audio_queue_, 63), speaker_(dac_) {
		set_clock_rate(ClockRate);
		speaker_.set_input_rate(float(ClockRate));

		// The factory has checked the model: the six system ROMs follow one another in the catalogue.
		const auto system_rom = ROM::Name(int(ROM::Name::ThomsonMO5v1) + int(target.model));
		ROM::Request request(system_rom);
		if constexpr(has_cd90_640) request = request && ROM::Request(ROM::Name::ThomsonCD90640);
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
		memory_map_.set_system_rom(roms[system_rom]);
		if constexpr(has_cd90_640) memory_map_.set_disk_rom(roms[ROM::Name::ThomsonCD90640]);

		// With every register clear both system PIA ports publish 0xFF: pixel half, buzzer on.
		system_handler_.set_port_output(Motorola::MC6821::Port::A, 0xff);
		system_handler_.set_port_output(Motorola::MC6821::Port::B, 0xff);

		insert_media(target.media);
	}

	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - Bus.

	template <CPU::MC6809::BusOperation operation>
	[[gnu::always_inline]] Cycles perform_bus_operation(uint16_t address, uint8_t &value) {
		using Op = CPU::MC6809::BusOperation;

		if(video_.advance(Cycles(1))) {
			system_pia_.set_control_line_input(Motorola::MC6821::Port::B, Motorola::MC6821::Line::One,
			                                   video_.peek().get_frame_pulse());
		}
		++cycles_since_audio_update_;
		tape_player_.run_for(Cycles(1));
		if constexpr(has_cd90_640) cd90_640_.run_for(Cycles(8));

		if constexpr(!CPU::MC6809::is_read(operation) && !CPU::MC6809::is_write(operation)) return Cycles(0);

		if((address & 0xffc0) != 0xa7c0) {
			if constexpr(operation == Op::Write) {
				if(address < 0x1f40) video_.flush();
				memory_map_.write(address, value);
			} else {
				memory_map_.observe_read(address);
				value = memory_map_.read(address);
				if constexpr(operation == Op::ReadOpcode) {
					if(fast_tape_loading_ && tape_player_.get_motor_control() && fast_loader_.is_armed_at(address)) {
						value = perform_fast_load(address, value);
					}
				}
			}
			return Cycles(0);
		}

		if constexpr(operation == Op::Write) {
			write_io(address, value);
		} else {
			value = read_io(address);
			if(address == 0xa7c0 && fast_tape_loading_ && tape_player_.get_motor_control()) {
				fast_loader_.observe_port_read(processor_.registers().pc, memory_map_);
			}
		}
		return Cycles(0);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override { processor_.run_for(cycles); }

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

	// MARK: - Audio and keyboard.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	void set_key_state(uint16_t key, bool is_pressed) override {
		if(key < key_states_.size()) key_states_[key] = is_pressed;
	}
	void clear_all_keys() override { key_states_.fill(false); }

	// MARK: - Activity.

	void set_activity_observer(Activity::Observer *observer) override {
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
			// Two drives: disks beyond the second have nowhere to go.
			for(size_t drive = 0; drive < std::min<size_t>(media.disks.size(), 2); drive++) {
				cd90_640_.set_disk(media.disks[drive], drive);
				inserted = true;
			}
		}
		return inserted;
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

private:
	// MARK: - System PIA: video page, border, cassette, keyboard, buzzer; its B side raises IRQ.

	struct SystemPortHandler {
		ConcreteMachine &machine;
		uint8_t key_line = 0;

		uint8_t get_port_input(Motorola::MC6821::Port port) {
			if(port == Motorola::MC6821::Port::A) return machine.tape_player_.get_input() ? 0x00 : 0x80;
			return machine.key_states_[key_line & 0x3f] ? 0x00 : 0x80;
		}

		void set_port_output(Motorola::MC6821::Port port, uint8_t value) {
			if(port == Motorola::MC6821::Port::A) {
				machine.memory_map_.set_video_page(value);
				machine.video_->set_border_colour((value >> 1) & 0x0f);
				return;
			}
			key_line = (value >> 1) & 0x3f;
			machine.set_buzzer(value & 1);
		}

		// CA2 drives the cassette motor relay, which closes while it is low.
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

	struct SecondPortHandler {
		ConcreteMachine &machine;

		uint8_t get_port_input(Motorola::MC6821::Port) { return 0xff; }
		void set_port_output(Motorola::MC6821::Port port, uint8_t value) {
			if(port == Motorola::MC6821::Port::B) machine.set_sound_level(value & 0x3f);
		}
		void set_control_line_output(Motorola::MC6821::Port, Motorola::MC6821::Line, bool) {}
		void set_interrupt_status(Motorola::MC6821::Port, bool) {}
	};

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
			return video_->get_beam_status();
		default:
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
		update_audio();
		dac_output_ = output;
		dac_.set_output(output);
	}
	void update_audio() {
		if(!cycles_since_audio_update_) return;
		speaker_.run_for(audio_queue_, Cycles(cycles_since_audio_update_));
		cycles_since_audio_update_ = 0;
	}

	// MARK: - State.

	CPU::MC6809::Processor<ConcreteMachine> processor_;
	MemoryMap memory_map_;
	SystemPortHandler system_handler_;
	Motorola::MC6821::MC6821<SystemPortHandler> system_pia_;
	SecondPortHandler second_handler_;
	Motorola::MC6821::MC6821<SecondPortHandler> second_pia_;
	JustInTimeActor<Thomson::Video, Cycles> video_;
	Storage::Tape::BinaryTapePlayer tape_player_;
	bool fast_tape_loading_ = true;
	FastLoader::Trap<MemoryMap> fast_loader_;
	Thomson::CD90_640 cd90_640_;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	Audio::DAC dac_;
	Outputs::Speaker::PullLowpass<Audio::DAC> speaker_;
	int64_t cycles_since_audio_update_ = 0;
	bool buzzer_ = false;
	uint8_t sound_level_ = 63;
	uint8_t dac_output_ = 0;

	std::array<bool, 128> key_states_{};
	Keyboard::KeyboardMapper keyboard_mapper_;
};

} // namespace Thomson::MO
