// C-BIOS, a free MSX BIOS, boots each machine to its banner and starts a cartridge; the factory builds
// every variant and refuses targets whose ROMs are missing.

#include "MSXFixture.hpp"
#include "TestInputs.hpp"

#include "machines/MachineForTarget.hpp"

using namespace MSXTest;

namespace {

ROM::Map cbios_roms() {
	ROM::Map roms;
	roms[ROM::Name::MSXGenericBIOS] = read_file(cbios_folder() / "cbios_main_msx1.rom");
	roms[ROM::Name::MSX2GenericBIOS] = read_file(cbios_folder() / "cbios_main_msx2.rom");
	roms[ROM::Name::MSX2Extension] = read_file(cbios_folder() / "cbios_sub.rom");
	roms[ROM::Name::MSXMusic] = read_file(cbios_folder() / "cbios_music.rom");
	roms[ROM::Name::MSXDOS] = read_file(cbios_folder() / "cbios_disk.rom");
	return roms;
}

// Video memory as text: C-BIOS's font is in ASCII order, so its name tables read as they show.
template <typename VDP> std::string vram_text(VDP &vdp, uint32_t size) {
	std::string text;
	for(uint32_t address = 0; address < size; ++address) {
		const uint8_t byte = vdp.memory(address);
		text.push_back(byte >= 32 && byte < 127 ? char(byte) : '.');
	}
	return text;
}

// A 16 KB cartridge whose start-up code leaves 0x42 at 0xE000 and waits.
std::shared_ptr<Storage::Cartridge::Cartridge> marker_cartridge() {
	std::vector<uint8_t> image(0x4000, 0x00);
	image[0] = 'A';
	image[1] = 'B';
	image[2] = 0x10;
	image[3] = 0x40;
	const uint8_t code[] = {0xf3, 0x3e, 0x42, 0x32, 0x00, 0xe0, 0x18, 0xfe}; // di; ld a,42h; ld (0e000h),a; jr $
	std::copy(std::begin(code), std::end(code), image.begin() + 0x10);
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0x4000, 0x8000, image);
	return std::make_shared<Storage::Cartridge::Cartridge>(segments);
}

template <Model model, bool opll> void boots_to_banner(uint32_t vram_size) {
	auto machine = make_machine<model, opll>(cbios_roms());
	machine->run_for(4.0);
	const std::string text = vram_text(machine->vdp(), vram_size);
	EXPECT_NE(text.find("C-BIOS"), std::string::npos) << text;
	EXPECT_NE(text.find("No cartridge found"), std::string::npos) << text;

	// Typed text goes into the BIOS's keyboard buffer at the next interrupt acknowledge, line feeds as
	// carriage returns, however long the BIOS takes to read it.
	const auto put = uint16_t(machine->ram(0xf3f8) | (machine->ram(0xf3f9) << 8));
	ASSERT_GE(put, 0xfbf0);
	ASSERT_LT(put, 0xfbf0 + 40);
	machine->type_string(U"RUN\n");
	machine->run_for(0.1);
	std::string typed;
	for(int c = 0; c < 4; ++c)
		typed.push_back(char(machine->ram(uint16_t(0xfbf0 + (put - 0xfbf0 + c) % 40))));
	EXPECT_EQ(typed, "RUN\r");

	Target target;
	target.media.cartridges.push_back(marker_cartridge());
	auto with_cartridge = make_machine<model, opll>(cbios_roms(), target);
	with_cartridge->run_for(4.0);
	EXPECT_EQ(with_cartridge->ram(0xe000), 0x42);
}

} // namespace

TEST(MSXBoot, CBIOSShowsItsBannerAndStartsACartridge) {
	if(!have_cbios()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no C-BIOS in " << cbios_folder();
	{
		SCOPED_TRACE("MSX 1");
		boots_to_banner<Model::MSX1, false>(0x4000);
	}
	{
		SCOPED_TRACE("MSX 2 with MSX-MUSIC");
		boots_to_banner<Model::MSX2, true>(0x20000);
	}
}

TEST(MSXBoot, FactoryBuildsEachVariantOrReportsMissingROMs) {
	for(const auto model : {Model::MSX1, Model::MSX2}) {
		for(const bool music : {false, true}) {
			for(const bool disk : {false, true}) {
				SCOPED_TRACE(int(model) * 4 + music * 2 + disk);
				Target target;
				target.model = model;
				target.has_msx_music = music;
				target.has_disk_drive = disk;

				Machine::Error error = Machine::Error::None;
				auto built = Machine::create_for_target(&target, fetcher(test_roms()), &error);
				ASSERT_NE(built, nullptr);
				EXPECT_NE(built->timed_machine(), nullptr);
				EXPECT_NE(built->keyboard_machine(), nullptr);

				// Each ROM the variant needs is needed: without it the machine is not built.
				std::vector<ROM::Name> needed = {model == Model::MSX1 ? ROM::Name::MSXGenericBIOS
				                                                      : ROM::Name::MSX2GenericBIOS};
				if(model == Model::MSX2) needed.push_back(ROM::Name::MSX2Extension);
				if(disk) needed.push_back(ROM::Name::MSXDOS);
				for(const auto name : needed) {
					ROM::Map roms = test_roms();
					roms.erase(name);
					EXPECT_EQ(Machine::create_for_target(&target, fetcher(roms), &error), nullptr) << int(name);
					EXPECT_EQ(error, Machine::Error::MissingROMs);
				}

				// MSX-MUSIC is an extra: without its ROM the machine starts without it.
				ROM::Map without_music = test_roms();
				without_music.erase(ROM::Name::MSXMusic);
				EXPECT_NE(Machine::create_for_target(&target, fetcher(without_music), &error), nullptr);
				EXPECT_EQ(error, Machine::Error::None);
			}
		}
	}

	Target beyond;
	beyond.model = Model(2);
	Machine::Error error = Machine::Error::None;
	EXPECT_EQ(Machine::create_for_target(&beyond, fetcher(test_roms()), &error), nullptr);
}

TEST(MSXBoot, RegionChoosesTheBIOSAndPatchesAGenericOne) {
	using Region = Target::Region;
	struct Case {
		Region region;
		bool regional_present;
		uint8_t byte_2b;
	};
	for(const auto &test : {Case{Region::Europe, false, 0xa1}, Case{Region::USA, false, 0x11},
	                        Case{Region::Japan, false, 0x00}, Case{Region::Europe, true, 0x77}}) {
		ROM::Map roms = test_roms();
		auto short_bios = test_bios(); // shorter than 32 KB: padded
		roms[ROM::Name::MSXGenericBIOS] = short_bios;
		if(test.regional_present) {
			auto regional = test_bios();
			regional.resize(0x9000, 0x01); // longer: cut
			regional[0x2b] = 0x77;
			roms[ROM::Name::MSXEuropeanBIOS] = regional;
		}
		Target target;
		target.region = test.region;
		auto machine = make_machine<Model::MSX1>(roms, target);
		EXPECT_EQ(machine->peek(0x2b), test.byte_2b);
		EXPECT_EQ(machine->peek(0x2c), test.regional_present ? test_bios()[0x2c] : 0x01);
		EXPECT_EQ(machine->peek(0x7fff), test.regional_present ? 0x01 : 0x00);
		EXPECT_EQ(machine->primary_slot(0).subslot(0).source().size(), 0x8000u);
	}
}
