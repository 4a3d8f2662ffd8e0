#pragma once

#include "components/Serial/Line.hpp"
#include "inputs/Joystick.hpp"
#include "inputs/Mouse.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The ST's intelligent keyboard: the keyboard's own processor, at the far end of the keyboard ACIA's
// serial link. It reads commands from the ACIA's transmit line and writes key codes, mouse packets,
// joystick reports and answers onto the ACIA's receive line, 7812.5 bits a second, ten bits a byte (a
// start bit, eight data bits least significant first, a stop bit).
//
// Time: `run_for` and `run_clock` take units of the link's half-bit, 15625 a second; the machine converts.
// The controller looks at its inputs at every `run_for` and as soon as it has acted on a command, so what
// a command lets go is sent at the moment the command arrives. A relative mouse packet goes only while
// the line is idle: at such a look, or the moment the line falls idle while the keyboard is being
// clocked. The controller holds at most a small buffer of bytes to send: a guest cannot make it queue
// without end.
//
// It is also the machine's mouse and owns the two joysticks: host input arrives on any thread, through
// atomic counters (motion and buttons) and a queue of key codes under a mutex; `run_for`, on the
// emulation thread, turns what has arrived into bytes. Joystick list entry 0 is the ST's joystick 1 (the
// game port), entry 1 its joystick 0 (the mouse port).
//
// Commands understood: 0x08 relative, 0x09 absolute and 0x12 no mouse reporting; 0x0B thresholds, 0x0C
// scale, 0x0D position request, 0x0E position load, 0x0F and 0x10 the y direction; 0x14 joystick
// events, 0x15 interrogation, 0x16 its request, 0x19 keycode mode, 0x1A no joystick reporting; 0x1B sets
// the time of day and 0x1C reads it (0xFC and six BCD bytes: TOS waits seconds for that answer at start
// up); 0x80 0x01 answers 0xF0. 0x07, 0x0A and 0x17 take their parameters and do nothing. Anything else
// is dropped on its first byte, so parameters after it are read as commands. There is no memory access
// and no controller execution, and a reset answers but changes nothing.
namespace Atari::ST {

class IntelligentKeyboard : public Serial::Line<false>::ReadDelegate,
                            public ClockingHint::Source,
                            public Inputs::Mouse {
public:
	static constexpr int ClockRate = 15625;

	IntelligentKeyboard(Serial::Line<false> &input, Serial::Line<false> &output);

	// Real time while bytes are still going out, else none.
	ClockingHint::Preference get_clocking_preference() const override;
	void run_for(HalfCycles duration);
	// The time of day runs whether or not the link is busy: the machine gives it the time that has passed,
	// in the same units, whenever the delegate is asked, and may at any other time.
	void run_clock(HalfCycles duration);

	// What the keyboard asks of its machine.
	class Delegate {
	public:
		// A command is about to read or set the time of day: bring it up to the present with `run_clock`.
		virtual void ikbd_will_use_time_of_day(IntelligentKeyboard *keyboard) = 0;

	protected:
		~Delegate() = default;
	};
	void set_delegate(Delegate *delegate) { delegate_ = delegate; }

	// A key change, by ST scan code; from any thread.
	void set_key_state(uint16_t key, bool is_pressed);

	class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
	public:
		uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
		MachineTypes::NamedKeys named_keys() const override;
	};

	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() { return joysticks_; }

	// MARK: - Inputs::Mouse.
	void move(int x, int y) override;
	int get_number_of_buttons() const override { return 2; }
	void set_button_pressed(int index, bool is_pressed) override;
	void reset_all_buttons() override;

private:
	// Whether the output line still has bits to play out, or a last level to deliver.
	bool sending() const;
	bool serial_line_did_produce_bit(Serial::Line<false> *line, int bit) override;
	void dispatch_command(uint8_t command);
	// Looks at the mouse, the keys and the joysticks, and sends what they have to report.
	void poll();
	bool has_room_for(int bytes) const;
	void output_byte(uint8_t byte);
	void output_bytes(std::initializer_list<uint8_t> bytes);
	// Sends (x, y) as relative packets, as many as fit; answers the motion sent.
	std::pair<int, int> send_relative_packets(int x, int y);
	void run_mouse();
	void run_joysticks();

	Serial::Line<false> &output_line_;
	Delegate *delegate_ = nullptr;

	// MARK: - Commands in.
	int bit_count_ = 0;
	int shift_register_ = 0;
	std::vector<uint8_t> command_;

	// MARK: - Keys, from any thread.
	std::mutex key_mutex_;
	std::vector<uint8_t> key_queue_;

	// MARK: - Mouse.
	enum class MouseMode { Relative = 0, Absolute = 1, Disabled = 2 } mouse_mode_ = MouseMode::Relative;
	int mouse_max_x_ = 320, mouse_max_y_ = 200;
	int mouse_scale_x_ = 1, mouse_scale_y_ = 1;
	int mouse_x_ = 0, mouse_y_ = 0;
	int mouse_y_direction_ = 1;
	int mouse_threshold_x_ = 1, mouse_threshold_y_ = 1;
	std::atomic<int> mouse_movement_x_ = 0, mouse_movement_y_ = 0;
	// Button state in packet order: bit 1 the left (host button 0), bit 0 the right.
	std::atomic<int> mouse_button_state_ = 0;
	// Presses and releases since the last absolute report: left press 0x04, release 0x08; right press
	// 0x01, release 0x02.
	std::atomic<int> mouse_button_events_ = 0;
	int last_sent_buttons_ = 0;

	// MARK: - The time of day: year (two digits), month, day, hours, minutes, seconds, each in BCD.
	void bring_clock_up_to_date() {
		if(delegate_) delegate_->ikbd_will_use_time_of_day(this);
	}
	std::array<uint8_t, 6> clock_{0x00, 0x01, 0x01, 0x00, 0x00, 0x00};
	int64_t clock_units_ = 0;

	// MARK: - Joysticks.
	enum class JoystickMode {
		Disabled = 0,
		Event = 1,
		Interrogation = 2,
		KeyCode = 3
	} joystick_mode_ = JoystickMode::Event;
	class Joystick : public Inputs::ConcreteJoystick {
	public:
		Joystick();
		void did_set_input(const Input &input, bool is_active) override;
		// Bit 0 up, 1 down, 2 left, 3 right, 7 fire.
		std::atomic<uint8_t> state = 0;
		uint8_t reported = 0;
	};
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;
	// The ST's joystick 0 or 1.
	Joystick &joystick(int index) { return static_cast<Joystick &>(*joysticks_[size_t(index ^ 1)]); }
	void report_joystick(int index, uint8_t held);
};

} // namespace Atari::ST
