// Starting from a saved state, through a structure with the snapshot loaders' fields.

#include "SpectrumFixture.hpp"

#include "components/AY38910/AY38910.hpp"
#include "processors/z80/State.hpp"

using namespace SpectrumTest;

namespace {

struct VideoState {
	uint8_t border_colour = 0;
	int32_t half_cycles_since_interrupt = 0;
	bool flash = false;
	int32_t flash_counter = 0;
	bool is_alternate_line = false;
};

struct SavedState {
	CPU::Z80::State z80;
	VideoState video;
	std::vector<uint8_t> ram;
	uint8_t last_7ffd = 0;
	uint8_t last_1ffd = 0;
	GI::AY38910::State ay;
};

SavedState saved_at(uint16_t pc, size_t ram_size) {
	SavedState state;
	state.z80.registers.program_counter = pc;
	state.z80.registers.stack_pointer = 0xfff0;
	state.z80.execution_state.requests = 0;
	state.z80.execution_state.last_requests = 0;
	state.video.border_colour = 3;
	state.video.half_cycles_since_interrupt = 1000;
	state.ram.resize(ram_size);
	for(size_t c = 0; c < ram_size; ++c)
		state.ram[c] = uint8_t(c / 0x4000 + 1);
	state.ay.registers[8] = 0x0c;
	state.ay.selected_register = 8;
	return state;
}

} // namespace

TEST(SpectrumSnapshot, FortyEightKMemoryVideoAndProcessor) {
	auto machine = make_machine<Model::FortyEightK>(test_rom({}));
	machine->apply_state(saved_at(0x8000, 49152));

	EXPECT_EQ(machine->processor().get_register_value(CPU::Z80::Register::ProgramCounter), 0x8000);
	EXPECT_EQ(machine->peek(0x4000), 1);
	EXPECT_EQ(machine->peek(0x8000), 2);
	EXPECT_EQ(machine->peek(0xffff), 3);
	EXPECT_EQ(machine->video().get_border_index(), 3);
	EXPECT_EQ(machine->video().time_into_frame(), 111'098 + 1000);
	EXPECT_FALSE(machine->video().get_interrupt_line());
}

TEST(SpectrumSnapshot, FortyEightKTakesBanksOfA128KImage) {
	auto machine = make_machine<Model::FortyEightK>(test_rom({}));
	auto state = saved_at(0x8000, 131072);
	state.last_7ffd = 3;
	machine->apply_state(state);
	EXPECT_EQ(machine->peek(0x4000), 6); // Bank 5.
	EXPECT_EQ(machine->peek(0x8000), 3); // Bank 2.
	EXPECT_EQ(machine->peek(0xc000), 4); // Bank 3.

	// Below 16 KiB nothing is written.
	auto small = make_machine<Model::FortyEightK>(test_rom({}));
	const uint8_t before = small->peek(0x4000);
	small->apply_state(saved_at(0x8000, 100));
	EXPECT_EQ(small->peek(0x4000), before);
}

TEST(SpectrumSnapshot, OneTwoEightKPagingAndShadowScreen) {
	auto machine = make_machine<Model::OneTwoEightK>(test_rom({}));
	auto state = saved_at(0xc000, 131072);
	state.last_7ffd = 0x08 | 0x04;
	machine->apply_state(state);
	EXPECT_EQ(machine->memory_bank(3), 4);
	EXPECT_EQ(machine->peek(0xc000), 5);
	EXPECT_EQ(machine->last_7ffd(), 0x0c);
	EXPECT_EQ(machine->video().time_into_frame(), 113'086 + 1000);
}
