// How the Disk II card runs.
//
// On the card, the sequencer ROM (P6) and a latch form a state machine clocked at twice the bit-cell
// rate's multiple: eight steps to each 4 µs bit cell. Its address is the latched sequence, the Q6 and
// Q7 switches, the data register's top bit and the read pulse; its output is the next sequence and one
// of four register actions. So the card reads by shifting in a 1 when a pulse arrives within a window
// and a 0 when none does, and writes by toggling the write signal, and so the flux, whenever the
// sequence's top bit changes. This model steps exactly that: one ROM lookup per input cycle.
//
// A pulse from the drive is seen for two cycles (about a microsecond, as the drive's read one-shot
// holds it). Flux transitions arrive through the drive's event delegate, during the drive's share of
// a cycle, and so count from the next cycle on.
//
// Two things keep idle time cheap. Sensing write protection shifts the protect switch into a register
// that, once full of it, cannot change again until software touches a switch, so the loop stops there
// and only the drives run on (but not while Q7 is on: the write signal reaches the head every cycle).
// And a card that would do nothing however long it ran (sensing a full register, or reading with both
// drives asleep and no pulse pending) says `None`, and its owner may stop clocking it. A delayed
// motor-off still counts down through all of that time: its second runs in emulated time whatever the
// sequencer is doing, so the card stays `JustInTime` until it has passed.
//
// Drives are not run cycle by cycle while their motors are on: each is owed the cycles that pass and is
// brought up to date in one lump whenever its next event that the card hears falls due (and at the end of
// every call), so events arrive on exactly the cycles they would have, for a fraction of the cost. The
// card hears only the selected drive, and only its flux transitions, which a drive does not pass on while
// it writes: so a drive writing, or not selected, runs in lumps as long as the time given. The sequencer
// runs the stretch up to the first such cycle without looking at the drives at all. A drive spinning down
// runs the same way, but is also due the cycle before its disk stops, and runs that last cycle alone.
//
// The sequencer itself steps a cycle with no decision: a table gives, for each address, the ROM's output
// together with what its action does to the register, as masks (see step_for).

#include "components/DiskII/DiskII.hpp"

#include "utility/HotInline.hpp"
#include "utility/Log.hpp"

#include <algorithm>
#include <limits>

using namespace Apple;

namespace {

// A drive of the card: 295 revolutions a minute, one head.
constexpr int RevolutionsPerMinute = 295;

// Register actions, the low nibble of a sequencer output.
enum Action : uint8_t {
	Clear = 0,       // 0-7
	Hold = 8,        // also 12
	ShiftLeft0 = 9,  // shift left, 0 in
	ShiftRight = 10, // also 14: shift right, the write-protect sense in
	Load = 11,       // also 15
	ShiftLeft1 = 13, // shift left, 1 in
};

// A step of the sequencer as one word, looked up by the sequencer's address: the next sequence and
// action (the ROM's output) in the low byte, then what the action does to the data register as masks,
// so that every action is the same few operations and a cycle makes no decision. The register becomes
//   ((r << 1) & left) | ((r >> 1) & right) | (r & hold) | (bus & load) | one | (sense & right),
// a right shift taking the write-protect sense in at the top.
constexpr uint64_t step_for(uint8_t output) {
	uint64_t left = 0, right = 0, hold = 0, load = 0, one = 0;
	switch(output & 0xf) {
	default: // Clear.
		break;
	case Hold:
	case Hold + 4:
		hold = 0xff;
		break;
	case ShiftLeft0:
		left = 0xff;
		break;
	case ShiftLeft1:
		left = 0xff;
		one = 1;
		break;
	case Load:
	case Load + 4:
		load = 0xff;
		break;
	case ShiftRight:
	case ShiftRight + 4:
		right = 0xff;
		break;
	}
	return output | (left << 8) | (right << 16) | (hold << 24) | (load << 32) | (one << 40);
}

// The sequencer as it runs through a stretch: its steps, sequence and register in locals, and the write
// signal's transitions, one bit a cycle, the latest in the least significant place.
struct Sequencer {
	const uint64_t *steps;
	uint32_t state, shift;
	uint32_t bus, sense;
	// The register value at which a right shift rests the sequencer.
	uint32_t full;
	uint64_t written = 0;

	// One cycle; answers 1 if a right shift left the register at `full`, 0 otherwise.
	VYBRM_HOT_INLINE uint32_t step(uint32_t inputs) {
		const uint64_t step = steps[(state & 0xf0) | inputs | ((shift >> 6) & 2)];
		const uint32_t next = uint32_t(step) & 0xff;
		// The write signal toggles, and a transition goes down, when the sequence's top bit does.
		written = (written << 1) | ((state ^ next) >> 7);
		state = next;

		const auto mask = [step](int byte) { return uint32_t(step >> (8 * byte)) & 0xff; };
		const uint32_t right = mask(2);
		shift = ((shift << 1) & mask(1)) | ((shift >> 1) & right) | (shift & mask(3)) | (bus & mask(4)) | mask(5) |
		        (sense & right);
		// (x - 1) >> 31 is 1 exactly when x, which is under 0x200, is 0: equality without a comparison.
		return right & (((shift ^ full) - 1) >> 31);
	}

	// Eight cycles; answers nonzero if the register came to be `full` by a right shift in any of them.
	VYBRM_HOT_INLINE uint32_t step8(uint32_t inputs) {
		// One after another: the operands of | have no order of their own.
		uint32_t full_after = step(inputs);
		full_after |= step(inputs);
		full_after |= step(inputs);
		full_after |= step(inputs);
		full_after |= step(inputs);
		full_after |= step(inputs);
		full_after |= step(inputs);
		full_after |= step(inputs);
		return full_after;
	}
};

} // namespace

DiskII::DiskII(int clock_rate)
    : clock_rate_(clock_rate), cycles_per_revolution_(int64_t(clock_rate) * 60 / RevolutionsPerMinute),
      drives_{{
          {clock_rate, RevolutionsPerMinute, 1, Storage::Disk::Drive::ReadyType::WhileSpinning},
          {clock_rate, RevolutionsPerMinute, 1, Storage::Disk::Drive::ReadyType::WhileSpinning},
      }} {
	for(auto &drive : drives_)
		drive.set_clocking_hint_observer(this);
	drives_[0].set_event_delegate(this);
}

DiskII::~DiskII() {
	// Whatever has been written so far reaches the disk; the drives flush it to the image as they go.
	if(inputs_ & Q7) drives_[size_t(active_drive_)].end_writing();
}

// MARK: - The sequencer ROM.

void DiskII::set_state_machine(const std::vector<uint8_t> &rom) {
	if(rom.size() < state_machine_.size()) {
		static Log::Limiter limiter;
		if(limiter.allow()) {
			Log::warning("Disk II sequencer image of %zu bytes; the rest of its 256 reads as zero", rom.size());
		}
	}
	std::array<uint8_t, 256> image{};
	std::copy_n(rom.begin(), std::min(rom.size(), image.size()), image.begin());

	// Both dumps put the ROM's own address lines in another order than this model's; the one that
	// begins 0x18 also has the sequence bits of each byte the right way round, the other reverses them.
	const bool bytes_in_order = image[0] == 0x18;
	for(size_t source = 0; source < image.size(); ++source) {
		const auto bit = [source](int from, int to) { return ((source >> from) & 1) << to; };
		uint8_t value = image[source];
		size_t target;
		if(bytes_in_order) {
			target = (source & 0xce) | bit(0, 5) | bit(5, 4) | bit(4, 0);
		} else {
			target = (source & 0x4e) | bit(5, 7) | bit(0, 5) | bit(7, 4) | bit(4, 0);
			value = uint8_t((value & 0x0f) | ((value & 0x10) << 3) | ((value & 0x80) >> 3) | ((value & 0x20) << 1) |
			                ((value & 0x40) >> 1));
		}
		state_machine_[target] = value;
	}
	for(size_t address = 0; address < steps_.size(); ++address)
		steps_[address] = step_for(state_machine_[address]);
	build_read_tables();
	decide_clocking_preference();
}

void DiskII::build_read_tables() {
	reads_by_table_ = true;
	for(uint32_t sequence = 0; sequence < 16; ++sequence) {
		for(uint32_t no_pulse = 0; no_pulse < 2; ++no_pulse) {
			for(uint32_t reg = 0; reg < 256; ++reg) {
				const uint8_t output = state_machine_[(sequence << 4) | ((reg >> 6) & 2) | no_pulse];
				uint32_t next = reg;
				switch(output & 0xf) {
				case Hold:
				case Hold + 4:
					break;
				case ShiftLeft0:
					next = (reg << 1) & 0xff;
					break;
				case ShiftLeft1:
					next = ((reg << 1) | 1) & 0xff;
					break;
				case ShiftRight:
				case ShiftRight + 4:
				case Load:
				case Load + 4:
					// The bus or the protect sense would be needed: such a ROM reads a cycle at a time.
					reads_by_table_ = false;
					break;
				default: // Clear.
					next = 0;
					break;
				}
				read_steps_[(sequence << 9) | (no_pulse << 8) | reg] = uint16_t((output << 8) | next);
			}
		}
	}
	for(size_t run = 0; run < read_runs_.size(); ++run) {
		for(uint32_t sequence = 0; sequence < 16; ++sequence) {
			for(uint32_t reg = 0; reg < 256; ++reg) {
				uint32_t step = (sequence << 12) | reg;
				for(int cycle = 0; cycle < (2 << run); ++cycle)
					step = read_steps_[((step >> 12) << 9) | 0x100 | (step & 0xff)];
				read_runs_[run][(sequence << 8) | reg] = uint16_t(step);
			}
		}
	}
}

// MARK: - Soft switches.

int DiskII::read_address(int address) {
	address &= 0xf;
	switch(address) {
	default:
		set_stepper_magnet(address >> 1, address & 1);
		break;

	case 0x8:
		shift_register_ = 0;
		motor_off_time_ = clock_rate_;
		break;
	case 0x9:
		motor_is_enabled_ = true;
		motor_off_time_ = -1;
		drives_[size_t(active_drive_)].set_motor_on(true);
		break;

	case 0xa:
	case 0xb:
		select_drive(address & 1);
		break;

	case 0xc:
		inputs_ &= ~Q6;
		break;
	case 0xd:
		inputs_ |= Q6;
		break;

	case 0xe:
	case 0xf:
		set_q7(address & 1);
		break;
	}

	decide_clocking_preference();
	return (address & 1) ? -1 : shift_register_;
}

void DiskII::set_stepper_magnet(int magnet, bool on) {
	const int mask = stepper_.magnets();
	const int move = stepper_.set_magnets(on ? (mask | (1 << magnet)) : (mask & ~(1 << magnet)));
	if(move) drives_[size_t(active_drive_)].step(Storage::Disk::HeadPosition::quarter_tracks(move));
}

void DiskII::select_drive(int drive) {
	if(drive == active_drive_) return;

	auto &old_drive = drives_[size_t(active_drive_)];
	auto &new_drive = drives_[size_t(drive)];

	// A write under way continues on the newly selected drive, as the write line goes to whichever
	// drive is enabled.
	const bool writing = inputs_ & Q7;
	if(writing) old_drive.end_writing();

	old_drive.set_event_delegate(nullptr);
	new_drive.set_event_delegate(this);
	old_drive.set_motor_on(false);
	active_drive_ = drive;
	new_drive.set_motor_on(motor_is_enabled_);

	if(writing) begin_writing(new_drive);
}

void DiskII::set_q7(bool on) {
	if(bool(inputs_ & Q7) == on) return;

	auto &drive = drives_[size_t(active_drive_)];
	if(on) {
		inputs_ |= Q7;
		begin_writing(drive);
	} else {
		inputs_ &= ~Q7;
		drive.end_writing();
	}
}

void DiskII::begin_writing(Storage::Disk::Drive &drive) {
	drive.begin_writing(Storage::Time(1, uint32_t(clock_rate_)), false, false);
	cycles_written_ = 0;
}

void DiskII::set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, int drive) {
	if(drive < 0 || drive > 1) return;

	// What a write under way has put down so far belongs to the disk it went onto, so it is stored there
	// before that disk goes; the write head knows nothing of the change and writes on to the next one.
	auto &target = drives_[size_t(drive)];
	const bool writing = (inputs_ & Q7) && drive == active_drive_;
	if(writing) target.end_writing();
	target.set_disk(disk);
	if(writing) begin_writing(target);
}

void DiskII::set_activity_observer(Activity::Observer *observer) {
	drives_[0].set_activity_observer(observer, "Drive 1", true);
	drives_[1].set_activity_observer(observer, "Drive 2", true);
}

// MARK: - Drive and clocking events.

void DiskII::process_event(const Storage::Disk::Drive::Event &event) {
	if(event.type != Storage::Disk::Track::Event::Type::FluxTransition) return;
	inputs_ &= ~NoPulse;
	flux_duration_ = 2;
	decide_clocking_preference();
}

void DiskII::clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference) {
	for(size_t drive = 0; drive < drives_.size(); ++drive) {
		drive_is_sleeping_[drive] = drives_[drive].get_clocking_preference() == ClockingHint::Preference::None;
	}
	drives_have_changed_ = true;
	decide_clocking_preference();
}

bool DiskII::write_protect_sense() const {
	// Magnet 1 shares its line with the protect switch's sense on the card.
	return (stepper_.magnets() & 2) || drives_[size_t(active_drive_)].get_is_read_only();
}

// Inlined: it runs at every access while a disk turns, and nearly always answers at once.
VYBRM_HOT_INLINE bool DiskII::sequencer_is_idle() const {
	const uint8_t action = state_ & 0xf;
	if(inputs_ & Q6) {
		// Sensing write protection: idle once the register is full of the sense and the sequencer
		// keeps shifting it in.
		const uint8_t fill = write_protect_sense() ? 0xff : 0x00;
		return shift_register_ == fill && (action == ShiftRight || action == ShiftRight + 4);
	}

	// Reading: idle with no flux to come and nothing that the sequencer could still change.
	if(!drive_is_sleeping_[0] || !drive_is_sleeping_[1] || !(inputs_ & NoPulse)) return false;
	if(!shift_register_) return true;
	const uint8_t next = state_machine_[(state_ & 0xf0) | inputs_ | ((shift_register_ >> 6) & 2)];
	return next == state_ && (action == Hold || action == Hold + 4);
}

void DiskII::decide_clocking_preference() {
	ClockingHint::Preference preference = ClockingHint::Preference::RealTime;
	if(!(inputs_ & Q7)) {
		sequencer_is_idle_ = sequencer_is_idle();
		preference = (sequencer_is_idle_ && motor_off_time_ < 0) ? ClockingHint::Preference::None
		                                                         : ClockingHint::Preference::JustInTime;
	} else {
		sequencer_is_idle_ = false;
	}

	if(preference == clocking_preference_) return;
	clocking_preference_ = preference;
	notify_clocking_observer();
}

// MARK: - Running.

void DiskII::run_for(Cycles cycles) {
	// A delayed motor-off takes effect on the cycle its second runs out, however the time is given: the
	// drive starts spinning down there, not at the end of the lump.
	for(int64_t count = cycles.as_integral(); count > 0;) {
		const int64_t span = motor_off_time_ < 0 ? count : std::min(count, motor_off_time_ + 1);
		run_span(span);
		count -= span;
	}
}

void DiskII::run_span(int64_t count) {
	if(clocking_preference_ != ClockingHint::Preference::None && !sequencer_is_idle_) {
		run_sequencer(count);
	} else {
		// The sequencer has nothing to do, but a disk still spinning keeps turning under the head.
		for(size_t drive = 0; drive < drives_.size(); ++drive) {
			if(!drive_is_sleeping_[drive]) drive_cycles_owed_[drive] += count;
		}
		catch_up_drives();
	}
	count_motor_off(count);
	decide_clocking_preference();
}

void DiskII::run_sequencer(int64_t cycles) {
	const size_t active = size_t(active_drive_), other = active ^ 1;
	auto &active_drive = drives_[active];
	const bool writing = inputs_ & Q7;

	int64_t cycle = 0;
	while(cycle < cycles) {
		// Reading, with only the selected drive spinning and its motor on, as nearly all reading is: the
		// sequencer runs to that drive's next event, the drive runs through it, and so on, looking at
		// nothing else until that drive's clocking changes (or the other's, which cannot while it sleeps).
		if(!writing && drive_is_sleeping_[other] && !drive_is_sleeping_[active] && active_drive.get_motor_on()) {
			const bool protect = write_protect_sense();
			auto &owed = drive_cycles_owed_[active];
			drives_have_changed_ = false;
			int64_t left = cycles - cycle;
			// The drive is due when it has been owed up to its next event, or at once if that is now.
			int64_t until_due = std::max<int64_t>(active_drive.get_cycles_until_next_event() - owed, 1);
			while(left) {
				const bool due = until_due <= left;
				const int64_t stretch = due ? until_due : left;
				if(step_sequencer<false>(stretch, protect, active_drive)) {
					owed += left;
					catch_up_drives();
					return;
				}
				left -= stretch;
				owed += stretch;
				if(!due) break;
				const int64_t owing = owed;
				owed = 0;
				active_drive.run_for(Cycles(owing));
				if(drives_have_changed_) break;
				until_due = std::max<int64_t>(active_drive.get_cycles_until_next_event(), 1);
			}
			cycle = cycles - left;
			continue;
		}

		// Writing, likewise with only the selected drive turning and its motor on. No event of that drive
		// reaches the card while it writes (the drive passes on only index holes then, which the card
		// ignores), so the sequencer runs to the end of a revolution's writing or of the time given,
		// whichever is first, and the drive follows in one lump, exactly as the general loop below would.
		if(writing && drive_is_sleeping_[other] && !drive_is_sleeping_[active] && active_drive.get_motor_on()) {
			const bool protect = write_protect_sense();
			auto &owed = drive_cycles_owed_[active];
			drives_have_changed_ = false;
			while(cycle < cycles && !drives_have_changed_) {
				const bool recording = active_drive.is_writing();
				int64_t stretch = cycles - cycle;
				if(recording)
					stretch = std::min(stretch, std::max<int64_t>(cycles_per_revolution_ - cycles_written_, 1));
				if(recording ? step_sequencer<true>(stretch, protect, active_drive)
				             : step_sequencer<false>(stretch, protect, active_drive)) {
					owed += cycles - cycle;
					catch_up_drives();
					return;
				}
				cycle += stretch;
				owed += stretch - 1;
				if(recording && cycles_written_ >= cycles_per_revolution_) {
					catch_up_drives();
					active_drive.end_writing();
					begin_writing(active_drive);
				}
				++owed;
			}
			continue;
		}

		// Otherwise the sequencer runs on alone until a drive is due: the next event of a turning drive,
		// the cycle before a spinning-down drive's disk stops, or the end of a revolution's writing. Nothing else
		// reaches its inputs in between.
		const int64_t start = cycle;
		const bool recording = writing && active_drive.is_writing();
		int64_t stretch = cycles - cycle;
		for(size_t index = 0; index < drives_.size(); ++index) {
			if(drive_is_sleeping_[index]) continue;
			stretch = std::min(stretch,
			                   std::max<int64_t>(due_at(drives_[index], heard(index)) - drive_cycles_owed_[index], 1));
		}
		if(recording) stretch = std::min(stretch, std::max<int64_t>(cycles_per_revolution_ - cycles_written_, 1));

		const bool protect = write_protect_sense();
		if(recording ? step_sequencer<true>(stretch, protect, active_drive)
		             : step_sequencer<false>(stretch, protect, active_drive)) {
			for(size_t drive = 0; drive < drives_.size(); ++drive) {
				if(!drive_is_sleeping_[drive]) drive_cycles_owed_[drive] += cycles - start;
			}
			catch_up_drives();
			return;
		}
		cycle += stretch;

		// The stretch's last cycle ends as every cycle did when run one at a time: writing for ever
		// (software that has lost its way) would otherwise grow the drive's record without limit, so a
		// revolution at a time goes onto the track, seamlessly; then each drive that is due runs.
		for(size_t index = 0; index < drives_.size(); ++index) {
			if(!drive_is_sleeping_[index]) drive_cycles_owed_[index] += stretch - 1;
		}
		if(recording && cycles_written_ >= cycles_per_revolution_) {
			catch_up_drives();
			active_drive.end_writing();
			begin_writing(active_drive);
		}
		for(size_t index = 0; index < drives_.size(); ++index) {
			if(drive_is_sleeping_[index]) continue;
			auto &drive = drives_[index];
			auto &owed = drive_cycles_owed_[index];
			++owed;
			if(owed >= due_at(drive, heard(index))) {
				const int64_t due = owed;
				owed = 0;
				drive.run_for(Cycles(due));
			}
		}
	}
	catch_up_drives();
}

void DiskII::step_reading(int64_t count) {
	uint32_t step = uint32_t(state_ << 8) | shift_register_;
	const auto one = [&](uint32_t no_pulse) {
		step = read_steps_[((step >> 12) << 9) | (no_pulse << 8) | (step & 0xff)];
	};

	// The pulse's last cycles, as in step_sequencer; then none comes until the stretch is over.
	for(; count && flux_duration_; --count) {
		const uint32_t no_pulse = inputs_ & NoPulse;
		if(!--flux_duration_) inputs_ |= NoPulse;
		one(no_pulse);
	}
	const auto run = [&](size_t table) { step = read_runs_[table][((step >> 12) << 8) | (step & 0xff)]; };
	for(; count >= 8; count -= 8)
		run(2);
	if(count & 4) run(1);
	if(count & 2) run(0);
	if(count & 1) one(NoPulse);

	state_ = uint8_t(step >> 8);
	shift_register_ = uint8_t(step);
}

template <bool recording> bool DiskII::step_sequencer(int64_t count, bool protect, Storage::Disk::Drive &drive) {
	// Reading needs no more than the tables; nothing while reading rests the sequencer.
	if constexpr(!recording) {
		if(reads_by_table_ && !(inputs_ & (Q6 | Q7))) {
			step_reading(count);
			return false;
		}
	}
	// The inputs stay as they are but for a pulse ending, which can happen only in the stretch's first
	// two cycles, as pulses arrive between stretches. A register full of the protect sense rests the
	// sequencer only while sensing it, with Q6 on and the write switch off, as sequencer_is_idle says:
	// while writing, the write signal goes on to the head every cycle, and while reading a ROM that
	// shifts right (none made for the card does) goes on reading. 0x100 is never a register's value.
	const bool sensing = (inputs_ & (Q6 | Q7)) == Q6;
	Sequencer sequencer{.steps = steps_.data(),
	                    .state = state_,
	                    .shift = shift_register_,
	                    .bus = data_input_,
	                    .sense = protect ? 0x80u : 0x00u,
	                    .full = sensing ? (protect ? 0xffu : 0x00u) : 0x100u};

	// Written bits are gathered a word at a time, the first in the most significant place, for the
	// drive to take together: the drive does not run until the stretch is over.
	int written_count = 0;
	const auto flush = [&] {
		if constexpr(recording) {
			drive.write_bits(sequencer.written, written_count);
			cycles_written_ += written_count;
			written_count = 0;
		}
	};

	bool stopped = false;
	for(; count && flux_duration_; --count) {
		// A pulse ending in this cycle is still seen in it.
		const uint8_t inputs = inputs_;
		if(!--flux_duration_) inputs_ |= NoPulse;
		if(sequencer.step(inputs)) {
			stopped = true;
			break;
		}
		++written_count;
	}

	if(!stopped) {
		// Eight cycles at a time with no decision between them; should the register fill within eight,
		// they are stepped again one by one to stop on the cycle that filled it.
		const uint32_t inputs = inputs_;
		while(count) {
			if(written_count + 8 > 64) flush();
			if(count >= 8) {
				const Sequencer before = sequencer;
				if(!sequencer.step8(inputs)) {
					count -= 8;
					written_count += 8;
					continue;
				}
				// Found in the eight: the register fills on one of them, and there the sequencer rests.
				sequencer = before;
				while(!sequencer.step(inputs)) {
				}
				stopped = true;
				break;
			}
			if(sequencer.step(inputs)) {
				stopped = true;
				break;
			}
			--count;
			++written_count;
		}
	}
	flush();

	state_ = uint8_t(sequencer.state);
	shift_register_ = uint8_t(sequencer.shift);
	return stopped;
}

int64_t DiskII::due_at(const Storage::Disk::Drive &drive, bool heard) {
	// A drive spinning down stops on the cycle its countdown runs out, and a lump of time run through it
	// stops it at once, leaving the lump's earlier cycles unturned: so it is due a cycle before it stops,
	// and then alone for the cycle on which it does.
	const int64_t stops =
	    drive.get_motor_on() ? std::numeric_limits<int64_t>::max() : drive.get_cycles_until_disk_stops() - 1;
	return heard ? std::min(drive.get_cycles_until_next_event(), stops) : stops;
}

bool DiskII::heard(size_t drive) const {
	// Only the selected drive passes its events to the card, and while the card writes only its index
	// holes, which the card ignores.
	return drive == size_t(active_drive_) && !(inputs_ & Q7);
}

void DiskII::catch_up_drives() {
	for(size_t index = 0; index < drives_.size(); ++index) {
		int64_t due = drive_cycles_owed_[index];
		if(!due) continue;
		drive_cycles_owed_[index] = 0;

		// A disk that stops within the lump turns up to the cycle before, then stops on its own cycle.
		auto &drive = drives_[index];
		const int64_t turning = drive.get_motor_on() ? 0 : drive.get_cycles_until_disk_stops() - 1;
		if(turning > 0 && turning < due) {
			drive.run_for(Cycles(turning));
			due -= turning;
		}
		drive.run_for(Cycles(due));
	}
}

void DiskII::count_motor_off(int64_t cycles) {
	if(motor_off_time_ < 0) return;
	motor_off_time_ -= cycles;
	if(motor_off_time_ < 0) {
		motor_is_enabled_ = false;
		drives_[size_t(active_drive_)].set_motor_on(false);
	}
}
