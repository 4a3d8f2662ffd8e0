#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The Intel 8237 DMA controller's registers, and its device-to-memory transfer one byte at a time:
//
//	0-7   channel (register / 2) address (even) or count (odd), a byte per access through the byte
//	      pointer flip-flop that every address and count access shares, reads and writes alike
//	8     write: command (ignored); read: status, bits 7-4 software requests, bits 3-0 terminal count
//	      of channels 3-0; reading clears the terminal-count bits
//	9     request: bits 1-0 channel, bit 2 its software request flag
//	11    mode: bits 1-0 channel, bits 3-2 transfer (0 verify, 1 write to memory, 2 read from memory),
//	      bit 5 address decrement; auto-initialise and demand/single/block/cascade are ignored
//	12    clear the byte pointer
//	13    master clear: byte pointer, requests; channel 0 reports terminal count (as the PC's refresh
//	      channel would), the others do not
//	10, 14, 15 the masks: accepted, and consulted by nothing
//
// The address register is the current address (there is no separate base register) and stays within its
// 64 KB: the page above it belongs to the board. Only device-to-memory transfers are made, by `transfer`,
// which the owner calls per byte; it has no request timing and no cascade.
namespace Intel::i8237 {

class i8237 {
public:
	enum class Transfer : uint8_t { Verify, Write, Read, Invalid };

	void write(int reg, uint8_t value) {
		switch(reg) {
		case 0:
		case 1:
		case 2:
		case 3:
		case 4:
		case 5:
		case 6:
		case 7: {
			Channel &channel = channels_[size_t(reg >> 1)];
			uint16_t &target = (reg & 1) ? channel.count : channel.address;
			target = next_is_low_ ? uint16_t((target & 0xff00) | value) : uint16_t((target & 0x00ff) | (value << 8));
			next_is_low_ = !next_is_low_;
		} break;
		case 9:
			channels_[value & 3].requested = value & 4;
			break;
		case 11:
			channels_[value & 3].transfer = Transfer((value >> 2) & 3);
			channels_[value & 3].address_decrement = value & 0x20;
			break;
		case 12:
			next_is_low_ = true;
			break;
		case 13:
			next_is_low_ = true;
			for(auto &channel : channels_) {
				channel.requested = false;
				channel.transfer_complete = false;
			}
			channels_[0].transfer_complete = true;
			break;
		default:
			break;
		}
	}

	uint8_t read(int reg) {
		if(reg < 8) {
			const Channel &channel = channels_[size_t(reg >> 1)];
			const uint16_t source = (reg & 1) ? channel.count : channel.address;
			const auto result = uint8_t(next_is_low_ ? source : source >> 8);
			next_is_low_ = !next_is_low_;
			return result;
		}
		if(reg == 8) {
			uint8_t status = 0;
			for(size_t c = 0; c < 4; c++) {
				status |= uint8_t((channels_[c].transfer_complete ? 0x01 : 0) << c);
				status |= uint8_t((channels_[c].requested ? 0x10 : 0) << c);
				channels_[c].transfer_complete = false;
			}
			return status;
		}
		return 0xff;
	}

	// One byte from a device to memory on `channel`. Answers the 16-bit address the byte goes to, or
	// nothing when the channel is not set to write to memory; `ended` says whether this byte reached the
	// terminal count, which a transfer programmed with count N does on its N + 1th byte.
	std::optional<uint16_t> transfer(int channel_index, bool &ended) {
		Channel &channel = channels_[size_t(channel_index)];
		ended = false;
		if(channel.transfer != Transfer::Write) return std::nullopt;

		const uint16_t address = channel.address;
		channel.address = uint16_t(channel.address + (channel.address_decrement ? -1 : 1));
		const bool at_terminal_count = !channel.count;
		--channel.count;

		// A count that wraps while the terminal count from an earlier transfer is still unread does not
		// end this one.
		ended = at_terminal_count && !channel.transfer_complete;
		channel.transfer_complete = at_terminal_count;
		return address;
	}

private:
	struct Channel {
		Transfer transfer = Transfer::Verify;
		bool address_decrement = false;
		bool requested = false;
		bool transfer_complete = false;
		uint16_t address = 0;
		uint16_t count = 0;
	};
	std::array<Channel, 4> channels_{};
	bool next_is_low_ = true;
};

} // namespace Intel::i8237
