#pragma once

// The MSX 1 and MSX 2: a Z80 at 3579545 Hz with one wait state in every M1 cycle, a TMS9918A (MSX 1)
// or V9938 (MSX 2), an 8255 PPI for slot selection, keyboard, cassette motor and key click, an
// AY-3-8910 with the joystick and cassette-input ports, four primary slots, and optionally a disk
// interface and an MSX-MUSIC YM2413. The MSX 2 adds a real-time clock, 512 KB of RAM behind a memory
// mapper and an expanded slot 3 holding the RAM, the sub-ROM and the MSX-MUSIC ROM.
//
// perform_bus_cycle is the board: every access advances the machine's clock, then goes through eight read and eight
// write page pointers that the slot registers are folded into once per change. Slot handlers (cartridge mappers, the
// disk interface) are asked only for pages left unmapped and for writes into their slot, and are run lazily for the
// time since they were last asked. The VDP (lazily, in a JustInTimeActor) is handed the time since it was last given
// any only where it is looked at or when the clock reaches its next sequence point, which is known in advance; its
// data-port writes, which touch nothing the processor sees until it looks again, are handed over with the time they
// fall at. The sound is run for the time since its last update where it is written.

#include "machines/msx/Cartridges.hpp"
#include "machines/msx/DiskROM.hpp"
#include "machines/msx/Keyboard.hpp"
#include "machines/msx/MSX.hpp"
#include "machines/msx/MemorySlots.hpp"

#include "activity/Source.hpp"
#include "analyser/static/msx/Cartridge.hpp"
#include "analyser/static/msx/Target.hpp"
#include "components/9918/TMS9918.hpp"
#include "components/AY38910/AY38910.hpp"
#include "components/KonamiSCC/SCC.hpp"
#include "components/OPLL/OPLL.hpp"
#include "components/RP5C01/RP5C01.hpp"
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
#include "outputs/speaker/CompoundSource.hpp"
#include "outputs/speaker/DAC.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/z80/Z80.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "utility/HotInline.hpp"
#include "utility/JustInTimeActor.hpp"
#include "utility/Log.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace MSX {

using Model = Analyser::Static::MSX::Target::Model;

// The PSG's ports as the MSX wires them: port A reads the selected joystick (bits 0–5), a fixed 1 in
// bit 6 and the cassette input, inverted, in bit 7; port B bit 6, as an output, selects the joystick.
class AYPortHandler final : public GI::AY38910::PortHandler {
public:
	class Joystick final : public Inputs::ConcreteJoystick {
	public:
		Joystick()
		    : ConcreteJoystick({Input(Input::Up), Input(Input::Down), Input(Input::Left), Input(Input::Right),
		                        Input(Input::Fire, 0), Input(Input::Fire, 1)}) {}

		void did_set_input(const Input &input, bool is_active) override {
			uint8_t mask = 0;
			switch(input.type) {
			case Input::Up:
				mask = 0x01;
				break;
			case Input::Down:
				mask = 0x02;
				break;
			case Input::Left:
				mask = 0x04;
				break;
			case Input::Right:
				mask = 0x08;
				break;
			case Input::Fire:
				if(input.info.control.index > 1) return;
				mask = uint8_t(0x10 << input.info.control.index);
				break;
			default:
				return;
			}
			if(is_active) {
				state &= uint8_t(~mask);
			} else {
				state |= mask;
			}
		}

		uint8_t state = 0xff; // Active low, in port A's bit order.
	};

	explicit AYPortHandler(Storage::Tape::BinaryTapePlayer &tape_player) : tape_player_(tape_player) {
		joysticks.emplace_back(std::make_unique<Joystick>());
		joysticks.emplace_back(std::make_unique<Joystick>());
	}

	uint8_t get_port_input(bool port_b) override {
		if(port_b) return 0xff;
		const auto &stick = static_cast<const Joystick &>(*joysticks[selected_joystick]);
		return uint8_t(0x40 | (stick.state & 0x3f) | (tape_player_.get_input() ? 0x00 : 0x80));
	}

	void set_port_output(bool port_b, uint8_t value) override {
		if(port_b) selected_joystick = (value >> 6) & 1;
	}

	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks;
	size_t selected_joystick = 0;

private:
	Storage::Tape::BinaryTapePlayer &tape_player_;
};

// The sources the machine mixes: AY, key click, SCC and, where fitted, the YM2413. The YM2413 is
// clocked, as the SCC is, from the processor's 3.58 MHz, twice the speaker's input rate.
template <bool has_opll> struct SoundBlock;
template <> struct SoundBlock<false> {
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	using AY = GI::AY38910::AY38910<false>;
	using Mixer = Outputs::Speaker::CompoundSource<AY, Audio::Toggle, Konami::SCC>;

	explicit SoundBlock(Queue &queue)
	    : ay(GI::AY38910::Personality::AY38910, queue), key_click(queue), scc(queue), mixer(ay, key_click, scc),
	      speaker(mixer) {
		mixer.set_relative_volumes({0.5, 0.1, 0.4});
	}
	void write_opll_address(uint8_t) {}
	void write_opll_data(uint8_t) {}

	AY ay;
	Audio::Toggle key_click;
	Konami::SCC scc;
	Mixer mixer;
	Outputs::Speaker::PullLowpass<Mixer> speaker;
};
template <> struct SoundBlock<true> {
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	using AY = GI::AY38910::AY38910<false>;
	using Mixer = Outputs::Speaker::CompoundSource<AY, Audio::Toggle, Konami::SCC, Yamaha::OPL::OPLL>;

	explicit SoundBlock(Queue &queue)
	    : opll(queue, 2), ay(GI::AY38910::Personality::AY38910, queue), key_click(queue), scc(queue),
	      mixer(ay, key_click, scc, opll), speaker(mixer) {
		mixer.set_relative_volumes({0.5, 0.1, 0.4, 0.5});
	}
	void write_opll_address(uint8_t value) { opll.set_address_latch(value); }
	void write_opll_data(uint8_t value) { opll.write_register(opll.get_address_latch(), value); }

	Yamaha::OPL::OPLL opll;
	AY ay;
	Audio::Toggle key_click;
	Konami::SCC scc;
	Mixer mixer;
	Outputs::Speaker::PullLowpass<Mixer> speaker;
};

// Fixed addresses of the BIOS's work area in RAM.
namespace BIOS {
constexpr uint16_t KeyBufferPut = 0xf3f8;
constexpr uint16_t KeyBufferGet = 0xf3fa;
constexpr uint16_t KeyBuffer = 0xfbf0;
constexpr int KeyBufferSize = 40;
constexpr uint16_t TapeStartBitDuration = 0xfca4;
constexpr uint16_t TapeDiscrimination = 0xfca5;
constexpr uint16_t TapeHeaderEntry = 0x1a63;
constexpr uint16_t TapeByteEntry = 0x1abc;
} // namespace BIOS

template <Model model, bool has_opll>
class ConcreteMachine final : public Activity::Source,
                              public ClockingHint::Observer,
                              public Configurable::Device,
                              public CPU::Z80::BusHandler,
                              public Machine,
                              public MachineTypes::AudioProducer,
                              public MachineTypes::JoystickMachine,
                              public MachineTypes::MappedKeyboardMachine,
                              public MachineTypes::MediaTarget,
                              public MachineTypes::ScanProducer,
                              public MachineTypes::SoftResettable,
                              public MachineTypes::TimedMachine,
                              public MemorySlotChangeHandler {
public:
	static constexpr bool is_msx2 = model == Model::MSX2;
	static constexpr auto personality = is_msx2 ? TI::TMS::Personality::V9938 : TI::TMS::Personality::TMS9918A;
	using VDP = TI::TMS::TMS9918<personality>;
	static constexpr int ClockRate = 3579545;
	static constexpr uint64_t TapePlatform = 0x40000;

	ConcreteMachine(const Analyser::Static::MSX::Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : z80_(*this), tape_player_(ClockRate * 2), sound_(audio_queue_),
	      ay_ports_(tape_player_), memory_slots_{PrimarySlot(*this), PrimarySlot(*this), PrimarySlot(*this),
	                                             PrimarySlot(*this)},
	      rtc_(int64_t(ClockRate) * 2) {
		slots_are_built_ = true;
		set_clock_rate(ClockRate);
		sound_.ay.set_port_handler(&ay_ports_);
		sound_.speaker.set_input_rate(float(ClockRate) / 2.0f);
		// The PSG's channels and the key click only ever pull the output one way: silence is zero and every
		// tone sits above it. The sound leaves through a capacitor that takes that offset away, its corner
		// below the lowest tone the PSG makes (about 27 Hz).
		sound_.speaker.set_output_coupling(10.0f);
		tape_player_.set_clocking_hint_observer(this);
		tape_player_is_sleeping_ = tape_player_.get_clocking_preference() == ClockingHint::Preference::None;

		// Region: the video standard, and the two bytes of a generic BIOS that say which character
		// set, date format and interrupt rate it is built for.
		using Region = Analyser::Static::MSX::Target::Region;
		ROM::Name regional_bios = ROM::Name::MSXJapaneseBIOS;
		uint8_t region_byte = 0x00;
		switch(target.region) {
		case Region::USA:
			regional_bios = ROM::Name::MSXAmericanBIOS;
			region_byte = 0x11;
			break;
		case Region::Europe:
			regional_bios = ROM::Name::MSXEuropeanBIOS;
			region_byte = 0xa1;
			vdp_->set_tv_standard(TI::TMS::TVStandard::PAL);
			break;
		default:
			break;
		}

		ROM::Request request;
		if constexpr(is_msx2) {
			request = ROM::Request(ROM::Name::MSX2GenericBIOS) && ROM::Request(ROM::Name::MSX2Extension);
		} else {
			request = ROM::Request(regional_bios) || ROM::Request(ROM::Name::MSXGenericBIOS);
		}
		if(target.has_disk_drive) request = request && ROM::Request(ROM::Name::MSXDOS);
		if(has_opll) request = request && ROM::Request(ROM::Name::MSXMusic);
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

		// The BIOS, exactly 32 KB; a generic one is told its region.
		const auto sized = [&](ROM::Name name, size_t size) {
			std::vector<uint8_t> image = roms.find(name)->second;
			image.resize(size, 0);
			return image;
		};
		std::vector<uint8_t> bios;
		if(!is_msx2 && roms.find(regional_bios) != roms.end()) {
			bios = sized(regional_bios, 0x8000);
		} else {
			bios = sized(is_msx2 ? ROM::Name::MSX2GenericBIOS : ROM::Name::MSXGenericBIOS, 0x8000);
			bios[0x2b] = region_byte;
			bios[0x2c] = 0x01;
		}
		memory_slots_[0].subslot(0).set_source(bios);
		memory_slots_[0].subslot(0).map(0, 0x0000, 0x8000);

		// RAM in slot 3: 64 KB, or 512 KB behind the MSX 2's mapper with slot 3 expanded.
		auto &ram = memory_slots_[3].subslot(0);
		ram.resize_source(is_msx2 ? 512 * 1024 : 64 * 1024);
		ram.map_ram(0, 0x0000, 0x10000);
		if constexpr(is_msx2) {
			memory_slots_[3].supports_secondary_paging = true;
			memory_slots_[3].subslot(1).set_source(sized(ROM::Name::MSX2Extension, 0x8000));
			memory_slots_[3].subslot(1).map(0, 0x0000, 0x8000);
		}

		if(target.has_disk_drive) {
			auto &disk_slot = memory_slots_[2].subslot(0);
			disk_rom_ = new DiskROM(disk_slot.source());
			memory_slots_[2].handler.reset(disk_rom_);
			disk_slot.set_source(sized(ROM::Name::MSXDOS, 0x4000));
			disk_slot.map(0, 0x4000, 0x2000);
			disk_slot.unmap(0x6000, 0x2000);
		}

		// MSX-MUSIC's ROM sits in sub-slot 2 of slot 3: reachable on the MSX 2, whose slot 3 is expanded.
		if(has_opll) {
			memory_slots_[3].subslot(2).set_source(sized(ROM::Name::MSXMusic, 0x10000));
			memory_slots_[3].subslot(2).map(0, 0x0000, 0x10000);
		}

		insert_media(target.media);
		type_string(std::u32string(target.load_command.begin(), target.load_command.end()));

		paged_memory_ = 0;
		page_memory();
		forecast_vdp();
	}

	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override { z80_.run_for(HalfCycles(cycles)); }

	void flush_output(int outputs) override {
		if(outputs & Output::Video) flush_video();
		if(outputs & Output::Audio) {
			update_audio();
			audio_queue_.perform();
		}
	}

	float get_confidence() override {
		if(pc_zero_accesses_ > 1) return 0.0f;
		if(const auto &handler = memory_slots_[1].handler) return handler->confidence_counter.get_confidence();
		return 0.5f;
	}

	std::string type_description() override {
		if(const auto &handler = memory_slots_[1].handler) return "MSX:" + handler->type_description();
		return "MSX";
	}

	// MARK: - The bus.

	// Nothing here acts at the start of an access and the wait line is not used: one wait state is
	// added to every M1 cycle by answering with it.
	static constexpr bool whole_accesses = true;

	VYBRM_HOT_INLINE HalfCycles perform_bus_cycle(const CPU::Z80::MachineCycle &cycle) {
		using Op = CPU::Z80::MachineCycle;
		const auto operation = cycle.operation;
		const int extra = operation == Op::OpcodeFetch ? 2 : 0;
		const int total = int(cycle.length.as_integral()) + extra;
		const uint16_t address = *cycle.address;

		// The bus cycle that reaches the VDP's sequence point is the one that would have reached it had
		// the VDP been given every cycle's time as it passed.
		//
		// A playing tape is run at the start of each bus cycle for the one before, so that it has had every
		// cycle up to the access before the access, as it would were it run at each cycle's end; its time
		// shares the one comparison with the VDP's by bringing the due time forward to now while it plays.
		time_ += total;
		if(time_ >= due_) [[unlikely]] {
			if(!tape_player_is_sleeping_) run_tape(time_ - total);
			if(time_ >= vdp_due_) {
				if(advance_vdp()) update_interrupt(vdp_.last_sequence_point_overrun());
				forecast_vdp();
			}
		}

		switch(operation) {
		case Op::OpcodeFetch:
			// One comparison passes every fetch above the lowest address watched: 0, and the tape traps while
			// they are in use.
			if(address <= watched_fetches_end_) [[unlikely]] {
				if(use_fast_tape_ && (address == BIOS::TapeHeaderEntry || address == BIOS::TapeByteEntry)) {
					access_length_ = total;
					perform_tape_trap(address);
					access_length_ = 0;
					*cycle.value = 0xc9; // RET: the trapped routine returns at once.
					break;
				}
				if(!address) ++pc_zero_accesses_;
			}
			last_opcode_address_ = address;
			[[fallthrough]];
		case Op::MemoryRead:
			if(address == 0xffff && final_slot_->supports_secondary_paging) {
				*cycle.value = uint8_t(~final_slot_->secondary_paging());
			} else if(const uint8_t *const page = read_pointers_[address >> 13]) {
				*cycle.value = page[address & 0x1fff];
			} else {
				*cycle.value = read_from_handler(address);
			}
			break;

		case Op::MemoryWrite:
			if(address == 0xffff && final_slot_->supports_secondary_paging) {
				final_slot_->set_secondary_paging(*cycle.value);
				page_memory();
			} else if(auto &slot = slot_for(address); slot.handler) {
				update_audio();
				run_handler(slot);
				const size_t page = last_opcode_address_ >> 13;
				slot.handler->write(address, *cycle.value, read_pointers_[page] != memory_slots_[0].read_pointer(page));
			} else {
				write_pointers_[address >> 13][address & 0x1fff] = *cycle.value;
			}
			break;

		case Op::PortRead:
			access_length_ = total;
			read_port(address, *cycle.value);
			access_length_ = 0;
			break;
		case Op::PortWrite:
			access_length_ = total;
			write_port(address, *cycle.value);
			access_length_ = 0;
			break;

		case Op::InterruptAcknowledge:
			*cycle.value = 0xff;
			if(!input_text_.empty()) type_into_buffer();
			break;

		default:
			break;
		}

		return HalfCycles(extra);
	}

	// MARK: - Slots.

	void did_page() override { page_memory(); }

	// MARK: - Video.

	void set_scan_target(Outputs::Display::ScanTarget *scan_target) override {
		vdp_.peek().set_scan_target(scan_target);
	}
	Outputs::Display::ScanStatus get_scan_status() override { return vdp_.peek().get_scan_status(); }
	Outputs::Display::ScanStatus get_scaled_scan_status() override {
		Outputs::Display::ScanStatus status = get_scan_status();
		status.field_duration /= float(ClockRate);
		status.field_duration_gradient /= float(ClockRate);
		status.retrace_duration /= float(ClockRate);
		return status;
	}
	void set_display_type(Outputs::Display::DisplayType type) override { vdp_.peek().set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return vdp_.peek().get_display_type(); }

	// MARK: - Audio, joysticks, keyboard.

	Outputs::Speaker::Speaker *get_speaker() override { return &sound_.speaker; }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return ay_ports_.joysticks; }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	void set_key_state(uint16_t key, bool is_pressed) override {
		const size_t line = key >> 4;
		if(line >= key_states_.size()) return;
		const uint8_t mask = uint8_t(1 << (key & 7));
		if(is_pressed) {
			key_states_[line] &= uint8_t(~mask);
		} else {
			key_states_[line] |= mask;
		}
	}
	void clear_all_keys() override { key_states_.fill(0xff); }

	// Text is not pressed on the matrix: it goes straight into the BIOS's keyboard buffer, at each
	// interrupt acknowledge, as the BIOS's own interrupt handler would have put it there.
	void type_string(const std::u32string &text) override {
		for(const char32_t character : text) {
			const auto byte = char(uint8_t(character));
			input_text_.push_back(byte == '\n' ? '\r' : byte);
		}
	}
	bool can_type(char32_t character) override { return character >= 32 && character < 127; }
	// By keys, an international MSX's keyboard is a US PC's; CAPS is lit while port C bit 6 is low.
	std::vector<Inputs::Keyboard::Key> host_keys_for(char32_t character) override {
		return us_layout_keys_for(character, !(ppi_c_ & 0x40));
	}

	// MARK: - Activity and clocking.

	void set_activity_observer(Activity::Observer *observer) override {
		if(disk_rom_) {
			run_handler(memory_slots_[2]);
			disk_rom_->set_activity_observer(observer);
		}
		tape_player_.set_activity_observer(observer);
	}

	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference) override {
		const bool was_sleeping = tape_player_is_sleeping_;
		tape_player_is_sleeping_ = tape_player_.get_clocking_preference() == ClockingHint::Preference::None;
		// A tape that wakes during an access is owed the whole of that bus cycle, as one run at the cycle's
		// end would have given it; one that wakes between runs starts from now.
		if(was_sleeping && !tape_player_is_sleeping_) tape_time_ = time_ - access_length_;
		update_fast_tape();
		update_due();
	}

	// MARK: - Media.

	bool insert_media(const Analyser::Static::Media &media) override {
		if(!media.cartridges.empty()) insert_cartridge(*media.cartridges.front());
		if(!media.tapes.empty()) tape_player_.set_tape(media.tapes.front(), TapePlatform);
		if(disk_rom_) {
			run_handler(memory_slots_[2]);
			media.for_each_disk([&](size_t drive, const auto &disk) { disk_rom_->set_disk(disk, drive); });
		}
		update_fast_tape();
		return true;
	}

	void eject_media(MediaSlot slot) override {
		if(slot.kind == MediaSlot::Kind::Tape) tape_player_.set_tape(nullptr, TapePlatform);
		if(slot.kind == MediaSlot::Kind::Disk && disk_rom_) {
			run_handler(memory_slots_[2]);
			disk_rom_->set_disk(nullptr, slot.index);
		}
		update_fast_tape();
	}

	// The disk ROM counts its drives from 0.
	std::optional<MediaSlot> activity_slot(std::string_view name) const override {
		for(size_t drive = 0; drive < DiskROM::DriveCount; ++drive) {
			if(name == DiskROM::drive_name(drive)) return MediaSlot{MediaSlot::Kind::Disk, drive};
		}
		return MediaTarget::activity_slot(name);
	}

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		const int display = int(get_display_type());
		options->output = display >= 1 && display <= 3 ? Configurable::Display(display) : Configurable::Display::RGB;
		options->quick_load = allow_fast_tape_;
		return options;
	}

	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		const int display = int(options->output);
		set_display_type(display >= 1 && display <= 3 ? Outputs::Display::DisplayType(display)
		                                              : Outputs::Display::DisplayType::RGB);
		allow_fast_tape_ = options->quick_load;
		update_fast_tape();
	}

	// MARK: - Reset.

	// Slot 0 everywhere and the processor restarted; memory, the PPI and secondary registers survive.
	void soft_reset() override {
		paged_memory_ = 0;
		page_memory();
		z80_.request_power_on_reset();
	}

	// MARK: - Inspection, free of side effects.

	CPU::Z80::ProcessorBase &processor() { return z80_; }
	VDP &vdp() {
		flush_video();
		return vdp_.peek();
	}
	// The byte the processor would read at `address`, not counting handlers or the secondary register.
	uint8_t peek(uint16_t address) const {
		const uint8_t *const page = read_pointers_[address >> 13];
		return page ? page[address & 0x1fff] : 0xff;
	}
	PrimarySlot &primary_slot(int index) { return memory_slots_[size_t(index & 3)]; }
	uint8_t paged_memory() const { return paged_memory_; }
	// A byte of the RAM the BIOS's work area is in, where page 3 of sub-slot 3-0 shows it.
	uint8_t &ram(uint16_t address) {
		return memory_slots_[3].subslot(0).write_pointer(address >> 13)[address & 0x1fff];
	}
	bool uses_fast_tape() const { return use_fast_tape_; }
	Konami::SCC &scc() { return sound_.scc; }

private:
	// MARK: - Paging.

	PrimarySlot &slot_for(uint16_t address) { return memory_slots_[(paged_memory_ >> ((address >> 13) & 6)) & 3]; }

	void page_memory() {
		if(!slots_are_built_) return;
		final_slot_ = &memory_slots_[paged_memory_ >> 6];
		for(size_t page = 0; page < 8; ++page) {
			const auto &slot = memory_slots_[(paged_memory_ >> (page & 6)) & 3];
			read_pointers_[page] = slot.read_pointer(page);
			write_pointers_[page] = slot.write_pointer(page);
		}
		update_fast_tape();
	}

	void run_handler(PrimarySlot &slot) {
		const auto elapsed = time_ - slot_times_[size_t(&slot - memory_slots_.data())];
		slot_times_[size_t(&slot - memory_slots_.data())] = time_;
		if(slot.handler) slot.handler->run_for(HalfCycles(elapsed));
	}

	uint8_t read_from_handler(uint16_t address) {
		auto &slot = slot_for(address);
		if(!slot.handler) return 0xff;
		run_handler(slot);
		return slot.handler->read(address);
	}

	void insert_cartridge(const Storage::Cartridge::Cartridge &cartridge) {
		const auto &segments = cartridge.get_segments();
		if(segments.empty()) return;
		const auto &segment = segments.front();

		// A segment that does not say where it goes is taken to start at 0x4000, as most do.
		const int64_t start =
		    segment.start_address >= 0 && segment.start_address < 0x10000 ? segment.start_address : 0x4000;
		auto &slot = memory_slots_[1].subslot(0);
		slot.set_source(segment.data);
		slot.map(0, uint16_t(start), std::min(size_t(0x10000 - start), segment.data.size()));

		const auto *const msx_cartridge = dynamic_cast<const Analyser::Static::MSX::Cartridge *>(&cartridge);
		if(!msx_cartridge) return;
		using Type = Analyser::Static::MSX::Cartridge::Type;
		switch(msx_cartridge->type) {
		case Type::Konami:
			memory_slots_[1].handler = std::make_unique<Cartridge::KonamiROMSlotHandler>(slot);
			break;
		case Type::KonamiWithSCC:
			memory_slots_[1].handler = std::make_unique<Cartridge::KonamiWithSCCROMSlotHandler>(slot, sound_.scc);
			break;
		case Type::ASCII8kb:
			memory_slots_[1].handler = std::make_unique<Cartridge::ASCII8kbROMSlotHandler>(slot);
			break;
		case Type::ASCII16kb:
			memory_slots_[1].handler = std::make_unique<Cartridge::ASCII16kbROMSlotHandler>(slot);
			break;
		default:
			break;
		}
	}

	// MARK: - Video.

	void update_interrupt(int64_t overrun) {
		z80_.set_irq_input(vdp_.peek().get_interrupt_line(), HalfCycles(int(overrun)));
	}

	// Gives the VDP the time since it was last given any; true if that reached its sequence point.
	bool advance_vdp() {
		const int64_t owed = time_ - vdp_time_;
		vdp_time_ = time_;
		return owed && vdp_.advance(HalfCycles(owed));
	}

	// The machine time at which the VDP's sequence point falls, read again after anything that may move it.
	void forecast_vdp() {
		const int64_t until = vdp_.time_until_sequence_point();
		vdp_due_ = until > std::numeric_limits<int64_t>::max() - vdp_time_ ? std::numeric_limits<int64_t>::max()
		                                                                   : vdp_time_ + until;
		update_due();
	}

	// When the bus must next step aside: at the VDP's sequence point, or at every cycle while the tape plays.
	void update_due() { due_ = tape_player_is_sleeping_ ? vdp_due_ : std::numeric_limits<int64_t>::min(); }

	// Runs the tape up to `time`.
	void run_tape(int64_t time) {
		const int64_t owed = time - tape_time_;
		tape_time_ = time;
		if(owed) tape_player_.run_for(Cycles(owed));
	}

	// A data-port access, made with the VDP brought up to now. It queues a memory access and touches
	// nothing that decides the interrupt line or when it next changes, so the forecast stands.
	template <typename Function> void access_vdp_data(Function &&function) {
		advance_vdp();
		vdp_.flush();
		function(vdp_.peek());
	}

	// A data-port write, which the VDP is handed with the time it falls at rather than be run up to it: it
	// takes the write when next run, and a loop writing video memory costs a run only where something else
	// looks at the VDP. When the VDP holds as many as it can, it is run up to now instead.
	void write_vdp_data(uint8_t value) {
		const int64_t owed = vdp_.time_since_update() + (time_ - vdp_time_);
		if(vdp_.peek().write_data_later(HalfCycles(owed), value)) return;
		access_vdp_data([&](VDP &vdp) { vdp.write(0x98, value); });
	}

	// A port access to the VDP, made with the VDP brought up to now.
	template <typename Function> void access_vdp(Function &&function) {
		advance_vdp();
		function(*vdp_.get());
		update_interrupt(0);
		forecast_vdp();
	}

	void flush_video() {
		advance_vdp();
		vdp_.flush();
		vdp_.peek().complete_output();
		vdp_.refresh_sequence_point();
		update_interrupt(0);
		forecast_vdp();
	}

	// MARK: - Audio.

	void update_audio() {
		const int64_t samples = (time_ - audio_time_) >> 2;
		if(!samples) return;
		audio_time_ += samples << 2;
		sound_.speaker.run_for(audio_queue_, Cycles(samples));
	}

	// MARK: - Ports.

	void read_port(uint16_t address, uint8_t &value) {
		const uint8_t port = uint8_t(address);
		switch(port) {
		case 0x98:
			access_vdp_data([&](VDP &vdp) { value = vdp.read(port); });
			return;
		case 0x99:
			access_vdp([&](VDP &vdp) { value = vdp.read(port); });
			return;
		case 0x9a:
		case 0x9b:
			if constexpr(is_msx2) access_vdp([&](VDP &vdp) { value = vdp.read(port); });
			return;
		case 0xa2:
			update_audio();
			sound_.ay.set_control_lines(GI::AY38910::ControlLines(GI::AY38910::BC2 | GI::AY38910::BC1));
			value = sound_.ay.get_data_output();
			sound_.ay.set_control_lines(GI::AY38910::ControlLines(0));
			return;
		case 0xa8:
		case 0xa9:
		case 0xaa:
		case 0xab:
			value = read_ppi(port & 3);
			return;
		case 0xb5:
			if constexpr(is_msx2) {
				run_rtc();
				value = rtc_.read(int(rtc_register_));
			}
			return;
		case 0xfc:
		case 0xfd:
		case 0xfe:
		case 0xff:
			value = is_msx2 ? ram_mapper_[port & 3] : 0xff;
			return;
		default:
			value = 0xff;
			return;
		}
	}

	void write_port(uint16_t address, uint8_t value) {
		const uint8_t port = uint8_t(address);
		switch(port) {
		case 0x7c:
		case 0x7d:
			if constexpr(has_opll) {
				update_audio();
				if(port == 0x7c) {
					sound_.write_opll_address(value);
				} else {
					sound_.write_opll_data(value);
				}
				return;
			}
			break;
		case 0x98:
			write_vdp_data(value);
			return;
		case 0x99:
			access_vdp([&](VDP &vdp) { vdp.write(port, value); });
			return;
		case 0x9a: // The palette, which has no part in the interrupts.
			if constexpr(is_msx2) access_vdp_data([&](VDP &vdp) { vdp.write(port, value); });
			return;
		case 0x9b:
			if constexpr(is_msx2) access_vdp([&](VDP &vdp) { vdp.write(port, value); });
			return;
		case 0xa0:
		case 0xa1:
			update_audio();
			sound_.ay.set_control_lines(
			    GI::AY38910::ControlLines(port == 0xa0 ? GI::AY38910::BDIR | GI::AY38910::BC2 | GI::AY38910::BC1
			                                           : GI::AY38910::BDIR | GI::AY38910::BC2));
			sound_.ay.set_data_input(value);
			sound_.ay.set_control_lines(GI::AY38910::ControlLines(0));
			return;
		case 0xa8:
		case 0xa9:
		case 0xaa:
		case 0xab:
			write_ppi(port & 3, value);
			return;
		case 0xb4:
			if constexpr(is_msx2) rtc_register_ = value;
			return;
		case 0xb5:
			if constexpr(is_msx2) {
				run_rtc();
				rtc_.write(int(rtc_register_), value);
			}
			return;
		case 0xfc:
		case 0xfd:
		case 0xfe:
		case 0xff:
			if constexpr(is_msx2) write_ram_mapper(port & 3, value);
			return;
		default:
			break;
		}

		// Undecoded: real hardware lets the write fall on nothing. Software probing for expansions does
		// this often, so the note is rate-limited.
		static Log::HardwareNote unhandled(Log::Hardware::Unusual, "MSX");
		unhandled("Unhandled write %02x of %02x", port, value);
	}

	// MARK: - The PPI. Its mode bits are kept but every port acts as a plain latch or input.

	uint8_t read_ppi(int port) const {
		switch(port) {
		case 0:
			return (ppi_control_ & 0x10) ? 0xff : ppi_a_;
		case 1:
			return (ppi_control_ & 0x02) ? key_states_[size_t(selected_key_line_)] : ppi_b_;
		case 2: {
			uint8_t value = ppi_c_;
			if(ppi_control_ & 0x01) value |= 0x0f;
			if(ppi_control_ & 0x08) value |= 0xf0;
			return value;
		}
		default:
			return ppi_control_;
		}
	}

	void write_ppi(int port, uint8_t value) {
		switch(port) {
		case 0:
			if(!(ppi_control_ & 0x10)) {
				ppi_a_ = value;
				paged_memory_ = value;
				page_memory();
			}
			return;
		case 1:
			if(!(ppi_control_ & 0x02)) ppi_b_ = value;
			return;
		case 2:
			ppi_c_ = value;
			apply_port_c();
			return;
		default:
			if(value & 0x80) {
				ppi_control_ = value;
			} else {
				const uint8_t mask = uint8_t(1 << ((value >> 1) & 7));
				ppi_c_ = (value & 1) ? uint8_t(ppi_c_ | mask) : uint8_t(ppi_c_ & ~mask);
			}
			if(!(ppi_control_ & 0x10)) {
				paged_memory_ = ppi_a_;
				page_memory();
			}
			apply_port_c();
			return;
		}
	}

	// Bit 4 low runs the cassette motor, bit 7 is the key click, bits 0–3 select a keyboard line.
	void apply_port_c() {
		tape_player_.set_motor_control(!(ppi_c_ & 0x10));
		const int16_t click = (ppi_c_ & 0x80) ? 1 : 0;
		if(click != sound_.key_click.get_output()) {
			update_audio();
			sound_.key_click.set_output(click);
		}
		selected_key_line_ = ppi_c_ & 0x0f;
	}

	// MARK: - MSX 2.

	void run_rtc() {
		rtc_.run_for(HalfCycles(time_ - rtc_time_));
		rtc_time_ = time_;
	}

	// Values beyond the 32 segments of 16 KB leave the page empty.
	void write_ram_mapper(int page, uint8_t value) {
		ram_mapper_[size_t(page)] = value;
		auto &ram = memory_slots_[3].subslot(0);
		const uint16_t destination = uint16_t(page * 0x4000);
		if(value >= 32) {
			ram.map_unpopulated(destination, 0x4000);
		} else {
			ram.map_ram(size_t(value) * 0x4000, destination, 0x4000);
		}
	}

	// MARK: - Typing.

	void type_into_buffer() {
		const auto read16 = [&](uint16_t address) {
			return uint16_t(ram(address) | (ram(uint16_t(address + 1)) << 8));
		};
		int put = read16(BIOS::KeyBufferPut) - BIOS::KeyBuffer;
		const int get = read16(BIOS::KeyBufferGet) - BIOS::KeyBuffer;
		if(put < 0 || put >= BIOS::KeyBufferSize) return; // Not a buffer the BIOS set up: wait for it.

		size_t stored = 0;
		while(stored < input_text_.size()) {
			const int next = (put + 1) % BIOS::KeyBufferSize;
			if(next == get) break;
			ram(uint16_t(BIOS::KeyBuffer + put)) = uint8_t(input_text_[stored]);
			put = next;
			++stored;
		}
		input_text_.erase(0, stored);
		const uint16_t pointer = uint16_t(BIOS::KeyBuffer + put);
		ram(BIOS::KeyBufferPut) = uint8_t(pointer);
		ram(uint16_t(BIOS::KeyBufferPut + 1)) = uint8_t(pointer >> 8);
	}

	// MARK: - Tape.

	// The BIOS's tape entry points may be answered from the tape directly while a tape plays, the BIOS
	// is in view and the user allows it.
	void update_fast_tape() {
		use_fast_tape_ = !tape_player_is_sleeping_ && allow_fast_tape_ && tape_player_.has_tape() &&
		                 !(paged_memory_ & 3) && !(memory_slots_[0].secondary_paging() & 3);
		watched_fetches_end_ = use_fast_tape_ ? std::max(BIOS::TapeHeaderEntry, BIOS::TapeByteEntry) : 0;
	}

	void perform_tape_trap(uint16_t address);

	// MARK: - Components.

	// What every bus cycle touches, together.
	std::array<const uint8_t *, 8> read_pointers_{};
	std::array<uint8_t *, 8> write_pointers_{};
	PrimarySlot *final_slot_ = nullptr;
	int64_t time_ = 0;       // Half-cycles since the machine was built.
	int64_t due_ = 0;        // The earlier of vdp_due_ and, while the tape plays, now.
	int64_t vdp_due_ = 0;    // When the VDP's sequence point falls.
	int64_t vdp_time_ = 0;   // How much time the VDP has been given.
	int64_t audio_time_ = 0; // When the sound was last run up to.
	bool tape_player_is_sleeping_ = false;
	bool use_fast_tape_ = false;
	uint16_t watched_fetches_end_ = 0; // The highest opcode address that the fetch must look at.
	uint16_t last_opcode_address_ = 0;
	int pc_zero_accesses_ = 0;

	CPU::Z80::Processor<ConcreteMachine, false> z80_;
	JustInTimeActor<VDP> vdp_;

	Storage::Tape::BinaryTapePlayer tape_player_;
	bool allow_fast_tape_ = false;
	int64_t tape_time_ = 0; // How far the tape has been run.
	int access_length_ = 0; // The length of the bus cycle whose access is being made, if one that can wake the tape.

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	SoundBlock<has_opll> sound_;
	AYPortHandler ay_ports_;

	uint8_t ppi_control_ = 0, ppi_a_ = 0, ppi_b_ = 0, ppi_c_ = 0;
	uint8_t paged_memory_ = 0;

	// Sub-slots report their mappings as they are built; the page pointers are made once all exist.
	bool slots_are_built_ = false;
	std::array<PrimarySlot, 4> memory_slots_;
	std::array<int64_t, 4> slot_times_{};
	DiskROM *disk_rom_ = nullptr; // Owned by slot 2, when fitted.

	std::array<uint8_t, 16> key_states_ = [] {
		std::array<uint8_t, 16> lines;
		lines.fill(0xff);
		return lines;
	}();
	int selected_key_line_ = 0;
	std::string input_text_;
	MSX::KeyboardMapper keyboard_mapper_;

	// The MSX 2's real-time clock (unreachable on the MSX 1, which has none) and memory mapper.
	Ricoh::RP5C01::RP5C01 rtc_;
	int64_t rtc_time_ = 0;
	uint32_t rtc_register_ = 0;
	std::array<uint8_t, 4> ram_mapper_{};
};

extern template class ConcreteMachine<Model::MSX1, false>;
extern template class ConcreteMachine<Model::MSX1, true>;
extern template class ConcreteMachine<Model::MSX2, false>;
extern template class ConcreteMachine<Model::MSX2, true>;

} // namespace MSX
