#pragma once

// The Archimedes' 256 bytes of battery-backed RAM, an I2C peripheral at address 0xA0. A write
// transaction's first byte sets the address; later bytes are stored there, the address counting up.
// A read transaction returns bytes from the address, counting up. The clock chip's first 16 bytes
// (its time registers) are not modelled: writes to them are dropped and they read as stored.

#include "components/I2C/I2C.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace Archimedes {

class CMOSRAM : public I2C::Peripheral {
public:
	static constexpr int BusAddress = 0xa0;

	CMOSRAM() {
		// The settings a configured machine holds: start-up mode, keyboard, floppy drives and the like.
		constexpr std::pair<uint8_t, uint8_t> defaults[] = {
		    {0x12, 0x03}, {0x13, 0x14}, {0x15, 0x6f}, {0x16, 0x40}, {0x3f, 0x6d}, {0x41, 0xfe}, {0x43, 0xeb},
		    {0x45, 0x08}, {0x4a, 0x10}, {0x4b, 0x50}, {0x4c, 0x20}, {0x4d, 0x08}, {0x4e, 0x0a}, {0x4f, 0x2c},
		    {0x50, 0x80}, {0x51, 0x02}, {0x5c, 0x01}, {0xc0, 0x5c}, {0xc1, 0x13}, {0xc4, 0x04}, {0xc5, 0xfd},
		    {0xc6, 0x08}, {0xc7, 0x01}, {0xc8, 0xff}, {0xc9, 0x01}, {0xd4, 0xf0}, {0xf9, 0x0a}, {0xfa, 0x01},
		};
		for(const auto &[address, value] : defaults)
			contents_[address] = value;
	}

	void start(bool is_read) override { expecting_address_ = !is_read; }
	void stop() override {}
	std::optional<uint8_t> read() override { return contents_[address_++]; }
	bool write(uint8_t value) override {
		if(expecting_address_) {
			address_ = value;
			expecting_address_ = false;
		} else if(address_ >= 16) {
			contents_[address_++] = value;
		}
		return true;
	}

	uint8_t peek(uint8_t address) const { return contents_[address]; }

private:
	bool expecting_address_ = false;
	uint8_t address_ = 0;
	std::array<uint8_t, 256> contents_{};
};

} // namespace Archimedes
