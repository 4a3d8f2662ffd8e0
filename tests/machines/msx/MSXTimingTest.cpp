// The machine's clocking: the VDP is handed time only where the processor looks at it or where its next
// interrupt falls, and the sound only where it is written; a program that keeps both busy must see and
// make the same whatever lengths the host runs the machine for.

#include "MSXFixture.hpp"
#include "TemporaryDirectory.hpp"

#include "components/RasterCapture.hpp"
#include "storage/tape/formats/MSXCAS.hpp"
#include "tests/outputs/speaker/Collector.hpp"

#include <algorithm>
#include <deque>

using namespace MSXTest;

namespace {

// 32 KB of BIOS, zero but for the code put in it.
struct BIOSImage {
	std::vector<uint8_t> rom = std::vector<uint8_t>(0x8000, 0x00);
	void put(size_t at, std::initializer_list<uint8_t> bytes) {
		std::copy(bytes.begin(), bytes.end(), rom.begin() + long(at));
	}
};

// A BIOS that fills the V9938's palette with distinct colours, enables the VDP's frame and line interrupts
// (line 100) and starts the cassette motor, then
// loops adding status register 2 (its retrace flags; on the TMS9918A, the status, racing the frame
// interrupt) into C, folding the PSG's port A (the tape input in bit 7) into B, marking 0xE000 plus each
// value of port A seen, writing a counter to video memory, to the PSG's tone period and to the border
// colour, and folding into E the byte read back from video memory, whose queued read may overtake the
// write not yet served. Its interrupt handler logs R, status register 0 and status register 1 (on the
// TMS9918A, the status again) from 0xE100, the log's end kept at 0xE002, and turns the motor off or on
// again, so that the tape stops and restarts.
std::vector<uint8_t> interrupt_bios() {
	BIOSImage bios;
	bios.put(0x0000, {0xc3, 0x00, 0x01}); // jp 0x0100
	bios.put(0x0038, {
	                     0xf5,                                           // push af
	                     0xe5,                                           // push hl
	                     0x2a, 0x02, 0xe0,                               // ld hl, (0xe002)
	                     0xed, 0x5f,                                     // ld a, r
	                     0x77, 0x23,                                     // ld (hl), a / inc hl
	                     0xaf, 0xd3, 0x99, 0x3e, 0x8f, 0xd3, 0x99,       // register 15 = 0
	                     0xdb, 0x99,                                     // in a, (0x99): status 0
	                     0x77, 0x23,                                     // ld (hl), a / inc hl
	                     0x3e, 0x01, 0xd3, 0x99, 0x3e, 0x8f, 0xd3, 0x99, // register 15 = 1
	                     0xdb, 0x99,                                     // in a, (0x99): status 1
	                     0x77, 0x23,                                     // ld (hl), a / inc hl
	                     0x3e, 0x02, 0xd3, 0x99, 0x3e, 0x8f, 0xd3, 0x99, // register 15 = 2
	                     0x22, 0x02, 0xe0,                               // ld (0xe002), hl
	                     0x3a, 0x04, 0xe0, 0xee, 0x10, 0x32, 0x04, 0xe0, // the motor bit toggled at 0xE004
	                     0xd3, 0xaa,                                     // out (0xaa), a: PPI port C
	                     0xe1, 0xf1, 0xfb, 0xed, 0x4d,                   // pop hl / pop af / ei / reti
	                 });
	bios.put(0x0100, {
	                     0x31, 0x00, 0xf0,                               // ld sp, 0xf000
	                     0x3e, 0xf0, 0xd3, 0xa8,                         // pages 2 and 3 to slot 3
	                     0x21, 0x00, 0xe1, 0x22, 0x02, 0xe0,             // the log starts at 0xE100
	                     0xaf, 0xd3, 0x99, 0x3e, 0x90, 0xd3, 0x99,       // register 16 = 0: the palette from entry 0
	                     0x06, 0x20, 0x78, 0xd3, 0x9a, 0x10, 0xfb,       // 32 palette bytes, 32 down to 1
	                     0x3e, 0x07, 0xd3, 0xa0, 0x3e, 0x3e, 0xd3, 0xa1, // PSG: tone A only
	                     0x3e, 0x08, 0xd3, 0xa0, 0x3e, 0x0f, 0xd3, 0xa1, // PSG: channel A loud
	                     0xaf, 0xd3, 0xa0,                               // PSG: select tone A's period
	                     0x3e, 0x60, 0xd3, 0x99, 0x3e, 0x81, 0xd3, 0x99, // register 1: display, frame interrupts
	                     0x3e, 0x10, 0xd3, 0x99, 0x3e, 0x80, 0xd3, 0x99, // register 0: line interrupts
	                     0x3e, 0x64, 0xd3, 0x99, 0x3e, 0x93, 0xd3, 0x99, // register 19: line 100
	                     0x3e, 0x00, 0xd3, 0x99, 0x3e, 0x40, 0xd3, 0x99, // video memory written from 0
	                     0x3e, 0x02, 0xd3, 0x99, 0x3e, 0x8f, 0xd3, 0x99, // register 15 = 2
	                     0xaf, 0xd3, 0xaa,                               // PPI port C = 0: the motor runs
	                     0xed, 0x56, 0xfb,                               // im 1 / ei
	                     0xdb, 0x99, 0x81, 0x4f,                         // loop: C += status
	                     0x3e, 0x0e, 0xd3, 0xa0, 0xdb, 0xa2,             // PSG: port A
	                     0x26, 0xe0, 0x6f, 0x74,                         // 0xE000 + port A marked as seen
	                     0xa8, 0x07, 0x47,                               // B = (B ^ port A) rotated left
	                     0xaf, 0xd3, 0xa0,                               // PSG: select tone A's period again
	                     0x3a, 0x00, 0xe0, 0x3c, 0x32, 0x00, 0xe0,       // increment 0xE000
	                     0xd3, 0x98,                                     // out (0x98), a
	                     0xd3, 0xa1,                                     // out (0xa1), a
	                     0xf3, 0xd3, 0x99, 0x3e, 0x87, 0xd3, 0x99, 0xfb, // di / register 7 = A: the border / ei
	                     0xdb, 0x98, 0xab, 0x5f,                         // E ^= the byte read ahead, queueing a read
	                     0x18, 0xd3,                                     // jr loop
	                 });
	return bios.rom;
}

struct TimingOutcome {
	std::vector<uint8_t> ram;
	std::vector<uint16_t> registers;
	std::deque<RasterCapture::Frame> frames;
	std::vector<int16_t> samples;
};

// A tape of two files, each a header tone and its bytes, played in real time by the BIOS above.
std::filesystem::path write_tape(const TemporaryDirectory &folder) {
	const std::vector<uint8_t> header = {0x1f, 0xa6, 0xde, 0xba, 0xcc, 0x13, 0x7d, 0x74};
	std::vector<uint8_t> cas = header;
	for(int byte = 0; byte < 24; byte++)
		cas.push_back(uint8_t(byte * 37));
	cas.insert(cas.end(), header.begin(), header.end());
	cas.insert(cas.end(), 16, 0x55);
	return folder.write("timing.cas", cas);
}

// A BIOS that keeps the VDP as busy as a game filling its screen does: with the display and the frame
// interrupt on in Graphics 1, sprites' attributes at 0x1B00, it loops incrementing 0xE000, writing the count
// to video memory and to the bank register of a Konami SCC cartridge's 0x8000 page, folding a byte of that
// bank into C, and on every sixteenth count folding two bytes read from video memory into E (the first the
// byte read ahead, which the last write has left there). Nothing else between looks at the VDP, so
// its writes pile up between the runs of a batch. The interrupt handler logs R and the status from 0xE100.
std::vector<uint8_t> busy_bios() {
	BIOSImage bios;
	bios.put(0x0000, {0xc3, 0x00, 0x01}); // jp 0x0100
	bios.put(0x0038, {
	                     0xf5, 0xe5,       // push af / push hl
	                     0x2a, 0x02, 0xe0, // ld hl, (0xe002)
	                     0xed, 0x5f,       // ld a, r
	                     0x77, 0x23,       // ld (hl), a / inc hl
	                     0xdb, 0x99,       // in a, (0x99): the status
	                     0x77, 0x23,       // ld (hl), a / inc hl
	                     0x22, 0x02, 0xe0, // ld (0xe002), hl
	                     0xe1, 0xf1,       // pop hl / pop af
	                     0xfb, 0xed, 0x4d, // ei / reti
	                 });
	bios.put(0x0100, {
	                     0x31, 0x00, 0xf0,                               // ld sp, 0xf000
	                     0x3e, 0xd4, 0xd3, 0xa8,                         // pages 1 and 2 to slot 1, page 3 to slot 3
	                     0x21, 0x00, 0xe1, 0x22, 0x02, 0xe0,             // the log starts at 0xE100
	                     0x3e, 0x60, 0xd3, 0x99, 0x3e, 0x81, 0xd3, 0x99, // register 1: display, frame interrupts
	                     0x3e, 0x36, 0xd3, 0x99, 0x3e, 0x85, 0xd3, 0x99, // register 5: sprite attributes at 0x1B00
	                     0x3e, 0x00, 0xd3, 0x99, 0x3e, 0x40, 0xd3, 0x99, // video memory written from 0
	                     0xed, 0x56, 0xfb,                               // im 1 / ei
	                     0x3a, 0x00, 0xe0, 0x3c, 0x32, 0x00, 0xe0,       // loop: increment 0xE000
	                     0xd3, 0x98,                                     // out (0x98), a
	                     0x32, 0x00, 0x90,                               // ld (0x9000), a: the bank
	                     0x47, 0x3a, 0x00, 0x80, 0xa9, 0x4f,             // C ^= the bank's first byte
	                     0x78, 0xe6, 0x0f, 0x20, 0xe9,                   // jr nz, loop unless the count is 16n
	                     0xdb, 0x98, 0xab, 0x07, 0x5f,                   // E = (E ^ the byte read ahead) rotated left
	                     0xdb, 0x98, 0xab, 0x07, 0x5f,                   // E = (E ^ the next) rotated left
	                     0x18, 0xdd,                                     // jr loop
	                 });
	return bios.rom;
}

// A 128 KB Konami SCC cartridge whose sixteen 8 KB banks each hold bytes of their own.
std::shared_ptr<Analyser::Static::MSX::Cartridge> banked_cartridge() {
	std::vector<uint8_t> image(0x20000);
	for(size_t c = 0; c < image.size(); c++)
		image[c] = uint8_t((c >> 13) * 37 + (c & 0xff));
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0x4000, 0x4000 + int64_t(image.size()), image);
	return std::make_shared<Analyser::Static::MSX::Cartridge>(segments,
	                                                          Analyser::Static::MSX::Cartridge::Type::KonamiWithSCC);
}

// Runs `bios` with `media` for `total` cycles in runs of `length`, the video flushed after each if asked.
template <Model model>
TimingOutcome run_bios(const std::vector<uint8_t> &bios, const Analyser::Static::Media &media, int total, int length,
                       bool flush_each) {
	auto roms = test_roms();
	roms[ROM::Name::MSXGenericBIOS] = roms[ROM::Name::MSX2GenericBIOS] = bios;
	Target target;
	target.media = media;
	auto machine = make_machine<model>(roms, target);
	RasterCapture capture;
	Collector collector;
	machine->set_scan_target(&capture);
	machine->get_speaker()->set_output_rate(50'000.0f, 500, false);
	machine->get_speaker()->set_delegate(&collector);
	using Output = MachineTypes::TimedMachine::Output;
	for(int cycle = 0; cycle < total; cycle += length) {
		machine->run_for_cycles(Cycles(std::min(length, total - cycle)));
		if(flush_each) machine->flush_output(Output::Video);
		if(length >= 1'000 || !((cycle + length) % 1'000)) machine->flush_output(Output::Audio);
	}
	machine->flush_output(Output::Video | Output::Audio);
	machine->set_scan_target(nullptr);

	TimingOutcome outcome;
	for(uint32_t address = 0xe000; address < 0xe200; address++)
		outcome.ram.push_back(machine->ram(uint16_t(address)));
	using Register = CPU::Z80::Register;
	for(const auto r : {Register::ProgramCounter, Register::StackPointer, Register::AF, Register::BC, Register::DE,
	                    Register::HL, Register::IFF1, Register::R})
		outcome.registers.push_back(machine->processor().get_register_value(r));
	outcome.frames = capture.frames;
	machine.reset(); // its audio queue hands over every sample before it goes
	outcome.samples = collector.samples();
	return outcome;
}

// Everything the processor saw and the picture, against the reference's; interrupt log entries are
// `entry_size` bytes from 0xE100 up to the end the log's pointer at 0xE002 gives.
void expect_alike(const TimingOutcome &reference, const TimingOutcome &outcome, size_t entry_size) {
	const size_t log_end = size_t(reference.ram[2] | (reference.ram[3] << 8)) - 0xe000;
	for(size_t entry = 0x100; entry < log_end; entry += entry_size)
		ASSERT_TRUE(std::equal(&reference.ram[entry], &reference.ram[entry + entry_size], &outcome.ram[entry]))
		    << "interrupt " << (entry - 0x100) / entry_size << " (R, then the status registers read)";
	EXPECT_EQ(outcome.ram, reference.ram);
	EXPECT_EQ(outcome.registers, reference.registers);
	EXPECT_EQ(outcome.samples, reference.samples);
	ASSERT_EQ(outcome.frames.size(), reference.frames.size());
	for(size_t frame = 0; frame < reference.frames.size(); frame++) {
		const auto &a = reference.frames[frame], &b = outcome.frames[frame];
		ASSERT_EQ(a.size(), b.size()) << "frame " << frame;
		for(size_t line = 0; line < a.size(); line++) {
			ASSERT_EQ(a[line].size(), b[line].size()) << "frame " << frame << " line " << line;
			for(size_t sample = 0; sample < a[line].size(); sample++)
				ASSERT_TRUE(a[line][sample].value == b[line][sample].value &&
				            a[line][sample].kind == b[line][sample].kind)
				    << "frame " << frame << " line " << line << " sample " << sample;
		}
	}
}

constexpr int Total = 420'000; // about seven frames

// At least `interrupts` are logged: the frame's, and on the MSX 2 the line's as well.
template <Model model> void expect_runs_of_any_length_alike(size_t interrupts) {
	TemporaryDirectory folder;
	Analyser::Static::Media media;
	media.tapes.push_back(std::make_shared<Storage::Tape::MSXCAS>(write_tape(folder).string()));
	const auto reference = run_bios<model>(interrupt_bios(), media, Total, 1, true);
	const size_t log_end = size_t(reference.ram[2] | (reference.ram[3] << 8)) - 0xe000;
	ASSERT_GE(log_end, 0x100 + 3 * interrupts) << "interrupts logged";
	ASSERT_EQ(reference.frames.size(), RasterCapture::KeptFrames);
	ASSERT_FALSE(reference.samples.empty());
	EXPECT_TRUE(reference.ram[0x7f] && reference.ram[0xff]) << "the tape input seen at both levels";
	const auto [quietest, loudest] = std::minmax_element(reference.samples.begin(), reference.samples.end());
	EXPECT_LT(*quietest, *loudest) << "the tone plays";

	for(const int length : {1, 3, 7, 40, 97, 1'000, 5'000, 20'000, Total}) {
		SCOPED_TRACE("runs of " + std::to_string(length) + " cycles");
		expect_alike(reference, run_bios<model>(interrupt_bios(), media, Total, length, false), 3);
	}
}

// The busy BIOS's video memory writes, bank writes and reads back, against the same a cycle at a time.
template <Model model> void expect_busy_runs_alike() {
	Analyser::Static::Media media;
	media.cartridges.push_back(banked_cartridge());
	const auto reference = run_bios<model>(busy_bios(), media, Total, 1, true);
	const size_t log_end = size_t(reference.ram[2] | (reference.ram[3] << 8)) - 0xe000;
	ASSERT_GE(log_end, 0x100u + 2 * 6) << "frame interrupts logged";
	ASSERT_EQ(reference.frames.size(), RasterCapture::KeptFrames);
	ASSERT_NE(reference.registers[3] & 0xff, 0) << "bank bytes folded into C";
	ASSERT_NE(reference.registers[4] & 0xff, 0) << "video memory folded into E";

	for(const int length : {3, 40, 1'000, 20'000}) {
		SCOPED_TRACE("runs of " + std::to_string(length) + " cycles");
		expect_alike(reference, run_bios<model>(busy_bios(), media, Total, length, false), 2);
	}
}

} // namespace

// The reference is run a cycle at a time with the VDP brought up to date after each.
TEST(MSXTiming, RunsOfAnyLengthDoWhatRunsOfOneCycleDo) {
	{
		SCOPED_TRACE("MSX 1");
		expect_runs_of_any_length_alike<Model::MSX1>(6);
		expect_busy_runs_alike<Model::MSX1>();
	}
	{
		SCOPED_TRACE("MSX 2");
		expect_runs_of_any_length_alike<Model::MSX2>(12);
		expect_busy_runs_alike<Model::MSX2>();
	}
}
