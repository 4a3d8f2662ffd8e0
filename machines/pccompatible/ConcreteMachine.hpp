#pragma once

// The XT and the turbo XT, with an MDA or a CGA: one board, four builds.
//
// An 8088-class processor that is not cycle-counted: the machine's clock is the 8253's input, 1,193,182
// Hz, and the XT executes one instruction per three of its clocks, the turbo XT two per clock. Each step
// of the run loop, in this order: the timer's clocks (channel 0 rises on IRQ 0, channel 2 sounds the
// speaker), the display adaptor's clocks, the keyboard's reset countdown, a pending interrupt offered to
// the processor, and then the instructions. So interrupts are taken between steps only: before every
// instruction on the XT, before every pair on the turbo XT.
//
// Memory is one flat megabyte of RAM, random at power-on. The BIOS (GLaBIOS) is copied to its top and the
// option ROM (GLaTICK) to 0xD0000; neither is write-protected afterwards, as nothing on these boards
// decodes a write to ROM differently from one to RAM in the model built here.
//
// The AT shares this board, adding its second 8259 and 8237, its page registers and its 8042 keyboard
// controller, and runs an 80286 at two instructions per timer clock. The 8042 holds the processor's
// reset and A20 lines; a processor that shuts down (it could not deliver a double fault) is reset by the
// board in the same way. Its BIOS fills the top 32 or 64 KB.

#include "machines/pccompatible/Board.hpp"
#include "machines/pccompatible/IO.hpp"
#include "machines/pccompatible/KeyboardMapper.hpp"
#include "machines/pccompatible/PCCompatible.hpp"
#include "machines/pccompatible/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/pccompatible/Target.hpp"
#include "configurable/Configurable.hpp"
#include "instruction_sets/x86/Executor.hpp"
#include "instruction_sets/x86/ProtectedModeContext.hpp"
#include "instruction_sets/x86/RealModeContext.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"
#include "utility/MemoryFill.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace PCCompatible {

using Model = Analyser::Static::PCCompatible::Model;

// The XT runs one step per three timer clocks and carries what is left to its next run: the steps that
// `count` more clocks make on top of the `carried` ones, and the clocks then carried. Formed in 64 bits,
// as a count clamped to the int range and the carry can overflow an int together.
struct ThirdsOfARun {
	int64_t steps;
	int carried;
};
constexpr ThirdsOfARun thirds_of_a_run(int carried, int count) {
	const int64_t total = int64_t(carried) + count;
	return {total / 3, int(total % 3)};
}

template <Model model, VideoAdaptor adaptor>
class ConcreteMachine : public Machine,
                        public MachineTypes::TimedMachine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::ScanProducer,
                        public Activity::Source,
                        public Configurable::Device,
                        private ProcessorLines {
public:
	static constexpr double ClockRate = 1193182.0;
	static constexpr bool IsAT = model == Model::AT;
	using Context =
	    std::conditional_t<IsAT, InstructionSet::x86::ProtectedModeContext<IO<true, adaptor>>,
	                       InstructionSet::x86::RealModeContext<InstructionSet::x86::Model::i8086, IO<false, adaptor>>>;

	ConcreteMachine(const Analyser::Static::PCCompatible::Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : board_(adaptor == VideoAdaptor::MDA), context_(board_, video_), executor_(context_) {
		set_clock_rate(ClockRate);

		// Power-on RAM holds whatever its cells settled to.
		uint8_t *const memory = context_.memory.data();
		Memory::FillWithRandom(memory, 0x100000);
		board_.dma.set_memory(memory);

		// The processor starts at FFFF:0000, linear 0xFFFF0.
		context_.registers.cs() = 0xffff;
		context_.segments.reload(InstructionSet::x86::Source::CS);
		context_.registers.ip() = 0;

		const ROM::Name font =
		    adaptor == VideoAdaptor::MDA ? ROM::Name::PCCompatibleMDAFont : ROM::Name::PCCompatibleCGAFont;
		std::vector<uint8_t> font_image;
		if constexpr(IsAT) {
			font_image = load_at_bios(font, rom_fetcher);
			board_.at.keyboard_controller.set_processor(this);
		} else {
			font_image = load_xt_bios(font, rom_fetcher);
		}

		// The adaptor reads its text and graphics straight from RAM, and draws from its own copy of the font.
		video_.set_source(memory);
		video_.set_font(font_image);

		// The adaptor draws lazily, so it catches up before the memory it shows changes.
		const InstructionSet::x86::WriteWatch watch{
		    PCCompatible::Video<adaptor>::MemoryAddress, PCCompatible::Video<adaptor>::ShownMemory,
		    [](void *video) { static_cast<PCCompatible::Video<adaptor> *>(video)->flush(); }, &video_};
		context_.memory.write_watch = watch;
		board_.dma.write_watch = watch;

		insert_media(target.media);
	}

	// MARK: - TimedMachine: the run loop.

	void run_for_cycles(Cycles cycles) override {
		const auto count = int(std::clamp<Cycles::IntType>(cycles.as_integral(), INT_MIN, INT_MAX));
		if constexpr(model == Model::XT) {
			const auto [steps, carried] = thirds_of_a_run(thirds_remainder_, count);
			thirds_remainder_ = carried;
			for(int64_t step = steps; step > 0; --step) {
				tick<3>();
				offer_interrupt();
				executor_.step();
			}
		} else if constexpr(IsAT) {
			for(int step = count; step > 0; --step) {
				tick<1>();
				offer_interrupt();
				executor_.step();
				executor_.step();
				if(context_.is_shut_down()) [[unlikely]]
					context_.reset_processor();
			}
		} else {
			for(int step = count; step > 0; --step) {
				tick<1>();
				offer_interrupt();
				executor_.step();
				executor_.step();
			}
		}
		video_.flush();
	}

	void flush_output(int outputs) override {
		if(outputs & Output::Audio) board_.speaker.flush();
	}

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *target) override {
		video_.flush();
		video_.crt().set_scan_target(target);
	}

	// The CRT counts in its own clocks: the MDA's 16,257,000 Hz dots, or the CGA's 14,318,184 Hz, twelve
	// to a timer clock.
	Outputs::Display::ScanStatus get_scan_status() override {
		auto status = video_.crt().get_scan_status();
		const double scale = adaptor == VideoAdaptor::MDA ? 596591.0 / 8128500.0 : 1.0 / 12.0;
		status.field_duration *= scale;
		status.field_duration_gradient *= scale;
		status.retrace_duration *= scale;
		return status;
	}

	void set_display_type(Outputs::Display::DisplayType type) override {
		video_.set_display_type(type);
		board_.ppi_handler.set_composite(type == Outputs::Display::DisplayType::CompositeColour ||
		                                 type == Outputs::Display::DisplayType::CompositeMonochrome);
	}
	Outputs::Display::DisplayType get_display_type() const override { return video_.crt().get_display_type(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return &board_.speaker.speaker(); }

	// MARK: - Keyboard: a press sends the key's scan code, a release the code with bit 7 set.

	PCCompatible::KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }
	void set_key_state(uint16_t key, bool is_pressed) override {
		const uint8_t code = uint8_t(is_pressed ? key : key | 0x80);
		if constexpr(IsAT) {
			board_.at.keyboard_controller.post_keyboard(code);
		} else {
			board_.keyboard.post(code);
		}
	}

	// MARK: - MediaTarget: disks go to drives A to D; nothing is ever written back.

	bool insert_media(const Analyser::Static::Media &media) override {
		media.for_each_disk([this](size_t drive, const std::shared_ptr<Storage::Disk::Disk> &disk) {
			board_.floppy.set_disk(drive, disk);
		});
		return true;
	}
	void eject_media(MediaSlot slot) override {
		if(slot.kind == MediaSlot::Kind::Disk) board_.floppy.set_disk(slot.index, nullptr);
	}

	// MARK: - Activity::Source.

	void set_activity_observer(Activity::Observer *observer) override { board_.floppy.set_activity_observer(observer); }

	// MARK: - Configurable::Device.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		options->output = Configurable::to_display(get_display_type());
		return options;
	}
	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		set_display_type(Configurable::to_display_type(options->output));
	}

	// MARK: - Test and benchmark inspection.

	Context &context() { return context_; }
	Board &board() { return board_; }
	PCCompatible::Video<adaptor> &video() { return video_; }
	uint8_t *memory() { return context_.memory.data(); }
	bool halted() const { return context_.flow_controller.halted(); }

private:
	// The timer's clocks, the speaker's count of them, the adaptor's (counted now, run when needed) and the
	// keyboard's.
	template <int clocks> VYBRM_HOT_INLINE void tick() {
		for(int c = 0; c < clocks; ++c)
			board_.pit.tick();
		board_.speaker.cycles_since_update += clocks;
		video_.run_for(clocks);
		if constexpr(IsAT) {
			board_.at.keyboard_controller.run_for(clocks);
		} else {
			board_.keyboard.tick();
		}
	}

	// The XT's ROMs, answering the adaptor's font: GLaBIOS ends at the top of the megabyte; the option ROM sits at
	// 0xD0000.
	std::vector<uint8_t> load_xt_bios(ROM::Name font, const ROMMachine::ROMFetcher &rom_fetcher) {
		const ROM::Request request = ROM::Request(font) && ROM::Request(ROM::Name::PCCompatibleGLaBIOS) &&
		                             ROM::Request(ROM::Name::PCCompatibleGLaTICK);
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

		uint8_t *const memory = context_.memory.data();
		const auto &bios = roms.find(ROM::Name::PCCompatibleGLaBIOS)->second;
		const size_t bios_size = std::min<size_t>(bios.size(), 0x10000);
		std::copy_n(bios.end() - std::ptrdiff_t(bios_size), bios_size, memory + 0x100000 - bios_size);
		const auto &tick = roms.find(ROM::Name::PCCompatibleGLaTICK)->second;
		std::copy_n(tick.begin(), std::min<size_t>(tick.size(), 0x800), memory + 0xd0000);
		return roms.find(font)->second;
	}

	// The AT's: IBM's BIOS, as one 64 KB image or as its even (U27) and odd (U47) halves, with ROM BASIC
	// over its middle; or Phoenix's 32 KB BIOS.
	std::vector<uint8_t> load_at_bios(ROM::Name font, const ROMMachine::ROMFetcher &rom_fetcher) {
		using Name = ROM::Name;
		const ROM::Request ibm =
		    ((ROM::Request(Name::PCCompatibleIBMATBIOSNov85U47) && ROM::Request(Name::PCCompatibleIBMATBIOSNov85U27)) ||
		     ROM::Request(Name::PCCompatibleIBMATBIOS)) &&
		    ROM::Request(Name::PCCompatibleIBMBASIC110);
		const ROM::Request request = ROM::Request(font) && (ibm || ROM::Request(Name::PCCompatiblePhoenix80286BIOS));
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

		uint8_t *const memory = context_.memory.data();
		const auto place_at_top = [&](const std::vector<uint8_t> &image) {
			const size_t size = std::min<size_t>(image.size(), 0x10000);
			std::copy_n(image.end() - std::ptrdiff_t(size), size, memory + 0x100000 - size);
		};
		const auto u27 = roms.find(Name::PCCompatibleIBMATBIOSNov85U27);
		const auto u47 = roms.find(Name::PCCompatibleIBMATBIOSNov85U47);
		const auto v3 = roms.find(Name::PCCompatibleIBMATBIOS);
		bool is_ibm = true;
		if(u27 != roms.end() && u47 != roms.end()) {
			for(size_t index = 0; index < 0x8000; ++index) {
				memory[0xf0000 + index * 2] = index < u27->second.size() ? u27->second[index] : 0;
				memory[0xf0000 + index * 2 + 1] = index < u47->second.size() ? u47->second[index] : 0;
			}
		} else if(v3 != roms.end()) {
			place_at_top(v3->second);
		} else {
			place_at_top(roms.find(Name::PCCompatiblePhoenix80286BIOS)->second);
			is_ibm = false;
		}
		if(const auto basic = roms.find(Name::PCCompatibleIBMBASIC110); is_ibm && basic != roms.end()) {
			std::copy_n(basic->second.begin(), std::min<size_t>(basic->second.size(), 0x8000), memory + 0xf6000);
		}
		return roms.find(font)->second;
	}

	// MARK: - ProcessorLines: the 8042's reset and A20 outputs.

	void reset_processor() override {
		if constexpr(IsAT) context_.reset_processor();
	}
	void set_a20(bool open) override {
		if constexpr(IsAT) context_.memory.set_a20(open);
	}

	VYBRM_HOT_INLINE void offer_interrupt() {
		if(board_.pic.pending() && executor_.accepts_interrupts()) [[unlikely]] {
			executor_.interrupt(board_.pic.acknowledge());
		}
	}

	Board board_;
	PCCompatible::Video<adaptor> video_;
	PCCompatible::KeyboardMapper keyboard_mapper_;
	Context context_;
	InstructionSet::x86::Executor<Context> executor_;
	int thirds_remainder_ = 0;
};

} // namespace PCCompatible
