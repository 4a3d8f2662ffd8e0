#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Analyser::Static {
struct Media;
}

namespace MachineTypes {

// One of a machine's drives, decks or slots: the kind of medium it takes and its number among the
// machine's places for that kind. A core's media bays name them, each bay its place: fdd0 and fdd1 are
// disk drives 0 and 1, tape0 the cassette deck, cart0 the cartridge slot, hdd0 the first hard disk,
// hostfs0 the host folder. A bay's number is its place among the core's bays of its kind.
struct MediaSlot {
	enum class Kind {
		Disk,
		Tape,
		Cartridge,
		MassStorage,
		FileBundle,
	};
	Kind kind = Kind::Disk;
	size_t index = 0;

	bool operator==(const MediaSlot &) const = default;
};

// A machine that takes disks, tapes, cartridges and the like while running.
//
// How media reach it: a machine inserts its target's media as it is built, and the session inserts a
// bay's medium while it runs. Every disk goes into the drive `media.drive_of(n)` names; the session sets
// that for the disks of its bays, so a disk mounted in fdd1 reaches drive 1 however many other disks
// there are, and each bay brings at most one medium of its own kind. Other media go to the machine's
// one place for their kind. A drive the machine doesn't have (a second drive on a one-drive machine)
// takes nothing.
//
// When the user takes a medium out, the session calls `eject_media` for the bay's place alone, and
// every other drive keeps what it holds. (Cartridge and snapshot bays rebuild the machine instead, on
// every core but a cartridge console.)
class MediaTarget {
public:
	using MediaSlot = MachineTypes::MediaSlot;

	// Inserts `media` into the machine's drives, decks and slots; answers whether anything was taken.
	virtual bool insert_media(const Analyser::Static::Media &media) = 0;

	// Empties one drive, deck or slot, leaving every other as it is: the drive reads as empty from then
	// on, and nothing more is written to the image it held.
	virtual void eject_media(MediaSlot slot) = 0;

	// The drive, deck or slot whose activity the machine reports to its activity observer under `name`
	// (a drive's motor or light, a deck's motor light), or nothing for a light that belongs to no medium
	// (caps lock, power). The names that the shared drive, deck and bus components are given: "Drive"
	// for a machine's one drive and "Drive 1", "Drive 2", ... are disk drives 0, 1, ...; the tape
	// player's "Tape motor" is the cassette deck; the SCSI bus's light is the first hard disk. A machine
	// that names its drives otherwise says which is which.
	virtual std::optional<MediaSlot> activity_slot(std::string_view name) const;

protected:
	~MediaTarget() = default;
};

// A machine that can say what a change to an inserted file should do to it.
class MediaChangeObserver {
public:
	enum class ChangeEffect : int32_t {
		None = 0,
		RestartMachine = 2,
	};

	virtual ChangeEffect effect_of_file_change(const std::string &name) const {
		(void)name;
		return ChangeEffect::None;
	}

protected:
	~MediaChangeObserver() = default;
};

} // namespace MachineTypes
