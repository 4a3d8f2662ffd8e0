#pragma once

#include <cstdint>
#include <string>

namespace Analyser::Static {
struct Media;
}

namespace MachineTypes {

// A machine that takes disks, tapes, cartridges and the like while running.
class MediaTarget {
public:
	// Inserts `media` into the machine's drives, decks and slots; answers whether anything was taken.
	virtual bool insert_media(const Analyser::Static::Media &media) = 0;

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
