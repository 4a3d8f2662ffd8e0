#pragma once

// The Disk II interface card, in slot 6: a 256-byte boot ROM in the slot's page, and the controller
// with its two drives behind the sixteen device addresses.
//
// The controller decides how it wants to be clocked and the card follows: while it wants real time (its
// sequencer must see the bus every cycle, as when writing) the card asks to be run every cycle; while it
// is content to be run just in time, or has nothing to do at all, the card is run only when addressed or
// when output is flushed, and with nothing to do the owed time is simply dropped.
//
// The controller is clocked at 2,045,454 Hz, two of its cycles to each processor cycle, the long 65th
// cycle of a line counting as one like any other.

#include "machines/appleii/Card.hpp"

#include "components/DiskII/DiskII.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"

#include <array>
#include <memory>

namespace Apple::II {

class DiskIICard final : public Card, public ClockingHint::Observer {
public:
	static constexpr int ControllerClockRate = 2045454;

	// Both controllers take the 16-sector sequencer; only the boot ROM tells them apart.
	static ROM::Request rom_request(bool is_16_sector) {
		return ROM::Request(is_16_sector ? ROM::Name::DiskIIBoot16Sector : ROM::Name::DiskIIBoot13Sector) &&
		       ROM::Request(ROM::Name::DiskIIStateMachine16Sector);
	}

	DiskIICard(ROM::Map &roms, bool is_16_sector) : diskii_(ControllerClockRate) {
		set_select_constraints(Device | IO);
		const auto boot = roms.find(is_16_sector ? ROM::Name::DiskIIBoot16Sector : ROM::Name::DiskIIBoot13Sector);
		const auto state_machine = roms.find(ROM::Name::DiskIIStateMachine16Sector);
		if(boot == roms.end() || state_machine == roms.end()) throw ROMMachine::Error::MissingROMs;

		const size_t boot_size = std::min(boot->second.size(), boot_rom_.size());
		std::copy_n(boot->second.begin(), boot_size, boot_rom_.begin());
		boot->second.clear();
		diskii_.set_state_machine(state_machine->second);

		// Registering asks the controller for its preference at once, which sets the constraints.
		diskii_.set_clocking_hint_observer(this);
	}

	~DiskIICard() override { diskii_.set_clocking_hint_observer(nullptr); }

	DiskIICard(const DiskIICard &) = delete;
	DiskIICard &operator=(const DiskIICard &) = delete;

	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, int drive) { diskii_.set_disk(disk, drive); }

	void run_for(Cycles cycles, int) override {
		if(preference_ == ClockingHint::Preference::None) return;
		diskii_.run_for(cycles * 2);
	}

	void perform_bus_operation(Select select, bool is_read, uint16_t address, uint8_t *value) override {
		// The controller sees the data bus whatever is addressed: a load takes whatever is on it.
		diskii_.set_data_input(*value);
		switch(select) {
		case IO:
			if(is_read) *value = boot_rom_[address & 0xff];
			break;
		case Device: {
			// Any access works the switch; odd addresses drive nothing back.
			const int result = diskii_.read_address(address);
			if(is_read && result != -1) *value = uint8_t(result);
		} break;
		default:
			break;
		}
	}

	void set_activity_observer(Activity::Observer *observer) override { diskii_.set_activity_observer(observer); }

	// For tests.
	const Apple::DiskII &controller() const { return diskii_; }
	ClockingHint::Preference preference() const { return preference_; }

private:
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference preference) override {
		preference_ = preference;
		set_select_constraints(preference == ClockingHint::Preference::RealTime ? None : Device | IO);
	}

	std::array<uint8_t, 256> boot_rom_{};
	Apple::DiskII diskii_;
	ClockingHint::Preference preference_ = ClockingHint::Preference::RealTime;
};

} // namespace Apple::II
