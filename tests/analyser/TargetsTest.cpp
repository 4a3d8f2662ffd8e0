#include "analyser/static/amiga/Target.hpp"
#include "analyser/static/amstradcpc/Target.hpp"
#include "analyser/static/appleii/Target.hpp"
#include "analyser/static/appleiigs/Target.hpp"
#include "analyser/static/archimedes/Target.hpp"
#include "analyser/static/atari2600/Target.hpp"
#include "analyser/static/atarist/Target.hpp"
#include "analyser/static/bbcmicro/Target.hpp"
#include "analyser/static/coco/Target.hpp"
#include "analyser/static/electron/Target.hpp"
#include "analyser/static/enterprise/Target.hpp"
#include "analyser/static/macintosh/Target.hpp"
#include "analyser/static/mastersystem/Target.hpp"
#include "analyser/static/msx/Target.hpp"
#include "analyser/static/oric/Target.hpp"
#include "analyser/static/pccompatible/Target.hpp"
#include "analyser/static/plus4/Target.hpp"
#include "analyser/static/thomsonmo/Target.hpp"
#include "analyser/static/vic20/Target.hpp"
#include "analyser/static/zx8081/Target.hpp"
#include "analyser/static/zxspectrum/Target.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace Analyser::Static;

namespace {

using Names = std::vector<std::string>;

// What a freshly made record of one family answers: its machine, its keys and, for each key, the
// names values_for reports (empty for bool fields), all typed from the families' documentation.
struct Expected {
	const char *family;
	std::function<std::unique_ptr<Target>()> make;
	Analyser::Machine machine;
	std::map<std::string, Names> keys;
};

template <typename T> std::function<std::unique_ptr<Target>()> maker() {
	return [] { return std::make_unique<T>(); };
}

const Names no_values;

const Expected records[] = {
    {"Electron",
     maker<Acorn::ElectronTarget>(),
     Analyser::Machine::Electron,
     {{"has_acorn_adfs", no_values},
      {"has_pres_adfs", no_values},
      {"has_dfs", no_values},
      {"has_ap6_rom", no_values},
      {"has_sideways_ram", no_values}}},
    {"AmstradCPC",
     maker<AmstradCPC::Target>(),
     Analyser::Machine::AmstradCPC,
     {{"model", {"CPC464", "CPC664", "CPC6128"}}}},
    {"AppleII",
     maker<AppleII::Target>(),
     Analyser::Machine::AppleII,
     {{"model", {"II", "IIplus", "IIe", "EnhancedIIe"}},
      {"disk_controller", {"None", "SixteenSector", "ThirteenSector"}},
      {"scsi_controller", {"None", "AppleSCSI"}},
      {"has_mockingboard", no_values}}},
    {"AppleIIgs",
     maker<AppleIIgs::Target>(),
     Analyser::Machine::AppleIIgs,
     {{"model", {"ROM00", "ROM01", "ROM03"}}, {"memory_model", {"TwoHundredAndFiftySixKB", "OneMB", "EightMB"}}}},
    {"AtariST",
     maker<AtariST::Target>(),
     Analyser::Machine::AtariST,
     {{"memory_size", {"FiveHundredAndTwelveKilobytes", "OneMegabyte", "FourMegabytes"}},
      {"tos_version", {"TOS100", "TOS104"}}}},
    {"BBCMicro",
     maker<Acorn::BBCMicroTarget>(),
     Analyser::Machine::BBCMicro,
     {{"has_1770dfs", no_values},
      {"has_adfs", no_values},
      {"has_sideways_ram", no_values},
      {"has_beebsid", no_values},
      {"tube_processor", {"None", "WDC65C02", "Z80"}}}},
    {"Plus4", maker<Commodore::Plus4Target>(), Analyser::Machine::Plus4, {{"has_c1541", no_values}}},
    {"Vic20",
     maker<Commodore::Vic20Target>(),
     Analyser::Machine::Vic20,
     {{"enabled_ram.bank0", no_values},
      {"enabled_ram.bank1", no_values},
      {"enabled_ram.bank2", no_values},
      {"enabled_ram.bank3", no_values},
      {"enabled_ram.bank5", no_values},
      {"region", {"American", "Danish", "Japanese", "European", "Swedish"}},
      {"has_c1540", no_values}}},
    {"Enterprise",
     maker<Enterprise::Target>(),
     Analyser::Machine::Enterprise,
     {{"model", {"Enterprise64", "Enterprise128", "Enterprise256"}},
      {"exos_version", {"v10", "v20", "v21", "v23", "Any"}},
      {"basic_version", {"v10", "v11", "v21", "Any", "None"}},
      {"dos", {"EXDOS", "None"}},
      {"speed", {"FourMHz", "SixMHz"}}}},
    {"Macintosh",
     maker<Macintosh::Target>(),
     Analyser::Machine::Macintosh,
     {{"model", {"Mac128k", "Mac512k", "Mac512ke", "MacPlus"}}}},
    {"MSX",
     maker<MSX::Target>(),
     Analyser::Machine::MSX,
     {{"has_disk_drive", no_values},
      {"has_msx_music", no_values},
      {"region", {"Japan", "USA", "Europe"}},
      {"model", {"MSX1", "MSX2"}}}},
    {"Oric",
     maker<Oric::Target>(),
     Analyser::Machine::Oric,
     {{"rom", {"BASIC10", "BASIC11", "Pravetz"}},
      {"disk_interface", {"None", "Microdisc", "Pravetz", "Jasmin", "BD500"}},
      {"processor", {"MOS6502", "WDC65816"}}}},
    {"Sega",
     maker<Sega::Target>(),
     Analyser::Machine::MasterSystem,
     {{"region", {"Japan", "USA", "Europe", "Brazil"}}}},
    {"ZX8081",
     maker<ZX8081::Target>(),
     Analyser::Machine::ZX8081,
     {{"memory_model", {"Unexpanded", "SixteenKB", "SixtyFourKB"}},
      {"is_ZX81", no_values},
      {"ZX80_uses_ZX81_ROM", no_values}}},
    {"ZXSpectrum",
     maker<ZXSpectrum::Target>(),
     Analyser::Machine::ZXSpectrum,
     {{"model", {"SixteenK", "FortyEightK", "OneTwoEightK", "Plus2", "Plus2a", "Plus3"}}}},
    {"CoCo",
     maker<TandyCoCo::Target>(),
     Analyser::Machine::CoCo,
     {{"model", {"TandyCoCo", "Dragon"}},
      {"memory_size", {"ThirtyTwoKB", "SixtyFourKB"}},
      {"rom_version", {"V10", "V11", "V12", "V13", "Any", "V11OrAbove"}},
      {"has_disk_drive", no_values}}},
    {"ThomsonMO",
     maker<Thomson::MOTarget>(),
     Analyser::Machine::ThomsonMO,
     {{"floppy", {"None", "CD90_640"}}, {"model", {"MO5v1", "MO5v11", "MO6v1", "MO6v2", "MO6v3", "Prodest128"}}}},
    {"Archimedes",
     maker<Acorn::ArchimedesTarget>(),
     Analyser::Machine::Archimedes,
     {{"rom_version", {"Arthur030", "RISCOS200", "RISCOS311", "RISCOS319"}}}},
    {"Amiga",
     maker<Amiga::Target>(),
     Analyser::Machine::Amiga,
     {{"chip_ram", {"FiveHundredAndTwelveKilobytes", "OneMegabyte", "TwoMegabytes"}},
      {"fast_ram", {"None", "OneMegabyte", "TwoMegabytes", "FourMegabytes", "EightMegabytes"}},
      {"kickstart",
       {"KS10", "KS11", "KS12", "KS13_A500", "KS13_A3000", "KS20", "KS204", "KS205", "KS31", "DiagROM121"}}}},
    {"PCCompatible",
     maker<PCCompatible::Target>(),
     Analyser::Machine::PCCompatible,
     {{"adaptor", {"MDA", "CGA"}}, {"model", {"XT", "TurboXT"}}}}, // AT is a member but not offered
};

int32_t read_int(const Reflection::Struct &record, const std::string &key) {
	int32_t value;
	std::memcpy(&value, record.get(key), sizeof(value));
	return value;
}

} // namespace

TEST(Targets, EveryFamilyHasItsMachineKeysAndMemberNames) {
	for(const auto &expected : records) {
		SCOPED_TRACE(expected.family);
		const auto target = expected.make();
		EXPECT_EQ(target->machine, expected.machine);
		EXPECT_EQ(target->confidence, 0.5f);
		EXPECT_TRUE(target->media.empty());
		EXPECT_EQ(target->state, nullptr);

		const auto *record = dynamic_cast<const Reflection::Struct *>(target.get());
		ASSERT_NE(record, nullptr);

		auto keys = record->all_keys();
		std::sort(keys.begin(), keys.end());
		Names expected_keys;
		for(const auto &entry : expected.keys)
			expected_keys.push_back(entry.first);
		EXPECT_EQ(keys, expected_keys);

		for(const auto &[key, values] : expected.keys) {
			EXPECT_EQ(record->values_for(key), values) << key;
			EXPECT_EQ(record->count_of(key), 1u) << key;
			// An enum field's default is one of the members it reports.
			if(!values.empty()) {
				EXPECT_LT(size_t(read_int(*record, key)), values.size()) << key;
			}
		}
	}
}

TEST(Targets, DefaultsAreAsDocumented) {
	const Acorn::ElectronTarget electron;
	EXPECT_FALSE(electron.has_acorn_adfs || electron.has_pres_adfs || electron.has_dfs || electron.has_ap6_rom ||
	             electron.has_sideways_ram || electron.boot_holding_shift);
	EXPECT_TRUE(electron.load_command.empty());

	const AmstradCPC::Target cpc;
	EXPECT_EQ(cpc.model, AmstradCPC::Target::Model::CPC464);
	EXPECT_FALSE(cpc.has_ed_trap_hook);

	const AppleII::Target apple2;
	EXPECT_EQ(apple2.model, AppleII::Target::Model::IIe);
	EXPECT_EQ(apple2.disk_controller, AppleII::Target::DiskController::None);
	EXPECT_EQ(apple2.scsi_controller, AppleII::Target::SCSIController::None);
	EXPECT_TRUE(apple2.has_mockingboard);

	const AppleIIgs::Target iigs;
	EXPECT_EQ(iigs.model, AppleIIgs::Target::Model::ROM03);
	EXPECT_EQ(iigs.memory_model, AppleIIgs::Target::MemoryModel::EightMB);

	const Atari2600::Target vcs;
	EXPECT_EQ(vcs.machine, Analyser::Machine::Atari2600);
	EXPECT_EQ(vcs.paging_model, Atari2600::Target::PagingModel::None);
	EXPECT_FALSE(vcs.uses_superchip);
	static_assert(!std::is_base_of_v<Reflection::Struct, Atari2600::Target>, "the 2600 target is not reflected");

	const AtariST::Target st;
	EXPECT_EQ(st.memory_size, AtariST::Target::MemorySize::OneMegabyte);
	EXPECT_EQ(st.tos_version, AtariST::Target::TOSVersion::TOS100);

	const Acorn::BBCMicroTarget bbc;
	EXPECT_TRUE(bbc.has_sideways_ram);
	EXPECT_FALSE(bbc.has_1770dfs || bbc.has_adfs || bbc.has_beebsid || bbc.boot_holding_shift);
	EXPECT_EQ(bbc.tube_processor, Acorn::BBCMicroTarget::TubeProcessor::None);
	EXPECT_TRUE(bbc.load_command.empty());

	const Commodore::Plus4Target plus4;
	EXPECT_FALSE(plus4.has_c1541);

	const Commodore::Vic20Target vic;
	EXPECT_FALSE(vic.enabled_ram.bank0 || vic.enabled_ram.bank1 || vic.enabled_ram.bank2 || vic.enabled_ram.bank3 ||
	             vic.enabled_ram.bank5 || vic.has_c1540);
	EXPECT_EQ(vic.region, Commodore::Vic20Target::Region::European);

	const Enterprise::Target ep;
	EXPECT_EQ(ep.model, Enterprise::Target::Model::Enterprise128);
	EXPECT_EQ(ep.exos_version, Enterprise::Target::EXOSVersion::Any);
	EXPECT_EQ(ep.basic_version, Enterprise::Target::BASICVersion::None);
	EXPECT_EQ(ep.dos, Enterprise::Target::DOS::None);
	EXPECT_EQ(ep.speed, Enterprise::Target::Speed::FourMHz);

	EXPECT_EQ(Macintosh::Target().model, Macintosh::Target::Model::MacPlus);

	const MSX::Target msx;
	EXPECT_EQ(msx.model, MSX::Target::Model::MSX2);
	EXPECT_EQ(msx.region, MSX::Target::Region::USA);
	EXPECT_TRUE(msx.has_msx_music);
	EXPECT_FALSE(msx.has_disk_drive);

	const Oric::Target oric;
	EXPECT_EQ(oric.rom, Oric::Target::ROM::BASIC11);
	EXPECT_EQ(oric.disk_interface, Oric::Target::DiskInterface::None);
	EXPECT_EQ(oric.processor, Oric::Target::Processor::MOS6502);
	EXPECT_FALSE(oric.autoboot_jasmin);

	const Sega::Target sega;
	EXPECT_EQ(sega.model, Sega::Target::Model::MasterSystem);
	EXPECT_EQ(sega.region, Sega::Target::Region::Japan);
	EXPECT_EQ(sega.paging_scheme, Sega::Target::PagingScheme::Sega);

	const ZX8081::Target zx81;
	EXPECT_EQ(zx81.memory_model, ZX8081::Target::MemoryModel::Unexpanded);
	EXPECT_FALSE(zx81.is_ZX81 || zx81.ZX80_uses_ZX81_ROM);

	const ZXSpectrum::Target spectrum;
	EXPECT_EQ(spectrum.model, ZXSpectrum::Target::Model::Plus2);
	EXPECT_FALSE(spectrum.boot_holding_enter);

	const TandyCoCo::Target coco;
	EXPECT_EQ(coco.model, TandyCoCo::Target::Model::TandyCoCo);
	EXPECT_EQ(coco.memory_size, TandyCoCo::Target::MemorySize::SixtyFourKB);
	EXPECT_EQ(coco.rom_version, TandyCoCo::Target::ROMVersion::Any);
	EXPECT_FALSE(coco.has_disk_drive);

	const Thomson::MOTarget mo;
	EXPECT_EQ(mo.model, Thomson::MOTarget::Model::MO6v3);
	EXPECT_EQ(mo.floppy, Thomson::MOTarget::Floppy::None);

	const Acorn::ArchimedesTarget archimedes;
	EXPECT_EQ(archimedes.rom_version, Acorn::ArchimedesTarget::ROMVersion::RISCOS311);
	EXPECT_TRUE(archimedes.main_program.empty());

	const Amiga::Target amiga;
	EXPECT_EQ(amiga.chip_ram, Amiga::Target::ChipRAM::FiveHundredAndTwelveKilobytes);
	EXPECT_EQ(amiga.fast_ram, Amiga::Target::FastRAM::EightMegabytes);
	EXPECT_EQ(amiga.kickstart, Amiga::Target::KickstartVersion::KS13_A500);

	const PCCompatible::Target pc;
	EXPECT_EQ(pc.adaptor, PCCompatible::Target::VideoAdaptor::CGA);
	EXPECT_EQ(pc.model, PCCompatible::Model::TurboXT);
}

// Enum values are stored in targets and in the session's option mapping: their numbers are fixed.
static_assert(int(Analyser::Static::Atari2600::Target::PagingModel::Pitfall2) == 11);
static_assert(int(Analyser::Static::Atari2600::Target::PagingModel::CBSRamPlus) == 8);
static_assert(int(Analyser::Static::Enterprise::Target::BASICVersion::None) == 4);
static_assert(int(Analyser::Static::Enterprise::Target::DOS::None) == 1);
static_assert(int(Analyser::Static::Sega::Target::Model::MasterSystem2) == 2);
static_assert(int(Analyser::Static::Sega::Target::PagingScheme::Codemasters) == 1);
static_assert(int(Analyser::Static::Amiga::Target::KickstartVersion::DiagROM121) == 9);
static_assert(int(Analyser::Static::PCCompatible::Model::AT) == 2);

TEST(Targets, EnumFieldsTakeIntegersAndBoolFieldsRefuseThem) {
	Acorn::BBCMicroTarget bbc;
	EXPECT_TRUE(Reflection::set(bbc, "tube_processor", 2));
	EXPECT_EQ(bbc.tube_processor, Acorn::BBCMicroTarget::TubeProcessor::Z80);
	EXPECT_FALSE(Reflection::set(bbc, "has_adfs", 1));
	EXPECT_FALSE(bbc.has_adfs);
	EXPECT_TRUE(Reflection::set(bbc, "has_adfs", true));
	EXPECT_TRUE(bbc.has_adfs);

	Enterprise::Target ep;
	EXPECT_TRUE(Reflection::set(ep, "basic_version", 3));
	EXPECT_EQ(ep.basic_version, Enterprise::Target::BASICVersion::Any);
	EXPECT_TRUE(Reflection::set(ep, "basic_version", 4));
	EXPECT_EQ(ep.basic_version, Enterprise::Target::BASICVersion::None);

	// Each reported name stands at the position of its value, underscored names included.
	Amiga::Target amiga;
	EXPECT_TRUE(Reflection::set(amiga, "kickstart", 9));
	EXPECT_EQ(amiga.kickstart, Amiga::Target::KickstartVersion::DiagROM121);
	EXPECT_EQ(amiga.values_for("kickstart")[9], "DiagROM121");
	EXPECT_EQ(amiga.values_for("kickstart")[int(Amiga::Target::KickstartVersion::KS13_A3000)], "KS13_A3000");
	EXPECT_TRUE(Reflection::set(amiga, "fast_ram", 0));
	EXPECT_EQ(amiga.fast_ram, Amiga::Target::FastRAM::None);

	Thomson::MOTarget mo;
	EXPECT_EQ(mo.values_for("floppy")[int(Thomson::MOTarget::Floppy::CD90_640)], "CD90_640");

	// The PC's AT is not offered but can be set.
	PCCompatible::Target pc;
	EXPECT_TRUE(Reflection::set(pc, "model", int(PCCompatible::Model::AT)));
	EXPECT_EQ(pc.model, PCCompatible::Model::AT);

	// Keys are exact: nested parts by their dotted name only, capitals as spelled.
	Commodore::Vic20Target vic;
	EXPECT_TRUE(Reflection::set(vic, "enabled_ram.bank5", true));
	EXPECT_TRUE(vic.enabled_ram.bank5);
	EXPECT_EQ(vic.type_of("enabled_ram.bank4"), nullptr);
	EXPECT_EQ(vic.get("enabled_ram"), nullptr);
	ZX8081::Target zx;
	EXPECT_EQ(*zx.type_of("is_ZX81"), typeid(bool));
	EXPECT_EQ(zx.type_of("is_zx81"), nullptr);
	Sega::Target sega;
	EXPECT_EQ(sega.type_of("model"), nullptr);
	EXPECT_EQ(sega.type_of("paging_scheme"), nullptr);

	// Reading back through the interface agrees with the record's own fields.
	EXPECT_EQ(read_int(amiga, "kickstart"), 9);
}

namespace {

struct CountedState : public Reflection::StructImpl<CountedState> {
	explicit CountedState(int &destroyed) : destroyed_(destroyed) { declare_fields_once(); }
	~CountedState() override { ++destroyed_; }

private:
	friend Reflection::StructImpl<CountedState>;
	void declare_fields(Declarer &) {}
	int &destroyed_;
};

} // namespace

TEST(Targets, DestroyingThroughEitherBaseReleasesTheSavedState) {
	int destroyed = 0;
	{
		std::unique_ptr<Target> target = std::make_unique<ZXSpectrum::Target>();
		target->state = std::make_unique<CountedState>(destroyed);
	}
	EXPECT_EQ(destroyed, 1);
	{
		auto target = std::make_unique<ZXSpectrum::Target>();
		target->state = std::make_unique<CountedState>(destroyed);
		target->load_command = L"LOAD \"\"\n";
		std::unique_ptr<Reflection::Struct> as_record(target.release());
	}
	EXPECT_EQ(destroyed, 2);
}

TEST(Targets, MediaListsConcatenate) {
	Media a, b;
	EXPECT_TRUE(a.empty());
	b.tapes.resize(2);
	b.file_bundles.resize(1);
	a += b;
	a += b;
	EXPECT_FALSE(a.empty());
	EXPECT_EQ(a.tapes.size(), 4u);
	EXPECT_EQ(a.file_bundles.size(), 2u);
	EXPECT_TRUE(a.disks.empty());
}
