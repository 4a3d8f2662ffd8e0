#pragma once

// The SCSI card, in slot 7: an NCR 5380 on the card's own bus with one hard disk at SCSI ID 6, and
// 16 KB of ROM and 8 KB of RAM seen in 1 KB banks.
//
// Device addresses ($C0F0..$C0FF): 0-7 the 5380's registers; 8 a byte of pseudo-DMA data; 9 reads the
// 5380's own device number on the bus (0); a write to 10 picks the banks, the low nibble the ROM bank shown
// at $CC00..$CFFF and bits 4-6 the RAM bank at $C800..$CBFF; 14 reads the 5380's DMA request in bit 7.
// Anything else drives nothing. The slot's page shows the ROM's first 256 bytes whatever the bank.
//
// The bus runs at twice the processor's clock and only catches up when the card is addressed or output
// is flushed: nothing on it needs the processor to see it any sooner.

#include "machines/appleii/Card.hpp"

#include "components/5380/ncr5380.hpp"
#include "components/SCSI/Bus.hpp"
#include "components/SCSI/DirectAccessDevice.hpp"
#include "components/SCSI/Target.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"

#include <algorithm>
#include <array>
#include <memory>

namespace Apple::II {

class SCSICard final : public Card {
public:
	static constexpr int DiskID = 6;

	static ROM::Request rom_request() { return ROM::Request(ROM::Name::AppleIISCSICard); }

	SCSICard(const ROM::Map &roms, int clock_rate)
	    : scsi_bus_(int64_t(clock_rate) * 2), ncr5380_(scsi_bus_, clock_rate * 2), storage_(scsi_bus_, DiskID) {
		set_select_constraints(Device | IO);
		const auto rom = roms.find(ROM::Name::AppleIISCSICard);
		if(rom == roms.end()) throw ROMMachine::Error::MissingROMs;
		std::copy_n(rom->second.begin(), std::min(rom->second.size(), rom_.size()), rom_.begin());
		ram_.fill(0);
	}

	void set_storage(const std::shared_ptr<Storage::MassStorage::MassStorageDevice> &device) {
		storage_.set_storage(device);
	}

	void run_for(Cycles cycles, int) override { scsi_bus_.run_for(cycles.as_integral() * 2); }

	void perform_bus_operation(Select select, bool is_read, uint16_t address, uint8_t *value) override {
		switch(select) {
		case Device:
			device_access(is_read, address & 0xf, value);
			break;
		case IO:
			if(is_read) *value = rom_[address & 0xff];
			break;
		case C8Region:
			if(address & 0x400) {
				if(is_read) *value = rom_[rom_bank_ + (address & 0x3ff)];
			} else if(is_read) {
				*value = ram_[ram_bank_ + (address & 0x3ff)];
			} else {
				ram_[ram_bank_ + (address & 0x3ff)] = *value;
			}
			break;
		default:
			break;
		}
	}

	void set_activity_observer(Activity::Observer *observer) override { scsi_bus_.set_activity_observer(observer); }

	// For tests.
	const NCR::NCR5380::NCR5380 &controller() const { return ncr5380_; }

private:
	void device_access(bool is_read, int reg, uint8_t *value) {
		if(reg < 8) {
			if(is_read) {
				*value = ncr5380_.read(reg);
			} else {
				ncr5380_.write(reg, *value);
			}
			return;
		}
		switch(reg) {
		case 8:
			if(is_read) {
				*value = ncr5380_.dma_read();
			} else {
				ncr5380_.dma_write(*value);
			}
			break;
		case 9:
			if(is_read) *value = uint8_t(ncr5380_.scsi_id());
			break;
		case 10:
			if(!is_read) {
				rom_bank_ = size_t(*value & 0x0f) * 1024;
				ram_bank_ = size_t((*value >> 4) & 7) * 1024;
			}
			break;
		case 14:
			if(is_read) *value = ncr5380_.dma_request() ? 0x80 : 0x00;
			break;
		default:
			break;
		}
	}

	size_t ram_bank_ = 0;
	size_t rom_bank_ = 0;
	std::array<uint8_t, 8192> ram_{};
	std::array<uint8_t, 16384> rom_{};
	SCSI::Bus scsi_bus_;
	NCR::NCR5380::NCR5380 ncr5380_;
	SCSI::Target::Target<SCSI::DirectAccessDevice> storage_;
};

} // namespace Apple::II
