#pragma once

#include "storage/TargetPlatforms.hpp"
#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <memory>

namespace Storage::Tape {

// A view of a tape that ends once a number of pulses has been played, so that whoever listens to a tape
// of unknown length — media analysis looking for what a tape holds — does a bounded amount of work. The
// budget starts afresh at each rewind; past it, every pulse is a second of silence.
class BudgetedTape final : public Tape {
public:
	BudgetedTape(std::shared_ptr<Tape> tape, uint64_t pulses) : tape_(std::move(tape)), pulses_(pulses) {}

	std::unique_ptr<FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>(tape_->format_serialiser(), pulses_);
	}

private:
	class Serialiser final : public FormatSerialiser, public TargetPlatform::Recipient {
	public:
		Serialiser(std::unique_ptr<FormatSerialiser> serialiser, uint64_t budget)
		    : serialiser_(std::move(serialiser)), budget_(budget) {}

		Tape::Pulse get_next_pulse() override {
			if(spent_ >= budget_) return Tape::Pulse(Tape::Pulse::Zero, Time(1, 1));
			++spent_;
			return serialiser_->get_next_pulse();
		}
		void reset() override {
			spent_ = 0;
			serialiser_->reset();
		}
		bool is_at_end() const override { return spent_ >= budget_ || serialiser_->is_at_end(); }
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override {
			if(spent_ >= budget_) return 0;
			const uint64_t left = budget_ - spent_;
			const size_t taken = serialiser_->get_next_pulses(pulses, left < count ? size_t(left) : count);
			spent_ += taken;
			return taken;
		}

		// The tape's own serialiser hears the platform it plays for, if it cares.
		void set_target_platforms(TargetPlatform::IntType platforms) override {
			if(auto *const recipient = dynamic_cast<TargetPlatform::Recipient *>(serialiser_.get())) {
				recipient->set_target_platforms(platforms);
			}
		}

	private:
		std::unique_ptr<FormatSerialiser> serialiser_;
		uint64_t budget_, spent_ = 0;
	};

	std::shared_ptr<Tape> tape_;
	uint64_t pulses_;
};

} // namespace Storage::Tape
