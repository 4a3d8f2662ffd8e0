// The whole Archimedes: the ROM it asks for and how it fills the ROM area, the macro-tick scheduler's
// budget and pixel rates, the processor's runs (against stepping, and in the machine a host builds),
// the launcher's playback through the mouse, the machine test ROM booted to
// its verdicts (keys and mouse over the keyboard link, sound, a disc read and written), and the same
// ROM through the host harness as "ROM311".

#include "ARMTestMachine.hpp"
#include "ChipAddresses.hpp"
#include "RandomARMImage.hpp"
#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "analyser/acorn/AcornDiscs.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"
#include "tests/machines/SessionMachine.hpp"

#ifdef VYBRM_HOST_PATH
#include "tests/machines/HarnessPicture.hpp"
#endif

#include "activity/Observer.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/archimedes/Target.hpp"
#include "machines/archimedes/ConcreteMachine.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "rom/ROMCatalogue.hpp"
#include "session/MediaFiles.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/AcornADF.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Analyser::Static::Acorn::ArchimedesTarget;
using Archimedes::ConcreteMachine;
using Archimedes::LaunchAction;

// A ROM of one instruction repeated: B . (a branch to itself), so the processor stays put.
std::vector<uint8_t> idle_rom(size_t size) {
	std::vector<uint8_t> rom(size);
	for(size_t offset = 0; offset < size; offset += 4) {
		rom[offset + 0] = 0xfe;
		rom[offset + 1] = 0xff;
		rom[offset + 2] = 0xff;
		rom[offset + 3] = 0xea;
	}
	return rom;
}

// A fetcher that supplies `image` for whatever single ROM is asked for, noting its name.
ROMMachine::ROMFetcher fetcher_of(std::vector<uint8_t> image, std::optional<ROM::Name> *asked = nullptr) {
	return [image, asked](const ROM::Request &request) {
		ROM::Map map;
		request.visit([](ROM::Request::ListType, size_t) {}, [] {},
		              [&](ROM::Request::ListType, const ROM::Description &description, bool, size_t) {
			              map[description.name] = image;
			              if(asked) *asked = description.name;
		              });
		return map;
	};
}

std::unique_ptr<ConcreteMachine> machine_with(const std::vector<uint8_t> &image, const ArchimedesTarget &target) {
	return std::make_unique<ConcreteMachine>(target, fetcher_of(image));
}
std::unique_ptr<ConcreteMachine> machine_with(const std::vector<uint8_t> &image) {
	return machine_with(image, ArchimedesTarget());
}

void video(ConcreteMachine &machine, uint32_t reg, uint32_t value) {
	ASSERT_TRUE(machine.memory().write(VIDC, (reg << 24) | value, false));
}
void timing(ConcreteMachine &machine, uint32_t reg, uint32_t value) { video(machine, reg, value << 14); }
void control(ConcreteMachine &machine, uint32_t value) {
	ASSERT_TRUE(machine.memory().write(MEMC | (7u << 17) | value, uint32_t(0), false));
}

// MARK: - ROMs.

TEST(ArchimedesMachine, AsksForTheROMOfItsVersion) {
	struct Case {
		int32_t version;
		ROM::Name expected;
	};
	for(const Case test :
	    {Case{0, ROM::Name::AcornArthur030}, Case{1, ROM::Name::AcornRISCOS200}, Case{2, ROM::Name::AcornRISCOS311},
	     Case{3, ROM::Name::AcornRISCOS319}, Case{9, ROM::Name::AcornRISCOS311}}) {
		SCOPED_TRACE(test.version);
		ArchimedesTarget target;
		target.rom_version = ArchimedesTarget::ROMVersion(test.version);
		std::optional<ROM::Name> asked;
		ConcreteMachine machine(target, fetcher_of(idle_rom(4), &asked));
		EXPECT_EQ(asked, test.expected);
	}

	const ROMMachine::ROMFetcher nothing = [](const ROM::Request &) { return ROM::Map(); };
	try {
		ConcreteMachine machine(ArchimedesTarget(), nothing);
		FAIL() << "built without a ROM";
	} catch(const ROMMachine::Error error) {
		EXPECT_EQ(error, ROMMachine::Error::MissingROMs);
	}
}

TEST(ArchimedesMachine, A512KBOperatingSystemAnswersFourTimesOverInTheROMArea) {
	ArchimedesTarget target;
	target.rom_version = ArchimedesTarget::ROMVersion::RISCOS200;
	std::vector<uint8_t> image(512 * 1024);
	for(size_t offset = 0; offset < image.size(); ++offset)
		image[offset] = uint8_t(offset * 7 + (offset >> 12));
	auto machine = machine_with(image, target);
	for(uint32_t copy = 0; copy < 4; ++copy) {
		for(const uint32_t offset : {0u, 0x1234u, 0x7fffcu}) {
			uint32_t word = 0;
			ASSERT_TRUE(machine->memory().read(0x380'0000 + copy * 0x8'0000 + offset, word, false));
			EXPECT_EQ(word, uint32_t(image[offset] | (image[offset + 1] << 8) | (image[offset + 2] << 16) |
			                         (image[offset + 3] << 24)))
			    << "copy " << copy << " offset " << offset;
		}
	}
}

// MARK: - Scheduling.

TEST(ArchimedesMachine, TheBudgetIsCarriedBetweenRuns) {
	// Macro ticks run while the budget is positive, so a run may overshoot by up to 23 cycles, which
	// the next run then owes.
	struct Step {
		int cycles;
		int32_t budget;
	};
	auto machine = machine_with(idle_rom(4));
	for(const Step step : {Step{25, -23}, Step{23, 0}, Step{10, -14}, Step{14, 0}, Step{0, 0}, Step{48, 0}}) {
		machine->run_for_cycles(Cycles(step.cycles));
		EXPECT_EQ(machine->cycle_budget(), step.budget) << "after " << step.cycles;
	}
}

TEST(ArchimedesMachine, EachPixelRateGivesItsVideoTicksPerMicrosecond) {
	struct Case {
		uint32_t rate_bits;
		int ticks;
	};
	for(const Case test : {Case{0, 4}, Case{1, 6}, Case{2, 8}, Case{3, 12}}) {
		SCOPED_TRACE(test.rate_bits);
		auto machine = machine_with(idle_rom(4));
		timing(*machine, 0x80, 1023);
		video(*machine, 0xe0, test.rate_bits);
		machine->run_for_cycles(Cycles(24));
		const int before = machine->io().video().horizontal_counter();
		machine->run_for_cycles(Cycles(240));
		EXPECT_EQ(machine->io().video().horizontal_counter() - before, 10 * test.ticks);
	}
}

TEST(ArchimedesMachine, AFieldLastsTwentyMillisecondsAtEachPixelRate) {
	for(const uint32_t rate_bits : {0u, 1u, 2u, 3u}) {
		SCOPED_TRACE(rate_bits);
		auto machine = machine_with(idle_rom(4));
		video(*machine, 0xe0, rate_bits);
		const double field = machine->get_scaled_scan_status().field_duration;
		EXPECT_NEAR(field, 0.02, 0.001);
	}
}

TEST(ArchimedesMachine, OptionsAccelerateMediaLoadingByDefault) {
	auto machine = machine_with(idle_rom(4));
	auto options = machine->get_options();
	auto *const typed = dynamic_cast<Archimedes::Machine::Options *>(options.get());
	ASSERT_TRUE(typed);
	EXPECT_TRUE(typed->quick_load);
	typed->quick_load = false;
	machine->set_options(options);
	EXPECT_FALSE(machine->accelerates_media_loading());
	EXPECT_TRUE(Archimedes::Machine::Options().quick_load);
}

TEST(ArchimedesMachine, NamedKeyPauseReachesBreak) {
	auto machine = machine_with(idle_rom(4));
	const auto keys = static_cast<MachineTypes::MappedKeyboardMachine &>(*machine).named_keys();
	EXPECT_EQ(keys.for_code(341), Inputs::Keyboard::Key::Pause);
	EXPECT_EQ(machine->get_keyboard_mapper()->mapped_key_for_key(keys.for_code(341)), 0x0f);
}

// MARK: - The launcher's playback.

TEST(ArchimedesMachine, AWaitEndsAtTheThirdStepBoundaryAfterItsCycles) {
	for(const int64_t cycles : {3 * ConcreteMachine::LaunchStepCycles - 1, 3 * ConcreteMachine::LaunchStepCycles}) {
		auto machine = machine_with(idle_rom(4));
		auto &actions = machine->launcher().actions();
		actions = {{LaunchAction::Type::Wait, 1'000'000, 0}, {LaunchAction::Type::Wait, 1, 0}};
		machine->run_for_cycles(Cycles(cycles));
		EXPECT_EQ(actions.size(), cycles < 3 * ConcreteMachine::LaunchStepCycles ? 2u : 1u) << cycles;
	}
}

// The cursor at a known place: a move to (x, y) is then dx = x + 2 * (76 + 3) - 400 - 26 = x - 268 and
// dy = 36 + y - 140 = y - 104 away. (The keyboard's timer is stopped, so motion stays where it is put.)
void place_cursor(ConcreteMachine &machine) {
	timing(machine, 0x80, 511);      // HCR
	timing(machine, 0x8c, 76);       // HDSR
	timing(machine, 0xac, 36);       // VDSR
	video(machine, 0x98, 400 << 13); // HCSR
	timing(machine, 0xb8, 140);      // VCSR
	timing(machine, 0xbc, 156);      // VCER
	video(machine, 0xe0, 2 << 2);    // 4 bits a pixel: a delay of 3
}

TEST(ArchimedesMachine, AMoveStepsTheMouseTowardTheCursorsTarget) {
	auto machine = machine_with(idle_rom(4));
	place_cursor(*machine);

	auto &actions = machine->launcher().actions();
	actions = {{LaunchAction::Type::MoveTo, 368, 94}};

	// Nothing happens while the display is off.
	machine->run_for_cycles(Cycles(ConcreteMachine::LaunchStepCycles));
	EXPECT_EQ(machine->io().keyboard().mouse_motion(), std::make_pair(0, 0));

	control(*machine, 0x400);
	machine->run_for_cycles(Cycles(ConcreteMachine::LaunchStepCycles));
	EXPECT_EQ(machine->io().keyboard().mouse_motion(), std::make_pair(24, -1));
	EXPECT_EQ(actions.size(), 1u);

	// Within a pixel and a line of the target, the move is done.
	actions = {{LaunchAction::Type::MoveTo, 269, 103}};
	machine->run_for_cycles(Cycles(ConcreteMachine::LaunchStepCycles));
	EXPECT_TRUE(actions.empty());
	EXPECT_EQ(machine->io().keyboard().mouse_motion(), std::make_pair(24, -1));
}

// An icon whose place, read from guest memory, lies far off the screen: the move's scaling of the shorter
// axis (24 times its distance) is beyond 32 bits, and the step must still point the right way, at most 24
// on each axis.
TEST(ArchimedesMachine, AMoveToAFarIconKeepsItsDirection) {
	struct Case {
		uint32_t x0, y0, x1, window_x; // the icon's box and the window's left edge, as the guest gives them
		int32_t x, y;                  // where the launcher takes the icon's middle to be
		std::pair<int, int> step;
	};
	const Case cases[] = {
	    // dx = 268435188, dy = 536871064: dx scaled, (dx * 24 + dy / 2) / dy = 12.
	    {0x2000'0000, 0x8000'0000 - 24, 0x2000'0000, 0, 268'435'456, 536'871'168, {12, 24}},
	    // dx = 1073741555, dy = -268435304: dy scaled, (dy * 24 + dx / 2) / dx = -5.
	    {0x3fff'ffff, 0x4000'0000 - 24, 0x3fff'ffff, 0x4000'0000, 1'073'741'823, -268'435'200, {24, -5}},
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.x);
		auto machine = machine_with(idle_rom(4));
		place_cursor(*machine);
		control(*machine, 0x400);

		// The desktop's blocks in physical RAM: the disc's filer window, the window after it (its left edge
		// at word 1, its top 0 at word 4), then the program's icon with its text in the block.
		auto &launcher = machine->launcher();
		launcher.arm("!Game");
		uint8_t *const ram = machine->memory().ram();
		const auto words = [&](std::initializer_list<uint32_t> values) {
			uint32_t offset = 0x1000;
			for(const uint32_t value : values) {
				std::memcpy(ram + offset, &value, 4);
				offset += 4;
			}
		};
		constexpr uint32_t Block = 0x200'1000;
		words({0, 0, 0xefff'fff0, 0, 0});
		launcher.observe(0x400c5, Block, machine->memory());
		words({0, test.window_x, 0, 0, 0});
		launcher.observe(0x400c5, Block, machine->memory());
		words({test.x0, test.y0, test.x1, 0, 0x001});
		std::memcpy(ram + 0x1014, "!Game\r", 6);
		launcher.observe(0x400e2, Block, machine->memory());
		ASSERT_EQ(launcher.state(), Archimedes::LaunchState::Launched);

		const auto move = std::find_if(launcher.actions().begin(), launcher.actions().end(), [](const auto &action) {
			return action.type == LaunchAction::Type::MoveTo && action.a != 32;
		});
		ASSERT_NE(move, launcher.actions().end());
		EXPECT_EQ(*move, (LaunchAction{LaunchAction::Type::MoveTo, test.x, test.y}));

		launcher.actions() = {*move};
		machine->run_for_cycles(Cycles(ConcreteMachine::LaunchStepCycles));
		EXPECT_EQ(machine->io().keyboard().mouse_motion(), test.step);
		EXPECT_EQ(launcher.actions().size(), 1u);
	}
}

// MARK: - The machine test ROM.

// A user's own RISC OS 3.11, from the folder that VYBRM_ARCHIMEDES_ROMS names: after half a minute it
// has the display running in a mode of its own with a picture that isn't one colour.
TEST(ArchimedesMachine, RISCOS311StartsItsDesktop) {
	const char *const folder = std::getenv("VYBRM_ARCHIMEDES_ROMS");
	const std::vector<uint8_t> rom =
	    folder ? ARMTest::read_binary(std::string(folder) + "/ROM311") : std::vector<uint8_t>();
	if(rom.size() != 2 * 1024 * 1024) {
		VYBRM_SKIP_WITHOUT_USER_ROM() << "no RISC OS 3.11 image (ROM311) in the folder VYBRM_ARCHIMEDES_ROMS names";
	}
	auto machine = machine_with(rom);
	machine->run_for_cycles(Cycles(int64_t(30) * ConcreteMachine::ClockRate));
	const auto place = machine->io().video().cursor_place();
	EXPECT_TRUE(place.dma_enabled);
	const uint8_t *const ram = machine->memory().ram();
	const uint32_t start = machine->io().video().video_address() & 0x7'ffff;
	std::vector<bool> seen(256);
	int distinct = 0;
	for(uint32_t offset = 0; offset < 0x1'4000; ++offset) {
		const uint8_t byte = ram[(start + offset) & 0x7'ffff];
		if(!seen[byte]) seen[byte] = true, ++distinct;
	}
	EXPECT_GT(distinct, 2);
}

// Everything a program or a listener could tell apart, as one list of words: the processor's registers
// and flags, the video's place, the timers, the interrupt registers and the sound channel.
std::vector<uint32_t> observable_state(ConcreteMachine &machine) {
	std::vector<uint32_t> state;
	const auto &registers = machine.executor().registers();
	state.insert(state.end(), registers.active.begin(), registers.active.end());
	state.push_back(registers.status());
	state.insert(state.end(), registers.user_registers.begin(), registers.user_registers.end());
	state.insert(state.end(), registers.fiq_registers.begin(), registers.fiq_registers.end());
	state.insert(state.end(), registers.irq_registers.begin(), registers.irq_registers.end());
	state.insert(state.end(), registers.supervisor_registers.begin(), registers.supervisor_registers.end());
	state.push_back(uint32_t(machine.executor().next_status()));
	state.push_back(uint32_t(machine.cycle_budget()));

	auto &io = machine.io();
	state.push_back(uint32_t(io.video().horizontal_counter()));
	state.push_back(uint32_t(io.video().vertical_counter()));
	state.push_back(io.video().video_address());
	state.push_back(uint32_t(io.video().owed_ticks()));
	for(size_t index = 0; index < 4; ++index) {
		const auto timer = io.timer(index);
		state.push_back(uint32_t(timer.counter) | uint32_t(timer.reload) << 16);
		state.push_back(timer.output);
	}
	for(uint32_t reg = 0x10; reg < 0x40; reg += 4) {
		uint8_t byte = 0;
		if(io.interrupt_register(0x320'0000 | reg, byte)) state.push_back(byte);
	}
	state.push_back(io.sound().current());
	state.push_back(uint32_t(uint16_t(io.sound().output_left())) | uint32_t(uint16_t(io.sound().output_right())) << 16);
	return state;
}

// Random programs on the machine, against the same machine stepping every instruction: arithmetic,
// loads and stores of RAM inside and beyond the DMA's reach, of the I/O controller's registers (the
// interrupt registers, the timers' counts and latches, interrupt masks and clears) and of refused
// pages, SWIs, undefined instructions, and the timer interrupts that they let in and shut out. The
// processor runs where nothing else can change what it sees and steps the rest, so an instruction run
// in the wrong place, or an interrupt taken a step late, shows in the registers, the parts or RAM.
//
// A busy program reaches I/O every few instructions. A straight one does long stretches of arithmetic
// and RAM beyond the DMA's reach with now and then a look at the interrupt registers (which the
// processor's runs read as they go), so that its runs cross whatever may change what it reads: the
// timers' zeros every few tens of microseconds, the flyback every twenty lines, the sound moving to
// its next buffer, bytes on the keyboard's line. Its interrupts clear their sources and give the sound
// its buffer again, so they go on all the while.
class MachineProgram : RandomARMImage {
public:
	MachineProgram(uint32_t seed, bool straight) : RandomARMImage(seed, 0x1000), straight_(straight) {}

	// The physical RAM of the straight programs' sound buffer, within the DMA's reach.
	static constexpr uint32_t SoundBuffer = 0x1'0000, SoundBufferEnd = 0x1'0020;

	// The program, in the RAM that logical page 0 maps to (every CAM entry but the last physical page 0);
	// the ROM's word at 0 jumps to it.
	std::vector<uint8_t> ram() {
		word(0x00, branch(0x00, Setup));
		word(0x04, 0xe1b0'f00e); // undefined: movs pc, lr
		word(0x08, 0xe1b0'f00e); // SWI: movs pc, lr
		word(0x0c, 0xe1b0'f00e); // prefetch abort: movs pc, lr
		word(0x10, 0xe25e'f004); // data abort: subs pc, lr, #4
		word(0x14, 0xe25e'f004); // address exception: subs pc, lr, #4
		word(0x18, branch(0x18, Interrupt));
		// FIQ, and IRQ from its own place: every interrupt masked off, then back.
		for(const uint32_t at : {uint32_t(0x1c), Interrupt}) {
			const uint32_t scratch = at == 0x1c ? 8 : 13;               // a register of the mode's own
			word(at, 0xe3a0'0632 | scratch << 12);                      // mov scratch, #IOC
			word(at + 4, 0xe5c0'0018 | scratch << 16 | scratch << 12);  // strb scratch, [scratch, #0x18]
			word(at + 8, 0xe5c0'0028 | scratch << 16 | scratch << 12);  // IRQ B mask
			word(at + 12, 0xe5c0'0038 | scratch << 16 | scratch << 12); // FIQ mask
			word(at + 16, 0xe25e'f004);                                 // subs pc, lr, #4
		}
		if(straight_) {
			// The straight programs' IRQ: the timers' and the flyback's requests cleared, the keyboard's
			// byte read, the sound given its buffer again, every mask left as it is.
			constexpr uint32_t Interrupt_[] = {
			    0xe3a0'd632, // mov r13, #IOC
			    0xe38d'd07c, // orr r13, r13, #0x7c
			    0xe54d'd068, // strb r13, [r13, #-0x68]: IRQ A clear, 0x7c
			    0xe55d'd078, // ldrb r13, [r13, #-0x78]: the keyboard's byte, taken
			    0xe3a0'd636, // mov r13, #MEMC
			    0xe38d'd702, // orr r13, r13, #4 << 17: the sound's start
			    0xe38d'd901, // orr r13, r13, #SoundBuffer >> 2
			    0xe58d'd000, // str r13, [r13]
			    0xe3a0'd636, // mov r13, #MEMC
			    0xe38d'd80a, // orr r13, r13, #5 << 17: its end
			    0xe38d'd901, // orr r13, r13, #SoundBuffer >> 2
			    0xe38d'd008, // orr r13, r13, #(SoundBufferEnd - SoundBuffer) >> 2
			    0xe58d'd000, // str r13, [r13]
			    0xe25e'f004, // subs pc, lr, #4
			};
			static_assert(SoundBuffer >> 2 == 0x4000 && (SoundBufferEnd - SoundBuffer) >> 2 == 0x8);
			uint32_t at = Interrupt;
			for(const uint32_t instruction : Interrupt_) {
				word(at, instruction);
				at += 4;
			}
		}

		// The bases: r10 the I/O controller, r11 logical page 1 (beyond the DMA's reach), r12 physical
		// RAM at 0x8000 (within it). The timers' latches from r0, then timer 0 and 1 started,
		// their interrupts let in.
		constexpr uint32_t Setup_[] = {
		    0xe3a0'a632, // mov r10, #0x3200000
		    0xe3a0'b902, // mov r11, #0x8000
		    0xe3a0'c482, // mov r12, #0x82000000 ...
		    0xe3cc'c480, //   bic r12, r12, #0x80000000
		    0xe38c'c902, //   orr r12, r12, #0x8000
		    0xe3a0'0000, // mov r0, #<latch>, patched below
		    0xe5ca'0040, // strb r0, [r10, #0x40]
		    0xe5ca'0050, // strb r0, [r10, #0x50]
		    0xe5ca'0048, // strb r0, [r10, #0x48]: go
		    0xe5ca'0058, // strb r0, [r10, #0x58]
		    0xe3a0'0060, // mov r0, #0x60
		    0xe5ca'0018, // strb r0, [r10, #0x18]: IRQ A mask, timers 0 and 1
		    0xe33f'f003, // teqp pc, #3: Supervisor, interrupts on
		};
		uint32_t address = Setup;
		for(const uint32_t instruction : Setup_) {
			word(address, instruction);
			address += 4;
		}
		word(Setup + 5 * 4, 0xe3a0'0000 | (20 + random(200)));
		if(straight_) {
			// Timers of 10 to 30 microseconds; the flyback, the sound's buffer and the keyboard's bytes let
			// in too. The program
			// goes round without starting them again.
			word(Setup + 5 * 4, 0xe3a0'0000 | (20 + random(40)));
			word(Setup + 10 * 4, 0xe3a0'0068); // mov r0, #0x68
			word(address, 0xe3a0'0082);        // mov r0, #0x82
			word(address + 4, 0xe5ca'0028);    // strb r0, [r10, #0x28]: IRQ B mask, the sound and a byte received
			address += 8;
		}
		const uint32_t loop = address;
		const uint32_t body_end = straight_ ? End - 16 : End - 4;
		for(; address < body_end; address += 4)
			word(address, instruction(address));
		if(straight_) {
			// Every eighth time round, a reset for the keyboard, which answers it on its line.
			word(End - 16, 0xe29d'd102); // adds r13, r13, #0x20000000
			word(End - 12, 0x03e0'0000); // mvneq r0, #0
			word(End - 8, 0x05ca'0004);  // strbeq r0, [r10, #4]
		}
		word(End - 4, branch(End - 4, straight_ ? loop : Setup));
		return image_;
	}

private:
	static constexpr uint32_t Setup = 0x100, Interrupt = 0x40, End = 0x800;
	bool straight_;
	uint32_t condition() { return random(4) ? 0xe000'0000 : random(15) << 28; }

	uint32_t instruction(uint32_t address) {
		return straight_ ? straight_instruction(address) : busy_instruction(address);
	}

	uint32_t data_processing(uint32_t rd) {
		const uint32_t word = condition() | random(16) << 21 | random(2) << 20 | random(10) << 16 | rd << 12;
		return random(2) ? word | 1 << 25 | random(16) << 8 | random(256)
		                 : word | random(32) << 7 | random(4) << 5 | random(10);
	}
	uint32_t ram_transfer(uint32_t base, uint32_t rd) {
		return condition() | 1 << 26 | 1 << 24 | random(2) << 23 | random(2) << 22 | random(2) << 20 | base << 16 |
		       rd << 12 | random(4096);
	}
	uint32_t forward_branch(uint32_t address) {
		const uint32_t target = std::min(address + 4 * (1 + random(12)), straight_ ? End - 16 : End - 4);
		return (condition() & 0xf000'0000) | (branch(address, target) & 0x0fff'ffff);
	}

	uint32_t busy_instruction(uint32_t address) {
		const uint32_t choice = random(256);
		const uint32_t rd = random(10);
		if(choice < 140) {
			// Data processing on r0..r9.
			return data_processing(rd);
		}
		if(choice < 190) {
			// RAM through r11 or r12 (or, now and then, through r0..r9: anywhere, refused pages too).
			return ram_transfer(random(16) ? (random(8) ? 11 : 12) : random(10), rd);
		}
		if(choice < 215) {
			// A read of an I/O controller register: mostly the interrupt registers, as programs poll them;
			// else the control register, the serial data or a timer's count.
			constexpr uint32_t Registers[] = {0x10, 0x14, 0x18, 0x20, 0x24, 0x28, 0x30, 0x34,
			                                  0x38, 0x00, 0x04, 0x40, 0x44, 0x50, 0x54};
			return condition() | 0x0590'0000 | random(2) << 22 | 10 << 16 | rd << 12 |
			       Registers[random(8) ? random(9) : random(std::size(Registers))];
		}
		if(choice < 219) {
			// A write: an interrupt clear or mask, a timer's latch, go or latch command.
			constexpr uint32_t Registers[] = {0x14, 0x18, 0x28, 0x38, 0x40, 0x44, 0x48, 0x4c, 0x50, 0x58, 0x5c};
			return condition() | 0x05c0'0000 | 10 << 16 | rd << 12 | Registers[random(std::size(Registers))];
		}
		if(choice < 252) {
			// A branch a short way forwards.
			return forward_branch(address);
		}
		switch(random(3)) {
		case 0:
			return 0xe33f'f003; // teqp pc, #3: interrupts on
		case 1:
			return 0xef00'0000 | random(0x100'0000); // swi
		default:
			return 0xee00'0000 | random(0x100'0000); // undefined
		}
	}

	uint32_t straight_instruction(uint32_t address) {
		const uint32_t choice = random(512);
		const uint32_t rd = random(10);
		if(choice < 400) return data_processing(rd);
		// RAM through r11, beyond the DMA's reach.
		if(choice < 470) return ram_transfer(11, rd);
		if(choice < 500) {
			// A read of an interrupt register: the status or request of IRQ A, IRQ B or FIQ.
			constexpr uint32_t Registers[] = {0x10, 0x14, 0x20, 0x24, 0x30, 0x34};
			return condition() | 0x05d0'0000 | 10 << 16 | rd << 12 | Registers[random(std::size(Registers))];
		}
		if(choice < 508) return forward_branch(address);
		// A read of the keyboard's byte.
		return 0xe5d0'0000 | 10 << 16 | rd << 12 | 0x04;
	}
};

TEST(ArchimedesMachine, RunningTheProcessorBetweenChangesChangesNothing) {
	const std::vector<uint8_t> rom = {0x01, 0xfc, 0xa0, 0xe3}; // mov pc, #0x100
	struct Case {
		bool straight;
		uint32_t seeds;
	};
	for(const Case test : {Case{false, 12}, Case{true, 4}}) {
		for(uint32_t seed = 1; seed <= test.seeds; ++seed) {
			SCOPED_TRACE((test.straight ? "straight, seed " : "busy, seed ") + std::to_string(seed));
			const std::vector<uint8_t> program = MachineProgram(seed, test.straight).ram();
			std::unique_ptr<ConcreteMachine> machines[2] = {machine_with(rom), machine_with(rom)};
			for(auto &machine : machines)
				std::memcpy(machine->memory().ram(), program.data(), program.size());
			machines[1]->set_runs_processor_in_runs(false);
			machines[1]->set_skips_polling(false);
			// Lines of 511 ticks, 313 a frame, so that line ends fall anywhere in a microsecond's steps; 32 KB
			// pages, logical page 1 the last physical page.
			for(auto &machine : machines) {
				control(*machine, 0x0c);
				ASSERT_TRUE(machine->memory().write(0x380'807f, uint32_t(0), false));
				timing(*machine, 0x80, 510);
				timing(*machine, 0xa0, 312);
				if(!test.straight) continue;

				// Frames of 20 lines, the display from line 3 to 15, so that the flyback comes every 1.3 ms;
				// the sound DMA on, a byte every 6 microseconds from its 32-byte buffer; the keyboard's line
				// clocked every 8 microseconds.
				timing(*machine, 0xa0, 19);
				timing(*machine, 0xa4, 1);
				timing(*machine, 0xa8, 2);
				timing(*machine, 0xac, 3);
				timing(*machine, 0xb0, 15);
				timing(*machine, 0xb4, 17);
				control(*machine, 0x80c);
				video(*machine, 0xc0, 4);
				for(const uint32_t reg : {4u, 5u, 6u, 4u, 5u}) {
					const uint32_t at = reg == 5   ? MachineProgram::SoundBufferEnd
					                    : reg == 4 ? MachineProgram::SoundBuffer
					                               : 0;
					ASSERT_TRUE(machine->memory().write(MEMC | reg << 17 | at >> 2, uint32_t(0), false));
				}
				for(uint32_t byte = 0; byte < 32; ++byte)
					machine->memory().ram()[MachineProgram::SoundBuffer + byte] = uint8_t(byte * 37);
				ASSERT_TRUE(machine->memory().write(0x320'0070, uint8_t(15), false));
				ASSERT_TRUE(machine->memory().write(0x320'0074, uint8_t(0), false));
				ASSERT_TRUE(machine->memory().write(0x320'0078, uint8_t(0), false));
			}

			uint32_t random = seed;
			for(int64_t cycles = ConcreteMachine::ClockRate / 50; cycles > 0;) {
				random = random * 1103515245u + 12345u;
				const int64_t run = 1 + (random >> 8) % 3000;
				for(auto &machine : machines)
					machine->run_for_cycles(Cycles(run));
				cycles -= run;
				ASSERT_EQ(observable_state(*machines[0]), observable_state(*machines[1]))
				    << cycles << " cycles before the end";
			}
			ASSERT_EQ(std::memcmp(machines[0]->memory().ram(), machines[1]->memory().ram(), 4 * 1024 * 1024), 0);
			// What was compared with stepping did run: a good part of the field's 240,000 steps came in runs.
			EXPECT_GT(machines[0]->instructions_in_runs(), 240'000 / 5);
		}
	}
}

// The machine as a host builds it, through a session and the machine factory, hands its processor
// runs: on a program of nothing but arithmetic nearly every instruction runs in one, and they are long.
// So what the bench measures is the machine's own path, and the comparison with stepping above
// compares that path.
TEST(ArchimedesMachine, AsAHostBuildsItItsProcessorRunsInRuns) {
	// From address 0 a branch into the ROM area, where the program gives the video lines of 511 ticks
	// and frames of 313 lines (until it does, every tick ends a line), then goes round a loop of
	// arithmetic.
	constexpr uint32_t ROMArea = 0x380'0000, Start = 0x10, Loop = 0x40, End = 0x800;
	std::vector<uint8_t> rom(4096);
	const auto word = [&rom](uint32_t at, uint32_t value) {
		for(uint32_t byte = 0; byte < 4; ++byte)
			rom[at + byte] = uint8_t(value >> (8 * byte));
	};
	const auto branch = [](uint32_t from, uint32_t to) { return 0xea00'0000 | (((to - from - 8) >> 2) & 0xff'ffff); };
	word(0, branch(0, ROMArea + Start));
	const uint32_t start[] = {
	    0xe59f'c018, // ldr r12, [pc, #0x18]: the video controller
	    0xe59f'0018, // ldr r0, [pc, #0x18]: the horizontal cycle
	    0xe58c'0000, // str r0, [r12]
	    0xe59f'0014, // ldr r0, [pc, #0x14]: the vertical cycle
	    0xe58c'0000, // str r0, [r12]
	    branch(Start + 0x14, Loop),
	    0,
	    0,
	    VIDC,
	    0x80u << 24 | 510u << 14,
	    0xa0u << 24 | 312u << 14,
	};
	for(uint32_t index = 0; index < std::size(start); ++index)
		word(Start + 4 * index, start[index]);
	for(uint32_t at = Loop; at < End; at += 8) {
		word(at, 0xe280'0001);     // add r0, r0, #1
		word(at + 4, 0xe021'1000); // eor r1, r1, r0
	}
	word(End, branch(End, Loop));

	TemporaryDirectory folder;
	folder.write("system/ROM311", rom);
	SessionMachine::HostSession session("{\"core_id\":\"brm_archimedes\",\"system_dir\":\"" +
	                                    (folder / "system").string() + "\"}");
	ASSERT_TRUE(session.started());
	session.run_frames(10);
	auto *const machine = session.machine<Archimedes::Machine, ConcreteMachine>();
	ASSERT_NE(machine, nullptr);
	ASSERT_GE(machine->executor().registers().active[15], ROMArea + Loop) << "the program is not in its loop";

	// A fifth of a second of the fast family's twelve steps a microsecond.
	constexpr int64_t steps = 12 * 200'000;
	ASSERT_GT(machine->processor_runs(), 0) << "the processor was only ever stepped";
	EXPECT_GT(machine->instructions_in_runs(), steps * 9 / 10);
	EXPECT_GT(machine->instructions_in_runs() / machine->processor_runs(), 100);
}

#ifdef VYBRM_ARM_ROMS

std::vector<uint8_t> machine_rom() { return ARMTest::read_binary(std::string(VYBRM_ARM_ROMS) + "/machine.bin"); }

#define REQUIRE_MACHINE_ROM()                                                                                          \
	const std::vector<uint8_t> rom = machine_rom();                                                                    \
	if(rom.empty()) {                                                                                                  \
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "machine test ROM not assembled (binutils-arm-none-eabi)";                  \
	}

// The ROM's results, in physical RAM.
struct Results {
	static constexpr uint32_t Base = 0x2'a000;
	enum Offset : uint32_t {
		Stages = 0,
		TimerCount = 4,
		FlybackCount = 8,
		SoundCount = 12,
		KeyDown = 16,
		KeyUp = 20,
		MouseX = 24,
		MouseY = 28,
		SectorWord = 32,
		DiscStatus = 36,
	};
	static uint32_t read(ConcreteMachine &machine, Offset offset) {
		uint32_t word = 0;
		std::memcpy(&word, machine.memory().ram() + Base + offset, 4);
		return word;
	}
};

constexpr uint32_t AllButDisc = 0x3f;

void run_seconds(ConcreteMachine &machine, double seconds) {
	machine.run_for_cycles(Cycles(int64_t(seconds * ConcreteMachine::ClockRate)));
}

TEST(ArchimedesMachine, TestROMBootsAndTakesKeysAndMouse) {
	REQUIRE_MACHINE_ROM();
	auto machine = machine_with(rom);
	run_seconds(*machine, 1.5);
	EXPECT_EQ(Results::read(*machine, Results::Stages), AllButDisc);
	EXPECT_EQ(Results::read(*machine, Results::DiscStatus), 1u) << "no disc";
	EXPECT_GT(Results::read(*machine, Results::TimerCount), 100u);
	EXPECT_GT(Results::read(*machine, Results::FlybackCount), 50u);
	EXPECT_GT(Results::read(*machine, Results::SoundCount), 2u);

	// A key down and up, over the serial link and the protocol's acknowledgements.
	machine->set_key_state(0x3c, true); // A
	run_seconds(*machine, 0.05);
	EXPECT_EQ(Results::read(*machine, Results::KeyDown), 0x13cu);
	machine->set_key_state(0x3c, false);
	run_seconds(*machine, 0.05);
	EXPECT_EQ(Results::read(*machine, Results::KeyUp), 0x13cu);

	// A mouse move: x right, y up as the keyboard reports it.
	machine->get_mouse().move(5, -3);
	run_seconds(*machine, 0.05);
	EXPECT_EQ(int32_t(Results::read(*machine, Results::MouseX)), 5);
	EXPECT_EQ(int32_t(Results::read(*machine, Results::MouseY)), 3);

	// A button is a key: 0x70 for the first.
	machine->get_mouse().set_button_pressed(0, true);
	run_seconds(*machine, 0.05);
	EXPECT_EQ(Results::read(*machine, Results::KeyDown), 0x170u);
}

// The processor waiting in the ROM's keyboard loop: macro ticks that leave its steps out must leave
// every part as running each step would, through keys, mouse moves and the interrupts that break into
// the wait. Runs of random length end anywhere in the loop, in the line and in the interrupt handler,
// so that an interrupt taken a moment late or a step out of place shows.
TEST(ArchimedesMachine, LeavingOutAPollingLoopsStepsChangesNothing) {
	REQUIRE_MACHINE_ROM();
	auto skipping = machine_with(rom);
	auto stepping = machine_with(rom);
	stepping->set_skips_polling(false);
	stepping->set_runs_processor_in_runs(false);

	uint32_t seed = 2024;
	const auto random = [&seed](uint32_t range) {
		seed = seed * 1103515245u + 12345u;
		return (seed >> 8) % range;
	};
	int runs = 0;
	const auto run_and_compare = [&](double seconds, const char *when) {
		for(int64_t cycles = int64_t(seconds * ConcreteMachine::ClockRate); cycles > 0;) {
			const int64_t run = 1 + random(6000);
			skipping->run_for_cycles(Cycles(run));
			stepping->run_for_cycles(Cycles(run));
			cycles -= run;
			ASSERT_EQ(observable_state(*skipping), observable_state(*stepping)) << when << ", run " << runs;
			if(!(++runs % 256)) {
				ASSERT_EQ(std::memcmp(skipping->memory().ram(), stepping->memory().ram(), 4 * 1024 * 1024), 0)
				    << when << ", run " << runs;
			}
		}
	};
	const auto both = [&](const auto &action) {
		action(*skipping);
		action(*stepping);
	};

	run_and_compare(0.6, "booting and waiting");

	// The ROM's 512-tick lines and 312-line frames end at the same video tick of every microsecond;
	// at 511 ticks a line and 313 lines a frame, line ends and flybacks move through all eight, and so
	// meet the processor at every place in the loop.
	both([](ConcreteMachine &machine) {
		timing(machine, 0x80, 510);
		timing(machine, 0xa0, 312);
	});
	run_and_compare(0.6, "waiting with lines of 511 ticks");
	EXPECT_GT(skipping->polling_ticks(), 500'000);
	EXPECT_EQ(stepping->polling_ticks(), 0);

	both([](ConcreteMachine &machine) { machine.set_key_state(0x3c, true); });
	run_and_compare(0.05, "a key down");
	both([](ConcreteMachine &machine) { machine.set_key_state(0x3c, false); });
	run_and_compare(0.05, "a key up");
	both([](ConcreteMachine &machine) { machine.get_mouse().move(5, -3); });
	run_and_compare(0.05, "a mouse move");
	EXPECT_EQ(Results::read(*skipping, Results::KeyUp), 0x13cu);
	EXPECT_EQ(int32_t(Results::read(*skipping, Results::MouseX)), 5);
}

// An E-format disc of 800 KB with three applications, the first word of sector 0 0x44332211: its sectors
// in order, five of 1024 bytes a track, side 0 and then side 1 of each track.
std::vector<uint8_t> e_format_image() {
	AcornDiscs::ADFSDisc disc;
	disc.sector_size = 1024;
	disc.start_marker = disc.end_marker = "Nick";
	disc.files = {{"!Boot", {}}, {"!Game", {}}, {"!Help", {}}};
	std::vector<uint8_t> image = disc.image();
	image.resize(819200);
	image[0] = 0x11, image[1] = 0x22, image[2] = 0x33, image[3] = 0x44;
	return image;
}
std::filesystem::path e_format_disc(const TemporaryDirectory &folder) {
	return folder.write("Game.adf", e_format_image());
}

// The same disc as the flux-level image a floppy emulator keeps: every track's cells.
std::filesystem::path e_format_hfe(const TemporaryDirectory &folder) {
	return folder.write("Game.hfe", TrackLevelImages::hfe_of_sectors(e_format_image(), 80, 2, 5, 0, 3));
}

// The Archimedes target that the static analyser makes of a file.
std::unique_ptr<ArchimedesTarget> archimedes_target_for(const std::filesystem::path &path) {
	for(auto &candidate : Analyser::Static::GetTargets(path.string())) {
		if(dynamic_cast<ArchimedesTarget *>(candidate.get())) {
			return std::unique_ptr<ArchimedesTarget>(static_cast<ArchimedesTarget *>(candidate.release()));
		}
	}
	return nullptr;
}

// As a sector image and as a flux-level one, which the drive reads as it reads a disc.
TEST(ArchimedesMachine, AnEFormatDiscIsAnalysedReadAndWrittenBack) {
	REQUIRE_MACHINE_ROM();
	for(const bool flux : {false, true}) {
		SCOPED_TRACE(flux ? "HFE" : "ADF");
		TemporaryDirectory folder;
		const auto path = flux ? e_format_hfe(folder) : e_format_disc(folder);
		// The core's floppy bay offers what the drive reads, so that a host lets it be chosen and puts it
		// there when it is the file the session starts with.
		const vy_brm::CoreTable *const core = vy_brm_emulator_core("brm_archimedes");
		ASSERT_TRUE(core && core->bay_count == 1);
		EXPECT_TRUE(vy_brm::extension_in_list(flux ? "hfe" : "adf", core->bays[0].extensions))
		    << core->bays[0].extensions;
		auto target = archimedes_target_for(path);
		ASSERT_TRUE(target);
		EXPECT_EQ(target->main_program, "!Game");
		ASSERT_EQ(target->media.disks.size(), 1u);

		// The drive's LED, as the disc control latch lights it: on for the disc stage, off after it.
		struct LEDs : Activity::Observer {
			std::vector<std::pair<std::string, bool>> events;
			void register_led(std::string_view name, uint8_t) override { events.emplace_back(name, false); }
			void set_led_status(std::string_view name, bool lit) override {
				if(events.back() != std::make_pair(std::string(name), lit)) events.emplace_back(name, lit);
			}
		} leds;

		{
			auto machine = machine_with(rom, *target);
			machine->set_activity_observer(&leds);
			run_seconds(*machine, 2.0);
			EXPECT_EQ(Results::read(*machine, Results::DiscStatus), 0u);
			EXPECT_EQ(Results::read(*machine, Results::Stages), AllButDisc | 0x40);
			EXPECT_EQ(Results::read(*machine, Results::SectorWord), 0x44332211u);
		}
		target.reset();
		const std::vector<std::pair<std::string, bool>> expected = {
		    {"Drive", false}, {"Drive", true}, {"Drive", false}};
		EXPECT_EQ(leds.events, expected);

		// Sector 4 of track 0, side 0: the ROM's pattern, byte n being n XOR 0xa5.
		std::vector<uint8_t> pattern(1024);
		for(size_t byte = 0; byte < 1024; ++byte)
			pattern[byte] = uint8_t(byte ^ 0xa5);
		if(!flux) {
			const auto written = TemporaryDirectory::read(path);
			ASSERT_EQ(written.size(), 819200u);
			EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), written.begin() + 4096));
			EXPECT_EQ(written[5120], 0) << "the next sector is as it was";
		} else {
			// Read back from the image's cells, as a fresh look at the file finds them.
			const auto again = archimedes_target_for(path);
			ASSERT_TRUE(again);
			ASSERT_EQ(again->media.disks.size(), 1u);
			Storage::Encodings::MFM::Parser parser(Storage::Encodings::MFM::Density::Double, again->media.disks[0]);
			const auto *const written = parser.sector(0, 0, 4);
			ASSERT_TRUE(written && !written->samples.empty());
			EXPECT_EQ(written->samples[0], pattern);
			const auto *const first = parser.sector(0, 0, 0);
			ASSERT_TRUE(first && !first->samples.empty());
			EXPECT_EQ(first->samples[0][0], 0x11) << "the sector read is as it was";
		}
	}
}

// The ROM's disc stage with the floppy controller's time owed while it is quiet, against a machine that
// gives it every step's time as the step comes, with no disc (the restore waits out its spin-up, the
// read finds nothing) and with one: the same at run ends anywhere, the same sectors read and written.
TEST(ArchimedesMachine, OwingTheFloppyControllerItsTimeChangesNothing) {
	REQUIRE_MACHINE_ROM();
	for(const bool disc : {false, true}) {
		SCOPED_TRACE(disc ? "a disc" : "no disc");
		TemporaryDirectory folders[2];
		std::unique_ptr<ConcreteMachine> machines[2];
		std::filesystem::path paths[2];
		for(size_t index = 0; index < 2; ++index) {
			if(disc) {
				paths[index] = e_format_disc(folders[index]);
				auto target = archimedes_target_for(paths[index]);
				ASSERT_TRUE(target);
				machines[index] = machine_with(rom, *target);
			} else {
				machines[index] = machine_with(rom);
			}
		}
		machines[1]->io().set_owes_floppy(false);
		machines[1]->set_runs_processor_in_runs(false);

		uint32_t seed = 1772;
		int runs = 0;
		for(int64_t cycles = 2 * ConcreteMachine::ClockRate; cycles > 0;) {
			seed = seed * 1103515245u + 12345u;
			const int64_t run = 1 + (seed >> 8) % 20000;
			for(auto &machine : machines)
				machine->run_for_cycles(Cycles(run));
			cycles -= run;
			ASSERT_EQ(observable_state(*machines[0]), observable_state(*machines[1])) << "run " << runs;
			if(!(++runs % 256)) {
				ASSERT_EQ(std::memcmp(machines[0]->memory().ram(), machines[1]->memory().ram(), 4 * 1024 * 1024), 0)
				    << "run " << runs;
			}
		}
		EXPECT_EQ(std::memcmp(machines[0]->memory().ram(), machines[1]->memory().ram(), 4 * 1024 * 1024), 0);
		EXPECT_EQ(Results::read(*machines[0], Results::DiscStatus), disc ? 0u : 1u);
		for(auto &machine : machines)
			machine.reset();
		if(disc) {
			EXPECT_EQ(TemporaryDirectory::read(paths[0]), TemporaryDirectory::read(paths[1]));
		}
	}
}

// The controller has one drive: of the disks a target carries, the one for drive 0 goes in (the first,
// unless the media say otherwise), and a disk for any other drive goes nowhere.
TEST(ArchimedesMachine, OnlyTheDiscForTheFirstDriveGoesIn) {
	TemporaryDirectory folders[2];
	std::shared_ptr<Storage::Disk::Disk> discs[2];
	for(size_t index = 0; index < 2; ++index) {
		auto target = archimedes_target_for(e_format_disc(folders[index]));
		ASSERT_TRUE(target);
		ASSERT_EQ(target->media.disks.size(), 1u);
		discs[index] = target->media.disks[0];
	}
	struct Case {
		const char *name;
		std::vector<size_t> disks, drives; // indices into discs, and the drive each is for
		Storage::Disk::Disk *expected;
	};
	const Case cases[] = {
	    {"two discs", {0, 1}, {}, discs[0].get()},
	    {"the second for drive 0", {0, 1}, {1, 0}, discs[1].get()},
	    {"one disc for drive 1", {0}, {1}, nullptr},
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		ArchimedesTarget target;
		for(const size_t disc : test.disks)
			target.media.disks.push_back(discs[disc]);
		target.media.disk_drives = test.drives;
		auto machine = machine_with(idle_rom(4), target);
		EXPECT_EQ(machine->io().floppy().get_drive(0).get_disk(), test.expected);
	}
}

TEST(ArchimedesMachine, TheLauncherOpensTheDiscByTheROMsOwnMouse) {
	REQUIRE_MACHINE_ROM();
	TemporaryDirectory folder;
	auto target = archimedes_target_for(e_format_disc(folder));
	ASSERT_TRUE(target);
	auto machine = machine_with(rom, *target);
	EXPECT_EQ(machine->launcher().state(), Archimedes::LaunchState::Armed);

	// The ROM opens the filer's window once it is up; the launcher then queues a click on the disc's
	// icon and a move into where its window will open, played through the mouse over the keyboard
	// line, while the ROM moves its cursor by what arrives.
	run_seconds(*machine, 2.0);
	EXPECT_EQ(machine->launcher().state(), Archimedes::LaunchState::AwaitingWindow);
	for(int tenth = 0; tenth < 100 && !machine->launcher().actions().empty(); ++tenth)
		run_seconds(*machine, 0.1);
	EXPECT_TRUE(machine->launcher().actions().empty());
	EXPECT_EQ(Results::read(*machine, Results::KeyDown), 0x170u);
	EXPECT_EQ(Results::read(*machine, Results::KeyUp), 0x170u);

	// At (32, 80): the cursor's start is 2 x (HDSR 76 + 3) - 26 pixels left of x, VDSR 36 lines above y.
	const auto place = machine->io().video().cursor_place();
	EXPECT_NEAR(place.horizontal_cursor_start, 32 + 2 * (76 + 3) - 26, 1);
	EXPECT_NEAR(place.vertical_cursor_start, 36 + 80, 1);
}

#ifdef VYBRM_HOST_PATH

// The ROM's title, "ARCHIMEDES TEST ROM", as the picture shows it: each of its eight rows of glyphs, from
// the first lit pixel to the last, as lengths of lit and unlit runs in the guest's pixels, against the
// ROM's own font. A pixel column the picture leaves out takes a one-pixel stroke with it (an A's right
// side, an M's middle), and the runs no longer match.
void expect_title(const HarnessPicture::Picture &picture, const std::vector<uint8_t> &rom) {
	static constexpr std::string_view Title = "ARCHIMEDES TEST ROM";
	// The font runs from space, eight bytes a glyph, bit 7 leftmost: found by its A.
	static constexpr uint8_t A[] = {0x38, 0x44, 0x44, 0x7c, 0x44, 0x44, 0x44, 0x00};
	const auto a = std::search(rom.begin(), rom.end(), std::begin(A), std::end(A));
	ASSERT_NE(a, rom.end());
	const size_t font = size_t(a - rom.begin()) - ('A' - ' ') * 8;

	// The paper, 640 x 256 pixels, is what isn't the blue border inside it.
	const auto border = [&](int x, int y) {
		const uint32_t colour = picture.colour(x, y);
		return (colour >> 16) < 0x40 && ((colour >> 8) & 0xff) < 0x40 && (colour & 0xff) > 0x40;
	};
	const int middle_row = picture.height / 2, middle_column = picture.width / 3;
	int left = 0;
	while(left < picture.width && !border(left, middle_row))
		++left;
	while(left < picture.width && border(left, middle_row))
		++left;
	int right = left;
	while(right < picture.width && !border(right, middle_row))
		++right;
	int top = 0;
	while(top < picture.height && !border(middle_column, top))
		++top;
	while(top < picture.height && border(middle_column, top))
		++top;
	ASSERT_LT(right, picture.width);
	const double columns_per_pixel = double(right - left) / 640.0;
	int bottom = top;
	while(bottom < picture.height && !border(middle_column, bottom))
		++bottom;
	const double rows_per_line = double(bottom - top) / 256.0;

	// Runs as lengths, lit first.
	const auto runs_of = [](const std::vector<bool> &lit) {
		std::vector<int> runs;
		const auto first = std::find(lit.begin(), lit.end(), true);
		const auto last = std::find(lit.rbegin(), lit.rend(), true).base();
		for(auto at = first; at < last;) {
			const auto end = std::find(at, last, !*at);
			runs.push_back(int(end - at));
			at = end;
		}
		return runs;
	};
	for(int glyph_row = 0; glyph_row < 7; ++glyph_row) {
		// Text row 1 from column 2: guest lines 8..15, pixels from 16.
		std::vector<bool> drawn;
		for(const char character : Title) {
			const uint8_t bits = rom[font + size_t(character - ' ') * 8 + size_t(glyph_row)];
			for(int bit = 7; bit >= 0; --bit)
				drawn.push_back((bits >> bit) & 1);
		}
		const int y = top + int((8 + glyph_row + 0.5) * rows_per_line);
		std::vector<bool> shown;
		for(int x = left; x < right; ++x)
			shown.push_back(picture.lit(x, y));
		// A run of n pixels covers n x (columns a pixel) columns, and shows as the whole columns whose
		// middles fall in it: one fewer or one more than that is n still; others are given in pixels.
		const std::vector<int> expected = runs_of(drawn);
		std::vector<int> seen = runs_of(shown);
		for(size_t index = 0; index < seen.size(); ++index) {
			const int pixels = index < expected.size() ? expected[index] : 0;
			seen[index] = std::abs(double(seen[index]) - pixels * columns_per_pixel) < 1.1
			                  ? pixels
			                  : int(std::lround(seen[index] / columns_per_pixel));
		}
		EXPECT_EQ(seen, expected) << "glyph row " << glyph_row << " (picture row " << y << ", " << columns_per_pixel
		                          << " columns a pixel)";
	}
}

// The test ROM through the host harness as a user runs it, as the RISC OS 3.11 image the core asks for
// by default: the picture by its rows' checksums, the cursor by its colour, and the square wave by its
// level and its rate of zero crossings in the WAV.
TEST(ArchimedesMachine, TheHarnessBootsTheTestROMAsROM311) {
	REQUIRE_MACHINE_ROM();
	TemporaryDirectory folder;
	folder.write("system/ROM311", rom);
	const auto png = folder / "screen.png";
	const auto wav = folder / "sound.wav";
	const auto status = folder / "status.txt";
	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_archimedes --system-dir " +
	                            (folder / "system").string() + " --seconds 3 --png " + png.string() + " --wav " +
	                            wav.string() + " --status > " + status.string() + " 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	const auto output = TemporaryDirectory::read(status);
	const std::string text(output.begin(), output.end());
	EXPECT_NE(text.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << text;

	const HarnessPicture::Picture picture = HarnessPicture::read_png(png);
	ASSERT_GT(picture.width, 0);
	bool cursor = false;
	for(int y = 0; y < picture.height; ++y) {
		for(int x = 0; x < picture.width; ++x)
			cursor |= picture.colour(x, y) == 0x00ff00;
	}
	EXPECT_TRUE(cursor);
	expect_title(picture, rom);
	uint32_t rows = 0;
	for(int y = 0; y < picture.height; ++y)
		rows = rows * 31 + picture.row_crc(y);
	EXPECT_EQ(rows, 298499256u) << "picture " << picture.width << "x" << picture.height;

	// 16-bit stereo after a 44-byte header; the last second, well after the sound started.
	const auto bytes = TemporaryDirectory::read(wav);
	ASSERT_GT(bytes.size(), 44u + 4 * 44100);
	std::vector<int16_t> left;
	int peak = 0;
	for(size_t at = bytes.size() - 4 * 44100; at + 3 < bytes.size(); at += 4) {
		left.push_back(int16_t(bytes[at] | (bytes[at + 1] << 8)));
		peak = std::max(peak, std::abs(int(left.back())));
		peak = std::max(peak, std::abs(int(int16_t(bytes[at + 2] | (bytes[at + 3] << 8)))));
	}
	EXPECT_GT(peak, 2000);
	// A byte every 6 microseconds, 64 bytes a half-wave: 1302 Hz, 2604 crossings a second.
	int crossings = 0;
	for(size_t index = 1; index < left.size(); ++index)
		crossings += (left[index - 1] < 0) != (left[index] < 0);
	EXPECT_NEAR(crossings, 2604, 100);
}

#endif

#endif

} // namespace
