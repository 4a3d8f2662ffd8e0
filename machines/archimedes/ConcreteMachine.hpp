#pragma once

// The Acorn Archimedes: an ARM2 whose every access goes through the memory controller, which owns
// the ROM, 4 MB of RAM and the I/O controller; the I/O controller in turn owns the keyboard and
// mouse, the 1772 with its one drive, the CMOS RAM on the I2C bus, the sound channels and the video
// controller. Everything runs from one 24 MHz clock.
//
// How time passes. The board has no single bus clock that every chip shares in lock step, so the
// machine runs in macro ticks of 24 cycles (one microsecond) and in each interleaves, in a fixed
// order: video ticks (V, two pixels each, 24 / cycles-per-tick of them), processor steps (P, one
// whole instruction each), floppy controller time (F, while it asks for clocking), two ticks of the
// I/O controller's 2 MHz timers (I) and one tick of the 1 MHz sound DMA (S), always last. Each order
// is a straight line of calls built at compile time from the strings below, so choosing a tick costs
// one compare per microsecond and a step costs nothing to dispatch. A V step only counts a tick owed
// and an I step a timer tick owed: the video and the timers run what they owe in one go where
// something happens (a line's end, a timer reaching zero) and before the processor can see or change
// the state they would have reached, so every step sees what it would see with each tick run in place.
//
// The processor's steps need not be taken one by one where nothing else in the tick can change what
// it sees: up to the next step that can (a line's end, a timer reaching zero, the sound moving to its
// next buffer, the floppy controller at work), they are handed to the executor as one run, which stops
// before any instruction that the other parts must see in its place (see Processor runs below).
//
// A processor waiting in a polling loop costs little: while the loop would only go round and round,
// the fast family's macro ticks leave its steps out (see Polling below), with the same effect.
//
// There are two families of ticks. The fast family gives the processor twelve steps a microsecond,
// which is what software that polls or busy-waits tolerates best; the standard family gives it three,
// nearer a real ARM2's pace against its memory. A guest that writes the video start address more
// often than frames are shown is timing itself against the display (it expects the slower processor),
// and once the video controller has seen that in 11 windows the machine moves to the standard family
// for good; the choice is made once per run.
//
// The budget is carried: a run adds its cycles and each macro tick takes 24, so a run may end up to
// 23 cycles into the next one's time, and the next run starts that much later.
//
// The program launcher: when built with a disc, the machine follows the desktop's calls and queues
// pointer actions that start the disc's application (Launcher.hpp); they are played back one step
// every 480,000 cycles (20 ms), at boundaries that stay aligned across runs while the queue is busy.

#include "machines/archimedes/ARM/Executor.hpp"
#include "machines/archimedes/Archimedes.hpp"
#include "machines/archimedes/InputOutputController.hpp"
#include "machines/archimedes/KeyboardMapper.hpp"
#include "machines/archimedes/Launcher.hpp"
#include "machines/archimedes/MemoryController.hpp"
#include "machines/archimedes/PollLoop.hpp"

#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/archimedes/Target.hpp"
#include "configurable/Configurable.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/MouseMachine.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace Archimedes {

namespace MacroTicks {

// The step orders, by cycles per video tick. Each has 24 / cycles-per-tick Vs, eight Fs, two Is
// and one S; the fast family has twelve Ps, the standard family three.
inline constexpr std::string_view Fast2 = "VPVPFVPFVPVPFVPFIVPVPFVPFVPVPFVPFIS";
inline constexpr std::string_view Fast3 = "VPPFVPFVPPFVPFIVPPFVPFVPPFVPFIS";
inline constexpr std::string_view Fast4 = "VPPFVPFPVPFPFIVPPFVPFPVPFPFIS";
inline constexpr std::string_view Fast6 = "VPPFPFVPPFPFIVPPFPFVPPFPFIS";
inline constexpr std::string_view Standard2 = "VPVFVFVVPFVFIVVFVPFVVFVFIS";
inline constexpr std::string_view Standard3 = "VPFVFVPFVFIVFVPFVFVFIS";
inline constexpr std::string_view Standard4 = "VPFVFVPFFIVFVPFVFFIS";
inline constexpr std::string_view Standard6 = "VPFFVPFFIVFPFVFFIS";

constexpr int count_steps(std::string_view order, char step) {
	int total = 0;
	for(const char c : order)
		total += c == step;
	return total;
}
constexpr bool well_formed(std::string_view order, int cycles_per_video_tick, int processor_steps) {
	return count_steps(order, 'V') == 24 / cycles_per_video_tick && count_steps(order, 'P') == processor_steps &&
	       count_steps(order, 'F') == 8 && count_steps(order, 'I') == 2 && count_steps(order, 'S') == 1 &&
	       order.back() == 'S';
}
static_assert(well_formed(Fast2, 2, 12) && well_formed(Fast3, 3, 12) && well_formed(Fast4, 4, 12) &&
                  well_formed(Fast6, 6, 12),
              "each fast macro tick is a microsecond of every part's time with twelve processor steps");
static_assert(well_formed(Standard2, 2, 3) && well_formed(Standard3, 3, 3) && well_formed(Standard4, 4, 3) &&
                  well_formed(Standard6, 6, 3),
              "each standard macro tick is a microsecond of every part's time with three processor steps");

} // namespace MacroTicks

class ConcreteMachine : public Machine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::MouseMachine,
                        public MachineTypes::TimedMachine,
                        public MachineTypes::ScanProducer,
                        public Activity::Source,
                        public Configurable::Device {
public:
	static constexpr int ClockRate = 24'000'000;
	static constexpr int MacroTickCycles = 24;
	// The launcher's queue moves on once per this many cycles: 20 ms.
	static constexpr int64_t LaunchStepCycles = 480'000;
	// Once the video has seen this many windows of surplus start-address writes, the standard family runs.
	static constexpr int StandardFamilyThreshold = 11;

	using IOC = InputOutputController<ConcreteMachine>;
	using Memory = MemoryController<IOC>;
	using Processor = InstructionSet::ARM::Executor<Memory, ConcreteMachine>;

	ConcreteMachine(const Analyser::Static::Acorn::ArchimedesTarget &target, const ROMMachine::ROMFetcher &rom_fetcher);
	~ConcreteMachine() override;

	// MARK: - The processor's handler.

	bool filter_software_interrupt(uint32_t comment) {
		launcher_.observe(comment, executor_.registers().active[1], executor_.memory());
		return true;
	}
	uint32_t interrupt_requests() const { return executor_.memory().io().interrupt_requests(); }
	void update_interrupts() { executor_.update_interrupts(); }

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override;

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *target) override {
		io().video().catch_up();
		io().video().crt().set_scan_target(target);
	}
	// The video controller gives the CRT its spans in cycles of the machine clock (a 64 µs line is 1538 of
	// them), whatever the pixel rate, so the CRT's durations are already in the machine's cycles.
	Outputs::Display::ScanStatus get_scan_status() override { return io().video().crt().get_scan_status(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return &io().sound().speaker().speaker(); }

	// MARK: - Input.

	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }
	void set_key_state(uint16_t key, bool is_pressed) override { io().keyboard().set_key_state(key, is_pressed); }
	void clear_all_keys() override { io().keyboard().clear_all_keys(); }
	Inputs::Mouse &get_mouse() override { return io().keyboard().mouse(); }
	// The keys sit where a PC keyboard's do, and the operating system reads the Shift keys itself, so
	// text is typed as on a US keyboard with caps lock off.
	std::vector<Inputs::Keyboard::Key> host_keys_for(char32_t character) override {
		return us_layout_keys_for(character, false);
	}

	// MARK: - Media, activity and options.

	bool insert_media(const Analyser::Static::Media &media) override;
	void eject_media(MediaSlot slot) override;
	void set_activity_observer(Activity::Observer *observer) override { io().set_activity_observer(observer); }
	std::unique_ptr<Reflection::Struct> get_options() override;
	void set_options(const std::unique_ptr<Reflection::Struct> &options) override;

	// MARK: - Inspection, for tests.

	Processor &executor() { return executor_; }
	Memory &memory() { return executor_.memory(); }
	IOC &io() { return executor_.memory().io(); }
	const IOC &io() const { return executor_.memory().io(); }
	Launcher &launcher() { return launcher_; }
	int32_t cycle_budget() const { return cycle_budget_; }
	bool accelerates_media_loading() const { return accelerate_media_loading_; }
	// Whether the next run will use the fast family of macro ticks.
	bool runs_fast_family() { return io().video().vinit_surplus_count() < StandardFamilyThreshold; }
	// Whether macro ticks leave out the steps of a processor at a polling loop's fixed point (they do
	// unless told otherwise; tests compare the two).
	void set_skips_polling(bool skips) { skips_polling_ = skips, known_steady_ = false; }
	// Whether macro ticks hand the processor its steps in runs where nothing else can change what it
	// sees (they do unless told otherwise; tests compare the two).
	void set_runs_processor_in_runs(bool runs) { runs_processor_in_runs_ = runs; }
	// The runs handed to the processor so far, and the instructions they ran.
	int64_t processor_runs() const { return processor_runs_; }
	int64_t instructions_in_runs() const { return instructions_in_runs_; }
	// The macro ticks so far whose processor steps were left out, wholly or in part.
	int64_t polling_ticks() const { return polling_ticks_; }

private:
	int32_t cycle_budget_ = 0;
	bool accelerate_media_loading_ = true;
	Archimedes::KeyboardMapper keyboard_mapper_;
	Processor executor_{*this, *this};
	Launcher launcher_;
	int64_t launch_phase_ = 0;
	int32_t launch_wait_ = 0;

	// MARK: - Scheduling.

	template <char step> VYBRM_HOT_INLINE void perform() {
		IOC &ioc = io();
		if constexpr(step == 'V') {
			ioc.video().owe_tick();
		} else if constexpr(step == 'P') {
			executor_.execute_next();
		} else if constexpr(step == 'F') {
			// Acceleration gives the controller more of its time per step; while the fast family runs, more
			// still, so that a disc loads in as few instructions' time as before. A controller that wants no
			// time costs the step one test.
			if(ioc.floppy_needs_time()) {
				ioc.run_floppy(!accelerate_media_loading_                                    ? 1
				               : ioc.video().vinit_surplus_count() < StandardFamilyThreshold ? 18
				                                                                             : 12);
			}
		} else if constexpr(step == 'I') {
			ioc.tick_timers();
		} else if constexpr(step == 'S') {
			ioc.sound().tick();
		}
	}

	template <const std::string_view &order, size_t... index>
	VYBRM_HOT_INLINE void macro_tick(std::index_sequence<index...>) {
		cycle_budget_ -= MacroTickCycles;
		(perform<order[index]>(), ...);
	}
	template <const std::string_view &order> VYBRM_HOT_INLINE void macro_tick() {
		macro_tick<order>(std::make_index_sequence<order.size()>());
	}

	// A macro tick of the fast family leaves the processor's steps out where it can (see Polling below).
	template <bool polls, const std::string_view &order> VYBRM_HOT_INLINE void family_tick() {
		if(polls && may_skip_polling()) {
			if(!run_quiet_polling_ticks<order>()) {
				polling_macro_tick<order>(std::make_index_sequence<order.size()>());
			}
		} else if(const int limit = runs_processor_in_runs_ ? steps_before_change<order>() : 0) {
			run_processor_through<order>(limit);
		} else {
			macro_tick<order>();
		}
	}

	// Macro ticks of one order, in one call, while the budget lasts and the pixel rate still chooses it
	// (`rate` 2 stands for every rate but 3, 4 and 6).
	template <bool polls, const std::string_view &order, int rate> [[gnu::noinline]] void run_at_rate() {
		do {
			family_tick<polls, order>();
		} while(cycle_budget_ > 0 && chooses(rate, io().cycles_per_video_tick()));
	}
	static constexpr bool chooses(int rate, int cycles_per_video_tick) {
		return rate == 2 ? cycles_per_video_tick != 3 && cycles_per_video_tick != 4 && cycles_per_video_tick != 6
		                 : cycles_per_video_tick == rate;
	}

	template <bool polls, const std::string_view &two, const std::string_view &three, const std::string_view &four,
	          const std::string_view &six>
	void run_family() {
		while(cycle_budget_ > 0) {
			switch(io().cycles_per_video_tick()) {
			case 3:
				run_at_rate<polls, three, 3>();
				break;
			case 4:
				run_at_rate<polls, four, 4>();
				break;
			case 6:
				run_at_rate<polls, six, 6>();
				break;
			default:
				run_at_rate<polls, two, 2>();
				break;
			}
		}
	}

	// MARK: - Processor runs.
	//
	// Between the steps that could change what the processor sees, its steps need not be taken one by
	// one. While no video tick ends a line (the only place the video changes an interrupt or a
	// register), no timer tick takes a timer to zero with an effect (the keyboard line's clock, timer
	// 3, reaches zero every few microseconds, but only the zeros that end a frame on the line change an
	// interrupt), no sound tick moves to the next buffer and the floppy controller wants no time, every
	// step but the processor's only counts time owed, moves the line along or reads RAM for the sound,
	// which nothing the processor reads without I/O depends on. So macro ticks as far as the
	// next of those steps (the last tick's second timer tick and sound tick may be it: only the sound's
	// tick follows them) hand the processor all of their steps as one run, which stops before any
	// instruction that reaches I/O (other than the interrupt registers, which stay as they are
	// meanwhile), RAM that the DMA reads, or anything else the other parts must see at once. The ticks
	// wholly run then pass at once, and the tick in which the run stopped takes its steps in order from
	// there, stepping the rest of the processor's one by one, so that such an instruction runs with
	// every part where it would be.

	bool runs_processor_in_runs_ = true;
	int64_t processor_runs_ = 0;
	int64_t instructions_in_runs_ = 0;

	// The processor steps of `order` that come before its step number `index` of kind `step`.
	static constexpr int steps_before(std::string_view order, char step, int index) {
		int steps = 0;
		for(const char c : order) {
			if(c == step && !index--) break;
			steps += c == 'P';
		}
		return steps;
	}
	// How many processor steps from now come before the first step that may change what the processor
	// sees: 0 if the next macro tick must take its steps one by one from the start.
	template <const std::string_view &order> VYBRM_HOT_INLINE int steps_before_change() {
		constexpr int steps = MacroTicks::count_steps(order, 'P');
		constexpr int video_ticks = MacroTicks::count_steps(order, 'V');
		static_assert(order.ends_with("IS") && steps_before(order, 'I', 1) == steps,
		              "a tick's second timer tick and its sound tick come after all of its processor steps");
		IOC &ioc = io();
		if(ioc.floppy_needs_time()) return 0;
		const auto before = [](int ticks, int per_tick, int first_of_next) {
			return std::min(ticks / per_tick, (1 << 20) / steps) * steps + first_of_next;
		};
		// The video tick that ends the line, the timer tick whose zero has an effect, the sound tick
		// that may move to the next buffer, the end of the budget.
		const int video = ioc.video().ticks_before_batch();
		const int timers = ioc.timer_ticks_before_event();
		constexpr auto video_steps = [] {
			std::array<int, 12> places{};
			for(int index = 0; index < video_ticks; ++index)
				places[size_t(index)] = steps_before(order, 'V', index);
			return places;
		}();
		return std::min({before(video, video_ticks, video_steps[size_t(video % video_ticks)]),
		                 before(timers, 2, timers % 2 ? steps : steps_before(order, 'I', 0)),
		                 (std::min(ioc.sound().ticks_before_buffer_change(), 1 << 20) + 1) * steps,
		                 (cycle_budget_ + MacroTickCycles - 1) / MacroTickCycles * steps});
	}

	// Hands the processor the `limit` steps before the next change in one run; the macro ticks that it
	// wholly ran pass at once, and the one in which it stopped takes the rest of its steps in order.
	template <const std::string_view &order> void run_processor_through(int limit) {
		constexpr int steps = MacroTicks::count_steps(order, 'P');
		const int ran = executor_.run(limit);
		++processor_runs_;
		instructions_in_runs_ += ran;
		pass_quiet_ticks<order>(ran / steps);
		if(ran < limit || ran % steps) {
			known_steady_ = false;
			cycle_budget_ -= MacroTickCycles;
			after_part_run<order>(ran % steps, std::make_index_sequence<order.size()>());
		}
	}
	template <const std::string_view &order, size_t... index>
	[[gnu::noinline]] void after_part_run(int ran, std::index_sequence<index...>) {
		(perform_after_run<order[index]>(ran), ...);
	}
	template <char step> VYBRM_HOT_INLINE void perform_after_run(int &ran) {
		if constexpr(step == 'P') {
			if(ran) {
				--ran;
			} else {
				executor_.execute_next();
			}
		} else {
			perform<step>();
		}
	}

	// All the steps but the processor's of `ticks` macro ticks in which none of them changes anything
	// the processor sees, but perhaps the last tick's second timer tick. (A timer that reaches zero on
	// the way without an event runs as it would, the keyboard's line moving on a bit; nothing else
	// depends on the order in which such a zero and the sound's ticks run.)
	template <const std::string_view &order> VYBRM_HOT_INLINE void pass_quiet_ticks(int ticks) {
		constexpr int video_ticks = MacroTicks::count_steps(order, 'V');
		if(ticks <= 0) return;
		auto &ioc = io();
		const int timer_ticks = ioc.timer_ticks_before_event();
		cycle_budget_ -= ticks * MacroTickCycles;
		ioc.video().owe_ticks(ticks * video_ticks);
		if(2 * ticks > timer_ticks) {
			// A timer's event falls on the last tick's second timer tick, after which only the sound's
			// tick follows.
			ioc.sound().run(ticks - 1);
			ioc.run_timer_ticks(2 * ticks);
			ioc.sound().run(1);
		} else {
			ioc.run_timer_ticks(2 * ticks);
			ioc.sound().run(ticks);
		}
	}

	// MARK: - Polling.
	//
	// A program waiting in a polling loop (PollLoop.hpp) at its fixed point does the same thing every
	// time round, so a macro tick that starts with the processor there leaves its processor steps out,
	// counting them instead. The other steps run as ever; those that may change what the loop reads or
	// the interrupt lines (a video tick that ends a line, a timer tick that reaches zero, the sound
	// tick) first run the processor steps left out modulo three, the loop's length, so that the
	// processor stands where it would; then, if a processor step follows in the tick, the fixed point is
	// looked at again, and the steps run as usual once it has gone. Besides those steps, only the
	// processor itself (not running) and the floppy controller (which must be asking for no time)
	// could change what the loop reads.

	PollLoop poll_loop_;
	bool skips_polling_ = true;
	int64_t polling_ticks_ = 0;
	uint32_t previous_tick_pc_ = 0;
	uint32_t rejected_pc_ = 1; // no program counter is odd

	// Once the fixed point has been found, it lasts while no processor step runs and the interrupt
	// registers stay as they were (they are all the loop reads, and the requests follow from them),
	// so later ticks look at just those. Anything between runs may change, so each run looks afresh.
	bool known_steady_ = false;
	uint32_t steady_pc_ = 0;
	uint64_t steady_interrupt_bytes_ = 0;

	bool polling_steady() {
		const auto &registers = executor_.registers();
		return executor_.next_status() == InstructionSet::ARM::FetchStatus::Ready &&
		       !(io().interrupt_requests() & ~registers.interrupt_flags) && poll_loop_.steady(registers, io());
	}

	VYBRM_HOT_INLINE bool may_skip_polling() {
		const uint32_t pc = executor_.registers().active[15];
		if(known_steady_ && pc == steady_pc_ && io().interrupt_bytes() == steady_interrupt_bytes_ &&
		   executor_.next_status() == InstructionSet::ARM::FetchStatus::Ready && !io().floppy_needs_time()) {
			return true;
		}
		known_steady_ = false;
		if(!skips_polling_ || io().floppy_needs_time()) return false;
		const bool repeated = pc == previous_tick_pc_;
		previous_tick_pc_ = pc;
		if(!poll_loop_.contains(pc)) {
			// A loop whose length divides the tick's twelve steps finds the processor at the same place at
			// each tick's start; only there is a new loop looked for, once.
			if(!repeated || pc == rejected_pc_) return false;
			const bool found = poll_loop_.find(pc, [this](uint32_t address) {
				// The program counter is in the ROM area, so reading it again has no effect of its own.
				uint32_t word = 0;
				memory().template read<uint32_t>(address, word, false);
				return word;
			});
			if(!found) {
				rejected_pc_ = pc;
				return false;
			}
		}
		if(!polling_steady()) return false;
		known_steady_ = true;
		steady_pc_ = pc;
		steady_interrupt_bytes_ = io().interrupt_bytes();
		return true;
	}

	[[gnu::noinline]] void run_instructions(int count) {
		known_steady_ = false;
		for(; count > 0; --count)
			executor_.execute_next();
	}
	// Runs the processor steps left out since the last whole time round the loop.
	VYBRM_HOT_INLINE void settle(int &skipped) {
		if(const int left = skipped % 3) run_instructions(left);
		skipped = 0;
	}

	template <const std::string_view &order, size_t index>
	VYBRM_HOT_INLINE void perform_polling(bool &skipping, int &skipped) {
		constexpr char step = order[index];
		constexpr bool step_follows = order.find('P', index + 1) != std::string_view::npos;
		if constexpr(step == 'P') {
			if(skipping) {
				++skipped;
			} else {
				executor_.execute_next();
			}
		} else if constexpr(step == 'V' || step == 'I' || step == 'S') {
			bool may_change = true;
			if constexpr(step == 'V') may_change = io().video().next_owed_tick_runs();
			if constexpr(step == 'I') may_change = io().timers_reach_zero_next_tick();
			if(skipping && may_change) {
				settle(skipped);
				perform<step>();
				if constexpr(step_follows) {
					skipping = polling_steady();
					if(!skipping) known_steady_ = false;
				}
			} else {
				perform<step>();
			}
		} else {
			perform<step>();
		}
	}

	// Whole polling macro ticks in which neither a video tick nor a timer tick can change anything, the
	// floppy controller wants no time and the sound's tick can change the interrupts only in the last:
	// each is just the sound's tick, the video and timer ticks being owed, and the loop's twelve steps
	// (four times round), so they run as the sound's ticks alone, with the rest counted. False if there
	// are none to run.
	template <const std::string_view &order> VYBRM_HOT_INLINE bool run_quiet_polling_ticks() {
		static_assert(order.ends_with("IS"), "only the sound's tick follows a tick's second timer tick");
		constexpr int video_ticks = MacroTicks::count_steps(order, 'V');
		auto &ioc = io();
		auto &video = ioc.video();
		const int timer_ticks = ioc.timer_ticks_before_event();
		const int quiet =
		    std::min({(cycle_budget_ + MacroTickCycles - 1) / MacroTickCycles, video.ticks_before_batch() / video_ticks,
		              (timer_ticks + 1) / 2, std::min(ioc.sound().ticks_before_buffer_change(), 1 << 20) + 1});
		if(quiet <= 0 || !known_steady_) return false;
		// (A timer that reaches zero on the last tick's second timer tick leaves that tick as quiet as the rest.)
		pass_quiet_ticks<order>(quiet);
		polling_ticks_ += quiet;
		if(ioc.interrupt_bytes() != steady_interrupt_bytes_ ||
		   executor_.next_status() != InstructionSet::ARM::FetchStatus::Ready) {
			known_steady_ = false;
		}
		return true;
	}

	template <const std::string_view &order, size_t... index> void polling_macro_tick(std::index_sequence<index...>) {
		cycle_budget_ -= MacroTickCycles;
		++polling_ticks_;
		bool skipping = true;
		int skipped = 0;
		(perform_polling<order, index>(skipping, skipped), ...);
		settle(skipped);
	}

	// Adds to the budget and runs macro ticks while it is positive.
	void run_cycles(int64_t cycles);

	// MARK: - The launcher's playback.

	void perform_launch_step(int64_t slice);
	void finish_launch_action();
};

} // namespace Archimedes
