#pragma once

#include "components/1770/WD1770.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/Drive.hpp"

#include <cstdint>
#include <memory>

namespace Oric {

// What the three WD1770-family interfaces have in common: the controller chip, four double-sided drives
// spinning at 300 rpm, and a wish about what the processor should see at the top of memory. The machine
// is the delegate of both the chip's outputs and that wish, and maps memory accordingly.
class DiskController : public WD::WD1770 {
public:
	enum class TopMemory : int32_t {
		InterfaceROM = 0, // the interface's own ROM, ending at 0xFFFF
		BasicROM = 1,     // the BASIC ROM at 0xC000..0xFFFF
		OverlayRAM = 2,   // RAM throughout
	};

	class Delegate : public WD::WD1770::Delegate {
	public:
		virtual void disk_controller_did_change_top_memory(DiskController *controller) = 0;

	protected:
		~Delegate() = default;
	};

	// The board's controller clock, which its drives share.
	DiskController(Personality personality, int clock_rate, Storage::Disk::Drive::ReadyType ready_type)
	    : WD::WD1770(personality, clock_rate) {
		for(int drive = 0; drive < 4; ++drive)
			emplace_drive(clock_rate, 300, 2, ready_type);
	}

	// One receiver for both the chip's INTRQ/DRQ changes and the paging; nothing is announced by setting it.
	void set_delegate(Delegate *delegate) {
		delegate_ = delegate;
		WD::WD1770::set_delegate(delegate);
	}

	TopMemory get_top_memory() const { return top_memory_; }

	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, int drive) {
		get_drive(size_t(drive & 3)).set_disk(disk);
	}

protected:
	// Announces only a real change, so the machine remaps memory only when it must.
	void select_top_memory(TopMemory item) {
		if(item == top_memory_) return;
		top_memory_ = item;
		if(delegate_) delegate_->disk_controller_did_change_top_memory(this);
	}

	Delegate *delegate() const { return delegate_; }

	// Each drive's head, for the interfaces with a side select.
	void set_head_on_all_drives(int head) {
		for(size_t drive = 0; drive < 4; ++drive)
			get_drive(drive).set_head(head);
	}
	void set_motor_on_all_drives(bool on) {
		for(size_t drive = 0; drive < 4; ++drive)
			get_drive(drive).set_motor_on(on);
	}

private:
	Delegate *delegate_ = nullptr;
	TopMemory top_memory_ = TopMemory::InterfaceROM;
};

} // namespace Oric
