#pragma once

// The Commodore 1540 and 1541 disk drives: a computer of their own, owned by a host machine.
//
// The drive is a 6502 running its ROM at 0xC000-0xFFFF with 2 KB of RAM, two 6522s and a GCR read/write
// head. The first VIA (0x1800) faces the serial bus; the second (0x1C00) faces the mechanism: port A is the
// byte the head electronics last assembled (or the next to write), port B the stepper phases, motor, LED,
// write protect, speed zone and SYNC. The head electronics shift in one bit per bit cell; ten 1s in a row
// are a sync mark, which restarts the byte count; every eighth bit after it makes a byte, which pulses the
// processor's SO input (when CA2 enables it) so that the ROM's BVC loops see it.
//
// The host and the drive meet only on the serial bus. The host clocks the drive in runs of any length (the
// Vic-20 catches it up at its serial lines, the Plus/4 at its processor port); inside a run the VIAs and the
// head electronics advance with the processor's bus cycles, so a run of any length does what as many runs
// of one cycle do.
//
// What the drive asks of its host: a serial bus to attach to, time, disks, and (optionally) an activity
// observer for its LED.

#include "activity/Observer.hpp"
#include "components/6522/6522.hpp"
#include "components/SerialBus/SerialBus.hpp"
#include "processors/6502/Mk2/MOS6502Mk2.hpp"
#include "rom/ROMMachine.hpp"
#include "storage/disk/Controller.hpp"
#include "storage/disk/Disk.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace Commodore::C1540 {

enum class Personality { C1540 = 0, C1541 = 1 };

class SerialPort;
class MachineBase;

// The VIA at 0x1800. Port B: bit 0 DATA in, 1 DATA out, 2 CLOCK in, 3 CLOCK out, 4 ATN acknowledge, 7 ATN
// in; inputs read 1 while their line is asserted (low). Bits 5 and 6 are the device-number jumpers, both
// closed: device 8. CA1 is ATN, asserted high.
//
// Real hardware acknowledges ATN without the processor: DATA is pulled low while ATN's state differs from
// the ATN acknowledge output, so the ROM has to answer by copying ATN to bit 4.
class SerialBusVIA : public MOS::MOS6522::IRQDelegatePortHandler {
public:
	uint8_t get_port_input(MOS::MOS6522::Port port) const;
	void set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t mask);

	// From the serial port: a line's level changed.
	void set_bus_line(Commodore::Serial::Line line, Commodore::Serial::LineLevel level);

	void set_serial_port(SerialPort *port) { serial_port_ = port; }
	void set_via(MOS::MOS6522::MOS6522<SerialBusVIA> *via, MachineBase *machine) {
		via_ = via;
		machine_ = machine;
	}

private:
	void update_data_output();

	uint8_t port_b_ = 0x00;
	bool attention_acknowledge_level_ = true;
	bool attention_level_input_ = true;
	bool data_level_output_ = false;
	SerialPort *serial_port_ = nullptr;
	MOS::MOS6522::MOS6522<SerialBusVIA> *via_ = nullptr;
	MachineBase *machine_ = nullptr;
};

// The VIA at 0x1C00: the mechanism.
class DriveVIA : public MOS::MOS6522::IRQDelegatePortHandler {
public:
	class Delegate {
	public:
		// Direction +1 is one half-track inward (towards higher track numbers), -1 outward.
		virtual void drive_via_did_step_head(DriveVIA &via, int direction) = 0;
		virtual void drive_via_did_set_density(DriveVIA &via, int density) = 0;
		virtual void drive_via_did_set_motor(DriveVIA &via, bool is_on) = 0;
		virtual void drive_via_did_set_write_mode(DriveVIA &via, bool is_writing) = 0;
		virtual void drive_via_did_set_byte_ready_enable(DriveVIA &via, bool enabled) = 0;
		virtual void drive_via_did_set_write_byte(DriveVIA &via, uint8_t byte) = 0;

	protected:
		~Delegate() = default;
	};

	uint8_t get_port_input(MOS::MOS6522::Port port) const { return port == MOS::MOS6522::Port::A ? port_a_ : port_b_; }
	void set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t mask);
	void set_control_line_output(MOS::MOS6522::Port port, MOS::MOS6522::Line line, bool level);

	// From the head electronics.
	void set_sync_detected(bool sync) { port_b_ = uint8_t((port_b_ & 0x7f) | (sync ? 0x00 : 0x80)); }
	void set_data_input(uint8_t byte) { port_a_ = byte; }
	void set_is_read_only(bool read_only) { port_b_ = uint8_t((port_b_ & ~0x10) | (read_only ? 0x00 : 0x10)); }

	void set_delegate(Delegate *delegate) { delegate_ = delegate; }
	void set_activity_observer(Activity::Observer *observer);

	// The LED's name as the activity observer sees it.
	static constexpr const char *LEDName = "Drive";

private:
	uint8_t port_b_ = 0xff;
	uint8_t port_a_ = 0xff;
	bool ca2_level_ = false; // byte ready disabled
	bool cb2_level_ = true;  // not writing
	bool motor_on_ = false;
	uint8_t previous_port_b_output_ = 0;
	Delegate *delegate_ = nullptr;
	Activity::Observer *observer_ = nullptr;
};

// The drive's connection to the serial bus.
class SerialPort : public Commodore::Serial::Port {
public:
	void set_input(Commodore::Serial::Line line, Commodore::Serial::LineLevel level) override {
		if(via_handler_) via_handler_->set_bus_line(line, level);
	}
	void set_via_handler(SerialBusVIA *handler) { via_handler_ = handler; }

private:
	SerialBusVIA *via_handler_ = nullptr;
};

class MachineBase : public MOS::MOS6522::IRQDelegatePortHandler::Delegate,
                    public DriveVIA::Delegate,
                    public Storage::Disk::Controller {
public:
	MachineBase(Personality personality, const ROM::Map &roms);

	// The bus: every access takes one cycle, and both VIAs and the head electronics run a cycle with it.
	template <CPU::MOS6502Mk2::BusOperation operation, typename AddressT>
	VYBRM_HOT_INLINE Cycles perform(const AddressT address, CPU::MOS6502Mk2::data_t<operation> value) {
		using namespace Bus::Address;
		constexpr bool is_read = CPU::MOS6502Mk2::access_type(operation) == Bus::Data::AccessType::Read;

		if constexpr(std::is_same_v<AddressT, PageZero> || std::is_same_v<AddressT, PageOne>) {
			if constexpr(is_read) {
				value = ram_[uint16_t(address)];
			} else {
				ram_[uint16_t(address)] = value;
			}
		} else if constexpr(std::is_same_v<AddressT, VectorPage>) {
			if constexpr(is_read) value = rom_[uint16_t(address) & 0x3fff];
		} else {
			const uint16_t a = uint16_t(address);
			if constexpr(operation == CPU::MOS6502Mk2::BusOperation::StoppedIdle ||
			             operation == CPU::MOS6502Mk2::BusOperation::WaitingIdle) {
				// Nothing on the bus.
			} else if constexpr(is_read) {
				if(a >= 0xc000) {
					value = rom_[a & 0x3fff];
				} else if(a < 0x0800) {
					value = ram_[a];
				} else if((a & 0xfff0) == 0x1800) {
					value = read_via(serial_port_via_, a);
				} else if((a & 0xfff0) == 0x1c00) {
					prepare_head_for_contact();
					value = read_via(drive_via_, a);
				} else {
					value = 0xff;
				}
			} else {
				if(a < 0x0800) {
					ram_[a] = value;
				} else if((a & 0xfff0) == 0x1800) {
					prepare_vias_for_contact();
					serial_port_via_.write(a, value);
				} else if((a & 0xfff0) == 0x1c00) {
					prepare_head_for_contact();
					prepare_vias_for_contact();
					drive_via_.write(a, value);
				}
			}
		}

		if(++via_cycles_behind_ >= via_cycles_quiet_) catch_up_vias();
		if(motor_on_ && ++head_cycles_behind_ >= head_cycles_quiet_) catch_up_head();
		return Cycles(1);
	}

	// Brings the head electronics up to the end of the previous bus cycle before the processor or a VIA
	// reaches them, and has them run again from the end of this one, since what they do next may change.
	void prepare_head_for_contact() {
		catch_up_head();
		head_cycles_quiet_ = 0;
	}

	// Brings both VIAs up to the present before something reaches them from outside (an access, a serial line)
	// and has them stepped again from the end of this cycle, since what they will do may change.
	void prepare_vias_for_contact() {
		catch_up_vias();
		via_cycles_quiet_ = 0;
	}

	// MARK: - VIA interrupts.
	void mos6522_did_change_interrupt_status(MOS::MOS6522::IRQDelegatePortHandler *) override;

	// MARK: - The mechanism.
	void drive_via_did_step_head(DriveVIA &, int direction) override;
	void drive_via_did_set_density(DriveVIA &, int density) override;
	void drive_via_did_set_motor(DriveVIA &, bool is_on) override;
	void drive_via_did_set_write_mode(DriveVIA &, bool is_writing) override;
	void drive_via_did_set_byte_ready_enable(DriveVIA &, bool enabled) override;
	void drive_via_did_set_write_byte(DriveVIA &, uint8_t byte) override;

protected:
	// MARK: - The head electronics.
	void process_input_bit(int value) override;
	void process_index_hole() override {}
	void process_write_completed() override;
	void process_write_nearly_completed() override;

	void write_next_bit();
	void set_byte_ready(bool ready);

	// Port B, which the ROM polls on the serial VIA while idle, reads the same whether or not the quiet cycles the
	// VIAs are behind have been counted in, and leaves what they know of the quiet to come as it was.
	template <typename ViaT> uint8_t read_via(ViaT &via, uint16_t address) {
		if(!(address & 0xf)) return via.read(address);
		run_vias_behind();
		const uint8_t value = via.read(address);
		via_cycles_quiet_ = vias_quiet_cycles();
		return value;
	}

	void run_vias_behind() {
		if(via_cycles_behind_) {
			serial_port_via_.run_for(Cycles(via_cycles_behind_));
			drive_via_.run_for(Cycles(via_cycles_behind_));
			via_cycles_behind_ = 0;
		}
	}

	// The VIAs are run behind the processor while both are sure to do nothing but count, and otherwise a cycle
	// at a time, so every output and interrupt change lands in the cycle it did when both were stepped every
	// cycle.
	void catch_up_vias() {
		run_vias_behind();
		via_cycles_quiet_ = vias_quiet_cycles();
	}
	// Most reads leave what a VIA knows of its quiet time as it was.
	int64_t vias_quiet_cycles() const {
		return std::max<int64_t>(1,
		                         std::min(serial_port_via_.quiet_half_cycles(), drive_via_.quiet_half_cycles()) >> 1);
	}
	int64_t via_cycles_behind_ = 0;
	int64_t via_cycles_quiet_ = 0;

	// The head electronics (while the motor turns) run behind the processor for as long as no bit can come
	// from the disk, and catch up in the bus cycle in which the next one may, so that SYNC, port A and byte
	// ready on SO change in the cycle they did when the head was run after every bus cycle: a GCR byte lasts
	// only 26 to 32 cycles, and the ROM's BVC loops have to see each as it comes.
	//
	// With the motor off they read nothing: the head is not clocked, and the disk stays where it was. The
	// mechanism still spins down. Nothing the processor sees depends on it, so it costs no bus cycle anything:
	// it is brought up to date from the drive's own count of cycles wherever the head would be and at the end
	// of each of the host's runs, and so reports the drive idle within the run in which the disk comes to rest.
	void catch_up_head() {
		if(!motor_on_) {
			const int64_t now = cycles_run_ - processor_.cycles_left();
			if(now > motor_cycles_run_) get_drive().run_motor_for(Cycles(now - motor_cycles_run_));
			motor_cycles_run_ = now;
			return;
		}
		if(head_cycles_behind_) {
			Storage::Disk::Controller::run_for(Cycles(head_cycles_behind_));
			head_cycles_behind_ = 0;
		}
		head_cycles_quiet_ = get_cycles_until_next_bit();
	}
	int64_t head_cycles_behind_ = 0;
	int64_t head_cycles_quiet_ = 0;
	int64_t cycles_run_ = 0;       // all the cycles the host has run the drive for
	int64_t motor_cycles_run_ = 0; // those the mechanism has been run up to while the motor is off

	CPU::MOS6502Mk2::Processor<CPU::MOS6502Mk2::Model::NMOS6502, MachineBase, CPU::MOS6502Mk2::PausePrecision::AnyCycle>
	    processor_;

	std::array<uint8_t, 2048> ram_{};
	std::array<uint8_t, 16384> rom_{};

	SerialBusVIA serial_port_via_port_handler_;
	DriveVIA drive_via_port_handler_;
	SerialPort serial_port_;
	MOS::MOS6522::MOS6522<SerialBusVIA> serial_port_via_;
	MOS::MOS6522::MOS6522<DriveVIA> drive_via_;

	// The head electronics.
	uint32_t shift_register_ = 0;
	int bit_count_ = 0;
	bool byte_ready_enabled_ = false;
	bool byte_ready_level_ = false;
	uint8_t write_byte_ = 0xff;
	uint8_t write_shift_register_ = 0xff;
	int write_bits_left_ = 0;
	bool motor_on_ = false;
	uint8_t stepper_phase_ = 0;
	bool stepper_phase_known_ = false;
};

class Machine : public MachineBase {
public:
	// The ROM the drive of `personality` needs; the host joins it to its own request.
	static ROM::Request rom_request(Personality personality);

	// Throws ROMMachine::Error::MissingROMs when `roms` lacks the personality's ROM.
	Machine(Personality personality, const ROM::Map &roms) : MachineBase(personality, roms) {}

	void run_for(Cycles cycles);
	void set_serial_bus(Commodore::Serial::Bus &bus);
	void set_disk(std::shared_ptr<Storage::Disk::Disk> disk);
	void set_activity_observer(Activity::Observer *observer);

	// MARK: - Inspection, for tests and debugging.
	const std::array<uint8_t, 2048> &ram() const { return ram_; }
	std::array<uint8_t, 2048> &ram() { return ram_; }
	const CPU::MOS6502Mk2::Registers &registers() const { return processor_.registers(); }
	Storage::Disk::HeadPosition head_position() { return get_drive().get_head_position(); }
	uint8_t peek_drive_port_b() const { return drive_via_port_handler_.get_port_input(MOS::MOS6522::Port::B); }
	uint8_t peek_serial_port_b() const { return serial_port_via_port_handler_.get_port_input(MOS::MOS6522::Port::B); }
	const Commodore::Serial::Port &serial_port() const { return serial_port_; }
	SerialBusVIA &serial_bus_via_handler() { return serial_port_via_port_handler_; }
	DriveVIA &drive_via_handler() { return drive_via_port_handler_; }
};

} // namespace Commodore::C1540
