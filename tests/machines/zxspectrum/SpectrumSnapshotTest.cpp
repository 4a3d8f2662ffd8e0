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

// Running the video on to the snapshot's point in the frame passes line and frame starts, which move the
// flash counter and the line alternation on; once applied they are still the snapshot's.
TEST(SpectrumSnapshot, FlashAndLineAlternationAreTheSnapshots) {
	auto machine = make_machine<Model::OneTwoEightK>(test_rom({}));
	auto state = saved_at(0x8000, 131072);
	for(const int32_t since_interrupt : {1000, 30000, 1000}) {
		for(const bool flash : {false, true}) {
			state.video.half_cycles_since_interrupt = since_interrupt;
			state.video.flash = flash;
			state.video.flash_counter = flash ? 31 : 15;
			state.video.is_alternate_line = flash;
			machine->apply_state(state);
			auto &video = machine->video();
			EXPECT_EQ(video.get_flash(), flash) << since_interrupt;
			EXPECT_EQ(video.get_flash_counter(), state.video.flash_counter) << since_interrupt;
			EXPECT_EQ(video.get_is_alternate_line(), flash) << since_interrupt;
		}
	}
}

// What `port` reads, after `disturb` has changed it, is a new machine's again after a snapshot.
template <Model model, typename Disturb> void expect_fresh_after_snapshot(uint16_t port, Disturb disturb) {
	Analyser::Static::ZXSpectrum::Target target;
	target.model = model;
	auto state = std::make_unique<Sinclair::ZXSpectrum::State>();
	state->ram.resize(model == Model::FortyEightK ? 49152 : 131072);
	target.state = std::move(state);
	ConcreteMachine<Sinclair::ZXSpectrum::board_of(model)> machine(target, test_rom({}));
	const uint8_t fresh = port_cycle(machine, CPU::Z80::MachineCycle::PortRead, port, 0xff);
	disturb(machine);
	ASSERT_NE(port_cycle(machine, CPU::Z80::MachineCycle::PortRead, port, 0xff), fresh);
	ASSERT_TRUE(machine.apply_snapshot(target));
	EXPECT_EQ(port_cycle(machine, CPU::Z80::MachineCycle::PortRead, port, 0xff), fresh);
}

// Port 0xfe's last value, which EAR in reads back; and the +3's disk controller, left with a result unread.
TEST(SpectrumSnapshot, EarInAndTheDiskControllerAreANewMachinesAfterASnapshot) {
	expect_fresh_after_snapshot<Model::FortyEightK>(
	    0x7ffe, [](auto &machine) { port_cycle(machine, CPU::Z80::MachineCycle::PortWrite, 0x00fe, 0x00); });
	expect_fresh_after_snapshot<Model::Plus3>(0x2ffd, [](auto &machine) {
		// Sense drive status.
		port_cycle(machine, CPU::Z80::MachineCycle::PortWrite, 0x3ffd, 0x04);
		port_cycle(machine, CPU::Z80::MachineCycle::PortWrite, 0x3ffd, 0x05);
		run_seconds(machine, 0.01);
	});
}

template <Model model> void expect_48k_snapshot_runs(int basic_rom_page) {
	// Each ROM page filled with its own number, so the paged-in page can be told.
	std::vector<uint8_t> rom(65536);
	for(size_t c = 0; c < rom.size(); ++c)
		rom[c] = uint8_t(0xa0 + c / 0x4000);
	auto machine = make_machine<model>(test_rom(rom));
	machine->apply_state(saved_at(0x8000, 49152));

	EXPECT_EQ(machine->peek(0x0000), 0xa0 + basic_rom_page) << int(model);
	EXPECT_EQ(machine->peek(0x4000), 1) << int(model);
	EXPECT_EQ(machine->peek(0x8000), 2) << int(model);
	EXPECT_EQ(machine->peek(0xc000), 3) << int(model);

	// Paging is locked, as 48K software expects.
	port_cycle(*machine, CPU::Z80::MachineCycle::PortWrite, 0x7ffd, 0x07);
	EXPECT_EQ(machine->peek(0xc000), 3) << int(model);
}

// A 48K snapshot given to a later model, say by the host choosing the model, still starts.
TEST(SpectrumSnapshot, FortyEightKImageRunsOnTheLaterModels) {
	expect_48k_snapshot_runs<Model::OneTwoEightK>(1);
	expect_48k_snapshot_runs<Model::Plus2>(1);
	expect_48k_snapshot_runs<Model::Plus2a>(3);
	expect_48k_snapshot_runs<Model::Plus3>(3);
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

#include "analyser/static/zxspectrum/Snapshots.hpp"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// 48 KiB from 0x4000 holding, at 0x8000: DI; LD A,0x42; LD (0x9000),A; HALT.
std::vector<uint8_t> ram_with_program() {
	std::vector<uint8_t> ram(49152, 0x00);
	const uint8_t program[] = {0xf3, 0x3e, 0x42, 0x32, 0x00, 0x90, 0x76};
	std::copy(std::begin(program), std::end(program), ram.begin() + 0x4000);
	return ram;
}

// A version 1 .z80 file, uncompressed, of that RAM: PC in the header.
std::vector<uint8_t> z80_with_program() {
	std::vector<uint8_t> z80(30, 0x00);
	z80[6] = 0x00, z80[7] = 0x80; // PC.
	z80[8] = 0x00, z80[9] = 0xff; // SP.
	z80[12] = 0x02;               // Border 1, not compressed.
	z80[29] = 0x01;               // IM 1.
	const auto ram = ram_with_program();
	z80.insert(z80.end(), ram.begin(), ram.end());
	return z80;
}

std::string write_temporary(const std::string &name, const std::vector<uint8_t> &bytes) {
	const auto path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + name);
	std::ofstream file(path, std::ios::binary);
	file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	return path.string();
}

void expect_program_ran(std::unique_ptr<Analyser::Static::Target> target, const std::string &format) {
	ASSERT_NE(target, nullptr) << format;
	auto &spectrum = dynamic_cast<Analyser::Static::ZXSpectrum::Target &>(*target);
	spectrum.model = Model::FortyEightK;
	ConcreteMachine<Sinclair::ZXSpectrum::Board::FortyEightK> machine(spectrum, test_rom({}));
	run_seconds(machine, 0.1);
	EXPECT_EQ(machine.peek(0x9000), 0x42) << format;
	EXPECT_EQ(machine.video().get_border_index(), 1) << format;
}

} // namespace

TEST(SpectrumSnapshot, EachFormatStartsAtItsSavedProgramCounter) {
	const auto z80_path = write_temporary("spectrum.z80", z80_with_program());
	expect_program_ran(Analyser::Static::ZXSpectrum::load_z80(z80_path), "z80");
	std::filesystem::remove(z80_path);

	// .sna: PC on the stack.
	std::vector<uint8_t> sna(27, 0x00);
	sna[23] = 0x00, sna[24] = 0xff; // SP.
	sna[25] = 1;                    // IM 1.
	sna[26] = 1;                    // Border.
	auto sna_ram = ram_with_program();
	sna_ram[0xff00 - 0x4000] = 0x00;
	sna_ram[0xff01 - 0x4000] = 0x80;
	sna.insert(sna.end(), sna_ram.begin(), sna_ram.end());
	const auto sna_path = write_temporary("spectrum.sna", sna);
	expect_program_ran(Analyser::Static::ZXSpectrum::load_sna(sna_path), "sna");
	std::filesystem::remove(sna_path);
}

TEST(SpectrumSnapshot, ApplyingASnapshotAgainStartsFromItAfresh) {
	const auto path = write_temporary("again.z80", z80_with_program());
	auto target = Analyser::Static::ZXSpectrum::load_z80(path);
	std::filesystem::remove(path);
	ASSERT_NE(target, nullptr);
	auto &spectrum = dynamic_cast<Analyser::Static::ZXSpectrum::Target &>(*target);
	spectrum.model = Model::FortyEightK;

	ConcreteMachine<Sinclair::ZXSpectrum::Board::FortyEightK> machine(spectrum, test_rom({}));
	run_seconds(machine, 0.1);
	ASSERT_EQ(machine.peek(0x9000), 0x42);

	// The program's store is undone and the processor is back at the saved program counter; the program
	// then runs as it did the first time.
	ASSERT_TRUE(machine.apply_snapshot(spectrum));
	EXPECT_EQ(machine.peek(0x9000), 0x00);
	EXPECT_EQ(machine.processor().get_register_value(CPU::Z80::Register::ProgramCounter), 0x8000);
	run_seconds(machine, 0.1);
	EXPECT_EQ(machine.peek(0x9000), 0x42);

	// A snapshot for another model, and a target holding none, are refused and change nothing.
	const auto pc = machine.processor().get_register_value(CPU::Z80::Register::ProgramCounter);
	spectrum.model = Model::SixteenK;
	EXPECT_FALSE(machine.apply_snapshot(spectrum));
	Analyser::Static::ZXSpectrum::Target plain;
	plain.model = Model::FortyEightK;
	EXPECT_FALSE(machine.apply_snapshot(plain));
	EXPECT_EQ(machine.peek(0x9000), 0x42);
	EXPECT_EQ(machine.processor().get_register_value(CPU::Z80::Register::ProgramCounter), pc);
}
