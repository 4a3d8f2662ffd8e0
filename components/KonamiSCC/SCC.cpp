#include "components/KonamiSCC/SCC.hpp"

namespace Konami {

void SCC::write(uint16_t address, uint8_t value) {
	const int low = address & 0xff;
	if(low < 0x80) ram_[size_t(low)] = value;
	task_queue_.enqueue([this, low, value] { apply(low, value); });
}

void SCC::apply(int address, uint8_t value) {
	if(address < 0x80) {
		waves_[size_t(address >> 5)][size_t(address & 31)] = int8_t(value);
	} else if(address < 0x8a) {
		// Counters and waveform positions run on through a change of period.
		int &period = channels_[size_t((address - 0x80) >> 1)].period;
		period = (address & 1) ? (period & 0x0ff) | ((value & 0x0f) << 8) : (period & 0xf00) | value;
	} else if(address < 0x8f) {
		channels_[size_t(address - 0x8a)].amplitude = value & 0x0f;
	} else if(address == 0x8f) {
		channel_enable_ = value;
	}
	evaluate_output();
}

void SCC::evaluate_output() {
	// The range spans the swing of all five channels at amplitude 15 from -128 to 127: 5 × 15 × 255.
	int total = 0;
	for(size_t c = 0; c < channels_.size(); c++) {
		if(!(channel_enable_ & (1 << c))) continue;
		const auto &channel = channels_[c];
		total += waves_[std::min(c, size_t(3))][size_t(channel.offset)] * channel.amplitude;
	}
	output_level_ = int16_t(total * master_volume_ / 19125);
}

} // namespace Konami
