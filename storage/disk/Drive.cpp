// How a drive plays a disk.
//
// The drive is a timed event loop clocked by its owner in input cycles. At any moment it is timing one
// event: the next flux transition or index hole of the track under the head. Tracks describe their
// events as exact fractions of a revolution; the drive turns each into seconds with its rotation
// speed (single precision is enough at this scale, and keeps the per-transition cost low) and lets the
// event loop carry the fraction of a cycle left over. When an event fires, an index hole updates the
// index count, pulse and ready signal, and the event goes to the delegate — a controller's data
// separator — unless the drive is writing, when only index holes do.
//
// Tracks are fetched lazily: stepping, changing side or inserting a disk only drops the current track,
// and the next event fetches the new one and seeks it to the disk's present rotational position, so the
// head lands mid-revolution as it would on real hardware.
//
// Flux-free stretches are not all played as silence: after 15 µs without a transition a real read
// channel's automatic gain control has turned up until noise crosses the threshold, so the rest of such
// a gap is filled with transitions 2 or 3 µs apart from a fixed 64-bit pattern, stopping at least 5 µs
// short of the transition (or index hole) that ends the gap. That event is held meanwhile and arrives
// at its own time, so the noise moves nothing that follows. Unformatted areas therefore read as garbage,
// as copy protection and formatting routines expect.
//
// Writing records bits in a segment measured in revolutions from where the write began. When it ends,
// the segment is patched into a high-resolution (3,200,000-cell) copy of the track — the same copy on
// later writes, so repeated writes accumulate — which is then stored into the disk and read back from
// there, so the disk is always the one source of truth for what the head sees.

#include "storage/disk/Drive.hpp"

#include "storage/RandomSource.hpp"
#include "storage/disk/TrackSerialiser.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

using namespace Storage::Disk;

namespace {

// The resolution at which written bits are patched into a track.
constexpr size_t PatchedBitsPerTrack = 3'200'000;

// With no transition for this long, the read amplifier's gain has risen until noise crosses its
// threshold: noise follows, 2 or 3 µs apart, but none within the tail before the gap's own end.
constexpr float LongestQuietGap = 15e-6f;
constexpr float ShortNoiseGap = 2e-6f;
constexpr float LongNoiseGap = 3e-6f;
constexpr float NoiseTail = 5e-6f;

uint64_t noise_pattern() {
	// A minimal-standard generator (48271, 2^31 − 1) seeded from the clock; each draw gives one bit,
	// the first the most significant.
	std::minstd_rand generator(uint32_t(Storage::RandomSource::microseconds() % 2147483647));
	uint64_t pattern = 0;
	for(int bit = 0; bit < 64; ++bit)
		pattern = (pattern << 1) | (generator() >= 0x3fff'ffff ? 1 : 0);
	return pattern;
}

} // namespace

Drive::Drive(int input_clock_rate, int revolutions_per_minute, int number_of_heads, ReadyType ready_type)
    : TimedEventLoop(input_clock_rate), available_heads_(number_of_heads), ready_type_(ready_type) {
	set_rotation_speed(float(revolutions_per_minute));
	random_source_ = noise_pattern();
	empty_track_ = std::make_shared<UnformattedTrack>();
}

Drive::Drive(int input_clock_rate, int number_of_heads, ReadyType ready_type)
    : Drive(input_clock_rate, 300, number_of_heads, ready_type) {}

Drive::~Drive() {
	// Bits of an unfinished write are dropped; everything already stored reaches the image.
	if(disk_) disk_->flush_tracks();
}

// MARK: - Media.

void Drive::set_disk(const std::shared_ptr<Disk> &disk) {
	if(ready_type_ != ReadyType::WhileSpinning || !disk) is_ready_ = false;
	if(!disk) index_count_ = 0;
	if(disk_) disk_->flush_tracks();
	const bool did_replace = bool(disk_);

	disk_ = disk;
	has_disk_ = bool(disk_);
	invalidate_track();
	did_set_disk(did_replace);
	notify_clocking_observer();
}

bool Drive::get_is_read_only() const { return !disk_ || disk_->get_is_read_only(); }

// MARK: - Head.

void Drive::step(HeadPosition offset) {
	if(offset == HeadPosition()) return;
	if(disk_ && ready_type_ == ReadyType::AfterStep) is_ready_ = true;

	const HeadPosition old_position = head_position_;
	head_position_ += offset;
	const bool hit_stop = head_position_ < HeadPosition() || head_position_ > LastHeadPosition;
	head_position_ = std::clamp(head_position_, HeadPosition(), LastHeadPosition);
	if(activity_observer_) {
		activity_observer_->announce_drive_event(drive_name_, hit_stop ? Activity::Observer::DriveEvent::StepAgainstStop
		                                                               : Activity::Observer::DriveEvent::Step);
	}

	if(disk_ && disk_->tracks_differ(Track::Address(head_, head_position_), Track::Address(head_, old_position))) {
		track_.reset();
	}
	did_step(head_position_);
}

std::shared_ptr<Track> Drive::step_to_and_get_track(HeadPosition position) {
	const HeadPosition old_position = head_position_;
	head_position_ = std::clamp(position, HeadPosition(), LastHeadPosition);
	if(!track_ || (disk_ && old_position != head_position_)) {
		track_.reset();
		setup_track();
	}
	return track_;
}

void Drive::set_head(int head) {
	head = std::min(head, available_heads_ - 1);
	if(head != head_) {
		head_ = head;
		track_.reset();
	}
}

// MARK: - Signals.

float Drive::get_time_into_track() const noexcept {
	return float(cycles_since_index_hole_) / (float(get_input_clock_rate()) * rotational_multiplier_);
}

bool Drive::get_tachometer() const noexcept { return int(get_time_into_track() * 120.0f) & 1; }

// MARK: - Motor.

void Drive::set_motor_on(bool on) {
	if(motor_input_is_on_ == on) return;
	motor_input_is_on_ = on;

	// Back on during a spin-down (or off before the disk ever started): nothing is pending any more.
	if(disk_is_rotating_ == on) {
		motor_transition_countdown_ = 0;
		return;
	}

	if(on) {
		disk_is_rotating_ = true;
		motor_transition_countdown_ = 0;
		announce_motor();
		notify_clocking_observer();
		return;
	}

	// The spindle keeps turning, and the disk keeps delivering events, for a second.
	if(!motor_transition_countdown_) motor_transition_countdown_ = get_input_clock_rate();
}

void Drive::spin_motor_briefly() {
	if(motor_input_is_on_) return;
	disk_is_rotating_ = true;
	motor_transition_countdown_ = get_input_clock_rate() * 3;
	announce_motor();
}

void Drive::complete_motor_transition(bool on) {
	disk_is_rotating_ = on;
	announce_motor();
	if(!on) {
		if(ready_type_ == ReadyType::WhileSpinning) is_ready_ = false;
		index_count_ = 0;
		if(disk_) disk_->flush_tracks();
	}
	notify_clocking_observer();
}

void Drive::announce_motor() {
	if(!activity_observer_) return;
	const bool lit = disk_is_rotating_ && has_disk_;
	activity_observer_->set_drive_motor_status(drive_name_, lit);
	if(announce_motor_led_) activity_observer_->set_led_status(drive_name_, lit);
}

void Drive::set_rotation_speed(float revolutions_per_minute) {
	if(!(revolutions_per_minute > 0.0f)) return;
	const float clock_rate = float(get_input_clock_rate());
	const auto new_cycles_per_revolution =
	    std::max<int64_t>(int64_t(clock_rate * 60.0f / revolutions_per_minute + 0.5f), 1);
	const float new_multiplier = float(new_cycles_per_revolution) / clock_rate;

	// Keep the disk at the same fraction of its revolution.
	cycles_since_index_hole_ =
	    int64_t(float(cycles_since_index_hole_) * new_multiplier / rotational_multiplier_) % new_cycles_per_revolution;
	cycles_per_revolution_ = new_cycles_per_revolution;
	rotational_multiplier_ = new_multiplier;
}

// MARK: - Observers.

void Drive::set_activity_observer(Activity::Observer *observer, std::string_view name, bool add_motor_led) {
	activity_observer_ = observer;
	announce_motor_led_ = add_motor_led;
	if(!observer) return;

	drive_name_ = name;
	observer->register_drive(drive_name_);
	if(add_motor_led) observer->register_led(drive_name_, 0);
	announce_motor();
}

ClockingHint::Preference Drive::get_clocking_preference() const {
	return (motor_transition_countdown_ || disk_is_rotating_) ? ClockingHint::Preference::JustInTime
	                                                          : ClockingHint::Preference::None;
}

// MARK: - Running.

void Drive::run_motor_for(Cycles cycles) {
	const auto elapsed = cycles.as_integral();
	index_pulse_remaining_ -= elapsed;

	if(motor_transition_countdown_ > 0) {
		motor_transition_countdown_ -= elapsed;
		if(motor_transition_countdown_ <= 0) {
			motor_transition_countdown_ = 0;
			complete_motor_transition(motor_input_is_on_);
		}
	}
}

void Drive::run_for(Cycles cycles) {
	auto remaining = cycles.as_integral();
	run_motor_for(cycles);

	if(!disk_is_rotating_) return;
	if(!disk_) {
		TimedEventLoop::run_for(cycles);
		return;
	}

	while(remaining > 0) {
		if(is_reading_) {
			// Reading needs no pause between events for write callbacks: event after event runs in one
			// loop with this drive's own functions called directly, until the time is up or an event
			// starts a write. The calls are exactly those of the loop below, whose chunks also end at
			// events: a drive's countdown is never negative.
			remaining = run_events_for(
			    remaining, [this](Cycles elapsed) { Drive::advance(elapsed); }, [this] { Drive::process_next_event(); },
			    [this] { return is_reading_; });
			continue;
		}

		auto chunk = std::min(remaining, get_cycles_until_next_event());

		// Writing callbacks come before the chunk's time passes, so that a delegate answering with
		// `write_bit` keeps the queue from running dry.
		if(!is_reading_ && cycles_until_bits_written_.length) {
			const auto queued = cycles_until_bits_written_;
			const auto whole_cycles_queued =
			    int64_t((uint64_t(queued.length) + queued.clock_rate - 1) / queued.clock_rate);
			chunk = std::min(chunk, whole_cycles_queued);
			const Time elapsed(uint32_t(chunk), 1);
			if(elapsed < queued) {
				cycles_until_bits_written_ -= elapsed;
				if(queued >= cycles_per_bit_ && cycles_until_bits_written_ < cycles_per_bit_) {
					if(event_delegate_) event_delegate_->process_write_nearly_completed();
				}
			} else {
				cycles_until_bits_written_ = Time(0, 1);
				if(event_delegate_) event_delegate_->process_write_completed();
			}
		}

		TimedEventLoop::run_for(Cycles(chunk));
		remaining -= chunk;
	}
}

void Drive::process_next_event() {
	// A new drive has nothing pending on its first run; it only starts timing the first event.
	if(has_current_event_) {
		if(current_event_.type == Track::Event::Type::IndexHole) {
			// The index sensor sees the hole in a disk: an empty drive gives no index pulse and is
			// never ready. Its controller is still told of each revolution, so that a command waiting
			// for index holes ends as it would on an unformatted disk.
			if(disk_) {
				++index_count_;
				if(index_count_ == 2 && ready_type_ != ReadyType::AfterStep) is_ready_ = true;
				index_pulse_remaining_ = get_input_clock_rate() / 1000;
			}
			cycles_since_index_hole_ = 0;
		}
		if(event_delegate_ && (current_event_.type == Track::Event::Type::IndexHole || is_reading_)) {
			event_delegate_->process_event(current_event_);
		}
	}
	has_current_event_ = true;
	get_next_event(0.0f);
}

void Drive::advance(Cycles cycles) {
	cycles_since_index_hole_ += cycles.as_integral();
	if(event_delegate_) event_delegate_->advance(cycles);
}

void Drive::get_next_event(float duration_already_passed) {
	if(!disk_) {
		current_event_ = Event{Track::Event::Type::IndexHole, 1.0f};
		set_next_event_time_interval_seconds((1.0f - duration_already_passed) * rotational_multiplier_);
		return;
	}

	if(!track_) {
		is_holding_event_ = false;
		setup_track();
		return;
	}

	if(is_holding_event_) [[unlikely]] {
		// Inside a long gap: more noise while it leaves the tail clear, else the held event at the
		// gap's end.
		const bool is_long = random_source_ & 1;
		random_source_ = std::rotr(random_source_, 1);
		const float left = noisy_interval_ - float(noise_microseconds_) * 1e-6f;
		const float gap = is_long ? LongNoiseGap : ShortNoiseGap;
		if(gap <= left - NoiseTail) {
			current_event_ = Event{Track::Event::Type::FluxTransition, gap};
			noise_microseconds_ += is_long ? 3 : 2;
			set_next_event_time_interval_seconds(gap);
			return;
		}
		current_event_ =
		    Event{held_event_is_index_hole_ ? Track::Event::Type::IndexHole : Track::Event::Type::FluxTransition,
		          held_event_length_};
		set_next_event_time_interval_seconds(left);
		is_holding_event_ = false;
		return;
	}

	const auto event = track_->get_next_event();
	current_event_ = Event{event.type, event.length.as_float()};
	float interval = std::max(0.0f, (current_event_.length - duration_already_passed) * rotational_multiplier_);
	if(interval >= LongestQuietGap + NoiseTail) [[unlikely]] {
		// The first noise comes after the quiet; the track's event waits for the rest of the gap.
		is_holding_event_ = true;
		held_event_is_index_hole_ = current_event_.type == Track::Event::Type::IndexHole;
		held_event_length_ = current_event_.length;
		noisy_interval_ = interval - LongestQuietGap;
		noise_microseconds_ = 0;
		current_event_ = Event{Track::Event::Type::FluxTransition, LongestQuietGap};
		interval = LongestQuietGap;
	}
	set_next_event_time_interval_seconds(interval);
}

void Drive::setup_track() {
	if(disk_) track_ = disk_->get_track_at_position(Track::Address(head_, head_position_));
	if(!track_) track_ = empty_track_;

	const float time_into_track = get_time_into_track();
	const float settled_at = track_->seek_to(time_into_track);
	const float passed = settled_at > time_into_track ? 0.0f : time_into_track - settled_at;

	cycles_since_index_hole_ = int64_t(float(cycles_per_revolution_) * (passed + settled_at)) % cycles_per_revolution_;
	get_next_event(passed);
}

void Drive::invalidate_track() {
	is_holding_event_ = false;
	track_.reset();
	if(patched_track_) {
		if(disk_) disk_->set_track_at_position(Track::Address(head_, head_position_), patched_track_);
		patched_track_.reset();
	}
}

// MARK: - Writing.

void Drive::begin_writing(Time bit_length, bool clamp_to_index_hole, bool synthesise_initial_writing_events) {
	if(!is_reading_ || !disk_) return;
	if(!track_) setup_track();

	is_reading_ = false;
	clamp_writing_to_index_hole_ = clamp_to_index_hole;

	cycles_per_bit_ = Time::reduced(uint64_t(get_input_clock_rate()) * bit_length.length, bit_length.clock_rate);
	cycles_per_bit_.simplify();

	// The recorded bit length is in revolutions.
	const Time seconds_per_revolution = Time::from_float(rotational_multiplier_);
	write_segment_.length_of_a_bit = Time::reduced(uint64_t(bit_length.length) * seconds_per_revolution.clock_rate,
	                                               uint64_t(bit_length.clock_rate) * seconds_per_revolution.length);
	write_segment_.data.clear();

	cycles_until_bits_written_ = Time(0, 1);
	write_start_time_ = Time::from_float(get_time_into_track());

	if(synthesise_initial_writing_events) {
		write_start_time_ += bit_length;
		cycles_until_bits_written_ += cycles_per_bit_;
	}
}

void Drive::write_bit(bool value) {
	write_segment_.data.push_back(value);
	cycles_until_bits_written_ += cycles_per_bit_;
}

void Drive::write_bits(uint64_t bits, int count) {
	if(count <= 0) return;
	write_segment_.data.append_bits(bits, count);

	// The queue grows by `count` bit lengths. Added one at a time, lengths over one clock sum exactly
	// while the total fits in a word, so the product is the same; otherwise they go one at a time.
	const Time bit = cycles_per_bit_;
	auto &queued = cycles_until_bits_written_;
	if(!bit.length) return;
	if(!queued.length || queued.clock_rate == bit.clock_rate) {
		const uint64_t total = uint64_t(queued.length) + uint64_t(bit.length) * uint64_t(count);
		if(total <= 0xffff'ffff) {
			queued = Time(uint32_t(total), bit.clock_rate);
			return;
		}
	}
	for(int index = 0; index < count; ++index)
		queued += bit;
}

std::shared_ptr<PCMTrack> Drive::track_to_patch() {
	if(!track_) setup_track();

	// A track this drive has already resampled is patched in place.
	if(auto pcm = std::dynamic_pointer_cast<PCMTrack>(track_); pcm && pcm->is_resampled_clone()) return pcm;

	if(auto *resampled = PCMTrack::resampled_clone(track_.get(), PatchedBitsPerTrack)) {
		return std::shared_ptr<PCMTrack>(resampled);
	}

	// Not a bit-stream track: an unformatted stretch, or a flux-level image. Recover whatever bits it
	// has at the patching resolution; where it has none, the write goes onto a blank track.
	PCMTrack recovered(serialise_track(*track_, Time(1, PatchedBitsPerTrack)));
	std::shared_ptr<PCMTrack> result(PCMTrack::resampled_clone(&recovered, PatchedBitsPerTrack));
	return result;
}

void Drive::end_writing() {
	if(is_reading_) return;
	is_reading_ = true;

	if(!write_segment_.data.empty()) {
		if(get_is_read_only()) {
			// A write-protected disk takes nothing: its tab holds the drive's write current off, so the
			// track stays as it was and there is nothing to patch. The head still settles onto the track
			// under it, as it does to patch one.
			if(!track_) setup_track();
		} else {
			patched_track_ = track_to_patch();
			patched_track_->add_segment(write_start_time_, write_segment_, clamp_writing_to_index_hole_);
		}
	}
	cycles_since_index_hole_ %= cycles_per_revolution_;
	invalidate_track();
}
