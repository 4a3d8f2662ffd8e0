#pragma once

// The SG-1000, Master System and Master System II, one template over the model. A Z80 at the colour
// subcarrier's rate (PAL machines derive it from their own crystal), a VDP whose interrupt output is the
// Z80's IRQ, an SN76489 (integrated into the Master System's VDP, with a longer noise register), the
// FM unit, system RAM over 0xC000-0xFFFF, a cartridge paged in 16 KB slots, two joypads and the pause
// button on the NMI.
//
// Memory is decoded through 64 pointers per direction, one per 1 KB, rebuilt only when a paging register
// changes. Ports are decoded on address lines 7, 6 and 0, as the console's glue logic does.

#include "machines/mastersystem/MasterSystem.hpp"

#include "analyser/static/mastersystem/Cartridge.hpp"
#include "analyser/static/mastersystem/Target.hpp"
#include "components/9918/TMS9918.hpp"
#include "components/OPLL/OPLL.hpp"
#include "components/SN76489/SN76489.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "inputs/Joystick.hpp"
#include "inputs/Keyboard.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/KeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "outputs/speaker/CompoundSource.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/z80/Z80.hpp"
#include "rom/ROMCatalogue.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "utility/HotInline.hpp"
#include "utility/JustInTimeActor.hpp"
#include "utility/Log.hpp"
#include "utility/MemoryFill.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Sega::MasterSystem {

using Target = Analyser::Static::Sega::Target;

// A joypad: a stick and two buttons, read active low as Up, Down, Left, Right, button 1, button 2.
class Joystick : public Inputs::ConcreteJoystick {
public:
	Joystick()
	    : ConcreteJoystick(
	          {Input::Up, Input::Down, Input::Left, Input::Right, Input(Input::Fire, 0), Input(Input::Fire, 1)}) {}

	uint8_t state = 0xff;

protected:
	void did_set_input(const Input &input, bool is_active) override {
		uint8_t bit = 0;
		switch(input.type) {
		case Input::Up:
			bit = 0x01;
			break;
		case Input::Down:
			bit = 0x02;
			break;
		case Input::Left:
			bit = 0x04;
			break;
		case Input::Right:
			bit = 0x08;
			break;
		case Input::Fire:
			if(input.info.control.index < 2) bit = uint8_t(0x10 << input.info.control.index);
			break;
		default:
			break;
		}
		state = is_active ? uint8_t(state & ~bit) : uint8_t(state | bit);
	}
};

// What the three models differ in.
template <Target::Model model> struct ModelTraits {
	static constexpr bool is_sg1000 = model == Target::Model::SG1000;
	static constexpr TI::TMS::Personality vdp = is_sg1000                               ? TI::TMS::Personality::TMS9918A
	                                            : model == Target::Model::MasterSystem2 ? TI::TMS::Personality::SMS2VDP
	                                                                                    : TI::TMS::Personality::SMSVDP;
	static constexpr TI::SN76489::Personality psg =
	    is_sg1000 ? TI::SN76489::Personality::SN76489 : TI::SN76489::Personality::SMS;
	// The SG-1000 has 1 KB, seen sixteen times; the Master Systems 8 KB, seen twice.
	static constexpr size_t ram_mirror = is_sg1000 ? 1 : 8;
};

template <Target::Model model>
class ConcreteMachine : public Machine,
                        public Configurable::Device,
                        public CPU::Z80::BusHandler,
                        public Inputs::Keyboard::Delegate,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::KeyboardMachine,
                        public MachineTypes::MediaChangeObserver,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::TimedMachine {
	using Traits = ModelTraits<model>;

public:
	using VDP = TI::TMS::TMS9918<Traits::vdp>;
	static constexpr size_t MinimumCartridgeSize = 0xc000;
	static constexpr int NTSCClockRate = 3'579'540;
	static constexpr int PALClockRate = 3'546'893;

	ConcreteMachine(const Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : region_(target.region), paging_scheme_(target.paging_scheme), z80_(*this),
	      sn76489_(Traits::psg, audio_queue_, 1), opll_(audio_queue_, 1, false), mixer_(sn76489_, opll_),
	      speaker_(mixer_), keyboard_({Inputs::Keyboard::Key::Enter}, {}) {
		mixer_.set_relative_volumes({0.5, 0.5});
		if(paging_scheme_ == Target::PagingScheme::Codemasters) page_registers_ = {0, 1, 0};

		const int clock_rate = region_ == Target::Region::Europe ? PALClockRate : NTSCClockRate;
		speaker_.set_input_rate(float(clock_rate));
		// The PSG's channels sink current: silence is zero and every tone sits above it. The console's sound
		// leaves through a capacitor that takes that offset away, its corner far below the lowest tone the
		// PSG makes (about 109 Hz).
		speaker_.set_output_coupling(10.0f);
		set_clock_rate(clock_rate);
		vdp_.peek().set_tv_standard(region_ == Target::Region::Europe ? TI::TMS::TVStandard::PAL
		                                                              : TI::TMS::TVStandard::NTSC);

		joysticks_.emplace_back(std::make_unique<Joystick>());
		joysticks_.emplace_back(std::make_unique<Joystick>());

		if(!target.media.cartridges.empty() && target.media.cartridges.front() &&
		   !target.media.cartridges.front()->get_segments().empty()) {
			cartridge_ = target.media.cartridges.front()->get_segments().front().data;
		}
		// At least the three slots' worth, and whole 16 KB pages, so that no slot can reach past the
		// image's end whatever is paged.
		cartridge_.resize(std::max(MinimumCartridgeSize, (cartridge_.size() + 0x3fff) & ~size_t(0x3fff)), 0xff);

		// The SG-1000 has no BIOS socket; the Master Systems run without one as long as the program
		// needs nothing that the BIOS would have set up.
		if constexpr(!Traits::is_sg1000) {
			const ROM::Name bios_name = Analyser::Static::Sega::bios_for(region_);
			const ROM::Request request = ROM::Request(bios_name).make_optional();
			auto roms = rom_fetcher(request);
			request.validate(roms);
			const auto bios = roms.find(bios_name);
			if(bios != roms.end()) {
				std::copy_n(bios->second.begin(), std::min(bios->second.size(), bios_.size()), bios_.begin());
				has_bios_ = true;
			} else {
				memory_control_ |= 0x08;
				Log::info("No BIOS found; attempting to start cartridge directly");
			}
		} else {
			(void)rom_fetcher;
			memory_control_ |= 0x08;
		}

		Memory::FillWithRandom(ram_.data(), ram_.size());
		Memory::FillWithRandom(cartridge_ram_.data(), cartridge_ram_.size());

		page_cartridge();
		for(size_t page = 0; page < 16; ++page) {
			uint8_t *const target_page = &ram_[(page % Traits::ram_mirror) * 1024];
			read_pointers_[48 + page] = target_page;
			write_pointers_[48 + page] = target_page;
		}

		set_mixer_levels(0);
		keyboard_.set_delegate(this);
	}

	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - The bus.

	static constexpr bool whole_accesses = true;

	VYBRM_HOT_INLINE HalfCycles perform_bus_cycle(const CPU::Z80::MachineCycle &cycle) {
		using Op = CPU::Z80::MachineCycle;
		const HalfCycles length = cycle.length;
		const uint16_t address = cycle.address ? *cycle.address : 0;

		if(vdp_.advance(length)) {
			z80_.set_irq_input(vdp_.peek().get_interrupt_line(), HalfCycles(vdp_.last_sequence_point_overrun()));
		}
		cycles_since_audio_update_ += length.as<int64_t>();

		switch(cycle.operation) {
		case Op::OpcodeFetch:
		case Op::MemoryRead: {
			const uint8_t *const page = read_pointers_[address >> 10];
			*cycle.value = page ? page[address & 0x3ff] : 0xff;
		} break;
		case Op::MemoryWrite:
			write(address, *cycle.value);
			break;
		case Op::PortRead:
			*cycle.value = read_port(address);
			break;
		case Op::PortWrite:
			write_port(address, *cycle.value);
			break;
		case Op::InterruptAcknowledge:
			*cycle.value = 0xff;
			break;
		default:
			break;
		}

		// The pause button is looked at once a frame, at the start of the frame's last line; the NMI
		// input is edge-triggered, so a press held over many frames gives one NMI.
		time_until_pause_sample_ -= length.as<int64_t>();
		if(time_until_pause_sample_ <= 0) {
			if(pause_is_pressed_ != nmi_input_) {
				nmi_input_ = pause_is_pressed_;
				z80_.set_nmi_input(nmi_input_);
			}
			time_until_pause_sample_ = vdp_->get_time_until_line(-1).template as<int64_t>();
		}

		return HalfCycles(0);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override { z80_.run_for(HalfCycles(cycles)); }

	void flush_output(int outputs) override {
		if(outputs & Output::Video) vdp_.flush();
		if(outputs & Output::Audio) {
			update_audio();
			audio_queue_.perform();
		}
	}

	// MARK: - Video, audio, controls.

	void set_scan_target(Outputs::Display::ScanTarget *scan_target) override {
		vdp_.peek().set_scan_target(scan_target);
	}
	Outputs::Display::ScanStatus get_scan_status() override { return vdp_.peek().get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) override { vdp_.peek().set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return vdp_.peek().get_display_type(); }

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }

	Inputs::Keyboard &get_keyboard() override { return keyboard_; }
	MachineTypes::NamedKeys named_keys() override { return Machine::named_keys; }

	// The keyboard carries only the pause button, on Enter.
	bool keyboard_did_change_key(Inputs::Keyboard *, Inputs::Keyboard::Key key, bool is_pressed) override {
		if(key == Inputs::Keyboard::Key::Enter) {
			pause_is_pressed_ = is_pressed;
			return true;
		}
		return key == Inputs::Keyboard::Key::Escape;
	}
	void reset_all_keys(Inputs::Keyboard *) override {}

	// A new cartridge is a new machine.
	ChangeEffect effect_of_file_change(const std::string &) const override { return ChangeEffect::RestartMachine; }

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		options->output = display_option(int(get_display_type()));
		return options;
	}

	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		set_display_type(Outputs::Display::DisplayType(display_option(int(options->output))));
	}

	// MARK: - Inspection, for tests; none of these disturbs the machine.

	CPU::Z80::ProcessorBase &processor() { return z80_; }
	VDP &vdp() { return vdp_.peek(); }
	Joystick &joystick(size_t index) { return *static_cast<Joystick *>(joysticks_[index].get()); }
	uint8_t peek(uint16_t address) const {
		const uint8_t *const page = read_pointers_[address >> 10];
		return page ? page[address & 0x3ff] : 0xff;
	}
	const std::vector<uint8_t> &cartridge() const { return cartridge_; }
	bool has_bios() const { return has_bios_; }

private:
	static Configurable::Display display_option(int display) {
		return display >= 1 && display <= 3 ? Configurable::Display(display) : Configurable::Display::RGB;
	}

	Target::Region region_;
	Target::PagingScheme paging_scheme_;

	CPU::Z80::Processor<ConcreteMachine, false> z80_;
	JustInTimeActor<VDP, HalfCycles> vdp_;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	TI::SN76489 sn76489_;
	Yamaha::OPL::OPLL opll_;
	Outputs::Speaker::CompoundSource<TI::SN76489, Yamaha::OPL::OPLL> mixer_;
	Outputs::Speaker::PullLowpass<Outputs::Speaker::CompoundSource<TI::SN76489, Yamaha::OPL::OPLL>> speaker_;
	uint8_t audio_control_ = 0xff;

	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;
	Inputs::Keyboard keyboard_;
	bool pause_is_pressed_ = false, nmi_input_ = false;

	int64_t cycles_since_audio_update_ = 0;
	int64_t time_until_pause_sample_ = 0;

	std::array<uint8_t, 8192> ram_{};
	std::array<uint8_t, 32768> cartridge_ram_{};
	std::array<uint8_t, 8192> bios_{};
	std::vector<uint8_t> cartridge_;

	uint8_t io_port_control_ = 0x0f;
	std::array<const uint8_t *, 64> read_pointers_{};
	std::array<uint8_t *, 64> write_pointers_{};
	uint8_t ram_control_ = 0;
	std::array<uint8_t, 3> page_registers_{0, 1, 2};
	uint8_t memory_control_ = 0;
	bool has_bios_ = false;

	// MARK: - Memory.

	void write(uint16_t address, uint8_t value) {
		if(paging_scheme_ == Target::PagingScheme::Codemasters) {
			if(address < 0xc000 && !(address & 0x3fff)) set_page_register(address >> 14, value);
		} else if(address >= 0xfffc) {
			if(address == 0xfffc) {
				ram_control_ = value;
				page_cartridge();
			} else if(cartridge_.size() > MinimumCartridgeSize) {
				set_page_register(address - 0xfffd, value);
			}
		}

		// Paging registers are in RAM's address space, so the byte lands in RAM as well.
		uint8_t *const page = write_pointers_[address >> 10];
		if(page) page[address & 0x3ff] = value;
	}

	void set_page_register(size_t slot, uint8_t value) {
		if(page_registers_[slot] == value) return;
		page_registers_[slot] = value;
		page_cartridge();
	}

	// Rebuilds the pointers of 0x0000-0xBFFF from the paging registers.
	void page_cartridge() {
		// An export machine's BIOS can switch the cartridge slot off; the Japanese machine ignores it.
		if((memory_control_ & 0x40) && region_ != Target::Region::Japan) {
			std::fill_n(read_pointers_.begin(), 48, nullptr);
		} else {
			for(size_t slot = 0; slot < 3; ++slot) {
				const size_t offset = (size_t(page_registers_[slot]) * 0x4000) % cartridge_.size();
				for(size_t k = 0; k < 16; ++k) {
					read_pointers_[slot * 16 + k] = &cartridge_[offset + k * 1024];
					write_pointers_[slot * 16 + k] = nullptr;
				}
			}

			if(ram_control_ & 0x08) {
				uint8_t *const bank = &cartridge_ram_[(ram_control_ & 0x04) ? 0x4000 : 0];
				for(size_t k = 0; k < 16; ++k) {
					read_pointers_[32 + k] = write_pointers_[32 + k] = bank + k * 1024;
				}
			}

			// The Sega mapper keeps the first 1 KB fixed, so that the interrupt vectors survive paging.
			if(paging_scheme_ == Target::PagingScheme::Sega) read_pointers_[0] = cartridge_.data();
		}

		if(!(memory_control_ & 0x08) && has_bios_) {
			for(size_t k = 0; k < 8; ++k)
				read_pointers_[k] = &bios_[k * 1024];
		}
	}

	// MARK: - Ports.

	bool io_chip_disabled() const { return memory_control_ & 0x04; }

	// The TH lines of both joypad ports as bits 6 and 7 of port 0xDD: an input reads high, an output
	// its level.
	static uint8_t th_levels(uint8_t io_port_control) {
		const uint8_t port_a = (io_port_control & 0x22) ? 0x40 : 0x00;
		const uint8_t port_b = (io_port_control & 0x88) ? 0x80 : 0x00;
		return port_a | port_b;
	}

	uint8_t read_port(uint16_t address) {
		switch(address & 0xc1) {
		case 0x40:
			return uint8_t(vdp_->get_current_line());
		case 0x41:
			return uint8_t(vdp_.peek().get_latched_horizontal_counter());
		case 0x80:
		case 0x81: {
			const uint8_t value = vdp_->read(address);
			z80_.set_irq_input(vdp_.peek().get_interrupt_line());
			return value;
		}
		case 0xc0:
			if(io_chip_disabled()) return (address & 0xff) == 0xf2 ? audio_control_ : 0xff;
			return uint8_t((joystick(0).state & 0x3f) | (joystick(1).state << 6));
		case 0xc1:
			if(io_chip_disabled()) return 0xff;
			return uint8_t(((joystick(1).state >> 2) & 0x0f) | 0x30 | th_levels(io_port_control_));
		default:
			return 0xff;
		}
	}

	void write_port(uint16_t address, uint8_t value) {
		switch(address & 0xc1) {
		case 0x00:
			if constexpr(!Traits::is_sg1000) {
				memory_control_ = value;
				page_cartridge();
			}
			break;
		case 0x01: {
			const uint8_t rising = th_levels(value) & ~th_levels(io_port_control_);
			io_port_control_ = value;
			if(rising) vdp_->latch_horizontal_counter();
		} break;
		case 0x40:
		case 0x41:
			update_audio();
			sn76489_.write(value);
			break;
		case 0x80:
		case 0x81:
			vdp_->write(address, value);
			z80_.set_irq_input(vdp_.peek().get_interrupt_line());
			break;
		default:
			switch(address & 0xff) {
			case 0xf0:
				update_audio();
				opll_.set_address_latch(value);
				break;
			case 0xf1:
				update_audio();
				opll_.write_register(opll_.get_address_latch(), value);
				break;
			case 0xf2:
				audio_control_ = value;
				set_mixer_levels(value);
				break;
			default:
				break;
			}
			break;
		}
	}

	// MARK: - Audio.

	// The speaker takes one sample per processor cycle.
	void update_audio() {
		const int64_t samples = cycles_since_audio_update_ >> 1;
		cycles_since_audio_update_ &= 1;
		if(samples > 0) speaker_.run_for(audio_queue_, Cycles(samples));
	}

	// Port 0xF2's low two bits choose what is heard: the PSG, the FM unit, nothing or both. The change
	// is made on the audio worker, behind the sound already owed, so it takes effect at the right moment.
	void set_mixer_levels(uint8_t value) {
		update_audio();
		static constexpr double volumes[4][2] = {{1.0, 0.0}, {0.0, 1.0}, {0.0, 0.0}, {0.5, 0.5}};
		const auto &selected = volumes[value & 3];
		audio_queue_.enqueue([this, psg = selected[0], fm = selected[1]] { mixer_.set_relative_volumes({psg, fm}); });
	}
};

} // namespace Sega::MasterSystem
