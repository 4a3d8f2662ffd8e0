#include "session/BRMSession.hpp"

#include "analyser/static/CoreDefinition.hpp"
#include "analyser/static/MediaHeuristics.hpp"
#include "session/SessionMediaSource.hpp"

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
#include "analyser/static/plus4/Target.hpp"
#include "analyser/static/thomsonmo/Target.hpp"
#include "analyser/static/vic20/Target.hpp"
#include "analyser/static/zx8081/Target.hpp"
#include "analyser/static/zxspectrum/Target.hpp"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <utility>

namespace vy_brm {

namespace {

using Machine = Analyser::Machine;

template <typename E> using Choices = std::initializer_list<std::pair<const char *, E>>;

// The member named exactly by `value`, else `fallback`.
template <typename E> E choose(const std::string &value, Choices<E> choices, E fallback) {
	for(const auto &[text, member] : choices) {
		if(value == text) return member;
	}
	return fallback;
}

// Applies one option row to a target: with an analysed target only when the host set the key, without
// one always, from the option map or the row's default.
class Rows {
public:
	Rows(const BRMSession &session, bool analysed, bool floppy) : session_(session), analysed_(analysed), floppy_(floppy) {}

	template <typename F> void row(const char *key, const char *fallback, F &&apply) {
		if(analysed_ && !session_.has_option(key)) return;
		apply(session_.option_value(key, fallback));
	}

	void flag(const char *key, const char *fallback, bool &field) {
		row(key, fallback, [&](const std::string &value) { field = option_is_true(value); });
	}

	template <typename E> void choice(const char *key, const char *fallback, E &field, Choices<E> choices, E other) {
		row(key, fallback, [&](const std::string &value) { field = choose(value, choices, other); });
	}

	// A field that a mounted floppy switches on unless the host said otherwise.
	template <typename T, typename F>
	void floppy_rule(const char *key, T &field, T no_disk, T disk_present, F &&from_option) {
		if(session_.has_option(key)) {
			field = from_option(session_.option_value(key, ""));
		} else if(floppy_) {
			if(!analysed_ || field == no_disk) field = disk_present;
		} else if(!analysed_) {
			field = no_disk;
		}
	}

	bool analysed() const { return analysed_; }

private:
	const BRMSession &session_;
	bool analysed_, floppy_;
};

bool path_exists(const std::string &path) {
	std::error_code error;
	return std::filesystem::exists(path, error) && !error;
}

template <typename T> T &as(std::unique_ptr<Analyser::Static::Target> &target) { return static_cast<T &>(*target); }

} // namespace

std::unique_ptr<Analyser::Static::Target> BRMSession::make_session_target() {
	const Machine machine = machine_family();

	if(machine == Machine::Atari2600) {
		const auto mounted =
		    std::find_if(bays_.begin(), bays_.end(), [](const MediaBay &bay) { return !bay.path.empty(); });
		if(mounted == bays_.end()) {
			last_error_ = "No Atari 2600 cartridge mounted.";
			return nullptr;
		}
		std::string error;
		if(!check_atari2600_cartridge(mounted->path, false, &error)) {
			last_error_ = error.empty() ? "Invalid Atari 2600 cartridge image." : error;
			if(services_.message) services_.message(services_.owner, 3, descriptor_.id, last_error_.c_str());
			return nullptr;
		}
	}

	// The first mounted file that analysis recognises as software for this core's machine decides the
	// configuration, unless the host set an option saying otherwise.
	std::unique_ptr<Analyser::Static::Target> target;
	for(const auto &bay : bays_) {
		if(bay.path.empty() || !path_exists(bay.path)) continue;
		for(auto &candidate : get_session_targets(bay.path)) {
			if(candidate && candidate->machine == machine) {
				target = std::move(candidate);
				break;
			}
		}
		if(target) break;
	}
	const bool analysed = bool(target);
	const bool floppy = std::any_of(bays_.begin(), bays_.end(), [](const MediaBay &bay) {
		return bay.kind == MediaBayKind::Floppy && !bay.path.empty();
	});
	Rows rows(*this, analysed, floppy);
	const auto boolean = [](const std::string &value) { return option_is_true(value); };

	switch(machine) {
	case Machine::AmstradCPC: {
		using T = Analyser::Static::AmstradCPC::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::Model>("model", "CPC6128", t.model, {{"CPC464", T::Model::CPC464}, {"CPC664", T::Model::CPC664}},
		                      T::Model::CPC6128);
	} break;

	case Machine::AppleII: {
		using T = Analyser::Static::AppleII::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::Model>("model", "EnhancedIIe", t.model,
		                      {{"II", T::Model::II}, {"IIplus", T::Model::IIplus}, {"IIe", T::Model::IIe}},
		                      T::Model::EnhancedIIe);
		rows.choice<T::DiskController>(
		    "disk_controller", "SixteenSector", t.disk_controller,
		    {{"None", T::DiskController::None}, {"ThirteenSector", T::DiskController::ThirteenSector}},
		    T::DiskController::SixteenSector);
		rows.choice<T::SCSIController>("scsi_controller", "None", t.scsi_controller,
		                               {{"AppleSCSI", T::SCSIController::AppleSCSI}}, T::SCSIController::None);
		rows.flag("has_mockingboard", "true", t.has_mockingboard);
	} break;

	case Machine::AppleIIgs: {
		using T = Analyser::Static::AppleIIgs::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::Model>("model", "ROM03", t.model, {{"ROM00", T::Model::ROM00}, {"ROM01", T::Model::ROM01}},
		                      T::Model::ROM03);
		rows.choice<T::MemoryModel>(
		    "memory_model", "8MB", t.memory_model,
		    {{"256KB", T::MemoryModel::TwoHundredAndFiftySixKB}, {"1MB", T::MemoryModel::OneMB}},
		    T::MemoryModel::EightMB);
	} break;

	case Machine::Atari2600: {
		using T = Analyser::Static::Atari2600::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		using P = T::PagingModel;
		if(has_option("paging_model")) {
			t.paging_model = choose(option_value("paging_model", ""),
			                        Choices<P>{{"None", P::None},
			                                   {"CommaVid", P::CommaVid},
			                                   {"Atari8k", P::Atari8k},
			                                   {"Atari16k", P::Atari16k},
			                                   {"Atari32k", P::Atari32k},
			                                   {"ActivisionStack", P::ActivisionStack},
			                                   {"ParkerBros", P::ParkerBros},
			                                   {"Tigervision", P::Tigervision},
			                                   {"CBSRamPlus", P::CBSRamPlus},
			                                   {"MNetwork", P::MNetwork},
			                                   {"MegaBoy", P::MegaBoy},
			                                   {"Pitfall2", P::Pitfall2}},
			                        t.paging_model);
		}
		if(has_option("uses_superchip")) t.uses_superchip = option_is_true(option_value("uses_superchip", "false"));
	} break;

	case Machine::AtariST: {
		using T = Analyser::Static::AtariST::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::MemorySize>("memory_size", "1MB", t.memory_size,
		                           {{"512KB", T::MemorySize::FiveHundredAndTwelveKilobytes},
		                            {"4MB", T::MemorySize::FourMegabytes}},
		                           T::MemorySize::OneMegabyte);
		rows.choice<T::TOSVersion>("tos_version", "TOS100", t.tos_version, {{"TOS104", T::TOSVersion::TOS104}},
		                           T::TOSVersion::TOS100);
	} break;

	case Machine::Amiga: {
		using T = Analyser::Static::Amiga::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::ChipRAM>("chip_ram", "512KB", t.chip_ram,
		                        {{"1MB", T::ChipRAM::OneMegabyte}, {"2MB", T::ChipRAM::TwoMegabytes}},
		                        T::ChipRAM::FiveHundredAndTwelveKilobytes);
		rows.choice<T::FastRAM>("fast_ram", "8MB", t.fast_ram,
		                        {{"None", T::FastRAM::None},
		                         {"1MB", T::FastRAM::OneMegabyte},
		                         {"2MB", T::FastRAM::TwoMegabytes},
		                         {"4MB", T::FastRAM::FourMegabytes}},
		                        T::FastRAM::EightMegabytes);
		using K = T::KickstartVersion;
		rows.choice<K>("kickstart_version", "KS13_A500", t.kickstart,
		               {{"KS10", K::KS10},
		                {"KS11", K::KS11},
		                {"KS12", K::KS12},
		                {"KS13_A3000", K::KS13_A3000},
		                {"KS20", K::KS20},
		                {"KS204", K::KS204},
		                {"KS205", K::KS205},
		                {"KS31", K::KS31},
		                {"DiagROM121", K::DiagROM121}},
		               K::KS13_A500);
	} break;

	case Machine::Archimedes: {
		using T = Analyser::Static::Acorn::ArchimedesTarget;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::ROMVersion>("rom_version", "RISCOS311", t.rom_version,
		                           {{"Arthur030", T::ROMVersion::Arthur030},
		                            {"RISCOS200", T::ROMVersion::RISCOS200},
		                            {"RISCOS319", T::ROMVersion::RISCOS319}},
		                           T::ROMVersion::RISCOS311);
	} break;

	case Machine::BBCMicro: {
		using T = Analyser::Static::Acorn::BBCMicroTarget;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.flag("has_1770dfs", "true", t.has_1770dfs);
		rows.flag("has_adfs", "false", t.has_adfs);
		rows.flag("has_sideways_ram", "true", t.has_sideways_ram);
		rows.flag("has_beebsid", "false", t.has_beebsid);
		rows.choice<T::TubeProcessor>("tube_processor", "None", t.tube_processor,
		                              {{"WDC65C02", T::TubeProcessor::WDC65C02}, {"Z80", T::TubeProcessor::Z80}},
		                              T::TubeProcessor::None);
	} break;

	case Machine::ColecoVision:
		if(!target) target = std::make_unique<Analyser::Static::Target>(Machine::ColecoVision);
		break;

	case Machine::Electron: {
		using T = Analyser::Static::Acorn::ElectronTarget;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.flag("has_acorn_adfs", "false", t.has_acorn_adfs);
		rows.flag("has_pres_adfs", "false", t.has_pres_adfs);
		rows.flag("has_dfs", "false", t.has_dfs);
		rows.flag("has_ap6_rom", "false", t.has_ap6_rom);
		rows.flag("has_sideways_ram", "false", t.has_sideways_ram);
	} break;

	case Machine::Enterprise: {
		using T = Analyser::Static::Enterprise::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::Model>("model", "Enterprise128", t.model,
		                      {{"Enterprise64", T::Model::Enterprise64}, {"Enterprise256", T::Model::Enterprise256}},
		                      T::Model::Enterprise128);
		using X = T::EXOSVersion;
		rows.choice<X>("exos_version", "Any", t.exos_version,
		               {{"v10", X::v10}, {"v20", X::v20}, {"v21", X::v21}, {"v23", X::v23}}, X::Any);
		using B = T::BASICVersion;
		rows.choice<B>("basic_version", "Any", t.basic_version,
		               {{"None", B::None}, {"v10", B::v10}, {"v11", B::v11}, {"v21", B::v21}}, B::Any);
		rows.floppy_rule("dos", t.dos, T::DOS::None, T::DOS::EXDOS, [](const std::string &value) {
			return value == "EXDOS" ? T::DOS::EXDOS : T::DOS::None;
		});
		rows.choice<T::Speed>("speed", "4MHz", t.speed, {{"6MHz", T::Speed::SixMHz}}, T::Speed::FourMHz);
	} break;

	case Machine::Macintosh: {
		using T = Analyser::Static::Macintosh::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::Model>("model", "MacPlus", t.model,
		                      {{"Mac128k", T::Model::Mac128k},
		                       {"Mac512k", T::Model::Mac512k},
		                       {"Mac512ke", T::Model::Mac512ke}},
		                      T::Model::MacPlus);
	} break;

	case Machine::MasterSystem: {
		using T = Analyser::Static::Sega::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::Model>("model", "MasterSystem", t.model,
		                      {{"SG1000", T::Model::SG1000}, {"MasterSystem2", T::Model::MasterSystem2}},
		                      T::Model::MasterSystem);
		rows.choice<T::Region>(
		    "region", "USA", t.region,
		    {{"Japan", T::Region::Japan}, {"Europe", T::Region::Europe}, {"Brazil", T::Region::Brazil}},
		    T::Region::USA);
		const bool present = options_.count("paging_scheme");
		if(present && (!analysed || has_option("paging_scheme"))) {
			t.paging_scheme = choose(option_value("paging_scheme", ""),
			                         Choices<T::PagingScheme>{{"Sega", T::PagingScheme::Sega},
			                                                  {"Codemasters", T::PagingScheme::Codemasters}},
			                         t.paging_scheme);
		}
	} break;

	case Machine::MSX: {
		using T = Analyser::Static::MSX::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::Model>("model", "MSX2", t.model, {{"MSX1", T::Model::MSX1}}, T::Model::MSX2);
		rows.choice<T::Region>("region", "USA", t.region,
		                       {{"Japan", T::Region::Japan}, {"Europe", T::Region::Europe}}, T::Region::USA);
		rows.floppy_rule("has_disk_drive", t.has_disk_drive, false, true, boolean);
		rows.flag("has_msx_music", "true", t.has_msx_music);
	} break;

	case Machine::Oric: {
		using T = Analyser::Static::Oric::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::ROM>("rom", "BASIC11", t.rom, {{"BASIC10", T::ROM::BASIC10}, {"Pravetz", T::ROM::Pravetz}},
		                    T::ROM::BASIC11);
		using D = T::DiskInterface;
		rows.floppy_rule("disk_interface", t.disk_interface, D::None, D::Microdisc, [](const std::string &value) {
			return choose(value,
			              Choices<D>{{"Microdisc", D::Microdisc},
			                         {"Jasmin", D::Jasmin},
			                         {"BD500", D::BD500},
			                         {"Pravetz", D::Pravetz}},
			              D::None);
		});
		rows.choice<T::Processor>("processor", "MOS6502", t.processor, {{"WDC65816", T::Processor::WDC65816}},
		                          T::Processor::MOS6502);
	} break;

	case Machine::Plus4: {
		using T = Analyser::Static::Commodore::Plus4Target;
		if(!target) target = std::make_unique<T>();
		rows.floppy_rule("has_c1541", as<T>(target).has_c1541, false, true, boolean);
	} break;

	case Machine::CoCo: {
		using T = Analyser::Static::TandyCoCo::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.choice<T::Model>("model", "TandyCoCo", t.model, {{"Dragon", T::Model::Dragon}}, T::Model::TandyCoCo);
		rows.choice<T::MemorySize>("memory_size", "64KB", t.memory_size, {{"32KB", T::MemorySize::ThirtyTwoKB}},
		                           T::MemorySize::SixtyFourKB);
		using R = T::ROMVersion;
		rows.choice<R>("rom_version", "Any", t.rom_version,
		               {{"V10", R::V10}, {"V11", R::V11}, {"V12", R::V12}, {"V13", R::V13}, {"V11OrAbove", R::V11OrAbove}},
		               R::Any);
		rows.floppy_rule("has_disk_drive", t.has_disk_drive, false, true, boolean);
	} break;

	case Machine::ThomsonMO: {
		using T = Analyser::Static::Thomson::MOTarget;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		using M = T::Model;
		rows.choice<M>("model", "MO6v3", t.model,
		               {{"MO5v1", M::MO5v1},
		                {"MO5v11", M::MO5v11},
		                {"MO6v1", M::MO6v1},
		                {"MO6v2", M::MO6v2},
		                {"Prodest128", M::Prodest128}},
		               M::MO6v3);
		rows.floppy_rule("floppy", t.floppy, T::Floppy::None, T::Floppy::CD90_640, [](const std::string &value) {
			return value == "CD90_640" ? T::Floppy::CD90_640 : T::Floppy::None;
		});
	} break;

	case Machine::Vic20: {
		using T = Analyser::Static::Commodore::Vic20Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		using R = T::Region;
		rows.choice<R>("region", "European", t.region,
		               {{"American", R::American}, {"Danish", R::Danish}, {"Japanese", R::Japanese}, {"Swedish", R::Swedish}},
		               R::European);
		const char *const ram_keys[] = {"ram_preset", "ram_bank0", "ram_bank1", "ram_bank2", "ram_bank3", "ram_bank5"};
		const bool ram_set =
		    std::any_of(std::begin(ram_keys), std::end(ram_keys), [&](const char *key) { return has_option(key); });
		if(!analysed || ram_set) {
			const std::string preset = option_value("ram_preset", "Unexpanded");
			bool *const banks[] = {&t.enabled_ram.bank0, &t.enabled_ram.bank1, &t.enabled_ram.bank2,
			                       &t.enabled_ram.bank3, &t.enabled_ram.bank5};
			for(size_t c = 0; c < 5; ++c) {
				if(preset == "8KB") {
					*banks[c] = c == 0;
				} else if(preset == "32KB") {
					*banks[c] = true;
				} else if(preset == "Custom") {
					*banks[c] = option_is_true(option_value(ram_keys[c + 1], "false"));
				} else {
					*banks[c] = false;
				}
			}
		}
		rows.floppy_rule("has_c1540", t.has_c1540, false, true, boolean);
	} break;

	case Machine::ZX8081: {
		using T = Analyser::Static::ZX8081::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		rows.row("machine_model", "ZX81", [&](const std::string &value) { t.is_ZX81 = value != "ZX80"; });
		rows.choice<T::MemoryModel>(
		    "memory_model", "16KB", t.memory_model,
		    {{"Unexpanded", T::MemoryModel::Unexpanded}, {"64KB", T::MemoryModel::SixtyFourKB}},
		    T::MemoryModel::SixteenKB);
		rows.flag("zx80_uses_zx81_rom", "false", t.ZX80_uses_ZX81_ROM);
	} break;

	case Machine::ZXSpectrum: {
		using T = Analyser::Static::ZXSpectrum::Target;
		if(!target) target = std::make_unique<T>();
		auto &t = as<T>(target);
		using M = T::Model;
		rows.choice<M>("model", "Plus2", t.model,
		               {{"16K", M::SixteenK},
		                {"48K", M::FortyEightK},
		                {"128K", M::OneTwoEightK},
		                {"Plus2a", M::Plus2a},
		                {"Plus3", M::Plus3}},
		               M::Plus2);
	} break;

	default:
		return nullptr;
	}

	attach_bay_media(*target);
	return target;
}

void BRMSession::attach_bay_media(Analyser::Static::Target &target) {
	Analyser::Static::Media gathered = collect_bay_media(bays_);
	if(gathered.empty()) return;
	const auto mounted = std::count_if(bays_.begin(), bays_.end(), [](const MediaBay &bay) { return !bay.path.empty(); });
	const bool any_read_only = std::any_of(bays_.begin(), bays_.end(),
	                                       [](const MediaBay &bay) { return !bay.path.empty() && bay.read_only; });
	if(mounted >= 2 || any_read_only || target.media.empty()) {
		target.media = std::move(gathered);
		return;
	}
	// The analysis's own media of the one mounted bay stay; its disks are linked to the bay like any
	// other, so that an eject takes them back from the machine.
	auto mounted_bay = std::find_if(bays_.begin(), bays_.end(), [](const MediaBay &bay) { return !bay.path.empty(); });
	link_disks(*mounted_bay, target.media);
}

} // namespace vy_brm
