#pragma once

#include "outputs/CRT/CRT.hpp"

#include <array>
#include <cstdint>

namespace PCCompatible {

enum class VideoAdaptor { MDA, CGA };

// The display adaptor's place on the board, until the adaptors themselves are built: each claims its
// ports (the 6845's index and data registers, mode control and status), owns the machine's CRT and reads
// its text from ordinary RAM at 0xB0000 (MDA) or 0xB8000 (CGA). It draws nothing yet.
//
// Its status register follows the adaptor's line and frame timing so that a BIOS that waits for
// retrace before touching video memory (as it must on a CGA, to avoid snow) is not kept waiting for
// ever: a CGA line is 76 timer clocks of which 53 show pixels, a frame 262 lines of which 200 show; an
// MDA line is 65 timer clocks of which 54 show, a frame 370 lines.
template <VideoAdaptor adaptor> class Video {
public:
	static constexpr bool IsCGA = adaptor == VideoAdaptor::CGA;
	static constexpr uint16_t Base = IsCGA ? 0x3d0 : 0x3b0;
	static constexpr uint32_t MemoryAddress = IsCGA ? 0xb8000 : 0xb0000;

	Video()
	    : crt_(IsCGA ? Outputs::CRT::CRT(910, 8, Outputs::Display::VideoStandard::NTSC60,
	                                     Outputs::Display::InputDataType::RED2_GREEN2_BLUE2)
	                 : Outputs::CRT::CRT(882, 9, 370, 3, Outputs::Display::InputDataType::RED2_GREEN2_BLUE2)) {
		crt_.set_display_type(Outputs::Display::DisplayType::RGB);
	}

	// Whether the port is one of this adaptor's: 0x3B0-0x3BA or 0x3D0-0x3DA.
	static constexpr bool claims(uint16_t port) { return port >= Base && port <= Base + 0x0a; }

	void write(uint16_t port, uint8_t value) {
		switch(port - Base) {
		case 0:
		case 2:
		case 4:
		case 6:
			selected_ = value & 0x1f;
			break;
		case 1:
		case 3:
		case 5:
		case 7:
			if(selected_ < registers_.size()) registers_[selected_] = value;
			break;
		case 8:
			mode_ = value;
			break;
		case 9:
			if constexpr(IsCGA) colour_ = value;
			break;
		default:
			break;
		}
	}

	uint8_t read(uint16_t port) const {
		switch(port - Base) {
		case 8:
			return IsCGA ? 0xff : mode_;
		case 10:
			return status();
		default:
			return 0xff;
		}
	}

	// Timer clocks.
	[[gnu::always_inline]] void run_for(int clocks) {
		position_ += uint32_t(clocks);
		if(position_ >= FrameLength) position_ -= FrameLength;
	}

	Outputs::CRT::CRT &crt() { return crt_; }
	const Outputs::CRT::CRT &crt() const { return crt_; }

private:
	static constexpr uint32_t LineLength = IsCGA ? 76 : 65;
	static constexpr uint32_t VisibleColumns = IsCGA ? 53 : 54;
	static constexpr uint32_t Lines = IsCGA ? 262 : 370;
	static constexpr uint32_t VisibleLines = IsCGA ? 200 : 350;
	static constexpr uint32_t FrameLength = LineLength * Lines;

	// CGA: bit 0 pixels not showing, bit 3 vertical retrace. MDA: bit 0 horizontal retrace, bit 3 the
	// video dot, which here follows the line.
	uint8_t status() const {
		const uint32_t line = position_ / LineLength;
		const uint32_t column = position_ % LineLength;
		const bool vertical = line >= VisibleLines;
		const bool horizontal = column >= VisibleColumns;
		if constexpr(IsCGA) {
			return uint8_t(0xf0 | (horizontal || vertical ? 0x01 : 0x00) | (vertical ? 0x08 : 0x00));
		} else {
			return uint8_t(0xf0 | (horizontal ? 0x01 : 0x00) | (!horizontal && !vertical ? 0x08 : 0x00));
		}
	}

	Outputs::CRT::CRT crt_;
	std::array<uint8_t, 18> registers_{};
	size_t selected_ = 0;
	uint8_t mode_ = 0;
	uint8_t colour_ = 0;
	uint32_t position_ = 0;
};

} // namespace PCCompatible
