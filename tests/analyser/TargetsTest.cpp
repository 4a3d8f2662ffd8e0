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

// What a freshly made record of one family answers: its machine and, for each key, the names
// values_for reports (none for bool fields) and the initial value, all typed from the families'
// documentation.
struct Field {
	Names values;
	int32_t initial;
};

Field flag(bool initial) { return Field{{}, initial}; }
Field choice(int32_t initial, Names values) { return Field{std::move(values), initial}; }

struct Expected {
	const char *family;
	std::function<std::unique_ptr<Target>()> make;
	Analyser::Machine machine;
	std::map<std::string, Field> keys;
};

template <typename T> std::function<std::unique_ptr<Target>()> maker() {
	return [] { return std::make_unique<T>(); };
}

// clang-format off
const Expected records[] = {
	{"Electron", maker<Acorn::ElectronTarget>(), Analyser::Machine::Electron, {
		{"has_acorn_adfs", flag(false)}, {"has_pres_adfs", flag(false)}, {"has_dfs", flag(false)},
		{"has_ap6_rom", flag(false)}, {"has_sideways_ram", flag(false)}}},
	{"AmstradCPC", maker<AmstradCPC::Target>(), Analyser::Machine::AmstradCPC, {
		{"model", choice(0, {"CPC464", "CPC664", "CPC6128"})}}},
	{"AppleII", maker<AppleII::Target>(), Analyser::Machine::AppleII, {
		{"model", choice(2, {"II", "IIplus", "IIe", "EnhancedIIe"})},
		{"disk_controller", choice(0, {"None", "SixteenSector", "ThirteenSector"})},
		{"scsi_controller", choice(0, {"None", "AppleSCSI"})},
		{"has_mockingboard", flag(true)}}},
	{"AppleIIgs", maker<AppleIIgs::Target>(), Analyser::Machine::AppleIIgs, {
		{"model", choice(2, {"ROM00", "ROM01", "ROM03"})},
		{"memory_model", choice(2, {"TwoHundredAndFiftySixKB", "OneMB", "EightMB"})}}},
	{"AtariST", maker<AtariST::Target>(), Analyser::Machine::AtariST, {
		{"memory_size", choice(1, {"FiveHundredAndTwelveKilobytes", "OneMegabyte", "FourMegabytes"})},
		{"tos_version", choice(0, {"TOS100", "TOS104"})}}},
	{"BBCMicro", maker<Acorn::BBCMicroTarget>(), Analyser::Machine::BBCMicro, {
		{"has_1770dfs", flag(false)}, {"has_adfs", flag(false)}, {"has_sideways_ram", flag(true)},
		{"has_beebsid", flag(false)}, {"tube_processor", choice(0, {"None", "WDC65C02", "Z80"})}}},
	{"Plus4", maker<Commodore::Plus4Target>(), Analyser::Machine::Plus4, {
		{"has_c1541", flag(false)}}},
	{"Vic20", maker<Commodore::Vic20Target>(), Analyser::Machine::Vic20, {
		{"enabled_ram.bank0", flag(false)}, {"enabled_ram.bank1", flag(false)}, {"enabled_ram.bank2", flag(false)},
		{"enabled_ram.bank3", flag(false)}, {"enabled_ram.bank5", flag(false)},
		{"region", choice(3, {"American", "Danish", "Japanese", "European", "Swedish"})},
		{"has_c1540", flag(false)}}},
	{"Enterprise", maker<Enterprise::Target>(), Analyser::Machine::Enterprise, {
		{"model", choice(1, {"Enterprise64", "Enterprise128", "Enterprise256"})},
		{"exos_version", choice(4, {"v10", "v20", "v21", "v23", "Any"})},
		{"basic_version", choice(4, {"v10", "v11", "v21", "Any", "None"})},
		{"dos", choice(1, {"EXDOS", "None"})},
		{"speed", choice(0, {"FourMHz", "SixMHz"})}}},
	{"Macintosh", maker<Macintosh::Target>(), Analyser::Machine::Macintosh, {
		{"model", choice(3, {"Mac128k", "Mac512k", "Mac512ke", "MacPlus"})}}},
	{"MSX", maker<MSX::Target>(), Analyser::Machine::MSX, {
		{"has_disk_drive", flag(false)}, {"has_msx_music", flag(true)},
		{"region", choice(1, {"Japan", "USA", "Europe"})},
		{"model", choice(1, {"MSX1", "MSX2"})}}},
	{"Oric", maker<Oric::Target>(), Analyser::Machine::Oric, {
		{"rom", choice(1, {"BASIC10", "BASIC11", "Pravetz"})},
		{"disk_interface", choice(0, {"None", "Microdisc", "Pravetz", "Jasmin", "BD500"})},
		{"processor", choice(0, {"MOS6502", "WDC65816"})}}},
	{"Sega", maker<Sega::Target>(), Analyser::Machine::MasterSystem, {
		{"region", choice(0, {"Japan", "USA", "Europe", "Brazil"})}}},
	{"ZX8081", maker<ZX8081::Target>(), Analyser::Machine::ZX8081, {
		{"memory_model", choice(0, {"Unexpanded", "SixteenKB", "SixtyFourKB"})},
		{"is_ZX81", flag(false)}, {"ZX80_uses_ZX81_ROM", flag(false)}}},
	{"ZXSpectrum", maker<ZXSpectrum::Target>(), Analyser::Machine::ZXSpectrum, {
		{"model", choice(3, {"SixteenK", "FortyEightK", "OneTwoEightK", "Plus2", "Plus2a", "Plus3"})}}},
	{"CoCo", maker<TandyCoCo::Target>(), Analyser::Machine::CoCo, {
		{"model", choice(0, {"TandyCoCo", "Dragon"})},
		{"memory_size", choice(1, {"ThirtyTwoKB", "SixtyFourKB"})},
		{"rom_version", choice(4, {"V10", "V11", "V12", "V13", "Any", "V11OrAbove"})},
		{"has_disk_drive", flag(false)}}},
	{"ThomsonMO", maker<Thomson::MOTarget>(), Analyser::Machine::ThomsonMO, {
		{"floppy", choice(0, {"None", "CD90_640"})},
		{"model", choice(4, {"MO5v1", "MO5v11", "MO6v1", "MO6v2", "MO6v3", "Prodest128"})}}},
	{"Archimedes", maker<Acorn::ArchimedesTarget>(), Analyser::Machine::Archimedes, {
		{"rom_version", choice(2, {"Arthur030", "RISCOS200", "RISCOS311", "RISCOS319"})}}},
	{"Amiga", maker<Amiga::Target>(), Analyser::Machine::Amiga, {
		{"chip_ram", choice(0, {"FiveHundredAndTwelveKilobytes", "OneMegabyte", "TwoMegabytes"})},
		{"fast_ram", choice(4, {"None", "OneMegabyte", "TwoMegabytes", "FourMegabytes", "EightMegabytes"})},
		{"kickstart", choice(3, {"KS10", "KS11", "KS12", "KS13_A500", "KS13_A3000", "KS20", "KS204", "KS205",
			"KS31", "DiagROM121"})}}},
	// The PC's AT is a member of its model enum but is not offered.
	{"PCCompatible", maker<PCCompatible::Target>(), Analyser::Machine::PCCompatible, {
		{"adaptor", choice(1, {"MDA", "CGA"})},
		{"model", choice(1, {"XT", "TurboXT"})}}},
};
// clang-format on

// Reads a bool or 32-bit field through the interface alone.
int32_t read_value(const Reflection::Struct &record, const std::string &key) {
	if(*record.type_of(key) == typeid(bool)) return *static_cast<const bool *>(record.get(key));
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

		for(const auto &[key, field] : expected.keys) {
			EXPECT_EQ(record->values_for(key), field.values) << key;
			EXPECT_EQ(record->count_of(key), 1u) << key;
			EXPECT_EQ(read_value(*record, key), field.initial) << key;
		}
	}
}

TEST(Targets, UnreflectedFieldsStartEmpty) {
	const Acorn::ElectronTarget electron;
	EXPECT_FALSE(electron.boot_holding_shift);
	EXPECT_TRUE(electron.load_command.empty());
	EXPECT_FALSE(AmstradCPC::Target().has_ed_trap_hook);
	EXPECT_FALSE(Acorn::BBCMicroTarget().boot_holding_shift);
	EXPECT_FALSE(Oric::Target().autoboot_jasmin);
	EXPECT_FALSE(ZXSpectrum::Target().boot_holding_enter);
	EXPECT_TRUE(Acorn::ArchimedesTarget().main_program.empty());

	const Sega::Target sega;
	EXPECT_EQ(sega.model, Sega::Target::Model::MasterSystem);
	EXPECT_EQ(sega.paging_scheme, Sega::Target::PagingScheme::Sega);

	const Atari2600::Target vcs;
	EXPECT_EQ(vcs.machine, Analyser::Machine::Atari2600);
	EXPECT_EQ(vcs.confidence, 0.5f);
	EXPECT_EQ(vcs.paging_model, Atari2600::Target::PagingModel::None);
	EXPECT_FALSE(vcs.uses_superchip);
	static_assert(!std::is_base_of_v<Reflection::Struct, Atari2600::Target>, "the 2600 target is not reflected");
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
	EXPECT_EQ(read_value(amiga, "kickstart"), 9);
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
