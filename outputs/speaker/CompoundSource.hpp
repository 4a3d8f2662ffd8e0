#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace Outputs::Speaker {

namespace Source {

template <typename S>
concept Mixable = requires(S &s, int16_t *target) {
	s.mix_samples(size_t(0), target);
};

template <typename S>
concept CanBeSilent = requires(S &s) {
	{ s.is_zero_level() } -> std::convertible_to<bool>;
};

// How loud a source is taken to be against the others when a range is shared out.
template <typename S> constexpr double volume_weight() {
	if constexpr(requires { S::volume_weight; })
		return double(S::volume_weight);
	else
		return 1.0;
}

template <typename S>
concept CanBeConstant = requires(S &s, int16_t &level) {
	{ s.constant_level(level) } -> std::convertible_to<bool>;
};

template <typename S> bool is_zero_level(S &source) {
	if constexpr(CanBeSilent<S>)
		return source.is_zero_level();
	else
		return false;
}

} // namespace Source

// Several sample sources mixed into one, each given a share of the volume range. The sources belong
// to the machine, which keeps them alive longer than the compound.
//
// The last source stores its frames and every earlier one, from the last but one back to the first,
// adds its own; a source that can tell it is silent is skipped altogether. The compound is stereo when
// any source is; a mono source in a stereo mix is heard equally on both channels.
//
// Relative volumes may be changed from the emulation thread while the audio worker mixes, so a change
// is only recorded there; the speaker applies it on the worker before its next processing step.
template <typename... Sources> class CompoundSource {
	static constexpr size_t source_count = sizeof...(Sources);
	static_assert(source_count > 0);

public:
	static constexpr bool is_stereo = (Sources::is_stereo || ...);

	explicit CompoundSource(Sources &...sources)
	    : sources_(&sources...), volumes_(source_count, 1.0 / double(source_count)) {}

	void get_samples(size_t count, int16_t *target) {
		constexpr size_t last = source_count - 1;
		using Last = std::tuple_element_t<last, std::tuple<Sources...>>;
		auto &source = *std::get<last>(sources_);
		if(Source::is_zero_level(source)) {
			std::fill_n(target, count * channels, int16_t(0));
		} else if constexpr(is_stereo && !Last::is_stereo) {
			scratch_.resize(count);
			source.get_samples(count, scratch_.data());
			for(size_t c = 0; c < count; c++)
				target[c * 2] = target[c * 2 + 1] = scratch_[c];
		} else {
			source.get_samples(count, target);
		}
		if constexpr(last > 0) mix_from<last - 1>(count, target);
	}

	// A mono mix is constant while each source is silent or constant: the sum of their levels, with the
	// same wrap-around as the mix's own additions.
	bool constant_level(int16_t &level) requires(!is_stereo) {
		bool constant = true;
		int16_t total = 0;
		std::apply([&](auto *...sources) { ((constant = constant && add_constant(*sources, total)), ...); }, sources_);
		level = total;
		return constant;
	}

	void skip_samples(size_t count) {
		std::apply(
		    [count](auto *...sources) {
			    ((Source::is_zero_level(*sources) ? void() : sources->skip_samples(count)), ...);
		    },
		    sources_);
	}

	// Gives each source its share of `range`, in proportion to its relative volume and weight.
	void set_sample_volume_range(int16_t range) {
		volume_range_ = range;
		const double total = weighted_total();
		size_t index = 0;
		std::apply(
		    [&](auto *...sources) { (sources->set_sample_volume_range(share(index++, *sources, range, total)), ...); },
		    sources_);
	}

	// Emulation thread: one volume per source, applied before the next samples are made.
	void set_relative_volumes(const std::vector<double> &volumes) {
		std::lock_guard lock(pending_mutex_);
		pending_volumes_ = volumes;
		pending_volumes_.resize(source_count, 0.0);
		volumes_pending_.store(true, std::memory_order_release);
	}

	// Audio side: takes up volumes set since the last call.
	void apply_volume_changes() {
		if(!volumes_pending_.exchange(false, std::memory_order_acq_rel)) return;
		{
			std::lock_guard lock(pending_mutex_);
			volumes_ = pending_volumes_;
		}
		set_sample_volume_range(volume_range_);
		const double total = weighted_total();
		output_peak_.store(total > 0.0 ? 1.0 / total : 1.0, std::memory_order_relaxed);
	}

	// The gain the mix needs to reach full scale: the speaker scales by 1 / this.
	double output_peak() const { return output_peak_.load(std::memory_order_relaxed); }

private:
	static constexpr size_t channels = is_stereo ? 2 : 1;

	template <size_t index> void mix_from(size_t count, int16_t *target) {
		using S = std::tuple_element_t<index, std::tuple<Sources...>>;
		auto &source = *std::get<index>(sources_);
		if(!Source::is_zero_level(source)) {
			if constexpr(is_stereo && !S::is_stereo) {
				scratch_.assign(count, 0);
				add_into(source, count, scratch_.data());
				for(size_t c = 0; c < count; c++) {
					target[c * 2] = int16_t(target[c * 2] + scratch_[c]);
					target[c * 2 + 1] = int16_t(target[c * 2 + 1] + scratch_[c]);
				}
			} else {
				add_into(source, count, target);
			}
		}
		if constexpr(index > 0) mix_from<index - 1>(count, target);
	}

	template <typename S> static bool add_constant(S &source, int16_t &total) {
		if(Source::is_zero_level(source)) return true;
		if constexpr(Source::CanBeConstant<S>) {
			int16_t level = 0;
			if(!source.constant_level(level)) return false;
			total = int16_t(total + level);
			return true;
		} else {
			return false;
		}
	}

	template <typename S> void add_into(S &source, size_t count, int16_t *target) {
		if constexpr(Source::Mixable<S>) {
			source.mix_samples(count, target);
		} else {
			constexpr size_t width = S::is_stereo ? 2 : 1;
			mix_scratch_.resize(count * width);
			source.get_samples(count, mix_scratch_.data());
			for(size_t c = 0; c < count * width; c++)
				target[c] = int16_t(target[c] + mix_scratch_[c]);
		}
	}

	double weighted_total() const {
		double total = 0.0;
		size_t index = 0;
		((total += volumes_[index++] * Source::volume_weight<Sources>()), ...);
		return total;
	}

	template <typename S> int16_t share(size_t index, S &, int16_t range, double total) const {
		if(!(total > 0.0)) return 0;
		const double value = std::trunc(volumes_[index] * Source::volume_weight<S>() * double(range) / total);
		return int16_t(std::clamp(value, double(std::numeric_limits<int16_t>::min()),
		                          double(std::numeric_limits<int16_t>::max())));
	}

	std::tuple<Sources *...> sources_;
	std::vector<int16_t> scratch_;     // a mono source's frames on their way into a stereo mix
	std::vector<int16_t> mix_scratch_; // frames of a source that can only store, on their way to be added
	std::vector<double> volumes_;
	int16_t volume_range_ = 0;
	std::atomic<double> output_peak_ = 1.0;

	std::mutex pending_mutex_;
	std::vector<double> pending_volumes_;
	std::atomic<bool> volumes_pending_ = false;
};

} // namespace Outputs::Speaker
