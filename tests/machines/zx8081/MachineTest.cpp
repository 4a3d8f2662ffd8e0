// The ZX81 runs its sound chip on an audio worker thread, so these tests start threads.

#include "machines/zx8081/ConcreteMachine.hpp"

#include "machines/MachineForTarget.hpp"
#include "outputs/display/ScanTarget.hpp"
#include "tests/machines/zx8081/rom/TestROM.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Sinclair::ZX8081::ConcreteMachine;
using Target = Analyser::Static::ZX8081::Target;
using CRC32 = CRC::Generator<uint32_t, 0xedb8'8320, 0xffff'ffff, 0xffff'ffff, true>;

// Chooses the last four bytes of `image` so that its CRC-32 becomes `wanted`: the test ROM can then
// stand for the genuine ROM the catalogue lists, so that code keyed to it may run.
void set_crc32(std::vector<uint8_t> &image, uint32_t wanted) {
	const size_t tail = image.size() - 4;
	CRC32 prefix;
	prefix.add(image.data(), tail);
	const uint32_t register_before = prefix.get_value() ^ 0xffff'ffff;

	// Walk the register back from its final value: each step's table entry is the one whose top byte
	// matches, since the shifted-out register contributes nothing there.
	uint32_t value = wanted ^ 0xffff'ffff;
	for(int step = 0; step < 4; ++step) {
		for(int index = 0; index < 256; ++index) {
			const uint32_t entry = CRC32::table_entry(uint8_t(index));
			if((entry >> 24) == (value >> 24)) {
				value = ((value ^ entry) << 8) | uint32_t(index);
				break;
			}
		}
	}
	for(int byte = 0; byte < 4; ++byte) {
		image[tail + size_t(byte)] = uint8_t((value ^ register_before) >> (byte * 8));
	}
}

enum class ROMKind { Genuine, Other };

std::vector<uint8_t> test_rom(ROM::Name name, ROMKind kind) {
	const size_t size = name == ROM::Name::ZX81BASIC ? 8192 : 4096;
	std::vector<uint8_t> image(ZX8081Test::test_rom.begin(), ZX8081Test::test_rom.begin() + ptrdiff_t(size));
	if(kind == ROMKind::Genuine) set_crc32(image, *ROM::Description(name).crc32s.begin());
	return image;
}

ROMMachine::ROMFetcher fetcher_for(ROMKind kind) {
	return [kind](const ROM::Request &request) {
		ROM::Map map;
		map[request.name] = test_rom(request.name, kind);
		return map;
	};
}

enum Mode : uint8_t {
	Display = 1,
	NMIRunning = 2,
	NMIHalted = 3,
	LoadZX81 = 4,
	LoadZX80 = 5,
	Sound = 6,
	Ports = 7,
	AutoRun = 8,
	NMIOnThenPortFF = 9,
	NMIOnThenPortFD = 10,
};

template <bool is_zx81> struct Fixture {
	std::unique_ptr<ConcreteMachine<is_zx81>> machine;

	explicit Fixture(Mode mode, ROMKind kind = ROMKind::Other, bool zx80_uses_zx81_rom = false,
	                 const std::wstring &load_command = {}) {
		Memory::seed_random(1);
		Target target;
		target.load_command = load_command;
		target.is_ZX81 = is_zx81;
		target.ZX80_uses_ZX81_ROM = zx80_uses_zx81_rom;
		machine = std::make_unique<ConcreteMachine<is_zx81>>(target, fetcher_for(kind));
		std::fill(machine->ram().begin(), machine->ram().end(), 0);
		machine->ram()[0] = mode;
	}

	uint8_t ram(uint16_t address) const { return machine->ram()[address & 0x3ff]; }
	uint16_t nmi_count() const { return uint16_t(ram(0x4002) | (ram(0x4003) << 8)); }
};

// Keeps every run of pixel data that the CRT passes on.
class PixelCapture : public Outputs::Display::ScanTarget {
public:
	std::vector<std::vector<uint8_t>> lines;

	void set_modals(Modals) override {}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {}
	uint8_t *begin_data(size_t length, size_t) override {
		requested_ = length;
		return buffer_.data();
	}
	void end_data(size_t length) override {
		if(requested_ > 1 && length) lines.emplace_back(buffer_.begin(), buffer_.begin() + ptrdiff_t(length));
	}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event, bool, const Scan::EndPoint &, uint8_t) override {}
	void report_preferences(Delegate &) override {}

private:
	Scan scan_{};
	std::vector<uint8_t> buffer_ = std::vector<uint8_t>(4096);
	size_t requested_ = 0;
};

std::vector<uint8_t> pattern_bytes(const std::vector<uint8_t> &samples) {
	std::vector<uint8_t> bytes;
	for(size_t c = 0; c + 8 <= samples.size(); c += 8) {
		uint8_t byte = 0;
		for(size_t bit = 0; bit < 8; ++bit)
			byte = uint8_t((byte << 1) | (samples[c + bit] ? 1 : 0));
		bytes.push_back(byte);
	}
	return bytes;
}

TEST(ZX8081MachineThreaded, DisplayFileExecutedFromTheUpperMirrorBecomesPixels) {
	Fixture<false> zx80(Display);
	// Character 1 (inverted), character 1 inverse-video (plain), character 0x3F (inverted), HALT.
	zx80.machine->ram()[0x10] = 0x01;
	zx80.machine->ram()[0x11] = 0x81;
	zx80.machine->ram()[0x12] = 0x3f;
	zx80.machine->ram()[0x13] = 0x76;

	PixelCapture capture;
	zx80.machine->set_scan_target(&capture);
	zx80.machine->run_for_cycles(Cycles(2000));
	zx80.machine->flush_output(MachineTypes::TimedMachine::Output::Video);

	ASSERT_EQ(capture.lines.size(), 1u);
	const std::vector<uint8_t> expected = {0x5a, 0xa5, 0xc3};
	EXPECT_EQ(pattern_bytes(capture.lines[0]), expected);

	// A plain memory read of the display file sees the byte itself; the HALT was executed.
	EXPECT_EQ(zx80.ram(0x4030), 0x01);
	EXPECT_TRUE(zx80.machine->processor().get_halt_output());
}

TEST(ZX8081MachineThreaded, NMIGeneratorFiresOncePerLine) {
	for(const Mode mode : {NMIRunning, NMIHalted}) {
		Fixture<true> zx81(mode);
		zx81.machine->run_for_cycles(Cycles(207 * 100));
		EXPECT_TRUE(zx81.machine->nmi_generator_is_on());
		EXPECT_GE(zx81.nmi_count(), 99) << int(mode);
		EXPECT_LE(zx81.nmi_count(), 100) << int(mode);
	}
}

TEST(ZX8081MachineThreaded, NMIGeneratorPorts) {
	for(const auto &[mode, stays_on] : {std::pair{NMIOnThenPortFF, true}, std::pair{NMIOnThenPortFD, false}}) {
		Fixture<true> zx81(mode);
		zx81.machine->run_for_cycles(Cycles(1000));
		EXPECT_TRUE(zx81.machine->processor().get_halt_output());
		EXPECT_EQ(zx81.machine->nmi_generator_is_on(), stays_on) << int(mode);
	}
}

TEST(ZX8081MachineThreaded, WaitLineHoldsTheNMIUntilSyncEnds) {
	// The NMI routine's first push is watched, step by step, over several lines.
	for(const Mode mode : {NMIRunning, NMIHalted}) {
		Fixture<true> zx81(mode);
		std::vector<int64_t> push_positions;
		uint16_t last_sp = 0;
		for(int step = 0; step < 207 * 6; ++step) {
			zx81.machine->run_for_cycles(Cycles(1));
			const uint16_t sp = zx81.machine->processor().get_register_value(CPU::Z80::Register::StackPointer);
			if(sp < last_sp && last_sp == 0x4400) push_positions.push_back(zx81.machine->horizontal_position());
			last_sp = sp;
		}
		ASSERT_GE(push_positions.size(), 4u) << int(mode);
		for(const int64_t position : push_positions) {
			EXPECT_GT(position, 64) << int(mode) << " at " << position;
			EXPECT_LT(position, 100) << int(mode);
		}
		if(mode == NMIHalted) {
			// Woken from HALT, the routine starts at the same point of every line.
			const auto [low, high] = std::minmax_element(push_positions.begin(), push_positions.end());
			EXPECT_LE(*high - *low, 2);
		}
	}
}

TEST(ZX8081MachineThreaded, PortReads) {
	Fixture<true> zx81(Ports);
	zx81.machine->set_key_state(Sinclair::ZX::Keyboard::KeyZ, true);
	zx81.machine->run_for_cycles(Cycles(500));
	EXPECT_EQ(zx81.ram(0x4030), 0x7d); // Z down, no cassette signal, bits 5 and 6 high
	EXPECT_EQ(zx81.ram(0x4031), 0xff);
	EXPECT_TRUE(zx81.machine->vertical_sync());
}

TEST(ZX8081MachineThreaded, AYRegistersReadBackThroughTheOddPort) {
	Fixture<true> zx81(Sound);
	zx81.machine->run_for_cycles(Cycles(500));
	EXPECT_EQ(zx81.ram(0x4030), 0x5a);
	EXPECT_NE(zx81.machine->get_speaker(), nullptr);
}

// A tape as the ZX80 and ZX81 ROMs record it: each bit a burst of 4 (0) or 9 (1) pulses of 150us high
// and 150us low after a 1.3ms gap, most significant bit first.
class SignalTape : public Storage::Tape::Tape {
public:
	explicit SignalTape(const std::vector<uint8_t> &bytes) {
		for(const uint8_t byte : bytes) {
			for(int bit = 7; bit >= 0; --bit) {
				pulses_.emplace_back(Pulse::Low, Storage::Time(13, 10'000));
				for(int c = 0; c < ((byte >> bit) & 1 ? 9 : 4); ++c) {
					pulses_.emplace_back(Pulse::High, Storage::Time(3, 20'000));
					pulses_.emplace_back(Pulse::Low, Storage::Time(3, 20'000));
				}
			}
		}
		pulses_.emplace_back(Pulse::Low, Storage::Time(13, 10'000));
	}

	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>(pulses_);
	}

private:
	std::vector<Pulse> pulses_;

	class Serialiser : public Storage::Tape::FormatSerialiser {
	public:
		explicit Serialiser(const std::vector<Pulse> &pulses) : pulses_(pulses) {}
		Pulse get_next_pulse() override {
			if(next_ == pulses_.size()) return Pulse(Pulse::Zero, Storage::Time(1, 1));
			return pulses_[next_++];
		}
		void reset() override { next_ = 0; }
		bool is_at_end() const override { return next_ == pulses_.size(); }

	private:
		const std::vector<Pulse> &pulses_;
		size_t next_ = 0;
	};
};

template <bool is_zx81> bool loads_through_trap(Mode mode, ROMKind kind, bool zx80_uses_zx81_rom, bool with_tape) {
	Fixture<is_zx81> fixture(mode, kind, zx80_uses_zx81_rom);
	auto options = fixture.machine->get_options();
	dynamic_cast<Sinclair::ZX8081::Machine::Options &>(*options).quick_load = true;
	fixture.machine->set_options(options);
	if(with_tape) {
		Analyser::Static::Media media;
		media.tapes.push_back(std::make_shared<SignalTape>(std::vector<uint8_t>{0x12, 0xa5, 0xff}));
		EXPECT_TRUE(fixture.machine->insert_media(media));
	}

	fixture.machine->run_for_cycles(Cycles(2000));
	EXPECT_TRUE(fixture.machine->processor().get_halt_output());

	// The ROM's own step sets A to 0xEE; trapped, A keeps the zero it had and the bytes are stored.
	const bool trapped = fixture.machine->processor().get_register_value(CPU::Z80::Register::A) == 0;
	if(trapped) {
		EXPECT_EQ(fixture.ram(0x4200), 0x12);
		EXPECT_EQ(fixture.ram(0x4201), 0xa5);
		EXPECT_EQ(fixture.ram(0x4202), 0xff);
	} else {
		EXPECT_EQ(fixture.ram(0x4200), 0x00);
	}
	return trapped;
}

TEST(ZX8081MachineThreaded, FastLoadTrapsOnlyTheirOwnROM) {
	// ZX81.
	EXPECT_TRUE(loads_through_trap<true>(LoadZX81, ROMKind::Genuine, false, true));
	EXPECT_FALSE(loads_through_trap<true>(LoadZX81, ROMKind::Other, false, true));
	EXPECT_FALSE(loads_through_trap<true>(LoadZX81, ROMKind::Genuine, false, false));

	// ZX80 with its own ROM.
	EXPECT_TRUE(loads_through_trap<false>(LoadZX80, ROMKind::Genuine, false, true));
	EXPECT_FALSE(loads_through_trap<false>(LoadZX80, ROMKind::Other, false, true));

	// ZX80 with the ZX81 ROM: the ZX81 ROM's routine is trapped, the ZX80 ROM's address is not.
	EXPECT_FALSE(loads_through_trap<false>(LoadZX80, ROMKind::Genuine, true, true));
	EXPECT_TRUE(loads_through_trap<false>(LoadZX81, ROMKind::Genuine, true, true));
}

TEST(ZX8081MachineThreaded, TapeMotorFollowsTheLoadRoutine) {
	// Left in the ZX81 ROM's load routine (halted at its end), the motor runs.
	Fixture<true> loading(LoadZX81, ROMKind::Genuine);
	loading.machine->run_for_cycles(Cycles(2000));
	EXPECT_TRUE(loading.machine->get_tape_is_playing());

	// Turning automatic control off stops it at once.
	auto options = loading.machine->get_options();
	dynamic_cast<Sinclair::ZX8081::Machine::Options &>(*options).automatic_tape_motor_control = false;
	loading.machine->set_options(options);
	EXPECT_FALSE(loading.machine->get_tape_is_playing());

	// Outside the routine it stays off; in a ROM that is not the ZX81's, the address means nothing.
	Fixture<true> elsewhere(Ports, ROMKind::Genuine);
	elsewhere.machine->run_for_cycles(Cycles(2000));
	EXPECT_FALSE(elsewhere.machine->get_tape_is_playing());
	Fixture<true> other_rom(LoadZX81, ROMKind::Other);
	other_rom.machine->run_for_cycles(Cycles(2000));
	EXPECT_FALSE(other_rom.machine->get_tape_is_playing());
}

TEST(ZX8081MachineThreaded, MemoryMaps) {
	struct Case {
		Target::MemoryModel model;
		bool is_zx81;
		uint16_t address;
		uint16_t same_as; // an address of the same byte
	};
	const Case cases[] = {
	    {Target::MemoryModel::Unexpanded, true, 0x4000, 0x4400},
	    {Target::MemoryModel::Unexpanded, true, 0x4000, 0xc000},
	    {Target::MemoryModel::SixteenKB, true, 0x4000, 0x8000},
	    {Target::MemoryModel::SixteenKB, false, 0x0e08, 0x3e08},   // ZX80 ROM four times below the RAM
	    {Target::MemoryModel::SixteenKB, true, 0x0e08, 0x2e08},    // ZX81 ROM twice
	    {Target::MemoryModel::SixtyFourKB, false, 0x0e08, 0x1e08}, // ZX80 ROM twice below 0x2000
	};
	for(const auto &test : cases) {
		Target target;
		target.is_ZX81 = test.is_zx81;
		target.memory_model = test.model;
		std::unique_ptr<Sinclair::ZX8081::Machine> machine =
		    Sinclair::ZX8081::Machine::create(&target, fetcher_for(ROMKind::Other));
		const auto peek = [&](uint16_t address) {
			if(test.is_zx81) return static_cast<ConcreteMachine<true> &>(*machine).peek(address);
			return static_cast<ConcreteMachine<false> &>(*machine).peek(address);
		};
		auto &ram = test.is_zx81 ? static_cast<ConcreteMachine<true> &>(*machine).ram()
		                         : static_cast<ConcreteMachine<false> &>(*machine).ram();
		for(auto &byte : ram)
			byte = 0x33;
		if(test.address >= 0x2000) ram[test.address & (ram.size() - 1)] = 0xa5;
		EXPECT_EQ(peek(test.address), 0xa5) << std::hex << test.address;
		EXPECT_EQ(peek(test.same_as), 0xa5) << std::hex << test.same_as;
	}

	// In the 64 KB model RAM starts at 0x2000; below it is the ROM's last byte.
	Target target;
	target.is_ZX81 = true;
	target.memory_model = Target::MemoryModel::SixtyFourKB;
	ConcreteMachine<true> zx81(target, fetcher_for(ROMKind::Other));
	zx81.ram()[0x2000] = 0x5c;
	EXPECT_EQ(zx81.peek(0x2000), 0x5c);
	EXPECT_EQ(zx81.peek(0x1fff), ZX8081Test::test_rom[0x1fff]);
}

TEST(ZX8081MachineThreaded, AutoRunTypesRunOnceTheLoadCommandHasFinished) {
	struct Case {
		ROMKind kind;
		std::wstring load_command;
		bool runs;
	};
	const Case cases[] = {
	    {ROMKind::Genuine, L"x", true},
	    {ROMKind::Genuine, L"", false}, // nothing was loaded, so nothing is run
	    {ROMKind::Other, L"x", false},  // the address belongs to another ROM
	};
	for(const auto &test : cases) {
		// The typer counts whole bus cycles only, about three fifths of the time: its start-up delay of
		// 14,000,000 half-cycles and two typing steps take some 13,000,000 cycles.
		Fixture<true> zx81(AutoRun, test.kind, false, test.load_command);
		zx81.machine->run_for_cycles(Cycles(16'000'000));
		EXPECT_EQ(zx81.ram(0x4030), test.runs ? 1 : 0) << int(test.kind) << " " << test.load_command.size();
	}
}

TEST(ZX8081MachineThreaded, ROMMustBeSupplied) {
	Target target;
	target.is_ZX81 = true;
	const ROMMachine::ROMFetcher nothing = [](const ROM::Request &) { return ROM::Map(); };
	EXPECT_THROW(ConcreteMachine<true>(target, nothing), ROMMachine::Error);

	Machine::Error error = Machine::Error::None;
	EXPECT_EQ(Machine::create_for_target(&target, nothing, &error), nullptr);
	EXPECT_EQ(error, Machine::Error::MissingROMs);
	EXPECT_NE(Machine::create_for_target(&target, fetcher_for(ROMKind::Other), &error), nullptr);
}

TEST(ZX8081MachineThreaded, ScanStatusIsInSeconds) {
	Fixture<true> zx81(NMIHalted);
	zx81.machine->run_for_cycles(Cycles(3'250'000 / 10));

	// A PAL field lasts a fiftieth of a second: 64,584 processor cycles at 3.25 MHz.
	EXPECT_NEAR(zx81.machine->get_scan_status().field_duration, 64584, 1);
	const auto status = zx81.machine->get_scaled_scan_status();
	EXPECT_NEAR(status.field_duration, 0.02, 0.0005);
	EXPECT_GT(status.retrace_duration, 0.0);
	EXPECT_LT(status.retrace_duration, 0.002);
}

} // namespace
