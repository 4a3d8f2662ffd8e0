#include "storage/tape/Tape.hpp"

using namespace Storage::Tape;

namespace {

constexpr Tape::Pulse Silence{Tape::Pulse::Zero, Storage::Time(1, 1)};

// Passes on another producer's pulses until a limit, then reports the end.
class LimitedSerialiser final : public FormatSerialiser {
public:
	LimitedSerialiser(std::unique_ptr<FormatSerialiser> source, uint64_t limit)
	    : source_(std::move(source)), limit_(limit) {}

	Tape::Pulse get_next_pulse() override {
		if(is_at_end()) return Silence;
		++taken_;
		return source_->get_next_pulse();
	}
	void reset() override {
		taken_ = 0;
		source_->reset();
	}
	bool is_at_end() const override { return taken_ >= limit_ || source_->is_at_end(); }

private:
	std::unique_ptr<FormatSerialiser> source_;
	uint64_t limit_;
	uint64_t taken_ = 0;
};

std::unique_ptr<FormatSerialiser> producer_for(Tape &tape, TargetPlatform::IntType platforms) {
	auto producer = tape.format_serialiser();
	if(auto *const recipient = dynamic_cast<TargetPlatform::Recipient *>(producer.get())) {
		recipient->set_target_platforms(platforms);
	}
	return producer;
}

} // namespace

std::unique_ptr<TapeSerialiser> Tape::serialiser(TargetPlatform::IntType platforms) {
	return std::make_unique<TapeSerialiser>(producer_for(*this, platforms));
}

std::unique_ptr<TapeSerialiser> Tape::limited_serialiser(uint64_t pulse_limit, TargetPlatform::IntType platforms) {
	return std::make_unique<TapeSerialiser>(
	    std::make_unique<LimitedSerialiser>(producer_for(*this, platforms), pulse_limit));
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
