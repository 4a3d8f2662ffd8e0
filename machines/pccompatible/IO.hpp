/*
 * Routes each port access by the processor to the board device or display adaptor that answers it.
 * Both out and in try the adaptor first, then the ports decoded on either model, and hand what is
 * left to out_at or in_at only when is_at is true. The class holds nothing but two references, so
 * any state between accesses, such as the clock register selected at 0x70 for use at 0x71, lives
 * in the devices.
 */
#pragma once

#include "machines/pccompatible/Board.hpp"
#include "machines/pccompatible/Video.hpp"

#include <cstdint>

namespace PCCompatible {

// The port space, decoded in full 16 bits with the model and the adaptor fixed at compile time. Ports
// that nothing claims ignore writes and read 0xFF, silently, as an empty ISA bus does: the serial and
// parallel ports, the game port, the coprocessor and, on the XT, everything the AT adds.
template <bool is_at, VideoAdaptor adaptor> class IO {
public:
	IO(Board &board, Video<adaptor> &video) : board_(board), video_(video) {}

	void out(uint16_t port, uint8_t value) {
		// The range depends on the template: the CGA claims 0x3d0-0x3da, the MDA 0x3b0-0x3ba. With
		// the MDA, a write to 0x3d8 fails this test, matches no case below and is dropped.
		if(Video<adaptor>::claims(port)) {
			video_.write(port, value);
			return;
		}
		switch(port) {
		case 0x00:
		case 0x01:
		case 0x02:
		case 0x03:
		case 0x04:
		case 0x05:
		case 0x06:
		case 0x07:
		case 0x08:
		case 0x09:
		case 0x0a:
		case 0x0b:
		case 0x0c:
		case 0x0d:
		case 0x0e:
		case 0x0f:
			board_.dma.controller(0).write(port, value);
			break;
		case 0x20:
		case 0x21:
			board_.pic.write(port, value);
			break;
		case 0x40:
		case 0x41:
		case 0x42:
			board_.pit.write(port - 0x40, value);
			break;
		case 0x43:
			board_.pit.set_control(value);
			break;
		case 0x60:
		case 0x61:
		case 0x62:
		case 0x63:
		case 0x64:
		case 0x65:
		case 0x66:
		case 0x67:
		case 0x68:
		case 0x69:
		case 0x6a:
		case 0x6b:
		case 0x6c:
		case 0x6d:
		case 0x6e:
		case 0x6f:
			if constexpr(is_at) {
				board_.at.keyboard_controller.write(port, value);
			} else {
				// Only the low two bits are passed on, so the 8255's four registers repeat through
				// the range: 0x61 and 0x65 both reach port B.
				board_.ppi.write(port & 3, value);
			}
			break;
		case 0x70:
			board_.rtc.select(value);
			break;
		case 0x71:
			board_.rtc.write(value);
			break;
		case 0x80:
		case 0x81:
		case 0x82:
		case 0x83:
		case 0x84:
		case 0x85:
		case 0x86:
		case 0x87:
			// The index is the offset from 0x80, 0-7 here; out_at carries on with 8-15 on the AT.
			board_.dma.write_page(port - 0x80, value);
			break;
		case 0x3f2:
			board_.floppy.set_digital_output(value);
			break;
		case 0x3f5:
			board_.floppy.write(value);
			break;
		default:
			if constexpr(is_at) out_at(port, value);
			break;
		}
	}

	// Not const, because a read can change a device: reading the display's status first runs its
	// pending clocks through the 6845.
	uint8_t in(uint16_t port) {
		if(Video<adaptor>::claims(port)) return video_.read(port);
		switch(port) {
		case 0x00:
		case 0x01:
		case 0x02:
		case 0x03:
		case 0x04:
		case 0x05:
		case 0x06:
		case 0x07:
		case 0x08:
		case 0x09:
		case 0x0a:
		case 0x0b:
		case 0x0c:
		case 0x0d:
		case 0x0e:
		case 0x0f:
			return board_.dma.controller(0).read(port);
		case 0x20:
		case 0x21:
			return board_.pic.read(port);
		case 0x40:
		case 0x41:
		case 0x42:
			return board_.pit.read(port - 0x40);
		case 0x60:
		case 0x61:
		case 0x62:
		case 0x63:
		case 0x64:
		case 0x65:
		case 0x66:
		case 0x67:
		case 0x68:
		case 0x69:
		case 0x6a:
		case 0x6b:
		case 0x6c:
		case 0x6d:
		case 0x6e:
		case 0x6f:
			if constexpr(is_at) {
				auto &controller = board_.at.keyboard_controller;
				return port == 0x60   ? controller.read()
				       : port == 0x61 ? controller.refresh_toggle()
				       : port == 0x64 ? controller.status()
				                      : uint8_t(0xff);
			} else {
				return board_.ppi.read(port & 3);
			}
		case 0x71:
			return board_.rtc.read();
		case 0x80:
		case 0x81:
		case 0x82:
		case 0x83:
		case 0x84:
		case 0x85:
		case 0x86:
		case 0x87:
			return board_.dma.read_page(port - 0x80);
		case 0x3f1:
			return 0x50;
		case 0x3f4:
			return board_.floppy.main_status();
		case 0x3f5:
			return board_.floppy.read();
		default:
			// Ports with only a write case, such as 0x43, 0x70 and 0x3f2, also arrive here and
			// read 0xFF on either model.
			if constexpr(is_at) return in_at(port);
			return 0xff;
		}
	}

private:
	void out_at(uint16_t port, uint8_t value) {
		switch(port) {
		case 0x88:
		case 0x89:
		case 0x8a:
		case 0x8b:
		case 0x8c:
		case 0x8d:
		case 0x8e:
		case 0x8f:
			board_.dma.write_page(port - 0x80, value);
			break;
		case 0xa0:
		case 0xa1:
			board_.at.secondary_pic.write(port, value);
			break;
		case 0x1f2:
		case 0x1f3:
		case 0x1f4:
		case 0x1f5:
		case 0x1f6:
			// Indexes run from 0 for 0x1f2 to 4 for 0x1f6, and in_at reads the same elements back.
			board_.at.disk_registers[size_t(port - 0x1f2)] = value;
			break;
		case 0x3f6:
			board_.at.disk_control = value;
			break;
		default:
			// The second 8237 answers the even ports 0xC0-0xDE only.
			if(port >= 0xc0 && port <= 0xde && !(port & 1)) board_.dma.controller(1).write((port - 0xc0) >> 1, value);
			break;
		}
	}

	uint8_t in_at(uint16_t port) {
		switch(port) {
		case 0x88:
		case 0x89:
		case 0x8a:
		case 0x8b:
		case 0x8c:
		case 0x8d:
		case 0x8e:
		case 0x8f:
			return board_.dma.read_page(port - 0x80);
		case 0xa0:
		case 0xa1:
			return board_.at.secondary_pic.read(port);
		case 0x1f1:
			return 0x00;
		case 0x1f7:
			return 0x40;
		case 0x1f2:
		case 0x1f3:
		case 0x1f4:
		case 0x1f5:
		case 0x1f6:
			return board_.at.disk_registers[size_t(port - 0x1f2)];
		case 0x3f6:
			return board_.at.disk_control;
		case 0x3f7:
			return board_.at.digital_input;
		default:
			// Registers sit two ports apart, so half the offset is the register number: 0xd4 gives
			// 0x14 >> 1 = 10 and 0xde gives 15. Odd ports in the range read 0xFF.
			if(port >= 0xc0 && port <= 0xde && !(port & 1)) return board_.dma.controller(1).read((port - 0xc0) >> 1);
			return 0xff;
		}
	}

	// Neither object is owned, so both must outlive this one.
	Board &board_;
	Video<adaptor> &video_;
};

} // namespace PCCompatible
