#pragma once

#include "activity/Observer.hpp"
#include "storage/Time.hpp"
#include "storage/TimedEventLoop.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/PCMSegment.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/Track.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Storage::Disk {

// One floppy drive mechanism: spins an inserted disk under a motor with a one-second spin-down, steps
// its head in quarter tracks, plays the track under the head in real time, fills long flux-free
// stretches with random transitions (as real read electronics amplify noise into pulses), records
// written bits and patches them into the track, and keeps index-pulse and ready signals.
class Drive : public ClockingHint::Source, public TimedEventLoop {
public:
	enum class ReadyType : int32_t {
		// Ready once the second index hole has passed; lost when the disk stops.
		WhileSpinning = 0,
		// Ready once the second index hole has passed; lost when a disk is inserted or removed.
		LatchedUntilDiskChange = 1,
		// Ready at the first step with a disk present; lost when a disk is inserted or removed.
		AfterStep = 2,
	};

	struct Event {
		Track::Event::Type type = Track::Event::Type::FluxTransition;
		// Revolutions for a track's event, seconds for a random transition.
		float length = 0.0f;
	};

	// The receiver of a drive's index holes, flux transitions (while reading) and write progress.
	class EventDelegate {
	public:
		virtual void process_event(const Event &event) = 0;

		// Every queued written bit has passed under the head.
		virtual void process_write_completed() {}

		// Less than one bit period of queued writing remains.
		virtual void process_write_nearly_completed() {}

		// Time passing on the drive.
		virtual void advance([[maybe_unused]] Cycles cycles) {}

	protected:
		~EventDelegate() = default;
	};

	Drive(int input_clock_rate, int revolutions_per_minute, int number_of_heads,
	      ReadyType ready_type = ReadyType::WhileSpinning);
	Drive(int input_clock_rate, int number_of_heads, ReadyType ready_type = ReadyType::WhileSpinning);
	~Drive() override;

	Drive(const Drive &) = delete;
	Drive &operator=(const Drive &) = delete;

	// MARK: - Media.

	// Inserts or (with null) ejects a disk; the previous disk's tracks are flushed first.
	void set_disk(const std::shared_ptr<Disk> &disk);
	bool has_disk() const noexcept { return has_disk_; }
	Disk *get_disk() const noexcept { return disk_.get(); }

	// MARK: - Head.

	// Moves the head by `offset`, never below position 0.
	// The carriage's stops: track 0 at one end, and at the other a few tracks past the last that any
	// drive is made to use (80-track mechanisms reach about track 83, 40-track ones well short of that).
	// Stepping against either stop leaves the head where it is.
	static constexpr HeadPosition LastHeadPosition = HeadPosition(85);

	void step(HeadPosition offset);

	// Moves the head directly (for fast disk access) and returns the track there.
	std::shared_ptr<Track> step_to_and_get_track(HeadPosition position);

	// Selects a side, clamped to the drive's head count.
	void set_head(int head);
	int get_head_count() const noexcept { return available_heads_; }
	HeadPosition get_head_position() const noexcept { return head_position_; }

	// MARK: - Signals.

	bool get_is_track_zero() const noexcept { return head_position_ == HeadPosition(); }
	bool get_is_read_only() const;
	bool get_is_ready() const noexcept { return is_ready_; }

	// True for a thousandth of a second after each index hole.
	bool get_index_pulse() const noexcept { return index_pulse_remaining_ > 0; }

	// Fraction of a revolution since the index hole.
	float get_time_into_track() const noexcept;

	// Bit 0 of the integer part of 120 × the time into the track.
	bool get_tachometer() const noexcept;

	// MARK: - Motor.

	// Switching on takes effect at once; switching off stops the disk after one second.
	void set_motor_on(bool on);
	// The motor input, not whether the disk still spins.
	bool get_motor_on() const noexcept { return motor_input_is_on_; }
	// Cycles until a disk spinning down comes to rest; 0 while the motor is on or the disk is at rest.
	int64_t get_cycles_until_disk_stops() const noexcept { return motor_transition_countdown_; }
	// Spins the disk for three seconds without touching the motor input.
	void spin_motor_briefly();

	void set_rotation_speed(float revolutions_per_minute);

	// MARK: - Observers.

	void set_event_delegate(EventDelegate *delegate) noexcept { event_delegate_ = delegate; }
	void set_activity_observer(Activity::Observer *observer, std::string_view name, bool add_motor_led);

	// MARK: - Running.

	void run_for(Cycles cycles);
	// Time passing with the disk unread, for an owner whose read electronics are off while its motor
	// input is (it runs the drive with run_for only while the motor is on): a spin-down runs on and the
	// disk comes to rest when it would, reported as run_for reports it, and the index pulse runs out;
	// the disk delivers nothing and its position stays where it was.
	void run_motor_for(Cycles cycles);
	ClockingHint::Preference get_clocking_preference() const override;

	// MARK: - Writing.

	// Starts recording bits of `bit_length` seconds. With `synthesise_initial_writing_events` the first
	// write callbacks arrive one bit period later, as though a bit were already queued.
	void begin_writing(Time bit_length, bool clamp_to_index_hole, bool synthesise_initial_writing_events);
	void write_bit(bool value);
	// The low `count` bits of `bits` (0 to 64 of them), the first the most significant: as that many
	// write_bit calls would, for a writer that gathers its bits a word at a time.
	void write_bits(uint64_t bits, int count);
	// Patches the recorded bits into the track under the head and stores it into the disk.
	void end_writing();
	bool is_writing() const noexcept { return !is_reading_; }

protected:
	// Called after every step with the new position.
	virtual void did_step([[maybe_unused]] HeadPosition to_position) {}
	// Called at the end of `set_disk`; `did_replace` says whether a disk was there before.
	virtual void did_set_disk([[maybe_unused]] bool did_replace) {}

	void process_next_event() override;
	void advance(Cycles cycles) override;

private:
	void get_next_event(float duration_already_passed);
	void setup_track();
	void invalidate_track();
	void complete_motor_transition(bool on);
	void announce_motor();
	std::shared_ptr<PCMTrack> track_to_patch();

	Event current_event_;
	bool has_current_event_ = false;

	std::shared_ptr<Disk> disk_;
	std::shared_ptr<Track> empty_track_;
	std::shared_ptr<Track> track_;
	bool has_disk_ = false;

	// Rotation.
	float rotational_multiplier_ = 1.0f; // Seconds per revolution.
	int64_t cycles_since_index_hole_ = 0;
	int64_t cycles_per_revolution_ = 1;

	// Head.
	HeadPosition head_position_;
	int head_ = 0;
	int available_heads_ = 1;

	// Motor.
	bool motor_input_is_on_ = false;
	bool disk_is_rotating_ = false;
	int64_t motor_transition_countdown_ = 0;
	int64_t index_pulse_remaining_ = 0;

	// Writing.
	bool is_reading_ = true;
	bool clamp_writing_to_index_hole_ = false;
	std::shared_ptr<PCMTrack> patched_track_;
	PCMSegment write_segment_;
	Time write_start_time_;
	Time cycles_until_bits_written_;
	Time cycles_per_bit_;

	// Readiness.
	int index_count_ = 0;
	ReadyType ready_type_;
	bool is_ready_ = false;

	EventDelegate *event_delegate_ = nullptr;
	Activity::Observer *activity_observer_ = nullptr;
	std::string drive_name_;
	bool announce_motor_led_ = false;

	// Noise for long flux-free stretches. While it plays, the track's own event that ends the stretch is
	// held (whether one is, whether it is an index hole, and its length); the stretch's seconds after the
	// first quiet ones are kept with the whole microseconds of noise played into it, so that the time
	// left is worked out afresh at each step and no rounding builds up over a revolution of noise.
	bool is_holding_event_ = false;
	bool held_event_is_index_hole_ = false;
	float held_event_length_ = 0.0f;
	uint64_t random_source_ = 0;
	float noisy_interval_ = 0.0f;
	uint32_t noise_microseconds_ = 0;
};

} // namespace Storage::Disk
