#pragma once

#include "components/8253/i8253.hpp"
#include "components/8255/i8255.hpp"
#include "components/8259/i8259.hpp"
#include "machines/pccompatible/ATKeyboard.hpp"
#include "machines/pccompatible/DMA.hpp"
#include "machines/pccompatible/FloppyController.hpp"
#include "machines/pccompatible/Keyboard.hpp"
#include "machines/pccompatible/RTC.hpp"
#include "machines/pccompatible/Speaker.hpp"

#include <array>
#include <cstdint>

namespace PCCompatible {

// Timer channel 0 is IRQ 0; channel 2 feeds the speaker; channel 1 (DRAM refresh) goes nowhere.
class PITObserver {
public:
	PITObserver(PIC &pic, Speaker &speaker) : pic_(pic), speaker_(speaker) {}
	void update_output(int channel, bool output) {
		if(channel == 0) pic_.set_line(0, output);
		if(channel == 2) speaker_.set_timer_output(output);
	}

private:
	PIC &pic_;
	Speaker &speaker_;
};

using PIT = Intel::i8253::i8253<PITObserver>;
using PPI = Intel::i8255::i8255<PPIHandler>;

// The AT's additions to the board that are not chips of the XT: its second 8259 (ports 0xA0, 0xA1;
// nothing raises its lines yet), its 8042 keyboard controller (which also shows the refresh toggle at
// port 0x61), and latches at the fixed disk's ports, where no fixed disk controller answers.
struct ATBoard {
	ATBoard(PIC &pic, Speaker &speaker) : keyboard_controller(pic, speaker) {}

	PIC secondary_pic;
	ATKeyboardController keyboard_controller;
	std::array<uint8_t, 5> disk_registers{};
	uint8_t disk_control = 0;
	uint8_t digital_input = 0;
};

// Every chip of the motherboard, wired to the others: the interrupt controller that the timer, the
// keyboard and the floppy controller raise lines of, the DMA that the floppy controller moves data
// through, the timer that clocks the speaker, and the 8255 that reads the switches and the keyboard.
struct Board {
	explicit Board(bool monochrome) : ppi_handler(speaker, keyboard, monochrome) {}

	Speaker speaker;
	PIC pic;
	DMA dma;
	KeyboardController keyboard{pic};
	FloppyController floppy{pic, dma};
	PITObserver pit_observer{pic, speaker};
	PPIHandler ppi_handler;
	PIT pit{pit_observer};
	PPI ppi{ppi_handler};
	RTC rtc;
	ATBoard at{pic, speaker};
};

} // namespace PCCompatible
