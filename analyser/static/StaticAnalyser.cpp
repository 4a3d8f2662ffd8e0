#include "analyser/static/StaticAnalyser.hpp"

#include "analyser/static/acorn/StaticAnalyser.hpp"
#include "analyser/static/enterprise/StaticAnalyser.hpp"
#include "analyser/static/fat12/StaticAnalyser.hpp"
#include "analyser/static/macintosh/StaticAnalyser.hpp"
#include "analyser/static/pccompatible/StaticAnalyser.hpp"
#include "analyser/static/zx8081/StaticAnalyser.hpp"
#include "analyser/static/zxspectrum/Snapshots.hpp"
#include "analyser/static/zxspectrum/StaticAnalyser.hpp"

#include "storage/FileBundle/LocalFSFileBundle.hpp"
#include "storage/MassStorage/formats/DAT.hpp"
#include "storage/MassStorage/formats/DSK.hpp"
#include "storage/MassStorage/formats/HDV.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/AcornADF.hpp"
#include "storage/disk/formats/CPCDSK.hpp"
#include "storage/disk/formats/CoCoDSK.hpp"
#include "storage/disk/formats/FAT12.hpp"
#include "storage/disk/formats/FD.hpp"
#include "storage/disk/formats/PCBooter.hpp"
#include "storage/disk/formats/SSD.hpp"
#include "storage/tape/formats/CSW.hpp"
#include "storage/tape/formats/TZX.hpp"
#include "storage/tape/formats/UEF.hpp"
#include "storage/tape/formats/ZX80O81P.hpp"
#include "storage/tape/formats/ZXSpectrumTAP.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <type_traits>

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
	Gatherer(const std::string &file_name, Media &media, IntType &platforms) :
		file_name_(file_name), media_(media), platforms_(platforms) {}

	// A disk of format T inside its holder. Every format whose constructor takes a WriteClaim shares this
	// call's claim on the file, so that of several readings of it only one can ever write; each writable
	// format that shares an extension with another is to take one as it lands.
	template <typename T> bool disk(IntType mask) {
		try {
			std::shared_ptr<Storage::Disk::DiskImageHolder<T>> holder;
			if constexpr(std::is_constructible_v<T, const std::string &, std::shared_ptr<Storage::Disk::WriteClaim>>) {
				holder = std::make_shared<Storage::Disk::DiskImageHolder<T>>(file_name_, claim_);
				++claimants_;
			} else {
				holder = std::make_shared<Storage::Disk::DiskImageHolder<T>>(file_name_);
			}
			media_.disks.push_back(holder);
			platforms_ |= mask;
			// A holder answers every platform unless its format can tell.
			platforms_ &= holder->target_platforms();
			return true;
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

	template <typename T> bool mass_storage(IntType mask) {
		try {
			media_.mass_storage_devices.push_back(std::make_shared<T>(file_name_));
			platforms_ |= mask;
			return true;
		} catch(...) {
			return false;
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
};

struct Entry {
	const char *extension;
	void (*attempt)(Gatherer &);
};

using namespace Storage::Disk;

// Every extension and the formats tried for it, in the order tried; within one extension all run, so one
// file may open as several media. Formats that have no reader yet are named where they will go:
//	".2mg"  2MG container: a Macintosh disk (DiskII) or an HDV volume (AppleII)
//	".80" ".81" ".o" ".p" ".p81"  ZX80/ZX81 program files (ZX8081)
//	".a26" ".bin" ".ccc" ".col" ".m5" ".mx2" ".rom" ".sg" ".sms"  cartridge dumps
//	".adf"  Amiga ADF after the Acorn reading (Amiga)
//	".cas"  MSX CAS (MSX), then CoCo CAS (CoCo)
//	".cdt" ".tsx" ".tzx"  TZX (AmstradCPC; MSX; ZX8081 | ZXSpectrum)    ".csw"  CSW (all tape platforms)
//	".d64" ".g64"  Commodore disks    ".dmk" ".hfe" ".imd" ".jfd"  track-level disks
//	".do" ".nib" ".woz"  Apple II disks (DiskII)    ".vhd"  hard-disk image
//	".dsk"  CPC DSK (2), Apple DSK (3), Macintosh disk (4), HFV volume (5), Oric MFM (8)
//	".image" ".moof"  Macintosh disks    ".img"  a Macintosh disk before the FAT12 reading
//	".ipf"  IPF    ".k5" ".k7" ".lep"  Thomson tapes    ".msa" ".stx"  Atari ST disks
//	".po"  Apple DSK, then a raw IIgs disk    ".prg"  Vic-20 cartridge, else PRG tape
//	".sap"  SAP disks    ".tap"  Commodore, Oric and ZX Spectrum tapes    ".uef"  UEF tapes
// Every platform a recorded signal might be for.
constexpr IntType AllTapePlatforms = TP::Acorn | TP::AmstradCPC | TP::Commodore | TP::MSX | TP::Oric | TP::Thomson |
	TP::ZX8081 | TP::ZXSpectrum;
static_assert(AllTapePlatforms == 0x3f2c1e4b);

const Entry entries[] = {
	{".80", [](Gatherer &g) { g.tape<Storage::Tape::ZX80O81P>(TP::ZX8081); }},
	{".81", [](Gatherer &g) { g.tape<Storage::Tape::ZX80O81P>(TP::ZX8081); }},
	{".adf", [](Gatherer &g) { g.disk<AcornADF>(TP::Acorn); }},
	{".adl", [](Gatherer &g) { g.disk<AcornADF>(TP::Acorn); }},
	{".bas", [](Gatherer &g) { g.file_bundle<Storage::FileBundle::LocalFSFileBundle>(TP::Enterprise); }},
	{".cdt", [](Gatherer &g) { g.tape<Storage::Tape::TZX>(TP::AmstradCPC); }},
	{".com", [](Gatherer &g) { g.file_bundle<Storage::FileBundle::LocalFSFileBundle>(TP::Enterprise); }},
	{".csw", [](Gatherer &g) { g.tape<Storage::Tape::CSW>(AllTapePlatforms); }},
	{".dat", [](Gatherer &g) { g.mass_storage<Storage::MassStorage::DAT>(TP::Acorn); }},
	{".dsd", [](Gatherer &g) { g.disk<SSD>(TP::Acorn); }},
	{".dsk",
		[](Gatherer &g) {
			g.disk<CoCoDSK>(TP::CoCo);
			g.disk<CPCDSK>(TP::AmstradCPC | TP::Oric | TP::ZXSpectrum);
			g.mass_storage<Storage::MassStorage::DSK>(TP::Macintosh);
			g.disk<Storage::Disk::FAT12>(TP::MSX);
		}},
	{".fd", [](Gatherer &g) { g.disk<FD>(TP::ThomsonMO); }},
	{".hdv", [](Gatherer &g) { g.mass_storage<Storage::MassStorage::HDV>(TP::AppleII); }},
	{".ima", [](Gatherer &g) { g.disk<Storage::Disk::FAT12>(TP::PCCompatible); }},
	{".img",
		[](Gatherer &g) {
			// A disk that doesn't describe itself may still be a PC boot disk of a standard size.
			if(!g.disk<Storage::Disk::FAT12>(TP::FAT12)) g.disk<PCBooter>(TP::PCCompatible);
		}},
	{".o", [](Gatherer &g) { g.tape<Storage::Tape::ZX80O81P>(TP::ZX8081); }},
	{".p", [](Gatherer &g) { g.tape<Storage::Tape::ZX80O81P>(TP::ZX8081); }},
	{".p81", [](Gatherer &g) { g.tape<Storage::Tape::ZX80O81P>(TP::ZX8081); }},
	{".ssd", [](Gatherer &g) { g.disk<SSD>(TP::Acorn); }},
	{".st", [](Gatherer &g) { g.disk<Storage::Disk::FAT12>(TP::AtariST); }},
	{".tap", [](Gatherer &g) { g.tape<Storage::Tape::ZXSpectrumTAP>(TP::ZXSpectrum); }},
	{".tsx", [](Gatherer &g) { g.tape<Storage::Tape::TZX>(TP::MSX); }},
	{".tzx", [](Gatherer &g) { g.tape<Storage::Tape::TZX>(TP::ZX8081 | TP::ZXSpectrum); }},
	{".uef", [](Gatherer &g) { g.tape<Storage::Tape::UEF>(TP::Acorn); }},
};

// The machine analysers, in the order their targets are ranked among equals. Still to come, at their
// places in this order: Acorn first, then AmstradCPC, AppleII, AppleIIgs, Amiga, Atari2600,
// AtariST, ColecoVision, Commodore and DiskII before Enterprise; MSX and Oric between Macintosh and
// PCCompatible; Sega, CoCo, Thomson, ZX8081 and ZXSpectrum after it.
struct Dispatch {
	IntType mask;
	AnalyserFunction analyser;
};
const Dispatch analysers[] = {
	{TP::Acorn, Analyser::Static::Acorn::GetTargets},
	{TP::Enterprise, Analyser::Static::Enterprise::GetTargets},
	{TP::FAT12, Analyser::Static::FAT12::GetTargets},
	{TP::Macintosh, Analyser::Static::Macintosh::GetTargets},
	{TP::PCCompatible, Analyser::Static::PCCompatible::GetTargets},
	{TP::ZX8081, Analyser::Static::ZX8081::GetTargets},
	{TP::ZXSpectrum, Analyser::Static::ZXSpectrum::GetTargets},
};

}  // namespace

Media Analyser::Static::GetMediaAndPlatforms(const std::string &file_name, IntType &platforms) {
	Media media;
	const std::string extension = extension_of(file_name);
	if(extension.empty()) return media;

	{
		Gatherer gatherer(file_name, media, platforms);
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

TargetList Analyser::Static::GetTargets(const std::string &file_name) {
	TargetList targets;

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
					return targets;
				}
			} catch(...) {
			}
		}
	}

	IntType potential_platforms = 0;
	const Media media = GetMediaAndPlatforms(file_name, potential_platforms);
	const bool is_confident = std::popcount(potential_platforms) == 1;

	for(const auto &dispatch : analysers) {
		if(!(potential_platforms & dispatch.mask)) continue;
		auto found = dispatch.analyser(media, file_name, potential_platforms, is_confident);
		std::move(found.begin(), found.end(), std::back_inserter(targets));
	}

	// Equals keep the order of the analysers above, and each analyser's own order.
	RankTargets(targets);
	return targets;
}

void Analyser::Static::RankTargets(TargetList &targets) {
	std::stable_sort(targets.begin(), targets.end(),
		[](const auto &lhs, const auto &rhs) { return lhs->confidence > rhs->confidence; });
}
