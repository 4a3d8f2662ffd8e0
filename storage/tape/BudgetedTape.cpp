#include "storage/tape/BudgetedTape.hpp"

#include <map>
#include <optional>
#include <vector>

using namespace Storage::Tape;

namespace {

// The pulses one producer gives, in the order it gives them, recorded as far as any reader has asked.
// They are kept in blocks that never move, so that a run lent to one reader stays where it is while
// another takes the recording further. Where the producer ended is noted as it is found, so that every
// reader meets the end at the very pulse the producer reported it.
class Take {
public:
	explicit Take(std::unique_ptr<FormatSerialiser> producer) : producer_(std::move(producer)) {}

	// Whether the producer had ended before pulse `position`, which is at most one past those recorded.
	bool is_at_end(uint64_t position) {
		if(end_ && position >= *end_) return true;
		if(position < size_) return false;
		if(producer_->is_at_end()) end_ = size_;
		return bool(end_);
	}

	// The pulse at `position`, recording as far as it first. Past its end a producer gives pulses one at
	// a time, which are recorded as given.
	Tape::Pulse pulse(uint64_t position) {
		while(size_ <= position) {
			if(!is_at_end(size_)) {
				record_run(size_t(std::min<uint64_t>(position + 1 - size_, BlockSize)));
			} else {
				*slot() = producer_->get_next_pulse();
				++size_;
			}
		}
		return *at(position);
	}

	// Up to `count` pulses from `position`, which is at most one past those recorded, lent in place: none
	// at the end, never one past it and never across a block, recording a run first if need be.
	std::span<const Tape::Pulse> run(uint64_t position, size_t count) {
		if(!count || is_at_end(position)) return {};
		if(position == size_) record_run(count);
		uint64_t available = std::min<uint64_t>(count, size_ - position);
		available = std::min<uint64_t>(available, BlockSize - position % BlockSize);
		if(end_) available = std::min<uint64_t>(available, *end_ - position);
		return {at(position), size_t(available)};
	}

private:
	static constexpr size_t BlockSize = 4096;

	Tape::Pulse *at(uint64_t position) { return &blocks_[size_t(position / BlockSize)][size_t(position % BlockSize)]; }
	Tape::Pulse *slot() {
		if(size_ == blocks_.size() * BlockSize) blocks_.push_back(std::make_unique<Tape::Pulse[]>(BlockSize));
		return at(size_);
	}

	// Records up to `count` pulses, no further than the end of the block, while the producer hasn't ended.
	void record_run(size_t count) {
		Tape::Pulse *const run = slot();
		const size_t room = std::min<size_t>(count, BlockSize - size_t(size_ % BlockSize));
		size_t taken = producer_->get_next_pulses(run, room);
		if(!taken) {
			*run = producer_->get_next_pulse();
			taken = 1;
		}
		size_ += taken;
	}

	std::unique_ptr<FormatSerialiser> producer_;
	std::vector<std::unique_ptr<Tape::Pulse[]>> blocks_;
	uint64_t size_ = 0;
	std::optional<uint64_t> end_;
};

} // namespace

// A tape's recordings: one for every reader if its producer plays alike for every platform, else one for
// each set of platforms (or none) its readers are told of.
class BudgetedTape::Recording {
public:
	explicit Recording(std::shared_ptr<Tape> tape) : tape_(std::move(tape)) {}

	Take &take(std::optional<TargetPlatform::IntType> platforms) {
		if(!hears_platforms_) {
			first_producer_ = tape_->format_serialiser();
			hears_platforms_ = dynamic_cast<TargetPlatform::Recipient *>(first_producer_.get()) != nullptr;
		}
		if(!*hears_platforms_) platforms.reset();

		auto &take = takes_[platforms];
		if(!take) {
			auto producer = first_producer_ ? std::move(first_producer_) : tape_->format_serialiser();
			if(platforms) dynamic_cast<TargetPlatform::Recipient &>(*producer).set_target_platforms(*platforms);
			take = std::make_unique<Take>(std::move(producer));
		}
		return *take;
	}

private:
	std::shared_ptr<Tape> tape_;
	std::optional<bool> hears_platforms_;
	std::unique_ptr<FormatSerialiser> first_producer_;
	std::map<std::optional<TargetPlatform::IntType>, std::unique_ptr<Take>> takes_;
};

// A reader of the recording: its own place in it, and the budget. It finds its take when it first
// looks at a pulse, once it has been told its platforms, if it is to be.
class BudgetedTape::RecordedSerialiser final : public FormatSerialiser, public TargetPlatform::Recipient {
public:
	RecordedSerialiser(std::shared_ptr<Recording> recording, uint64_t budget)
	    : recording_(std::move(recording)), budget_(budget) {}

	Tape::Pulse get_next_pulse() override {
		if(position_ >= budget_) return Silence;
		return take().pulse(position_++);
	}
	void reset() override { position_ = 0; }
	bool is_at_end() const override { return position_ >= budget_ || take().is_at_end(position_); }

	std::span<const Tape::Pulse> get_next_pulses_in_place(Tape::Pulse *, size_t count) override {
		if(position_ >= budget_) return {};
		const auto run = take().run(position_, size_t(std::min<uint64_t>(count, budget_ - position_)));
		position_ += run.size();
		return run;
	}
	size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override {
		size_t taken = 0;
		while(taken < count) {
			const auto run = get_next_pulses_in_place(nullptr, count - taken);
			if(run.empty()) break;
			std::copy(run.begin(), run.end(), pulses + taken);
			taken += run.size();
		}
		return taken;
	}

	void set_target_platforms(TargetPlatform::IntType platforms) override {
		platforms_ = platforms;
		take_ = nullptr;
	}

private:
	Take &take() const {
		if(!take_) take_ = &recording_->take(platforms_);
		return *take_;
	}

	std::shared_ptr<Recording> recording_;
	uint64_t budget_, position_ = 0;
	std::optional<TargetPlatform::IntType> platforms_;
	mutable Take *take_ = nullptr;
};

BudgetedTape::BudgetedTape(std::shared_ptr<Tape> tape, uint64_t pulses, Source source)
    : tape_(std::move(tape)), pulses_(pulses) {
	if(source == Source::Recorded) recording_ = std::make_shared<Recording>(tape_);
}

std::unique_ptr<FormatSerialiser> BudgetedTape::format_serialiser() {
	if(recording_) return std::make_unique<RecordedSerialiser>(recording_, pulses_);
	return std::make_unique<Serialiser>(tape_->format_serialiser(), pulses_);
}
