#include "tests/machines/coco/CoCoFixture.hpp"

#include "TemporaryDirectory.hpp"
#include "components/RasterCapture.hpp"
#include "machines/MachineForTarget.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/CoCoDSK.hpp"
#include "storage/tape/formats/CoCoCAS.hpp"

#include <cstdlib>
#include <fstream>
#include <numeric>

namespace {

using namespace CoCoTest;

// Where the test program leaves its results.
constexpr uint16_t KeyResult = 0x0100;      // PIA 0 port A with column 1 strobed, bit 7 masked off
constexpr uint16_t JoystickResult = 0x0101; // first DAC level above joystick 0's horizontal axis
constexpr uint16_t DiskStatus = 0x0102;     // the WD1773's status after the read, taken in the NMI
constexpr uint16_t Done = 0x0103;           // 0x5A once the program has drawn its graphics
constexpr uint16_t Frames = 0x0104;         // field-sync interrupts counted
constexpr uint16_t TapeType = 0x0105;       // the tape block's type and length
constexpr uint16_t TapeLength = 0x0106;
constexpr uint16_t TapeData = 0x0110; // and on: its data and checksum
constexpr uint16_t SectorData = 0x0200;
constexpr uint16_t TextScreen = 0x0400;
constexpr uint16_t GraphicsScreen = 0x0e00;

// The test ROM, in the Colour BASIC slot at 0xA000. In order it: sets up both PIAs and the SAM's text mode,
// writes a message and a row of semigraphics blocks, scans one keyboard column, finds joystick 0's
// horizontal position with the DAC comparator, reads a tape block through the ROM's half-wave routine
// at 0xA75D (which the machine's fast loader answers), reads sector 1 of track 0 with the disk
// interface's halt mode and NMI, waits for 30 field-sync interrupts and then switches to 256 x 192
// graphics and draws stripes.
std::vector<uint8_t> test_rom() {
	Program p(0xa000);
	// clang-format off
	p.label("reset")
	 .bytes({0x10, 0xce, 0x7f, 0x00})    // LDS #$7F00
	// PIA 0: port A all inputs (rows), port B all outputs (columns); CA2 and CB2 low outputs.
	 .bytes({0x7f, 0xff, 0x01})          // CLR $FF01       CRA: DDR selected
	 .bytes({0x7f, 0xff, 0x00})          // CLR $FF00       DDRA = 0
	 .bytes({0x86, 0x34})                // LDA #$34
	 .bytes({0xb7, 0xff, 0x01})          // STA $FF01       CRA: port, CA2 low
	 .bytes({0x7f, 0xff, 0x03})          // CLR $FF03
	 .bytes({0x86, 0xff})                // LDA #$FF
	 .bytes({0xb7, 0xff, 0x02})          // STA $FF02       DDRB = FF
	 .bytes({0x86, 0x35})                // LDA #$35
	 .bytes({0xb7, 0xff, 0x03})          // STA $FF03       CRB: port, CB2 low, field-sync IRQ on
	// PIA 1: DAC bits out, cassette in; port B's top five bits drive the VDG; motor and sound off.
	 .bytes({0x7f, 0xff, 0x21})          // CLR $FF21
	 .bytes({0x86, 0xfc})                // LDA #$FC
	 .bytes({0xb7, 0xff, 0x20})          // STA $FF20       DDRA = FC
	 .bytes({0x86, 0x34})                // LDA #$34
	 .bytes({0xb7, 0xff, 0x21})          // STA $FF21       CA2 low: motor off
	 .bytes({0x7f, 0xff, 0x23})          // CLR $FF23
	 .bytes({0x86, 0xf8})                // LDA #$F8
	 .bytes({0xb7, 0xff, 0x22})          // STA $FF22       DDRB = F8: output 07, text mode
	 .bytes({0x86, 0x34})                // LDA #$34
	 .bytes({0xb7, 0xff, 0x23})          // STA $FF23       CB2 low: sound off
	// SAM: text mode (V = 0), display at 0x0400 (F1).
	 .bytes({0xb7, 0xff, 0xc0})          // STA $FFC0
	 .bytes({0xb7, 0xff, 0xc2})          // STA $FFC2
	 .bytes({0xb7, 0xff, 0xc4})          // STA $FFC4
	 .bytes({0xb7, 0xff, 0xc9})          // STA $FFC9
	// Clear the text screen to spaces.
	 .bytes({0x8e, 0x04, 0x00})          // LDX #$0400
	 .bytes({0x86, 0x60})                // LDA #$60        a space
	.label("clear")
	 .bytes({0xa7, 0x80})                // STA ,X+
	 .bytes({0x8c, 0x06, 0x00})          // CMPX #$0600
	 .branch(0x26, "clear")              // BNE clear
	// The message, on the first row.
	 .absolute({0x10, 0x8e}, "message")  // LDY #message
	 .bytes({0x8e, 0x04, 0x00})          // LDX #$0400
	.label("text")
	 .bytes({0xa6, 0xa0})                // LDA ,Y+
	 .branch(0x27, "semigraphics")       // BEQ semigraphics
	 .bytes({0xa7, 0x80})                // STA ,X+
	 .branch(0x20, "text")               // BRA text
	// Semigraphics blocks 0x80-0x9F across the third row.
	.label("semigraphics")
	 .bytes({0x8e, 0x04, 0x40})          // LDX #$0440
	 .bytes({0xc6, 0x80})                // LDB #$80
	.label("blocks")
	 .bytes({0xe7, 0x80})                // STB ,X+
	 .bytes({0x5c})                      // INCB
	 .bytes({0xc1, 0xa0})                // CMPB #$A0
	 .branch(0x26, "blocks")             // BNE blocks
	// Keyboard: strobe column 1, read the rows.
	 .bytes({0x86, 0xfd})                // LDA #$FD
	 .bytes({0xb7, 0xff, 0x02})          // STA $FF02
	 .bytes({0xb6, 0xff, 0x00})          // LDA $FF00
	 .bytes({0x84, 0x7f})                // ANDA #$7F
	 .bytes({0xb7, 0x01, 0x00})          // STA $0100
	 .bytes({0xb7, 0x04, 0x80})          // STA $0480       and on screen
	 .bytes({0x86, 0xff})                // LDA #$FF
	 .bytes({0xb7, 0xff, 0x02})          // STA $FF02       no strobe
	// Joystick: raise the DAC until the comparator says it is above the axis.
	 .bytes({0x5f})                      // CLRB
	.label("joystick")
	 .bytes({0x1f, 0x98})                // TFR B,A
	 .bytes({0x48, 0x48})                // LSLA; LSLA
	 .bytes({0xb7, 0xff, 0x20})          // STA $FF20
	 .bytes({0xb6, 0xff, 0x00})          // LDA $FF00
	 .branch(0x2a, "joystick_done")      // BPL joystick_done
	 .bytes({0x5c})                      // INCB
	 .bytes({0xc1, 0x40})                // CMPB #64
	 .branch(0x26, "joystick")           // BNE joystick
	.label("joystick_done")
	 .bytes({0xf7, 0x01, 0x01})          // STB $0101
	 .bytes({0xf7, 0x04, 0x81})          // STB $0481
	// Tape: motor on, look for the sync byte within 4000 bits, then read type, length and data.
	 .bytes({0x86, 0x3c})                // LDA #$3C
	 .bytes({0xb7, 0xff, 0x21})          // STA $FF21       CA2 high: motor on
	 .bytes({0x0f, 0x84})                // CLR <$84        the level awaited: high first, so that
	 .bytes({0x03, 0x84})                // COM <$84        half-waves pair into whole cycles
	 .bytes({0x10, 0x8e, 0x0f, 0xa0})    // LDY #4000
	.label("sync")
	 .absolute({0xbd}, "bit")            // JSR bit
	 .bytes({0x56})                      // RORB
	 .bytes({0xc1, 0x3c})                // CMPB #$3C
	 .branch(0x27, "synced")             // BEQ synced
	 .bytes({0x31, 0x3f})                // LEAY -1,Y
	 .branch(0x26, "sync")               // BNE sync
	 .absolute({0x7e}, "tape_done")      // JMP tape_done
	.label("synced")
	 .absolute({0xbd}, "byte")           // JSR byte
	 .bytes({0xf7, 0x01, 0x05})          // STB $0105       type
	 .absolute({0xbd}, "byte")           // JSR byte
	 .bytes({0xf7, 0x01, 0x06})          // STB $0106       length
	 .bytes({0x5c})                      // INCB            and the checksum
	 .bytes({0x8e, 0x01, 0x10})          // LDX #$0110
	.label("data")
	 .bytes({0x34, 0x04})                // PSHS B
	 .absolute({0xbd}, "byte")           // JSR byte
	 .bytes({0xe7, 0x80})                // STB ,X+
	 .bytes({0x35, 0x04})                // PULS B
	 .bytes({0x5a})                      // DECB
	 .branch(0x26, "data")               // BNE data
	.label("tape_done")
	 .bytes({0x86, 0x34})                // LDA #$34
	 .bytes({0xb7, 0xff, 0x21})          // STA $FF21       motor off
	// Disk: drive 0, motor on, double density; read sector 1 of track 0 in halt mode.
	 .bytes({0xb6, 0xff, 0x48})          // LDA $FF48       status, as a driver reads it first
	 .bytes({0x86, 0x29})                // LDA #$29
	 .bytes({0xb7, 0xff, 0x40})          // STA $FF40
	 .bytes({0x8e, 0xda, 0x00})          // LDX #$DA00      half a second for the drive to be ready
	.label("spin_up")
	 .bytes({0x30, 0x1f})                // LEAX -1,X
	 .branch(0x26, "spin_up")            // BNE spin_up
	 .bytes({0x7f, 0xff, 0x49})          // CLR $FF49       track 0
	 .bytes({0x86, 0x01})                // LDA #1
	 .bytes({0xb7, 0xff, 0x4a})          // STA $FF4A       sector 1
	 .bytes({0x8e, 0x02, 0x00})          // LDX #$0200
	 .bytes({0x86, 0x80})                // LDA #$80
	 .bytes({0xb7, 0xff, 0x48})          // STA $FF48       read sector
	 .bytes({0x86, 0xa9})                // LDA #$A9
	 .bytes({0xb7, 0xff, 0x40})          // STA $FF40       halt mode
	.label("sector")
	 .bytes({0xb6, 0xff, 0x4b})          // LDA $FF4B
	 .bytes({0xa7, 0x80})                // STA ,X+
	 .branch(0x20, "sector")             // BRA sector
	.label("after_disk")
	 .bytes({0x7f, 0x01, 0x04})          // CLR $0104
	 .bytes({0x1c, 0xef})                // ANDCC #$EF      IRQs on
	.label("wait")
	 .bytes({0xb6, 0x01, 0x04})          // LDA $0104
	 .bytes({0x81, 0x1e})                // CMPA #30
	 .branch(0x25, "wait")               // BLO wait
	 .bytes({0x1a, 0x10})                // ORCC #$10
	// Graphics: SAM mode 6 at 0x0E00, VDG 256 x 192 two colours, diagonal stripes.
	 .bytes({0xb7, 0xff, 0xc5})          // STA $FFC5       V2
	 .bytes({0xb7, 0xff, 0xc3})          // STA $FFC3       V1
	 .bytes({0xb7, 0xff, 0xc7})          // STA $FFC7       F0
	 .bytes({0xb7, 0xff, 0xcb})          // STA $FFCB       F2
	 .bytes({0x86, 0xf0})                // LDA #$F0
	 .bytes({0xb7, 0xff, 0x22})          // STA $FF22       A/G, mode 7
	 .bytes({0x8e, 0x0e, 0x00})          // LDX #$0E00
	 .bytes({0xc6, 0x01})                // LDB #$01
	.label("stripes")
	 .bytes({0xe7, 0x80})                // STB ,X+
	 .bytes({0x1f, 0x10})                // TFR X,D
	 .bytes({0xc4, 0x1f})                // ANDB #$1F       at the start of each row
	 .branch(0x26, "same_row")           // BNE same_row
	 .bytes({0x1f, 0x10})                // TFR X,D
	 .bytes({0x54, 0x54, 0x54, 0x54, 0x54}) // LSRB x5: the row number
	 .bytes({0xc4, 0x07})                // ANDB #7
	 .bytes({0x86, 0x80})                // LDA #$80
	.label("shift")
	 .bytes({0x5d})                      // TSTB
	 .branch(0x27, "shifted")            // BEQ shifted
	 .bytes({0x44})                      // LSRA
	 .bytes({0x5a})                      // DECB
	 .branch(0x20, "shift")              // BRA shift
	.label("shifted")
	 .bytes({0x1f, 0x89})                // TFR A,B
	 .branch(0x20, "next")               // BRA next
	.label("same_row")
	 .bytes({0xe6, 0x1f})                // LDB -1,X        the same byte along the row
	.label("next")
	 .bytes({0x8c, 0x26, 0x00})          // CMPX #$2600
	 .branch(0x26, "stripes")            // BNE stripes
	 .bytes({0x86, 0x5a})                // LDA #$5A
	 .bytes({0xb7, 0x01, 0x03})          // STA $0103
	.label("forever")
	 .branch(0x20, "forever")            // BRA forever

	// A byte from the tape, least significant bit first, into B.
	.label("byte")
	 .bytes({0x86, 0x08})                // LDA #8
	.label("byte_loop")
	 .bytes({0x34, 0x02})                // PSHS A
	 .branch(0x8d, "bit")                // BSR bit
	 .bytes({0x56})                      // RORB
	 .bytes({0x35, 0x02})                // PULS A
	 .bytes({0x4a})                      // DECA
	 .branch(0x26, "byte_loop")          // BNE byte_loop
	 .bytes({0x39})                      // RTS
	// A bit: one cycle of 2400 Hz (1) or 1200 Hz (0), as two half-waves. Carry set for a 1.
	// The tape keeps moving while the program works, so the first half-wave may have begun before it
	// is measured; the whole cycle tells the two frequencies apart with room to spare.
	.label("bit")
	 .branch(0x8d, "half")               // BSR half
	 .bytes({0x97, 0x85})                // STA <$85
	 .branch(0x8d, "half")               // BSR half
	 .bytes({0x9b, 0x85})                // ADDA <$85
	 .bytes({0x81, 0x13})                // CMPA #19        carry set when short
	 .bytes({0x39})                      // RTS
	// A half-wave: the ROM's routine measures to the end of the next one at the awaited level.
	.label("half")
	 .bytes({0xbd, 0xa7, 0x5d})          // JSR $A75D
	 .bytes({0x03, 0x84})                // COM <$84        the other level next
	 .bytes({0x96, 0x83})                // LDA <$83
	 .bytes({0x39})                      // RTS

	// The field-sync interrupt counts frames.
	.label("irq")
	 .bytes({0xb6, 0xff, 0x02})          // LDA $FF02       clears the flag
	 .bytes({0x7c, 0x01, 0x04})          // INC $0104
	 .bytes({0x3b})                      // RTI
	// The disk interface's NMI ends the read: keep the status, drop the interrupted frame, go on.
	.label("nmi")
	 .bytes({0xb6, 0xff, 0x48})          // LDA $FF48
	 .bytes({0xb7, 0x01, 0x02})          // STA $0102
	 .bytes({0x32, 0x6c})                // LEAS 12,S
	 .absolute({0x7e}, "after_disk")     // JMP after_disk
	.label("message")
	 .bytes({'V', 'Y', 'B', 'R', 'M', 0x60, 'C', 'O', 'C', 'O', 0x00});
	// clang-format on

	std::vector<uint8_t> image = p.image(0x2000, {{0xbffe, "reset"}, {0xbff8, "irq"}, {0xbffc, "nmi"}});
	// The ROM's half-wave routine, as far as this program needs it to exist: the fast loader answers it.
	EXPECT_LT(p.here(), 0xa75d);
	image[0x075d] = 0x39; // RTS
	return image;
}

} // namespace

namespace {

// A single-sided 35-track disk whose every byte says where it is.
std::vector<uint8_t> disk_bytes() {
	std::vector<uint8_t> bytes(35 * 18 * 256);
	for(size_t index = 0; index < bytes.size(); index++)
		bytes[index] = uint8_t((index / 256) * 7 + (index & 0xff));
	return bytes;
}

// A cassette file: leader, one data block, leader.
std::vector<uint8_t> cas_bytes(const std::vector<uint8_t> &data) {
	std::vector<uint8_t> bytes(128, 0x55);
	bytes.push_back(0x3c);
	const uint8_t type = 0x01, length = uint8_t(data.size());
	bytes.push_back(type);
	bytes.push_back(length);
	bytes.insert(bytes.end(), data.begin(), data.end());
	bytes.push_back(uint8_t(std::accumulate(data.begin(), data.end(), type + length)));
	bytes.insert(bytes.end(), 2, 0x55);
	return bytes;
}

const std::vector<uint8_t> tape_data = {'C', 'A', 'S', 0x00, 0xff, 0x12, 0x80, 0x7f};

template <bool is_dragon, bool has_disk_drive> struct Rig {
	TemporaryDirectory folder;
	std::unique_ptr<Tandy::CoCo::ConcreteMachine<is_dragon, has_disk_drive>> machine;
	RasterCapture capture;

	explicit Rig(const std::vector<uint8_t> &cas = cas_bytes(tape_data)) {
		Memory::seed_random(1);
		Target target;
		target.model = is_dragon ? Target::Model::Dragon : Target::Model::TandyCoCo;
		target.memory_size = Target::MemorySize::ThirtyTwoKB;
		target.has_disk_drive = has_disk_drive;
		if(!cas.empty()) {
			target.media.tapes.push_back(
			    std::make_shared<Storage::Tape::CoCoCAS>(folder.write("test.cas", cas).string()));
		}
		target.media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::CoCoDSK>>(
		    folder.write("test.dsk", disk_bytes()).string()));
		machine =
		    std::make_unique<Tandy::CoCo::ConcreteMachine<is_dragon, has_disk_drive>>(target, fetcher_for(test_rom()));
		machine->set_scan_target(&capture);
	}

	void run_for(double seconds) {
		machine->run_for_cycles(Cycles(int64_t(seconds * 1'789'772.5)));
		machine->flush_output(MachineTypes::TimedMachine::Output::Video);
	}
	uint8_t peek(uint16_t address) { return machine->peek(address); }
};

// Hashes each run of `height` rows of the picture into one value, so a screen is a short table.
std::vector<uint32_t> row_checksums(const std::vector<std::vector<uint32_t>> &area, size_t height) {
	std::vector<uint32_t> sums;
	for(size_t top = 0; top + height <= area.size(); top += height) {
		uint32_t hash = 2166136261u;
		for(size_t y = top; y < top + height; y++) {
			for(const uint32_t value : area[y])
				hash = (hash ^ value) * 16777619u;
		}
		sums.push_back(hash);
	}
	return sums;
}

TEST(CoCoProgram, TestROMDrawsScansReadsTapeAndDiskAndSwitchesToGraphics) {
	Rig<false, true> rig;
	rig.machine->set_key_state(Tandy::CoCo::Keyboard::key(1, 0), true); // 'A'
	rig.machine->get_joysticks()[0]->set_input_value(Inputs::Joystick::Input(Inputs::Joystick::Input::Horizontal),
	                                                 0.5f);

	rig.run_for(0.25);
	EXPECT_EQ(rig.peek(KeyResult), 0x7e) << "column 1 strobed: row 0 (A) down";
	EXPECT_EQ(rig.peek(JoystickResult), 32) << "axis 31: the comparator flips at DAC level 32";
	EXPECT_EQ(rig.peek(TapeType), 0x01);
	ASSERT_EQ(rig.peek(TapeLength), tape_data.size());
	for(size_t index = 0; index < tape_data.size(); index++)
		EXPECT_EQ(rig.peek(uint16_t(TapeData + index)), tape_data[index]) << index;

	const auto text = rig.capture.data_area();
	ASSERT_EQ(text.size(), 192u);
	ASSERT_EQ(text[0].size(), 256u);
	// Per character row: the message, blank, the semigraphics blocks, blank, the two results ('>' for
	// 0x7E and an inverse space for 32), then blank rows.
	const uint32_t blank = 0x2ee9cdc5;
	const std::vector<uint32_t> expected = {0xb619c285, blank, 0xd95fc1c5, blank, 0xde360a0d, blank, blank, blank,
	                                        blank,      blank, blank,      blank, blank,      blank, blank, blank};
	EXPECT_EQ(row_checksums(text, 12), expected) << [&] {
		std::string picture;
		for(const auto &line : RasterCapture::as_text(text, {{0x106010, '.'}, {0x28e028, '#'}}, 256, 60))
			picture += line + "\n";
		return picture;
	}();

	rig.run_for(1.5);
	EXPECT_EQ(rig.peek(Done), 0x5a);
	EXPECT_EQ(rig.peek(DiskStatus) & 0x1c, 0) << "no record-not-found, CRC or lost-data error";
	const auto disk = disk_bytes();
	for(uint16_t index = 0; index < 256; index++)
		ASSERT_EQ(rig.peek(uint16_t(SectorData + index)), disk[index]) << index;

	// Graphics: each line's bytes are one bit, moving right a pixel a line; the first line is 0x01s.
	const auto graphics = rig.capture.data_area();
	ASSERT_EQ(graphics.size(), 192u);
	for(size_t y = 0; y < 192; y++) {
		for(size_t x = 0; x < 256; x++) {
			const bool lit = y ? (x & 7) == (y & 7) : (x & 7) == 7;
			ASSERT_EQ(graphics[y][x], lit ? 0x28e028u : 0x106010u) << x << ", " << y;
		}
	}
}

} // namespace

namespace {

// The whole display path, as a host has it: the machine made by the factory, drawn by the software
// renderer. The stripes fill the middle of the picture, one lit pixel in eight, inside a green border.
TEST(CoCoProgram, TheFactoryMadeMachineDrawsThroughTheRenderer) {
	// VYBRM_COCO_FILES names a folder to leave the ROMs and disk in, for running the program through
	// the host harness: --core brm_coco --system-dir FOLDER --option has_disk_drive=true
	// --media fdd0=FOLDER/test.dsk --png FILE.
	if(const char *const files = std::getenv("VYBRM_COCO_FILES")) {
		const auto save = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
			std::ofstream(std::string(files) + "/" + name, std::ios::binary)
			    .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
		};
		save("Color Basic v1.1 (1980) (Tandy).rom", test_rom());
		save("extbas11.rom", std::vector<uint8_t>(8192, 0xff));
		save("disk11.rom", std::vector<uint8_t>(8192, 0xff));
		save("test.dsk", disk_bytes());
	}

	// With no disk the read would wait for index holes that never come, holding the processor, as
	// real hardware does.
	TemporaryDirectory folder;
	Target target;
	target.has_disk_drive = true;
	target.media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::CoCoDSK>>(
	    folder.write("test.dsk", disk_bytes()).string()));
	Machine::Error error = Machine::Error::None;
	auto machine = Machine::create_for_target(&target, fetcher_for(test_rom()), &error);
	ASSERT_EQ(error, Machine::Error::None);
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 480, 1.0f, 1.0f);
	machine->scan_producer()->set_scan_target(renderer->scan_target());
	machine->scan_producer()->set_display_type(Outputs::Display::DisplayType::RGB);

	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 0.0;
	for(int frame = 0; frame < 120; frame++) {
		machine->timed_machine()->run_for(1.0 / 60.0);
		machine->timed_machine()->flush_output(MachineTypes::TimedMachine::Output::Video);
		renderer->render_frame(rgba, &width, &height, &aspect);
	}
	machine->scan_producer()->set_scan_target(nullptr);
	ASSERT_GT(width, 0);
	ASSERT_EQ(rgba.size(), size_t(width) * size_t(height) * 4);

	// Along the middle line: both greens of the stripes, the bright one far less often. (RGB output: the
	// composite decoder would blend one-pixel stripes into artefact colours.)
	const int y = height / 2;
	int bright = 0, dark = 0;
	for(int x = width / 4; x < width * 3 / 4; x++) {
		const uint8_t *const pixel = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
		if(pixel[1] > 0xd0 && pixel[0] < 0x90) {
			++bright;
		} else if(pixel[1] > 0x80 && pixel[1] < 0xc0 && pixel[0] < 0x60) {
			++dark;
		}
	}
	EXPECT_GT(bright, 0);
	EXPECT_GT(dark, bright * 2);
}

} // namespace
