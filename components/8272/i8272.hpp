#pragma once

#include "storage/disk/controller/MFMController.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

// The Intel 8272 (NEC µPD765) floppy disk controller as the Amstrad CPC and ZX Spectrum +3 wire it:
// a main status register and a data register through which the host writes command bytes, moves data
// bytes during execution and reads result bytes. The interrupt, DMA and terminal-count lines are not
// modelled; the hosts poll the main status register, and a read or write ends at the end-of-track
// sector it was given.
namespace Intel::i8272 {

// The interrupt and DMA request outputs. Neither is driven: the machines that use the chip poll it.
class BusHandler {
public:
	virtual ~BusHandler() = default;
	virtual void set_dma_data_request([[maybe_unused]] bool drq) {}
	virtual void set_interrupt([[maybe_unused]] bool irq) {}
};

class i8272 : public Storage::Disk::MFMController {
public:
	// `clock_rate` is the rate `run_for` counts at; timings count 8000 cycles to the millisecond, as
	// at the chip's nominal 8 MHz.
	i8272(BusHandler &bus_handler, Cycles clock_rate);

	// Address 0 is the main status register; any other the data register.
	uint8_t read(int address);
	void write(int address, uint8_t value);

	void run_for(Cycles cycles);

	// Whatever the drives need; else `JustInTime` while a command, delay, seek or head timer is under
	// way, and `None` when there is nothing at all to do.
	ClockingHint::Preference get_clocking_preference() const override;

	// Main status bits.
	static constexpr uint8_t RQM = 0x80; // the host may move a byte
	static constexpr uint8_t DIO = 0x40; // set: the byte goes to the host
	static constexpr uint8_t EXM = 0x20; // execution phase, non-DMA
	static constexpr uint8_t CB = 0x10;  // command in progress

protected:
	// Maps a command's drive number to one of the subclass's drives (through `set_drive`). Called
	// whenever a command names a drive and before every step of a seek.
	virtual void select_drive(int number) = 0;

	using Storage::Disk::MFMController::process_event;
	void process_event(int events) override;

private:
	// Events of the command state machine, above the data separator's own.
	enum Event8272 : int {
		CommandByte = 8,
		Timer = 16,
		ResultEmpty = 32,
		NoLongerReady = 64,
	};

	// The state machine is a chain of steps: each sets the events it waits for and the step that takes
	// them, then returns; the events that arrive are passed on.
	using Step = void (i8272::*)(int events);
	void wait(int events, Step step) {
		interesting_event_mask_ = events;
		resume_point_ = step;
	}

	// MARK: - Command and result phases.
	void wait_for_command();
	void command_byte(int);
	void access_head_loaded(int);
	void dispatch();
	void post_result(std::initializer_list<uint8_t> bytes);
	void result_taken(int);
	void end_command();
	void end_with_error();

	// MARK: - Commands.
	void specify();
	void sense_drive_status();
	void seek(bool is_recalibrate);
	void sense_interrupt_status();

	// Finds the next ID field and reads it into `header_`, then continues at `found`; when the index
	// hole limit runs out first, at `exhausted`.
	void find_id(Step found, Step exhausted);
	void find_id_event(int);
	void find_id_byte(int);

	void search_header_read(int);
	void search_exhausted(int);
	void next_sector();
	void read_await_mark(int);
	void read_data_byte(int);
	void read_data_wait(int);
	void read_data_crc(int);

	void write_gap_byte(int);
	void write_data_byte(int);
	void write_data_end(int);

	void read_id_found(int);
	void read_id_exhausted(int);

	void read_track_start(int);
	void read_track_exhausted(int);
	void read_track_header_read(int);
	void read_track_find_data(int);
	void read_track_byte(int);
	void read_track_taken(int);

	void format_start(int);
	void format_next_sector(int);
	void format_id_byte(int);
	void format_fill(int);
	void format_finish();

	// MARK: - Helpers.
	int code() const { return command_[0] & 0x1f; }
	bool skip_bit() const { return command_[0] & 0x20; }
	uint8_t end_of_track() const { return command_[6]; }
	int sector_length() const { return 128 << (size_ > 8 ? 8 : size_); }
	bool drive_is_read_only();
	void wake();
	void update_sleep();

	// MARK: - Registers.
	BusHandler &bus_handler_;
	uint8_t main_status_ = RQM;
	std::array<uint8_t, 3> status_{}; // ST0, ST1, ST2
	std::vector<uint8_t> command_;
	std::vector<uint8_t> result_stack_; // the last pushed is read first
	uint8_t input_ = 0;
	bool has_input_ = false;
	bool expects_input_ = false;

	// MARK: - State machine.
	int interesting_event_mask_ = 0;
	Step resume_point_ = nullptr;
	Step id_found_ = nullptr;            // where an ID search goes on
	Step id_search_exhausted_ = nullptr; // and where it gives up
	int64_t delay_time_ = 0;             // cycles until `Timer`; 0 for none

	// MARK: - Drives: background seeks and head loading.
	struct DriveState {
		enum class Phase { NotSeeking, Seeking, CompletedSeeking };

		uint8_t head_position = 0; // the cylinder the controller believes the head is over
		Phase phase = Phase::NotSeeking;
		int64_t step_rate_counter = 0;
		int target_head_position = 0; // -1: recalibrate
		std::array<int64_t, 2> head_unload_delay{};
		std::array<bool, 2> head_is_loaded{};
	};
	std::array<DriveState, 4> drives_{};
	int drives_seeking_ = 0;

	int step_rate_time_ = 1;   // ms per step
	int head_unload_time_ = 1; // ms
	int head_load_time_ = 1;   // ms
	bool dma_mode_ = false;
	bool is_access_command_ = false;
	int head_timers_running_ = 0;

	// MARK: - Sector work.
	std::array<uint8_t, 6> header_{}; // C, H, R, N, CRC high, CRC low of the last ID read
	int distance_into_section_ = 0;
	int index_hole_count_ = 0;
	int index_hole_limit_ = 0;
	int active_drive_ = 0;
	int active_head_ = 0;
	uint8_t cylinder_ = 0, head_ = 0, sector_ = 0, size_ = 0;

	bool is_sleeping_ = false;
};

} // namespace Intel::i8272
