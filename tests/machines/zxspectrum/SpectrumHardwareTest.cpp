// The Spectrum's hardware seen from the processor's bus, with a test ROM of NOPs: contention, the ULA
// port, the floating bus, paging and the video's timing figures.

#include "SpectrumFixture.hpp"

using namespace SpectrumTest;
using Op = CPU::Z80::MachineCycle;
namespace Video = Sinclair::ZXSpectrum::Video;

namespace {

template <typename M> int bus(M &machine, Op::Operation operation, uint16_t address, uint8_t &value, int length) {
	CPU::Z80::MachineCycle cycle;
	cycle.operation = operation;
	cycle.length = HalfCycles(length);
	cycle.address = &address;
	cycle.value = &value;
	return int(machine.perform_bus_cycle(cycle).as_integral());
}

template <typename M> uint8_t in(M &machine, uint16_t port) {
	uint8_t value = 0;
	bus(machine, Op::PortRead, port, value, 3);
	return value;
}

template <typename M> void out(M &machine, uint16_t port, uint8_t value) {
	bus(machine, Op::PortWrite, port, value, 3);
}

template <typename M> uint8_t read(M &machine, uint16_t address) {
	uint8_t value = 0;
	bus(machine, Op::MemoryRead, address, value, 3);
	return value;
}

template <typename M> void write(M &machine, uint16_t address, uint8_t value) {
	bus(machine, Op::MemoryWrite, address, value, 3);
}

// Moves the machine on, through uncontended internal cycles, until its video stands at `time`.
template <typename M> void move_to(M &machine, int time) {
	constexpr int frame = M::timings.cycles_per_frame();
	const int now = machine.video().time_into_frame();
	const int distance = ((time - now) % frame + frame) % frame;
	if(!distance) return;
	uint8_t value = 0;
	bus(machine, Op::Internal, 0x0000, value, distance);
}

const auto nops = test_rom({});

} // namespace

TEST(SpectrumVideo, ContentionFollowsTheTimingTables) {
	// FortyEightK: position 0 of line 0 is eight half-cycles after the lookup point.
	Video::Video<Video::Timing::FortyEightK> video48;
	video48.run_for(139'768);
	EXPECT_EQ(video48.access_delay(0), 12);
	const int expected48[] = {12, 12, 10, 10, 8, 8, 6, 6, 4, 4, 2, 2, 0, 0, 0, 0, 12};
	for(int k = 0; k < 17; ++k)
		EXPECT_EQ(video48.access_delay(k), expected48[k]) << k;
	EXPECT_EQ(video48.access_delay(256), 0);              // Position 248: into the right border.
	EXPECT_EQ(video48.access_delay(448 * 191 + 240), 12); // Last display line.
	EXPECT_EQ(video48.access_delay(448 * 192), 0);        // First border line.

	Video::Video<Video::Timing::Plus3> video3;
	const int frame3 = 141'816;
	const auto at = [&](int position) { // The lookup landing on `position` of line 0.
		return video3.access_delay(((position - 12 - video3.time_into_frame()) % frame3 + frame3) % frame3);
	};
	EXPECT_EQ(at(256), 2);
	EXPECT_EQ(at(257), 2);
	EXPECT_EQ(at(258), 0);
	EXPECT_EQ(at(2), 0);
	EXPECT_EQ(at(4), 14);
}

TEST(SpectrumVideo, InterruptLineAndSequencePoints) {
	Video::Video<Video::Timing::OneTwoEightK> video;
	video.run_for(113'086 - 1);
	EXPECT_FALSE(video.get_interrupt_line());
	EXPECT_EQ(video.get_next_sequence_point(), 1);
	video.run_for(1);
	EXPECT_TRUE(video.get_interrupt_line());
	EXPECT_EQ(video.get_next_sequence_point(), 64);
	video.run_for(63);
	EXPECT_TRUE(video.get_interrupt_line());
	video.run_for(1);
	EXPECT_FALSE(video.get_interrupt_line());
	EXPECT_EQ(video.get_next_sequence_point(), 141'816 - 64);
}

TEST(SpectrumVideo, FloatingValueShowsTheLastFetchedGroup) {
	std::vector<uint8_t> bank(16384, 0);
	bank[0x0000] = 0x11; // Pixels of group 0, line 0.
	bank[0x1800] = 0x22; // Its attributes.
	bank[0x0001] = 0x33;
	bank[0x1801] = 0x44;
	Video::Video<Video::Timing::FortyEightK> video;
	video.set_video_source(bank.data());
	video.run_for((139'776 - video.time_into_frame()) % 139'776);
	ASSERT_EQ(video.time_into_frame(), 0);

	video.run_for(16); // Group 0 is fetched as the video reaches its end.
	const uint8_t expected[] = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44};
	for(int k = 0; k < 8; ++k) {
		EXPECT_EQ(video.get_floating_value(), expected[k]) << k;
		video.run_for(1);
	}
	for(int k = 8; k < 16; ++k) {
		EXPECT_EQ(video.get_floating_value(), 0xff) << k;
		video.run_for(1);
	}
	video.run_for(256); // In the right border.
	EXPECT_EQ(video.get_floating_value(), 0xff);
}

// Skipping time leaves the video as running would: its place in the frame, line alternation, flash and
// the fetches the floating bus shows, there and as the video runs on from there mid-line.
template <Video::Timing timing> void expect_skip_matches_run() {
	using VideoT = Video::Video<timing>;
	constexpr int frame = VideoT::timings.cycles_per_frame();
	constexpr int line = VideoT::timings.half_cycles_per_line;
	std::vector<uint8_t> bank(16384);
	for(size_t c = 0; c < bank.size(); ++c)
		bank[c] = uint8_t(c * 7 + (c >> 8));

	VideoT ran, skipped;
	ran.set_video_source(bank.data());
	skipped.set_video_source(bank.data());
	const auto expect_same = [&](int start, int duration, int step) {
		const auto where = testing::Message() << "start " << start << " duration " << duration << " +" << step;
		ASSERT_EQ(skipped.time_into_frame(), ran.time_into_frame()) << where;
		EXPECT_EQ(skipped.get_flash(), ran.get_flash()) << where;
		EXPECT_EQ(skipped.get_flash_counter(), ran.get_flash_counter()) << where;
		EXPECT_EQ(skipped.get_is_alternate_line(), ran.get_is_alternate_line()) << where;
		EXPECT_EQ(skipped.get_floating_value(), ran.get_floating_value()) << where;
		EXPECT_EQ(skipped.get_plus3_floating_value(), ran.get_plus3_floating_value()) << where;
	};

	// Starts and ends on and either side of line, group, display and frame edges, then spread about.
	std::vector<std::pair<int, int>> cases;
	const int edges[] = {0, 1, 15, 16, 17, 255, 256, 257, line - 1, line, 191 * line + 250, 192 * line, frame - 1};
	for(const int start : edges) {
		for(const int duration : {1, 15, 16, 17, 240, 256, line - 1, line, line + 16, 192 * line, frame - 1})
			cases.emplace_back(start, duration);
		for(const int end : edges)
			cases.emplace_back(start, ((end - start) % frame + frame) % frame);
	}
	uint32_t seed = 12345;
	for(int c = 0; c < 200; ++c) {
		seed = seed * 1664525 + 1013904223;
		const int start = int(seed >> 8) % frame;
		seed = seed * 1664525 + 1013904223;
		cases.emplace_back(start, int(seed >> 8) % frame);
	}

	for(const auto &[start, duration] : cases) {
		const int to_start = ((start - ran.time_into_frame()) % frame + frame) % frame;
		ran.run_for(to_start);
		skipped.run_for(to_start);
		ran.run_for(duration);
		skipped.skip(duration);
		expect_same(start, duration, 0);
		for(int step = 1; step < 40; ++step) {
			ran.run_for(step);
			skipped.run_for(step);
			expect_same(start, duration, step);
		}
	}
}

TEST(SpectrumVideo, SkippingLeavesTheVideoAsRunningWould) {
	expect_skip_matches_run<Video::Timing::FortyEightK>();
	expect_skip_matches_run<Video::Timing::OneTwoEightK>();
	expect_skip_matches_run<Video::Timing::Plus3>();
}

TEST(SpectrumBus, FortyEightKContentionCountedFromTheInterrupt) {
	auto machine = make_machine<Model::FortyEightK>(nops);

	// Cycle 14,335 after the interrupt is delayed six cycles; the next seven 5, 4, 3, 2, 1, 0, 0.
	const int delays[] = {12, 10, 8, 6, 4, 2, 0, 0, 12};
	for(int k = 0; k < 9; ++k) {
		move_to(*machine, (111'098 + (14'335 + k) * 2) % 139'776);
		uint8_t value = 0;
		EXPECT_EQ(bus(*machine, Op::MemoryRead, 0x4000, value, 6), delays[k]) << k;
		move_to(*machine, (111'098 + (14'335 + k) * 2) % 139'776);
		EXPECT_EQ(bus(*machine, Op::MemoryRead, 0x8000, value, 6), 0) << "uncontended " << k;
	}

	// An internal cycle on a contended address is looked up once per cycle, each lookup after the
	// delays before it: positions 0 (12), 14 (0), 16 (12), 30 (0) and 32 (12) of the line.
	move_to(*machine, (111'098 + 14'335 * 2) % 139'776);
	uint8_t value = 0;
	EXPECT_EQ(bus(*machine, Op::Internal, 0x4000, value, 10), 12 + 0 + 12 + 0 + 12);

	// I/O contention: a contended high byte with A0 set is looked up four times; an even port once,
	// one cycle in; an uncontended odd port never.
	move_to(*machine, (111'098 + 14'335 * 2) % 139'776);
	EXPECT_EQ(bus(*machine, Op::PortRead, 0x40ff, value, 8), 12 + 0 + 0 + 12);
	move_to(*machine, (111'098 + 14'335 * 2) % 139'776);
	EXPECT_EQ(bus(*machine, Op::PortRead, 0x80fe, value, 8), 10);
	move_to(*machine, (111'098 + 14'335 * 2) % 139'776);
	EXPECT_EQ(bus(*machine, Op::PortRead, 0x80ff, value, 8), 0);
}

// The processor samples the interrupt line as each NOP's refresh cycle starts, halfway through it: a rise up to
// two half-cycles before the NOP ends is seen there and taken at its end, a later one only at the next NOP's. The
// fetch and its refresh reach the bus as one call, so a rise in either part must still land on the right NOP.
TEST(SpectrumBus, TheInterruptIsTakenAfterTheNopThatSawItRise) {
	// LD SP,C000h; IM 1; EI; then NOPs from 0x0006; HALT at 0x0038.
	std::vector<uint8_t> program = {0x31, 0x00, 0xc0, 0xed, 0x56, 0xfb};
	program.resize(0x39, 0x00);
	program[0x38] = 0x76;
	for(int delay = 0; delay < 16; ++delay) {
		auto machine = make_machine<Model::FortyEightK>(test_rom(program));
		using M = std::remove_reference_t<decltype(*machine)>;
		// The reset's 6 half-cycles, LD SP's 20, IM's 16 and EI's 8 go before the first NOP; the line rises
		// 160 + `delay` half-cycles after that.
		move_to(*machine, M::timings.interrupt_time - 50 - 160 - delay);
		machine->run_for_cycles(Cycles(200));
		const int nop = (160 + delay - 6 + 7) / 8; // The first NOP to end two half-cycles or more after the rise.
		EXPECT_EQ(machine->peek(0xbffe) | (machine->peek(0xbfff) << 8), 0x0007 + nop) << "rise delayed " << delay;
	}
}

// The bus's contention, found line by line as accesses come, is the video's at every position of the lines
// where it starts, stops and wraps: the first two display lines, the last, the first of border, the frame's
// last; reached in order and by jumps between them.
template <Model model> void expect_bus_contention_is_the_videos() {
	auto machine = make_machine<model>(nops);
	using M = std::remove_reference_t<decltype(*machine)>;
	constexpr int line = M::timings.half_cycles_per_line;
	// Each access takes at most 20 half-cycles with its delay, so positions 22 apart are reached in order.
	constexpr int stride = 22;
	for(const int row : {0, 1, 191, 192, M::timings.lines_per_frame - 1, 0}) {
		for(int first = 0; first < stride; ++first) {
			for(int position = first; position < line; position += stride) {
				move_to(*machine, row * line + position);
				const int expected = machine->video().access_delay(0);
				uint8_t value = 0;
				ASSERT_EQ(bus(*machine, Op::MemoryRead, 0x4000, value, 6), expected)
				    << "line " << row << " + " << position;
			}
		}
	}
}

TEST(SpectrumBus, ContentionIsTheVideosAtEveryPosition) {
	expect_bus_contention_is_the_videos<Model::FortyEightK>();
	expect_bus_contention_is_the_videos<Model::OneTwoEightK>();
	expect_bus_contention_is_the_videos<Model::Plus2a>();
}

TEST(SpectrumBus, UlaPortAndUndecodedReads) {
	auto machine = make_machine<Model::FortyEightK>(nops);
	move_to(*machine, 192 * 448 + 10); // Bottom border.

	EXPECT_EQ(in(*machine, 0xfefe), 0xff);
	machine->set_key_state(Sinclair::ZX::Keyboard::KeyZ, true);
	EXPECT_EQ(in(*machine, 0xfefe), 0xfd);
	EXPECT_EQ(in(*machine, 0x7ffe), 0xff);
	machine->clear_all_keys();

	EXPECT_EQ(in(*machine, 0x001f), 0x00); // Kempston at rest.
	EXPECT_EQ(in(*machine, 0x001e), 0x00); // Kempston ANDed with the ULA.
	EXPECT_EQ(in(*machine, 0x00ff), 0xff); // The floating bus, in the border.

	auto &stick = *machine->get_joysticks()[0];
	stick.set_input(Inputs::Joystick::Input::Fire, true);
	EXPECT_EQ(in(*machine, 0x001f), 0x10);
	EXPECT_EQ(in(*machine, 0xeffe), 0xfe); // Sinclair interface 1: key 0.
	stick.set_input(Inputs::Joystick::Input::Fire, false);

	out(*machine, 0x00fe, 0x10);
	EXPECT_EQ(machine->video().get_border_index(), 0);
	out(*machine, 0x00fe, 0x07);
	EXPECT_EQ(machine->video().get_border_index(), 7);
	out(*machine, 0x00ff, 0x02); // Odd ports reach nothing.
	EXPECT_EQ(machine->video().get_border_index(), 7);

	const uint8_t before = machine->peek(0x0000);
	write(*machine, 0x0000, uint8_t(~before));
	EXPECT_EQ(machine->peek(0x0000), before);
}

// With no tape playing, EAR in (bit 6) reads back the EAR output last written (bit 4); MIC (bit 3) has no say.
template <Model model> void check_ear_in_follows_ear_out() {
	auto machine = make_machine<model>(nops);
	EXPECT_EQ(in(*machine, 0xfefe), 0xff) << "before any write";
	const struct {
		uint8_t written;
		uint8_t read;
	} cases[] = {{0x00, 0xbf}, {0x08, 0xbf}, {0x10, 0xff}, {0x18, 0xff}, {0x07, 0xbf}, {0x17, 0xff}};
	for(const auto &c : cases) {
		out(*machine, 0x00fe, c.written);
		EXPECT_EQ(in(*machine, 0xfefe), c.read) << "model " << int(model) << " after OUT " << int(c.written);
	}
}

TEST(SpectrumBus, EarInFollowsEarOutWithoutATape) {
	check_ear_in_follows_ear_out<Model::SixteenK>();
	check_ear_in_follows_ear_out<Model::FortyEightK>();
	check_ear_in_follows_ear_out<Model::OneTwoEightK>();
	check_ear_in_follows_ear_out<Model::Plus2>();
	check_ear_in_follows_ear_out<Model::Plus2a>();
	check_ear_in_follows_ear_out<Model::Plus3>();
}

TEST(SpectrumBus, SixteenKHasNothingAbove0x8000) {
	auto machine = make_machine<Model::SixteenK>(nops);
	move_to(*machine, 200 * 448);
	write(*machine, 0x8000, 0x5a);
	EXPECT_EQ(read(*machine, 0x8000), 0xff);
	uint8_t fetched = 0;
	bus(*machine, Op::OpcodeFetch, 0x8000, fetched, 8); // An opcode fetch finds the floating bus too.
	EXPECT_EQ(fetched, 0xff);
	write(*machine, 0x4000, 0x5a);
	EXPECT_EQ(read(*machine, 0x4000), 0x5a);
}

TEST(SpectrumBus, OneTwoEightKPaging) {
	auto machine = make_machine<Model::OneTwoEightK>(nops);
	EXPECT_EQ(machine->memory_bank(0), 0x80);
	EXPECT_EQ(machine->memory_bank(3), 0);

	out(*machine, 0x7ffd, 0x07);
	EXPECT_EQ(machine->memory_bank(3), 7);
	EXPECT_TRUE(machine->slot_is_contended(3));
	write(*machine, 0xc000, 0xa5);
	EXPECT_EQ(machine->ram_bank(7)[0], 0xa5);

	out(*machine, 0x7ffd, 0x10);
	EXPECT_EQ(machine->memory_bank(0), 0x81);
	EXPECT_FALSE(machine->slot_is_contended(3));

	// A write to 0x7ffc reaches both the ULA and the paging port.
	out(*machine, 0x7ffc, 0x22);
	EXPECT_EQ(machine->memory_bank(3), 2);
	EXPECT_EQ(machine->video().get_border_index(), 2);

	// Locked: the memory map stays, the screen still follows bit 3; only reset unlocks.
	out(*machine, 0x7ffd, 0x0f);
	EXPECT_EQ(machine->memory_bank(3), 2);
	EXPECT_EQ(machine->memory_bank(0), 0x80);
	EXPECT_EQ(machine->last_7ffd(), 0x0f);
	machine->reset();
	out(*machine, 0x7ffd, 0x03);
	EXPECT_EQ(machine->memory_bank(3), 3);

	// Sound chip registers read back through 0xfffd; 0xbffd reads the floating bus.
	out(*machine, 0xfffd, 7);
	out(*machine, 0xbffd, 0x3f);
	EXPECT_EQ(in(*machine, 0xfffd), 0x3f);
	move_to(*machine, 200 * 456);
	EXPECT_EQ(in(*machine, 0xbffd), 0xff);
}

TEST(SpectrumBus, PlusThreePagingAndFloatingBus) {
	auto machine = make_machine<Model::Plus2a>(nops);

	out(*machine, 0x1ffd, 0x01);
	for(int slot = 0; slot < 4; ++slot)
		EXPECT_EQ(machine->memory_bank(slot), slot);
	out(*machine, 0x1ffd, 0x07);
	const int banks[] = {4, 7, 6, 3};
	for(int slot = 0; slot < 4; ++slot)
		EXPECT_EQ(machine->memory_bank(slot), banks[slot]);
	write(*machine, 0x0000, 0x77);
	EXPECT_EQ(machine->ram_bank(4)[0], 0x77);

	out(*machine, 0x1ffd, 0x04);
	EXPECT_EQ(machine->memory_bank(0), 0x82);
	out(*machine, 0x7ffd, 0x10);
	EXPECT_EQ(machine->memory_bank(0), 0x83);

	// 0x3ffd does not page here, though it would on the 128K.
	out(*machine, 0x3ffd, 0x07);
	EXPECT_EQ(machine->memory_bank(3), 0);

	// The floating bus port shows the last contended access with bit 0 set; other ports read 0xff.
	out(*machine, 0x7ffd, 0x04);
	EXPECT_TRUE(machine->slot_is_contended(3));
	move_to(*machine, 200 * 456);
	write(*machine, 0xc000, 0x42);
	EXPECT_EQ(in(*machine, 0x0ffd), 0x43);
	EXPECT_EQ(in(*machine, 0x00ff), 0xff);
	out(*machine, 0x7ffd, 0x24); // Lock.
	EXPECT_EQ(in(*machine, 0x0ffd), 0xff);
}

TEST(SpectrumBus, ScanStatusComesOutInSeconds) {
	// The CRT counts half-cycles; scaled durations are a 50Hz field on every model.
	const auto field_of = [](auto &machine) {
		run_seconds(machine, 1.0);
		return static_cast<MachineTypes::ScanProducer &>(machine).get_scaled_scan_status().field_duration;
	};
	auto machine48 = make_machine<Model::FortyEightK>(nops);
	EXPECT_NEAR(field_of(*machine48), 139'776.0 / 7'000'000.0, 0.0005);
	auto machine128 = make_machine<Model::OneTwoEightK>(nops);
	EXPECT_NEAR(field_of(*machine128), 141'816.0 / 7'093'750.0, 0.0005);
	auto machine3 = make_machine<Model::Plus3>(nops);
	EXPECT_NEAR(field_of(*machine3), 141'816.0 / 7'093'750.0, 0.0005);
}

TEST(SpectrumBus, ResetRestoresPagingButKeepsMemory) {
	auto machine = make_machine<Model::Plus2a>(test_rom({0xf3, 0x76})); // DI; HALT.
	out(*machine, 0x7ffd, 0x0b);
	out(*machine, 0x1ffd, 0x04);
	write(*machine, 0xc000, 0x99);
	machine->reset();
	EXPECT_EQ(machine->memory_bank(0), 0x80);
	EXPECT_EQ(machine->memory_bank(3), 0);
	EXPECT_EQ(machine->last_7ffd(), 0);
	EXPECT_EQ(machine->ram_bank(3)[0], 0x99);

	uint8_t value = 0;
	bus(*machine, Op::InterruptAcknowledge, 0x0000, value, 3);
	EXPECT_EQ(value, 0xff);
}

TEST(SpectrumBus, EnterIsHeldAtStartOnlyWhenAsked) {
	const auto halt = test_rom({0xf3, 0x76}); // DI; HALT.
	auto holding = make_machine<Model::OneTwoEightK>(halt, true);
	auto plain = make_machine<Model::OneTwoEightK>(halt, false);

	run_seconds(*holding, 4.9);
	run_seconds(*plain, 4.9);
	EXPECT_EQ(in(*holding, 0xbffe) & 1, 0);
	EXPECT_EQ(in(*plain, 0xbffe) & 1, 1);

	// Released once 17,734,375 cycles have passed; releasing all keys meanwhile keeps it held.
	holding->clear_all_keys();
	EXPECT_EQ(in(*holding, 0xbffe) & 1, 0);
	run_seconds(*holding, 0.2);
	EXPECT_EQ(in(*holding, 0xbffe) & 1, 1);

	// A loader polling the ULA starts the tape motor; Enter has then done its work and goes up, so
	// that a loaded program waiting for a key is not answered by it.
	std::vector<uint8_t> poll = {0xf3, 0xdb, 0xfe}; // DI; loop: IN A, (0xfe)
	poll.insert(poll.end(), 10, 0x00);              // NOP x 10: 63 cycles a pass.
	poll.insert(poll.end(), {0x18, 0xf2});          // JR loop
	auto loading = make_machine<Model::OneTwoEightK>(test_rom(poll), true);
	run_seconds(*loading, 0.5);
	EXPECT_TRUE(loading->get_tape_is_playing());
	EXPECT_EQ(in(*loading, 0xbffe) & 1, 1);
}

TEST(SpectrumBus, DiskControllerOnlyOnThePlusThree) {
	auto plus3 = make_machine<Model::Plus3>(nops);
	auto plus2a = make_machine<Model::Plus2a>(nops);

	EXPECT_EQ(in(*plus3, 0x2ffd), 0x80); // Main status: ready for a command.
	EXPECT_EQ(in(*plus2a, 0x2ffd), 0xff);
	EXPECT_EQ(in(*plus3, 0x3ffd), 0xff); // No result pending.

	// Sense drive status, a command with one parameter and one result byte.
	out(*plus3, 0x3ffd, 0x04);
	out(*plus3, 0x3ffd, 0x05);
	run_seconds(*plus3, 0.01);
	EXPECT_EQ(in(*plus3, 0x2ffd) & 0xd0, 0xd0); // A result byte waits for the processor.
	in(*plus3, 0x3ffd);
	EXPECT_EQ(in(*plus3, 0x2ffd), 0x80);

	// The motor bit of 0x1ffd leaves normal paging as it was.
	out(*plus3, 0x1ffd, 0x08);
	EXPECT_EQ(plus3->memory_bank(0), 0x80);
}

TEST(SpectrumBus, SoundChipRegistersThroughTheirPorts) {
	auto machine = make_machine<Model::Plus2a>(nops);
	out(*machine, 0xfffd, 7);
	out(*machine, 0xbffd, 0x3f);
	out(*machine, 0xfffd, 1);
	out(*machine, 0xbffd, 0xff);
	EXPECT_EQ(in(*machine, 0xfffd), 0x0f); // A coarse period is four bits wide.
	out(*machine, 0xfffd, 7);
	EXPECT_EQ(in(*machine, 0xfffd), 0x3f);
	out(*machine, 0xfffc, 8); // Also reaches the ULA.
	EXPECT_EQ(machine->video().get_border_index(), 0);
}

TEST(SpectrumBus, TapeMotorFollowsTheLoadersPolling) {
	auto machine = make_machine<Model::FortyEightK>(nops);
	uint8_t value = 0;
	const auto poll = [&](int reads, int gap) {
		for(int c = 0; c < reads; ++c) {
			bus(*machine, Op::Internal, 0x0000, value, gap - 3);
			in(*machine, 0xfffe);
		}
	};

	// Twenty reads at loader-like intervals, each following its predecessor by 120 half-cycles.
	in(*machine, 0xfffe);
	poll(19, 120);
	EXPECT_FALSE(machine->get_tape_is_playing());
	poll(1, 120);
	EXPECT_TRUE(machine->get_tape_is_playing());

	// A gap breaks the count without stopping the motor; half a second without a read stops it.
	poll(1, 1000);
	EXPECT_TRUE(machine->get_tape_is_playing());
	bus(*machine, Op::Internal, 0x0000, value, 3'499'000);
	EXPECT_TRUE(machine->get_tape_is_playing());
	bus(*machine, Op::Internal, 0x0000, value, 1'000);
	EXPECT_FALSE(machine->get_tape_is_playing());

	// Started by hand once the loader has gone quiet, it runs until stopped by hand.
	machine->set_tape_is_playing(true);
	bus(*machine, Op::Internal, 0x0000, value, 4'000'000);
	EXPECT_TRUE(machine->get_tape_is_playing());
	machine->set_tape_is_playing(false);

	// With automatic control off, only the play control moves the motor.
	auto options = machine->get_options();
	dynamic_cast<Sinclair::ZXSpectrum::Machine::Options &>(*options).automatic_tape_motor_control = false;
	machine->set_options(options);
	in(*machine, 0xfffe);
	poll(25, 120);
	EXPECT_FALSE(machine->get_tape_is_playing());
	machine->set_tape_is_playing(true);
	bus(*machine, Op::Internal, 0x0000, value, 4'000'000);
	EXPECT_TRUE(machine->get_tape_is_playing());
}
