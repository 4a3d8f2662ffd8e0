#pragma once

// The Sinclair ZX80 and ZX81, as one template: `ConcreteMachine<true>` is the ZX81, `<false>` the ZX80.
//
// Neither machine has video hardware that reads memory. Code executed from the RAM mirror above 0x8000
// is the display file: every byte fetched there with bit 6 clear is latched and the processor is given
// a NOP instead; in the refresh cycle of the same fetch the machine reads one line of that character's
// pattern from the character set that I addresses and shifts it out as eight pixels. Refresh addresses
// with bit 6 clear request interrupts, which the ROM uses to count display lines; an interrupt
// acknowledge restarts the line timing. The ZX81 adds an NMI generator that fires at every horizontal
// sync and holds a running processor with its wait line until the sync ends, so that the NMI routine
// starts at a fixed point of the line.
//
// Everything inside the machine is timed in half-cycles of the 3.25 MHz processor clock, and all of it
// happens inside the processor's bus cycles.

#include "machines/sinclair/keyboard/Keyboard.hpp"
#include "machines/zx8081/Video.hpp"
#include "machines/zx8081/ZX8081.hpp"

#include "analyser/static/Media.hpp"
#include "analyser/static/zx8081/Target.hpp"
#include "components/AY38910/AY38910.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/z80/Z80.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"
#include "storage/TargetPlatforms.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "storage/tape/parsers/ZX8081.hpp"
#include "utility/CRC.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/MemoryFill.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Sinclair::ZX8081 {

// Where each ROM's routines are: the byte-loading step the fast loader replaces, the point at which
// a typed LOAD has finished (for auto-run), and the span of the LOAD routine during which the tape
// motor runs under automatic control. They belong to the ROM, not the case it is fitted in.
struct ROMRoutines {
	uint16_t load_trap, load_resume;
	uint16_t autorun_trigger;
	const char32_t *autorun_text;
	uint16_t motor_window_start, motor_window_end;
	ROM::Name rom;
};

inline constexpr ROMRoutines ZX80Routines{0x0220, 0x0247, 0x0203, U"r\n ", 0x0206, 0x024c, ROM::Name::ZX80BASIC};
inline constexpr ROMRoutines ZX81Routines{0x037c, 0x037f, 0x06d1, U"r \n", 0x0340, 0x03c2, ROM::Name::ZX81BASIC};

// Whether `image` is a ROM the catalogue knows under `name`. The routine addresses above are only
// meaningful inside such a ROM; in any other they would land in the middle of unrelated code.
inline bool is_catalogued_image(ROM::Name name, const std::vector<uint8_t> &image) {
	using CRC32 = CRC::Generator<uint32_t, 0xedb8'8320, 0xffff'ffff, 0xffff'ffff, true>;
	const ROM::Description description(name);
	return description.crc32s.count(CRC32::crc_of(image)) != 0;
}

template <bool is_zx81>
class ConcreteMachine : public MachineTypes::TimedMachine,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::MappedKeyboardMachine,
                        public Configurable::Device,
                        public Utility::TypeRecipient<Sinclair::ZX::Keyboard::CharacterMapper>,
                        public CPU::Z80::BusHandler,
                        public Machine {
public:
	static constexpr int ClockRate = 3'250'000;

	// Horizontal sync, in half-cycles from the start of the line.
	static constexpr int64_t SyncStart = is_zx81 ? 32 : 26;
	static constexpr int64_t SyncEnd = is_zx81 ? 64 : 66;
	// Only the ZX81 counts lines of its own; the ZX80's lines last from one interrupt to the next.
	static constexpr int64_t LineLength = 414;

	// Half-cycles for which the tape is left alone after a fast-loaded byte.
	static constexpr int64_t TapePauseAfterFastLoad = 1000;

	ConcreteMachine(const Analyser::Static::ZX8081::Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : MappedKeyboardMachine(), TypeRecipient(keyboard_machine()), keyboard_mapper_(keyboard_machine()),
	      keyboard_(keyboard_machine()), z80_(*this), tape_player_(ClockRate) {
		if constexpr(is_zx81) {
			audio_ = std::make_unique<Audio>();
			audio_->speaker.set_input_rate(float(ClockRate) / 2.0f);
			// The AY's channels only ever pull their output one way: silence is zero and every tone sits
			// above it. Its sound leaves through a capacitor that takes that offset away, its corner below
			// the lowest tone the AY makes (about 25 Hz).
			audio_->speaker.set_output_coupling(10.0f);
		}
		set_clock_rate(ClockRate);

		// The ROM.
		const bool uses_zx81_rom = is_zx81 || target.ZX80_uses_ZX81_ROM;
		const ROM::Name rom_name = uses_zx81_rom ? ROM::Name::ZX81BASIC : ROM::Name::ZX80BASIC;
		const ROM::Request request(rom_name);
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) {
			throw ROMMachine::Error::MissingROMs;
		}
		rom_ = std::move(roms.find(rom_name)->second);
		rom_mask_ = uint16_t(rom_.size() - 1);
		routines_ = uses_zx81_rom ? ZX81Routines : ZX80Routines;
		routines_apply_ = is_catalogued_image(rom_name, rom_);

		// The RAM.
		switch(target.memory_model) {
		default:
		case Analyser::Static::ZX8081::Target::MemoryModel::Unexpanded:
			ram_.resize(1024);
			ram_base_ = 0x4000;
			ram_mask_ = 0x03ff;
			break;
		case Analyser::Static::ZX8081::Target::MemoryModel::SixteenKB:
			ram_.resize(16384);
			ram_base_ = 0x4000;
			ram_mask_ = 0x3fff;
			break;
		case Analyser::Static::ZX8081::Target::MemoryModel::SixtyFourKB:
			ram_.resize(65536);
			ram_base_ = 0x2000;
			ram_mask_ = 0xffff;
			break;
		}
		Memory::FillWithRandom(ram_.data(), ram_.size());

		clear_all_keys();
		if(!target.load_command.empty()) {
			type_string(std::u32string(target.load_command.begin(), target.load_command.end()));
			should_autorun_ = true;
		}
		insert_media(target.media);
	}

	~ConcreteMachine() override {
		// The audio worker may still be using the sound chip; `Audio` drains it before going.
		audio_.reset();
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override { z80_.run_for(HalfCycles(cycles)); }

	void flush_output(int outputs) override {
		if(outputs & Output::Video) video_.flush();
		if constexpr(is_zx81) {
			if(outputs & Output::Audio) {
				update_audio();
				audio_->queue.perform();
			}
		}
	}

	// MARK: - The bus.

	HalfCycles perform_bus_cycle(const CPU::Z80::MachineCycle &cycle) {
		const int64_t length = cycle.length.as<int64_t>();
		advance(length);

		// Leading and wait parts end here; internal cycles have nothing more to do than the typer.
		using Operation = CPU::Z80::MachineCycle::Operation;
		if(cycle.operation > Operation::Internal) return HalfCycles(0);
		if(cycle.operation == Operation::Internal) {
			run_typer(cycle.length);
			return HalfCycles(0);
		}

		const uint16_t address = cycle.address ? *cycle.address : 0;
		switch(cycle.operation) {
		case Operation::OpcodeFetch:
			if(fast_loading_active_ && routines_apply_ && address == routines_.load_trap && fast_load_byte()) {
				*cycle.value = 0x00;
				return HalfCycles(0);
			}
			if(should_autorun_ && routines_apply_ && address == routines_.autorun_trigger) {
				type_string(routines_.autorun_text);
				should_autorun_ = false;
			}
			if(automatic_tape_motor_control_ && routines_apply_) {
				tape_player_.set_motor_control(address >= routines_.motor_window_start &&
				                               address <= routines_.motor_window_end);
			}
			*cycle.value = read(address, true);
			break;

		case Operation::MemoryRead:
			*cycle.value = read(address, false);
			break;

		case Operation::MemoryWrite:
			if(address >= ram_base_) ram_[address & ram_mask_] = *cycle.value;
			break;

		case Operation::PortRead:
			*cycle.value = read_port(address);
			break;

		case Operation::PortWrite:
			write_port(address, *cycle.value);
			break;

		case Operation::InterruptAcknowledge:
			horizontal_position_ = 2;
			*cycle.value = 0xff;
			break;

		case Operation::Refresh:
			refresh(address);
			break;

		default:
			break;
		}

		// The typer is clocked by whole bus cycles, after the fast-load trap, which ends the call above
		// without a step. Those cycles are most of emulated time (an opcode fetch is 5 of its 8
		// half-cycles), so a typing step of 319,922 half-cycles comes every 50 to 90 ms: several of the
		// ROM's keyboard scans, one a frame, which is plenty for each press and release to be seen.
		run_typer(cycle.length);
		return HalfCycles(0);
	}

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *scan_target) override { video_.set_scan_target(scan_target); }
	Outputs::Display::ScanStatus get_scan_status() override { return video_.get_scan_status(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override {
		if constexpr(is_zx81) {
			return &audio_->speaker;
		} else {
			return nullptr;
		}
	}

	// MARK: - MediaTarget.

	bool insert_media(const Analyser::Static::Media &media) override {
		if(media.tapes.empty()) return false;
		// The tape is told which machine plays it, so that it encodes program files for that machine.
		tape_player_.set_tape(media.tapes.front(), is_zx81 ? TargetPlatform::ZX81 : TargetPlatform::ZX80);
		fast_loading_active_ = fast_loading_allowed_ && tape_player_.has_tape();
		return true;
	}

	void eject_media(MediaSlot slot) override {
		if(slot.kind != MediaSlot::Kind::Tape) return;
		tape_player_.set_tape(nullptr, is_zx81 ? TargetPlatform::ZX81 : TargetPlatform::ZX80);
		fast_loading_active_ = false;
	}

	// MARK: - Keyboard and typing.

	void type_string(const std::u32string &string) override { add_typer(string); }
	bool can_type(char32_t character) override { return has_sequence_for(character); }

	void set_key_state(uint16_t key, bool is_pressed) override { keyboard_.set_key_state(key, is_pressed); }
	void clear_all_keys() override { keyboard_.clear_all_keys(); }

	HalfCycles get_typer_delay(const std::u32string &) const override {
		return z80_.is_reset_pending() ? HalfCycles(14'000'000) : HalfCycles(0);
	}
	HalfCycles get_typer_frequency() const override { return HalfCycles(319'922); }

	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	// MARK: - The tape deck.

	void set_tape_is_playing(bool is_playing) override { tape_player_.set_motor_control(is_playing); }
	bool get_tape_is_playing() override { return tape_player_.get_motor_control(); }

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		options->automatic_tape_motor_control = automatic_tape_motor_control_;
		options->quick_load = fast_loading_allowed_;
		return options;
	}

	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		automatic_tape_motor_control_ = options->automatic_tape_motor_control;
		if(!automatic_tape_motor_control_) tape_player_.set_motor_control(false);
		fast_loading_allowed_ = options->quick_load;
		fast_loading_active_ = fast_loading_allowed_ && tape_player_.has_tape();
	}

	// MARK: - Inspection, for tests and debugging; none of these disturbs the machine.

	uint8_t peek(uint16_t address) const {
		return address < ram_base_ ? rom_[address & rom_mask_] : ram_[address & ram_mask_];
	}
	std::vector<uint8_t> &ram() { return ram_; }
	CPU::Z80::ProcessorBase &processor() { return z80_; }
	int64_t horizontal_position() const { return horizontal_position_; }
	bool nmi_generator_is_on() const { return nmi_generator_on_; }
	bool vertical_sync() const { return vertical_sync_; }
	bool routines_apply() const { return routines_apply_; }
	const ROMRoutines &routines() const { return routines_; }

private:
	// The keyboard and character table follow the case, whichever ROM is fitted.
	static constexpr Sinclair::ZX::Keyboard::Machine keyboard_machine() {
		return is_zx81 ? Sinclair::ZX::Keyboard::Machine::ZX81 : Sinclair::ZX::Keyboard::Machine::ZX80;
	}

	Sinclair::ZX::Keyboard::KeyboardMapper keyboard_mapper_;
	Sinclair::ZX::Keyboard::Keyboard keyboard_;

	CPU::Z80::Processor<ConcreteMachine, is_zx81> z80_;
	Sinclair::ZX8081::Video video_;

	// Memory.
	std::vector<uint8_t> rom_, ram_;
	uint16_t rom_mask_ = 0, ram_mask_ = 0, ram_base_ = 0x4000;

	// Line and frame timing.
	int64_t horizontal_position_ = 0;
	bool horizontal_sync_ = false, vertical_sync_ = false;
	int character_line_ = 0;
	bool nmi_generator_on_ = false, nmi_line_ = false;

	// The character latch.
	uint8_t latched_video_byte_ = 0;
	bool has_latched_video_byte_ = false;

	// Tape.
	ConvertedClockReceiver<Storage::Tape::BinaryTapePlayer, HalfCycles, Cycles> tape_player_;
	Storage::Tape::ZX8081::Parser parser_;
	int64_t tape_pause_ = 0;
	bool fast_loading_allowed_ = false, fast_loading_active_ = false;
	bool automatic_tape_motor_control_ = true;
	bool should_autorun_ = false;
	ROMRoutines routines_ = is_zx81 ? ZX81Routines : ZX80Routines;
	bool routines_apply_ = false;

	// Sound, ZX81 only: an AY on I/O ports, run on the audio worker.
	struct Audio {
		using AY = GI::AY38910::AY38910<false>;
		Concurrency::AsyncTaskQueue<false, true, void> queue;
		AY ay{GI::AY38910::Personality::AY38910, queue};
		Outputs::Speaker::PullLowpass<AY> speaker{ay};

		Audio() { ay.set_sample_volume_range(0x7fff); }
		~Audio() { queue.lock_flush(); }
	};
	std::unique_ptr<Audio> audio_;
	int64_t audio_time_ = 0;

	// MARK: - Timing.

	void set_video_sync() { video_.set_sync(horizontal_sync_ || vertical_sync_); }

	void advance(int64_t length) {
		const int64_t start = horizontal_position_;
		const int64_t end = start + length;
		horizontal_position_ = end;
		if constexpr(is_zx81) audio_time_ += length;

		if(start < SyncStart && end >= SyncStart) {
			video_.run_for(HalfCycles(SyncStart - start));
			horizontal_sync_ = true;
			set_video_sync();
			character_line_ = (character_line_ + 1) & 7;
			if constexpr(is_zx81) {
				if(nmi_generator_on_ && !nmi_line_) {
					nmi_line_ = true;
					z80_.set_nmi_input(true);
				}
			}
			video_.run_for(HalfCycles(end - SyncStart));
		} else if(start < SyncEnd && end >= SyncEnd) {
			video_.run_for(HalfCycles(SyncEnd - start));
			horizontal_sync_ = false;
			set_video_sync();
			if constexpr(is_zx81) {
				if(nmi_generator_on_) {
					nmi_line_ = false;
					z80_.set_nmi_input(false);
					z80_.set_wait_input(false);
				}
			}
			video_.run_for(HalfCycles(end - SyncEnd));
		} else {
			video_.run_for(HalfCycles(length));
		}

		if constexpr(is_zx81) horizontal_position_ %= LineLength;

		if(tape_pause_ > 0) {
			tape_pause_ = std::max<int64_t>(tape_pause_ - length, 0);
		} else {
			tape_player_.run_for(HalfCycles(length));
		}

		// A running processor meeting the NMI is held until the sync ends, so that the NMI routine
		// begins at the same point of every line; a halted one is already waiting.
		if constexpr(is_zx81) {
			if(nmi_generator_on_ && nmi_line_ && !z80_.get_halt_output()) {
				z80_.set_wait_input(true);
			}
		}
	}

	void run_typer(HalfCycles length) {
		if(typer_) typer_->run_for(length);
	}

	// MARK: - Memory.

	uint8_t read(uint16_t address, bool is_opcode_fetch) {
		const uint8_t value = peek(address);
		if(address < ram_base_) return value;

		if(is_opcode_fetch && (address & 0x8000) && !(value & 0x40) && !z80_.get_halt_output()) {
			latched_video_byte_ = value;
			has_latched_video_byte_ = true;
			return 0x00;
		}
		return value;
	}

	void refresh(uint16_t address) {
		if(!(address & 0x40)) {
			z80_.set_irq_input(true, HalfCycles(-4));
			z80_.set_irq_input(false);
		}
		if(!has_latched_video_byte_) return;
		has_latched_video_byte_ = false;

		const uint16_t pattern_address =
		    uint16_t((address & 0xfe00) | character_line_ | ((latched_video_byte_ & 0x3f) << 3));
		uint8_t pattern =
		    pattern_address < ram_base_ ? rom_[pattern_address & rom_mask_] : ram_[pattern_address & ram_mask_];
		if(!(latched_video_byte_ & 0x80)) pattern = uint8_t(~pattern);
		latched_video_byte_ = pattern;
		video_.output_byte(pattern);
	}

	// MARK: - Ports.

	uint8_t read_port(uint16_t address) {
		if constexpr(is_zx81) {
			// The AY's read port is odd, so it is decoded ahead of the rule that odd ports float high.
			if((address & 0xef) == 0xcf) {
				update_audio();
				audio_->ay.set_control_lines(GI::AY38910::ControlLines(GI::AY38910::BC2 | GI::AY38910::BC1));
				const uint8_t value = audio_->ay.get_data_output();
				audio_->ay.set_control_lines(GI::AY38910::ControlLines(0));
				return value;
			}
		}
		if(address & 1) return 0xff;

		if(!nmi_generator_on_) {
			vertical_sync_ = true;
			set_video_sync();
		}
		return uint8_t(keyboard_.read(address) & ((tape_player_.get_input() ? 0x80 : 0x00) | 0x7f));
	}

	void write_port(uint16_t address, uint8_t value) {
		if(!nmi_generator_on_) {
			character_line_ = 0;
			vertical_sync_ = false;
			set_video_sync();
		}

		if constexpr(is_zx81) {
			if(!(address & 1)) {
				nmi_generator_on_ = true;
			} else if(!(address & 2)) {
				nmi_generator_on_ = false;
				z80_.set_wait_input(false);
			} else if(!nmi_generator_on_) {
				z80_.set_wait_input(false);
			}

			const uint8_t port = uint8_t(address) & 0xef;
			if(port == 0x0f) {
				update_audio();
				audio_->ay.set_control_lines(GI::AY38910::ControlLines(GI::AY38910::BDIR | GI::AY38910::BC2));
				audio_->ay.set_data_input(value);
				audio_->ay.set_control_lines(GI::AY38910::ControlLines(0));
			} else if(port == 0xcf) {
				update_audio();
				audio_->ay.set_control_lines(
				    GI::AY38910::ControlLines(GI::AY38910::BDIR | GI::AY38910::BC2 | GI::AY38910::BC1));
				audio_->ay.set_data_input(value);
				audio_->ay.set_control_lines(GI::AY38910::ControlLines(0));
			}
		} else {
			(void)value;
		}
	}

	// MARK: - Audio.

	void update_audio() {
		if constexpr(is_zx81) {
			const int64_t steps = audio_time_ / 4;
			audio_time_ %= 4;
			if(steps >= 1) audio_->speaker.run_for(audio_->queue, Cycles(steps));
		}
	}

	// MARK: - Fast loading.

	// Reads one byte from the tape image in place of the ROM's byte loop; answers whether it did.
	bool fast_load_byte() {
		auto *const serialiser = tape_player_.get_serialiser();
		if(!serialiser) return false;

		const uint64_t offset = serialiser->get_offset();
		const int next_byte = parser_.get_next_byte(*serialiser);
		if(next_byte < 0) {
			serialiser->set_offset(offset);
			return false;
		}

		const uint16_t hl = z80_.get_register_value(CPU::Z80::Register::HL);
		ram_[hl & ram_mask_] = uint8_t(next_byte);
		z80_.set_register_value(CPU::Z80::Register::ProgramCounter, routines_.load_resume);
		tape_pause_ = TapePauseAfterFastLoad;
		return true;
	}
};

} // namespace Sinclair::ZX8081
