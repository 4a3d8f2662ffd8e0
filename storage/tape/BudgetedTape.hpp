#pragma once

#include "storage/TargetPlatforms.hpp"
#include "storage/tape/Tape.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

namespace Storage::Tape {

// A view of a tape that ends once a number of pulses has been played, so that whoever listens to a tape
// of unknown length — media analysis looking for what a tape holds — does a bounded amount of work. The
// budget starts afresh at each rewind; past it, every pulse is a second of silence.
class BudgetedTape final : public Tape {
public:
	// How each reader comes by the pulses within the budget.
	enum class Source {
		// Each plays the tape afresh.
		Played,
		// The tape is played once, as far as any reader has gone, and every reader takes its pulses from
		// that recording: for a tape that many readers listen to in turn, as media analysis's machines
		// do, where making a pulse costs about as much as hearing it. A tape that plays differently for
		// each platform is recorded once for each set of platforms its readers are for. The recording
		// keeps every pulse it holds, twelve bytes each, for as long as the tape or a reader lasts.
		Recorded,
	};

	BudgetedTape(std::shared_ptr<Tape> tape, uint64_t pulses, Source source = Source::Played);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

	// The tape heard through this budget, and the budget.
	const std::shared_ptr<Tape> &tape() const noexcept { return tape_; }
	uint64_t pulses() const noexcept { return pulses_; }

private:
	class Recording;
	class RecordedSerialiser;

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
		// A producer that lends its pulses lends them through the budget too.
		std::span<const Tape::Pulse> get_next_pulses_in_place(Tape::Pulse *pulses, size_t count) override {
			if(spent_ >= budget_) return {};
			const uint64_t left = budget_ - spent_;
			const auto taken = serialiser_->get_next_pulses_in_place(pulses, left < count ? size_t(left) : count);
			spent_ += taken.size();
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
	std::shared_ptr<Recording> recording_; // Recorded only.
};

// `tape` as a T, looking through any budgets it is heard within, or null if it is no T. A reader that takes
// a T's signal from its bytes rather than its pulses hears no more than a player would: `pulses` is
// lowered to the smallest budget looked through.
template <typename T> const T *format_as(const Tape &tape, uint64_t &pulses) {
	const Tape *heard = &tape;
	while(const auto *const budgeted = dynamic_cast<const BudgetedTape *>(heard)) {
		pulses = std::min(pulses, budgeted->pulses());
		heard = budgeted->tape().get();
	}
	return dynamic_cast<const T *>(heard);
}

// The same for a reader that counts nothing.
template <typename T> const T *format_as(const Tape &tape) {
	uint64_t pulses = 0;
	return format_as<T>(tape, pulses);
}

} // namespace Storage::Tape
