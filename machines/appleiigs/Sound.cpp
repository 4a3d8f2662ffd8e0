#include "machines/appleiigs/Sound.hpp"

#include "utility/MemoryFill.hpp"

#include <algorithm>
#include <limits>

namespace Apple::IIgs::Sound {

namespace {

// Oscillator control bits.
constexpr uint8_t Halted = 0x01;
constexpr uint8_t InterruptEnable = 0x08;
constexpr int mode_of(uint8_t control) { return (control >> 1) & 3; }
enum Mode { FreeRun = 0, OneShot = 1, SyncAM = 2, Swap = 3 };

// GLU control bits.
constexpr uint8_t AutoIncrement = 0x20;
constexpr uint8_t AccessRAM = 0x40;

} // namespace

GLU::GLU(float input_rate) : speaker_(input_rate, 10'000.0f) {
	Memory::FillWithRandom(ram_.data(), ram_.size());
	// The speaker rests at one end of its swing and a wavetable may sit to one side of its midpoint. The
	// sound leaves through a capacitor that takes any such offset away, its corner below anything heard as
	// a tone.
	speaker_.speaker().set_output_coupling(10.0f);
}

void GLU::flush() {
	auto &buffer = speaker_.fill_buffer();
	if(!buffer.empty()) speaker_.push_swap(buffer);
}

// MARK: - Registers.

void GLU::set_data(uint8_t value) {
	if(control_ & AccessRAM) {
		ram_[address_] = value;
	} else {
		write_register(uint8_t(address_), value);
	}
	if(control_ & AutoIncrement) ++address_;
}

uint8_t GLU::get_data() {
	// The GLU answers with the byte its previous read fetched, and fetches the next as it does.
	const uint8_t result = read_latch_;
	read_latch_ = (control_ & AccessRAM) ? ram_[address_] : read_register(uint8_t(address_));
	if(control_ & AutoIncrement) ++address_;
	return result;
}

void GLU::write_register(uint8_t address, uint8_t value) {
	Oscillator &oscillator = oscillators_[address & 0x1f];
	switch(address & 0xe0) {
	case 0x00:
		oscillator.frequency = uint16_t((oscillator.frequency & 0xff00) | value);
		break;
	case 0x20:
		oscillator.frequency = uint16_t((oscillator.frequency & 0x00ff) | (value << 8));
		break;
	case 0x40:
		oscillator.volume = value;
		break;
	case 0x60:
		break; // the sample register is the DOC's to write
	case 0x80:
		oscillator.address = value;
		break;
	case 0xa0:
		oscillator.control = value;
		pending_interrupts_ &= ~(1u << (address & 0x1f));
		// Halted in one-shot mode is how software stops a voice and rewinds it for its next start.
		if((value & 0x03) == 0x03) oscillator.accumulator = 0;
		break;
	case 0xc0:
		oscillator.table_size = value;
		break;
	default:
		if(address == 0xe1) enabled_oscillators_ = ((value >> 1) & 0x1f) + 1;
		break;
	}
}

uint8_t GLU::read_register(uint8_t address) {
	const Oscillator &oscillator = oscillators_[address & 0x1f];
	switch(address & 0xe0) {
	case 0x00:
		return uint8_t(oscillator.frequency);
	case 0x20:
		return uint8_t(oscillator.frequency >> 8);
	case 0x40:
		return oscillator.volume;
	case 0x60:
		return oscillator.sample;
	case 0x80:
		return oscillator.address;
	case 0xa0:
		return oscillator.control;
	case 0xc0:
		return oscillator.table_size;
	default:
		break;
	}

	switch(address) {
	case 0xe0:
		// The interrupting oscillator, once: reading it acknowledges that oscillator. Bit 7 clear
		// means an interrupt was there to report.
		if(interrupt_signalled_) {
			pending_interrupts_ &= ~(1u << interrupting_oscillator_);
			interrupt_signalled_ = false;
			return uint8_t((interrupting_oscillator_ << 1) | 0x41);
		}
		return 0xc1;
	case 0xe1:
		return uint8_t(0xc1 | ((enabled_oscillators_ - 1) << 1));
	case 0xe2:
		return 0x80; // the analogue input, idling mid-scale
	default:
		return 0xff;
	}
}

bool GLU::may_interrupt() const {
	if(pending_interrupts_) return true;
	// A running oscillator in swap mode starts its partner when it halts.
	bool swapping = false;
	for(const auto &oscillator : oscillators_) {
		swapping |= !(oscillator.control & Halted) && mode_of(oscillator.control) == Swap;
	}
	for(int index = 0; index < int(oscillators_.size()); ++index) {
		const Oscillator &oscillator = oscillators_[size_t(index)];
		if(!(oscillator.control & InterruptEnable)) continue;
		if(swapping || !(oscillator.control & Halted)) return true;
		// A halted oscillator that the scan reaches still reads its byte, and a zero byte interrupts.
		if(index < enabled_oscillators_ && !table_byte(oscillator)) return true;
	}
	return false;
}

// MARK: - The DOC.

uint8_t GLU::table_byte(const Oscillator &oscillator) const {
	// The table size picks how many of the page bits the accumulator replaces, the resolution how far up
	// the accumulator the index is taken; a restart due reads from the table's start.
	const uint32_t accumulator = oscillator.restart ? 0 : oscillator.accumulator;
	const int size = (oscillator.table_size >> 3) & 7;
	const int resolution = oscillator.table_size & 7;
	const uint32_t index_bits = (accumulator >> (9 + resolution - size)) & ((256u << size) - 1);
	return ram_[((uint32_t(oscillator.address) << 8) & (0xff00u << size)) | index_bits];
}

void GLU::run_for(Cycles cycles) {
	const auto count = std::clamp<int64_t>(cycles.as_integral(), 0, std::numeric_limits<int32_t>::max());
	const int volume = control_ & 0x0f;
	for(int64_t cycle = 0; cycle < count; ++cycle) {
		speaker_.push(int16_t(volume * (speaker_level_ + 8 * output_) / 135));

		if(++current_oscillator_ >= enabled_oscillators_) current_oscillator_ = -2;
		if(current_oscillator_ >= 0) service(current_oscillator_);
	}
}

void GLU::service(int index) {
	Oscillator &oscillator = oscillators_[size_t(index)];
	const uint8_t control = oscillator.control;
	const uint32_t bit = 1u << index;

	if(oscillator.restart) {
		oscillator.accumulator = 0;
		oscillator.restart = false;
	}
	const uint32_t accumulator = oscillator.accumulator;
	const int resolution = oscillator.table_size & 7;
	const uint8_t value = table_byte(oscillator);
	if(value) oscillator.sample = value;

	const int mode = mode_of(control);
	output_ = ((control & Halted) || ((index & 1) && mode == SyncAM)) ? int16_t(0)
	                                                                  : int16_t((int(value) - 128) * oscillator.volume);

	// A zero byte raises the interrupt (and halts the oscillator, below); the signalled interrupt is
	// the first one raised, any others wait, pending, for E0 to be read.
	bool may_signal = true;
	if(!value && (control & InterruptEnable)) {
		pending_interrupts_ |= bit;
		if(!interrupt_signalled_) {
			interrupting_oscillator_ = index;
			interrupt_signalled_ = true;
		}
		may_signal = false;
	} else if(interrupt_signalled_) {
		may_signal = false;
	} else if(pending_interrupts_ & bit) {
		interrupting_oscillator_ = index;
		interrupt_signalled_ = true;
		may_signal = false;
	}

	if(control & Halted) return;
	oscillator.control = uint8_t(control | (value ? 0 : Halted));

	const uint32_t sum = accumulator + oscillator.frequency;
	const int width = 17 + resolution;
	oscillator.accumulator = sum & ((1u << width) - 1);
	const bool overflow = (sum >> width) != 0;

	if((control & InterruptEnable) && overflow) {
		pending_interrupts_ |= bit;
		if(may_signal) {
			interrupting_oscillator_ = index;
			interrupt_signalled_ = true;
		}
	}

	switch(mode) {
	case FreeRun:
		break;
	case OneShot:
		if(overflow) {
			oscillator.control = control | Halted;
			oscillator.accumulator = 0;
		}
		break;
	case SyncAM:
		if(index & 1) {
			// The odd oscillator's sample is its even partner-to-be's volume: amplitude modulation.
			if(index <= 30) oscillators_[size_t(index + 1)].volume = value;
		} else if(overflow) {
			oscillators_[size_t(index + 1)].accumulator = 0;
			oscillator.accumulator = 0;
		}
		break;
	case Swap:
		if(overflow) {
			oscillator.restart = true;
			oscillator.control = control | Halted;
			oscillators_[size_t(index ^ 1)].control &= uint8_t(~Halted);
		}
		break;
	}
}

} // namespace Apple::IIgs::Sound
