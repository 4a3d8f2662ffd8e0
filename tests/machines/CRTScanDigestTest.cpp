// Everything the CRT hands its scan target, for real machines' output, against digests recorded from it: every
// modal record, scan (both end points and the line's burst amplitude), sample count and the samples themselves,
// retrace announcement and submission, in order. The CRT's stepping is the same for every machine, so any change
// to how it cuts a span, places an end point or keeps the colour phase shows here as a changed digest, whichever
// machine's mix of syncs, blanks, bursts, levels and data reaches the case that changed.

#include "analyser/static/amstradcpc/Target.hpp"
#include "analyser/static/atari2600/Target.hpp"
#include "analyser/static/msx/Cartridge.hpp"
#include "analyser/static/msx/Target.hpp"
#include "analyser/static/zxspectrum/Target.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "machines/amiga/Chipset.hpp"
#include "machines/amstradcpc/AmstradCPC.hpp"
#include "machines/atari2600/Atari2600.hpp"
#include "machines/msx/MSX.hpp"
#include "machines/zxspectrum/ZXSpectrum.hpp"
#include "outputs/display/ScanTarget.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "tests/TestInputs.hpp"
#include "utility/MemoryFill.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Folds everything it is told into one 64-bit digest (FNV-1a over 64-bit words).
class DigestScanTarget : public Outputs::Display::ScanTarget {
public:
	explicit DigestScanTarget(bool levelled) : levelled_(levelled) {}

	uint64_t digest = 0xcbf2'9ce4'8422'2325;
	int scans = 0, announcements = 0;

	void set_modals(Modals m) override {
		mix(1);
		mix(uint64_t(m.input_data_type));
		mix(std::bit_cast<uint32_t>(m.unit_phase_offset));
		mix(uint64_t(m.display_type));
		mix(uint64_t(m.composite_colour_space));
		mix(uint64_t(uint32_t(m.cycles_per_line)));
		mix(uint64_t(uint32_t(m.clocks_per_pixel_divisor)));
		mix(uint64_t(uint32_t(m.colour_cycle_numerator)));
		mix(uint64_t(uint32_t(m.colour_cycle_denominator)));
		mix(uint64_t(uint32_t(m.expected_vertical_lines)));
		for(const float f : {m.visible_area.x, m.visible_area.y, m.visible_area.width, m.visible_area.height,
		                     m.intended_gamma, m.brightness, m.aspect_ratio})
			mix(std::bit_cast<uint32_t>(f));
		mix(uint64_t(m.output_scale_x) << 16 | m.output_scale_y);
		sample_size_ = Outputs::Display::size_for_data_type(m.input_data_type);
	}
	Scan *begin_scan() override {
		scan_ = Scan{};
		return &scan_;
	}
	void end_scan() override {
		++scans;
		mix(2);
		mix_point(scan_.end_points[0]);
		mix_point(scan_.end_points[1]);
		mix(scan_.composite_amplitude);
	}
	uint8_t *begin_data(size_t required, size_t) override {
		if(buffer_.size() < required * 4) buffer_.resize(required * 4);
		return buffer_.data();
	}
	void end_data(size_t length) override {
		mix(3);
		mix(length);
		const size_t bytes = std::min(length * sample_size_, buffer_.size());
		for(size_t index = 0; index < bytes; index++)
			mix(buffer_[index]);
	}
	void abandon_output() override { mix(4); }
	void submit() override { mix(5); }
	void announce(Event event, bool is_visible, const Scan::EndPoint &location, uint8_t amplitude) override {
		++announcements;
		mix(6);
		mix(uint64_t(event) << 8 | uint64_t(is_visible));
		mix_point(location);
		mix(amplitude);
	}
	void report_preferences(Delegate &delegate) override {
		Preferences preferences;
		preferences.levelled_scans_a = preferences.levelled_scans_b = levelled_;
		delegate.receive_preferences(preferences);
	}

private:
	void mix(uint64_t value) { digest = (digest ^ value) * 0x100'0000'01b3; }
	void mix_point(const Scan::EndPoint &point) {
		mix(uint64_t(point.x) | uint64_t(point.y) << 16 | uint64_t(point.data_offset) << 32 |
		    uint64_t(uint16_t(point.composite_angle)) << 48);
		mix(point.cycles_since_end_of_horizontal_retrace);
	}

	bool levelled_;
	size_t sample_size_ = 1;
	Scan scan_{};
	std::vector<uint8_t> buffer_ = std::vector<uint8_t>(4096 * 4);
};

std::vector<uint8_t> file_bytes(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A machine from its family's factory, its video into `target`, run for `seconds` a frame at a time.
template <typename MachineT>
void run_machine(MachineT &machine, Outputs::Display::ScanTarget &target, double seconds, double frame,
                 std::optional<Outputs::Display::DisplayType> display = std::nullopt) {
	auto &producer = dynamic_cast<MachineTypes::ScanProducer &>(machine);
	auto &timed = dynamic_cast<MachineTypes::TimedMachine &>(machine);
	producer.set_scan_target(&target);
	if(display) producer.set_display_type(*display);
	for(double emulated = 0.0; emulated < seconds; emulated += frame) {
		timed.run_for(frame);
		timed.flush_output(MachineTypes::TimedMachine::Output::Video);
	}
	producer.set_scan_target(nullptr);
}

const std::filesystem::path testdata = VYBRM_TESTDATA;

// Each workload returns false when an input it needs is missing.
using Workload = std::function<bool(Outputs::Display::ScanTarget &)>;

// A 48K starting up: its memory test's border, then the copyright screen. PAL.
bool spectrum(Outputs::Display::ScanTarget &target) {
	const auto rom = file_bytes(testdata / "roms/ZXSpectrum/48.rom");
	if(rom.empty()) return false;
	Analyser::Static::ZXSpectrum::Target machine_target;
	machine_target.model = Analyser::Static::ZXSpectrum::Target::Model::FortyEightK;
	auto machine = Sinclair::ZXSpectrum::Machine::create(&machine_target, [&](const ROM::Request &) {
		return ROM::Map{{ROM::Name::Spectrum48k, rom}};
	});
	run_machine(*machine, target, 0.3, 0.02);
	return true;
}

// A 6128 starting up to BASIC: the CRTC's syncs and the gate array's border and pixel runs.
bool cpc(Outputs::Display::ScanTarget &target) {
	const std::pair<ROM::Name, const char *> files[] = {
	    {ROM::Name::AMSDOS, "amsdos.rom"},
	    {ROM::Name::CPC6128Firmware, "os6128.rom"},
	    {ROM::Name::CPC6128BASIC, "basic6128.rom"},
	};
	ROM::Map roms;
	for(const auto &[name, file] : files) {
		roms[name] = file_bytes(testdata / "roms/AmstradCPC" / file);
		if(roms[name].empty()) return false;
	}
	Analyser::Static::AmstradCPC::Target machine_target;
	machine_target.model = Analyser::Static::AmstradCPC::Target::Model::CPC6128;
	auto machine = AmstradCPC::Machine::create(&machine_target, [&](const ROM::Request &) { return roms; });
	run_machine(*machine, target, 0.6, 0.02);
	return true;
}

// An MSX 2 starting C-BIOS, shown as composite: NTSC timing and the colour burst's phase into every end point.
bool msx(Outputs::Display::ScanTarget &target) {
	const auto folder = testdata / "msx-cbios";
	const auto bios = file_bytes(folder / "cbios_main_msx2.rom"), sub = file_bytes(folder / "cbios_sub.rom");
	if(bios.empty() || sub.empty()) return false;
	Analyser::Static::MSX::Target machine_target;
	machine_target.model = Analyser::Static::MSX::Target::Model::MSX2;
	auto machine = MSX::Machine::create(&machine_target, [&](const ROM::Request &) {
		return ROM::Map{{ROM::Name::MSX2GenericBIOS, bios}, {ROM::Name::MSX2Extension, sub}};
	});
	run_machine(*machine, target, 0.3, 1.0 / 60.0, Outputs::Display::DisplayType::CompositeColour);
	return true;
}

// An MSX 2 on C-BIOS starting a Konami SCC cartridge that loops writing video memory and its bank register,
// the frame interrupt running: a VRAM write every 72 cycles, each landing in the VDP's memory schedule.
bool msx_busy(Outputs::Display::ScanTarget &target) {
	const auto folder = testdata / "msx-cbios";
	const auto bios = file_bytes(folder / "cbios_main_msx2.rom"), sub = file_bytes(folder / "cbios_sub.rom");
	if(bios.empty() || sub.empty()) return false;
	// ld a,(0e000h) / inc a / ld (0e000h),a / out (98h),a / ld (9000h),a / jr back, started from 0x4010.
	std::vector<uint8_t> image(128 * 1024, 0x00);
	const uint8_t program[] = {'A', 'B',  0x10, 0x40, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
	                           0,   0x3a, 0x00, 0xe0, 0x3c, 0x32, 0x00, 0xe0, 0xd3, 0x98, 0x32, 0x00, 0x90, 0x18, 0xf2};
	std::copy(std::begin(program), std::end(program), image.begin());
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0x4000, 0x4000 + int64_t(image.size()), image);
	Analyser::Static::MSX::Target machine_target;
	machine_target.model = Analyser::Static::MSX::Target::Model::MSX2;
	machine_target.media.cartridges.push_back(std::make_shared<Analyser::Static::MSX::Cartridge>(
	    segments, Analyser::Static::MSX::Cartridge::Type::KonamiWithSCC));
	auto machine = MSX::Machine::create(&machine_target, [&](const ROM::Request &) {
		return ROM::Map{{ROM::Name::MSX2GenericBIOS, bios}, {ROM::Name::MSX2Extension, sub}};
	});
	run_machine(*machine, target, 3.0, 1.0 / 60.0);
	return true;
}

// The 2600's busy test cartridge: a picture whose every line the program times itself, syncs included. NTSC.
bool atari2600(Outputs::Display::ScanTarget &target) {
#ifdef VYBRM_ATARI2600_CARTS
	const auto image = file_bytes(std::filesystem::path(VYBRM_ATARI2600_CARTS) / "busy.bin");
#else
	const std::vector<uint8_t> image;
#endif
	if(image.empty()) return false;
	Analyser::Static::Atari2600::Target machine_target;
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0, int64_t(image.size()), image);
	machine_target.media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments)));
	auto machine = Atari2600::Machine::create(&machine_target, {});
	run_machine(*machine, target, 0.3, 1.0 / 60.0);
	return true;
}

// The Amiga's chipset on its own, interlaced: two fields of different lengths, four planes, a Copper list
// changing the background every line, a sprite.
bool amiga_interlaced(Outputs::Display::ScanTarget &target) {
	std::vector<uint16_t> ram(256 * 1024);
	for(size_t index = 0; index < ram.size(); index++)
		ram[index] = uint16_t(index * 0x9e37 + (index >> 7));
	Amiga::Chipset chipset(ram.data(), ram.size());
	chipset.set_scan_target(&target);
	const auto write = [&](uint16_t reg, uint16_t value) { chipset.write(reg, value); };
	const auto pointer = [&](uint16_t reg, uint32_t address) {
		write(reg, uint16_t(address >> 16));
		write(uint16_t(reg + 2), uint16_t(address));
	};

	constexpr uint32_t copper_list = 0x1000, sprite = 0x8000, planes = 0x10000;
	std::vector<uint16_t> list;
	for(int line = 0x2c; line < 0x12c; line++) {
		list.insert(list.end(), {uint16_t(((line & 0xff) << 8) | 0x07), 0xfffe, 0x0180, uint16_t(line * 0x111)});
		if(line == 0xff) list.insert(list.end(), {0xffdf, 0xfffe});
	}
	list.insert(list.end(), {0xffff, 0xfffe});
	for(size_t index = 0; index < list.size(); index++)
		ram[copper_list / 2 + index] = list[index];
	pointer(0x080, copper_list);
	ram[sprite / 2] = 0x3040;
	ram[sprite / 2 + 1] = 0xf800;
	ram[sprite / 2 + 2 + 200 * 2] = ram[sprite / 2 + 3 + 200 * 2] = 0;
	for(int colour = 0; colour < 32; colour++)
		write(uint16_t(0x180 + 2 * colour), uint16_t(colour * 0x137));
	write(0x08e, 0x2c81); // DIWSTRT
	write(0x090, 0x2cc1); // DIWSTOP
	write(0x092, 0x0038); // DDFSTRT
	write(0x094, 0x00d0); // DDFSTOP
	write(0x100, 0x4204); // BPLCON0: four planes, interlaced
	write(0x102, 0x0021); // BPLCON1
	write(0x096, 0x83a0); // DMACON: DMAEN, BPLEN, COPEN, SPREN

	for(int field = 0; field < 8; field++) {
		for(int plane = 0; plane < 4; plane++)
			pointer(uint16_t(0x0e0 + 4 * plane), planes + uint32_t(plane) * 40 * 256);
		pointer(0x120, sprite);
		chipset.run_for(HalfCycles(908 * Amiga::Chipset::ShortFrameHeight));
	}
	chipset.set_scan_target(nullptr);
	return true;
}

} // namespace

TEST(CRTScanDigest, MachinesHandTheirScanTargetsWhatWasRecorded) {
	struct Case {
		const char *name;
		Workload run;
		bool levelled;
		uint64_t digest;
	};
	const Case cases[] = {
	    {"48K", spectrum, false, 0x69e6'97b9'0f4b'e5bf},
	    {"CPC 6128", cpc, true, 0x64c8'e7a1'c67a'a7c6},
	    {"MSX 2, composite", msx, true, 0x7e90'e687'e1cc'abb5},
	    {"MSX 2, busy cartridge", msx_busy, true, 0xf283'2b1d'8c1b'9e07},
	    {"2600", atari2600, false, 0x3b85'cdfb'86e8'8c1f},
	    {"Amiga chipset, interlaced", amiga_interlaced, true, 0xeef4'0480'dbb3'85cc},
	    {"Amiga chipset, interlaced, unlevelled", amiga_interlaced, false, 0x97c2'01f6'5f47'85cc},
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Power-on RAM comes from the process's random sequence, and the 48K shows it until its memory
		// test has cleared the screen: each case starts the sequence afresh, whatever ran before it.
		Memory::seed_random(1);
		DigestScanTarget target(c.levelled);
		if(!c.run(target)) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "missing an input of " << c.name;
		EXPECT_GT(target.scans, 1000);
		EXPECT_EQ(target.digest, c.digest) << std::hex << target.digest << " after " << std::dec << target.scans
		                                   << " scans and " << target.announcements << " announcements";
	}
}
