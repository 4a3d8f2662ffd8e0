// The ROM loader trap arms only for Sinclair's own loader, in the ROM page that holds it, with fast
// loading on and a tape present. Reaching it ends the start-up hold of Enter.

#include "SpectrumFixture.hpp"
#include "TestInputs.hpp"

#include "storage/tape/Tape.hpp"

#include <unistd.h>

using namespace SpectrumTest;

namespace {

// A tape that has ended before it starts.
class EmptyTape : public Storage::Tape::Tape {
	class Serialiser : public Storage::Tape::FormatSerialiser {
	public:
		Pulse get_next_pulse() override { return {}; }
		void reset() override {}
		bool is_at_end() const override { return true; }
	};

public:
	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>();
	}
};

// Both ROM pages alike: page the second ROM page in, then jump to the loader's entry at 0x056b, which
// follows the loader's opening bytes; a HALT after it.
ROMMachine::ROMFetcher loader_rom(bool original, bool page_in) {
	std::vector<uint8_t> page(16384, 0x00);
	const uint8_t start[] = {0x01, 0xfd, 0x7f, 0x3e, 0x10, 0xed, 0x79, 0xc3, 0x6b, 0x05};
	std::copy(std::begin(start), std::end(start), page.begin());
	if(!page_in) std::fill_n(page.begin() + 5, 2, 0x00); // No OUT: the first ROM page stays.
	const uint8_t loader[] = {0x14, 0x08, 0x15, 0xf3, 0x3e, 0x0f, 0xd3, 0xfe, 0x21, 0x3f, 0x05,
	                          0xe5, 0xdb, 0xfe, 0x1f, 0xe6, 0x20, 0xf6, 0x02, 0x4f, 0xbf, 0xc0};
	std::copy(std::begin(loader), std::end(loader), page.begin() + 0x0556);
	page[0x056c] = 0x76;
	if(!original) page[0x0560] ^= 0xff; // Another ROM's loader.

	std::vector<uint8_t> program(page);
	program.insert(program.end(), page.begin(), page.end());
	return test_rom(program);
}

bool enter_held_after_start(bool original, bool quick_load, bool with_tape, bool page_in = true) {
	auto machine = make_machine<Model::OneTwoEightK>(loader_rom(original, page_in), true);
	auto options = machine->get_options();
	dynamic_cast<Sinclair::ZXSpectrum::Machine::Options &>(*options).quick_load = quick_load;
	machine->set_options(options);
	if(with_tape) {
		Analyser::Static::Media media;
		media.tapes.push_back(std::make_shared<EmptyTape>());
		EXPECT_TRUE(machine->insert_media(media));
	}
	run_seconds(*machine, 0.5); // Power-on reset, then the start program.

	return !(port_cycle(*machine, CPU::Z80::MachineCycle::PortRead, 0xbffe) & 1);
}

} // namespace

TEST(SpectrumTapeTrap, ArmsOnlyForTheOriginalLoader) {
	EXPECT_FALSE(enter_held_after_start(true, true, true));       // Trapped: Enter released.
	EXPECT_TRUE(enter_held_after_start(false, true, true));       // Another ROM: left alone.
	EXPECT_TRUE(enter_held_after_start(true, false, true));       // Fast loading off.
	EXPECT_TRUE(enter_held_after_start(true, true, false));       // No tape.
	EXPECT_TRUE(enter_held_after_start(true, true, true, false)); // Not the 48K BASIC's ROM page.
}

#include "storage/tape/formats/ZXSpectrumTAP.hpp"

#include <filesystem>
#include <fstream>

namespace {

void append_block(std::vector<uint8_t> &tap, const std::vector<uint8_t> &block) {
	std::vector<uint8_t> body = block;
	uint8_t check = 0;
	for(const uint8_t byte : body)
		check ^= byte;
	body.push_back(check);
	tap.push_back(uint8_t(body.size()));
	tap.push_back(uint8_t(body.size() >> 8));
	tap.insert(tap.end(), body.begin(), body.end());
}

// 10 PRINT 7, saved as a BASIC program called "test": a header block, then the data as the tape's
// last block.
const std::vector<uint8_t> TestProgram = {0x00, 0x0a, 0x09, 0x00, 0xf5, 0x37, 0x0e, 0x00, 0x00, 0x07, 0x00, 0x00, 0x0d};

std::filesystem::path write_test_tap() {
	std::vector<uint8_t> header = {0x00, 0x00, 't', 'e', 's', 't', ' ', ' ', ' ', ' ', ' ', ' '};
	for(const int word : {int(TestProgram.size()), 0x8000, int(TestProgram.size())}) {
		header.push_back(uint8_t(word));
		header.push_back(uint8_t(word >> 8));
	}
	std::vector<uint8_t> data(TestProgram.size() + 1, 0xff);
	std::copy(TestProgram.begin(), TestProgram.end(), data.begin() + 1);
	std::vector<uint8_t> tap;
	append_block(tap, header);
	append_block(tap, data);

	const auto path = std::filesystem::temp_directory_path() / ("spectrum_trap_" + std::to_string(::getpid()) + ".tap");
	std::ofstream file(path, std::ios::binary);
	file.write(reinterpret_cast<const char *>(tap.data()), std::streamsize(tap.size()));
	return path;
}

// Loads the test tape with the ROM's own LOAD "" (typed on the 48K; the Tape Loader chosen by the
// start-up Enter on the 128K) and checks that the program arrived and the loader reported it.
template <Model model> void load_test_tap(bool quick_load, double seconds) {
	const auto path = write_test_tap();
	const bool menu = model != Model::FortyEightK;
	auto machine = make_machine<model>(real_roms, menu);
	auto options = machine->get_options();
	dynamic_cast<Sinclair::ZXSpectrum::Machine::Options &>(*options).quick_load = quick_load;
	machine->set_options(options);
	Analyser::Static::Media media;
	media.tapes.push_back(std::make_shared<Storage::Tape::ZXSpectrumTAP>(path.string()));
	ASSERT_TRUE(machine->insert_media(media));

	if(!menu) machine->type_string(U"j\"\"\n"); // LOAD ""
	run_seconds(*machine, seconds);
	std::filesystem::remove(path);

	for(size_t c = 0; c < TestProgram.size(); ++c)
		EXPECT_EQ(machine->peek(uint16_t(0x5ccb + c)), TestProgram[c]) << c;
	const int bank = (machine->last_7ffd() & 8) ? 7 : 5;
	const auto screen = screen_text(machine->ram_bank(bank), read_file(rom_folder() / "48.rom"));
	std::string all;
	for(const auto &line : screen)
		all += line + "\n";
	EXPECT_NE(all.find("Program: test"), std::string::npos) << all;
	EXPECT_EQ(all.find("Tape loading error"), std::string::npos) << all;
}

} // namespace

TEST(SpectrumTapeTrap, ATapLoadsThroughTheFastLoader) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no Spectrum ROMs in " << rom_folder();
	load_test_tap<Model::FortyEightK>(true, 5.0);
	// The +3's Loader tries its empty drive first; the drive is not ready, so the tape follows at once.
	load_test_tap<Model::Plus3>(true, 6.0);
}

// At real speed the ROM reads every pulse itself, up to the last edge of the last block.
TEST(SpectrumTapeTrap, ATapLoadsAtRealSpeed) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no Spectrum ROMs in " << rom_folder();
	load_test_tap<Model::FortyEightK>(false, 12.0);
	load_test_tap<Model::OneTwoEightK>(false, 14.0);
}
