#include "storage/tape/Tape.hpp"

using namespace Storage::Tape;

namespace {

constexpr Tape::Pulse Silence{Tape::Pulse::Zero, Storage::Time(1, 1)};

} // namespace

std::unique_ptr<TapeSerialiser> Tape::serialiser(TargetPlatform::IntType platforms) {
	auto producer = format_serialiser();
	if(auto *const recipient = dynamic_cast<TargetPlatform::Recipient *>(producer.get())) {
		recipient->set_target_platforms(platforms);
	}
	return std::make_unique<TapeSerialiser>(std::move(producer));
}

void TapeSerialiser::set_offset(uint64_t offset) {
	if(offset == offset_) return;
	if(offset < offset_) reset();
	while(offset_ < offset)
		get_next_pulse();
}

Tape::Pulse PulseQueuedSerialiser::get_next_pulse() {
	if(is_at_end_) return Silence;
	if(pulse_pointer_ >= queue_.size()) {
		clear();
		push_next_pulses();
		if(is_at_end_ || queue_.empty()) return Silence;
	}
	return queue_[pulse_pointer_++];
}
