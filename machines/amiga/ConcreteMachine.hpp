#pragma once

// The Amiga: a PAL 68000 at 7,093,790 Hz with 512 KB to 2 MB of chip RAM, an optional autoconfig
// fast-RAM board, a 256 KB or 512 KB Kickstart ROM, the custom chipset, two 8520 CIAs, the keyboard,
// the mouse in port 0 and a joystick in port 1.
//
// Every bus cycle first runs the chipset for the cycle's length, so an access happens at the end of its
// cycle in chipset time; an address phase in the first 2 MB (chip RAM, or where chip RAM could be) runs
// the chipset until the DMA schedule leaves a slot to the processor, and lasts exactly that long, and one
// to ROM or fast RAM is run together with its data phase. Then the chipset's interrupt level goes to the
// processor and the address is decoded: the memory map's 256 KB regions first (chip RAM, fast RAM,
// Kickstart), then, where no region is mapped, the devices:
//
//	0xA00000..0xBFFFFF  the CIAs, as synchronous (VPA) cycles: CIA-A where A12 is 0, on the odd bytes;
//	                    CIA-B where A13 is 0, on the even bytes; register number in A8..A11
//	0xDFF000..0xDFF1BF  the custom registers; a byte write writes its byte to both halves
//	0xE80000..0xE8FFFF  the fast-RAM board's autoconfig space, until it is configured
//
// and everything else reads all ones and ignores writes: the Amiga's bus never signals a bus error.
// Every interrupt is autovectored.
//
// CIA-A's port A drives the ROM overlay (bit 0) and the power LED (bit 1), and reads the left mouse button
// (bit 6), the joystick's fire button (bit 7) and the disk lines (bits 2 to 5); its serial input takes the
// keyboard; its time of day counts frames. CIA-B's port B drives the floppy drives' control lines and its
// time of day counts lines. The chipset clocks both from the same half-cycles as the processor.

#include "machines/amiga/Amiga.hpp"
#include "machines/amiga/Chipset.hpp"
#include "machines/amiga/DiskController.hpp"
#include "machines/amiga/Input.hpp"
#include "machines/amiga/MemoryMap.hpp"

#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "components/6526/6526.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/MouseMachine.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "processors/68000/68000.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace Analyser::Static::Amiga {
struct Target;
}

namespace Amiga {

// The chipset's peripherals come first among the bases, so that the chipset's calls once per run reach
// the machine without a step through an adjusting thunk.
class ConcreteMachine final : private Chipset::Peripherals,
                              public Activity::Source,
                              public CPU::MC68000::BusHandler,
                              public MachineTypes::AudioProducer,
                              public MachineTypes::JoystickMachine,
                              public MachineTypes::MappedKeyboardMachine,
                              public MachineTypes::MediaTarget,
                              public MachineTypes::MouseMachine,
                              public MachineTypes::ScanProducer,
                              public MachineTypes::TimedMachine,
                              public Machine {
public:
	static constexpr int ClockRate = 7'093'790;

	ConcreteMachine(const Analyser::Static::Amiga::Target &target, const ROMMachine::ROMFetcher &rom_fetcher);
	~ConcreteMachine() override;

	// MARK: - The bus.

	using Microcycle = CPU::MC68000::Microcycle;

	template <Microcycle::OperationT kind> HalfCycles perform_bus_cycle(const Microcycle &cycle, int) {
		const Microcycle::OperationT operation = kind == Microcycle::AnyOperation ? cycle.operation : kind;

		// Time first: chip-bus address phases wait for the processor's slot.
		int64_t delay = 0;
		if((operation & Microcycle::NewAddress) && *cycle.address <= 0x1f'ffff) {
			pay_address_phase();
			delay = chipset_.run_until_cpu_slot().duration.as_integral() - cycle.length.as_integral();
		} else if((operation & (Microcycle::NewAddress | Microcycle::ResetOutput | Microcycle::InterruptAcknowledge |
		                        Microcycle::SelectByte | Microcycle::SelectWord)) == Microcycle::NewAddress &&
		          memory_.region(*cycle.address & 0xff'ffff).flags) {
			// The address phase of an access to ROM or fast RAM: nothing in it reaches the chipset, and the
			// processor looks at the interrupt level only after the data phase, so its time is run with that
			// phase's.
			address_phase_time_ = cycle.length.as_integral();
			processor_.set_valid_peripheral_address(((*cycle.address & 0xe0'0000) == 0xa0'0000));
			return HalfCycles(0);
		} else {
			chipset_.run_for(HalfCycles(cycle.length.as_integral() + std::exchange(address_phase_time_, 0)));
		}
		processor_.set_interrupt_priority(chipset_.get_interrupt_level());

		if(operation & Microcycle::ResetOutput) {
			// RESET reaches only the overlay; the chipset, CIAs and RAM keep their state.
			memory_.set_overlay(true);
			processor_.select_stack_pointer();
			return HalfCycles(delay);
		}
		if(operation & Microcycle::InterruptAcknowledge) {
			processor_.set_valid_peripheral_address(true);
			return HalfCycles(delay);
		}
		if(!(operation & (Microcycle::NewAddress | Microcycle::SameAddress))) return HalfCycles(delay);

		const uint32_t address = *cycle.address & 0xff'ffff;
		processor_.set_valid_peripheral_address((address & 0xe0'0000) == 0xa0'0000);

		const MemoryMap::Region &region = memory_.region(address);
		if(region.flags) {
			const uint32_t index = (address - region.origin) >> 1;
			switch((operation | region.flags) & 0x1f) {
			case 13:
			case 29:
				*cycle.value = uint16_t((*cycle.value & 0xff00) |
				                        ((address & 1) ? region.data[index] & 0xff : region.data[index] >> 8));
				break;
			case 14:
			case 30:
				*cycle.value = region.data[index];
				break;
			case 17:
			case 25:
				region.data[index] = (address & 1) ? uint16_t((region.data[index] & 0xff00) | (*cycle.value & 0xff))
				                                   : uint16_t((region.data[index] & 0x00ff) | (*cycle.value << 8));
				break;
			case 18:
			case 26:
				region.data[index] = *cycle.value;
				break;
			default:
				break;
			}
			return HalfCycles(delay);
		}

		if(operation & (Microcycle::SelectByte | Microcycle::SelectWord)) {
			perform_device_access(address, operation, *cycle.value);
		}
		return HalfCycles(delay);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override {
		processor_.run_for(HalfCycles(cycles.as_integral() * 2));
		pay_address_phase();
	}
	void flush_output(int) override { chipset_.flush(); }

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *target) override { chipset_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return chipset_.get_scan_status(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return &chipset_.audio().speaker(); }

	// MARK: - Input.

	Inputs::Mouse &get_mouse() override { return mouse_; }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }
	void set_key_state(uint16_t key, bool is_pressed) override {
		keyboard_.set_key_state(key, is_pressed);
		update_keyboard_line();
	}
	void clear_all_keys() override {
		keyboard_.clear_all_keys();
		update_keyboard_line();
	}
	// The keyboard carries a US PC's legends where it has the keys.
	std::vector<Inputs::Keyboard::Key> host_keys_for(char32_t character) override {
		return us_layout_keys_for(character, false);
	}

	// MARK: - Media and activity.

	bool insert_media(const Analyser::Static::Media &media) override;
	void eject_media(MediaSlot slot) override {
		sync_disk();
		if(slot.kind == MediaSlot::Kind::Disk) disk_controller_.eject(slot.index);
	}
	void set_activity_observer(Activity::Observer *observer) override;

	// MARK: - Inspection, for tests.

	auto &processor() { return processor_; }
	MemoryMap &memory() { return memory_; }
	Chipset &chipset() { return chipset_; }
	auto &cia_a() {
		catch_up_cias();
		return cia_a_;
	}
	auto &cia_b() {
		catch_up_cias();
		return cia_b_;
	}
	DiskController &disk_controller() {
		sync_disk();
		return disk_controller_;
	}

private:
	void perform_device_access(uint32_t address, Microcycle::OperationT operation, uint16_t &value);
	// Runs the chipset through an address phase whose time waits for its data phase, if one does.
	void pay_address_phase() {
		if(address_phase_time_) chipset_.run_for(HalfCycles(std::exchange(address_phase_time_, 0)));
	}

	// MARK: - Chipset::Peripherals.

	// The keyboard line's bits reach CIA-A's shift register, which must be up to time when one arrives.
	void advance_keyboard_line(int64_t units) override {
		catch_up_cias();
		cia_a_.serial_input.advance_writer(HalfCycles(units));
		publish_cia_state();
		update_keyboard_line();
	}
	void update_keyboard_line() {
		chipset_.set_keyboard_line_busy(cia_a_.serial_input.write_data_time_remaining() > HalfCycles(0));
	}
	// The CIAs run behind time while nothing looks at them and neither can interrupt: they are caught up
	// before every register access, time-of-day alarm, FLAG edge and serial bit, and whenever their
	// forecast runs out.
	void run_cias(int64_t cycles) override {
		while(cycles) {
			const int64_t step = std::min<int64_t>(cycles, 1 << 29);
			cia_a_.run_for(HalfCycles(step * 2));
			cia_b_.run_for(HalfCycles(step * 2));
			cycles -= step;
		}
		publish_cia_state();
	}
	void catch_up_cias() {
		if(const int64_t cycles = chipset_.take_cia_cycles()) run_cias(cycles);
	}
	void publish_cia_state() {
		chipset_.set_cia_state(uint16_t((cia_a_.get_interrupt_line() ? uint16_t(InterruptFlag::IOPortsAndTimers) : 0) |
		                                (cia_b_.get_interrupt_line() ? uint16_t(InterruptFlag::External) : 0)),
		                       std::min(cia_a_.cycles_before_interrupt(), cia_b_.cycles_before_interrupt()));
	}
	void advance_time_of_day(int frames, int lines) override {
		// Time of day counts apart from the timers: only an alarm needs the CIAs up to time.
		if((frames && cia_a_.tod_would_alarm(frames)) || (lines && cia_b_.tod_would_alarm(lines))) {
			catch_up_cias();
			if(frames) cia_a_.advance_tod(frames);
			if(lines) cia_b_.advance_tod(lines);
			publish_cia_state();
			return;
		}
		if(frames) cia_a_.advance_tod(frames);
		if(lines) cia_b_.advance_tod(lines);
	}
	// The disk controller runs behind time through stretches in which nothing reaches its data separator
	// but empty windows that change nothing, as a drive spins down or turns with no disk: the chipset owes
	// it the time until such a stretch ends, and it is caught up before anything looks at it or changes it.
	void run_disk_controller(Cycles cycles) override {
		disk_controller_.run_for(cycles);
		chipset_.set_disk_quiet(disk_controller_.ignores_empty_windows() ? disk_controller_.get_cycles_of_silence()
		                                                                 : 0);
	}
	void catch_up_disk() {
		if(const int64_t cycles = chipset_.take_disk_cycles()) {
			run_disk_controller(Cycles(cycles));
		} else {
			chipset_.set_disk_quiet(disk_controller_.ignores_empty_windows() ? disk_controller_.get_cycles_of_silence()
			                                                                 : 0);
		}
	}
	// Before a change: catch up, and look again at the next run.
	void sync_disk() {
		catch_up_disk();
		chipset_.set_disk_quiet(0);
	}
	void will_write_disk_length() override { sync_disk(); }
	void set_disk_sync_word(uint16_t value) override {
		sync_disk();
		disk_controller_.set_sync_word(value);
	}
	void set_disk_adkcon(uint16_t adkcon) override {
		sync_disk();
		disk_controller_.set_adkcon(adkcon);
	}
	uint16_t read_joy0dat() override { return mouse_.get_position(); }
	uint16_t read_joy1dat() override { return joystick().get_position(); }

	Joystick &joystick() { return *static_cast<Joystick *>(joysticks_.front().get()); }

	// MARK: - The CIAs' ports.

	struct CIAAHandler {
		ConcreteMachine &machine;
		void set_port_output(MOS::MOS6526::Port port, uint8_t value);
		uint8_t get_port_input(MOS::MOS6526::Port port);
	};
	struct CIABHandler {
		ConcreteMachine &machine;
		void set_port_output(MOS::MOS6526::Port port, uint8_t value) {
			if(port != MOS::MOS6526::Port::B) return;
			machine.sync_disk();
			machine.disk_controller_.set_control(value);
		}
		uint8_t get_port_input(MOS::MOS6526::Port) { return 0xff; }
	};

	// MARK: - Components.

	CPU::MC68000::Processor<ConcreteMachine> processor_;
	MemoryMap memory_;
	Chipset chipset_;

	CIAAHandler cia_a_handler_{*this};
	CIABHandler cia_b_handler_{*this};
	MOS::MOS6526::MOS6526<CIAAHandler, MOS::MOS6526::P8520> cia_a_;
	MOS::MOS6526::MOS6526<CIABHandler, MOS::MOS6526::P8520> cia_b_;

	DiskController disk_controller_{chipset_, [this] {
		                                catch_up_cias();
		                                cia_b_.set_flag_input(false);
		                                publish_cia_state();
	                                }};

	Mouse mouse_;
	Keyboard keyboard_;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;
	Amiga::KeyboardMapper keyboard_mapper_;

	Activity::Observer *activity_observer_ = nullptr;
	int64_t address_phase_time_ = 0; // half-cycles of an address phase not yet run by the chipset
};

} // namespace Amiga
