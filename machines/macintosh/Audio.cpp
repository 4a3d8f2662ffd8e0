/*
 * Once per video line, a sound word is fetched from RAM: its high byte becomes the speaker level
 * and its low byte goes to the drive-speed average. Output is held as a level, a multiplier and a
 * count of elapsed time, so whatever changes the level or multiplier first emits the samples owed
 * at the old values.
 */
#include "machines/macintosh/Audio.hpp"

using namespace Apple::Macintosh;

namespace {

// The pulse widths the ROM writes, as the drive's speed control reads them: a six-bit value to a
// position in the speed range, 0 the slowest.
constexpr uint8_t SpeedTable[64] = {
    0,  1,  59, 2,  60, 40, 54, 3,  //
    61, 32, 49, 41, 55, 19, 35, 4,  //
    62, 52, 30, 33, 50, 12, 14, 42, //
    56, 16, 27, 20, 36, 23, 44, 5,  //
    0,  58, 39, 53, 31, 48, 18, 34, //
    51, 29, 11, 13, 15, 26, 22, 43, //
    9,  38, 47, 17, 28, 10, 25, 21, //
    37, 46, 9,  24, 45, 8,  7,  6,  //
};

constexpr int VolumeScale = 18; // 255 x 7 x 18 stays within a signed 16-bit sample

} // namespace

void DriveSpeedAccumulator::add_sample(uint8_t value) {
	if(!delegate_) return;
	sample_total_ += SpeedTable[value & 0x3f];
	if(++sample_count_ < 20) return;
	// A total of 400 averages 20, which gives (20 - 3.7) x 17.6, about 286.9.
	const float speed = (float(sample_total_) / 20.0f - 3.7f) * 17.6f;
	delegate_->set_drive_speed(this, speed);
	sample_count_ = 0;
	sample_total_ = 0;
}

Audio::Audio(int clock_rate, const Video &video, DriveSpeedAccumulator &accumulator)
    : speaker_(float(clock_rate) * 0.125f), drive_speed_accumulator_(accumulator) {
	const auto [column, line] = video.get_audio_position();
	column_ = uint32_t(column);
	line_ = uint32_t(line);
}

void Audio::end_line() {
	column_ = 0;
	// The offsets count words back from the end of RAM. The index starts below the offset, so the
	// difference is negative and the mask wraps it: with a mask of 0xffff, index 0 reads word
	// 0xfe80.
	const int64_t offset = use_alternate_buffer_ ? 0x2f80 : 0x180;
	const uint16_t word = ram_ ? ram_[uint32_t(sample_index_ - offset) & ram_word_mask_] : 0;
	++sample_index_;

	const auto level = uint8_t(word >> 8);
	if(level != sample_level_) {
		emit_pending_samples();
		sample_level_ = level;
	}
	drive_speed_accumulator_.add_sample(uint8_t(word));

	if(++line_ == uint32_t(Video::FrameLines)) {
		line_ = 0;
		sample_index_ = 0;
	}
}

void Audio::emit_pending_samples() {
	const auto samples = subcycles_since_emit_ >> 3;
	// The remainder carries over: 20 subcycles give two samples and leave 4.
	subcycles_since_emit_ &= 7;
	if(!samples) return;
	auto &buffer = speaker_.fill_buffer();
	buffer.insert(buffer.end(), size_t(samples), int16_t(sample_level_ * volume_multiplier_));
	if(buffer.size() >= speaker_.buffer_size()) speaker_.push_swap(buffer);
}

void Audio::set_volume(int volume) {
	if(volume == volume_) return;
	emit_pending_samples();
	volume_ = volume;
	// The volume is stored even while disabled, so enabling later restores it.
	volume_multiplier_ = enabled_ ? volume_ * VolumeScale : 0;
}

void Audio::set_enabled(bool enabled) {
	if(enabled == enabled_) return;
	emit_pending_samples();
	enabled_ = enabled;
	volume_multiplier_ = enabled_ ? volume_ * VolumeScale : 0;
}
