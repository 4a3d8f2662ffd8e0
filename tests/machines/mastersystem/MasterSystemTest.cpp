// The SG-1000, Master System and Master System II: the Sega and Codemasters mappers, the BIOS and the
// memory-control port, the I/O port decoding by model, the joypads and the TH lines, checked cycle by
// cycle; then test cartridges that draw in mode 4 with a line interrupt moving the scroll, count pause
// presses, page banks and sound. The audio worker starts a thread.

#include "machines/mastersystem/ConcreteMachine.hpp"

#include "machines/MachineForTarget.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"
#include "tests/machines/TwoScanTargets.hpp"
#include "tests/machines/cartridges/CartridgeFixture.hpp"
#include "utility/Log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace CartridgeTest;
using Sega::MasterSystem::ConcreteMachine;
using Target = Analyser::Static::Sega::Target;
using Model = Target::Model;
using Region = Target::Region;
using Scheme = Target::PagingScheme;

namespace {

// Every 16 KB page filled with its own number.
std::vector<uint8_t> paged_image(size_t size) {
	std::vector<uint8_t> image(size);
	for(size_t c = 0; c < size; ++c)
		image[c] = uint8_t(c / 0x4000);
	return image;
}

const ROMMachine::ROMFetcher no_bios = [](const ROM::Request &) { return ROM::Map{}; };

// A BIOS of 0xB1 everywhere, offered under both names.
const ROMMachine::ROMFetcher a_bios = [](const ROM::Request &) {
	ROM::Map map;
	map[ROM::Name::MasterSystemWesternBIOS] = std::vector<uint8_t>(8192, 0xb1);
	map[ROM::Name::MasterSystemJapaneseBIOS] = std::vector<uint8_t>(8192, 0xb1);
	return map;
};

template <Model model>
std::unique_ptr<ConcreteMachine<model>> make_machine(const std::vector<uint8_t> &cartridge,
                                                     const ROMMachine::ROMFetcher &fetcher = no_bios,
                                                     Region region = Region::USA, Scheme scheme = Scheme::Sega) {
	Target target;
	target.model = model;
	target.region = region;
	target.paging_scheme = scheme;
	if(!cartridge.empty()) target.media = media_holding(cartridge);
	return std::make_unique<ConcreteMachine<model>>(target, fetcher);
}

} // namespace

TEST(MasterSystemMapper, SegaScheme) {
	auto machine = make_machine<Model::MasterSystem>(paged_image(0x40000));
	EXPECT_EQ(read(*machine, 0x0000), 0);
	EXPECT_EQ(read(*machine, 0x4000), 1);
	EXPECT_EQ(read(*machine, 0x8000), 2);

	write(*machine, 0xfffe, 5);
	EXPECT_EQ(read(*machine, 0x4000), 5);
	EXPECT_EQ(read(*machine, 0x7fff), 5);

	// The first 1 KB stays on the image's start, for the interrupt vectors.
	write(*machine, 0xfffd, 3);
	EXPECT_EQ(read(*machine, 0x03ff), 0);
	EXPECT_EQ(read(*machine, 0x0400), 3);

	// Pages wrap by the image's size.
	write(*machine, 0xffff, 16);
	EXPECT_EQ(read(*machine, 0x8000), 0);
	write(*machine, 0xffff, 17);
	EXPECT_EQ(read(*machine, 0x8000), 1);

	// Cartridge RAM, two banks, over 0x8000-0xBFFF; the register's byte lands in system RAM too.
	write(*machine, 0xfffc, 0x08);
	write(*machine, 0x8000, 0x11);
	write(*machine, 0xfffc, 0x0c);
	write(*machine, 0x8000, 0x22);
	EXPECT_EQ(read(*machine, 0x8000), 0x22);
	write(*machine, 0xfffc, 0x08);
	EXPECT_EQ(read(*machine, 0x8000), 0x11);
	write(*machine, 0xfffc, 0x00);
	EXPECT_EQ(read(*machine, 0x8000), 1);
	EXPECT_EQ(read(*machine, 0xdffc), 0x00);
	EXPECT_EQ(read(*machine, 0xdfff), 17);
}

TEST(MasterSystemMapper, SmallAndRaggedImages) {
	// 32 KB: nothing to page, 0xFF beyond; writes to the page registers only reach RAM.
	auto small = make_machine<Model::MasterSystem>(paged_image(0x8000));
	write(*small, 0xfffe, 0);
	EXPECT_EQ(read(*small, 0x4000), 1);
	EXPECT_EQ(read(*small, 0x8000), 0xff);
	EXPECT_EQ(read(*small, 0xdffe), 0);

	// An image that ends part-way through a page: the page reads the image's bytes, then 0xFF, never
	// beyond.
	auto ragged = make_machine<Model::MasterSystem>(paged_image(0xc000 + 0x123));
	write(*ragged, 0xffff, 3);
	EXPECT_EQ(read(*ragged, 0x8000), 3);
	EXPECT_EQ(read(*ragged, 0x8122), 3);
	EXPECT_EQ(read(*ragged, 0x8123), 0xff);
	EXPECT_EQ(read(*ragged, 0xbfff), 0xff);
	write(*ragged, 0xffff, 4);
	EXPECT_EQ(read(*ragged, 0x8000), 0);
	write(*ragged, 0xffff, 255);
	EXPECT_EQ(read(*ragged, 0x8000), 3); // 255 × 16 KB modulo 64 KB.
}

TEST(MasterSystemMapper, CodemastersScheme) {
	auto machine = make_machine<Model::MasterSystem>(paged_image(0x40000), no_bios, Region::USA, Scheme::Codemasters);
	EXPECT_EQ(read(*machine, 0x8000), 0);
	write(*machine, 0x8000, 6);
	EXPECT_EQ(read(*machine, 0x8000), 6);
	write(*machine, 0x0000, 2);
	EXPECT_EQ(read(*machine, 0x0000), 2);
	write(*machine, 0x4000, 7);
	EXPECT_EQ(read(*machine, 0x4000), 7);
	write(*machine, 0xfffc, 0x08);
	EXPECT_EQ(read(*machine, 0x8000), 6);
	EXPECT_EQ(read(*machine, 0xfffc), 0x08);
}

TEST(MasterSystemBIOS, MappedUntilTheProgramSwitchesItOut) {
	for(const Region region : {Region::USA, Region::Europe, Region::Brazil, Region::Japan}) {
		auto machine = make_machine<Model::MasterSystem>(paged_image(0x20000), a_bios, region);
		EXPECT_TRUE(machine->has_bios());
		EXPECT_EQ(read(*machine, 0x0000), 0xb1);
		EXPECT_EQ(read(*machine, 0x1fff), 0xb1);
		EXPECT_EQ(read(*machine, 0x2000), 0);

		// BIOS out and the cartridge slot off: export machines see nothing; the Japanese one ignores the
		// slot's enable.
		out(*machine, 0x3e, 0x48);
		const uint8_t expected = region == Region::Japan ? 0 : 0xff;
		EXPECT_EQ(read(*machine, 0x0000), expected) << int(region);
		EXPECT_EQ(read(*machine, 0x8000), region == Region::Japan ? 2 : 0xff) << int(region);
		out(*machine, 0x3e, 0x08);
		EXPECT_EQ(read(*machine, 0x0000), 0);
	}
}

TEST(MasterSystemBIOS, WithoutOneTheCartridgeStartsAndTheLogSaysSo) {
	std::vector<std::string> lines;
	Log::set_sink([&lines](Log::Priority, std::string_view line) { lines.emplace_back(line); });
	auto machine = make_machine<Model::MasterSystem2>(paged_image(0x8000));
	Log::set_sink({});

	EXPECT_FALSE(machine->has_bios());
	EXPECT_EQ(read(*machine, 0x0000), 0);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0], "No BIOS found; attempting to start cartridge directly");
}

TEST(MasterSystemBIOS, TheSG1000HasNoBIOS) {
	int requests = 0;
	const ROMMachine::ROMFetcher counting = [&requests](const ROM::Request &request) {
		++requests;
		return a_bios(request);
	};
	std::vector<std::string> lines;
	Log::set_sink([&lines](Log::Priority, std::string_view line) { lines.emplace_back(line); });
	auto machine = make_machine<Model::SG1000>(paged_image(0x8000), counting);
	Log::set_sink({});

	EXPECT_EQ(requests, 0);
	EXPECT_TRUE(lines.empty());
	EXPECT_EQ(read(*machine, 0x0000), 0);
	EXPECT_EQ(read(*machine, 0x1fff), 0);
}

TEST(MasterSystemPorts, RAMMirrorsAndMemoryControlByModel) {
	auto sg = make_machine<Model::SG1000>(paged_image(0x8000), a_bios);
	write(*sg, 0xc000, 0x5a);
	EXPECT_EQ(read(*sg, 0xc400), 0x5a);
	EXPECT_EQ(read(*sg, 0xfc00), 0x5a);
	out(*sg, 0x3e, 0x48); // No memory-control port: the cartridge stays.
	EXPECT_EQ(read(*sg, 0x0000), 0);

	auto ms = make_machine<Model::MasterSystem>(paged_image(0x8000));
	write(*ms, 0xc000, 0x5a);
	write(*ms, 0xc400, 0xa5);
	EXPECT_EQ(read(*ms, 0xe000), 0x5a);
	EXPECT_EQ(read(*ms, 0xc000), 0x5a);
	out(*ms, 0x3e, 0x48);
	EXPECT_EQ(read(*ms, 0x0000), 0xff);
}

TEST(MasterSystemPorts, JoypadsAndTheIOChip) {
	auto machine = make_machine<Model::MasterSystem>({});
	using Input = Inputs::Joystick::Input;

	EXPECT_EQ(in(*machine, 0xdc), 0xff);
	EXPECT_EQ(in(*machine, 0xdd), 0xff);
	machine->joystick(1).set_input(Input(Input::Up), true);
	EXPECT_EQ(in(*machine, 0xdc), 0xbf);
	machine->joystick(0).set_input(Input(Input::Right), true);
	machine->joystick(0).set_input(Input(Input::Fire, 1), true);
	EXPECT_EQ(in(*machine, 0xdc), 0x97);
	EXPECT_EQ(in(*machine, 0xc0), 0x97); // Decoded on lines 7, 6 and 0 only.
	machine->joystick(1).set_input(Input(Input::Fire, 0), true);
	EXPECT_EQ(in(*machine, 0xdd), 0xfb);

	// TH lines as outputs read their levels: A low, B high.
	out(*machine, 0x3f, 0x85);
	EXPECT_EQ(in(*machine, 0xdd), 0xbb);

	// With the I/O chip disabled the joypads read 0xFF and 0xF2 the audio control register.
	EXPECT_EQ(in(*machine, 0xf2), 0x97);
	out(*machine, 0x3e, 0x0c);
	EXPECT_EQ(in(*machine, 0xdc), 0xff);
	EXPECT_EQ(in(*machine, 0xdd), 0xff);
	EXPECT_EQ(in(*machine, 0xf2), 0xff);
	out(*machine, 0xf2, 0x03);
	EXPECT_EQ(in(*machine, 0xf2), 0x03);
}

TEST(MasterSystemPorts, THRisingEdgesLatchTheHorizontalCounter) {
	auto machine = make_machine<Model::MasterSystem>({});
	const auto pass_time = [&] {
		for(int c = 0; c < 7; ++c)
			read(*machine, 0xc000);
	};
	const auto counter = [&] { return in(*machine, 0x7f); };

	struct Step {
		uint8_t control;
		bool latches;
	};
	const Step steps[] = {
	    {0x05, false}, // Both outputs, low.
	    {0x25, true},  // A high.
	    {0x25, false}, // No change.
	    {0x05, false}, // A low.
	    {0x07, true},  // A an input again, which reads high.
	    {0x0f, true},  // B, an output held low, becomes an input, which reads high.
	    {0x05, false}, // Both falling.
	    {0x85, true},  // B high.
	};
	uint8_t last = counter();
	for(const auto &step : steps) {
		pass_time();
		out(*machine, 0x3f, step.control);
		const uint8_t now = counter();
		EXPECT_EQ(now != last, step.latches) << std::hex << int(step.control);
		last = now;
	}
}

TEST(MasterSystemMachine, ClockAndVideoStandardFollowTheRegion) {
	for(const Region region : {Region::Japan, Region::USA, Region::Europe, Region::Brazil}) {
		auto machine = make_machine<Model::MasterSystem>({}, no_bios, region);
		EXPECT_EQ(machine->get_clock_rate(), region == Region::Europe ? 3'546'893.0 : 3'579'540.0);
	}
}

TEST(MasterSystemMachine, FactoryBuildsEveryModel) {
	for(const Model model : {Model::SG1000, Model::MasterSystem, Model::MasterSystem2}) {
		Target target;
		target.model = model;
		Machine::Error error = Machine::Error::MissingROMs;
		auto machine = Machine::create_for_target(&target, no_bios, &error);
		EXPECT_NE(machine, nullptr);
		EXPECT_EQ(error, Machine::Error::None);
	}
}

// MARK: - Whole programs.

namespace {

// The mode 4 picture as one character per pixel: the test palette's colours 0 to 3, '?' for others.
char colour_class(uint32_t pixel) {
	const int red = pixel & 0xff, green = (pixel >> 8) & 0xff, blue = (pixel >> 16) & 0xff;
	if(red > 200 && green > 200 && blue > 200) return '3';
	if(red > 200 && green < 50 && blue < 50) return '1';
	if(green > 200 && red < 50 && blue < 50) return '2';
	if(blue > 0 && blue < 160 && red < 50 && green < 50) return '0';
	return '?';
}

std::string line_as_text(const std::vector<uint32_t> &line) {
	std::string text;
	for(const uint32_t pixel : line)
		text.push_back(colour_class(pixel));
	return text;
}

// Line `y` of the test picture scrolled right by `scroll` pixels, the bottom row showing two bytes.
std::string expected_line(int y, int scroll, uint8_t port_dc, uint8_t port_dd) {
	std::string text;
	const int row = y / 8;
	for(int x = 0; x < 256; ++x) {
		const int column = ((x - scroll) & 255) / 8;
		int tile = (column + row) & 3;
		if(row == 23 && column < 16) {
			const uint8_t value = column < 8 ? port_dc : port_dd;
			tile = (value >> (7 - (column & 7))) & 1;
		}
		const char colour = tile == 3 ? (((x - scroll) & 1) ? '0' : '3') : char('0' + tile);
		text.push_back(colour);
	}
	return text;
}

// The test cartridge with banks 2 to 7 appended, each filled with its number.
std::vector<uint8_t> paged_test_cartridge() {
	auto image = read_cartridge("mastersystem.sms");
	image.resize(0x8000);
	for(uint8_t bank = 2; bank < 8; ++bank)
		image.insert(image.end(), 0x4000, bank);
	return image;
}

template <typename M> int ram_word(M &machine, uint16_t address) {
	return machine.peek(address) | (machine.peek(uint16_t(address + 1)) << 8);
}

} // namespace

TEST(MasterSystemProgram, MapperModeFourScrollingLineInterruptsAndPause) {
	SKIP_WITHOUT_CARTRIDGES();
	auto machine = make_machine<Model::MasterSystem>(paged_test_cartridge());
	PictureCapture capture;
	machine->set_scan_target(&capture);

	using Input = Inputs::Joystick::Input;
	machine->joystick(0).set_input(Input(Input::Up), true);
	machine->joystick(0).set_input(Input(Input::Fire, 0), true);
	machine->joystick(1).set_input(Input(Input::Down), true);
	machine->joystick(1).set_input(Input(Input::Right), true);

	machine->run_for(0.5);
	const int frames_before = ram_word(*machine, 0xc000);
	const int lines_before = ram_word(*machine, 0xc002);
	EXPECT_GT(frames_before, 0);
	machine->run_for(1.0);
	machine->flush_output(MachineTypes::TimedMachine::Output::Video);

	// A frame interrupt every frame, a line interrupt at lines 95 and 191 of each.
	const int frames = ram_word(*machine, 0xc000) - frames_before;
	EXPECT_GE(frames, 59);
	EXPECT_LE(frames, 61);
	EXPECT_NEAR(ram_word(*machine, 0xc002) - lines_before, frames * 2, 2);

	// The mapper: bank 5 in slot 2, bank 3 in slot 1, cartridge RAM off and on.
	EXPECT_EQ(machine->peek(0xc010), 5);
	EXPECT_EQ(machine->peek(0xc011), 3);
	EXPECT_EQ(machine->peek(0xc012), 5);
	EXPECT_EQ(machine->peek(0xc013), 0x5a);

	// The joypads as the program read them.
	EXPECT_EQ(machine->peek(0xc006), 0x6e);
	EXPECT_EQ(machine->peek(0xc007), 0xfd);

	// The picture: unscrolled down to the first line interrupt, 16 pixels right below it.
	ASSERT_EQ(capture.frame.size(), 192u);
	for(int y = 0; y < 192; ++y) {
		ASSERT_EQ(capture.frame[size_t(y)].size(), 256u);
		const std::string line = line_as_text(capture.frame[size_t(y)]);
		if(y < 95) {
			EXPECT_EQ(line, expected_line(y, 0, 0x6e, 0xfd)) << "line " << y;
		} else if(y > 97) {
			EXPECT_EQ(line, expected_line(y, 16, 0x6e, 0xfd)) << "line " << y;
		}
	}

	// Pause: one NMI per press, however long it is held.
	EXPECT_EQ(machine->peek(0xc004), 0);
	machine->get_keyboard().set_key_pressed(Inputs::Keyboard::Key::Enter, 0, true, false);
	machine->run_for(0.2);
	EXPECT_EQ(machine->peek(0xc004), 1);
	machine->get_keyboard().set_key_pressed(Inputs::Keyboard::Key::Enter, 0, false, false);
	machine->run_for(0.05);
	machine->get_keyboard().set_key_pressed(Inputs::Keyboard::Key::Enter, 0, true, false);
	machine->run_for(0.05);
	EXPECT_EQ(machine->peek(0xc004), 2);
	machine->set_scan_target(nullptr);
}

namespace {

struct Picture {
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 0.0;
	void draw(vy_brm::ScanTargetRenderer &renderer) { renderer.render_frame(rgba, &width, &height, &aspect); }
};

// A Master System frame on a PAL machine: 313 lines of 228 cycles.
constexpr int PALFrame = 313 * 228;

} // namespace

// The software renderer holds what a machine draws until the host asks for a frame. Drawn a frame or, as
// when the host runs the machine faster than real time, eight frames at a time, every line reaches the
// picture, which is then the one drawn by a renderer asked twice a frame: even for a program that rewrites
// the palette without pause, so that every write shows its dot and ends the border run it falls in, some
// 6,000 runs of picture a frame.
TEST(MasterSystemProgram, FramesDrawnAtOnceLoseNothing) {
	SKIP_WITHOUT_CARTRIDGES();
	for(const auto &[cartridge, frames_per_draw] :
	    {std::pair{"mastersystem_palette.sms", 1}, {"mastersystem_palette.sms", 8}, {"mastersystem.sms", 8}}) {
		auto machine = make_machine<Model::MasterSystem>(read_cartridge(cartridge), no_bios, Region::Europe);
		const auto at_once = vy_brm::make_software_scan_target();
		const auto often = vy_brm::make_software_scan_target(false);
		for(auto *renderer : {at_once.get(), often.get()})
			renderer->set_output_parameters(640, 480, 2.2f, 1.0f);
		TwoScanTargets both(*at_once->scan_target(), *often->scan_target());
		machine->set_scan_target(&both);

		// Each renderer picks up the sample format at its first frame, and takes only what comes after.
		Picture drawn_at_once, drawn_often;
		machine->run_for_cycles(Cycles(PALFrame));
		drawn_at_once.draw(*at_once);
		drawn_often.draw(*often);

		int draws = 0, differing = 0;
		for(int frame = 1; frame <= 24; ++frame) {
			for(int half = 0; half < 2; ++half) {
				machine->run_for_cycles(Cycles(PALFrame / 2));
				machine->flush_output(MachineTypes::TimedMachine::Output::Video);
				drawn_often.draw(*often);
			}
			if(frame % frames_per_draw) continue;
			drawn_at_once.draw(*at_once);
			++draws;
			differing += drawn_at_once.rgba != drawn_often.rgba;
		}
		machine->set_scan_target(nullptr);
		EXPECT_EQ(differing, 0) << "of " << draws << " pictures, " << cartridge << " drawn every " << frames_per_draw
		                        << " frames";
	}
}

// A PAL Master System on a composite display: its subcarrier meets each line at another phase from frame
// to frame, coming back to it after eight frames or so. The renderer that leaves unchanged rows alone,
// takes back the pixels of a phase it met before and fills areas of one colour without the decoder gives,
// frame by frame, the very picture that decoding every scan in full gives.
TEST(MasterSystemProgram, CompositeShortcutsDrawWhatFullDecodingDraws) {
	SKIP_WITHOUT_CARTRIDGES();
	auto machine = make_machine<Model::MasterSystem>(read_cartridge("mastersystem.sms"), no_bios, Region::Europe);
	machine->set_display_type(Outputs::Display::DisplayType::CompositeColour);
	const auto quick = vy_brm::make_software_scan_target(true);
	const auto full = vy_brm::make_software_scan_target(false);
	for(auto *renderer : {quick.get(), full.get()})
		renderer->set_output_parameters(768, 576, 2.2f, 1.0f);
	TwoScanTargets both(*quick->scan_target(), *full->scan_target());
	machine->set_scan_target(&both);

	Picture quick_picture, full_picture;
	int differing = 0, frames = 0;
	for(; frames < 40; ++frames) {
		machine->run_for_cycles(Cycles(PALFrame));
		machine->flush_output(MachineTypes::TimedMachine::Output::Video);
		quick_picture.draw(*quick);
		full_picture.draw(*full);
		differing += quick_picture.rgba != full_picture.rgba;
	}
	machine->set_scan_target(nullptr);
	EXPECT_EQ(differing, 0) << "of " << frames << " frames";

	// Colour from the composite decoder: the test picture's tiles are not grey.
	int coloured = 0;
	for(size_t c = 0; c < full_picture.rgba.size(); c += 4) {
		const uint8_t *const pixel = &full_picture.rgba[c];
		coloured += std::max({pixel[0], pixel[1], pixel[2]}) - std::min({pixel[0], pixel[1], pixel[2]}) > 40;
	}
	EXPECT_GT(coloured, int(full_picture.rgba.size() / 4) / 10);
}

TEST(MasterSystemProgram, ThePictureIsTheSameHoweverTheHostSlicesTime) {
	SKIP_WITHOUT_CARTRIDGES();
	// Each slice ends with the video flushed, which runs the VDP up to the present: its runs are cut there as
	// well as at the program's accesses and the VDP's own sequence points.
	const auto picture = [](int slice) {
		auto machine = make_machine<Model::MasterSystem>(paged_test_cartridge());
		PictureCapture capture;
		machine->set_scan_target(&capture);
		machine->run_for_cycles(Cycles(1'000'000)); // Past the program's set-up.
		capture.runs.clear();
		for(int cycles = 0; cycles < 400'000; cycles += slice) {
			machine->run_for_cycles(Cycles(slice));
			machine->flush_output(MachineTypes::TimedMachine::Output::Video);
		}
		machine->set_scan_target(nullptr);
		return capture.runs;
	};
	const auto stepped = picture(1);
	EXPECT_GT(stepped.size(), 192u * 4) << "frames drawn";
	for(const int slice : {3, 40, 1'000, 20'000}) {
		const auto sliced = picture(slice);
		ASSERT_EQ(sliced.size(), stepped.size()) << "slices of " << slice;
		for(size_t line = 0; line < stepped.size(); ++line)
			ASSERT_EQ(sliced[line], stepped[line]) << "pixel line " << line << ", slices of " << slice;
	}
}

TEST(MasterSystemProgram, SG1000CartridgeByModel) {
	SKIP_WITHOUT_CARTRIDGES();
	const auto cartridge = read_cartridge("sg1000.sg");

	// The SG-1000 ignores the program's write to 0x3E and runs: the picture, the frames, the 1 KB
	// mirror and the joypad.
	auto sg = make_machine<Model::SG1000>(cartridge);
	PictureCapture capture;
	sg->set_scan_target(&capture);
	using Input = Inputs::Joystick::Input;
	sg->joystick(0).set_input(Input(Input::Left), true);
	sg->run_for(1.0);
	sg->flush_output(MachineTypes::TimedMachine::Output::Video);
	EXPECT_GT(ram_word(*sg, 0xc000), 40);
	EXPECT_EQ(sg->peek(0xc010), 0x5a);
	EXPECT_EQ(sg->peek(0xc002), 0xfb);
	ASSERT_EQ(capture.frame.size(), 192u);
	const auto white = TI::TMS::TMS9918<TI::TMS::Personality::TMS9918A>::palette_entry(15);
	const auto blue = TI::TMS::TMS9918<TI::TMS::Personality::TMS9918A>::palette_entry(4);
	for(size_t y = 0; y < 184; ++y) {
		ASSERT_EQ(capture.frame[y].size(), 256u);
		// Column 0 of each row: pattern (row AND 3): blank, solid, left half, checker.
		static constexpr uint8_t patterns[4][2] = {{0x00, 0x00}, {0xff, 0xff}, {0xf0, 0xf0}, {0xaa, 0x55}};
		const uint8_t pattern = patterns[(y / 8) & 3][y & 1];
		for(size_t x = 0; x < 8; ++x)
			EXPECT_EQ(capture.frame[y][x], (pattern & (0x80 >> x)) ? white : blue) << y << ", " << x;
	}
	sg->set_scan_target(nullptr);

	// A Master System takes the same write: the cartridge slot goes and the program with it.
	auto ms = make_machine<Model::MasterSystem>(cartridge);
	ms->run_for(0.5);
	EXPECT_NE(ms->peek(0xc010), 0x5a);
	EXPECT_EQ(ms->peek(0x0000), 0xff);
}

TEST(MasterSystemProgramThreaded, PSGAndMixerControl) {
	SKIP_WITHOUT_CARTRIDGES();
	const auto peak_of = [](uint8_t audio_control) {
		auto machine = make_machine<Model::MasterSystem>(read_cartridge("mastersystem.sms"));
		PeakMeter meter;
		auto *const speaker = machine->get_speaker();
		speaker->set_output_rate(44100.0f, 512, false);
		speaker->set_delegate(&meter);
		out(*machine, 0xf2, audio_control);
		for(int frame = 0; frame < 20; ++frame) {
			machine->run_for(1.0 / 60.0);
			machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
		}
		machine.reset();
		return meter.peak();
	};
	// The program plays a PSG tone and nothing on the FM unit: heard with the PSG alone or both, not
	// with the FM unit alone or nothing; bits above the low two are ignored.
	const int psg = peak_of(0x00);
	EXPECT_GT(psg, 1000);
	EXPECT_LT(peak_of(0x01), 100);
	EXPECT_LT(peak_of(0x02), 100);
	EXPECT_GT(peak_of(0x03), 1000);
	EXPECT_LT(peak_of(0xfe), 100);
}

// The PSG's channels sink current, so its tones sit above zero; the consoles put out sound centred on it.
TEST(MasterSystemProgramThreaded, SoundIsCentredOnZero) {
	SKIP_WITHOUT_CARTRIDGES();
	{
		SCOPED_TRACE("Master System");
		expect_centred(record_sound(make_machine<Model::MasterSystem>(read_cartridge("mastersystem.sms")), 1.5));
	}
	{
		SCOPED_TRACE("SG-1000");
		expect_centred(record_sound(make_machine<Model::SG1000>(read_cartridge("sg1000.sg")), 1.5));
	}
}
