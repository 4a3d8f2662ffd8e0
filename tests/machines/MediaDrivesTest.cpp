// Every built machine with a disk drive, taking disks by the drive they are for: a disk for the second
// drive goes there and not into the first, an eject empties one drive or deck and leaves the others, and
// a machine with one drive takes nothing for a second. Whether a drive holds a disk is read from who
// still holds it: a disk set into a drive is shared with it, and let go when the drive is emptied. And
// each light and motor a machine reports belongs to the drive or deck it shows, or to none.

#include "activity/Observer.hpp"
#include "activity/Source.hpp"
#include "analyser/static/amiga/Target.hpp"
#include "analyser/static/amstradcpc/Target.hpp"
#include "analyser/static/appleii/Target.hpp"
#include "analyser/static/appleiigs/Target.hpp"
#include "analyser/static/archimedes/Target.hpp"
#include "analyser/static/atarist/Target.hpp"
#include "analyser/static/bbcmicro/Target.hpp"
#include "analyser/static/coco/Target.hpp"
#include "analyser/static/electron/Target.hpp"
#include "analyser/static/enterprise/Target.hpp"
#include "analyser/static/macintosh/Target.hpp"
#include "analyser/static/msx/Target.hpp"
#include "analyser/static/oric/Target.hpp"
#include "analyser/static/plus4/Target.hpp"
#include "analyser/static/thomsonmo/Target.hpp"
#include "analyser/static/vic20/Target.hpp"
#include "analyser/static/zxspectrum/Target.hpp"
#include "machines/MachineForTarget.hpp"
#include "machines/MediaTarget.hpp"
#include "rom/ROMRequest.hpp"
#include "storage/tape/Tape.hpp"
#include "tests/storage/disk/DiskFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Slot = MachineTypes::MediaSlot;

// Every ROM a machine asks for, blank and of its catalogue size: enough to build it, not to run it.
const ROMMachine::ROMFetcher BlankROMs = [](const ROM::Request &request) {
	ROM::Map map;
	// The two callbacks for the start and end of a list do nothing and the list type is ignored,
	// so a ROM that is visited gets an entry whatever kind of list it stands in.
	request.visit([](ROM::Request::ListType, size_t) {}, [] {},
	              [&](ROM::Request::ListType, const ROM::Description &rom, bool, size_t) {
		              map[rom.name] = std::vector<uint8_t>(rom.size, 0xff);
	              });
	return map;
};

// One row of the table the insert and eject test walks. The target is held as a factory, so a test
// builds its own. There must be at least one drive, since the test takes drives - 1 as the last
// index; drives itself is the first index the machine must refuse.
struct Case {
	const char *name;
	std::function<std::unique_ptr<Analyser::Static::Target>()> target;
	size_t drives; // the disk drives the machine has as fitted
	bool has_tape;
};

// Makes a factory that default-constructs a T, lets fit change it and hands it over as the base
// type. T has to be named by the caller because it can't be deduced from a lambda. The copy of fit
// in the capture lets the factory outlive this call, as it does in the static table.
template <typename T> std::function<std::unique_ptr<Analyser::Static::Target>()> fitted(std::function<void(T &)> fit) {
	return [fit] {
		auto target = std::make_unique<T>();
		fit(*target);
		return std::unique_ptr<Analyser::Static::Target>(std::move(target));
	};
}

const std::vector<Case> &cases() {
	namespace S = Analyser::Static;
	// Built on the first call and kept, so the reference returned stays valid for the rest of the
	// process.
	static const std::vector<Case> all = {
	    {"BBC Micro with the 1770 interface", fitted<S::Acorn::BBCMicroTarget>([](auto &t) { t.has_1770dfs = true; }),
	     2, false},
	    {"Electron with the Plus 3", fitted<S::Acorn::ElectronTarget>([](auto &t) { t.has_dfs = true; }), 2, true},
	    {"Oric with the Microdisc",
	     fitted<S::Oric::Target>([](auto &t) { t.disk_interface = S::Oric::Target::DiskInterface::Microdisc; }), 4,
	     true},
	    {"Oric with the Jasmin",
	     fitted<S::Oric::Target>([](auto &t) { t.disk_interface = S::Oric::Target::DiskInterface::Jasmin; }), 4, true},
	    {"Pravetz 8D with its Disk II",
	     fitted<S::Oric::Target>([](auto &t) { t.disk_interface = S::Oric::Target::DiskInterface::Pravetz; }), 2, true},
	    {"Thomson MO6 with the CD90-640",
	     fitted<S::Thomson::MOTarget>([](auto &t) { t.floppy = S::Thomson::MOTarget::Floppy::CD90_640; }), 2, true},
	    {"MSX with a disk drive", fitted<S::MSX::Target>([](auto &t) { t.has_disk_drive = true; }), 2, true},
	    {"CoCo with the disk interface", fitted<S::TandyCoCo::Target>([](auto &t) { t.has_disk_drive = true; }), 4,
	     true},
	    {"Enterprise with EXDos",
	     fitted<S::Enterprise::Target>([](auto &t) { t.dos = S::Enterprise::Target::DOS::EXDOS; }), 4, false},
	    {"ZX Spectrum +3",
	     fitted<S::ZXSpectrum::Target>([](auto &t) { t.model = S::ZXSpectrum::Target::Model::Plus3; }), 1, true},
	    {"CPC 6128", fitted<S::AmstradCPC::Target>([](auto &t) { t.model = S::AmstradCPC::Target::Model::CPC6128; }), 1,
	     true},
	    {"Plus/4 with a 1541", fitted<S::Commodore::Plus4Target>([](auto &t) { t.has_c1541 = true; }), 1, true},
	    {"Vic-20 with a 1540", fitted<S::Commodore::Vic20Target>([](auto &t) { t.has_c1540 = true; }), 1, true},
	};
	return all;
}

// A disk's media, for one drive.
Analyser::Static::Media disk_for(const std::shared_ptr<Storage::Disk::Disk> &disk, size_t drive) {
	// The two vectors run in parallel: the entry in disk_drives names the drive for the disk at
	// the same place in disks.
	Analyser::Static::Media media;
	media.disks.push_back(disk);
	media.disk_drives.push_back(drive);
	return media;
}

// The caller's own pointer counts as one, so a second owner must be the machine. This holds while
// the test keeps a single pointer to the disk and no Media with it is still alive. The argument
// has to be a pointer to the base Disk type: one to a derived disk would be converted to a
// temporary, which would itself count as an owner.
bool held(const std::shared_ptr<Storage::Disk::Disk> &disk) { return disk.use_count() > 1; }

// A tape of silence.
class SilentTape final : public Storage::Tape::Tape {
	// Says it is at its end from the start, yet still yields a pulse whenever asked. It keeps no
	// pointer to its tape, so a serialiser in use doesn't add to the tape's owners.
	class Silence final : public Storage::Tape::FormatSerialiser {
	public:
		Pulse get_next_pulse() override { return {Pulse::Zero, {1, 1}}; }
		void reset() override {}
		bool is_at_end() const override { return true; }
	};

public:
	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Silence>();
	}
};

} // namespace

// The steps build on one another: fill the drives, replace the disk in drive 0, empty the last
// drive, use the tape deck, then empty drive 0. The later checks rely on the disks that the
// earlier steps left in place.
TEST(MediaDrives, EachDiskGoesToItsDriveAndAnEjectEmptiesOnlyThat) {
	for(const auto &test : cases()) {
		SCOPED_TRACE(test.name);
		const auto target = test.target();
		Machine::Error error = Machine::Error::None;
		auto machine = Machine::create_for_target(target.get(), BlankROMs, &error);
		ASSERT_NE(machine, nullptr) << int(error);
		auto *const media = machine->media_target();
		ASSERT_NE(media, nullptr);

		// A disk in each drive, the last one first; the second drive's disk doesn't displace the first's.
		std::vector<std::shared_ptr<Storage::Disk::Disk>> disks;
		// One disk more than there are drives; with two drives the disks are for drives 0, 1 and
		// 2, and the last has nowhere to go.
		for(size_t drive = 0; drive < test.drives + 1; ++drive)
			disks.push_back(std::make_shared<DiskFixtures::MemoryDisk>());
		// The decrement sits in the condition because an unsigned index can't go below zero: with
		// two drives the body sees 2, 1 and 0. The Media made for each insert is gone by the end
		// of its statement and so doesn't count as an owner afterwards.
		for(size_t drive = test.drives + 1; drive-- > 0;)
			media->insert_media(disk_for(disks[drive], drive));
		// The surplus disk, at index test.drives, must have been let go; the others must be held.
		for(size_t drive = 0; drive < disks.size(); ++drive)
			EXPECT_EQ(held(disks[drive]), drive < test.drives) << "drive " << drive;

		// A second disk for drive 0 replaces the first there alone.
		if(test.drives > 1) {
			// Declared as a pointer to the base type so that held() takes it as it is, without a
			// converted copy that would raise the count.
			const std::shared_ptr<Storage::Disk::Disk> replacement = std::make_shared<DiskFixtures::MemoryDisk>();
			media->insert_media(disk_for(replacement, 0));
			EXPECT_TRUE(held(replacement));
			EXPECT_FALSE(held(disks[0]));
			EXPECT_TRUE(held(disks[1]));
			// From here to the end of the block the test itself owns the replacement twice, so
			// held() would be true whatever the machine did. Once the local pointer is gone,
			// disks[0] is the single one again.
			disks[0] = replacement;
		}

		// Emptying the last drive lets its disk go and keeps every other.
		const size_t last = test.drives - 1;
		media->eject_media({Slot::Kind::Disk, last});
		// With four drives the eject names drive 3, so the disks of 0, 1 and 2 must still be held.
		for(size_t drive = 0; drive < test.drives; ++drive)
			EXPECT_EQ(held(disks[drive]), drive != last) << "drive " << drive << " after the eject of " << last;

		// A tape comes out of its deck without disturbing the drives.
		if(test.has_tape) {
			Analyser::Static::Media tape;
			tape.tapes.push_back(std::make_shared<SilentTape>());
			media->insert_media(tape);
			// The local Media stays alive and owns the tape once; a count above one means the deck
			// has it too, and exactly one after the eject means that it was let go.
			EXPECT_GT(tape.tapes.front().use_count(), 1);
			media->eject_media({Slot::Kind::Tape, 0});
			EXPECT_EQ(tape.tapes.front().use_count(), 1);
			// With a single drive, last is 0 and its disk has already been ejected, so there is
			// nothing left in the drives to check.
			if(last) {
				EXPECT_TRUE(held(disks[0]));
			}
		}
		// On a machine with one drive this is a second eject of the same, now empty, drive, and
		// its disk must simply remain let go. On the others it takes out the replacement.
		media->eject_media({Slot::Kind::Disk, 0});
		EXPECT_FALSE(held(disks[0]));
	}
}

TEST(MediaDrives, MediaOfSeveralBaysKeepTheirDrives) {
	const auto disk = [] { return std::make_shared<DiskFixtures::MemoryDisk>(); };
	Analyser::Static::Media combined;
	combined.disks = {disk(), disk()}; // found by analysis: drives 0 and 1 by their places
	Analyser::Static::Media second = disk_for(disk(), 1);
	// The first two disks have no drives listed, and adding media that does list them must not
	// shift the pairing: the places 0 and 1 have to become explicit before the 1 is appended.
	combined += second;
	combined += disk_for(disk(), 3);
	EXPECT_EQ(combined.disks.size(), 4u);
	std::vector<size_t> drives;
	combined.for_each_disk([&](size_t drive, const auto &) { drives.push_back(drive); });
	// Drive 1 appears twice because merging keeps both disks for it; neither displaces the other
	// here.
	EXPECT_EQ(drives, (std::vector<size_t>{0, 1, 1, 3}));

	Analyser::Static::Media plain;
	plain.disks = {disk(), disk()};
	plain += Analyser::Static::Media{.disks = {disk()}};
	EXPECT_TRUE(plain.disk_drives.empty()) << "media without drives stay in the order of their places";
	// With no drives listed, a disk's place is its drive, so the third disk falls to drive 2.
	EXPECT_EQ(plain.drive_of(2), 2u);
}

namespace MachineTypes {

// Failures name the place.
inline void PrintTo(const MediaSlot &slot, std::ostream *out) {
	// Indexed by the number of the slot's kind, so the names must stand in the order of the
	// enumerators, and a new kind needs its name here. GoogleTest finds this function through the
	// namespace of MediaSlot, which is why it is in MachineTypes.
	const char *const kinds[] = {"disk", "tape", "cartridge", "mass storage", "file bundle"};
	*out << kinds[int(slot.kind)] << " " << slot.index;
}

} // namespace MachineTypes

namespace {

// The names of the lights and drives a machine registers, in the order it first registers them.
class RegisteredNames final : public Activity::Observer {
public:
	// Lights and drives go into the same list, and the light's second argument is ignored: what is
	// tested is where a name belongs, not how it was registered.
	void register_led(std::string_view name, uint8_t) override { add(name); }
	void register_drive(std::string_view name) override { add(name); }
	std::vector<std::string> names;

private:
	// A name registered again keeps its first place. The text is copied into a string, so the list
	// doesn't depend on how long the machine keeps the view's characters.
	void add(std::string_view name) {
		if(std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
	}
};

// Counts from zero, whereas most machines label their drives from one: "Drive 1" is disk(0) on a
// CPC, but disk(1) on the MSX, whose first is "Drive 0".
Slot disk(size_t drive) { return {Slot::Kind::Disk, drive}; }
const Slot Tape{Slot::Kind::Tape, 0};
const Slot HardDisk{Slot::Kind::MassStorage, 0};

} // namespace

TEST(MediaDrives, EachLightBelongsToTheDriveOrDeckItShows) {
	namespace S = Analyser::Static;
	using Lights = std::vector<std::pair<std::string, std::optional<Slot>>>;
	struct Case {
		const char *name;
		std::function<std::unique_ptr<Analyser::Static::Target>()> target;
		// An empty slot means that the name belongs to no drive or deck, as with a CAPS light. The
		// order matters too: the Electron registers CAPS before its drives, the BBC Micro after
		// them.
		Lights lights; // every name the machine registers, and where it belongs
	};
	// Several names may share a slot: the first 3.5" and the first 5.25" drive of the Apple IIgs
	// are both disk 0. An Oric disk interface with a single light has it at disk 0, however many
	// drives it serves.
	const std::vector<Case> cases = {
	    {"BBC Micro with the 1770 interface",
	     fitted<S::Acorn::BBCMicroTarget>([](auto &t) { t.has_1770dfs = true; }),
	     {{"Drive 1", disk(0)}, {"Drive 2", disk(1)}, {"CAPS", {}}, {"SHIFT", {}}}},
	    {"Electron with the Plus 3",
	     fitted<S::Acorn::ElectronTarget>([](auto &t) { t.has_dfs = true; }),
	     {{"CAPS", {}}, {"Drive 1", disk(0)}, {"Drive 2", disk(1)}}},
	    {"Oric with the Microdisc",
	     fitted<S::Oric::Target>([](auto &t) { t.disk_interface = S::Oric::Target::DiskInterface::Microdisc; }),
	     {{"Microdisc", disk(0)}}},
	    {"Oric with the Jasmin",
	     fitted<S::Oric::Target>([](auto &t) { t.disk_interface = S::Oric::Target::DiskInterface::Jasmin; }),
	     {{"Jasmin", disk(0)}}},
	    {"Oric with the BD-500",
	     fitted<S::Oric::Target>([](auto &t) { t.disk_interface = S::Oric::Target::DiskInterface::BD500; }),
	     {{"BD-500", disk(0)}}},
	    {"Pravetz 8D with its Disk II",
	     fitted<S::Oric::Target>([](auto &t) { t.disk_interface = S::Oric::Target::DiskInterface::Pravetz; }),
	     {{"Drive 1", disk(0)}, {"Drive 2", disk(1)}}},
	    {"Thomson MO6 with the CD90-640",
	     fitted<S::Thomson::MOTarget>([](auto &t) { t.floppy = S::Thomson::MOTarget::Floppy::CD90_640; }),
	     {{"Shift Lock", {}}, {"Tape motor", Tape}, {"Drive 1", disk(0)}, {"Drive 2", disk(1)}}},
	    {"MSX with a disk drive",
	     fitted<S::MSX::Target>([](auto &t) { t.has_disk_drive = true; }),
	     {{"Drive 0", disk(0)}, {"Drive 1", disk(1)}, {"Tape motor", Tape}}},
	    {"CoCo with the disk interface",
	     fitted<S::TandyCoCo::Target>([](auto &t) { t.has_disk_drive = true; }),
	     {{"Tape motor", Tape},
	      {"Drive 1", disk(0)},
	      {"Drive 2", disk(1)},
	      {"Drive 3", disk(2)},
	      {"Drive 4", disk(3)}}},
	    {"Enterprise with EXDos",
	     fitted<S::Enterprise::Target>([](auto &t) { t.dos = S::Enterprise::Target::DOS::EXDOS; }),
	     {{"Drive 1", disk(0)}, {"Drive 2", disk(1)}, {"Drive 3", disk(2)}, {"Drive 4", disk(3)}}},
	    {"ZX Spectrum +3",
	     fitted<S::ZXSpectrum::Target>([](auto &t) { t.model = S::ZXSpectrum::Target::Model::Plus3; }),
	     {{"Drive 1", disk(0)}, {"Tape motor", Tape}}},
	    {"CPC 6128",
	     fitted<S::AmstradCPC::Target>([](auto &t) { t.model = S::AmstradCPC::Target::Model::CPC6128; }),
	     {{"Drive 1", disk(0)}, {"Tape motor", Tape}}},
	    {"Plus/4 with a 1541",
	     fitted<S::Commodore::Plus4Target>([](auto &t) { t.has_c1541 = true; }),
	     {{"Drive", disk(0)}, {"Tape motor", Tape}}},
	    {"Vic-20 with a 1540",
	     fitted<S::Commodore::Vic20Target>([](auto &t) { t.has_c1540 = true; }),
	     {{"Drive", disk(0)}, {"Tape motor", Tape}}},
	    {"Atari ST", fitted<S::AtariST::Target>([](auto &) {}), {{"Internal", disk(0)}, {"External", disk(1)}}},
	    {"Macintosh Plus",
	     fitted<S::Macintosh::Target>([](auto &) {}),
	     {{"Internal Floppy", disk(0)}, {"External Floppy", disk(1)}, {"SCSI", HardDisk}}},
	    {"Apple IIgs",
	     fitted<S::AppleIIgs::Target>([](auto &) {}),
	     {{"First 3.5\" Drive", disk(0)},
	      {"Second 3.5\" Drive", disk(1)},
	      {"First 5.25\" Drive", disk(0)},
	      {"Second 5.25\" Drive", disk(1)}}},
	    {"Apple II with a Disk II and the SCSI card",
	     fitted<S::AppleII::Target>(
	         [](auto &t) {
		         // Both controllers are fitted so that one machine registers floppy drives and a
		         // hard disk together, and their names must lead to different kinds of slot.
		         t.disk_controller = S::AppleII::Target::DiskController::SixteenSector;
		         t.scsi_controller = S::AppleII::Target::SCSIController::AppleSCSI;
	         }),
	     {{"Drive 1", disk(0)}, {"Drive 2", disk(1)}, {"SCSI", HardDisk}}},
	    {"Amiga",
	     fitted<S::Amiga::Target>([](auto &) {}),
	     {{"Power", {}}, {"Drive 1", disk(0)}, {"Drive 2", disk(1)}, {"Drive 3", disk(2)}, {"Drive 4", disk(3)}}},
	    {"Archimedes", fitted<S::Acorn::ArchimedesTarget>([](auto &) {}), {{"Drive", disk(0)}}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto target = test.target();
		Machine::Error error = Machine::Error::None;
		auto machine = Machine::create_for_target(target.get(), BlankROMs, &error);
		ASSERT_NE(machine, nullptr) << int(error);
		auto *const source = machine->activity_source();
		auto *const media = machine->media_target();
		ASSERT_NE(source, nullptr);
		ASSERT_NE(media, nullptr);

		RegisteredNames observer;
		// The names are read straight after this call and the machine is never run, so it has to
		// register them while the observer is being set.
		source->set_activity_observer(&observer);
		Lights found;
		for(const auto &name : observer.names)
			found.emplace_back(name, media->activity_slot(name));
		// Compares names, slots and order in one go, so a name that is missing, extra or out of
		// place fails as surely as a wrong slot.
		EXPECT_EQ(found, test.lights);
		// The observer is a local declared after the machine and is destroyed before it, so the
		// machine must drop its pointer first.
		source->set_activity_observer(nullptr);
	}
}
