#include "analyser/static/StaticAnalyser.hpp"

#include "analyser/static/acorn/StaticAnalyser.hpp"
#include "analyser/static/amiga/StaticAnalyser.hpp"
#include "analyser/static/amstradcpc/StaticAnalyser.hpp"
#include "analyser/static/appleii/StaticAnalyser.hpp"
#include "analyser/static/appleiigs/StaticAnalyser.hpp"
#include "analyser/static/atari2600/StaticAnalyser.hpp"
#include "analyser/static/atarist/StaticAnalyser.hpp"
#include "analyser/static/coco/StaticAnalyser.hpp"
#include "analyser/static/colecovision/StaticAnalyser.hpp"
#include "analyser/static/commodore/StaticAnalyser.hpp"
#include "analyser/static/diskii/StaticAnalyser.hpp"
#include "analyser/static/enterprise/StaticAnalyser.hpp"
#include "analyser/static/fat12/StaticAnalyser.hpp"
#include "analyser/static/macintosh/StaticAnalyser.hpp"
#include "analyser/static/mastersystem/StaticAnalyser.hpp"
#include "analyser/static/msx/StaticAnalyser.hpp"
#include "analyser/static/oric/StaticAnalyser.hpp"
#include "analyser/static/pccompatible/StaticAnalyser.hpp"
#include "analyser/static/thomsonmo/StaticAnalyser.hpp"
#include "analyser/static/zx8081/StaticAnalyser.hpp"
#include "analyser/static/zxspectrum/Snapshots.hpp"
#include "analyser/static/zxspectrum/StaticAnalyser.hpp"

#include "storage/FileBundle/LocalFSFileBundle.hpp"
#include "storage/MassStorage/formats/DAT.hpp"
#include "storage/MassStorage/formats/DSK.hpp"
#include "storage/MassStorage/formats/HDV.hpp"
#include "storage/MassStorage/formats/HFV.hpp"
#include "storage/cartridge/formats/BinaryDump.hpp"
#include "storage/cartridge/formats/PRG.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/AcornADF.hpp"
#include "storage/disk/formats/AmigaADF.hpp"
#include "storage/disk/formats/AppleDSK.hpp"
#include "storage/disk/formats/CPCDSK.hpp"
#include "storage/disk/formats/CoCoDSK.hpp"
#include "storage/disk/formats/D64.hpp"
#include "storage/disk/formats/DMK.hpp"
#include "storage/disk/formats/Disk2MG.hpp"
#include "storage/disk/formats/Error.hpp"
#include "storage/disk/formats/FAT12.hpp"
#include "storage/disk/formats/FD.hpp"
#include "storage/disk/formats/G64.hpp"
#include "storage/disk/formats/HFE.hpp"
#include "storage/disk/formats/IMD.hpp"
#include "storage/disk/formats/IPF.hpp"
#include "storage/disk/formats/JFD.hpp"
#include "storage/disk/formats/MOOF.hpp"
#include "storage/disk/formats/MSA.hpp"
#include "storage/disk/formats/MacintoshIMG.hpp"
#include "storage/disk/formats/NIB.hpp"
#include "storage/disk/formats/OricMFMDSK.hpp"
#include "storage/disk/formats/PCBooter.hpp"
#include "storage/disk/formats/SAP.hpp"
#include "storage/disk/formats/SSD.hpp"
#include "storage/disk/formats/STX.hpp"
#include "storage/disk/formats/WOZ.hpp"
#include "storage/tape/BudgetedTape.hpp"
#include "storage/tape/formats/CSW.hpp"
#include "storage/tape/formats/CoCoCAS.hpp"
#include "storage/tape/formats/CommodoreTAP.hpp"
#include "storage/tape/formats/K7.hpp"
#include "storage/tape/formats/LEP.hpp"
#include "storage/tape/formats/MSXCAS.hpp"
#include "storage/tape/formats/OricTAP.hpp"
#include "storage/tape/formats/PRG.hpp"
#include "storage/tape/formats/TZX.hpp"
#include "storage/tape/formats/UEF.hpp"
#include "storage/tape/formats/ZX80O81P.hpp"
#include "storage/tape/formats/ZXSpectrumTAP.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <optional>
#include <type_traits>
#include <variant>

using namespace Analyser::Static;
namespace TP = TargetPlatform;
using TargetPlatform::IntType;

namespace {

// The extension of the last component of a path, dot included and A-Z lowered, or nothing: a
// component without a dot, one whose only dot leads it (".profile") and "." and ".." have none.
std::string extension_of(const std::string &file_name) {
	const auto slash = file_name.rfind('/');
	const std::string component = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
	if(component == "." || component == "..") return {};

	const auto dot = component.rfind('.');
	if(dot == std::string::npos || dot == 0) return {};

	std::string extension = component.substr(dot);
	for(auto &c : extension) {
		if(c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
	}
	return extension;
}

// One call's worth of gathering: each attempt constructs one format from the file and, if that
// succeeds, records the medium and its platforms. A format that throws leaves no trace.
class Gatherer {
public:
	Gatherer(const std::string &file_name, Media &media, IntType &platforms, Refusals *refusals)
	    : file_name_(file_name), media_(media), platforms_(platforms), refusals_(refusals) {}

	// A disk of format T inside its holder. Every format whose constructor takes a WriteClaim shares this
	// call's claim on the file, so that of several readings of it only one can ever write; each writable
	// format that shares an extension with another is to take one as it lands.
	// Further constructor arguments, if any, follow the file name (and come before the claim).
	template <typename T, typename... Args> bool disk(IntType mask, Args... args) {
		try {
			std::shared_ptr<Storage::Disk::DiskImageHolder<T>> holder;
			if constexpr(std::is_constructible_v<T, const std::string &, Args...,
			                                     std::shared_ptr<Storage::Disk::WriteClaim>>) {
				holder = std::make_shared<Storage::Disk::DiskImageHolder<T>>(file_name_, args..., claim_);
				++claimants_;
			} else {
				holder = std::make_shared<Storage::Disk::DiskImageHolder<T>>(file_name_, args...);
			}
			media_.disks.push_back(holder);
			platforms_ |= mask;
			// A holder answers every platform unless its format can tell.
			platforms_ &= holder->target_platforms();
			return true;
		} catch(const Storage::Disk::TooLarge &refusal) {
			refuse(mask, refusal);
			return false;
		} catch(...) {
			return false;
		}
	}

	template <typename T> bool tape(IntType mask) {
		try {
			auto tape = std::make_shared<T>(file_name_);
			media_.tapes.push_back(tape);
			platforms_ |= mask;
			narrow(tape.get());
			return true;
		} catch(...) {
			return false;
		}
	}

	template <typename T> bool cartridge(IntType mask) {
		try {
			media_.cartridges.push_back(std::make_shared<T>(file_name_));
			platforms_ |= mask;
			return true;
		} catch(...) {
			return false;
		}
	}

	template <typename T> bool mass_storage(IntType mask) {
		try {
			media_.mass_storage_devices.push_back(std::make_shared<T>(file_name_));
			platforms_ |= mask;
			return true;
		} catch(...) {
			return false;
		}
	}

	// A 2MG container, which holds either a 3.5-inch disk or a ProDOS volume. Neither can tell its
	// platforms, so they are those of the kind it held.
	void container_2mg(IntType disk_mask, IntType volume_mask) {
		try {
			const auto opened = Storage::Disk::Disk2MG::open(file_name_);
			if(const auto *disk = std::get_if<std::shared_ptr<Storage::Disk::Disk>>(&opened)) {
				media_.disks.push_back(*disk);
				platforms_ |= disk_mask;
			} else if(const auto *volume =
			              std::get_if<std::shared_ptr<Storage::MassStorage::MassStorageDevice>>(&opened)) {
				media_.mass_storage_devices.push_back(*volume);
				platforms_ |= volume_mask;
			}
		} catch(const Storage::Disk::TooLarge &refusal) {
			refuse(disk_mask, refusal);
		} catch(...) {
		}
	}

	template <typename T> bool file_bundle(IntType mask) {
		try {
			auto bundle = std::make_shared<T>(file_name_);
			media_.file_bundles.push_back(bundle);
			platforms_ |= mask;
			narrow(bundle.get());
			return true;
		} catch(...) {
			return false;
		}
	}

	~Gatherer() { claim_->set_readers(claimants_); }

private:
	// A refusal by a format whose mark the file bears goes ahead of those by formats that share only the
	// extension with it.
	void refuse(IntType mask, const Storage::Disk::TooLarge &refusal) {
		if(!refusals_) return;
		if(refusal.marked) {
			refusals_->insert(refusals_->begin() + ptrdiff_t(marked_refusals_++), Refusal{mask, refusal.what()});
		} else {
			refusals_->push_back(Refusal{mask, refusal.what()});
		}
	}

	// Media are made as their own classes, so whether one can tell is known here; the call is then made
	// on the class itself, which spares the compiler a guess at which override it reaches.
	template <typename T> void narrow(T *medium) {
		if constexpr(std::is_base_of_v<TP::Distinguisher, T>) {
			platforms_ &= medium->target_platforms();
		}
	}

	const std::string &file_name_;
	Media &media_;
	IntType &platforms_;
	std::shared_ptr<Storage::Disk::WriteClaim> claim_ = std::make_shared<Storage::Disk::WriteClaim>();
	int claimants_ = 0;
	Refusals *const refusals_;
	size_t marked_refusals_ = 0;
};

struct Entry {
	const char *extension;
	void (*attempt)(Gatherer &);
};

using namespace Storage::Disk;

// Every extension and the formats tried for it, in the order tried; within one extension all run, so one
// file may open as several media. Formats that have no reader yet are named where they will go:
//	".vhd"  hard-disk image
// Every platform a recorded signal might be for.
constexpr IntType AllTapePlatforms =
    TP::Acorn | TP::AmstradCPC | TP::Commodore | TP::MSX | TP::Oric | TP::Thomson | TP::ZX8081 | TP::ZXSpectrum;
static_assert(AllTapePlatforms == 0x3f2c1e4b);
// Raw ROM dumps: ".bin" for the machines whose cartridges are usually found so, ".rom" for those whose
// ROM images are.
constexpr IntType BinPlatforms = TP::AcornElectron | TP::Atari2600 | TP::ColecoVision | TP::MSX;
constexpr IntType ROMPlatforms = TP::AcornElectron | TP::ColecoVision | TP::MSX | TP::ThomsonMO;
static_assert(BinPlatforms == 0x42082 && ROMPlatforms == 0x1042002);

// The machines whose drives read flux-level images.
constexpr IntType HFEPlatforms = TP::Acorn | TP::Amiga | TP::AmstradCPC | TP::Commodore | TP::Oric | TP::ZXSpectrum;
constexpr IntType IPFPlatforms = TP::Amiga | TP::AmstradCPC | TP::AtariST | TP::ZXSpectrum;
static_assert(HFEPlatforms == 0x24281e4f && IPFPlatforms == 0x2000010c);

// The machines whose 3.5-inch drives read the Macintosh's disk images: the Macintosh's own and the IIgs's.
constexpr IntType MacintoshDiskPlatforms = TP::Macintosh | TP::AppleIIgs;

const Entry entries[] = {
    // A 3.5-inch disk in a 2MG container is offered to the Apple II family's disk analyser, which
    // proposes a IIgs for it; a ProDOS volume to the Apple II's.
    {".2mg", [](Gatherer &g) { g.container_2mg(TP::DiskII, TP::AppleII); }},
    {".80", [](Gatherer &g) { g.tape<Storage::Tape::ZX80O81P>(TP::ZX8081); }},
    {".81", [](Gatherer &g) { g.tape<Storage::Tape::ZX80O81P>(TP::ZX8081); }},
    {".a26", [](Gatherer &g) { g.cartridge<Storage::Cartridge::BinaryDump>(TP::Atari2600); }},
    {".adf",
     [](Gatherer &g) {
	     g.disk<AcornADF>(TP::Acorn);
	     g.disk<AmigaADF>(TP::Amiga);
     }},
    {".adl", [](Gatherer &g) { g.disk<AcornADF>(TP::Acorn); }},
    {".bas", [](Gatherer &g) { g.file_bundle<Storage::FileBundle::LocalFSFileBundle>(TP::Enterprise); }},
    {".bin", [](Gatherer &g) { g.cartridge<Storage::Cartridge::BinaryDump>(BinPlatforms); }},
    {".cas",
     [](Gatherer &g) {
	     g.tape<Storage::Tape::MSXCAS>(TP::MSX);
	     g.tape<Storage::Tape::CoCoCAS>(TP::CoCo);
     }},
    {".ccc", [](Gatherer &g) { g.cartridge<Storage::Cartridge::BinaryDump>(TP::CoCo); }},
    {".cdt", [](Gatherer &g) { g.tape<Storage::Tape::TZX>(TP::AmstradCPC); }},
    {".col", [](Gatherer &g) { g.cartridge<Storage::Cartridge::BinaryDump>(TP::ColecoVision); }},
    {".com", [](Gatherer &g) { g.file_bundle<Storage::FileBundle::LocalFSFileBundle>(TP::Enterprise); }},
    {".csw", [](Gatherer &g) { g.tape<Storage::Tape::CSW>(AllTapePlatforms); }},
    {".d64", [](Gatherer &g) { g.disk<D64>(TP::Commodore); }},
    {".dat", [](Gatherer &g) { g.mass_storage<Storage::MassStorage::DAT>(TP::Acorn); }},
    {".dmk", [](Gatherer &g) { g.disk<DMK>(TP::MSX); }},
    {".do", [](Gatherer &g) { g.disk<AppleDSK>(TP::DiskII); }},
    {".dsd", [](Gatherer &g) { g.disk<SSD>(TP::Acorn); }},
    {".dsk",
     [](Gatherer &g) {
	     g.disk<CoCoDSK>(TP::CoCo);
	     g.disk<CPCDSK>(TP::AmstradCPC | TP::Oric | TP::ZXSpectrum);
	     g.disk<AppleDSK>(TP::DiskII);
	     g.disk<MacintoshIMG>(MacintoshDiskPlatforms);
	     // A bare HFS volume larger than a floppy, starting with its boot blocks, is a hard disk.
	     g.mass_storage<Storage::MassStorage::HFV>(TP::Macintosh);
	     g.mass_storage<Storage::MassStorage::DSK>(TP::Macintosh);
	     g.disk<Storage::Disk::FAT12>(TP::MSX);
	     g.disk<OricMFMDSK>(TP::Oric);
     }},
    {".fd", [](Gatherer &g) { g.disk<FD>(TP::ThomsonMO); }},
    {".g64", [](Gatherer &g) { g.disk<G64>(TP::Commodore); }},
    {".hdv", [](Gatherer &g) { g.mass_storage<Storage::MassStorage::HDV>(TP::AppleII); }},
    {".hfe", [](Gatherer &g) { g.disk<HFE>(HFEPlatforms); }},
    {".hfv", [](Gatherer &g) { g.mass_storage<Storage::MassStorage::HFV>(TP::Macintosh); }},
    {".ima", [](Gatherer &g) { g.disk<Storage::Disk::FAT12>(TP::PCCompatible); }},
    {".image", [](Gatherer &g) { g.disk<MacintoshIMG>(MacintoshDiskPlatforms); }},
    {".imd", [](Gatherer &g) { g.disk<IMD>(TP::PCCompatible); }},
    {".img",
     [](Gatherer &g) {
	     g.disk<MacintoshIMG>(MacintoshDiskPlatforms);
	     // A disk that doesn't describe itself may still be a PC boot disk of a standard size.
	     if(!g.disk<Storage::Disk::FAT12>(TP::FAT12)) g.disk<PCBooter>(TP::PCCompatible);
     }},
    {".ipf", [](Gatherer &g) { g.disk<IPF>(IPFPlatforms); }},
    {".jfd", [](Gatherer &g) { g.disk<JFD>(TP::Archimedes); }},
    {".k5", [](Gatherer &g) { g.tape<Storage::Tape::K7>(TP::ThomsonMO); }},
    {".k7", [](Gatherer &g) { g.tape<Storage::Tape::K7>(TP::ThomsonMO); }},
    {".lep", [](Gatherer &g) { g.tape<Storage::Tape::LEP>(TP::ThomsonMO); }},
    {".m5", [](Gatherer &g) { g.cartridge<Storage::Cartridge::BinaryDump>(TP::ThomsonMO); }},
    {".moof", [](Gatherer &g) { g.disk<MOOF>(MacintoshDiskPlatforms); }},
    {".msa", [](Gatherer &g) { g.disk<MSA>(TP::AtariST); }},
    {".mx2", [](Gatherer &g) { g.cartridge<Storage::Cartridge::BinaryDump>(TP::MSX); }},
    {".nib", [](Gatherer &g) { g.disk<NIB>(TP::DiskII); }},
    {".o", [](Gatherer &g) { g.tape<Storage::Tape::ZX80O81P>(TP::ZX8081); }},
    {".p", [](Gatherer &g) { g.tape<Storage::Tape::ZX80O81P>(TP::ZX8081); }},
    {".p81", [](Gatherer &g) { g.tape<Storage::Tape::ZX80O81P>(TP::ZX8081); }},
    {".po",
     [](Gatherer &g) {
	     g.disk<AppleDSK>(TP::DiskII);
	     // An 800K ProDOS-order dump is a IIgs's 3.5-inch disk.
	     g.disk<MacintoshIMG>(TP::AppleIIgs, MacintoshIMG::FixedType::GCR, size_t(0), size_t(0));
     }},
    {".prg",
     [](Gatherer &g) {
	     // A program file that isn't an autostarting cartridge is a program to load from tape. It carries
	     // no mark of its machine but its load address, and plays in either machine's timing, so it is
	     // for both decks; the Vic-20 comes first among equals.
	     if(!g.cartridge<Storage::Cartridge::PRG>(TP::Vic20)) g.tape<Storage::Tape::PRG>(TP::Vic20 | TP::Plus4);
     }},
    {".rom", [](Gatherer &g) { g.cartridge<Storage::Cartridge::BinaryDump>(ROMPlatforms); }},
    {".sap", [](Gatherer &g) { g.disk<SAP>(TP::ThomsonMO); }},
    {".sg", [](Gatherer &g) { g.cartridge<Storage::Cartridge::BinaryDump>(TP::Sega); }},
    {".sms", [](Gatherer &g) { g.cartridge<Storage::Cartridge::BinaryDump>(TP::Sega); }},
    {".ssd", [](Gatherer &g) { g.disk<SSD>(TP::Acorn); }},
    {".st", [](Gatherer &g) { g.disk<Storage::Disk::FAT12>(TP::AtariST); }},
    {".stx", [](Gatherer &g) { g.disk<STX>(TP::AtariST); }},
    {".tap",
     [](Gatherer &g) {
	     g.tape<Storage::Tape::CommodoreTAP>(TP::Commodore);
	     g.tape<Storage::Tape::OricTAP>(TP::Oric);
	     g.tape<Storage::Tape::ZXSpectrumTAP>(TP::ZXSpectrum);
     }},
    {".tsx", [](Gatherer &g) { g.tape<Storage::Tape::TZX>(TP::MSX); }},
    {".tzx", [](Gatherer &g) { g.tape<Storage::Tape::TZX>(TP::ZX8081 | TP::ZXSpectrum); }},
    {".uef", [](Gatherer &g) { g.tape<Storage::Tape::UEF>(TP::Acorn); }},
    {".woz", [](Gatherer &g) { g.disk<WOZ>(TP::DiskII); }},
};

// The machine analysers, in the order their targets are ranked among equals.
struct Dispatch {
	IntType mask;
	AnalyserFunction analyser;
};
const Dispatch analysers[] = {
    {TP::Acorn, Analyser::Static::Acorn::GetTargets},
    {TP::AmstradCPC, Analyser::Static::AmstradCPC::GetTargets},
    {TP::AppleII, Analyser::Static::AppleII::GetTargets},
    {TP::AppleIIgs, Analyser::Static::AppleIIgs::GetTargets},
    {TP::Amiga, Analyser::Static::Amiga::GetTargets},
    {TP::Atari2600, Analyser::Static::Atari2600::GetTargets},
    {TP::AtariST, Analyser::Static::AtariST::GetTargets},
    {TP::ColecoVision, Analyser::Static::ColecoVision::GetTargets},
    {TP::Commodore, Analyser::Static::Commodore::GetTargets},
    {TP::DiskII, Analyser::Static::DiskII::GetTargets},
    {TP::Enterprise, Analyser::Static::Enterprise::GetTargets},
    {TP::FAT12, Analyser::Static::FAT12::GetTargets},
    {TP::Macintosh, Analyser::Static::Macintosh::GetTargets},
    {TP::MSX, Analyser::Static::MSX::GetTargets},
    {TP::Oric, Analyser::Static::Oric::GetTargets},
    {TP::PCCompatible, Analyser::Static::PCCompatible::GetTargets},
    {TP::Sega, Analyser::Static::Sega::GetTargets},
    {TP::CoCo, Analyser::Static::TandyCoCo::GetTargets},
    {TP::Thomson, Analyser::Static::Thomson::GetTargets},
    {TP::ZX8081, Analyser::Static::ZX8081::GetTargets},
    {TP::ZXSpectrum, Analyser::Static::ZXSpectrum::GetTargets},
};

} // namespace

std::string Analyser::Static::refusal_for(const Refusals &refusals, IntType platforms) {
	const auto found = std::find_if(refusals.begin(), refusals.end(),
	                                [&](const Refusal &refusal) { return refusal.platforms & platforms; });
	return found == refusals.end() ? std::string() : found->reason;
}

Media Analyser::Static::GetMediaAndPlatforms(const std::string &file_name, IntType &platforms, Refusals *refusals) {
	Media media;
	const std::string extension = extension_of(file_name);
	if(extension.empty()) return media;

	{
		Gatherer gatherer(file_name, media, platforms, refusals);
		for(const auto &entry : entries) {
			if(extension == entry.extension) entry.attempt(gatherer);
		}
	}
	return media;
}

Media Analyser::Static::GetMedia(const std::string &file_name) {
	IntType platforms = 0;
	return GetMediaAndPlatforms(file_name, platforms);
}

TargetList Analyser::Static::GetTargets(const std::string &file_name) { return Analyse(file_name).targets; }

namespace {

Analysis analyse(const std::string &file_name, std::optional<uint64_t> tape_pulse_cap) {
	Analysis analysis;
	TargetList &targets = analysis.targets;

	// Snapshots go to their loaders before any media gathering; a loader's target is the file's only one.
	{
		using Loader = std::unique_ptr<Target> (*)(const std::string &);
		const std::string extension = extension_of(file_name);
		Loader loader = nullptr;
		if(extension == ".sna") loader = Analyser::Static::ZXSpectrum::load_sna;
		if(extension == ".szx") loader = Analyser::Static::ZXSpectrum::load_szx;
		if(extension == ".z80") loader = Analyser::Static::ZXSpectrum::load_z80;
		if(loader) {
			try {
				if(auto target = loader(file_name)) {
					targets.push_back(std::move(target));
					return analysis;
				}
			} catch(...) {
			}
		}
	}

	IntType &potential_platforms = analysis.platforms;
	analysis.media = GetMediaAndPlatforms(file_name, potential_platforms, &analysis.refusals);
	const bool is_confident = std::popcount(potential_platforms) == 1;

	// Under a cap the analysers hear each tape through a budget, played once for all of them; what they
	// find is then given the tape itself, so that a machine plays all of it.
	Media heard = analysis.media;
	if(tape_pulse_cap) {
		for(auto &tape : heard.tapes)
			tape = std::make_shared<Storage::Tape::BudgetedTape>(tape, *tape_pulse_cap,
			                                                     Storage::Tape::BudgetedTape::Source::Recorded);
	}

	for(const auto &dispatch : analysers) {
		if(!(potential_platforms & dispatch.mask)) continue;
		auto found = dispatch.analyser(heard, file_name, potential_platforms, is_confident);
		std::move(found.begin(), found.end(), std::back_inserter(targets));
	}

	if(tape_pulse_cap) {
		for(auto &target : targets) {
			for(auto &tape : target->media.tapes) {
				const auto wrapper = std::find(heard.tapes.begin(), heard.tapes.end(), tape);
				if(wrapper != heard.tapes.end()) tape = analysis.media.tapes[size_t(wrapper - heard.tapes.begin())];
			}
		}
	}

	// Equals keep the order of the analysers above, and each analyser's own order.
	RankTargets(targets);
	return analysis;
}

} // namespace

Analysis Analyser::Static::Analyse(const std::string &file_name) { return analyse(file_name, std::nullopt); }

Analysis Analyser::Static::Analyse(const std::string &file_name, uint64_t tape_pulse_cap) {
	return analyse(file_name, tape_pulse_cap);
}

void Analyser::Static::RankTargets(TargetList &targets) {
	std::stable_sort(targets.begin(), targets.end(),
	                 [](const auto &lhs, const auto &rhs) { return lhs->confidence > rhs->confidence; });
}
