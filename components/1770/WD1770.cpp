#include "components/1770/WD1770.hpp"

#include <algorithm>

// How the controller runs.
//
// The chip is a sequencer stepping through a flowchart per command class, and it is modelled as one:
// a chain of steps, each of which handles the event that woke it, names the events it waits for next
// and the step that will take them, then returns. Events are the data separator's (a token read off
// the disk, an index hole, the end of a run of written bits) and the chip's own (a command written,
// the head-loaded input rising, a delay running out, the spin-up's index holes counted). Nothing
// blocks, so a command spans any number of `run_for` calls and the host's register accesses land
// between its steps exactly as they would on the chip.
//
// Index holes are counted for every command whatever it waits for: the count limits searches (five
// holes for a sector, six for a verify or an address), times the spin-up (six), and, once the chip is
// idle, switches the motor off at the ninth (1770, 1772) or unloads the head at the fifteenth (1793).
//
// The four chips differ only as their traits table says; the type II and III commands are in
// SectorCommands.cpp.

using namespace WD;
using Mark = Storage::Encodings::MFM::Shifter::Token;

namespace {

constexpr int64_t CyclesPerMillisecond = 8000;

// Force-interrupt conditions, the low nibble of 0xD0 to 0xDF.
constexpr int NotReadyToReady = 0x01;
constexpr int ReadyToNotReady = 0x02;
constexpr int IndexPulse = 0x04;
constexpr int Immediate = 0x08;

// Type I flags.
constexpr uint8_t Verify = 0x04;
constexpr uint8_t MotorOnOrHeadLoad = 0x08; // 1770/1772: motor already on; 1793: load the head
constexpr uint8_t UpdateTrack = 0x10;

} // namespace

const WD1770::Traits &WD1770::traits() const {
	// The 1770 and 1772 have no ready input, so their force interrupts know only the index pulse and
	// the immediate condition; the datasheets mark I0 and I1 as unused.
	static constexpr Traits table[] = {
	    /* P1770 */ {true, false, false, false, {6, 12, 20, 30}, IndexPulse | Immediate},
	    /* P1772 */ {true, false, false, false, {6, 12, 2, 3}, IndexPulse | Immediate},
	    /* P1773 */ {false, false, true, true, {6, 12, 20, 30}, 0x0f},
	    /* P1793 */ {false, true, true, false, {6, 12, 20, 30}, 0x0f},
	};
	return table[personality_ & 3];
}

// The data separator runs from the chip's own clock, so its bit window is right for the clock a board
// gives it. At power-on the chip is idle with INTRQ clear: a machine's first access must not find an
// interrupt that no command raised.
WD1770::WD1770(Personality personality, int clock_rate)
    : Storage::Disk::MFMController(Cycles(clock_rate)), personality_(personality) {
	set_is_double_density(false);
	end_command(false);
}

// MARK: - Host side.

void WD1770::write(int address, uint8_t value) {
	switch(address & 3) {
	case 0:
		if((value & 0xf0) == 0xd0) {
			force_interrupt(value & 0x0f);
			return;
		}
		command_ = value;
		interrupt_conditions_ = 0;
		process_event(Command);
		break;
	case 1:
		track_ = value;
		break;
	case 2:
		sector_ = value;
		break;
	default:
		data_ = value;
		update_status([](Status &status) { status.data_request = false; });
		break;
	}
}

uint8_t WD1770::read(int address) {
	switch(address & 3) {
	case 0:
		// An immediate force interrupt holds INTRQ until a plain 0xD0 releases it.
		if(!immediate_interrupt_latched_) update_status([](Status &status) { status.interrupt_request = false; });
		return status_register();
	case 1:
		return track_;
	case 2:
		return sector_;
	default:
		update_status([](Status &status) { status.data_request = false; });
		return data_;
	}
}

void WD1770::run_for(Cycles cycles) {
	Storage::Disk::MFMController::run_for(cycles);

	if(delay_time_) {
		delay_time_ -= cycles.as_integral();
		if(delay_time_ <= 0) {
			delay_time_ = 0;
			process_event(Timer);
		}
	}

	if(interrupt_conditions_ & (NotReadyToReady | ReadyToNotReady)) {
		const bool ready = get_drive().get_is_ready();
		if(ready != was_ready_) {
			was_ready_ = ready;
			if(interrupt_conditions_ & (ready ? NotReadyToReady : ReadyToNotReady)) {
				update_status([](Status &status) { status.interrupt_request = true; });
			}
		}
	}
}

void WD1770::set_head_loaded(bool loaded) {
	head_is_loaded_ = loaded;
	if(loaded) process_event(HeadLoad);
}

ClockingHint::Preference WD1770::get_clocking_preference() const {
	if(status_.busy) return ClockingHint::Preference::RealTime;
	return Storage::Disk::MFMController::get_clocking_preference();
}

Cycles::IntType WD1770::get_quiet_cycles() const {
	// The ready input is compared at the end of every run; bytes written are timed by the disk.
	if((interrupt_conditions_ & (NotReadyToReady | ReadyToNotReady)) || (interesting_event_mask_ & DataWrittenEvent)) {
		return 0;
	}
	if(interesting_event_mask_ & TokenEvent) {
		// The searches for an ID field end at an index hole, or at a mark; an empty drive's cells are all
		// empty, so once the shifter is clear no mark can come.
		const int index_hole_limit =
		    resume_point_ == &WD1770::id_search_event                                                  ? 5
		    : (resume_point_ == &WD1770::verify_event || resume_point_ == &WD1770::read_address_event) ? 6
		                                                                                               : 0;
		if(index_hole_count_ >= index_hole_limit || distance_into_section_ || get_drive().has_disk() ||
		   !is_shifter_clear()) {
			return 0;
		}
	}

	Cycles::IntType quiet = get_cycles_of_silence();
	if(delay_time_) quiet = std::min(quiet, delay_time_ - 1);
	return quiet;
}

// MARK: - Status.

uint8_t WD1770::status_register() {
	auto &drive = get_drive();
	const auto bit = [](bool flag, int position) { return uint8_t(flag ? 1 << position : 0); };

	uint8_t status = bit(status_.busy, 0) | bit(status_.crc_error, 3);
	if(status_.type == Status::Type::One) {
		status |= bit(drive.get_index_pulse(), 1) | bit(status_.track_zero, 2) | bit(status_.seek_error, 4) |
		          bit(drive.get_is_read_only(), 6);
	} else {
		status |= bit(status_.data_request, 1) | bit(status_.lost_data, 2) | bit(status_.record_not_found, 4) |
		          bit(status_.record_type, 5) | bit(status_.write_protect, 6);
	}

	if(traits().has_motor_control) {
		status |= bit(drive.get_motor_on(), 7);
		if(status_.type == Status::Type::One) status |= bit(status_.spin_up, 5);
	} else {
		status |= bit(!drive.get_is_ready(), 7);
		if(status_.type == Status::Type::One) status |= bit(head_is_loaded_, 5);
	}
	return status;
}

// MARK: - Event intake.

void WD1770::process_event(int events) {
	if(events & IndexHoleEvent) {
		++index_hole_count_;
		if(index_hole_count_ == index_hole_count_target_) {
			index_hole_count_target_ = -1;
			process_event(IndexHoleTarget);
		}

		if(!status_.busy) {
			if(index_hole_count_ == 9 && traits().has_motor_control) set_motor_on(false);
			if(index_hole_count_ == 15 && traits().has_head_load) set_head_load_request(false);
		}

		if(interrupt_conditions_ & IndexPulse) update_status([](Status &status) { status.interrupt_request = true; });
	}

	if(!(events & interesting_event_mask_) || !resume_point_) return;
	interesting_event_mask_ &= ~events;
	(this->*resume_point_)(events);
}

void WD1770::end_command(bool raise_interrupt) {
	// Write gate drops at the end of every command, however it ends. The chip is ready for the next
	// command before INTRQ is reported, so that a delegate may write one at once.
	end_writing();
	set_data_mode(Scanning);
	index_hole_count_ = 0;
	wait(Command, &WD1770::start_command);
	update_status([raise_interrupt](Status &status) {
		if(raise_interrupt) status.interrupt_request = true;
		status.busy = false;
	});
}

void WD1770::force_interrupt(uint8_t conditions) {
	const bool is_plain = !conditions;
	conditions &= uint8_t(traits().interrupt_conditions);

	// Whatever runs stops now: no further step, delay or spin-up count, and no more writing.
	interesting_event_mask_ = 0;
	resume_point_ = nullptr;
	delay_time_ = 0;
	index_hole_count_target_ = -1;
	update_status([](Status &status) {
		status.type = Status::Type::One;
		status.data_request = false;
		status.spin_up = false;
	});

	// 0xD0 ends with INTRQ and releases an immediate interrupt; the others arm their conditions and
	// raise INTRQ only when one is met — at once for the immediate one, which then holds INTRQ
	// against status reads and new commands until a 0xD0.
	interrupt_conditions_ = conditions & (NotReadyToReady | ReadyToNotReady | IndexPulse);
	was_ready_ = get_drive().get_is_ready();
	if(is_plain) immediate_interrupt_latched_ = false;
	if(conditions & Immediate) immediate_interrupt_latched_ = true;

	end_command(is_plain || immediate_interrupt_latched_);
}

void WD1770::start_command(int) {
	update_status([this](Status &status) {
		status.interrupt_request = immediate_interrupt_latched_;
		status.busy = true;
		status.track_zero = false;
	});

	if(!(command_ & 0x80))
		type_one(0);
	else if(!(command_ & 0x40))
		type_two(0);
	else
		type_three(0);
}

// MARK: - Motor and head.

void WD1770::type_one_motor_and_head(Step next) {
	const auto &chip = traits();
	if(chip.has_motor_control) {
		if(!(command_ & MotorOnOrHeadLoad) && !get_drive().get_motor_on()) {
			set_motor_on(true);
			spin_up(next);
			return;
		}
		set_motor_on(true);
	} else if(chip.has_head_load) {
		if(command_ & MotorOnOrHeadLoad) {
			set_head_load_request(true);
			if(!head_is_loaded_) {
				wait(HeadLoad, next);
				return;
			}
		} else {
			set_head_load_request(false);
		}
	}
	(this->*next)(0);
}

// A type II or III command loads the head on a 1793 whatever bit 3 says; on a 1770 or 1772 bit 3 set
// skips only the spin-up wait: the motor-on output still rises, as the datasheet has it, so that the
// command finds a turning disk rather than waiting on a still one.
void WD1770::type_two_three_motor_and_head(Step next) {
	const auto &chip = traits();
	if(chip.has_motor_control) {
		if(command_ & MotorOnOrHeadLoad) {
			set_motor_on(true);
		} else if(!get_drive().get_motor_on()) {
			set_motor_on(true);
			spin_up(next);
			return;
		}
	} else if(chip.has_head_load) {
		set_head_load_request(true);
		if(!head_is_loaded_) {
			wait(HeadLoad, next);
			return;
		}
	}
	(this->*next)(0);
}

// The datasheet: the ready input is sampled for read and write commands; with the drive not ready the
// command is not executed, and INTRQ rises at once. The status then shows the not-ready bit.
bool WD1770::ends_as_not_ready() {
	if(!traits().samples_ready || get_drive().get_is_ready()) return false;
	end_command();
	return true;
}

void WD1770::spin_up(Step next) {
	index_hole_count_ = 0;
	index_hole_count_target_ = 6;
	after_spin_up_ = next;
	wait(IndexHoleTarget, &WD1770::spun_up);
}

void WD1770::spun_up(int) {
	update_status([](Status &status) { status.spin_up = true; });
	(this->*after_spin_up_)(0);
}

// MARK: - ID fields.

bool WD1770::accumulate_header(int events) {
	if(!(events & TokenEvent)) return false;
	const auto token = get_latest_token();

	if(!distance_into_section_) {
		if(token.type == Mark::ID) {
			set_data_mode(Reading);
			distance_into_section_ = 1;
		}
		return false;
	}
	if(token.type != Mark::Byte) return false;

	header_[size_t(distance_into_section_ - 1)] = token.byte_value;
	if(++distance_into_section_ < 7) return false;
	distance_into_section_ = 0;
	set_data_mode(Scanning);
	return true;
}

// MARK: - Type I: restore, seek, step, step in, step out.

void WD1770::type_one(int) {
	update_status([](Status &status) {
		status.type = Status::Type::One;
		status.crc_error = false;
		status.seek_error = false;
		status.data_request = false;
	});
	type_one_motor_and_head(&WD1770::type_one_decode);
}

void WD1770::type_one_decode(int) {
	switch(command_ >> 5) {
	case 0: // restore (0x00–0x0F) or seek (0x10–0x1F)
		if(!(command_ & 0x10)) {
			track_ = 0xff;
			data_ = 0;
		}
		seek_compare();
		return;
	case 2:
		step_direction_ = 1;
		break; // step in
	case 3:
		step_direction_ = 0;
		break; // step out
	default:
		break; // step: as last time
	}

	if(command_ & UpdateTrack)
		track_update();
	else if(step_direction_)
		step_pulse();
	else
		track_zero_test();
}

void WD1770::seek_compare() {
	if(track_ == data_) {
		end_of_stepping();
		return;
	}
	step_direction_ = track_ < data_ ? 1 : 0;
	track_update();
}

void WD1770::track_update() {
	if(step_direction_) {
		++track_;
		step_pulse();
	} else {
		--track_;
		track_zero_test();
	}
}

// Stepping out stops at the track-zero sensor, without a pulse.
void WD1770::track_zero_test() {
	if(get_drive().get_is_track_zero()) {
		track_ = 0;
		end_of_stepping();
		return;
	}
	step_pulse();
}

void WD1770::step_pulse() {
	get_drive().step(Storage::Disk::HeadPosition(step_direction_ ? 1 : -1));
	delay_time_ = int64_t(traits().step_rate_ms[command_ & 3]) * CyclesPerMillisecond;
	wait(Timer, &WD1770::step_done);
}

void WD1770::step_done(int) {
	// A step command makes one pulse; restore and seek go back to compare.
	if(command_ >= 0x20)
		end_of_stepping();
	else
		seek_compare();
}

void WD1770::end_of_stepping() {
	update_status([this](Status &status) { status.track_zero = get_drive().get_is_track_zero(); });
	if(!(command_ & Verify)) {
		end_command();
		return;
	}

	index_hole_count_ = 0;
	distance_into_section_ = 0;
	set_data_mode(Scanning);
	wait(TokenEvent | IndexHoleEvent, &WD1770::verify_event);
}

void WD1770::verify_event(int events) {
	const bool has_header = accumulate_header(events);
	if(index_hole_count_ >= 6) {
		end_with(&Status::seek_error);
		return;
	}

	if(has_header) {
		if(get_crc_generator().get_value()) {
			update_status([](Status &status) { status.crc_error = true; });
		} else if(header_[0] == track_) {
			update_status([](Status &status) { status.crc_error = false; });
			end_command();
			return;
		}
	}
	wait(TokenEvent | IndexHoleEvent, &WD1770::verify_event);
}
