// The keyboard at the far end of the serial line, driven from the I/O controller's registers as the
// operating system drives it: timer 3 clocks the line, IRQ B bit 7 flags a byte received.

#include "ArchimedesTestMachine.hpp"
#include "ChipAddresses.hpp"
#include "machines/archimedes/KeyboardMapper.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using ArchimedesTest::Machine;
using State = Archimedes::Keyboard::State;

class Host {
public:
	Host() : machine_(std::make_unique<Machine>()) {
		write(0x70, 1); // timer 3: one bit a tick
		write(0x74, 0);
		write(0x78, 0);
	}

	// Sends a byte; answers the keyboard's reply, if one comes within two frames' time.
	std::optional<uint8_t> send(uint8_t value) {
		write(0x04, value);
		return receive();
	}
	std::optional<uint8_t> receive() {
		for(int tick = 0; tick < 40; ++tick) {
			io().tick_timers();
			if(irq_b() & 0x80) return uint8_t(read(0x04));
		}
		return std::nullopt;
	}

	Machine::IOC &io() { return machine_->io(); }
	Archimedes::Keyboard &keyboard() { return io().keyboard(); }

private:
	std::unique_ptr<Machine> machine_;

	void write(uint32_t offset, uint8_t value) { EXPECT_TRUE(machine_->memory().write(IOC + offset, value, false)); }
	uint8_t read(uint32_t offset) {
		uint8_t value = 0;
		EXPECT_TRUE(machine_->memory().read(IOC + offset, value, false));
		return value;
	}
	uint8_t irq_b() { return read(0x20); }
};

using Reply = std::optional<uint8_t>;

TEST(ArchimedesKeyboard, ResetHandshakeAndCommands) {
	Host host;
	EXPECT_EQ(host.send(0xff), Reply(0xff));
	EXPECT_EQ(host.keyboard().state(), State::Reset1);
	EXPECT_EQ(host.send(0xfe), Reply(0xfe));
	EXPECT_EQ(host.send(0xfd), Reply(0xfd));
	EXPECT_EQ(host.send(0x33), Reply());
	EXPECT_EQ(host.keyboard().state(), State::Idle);
	EXPECT_TRUE(host.keyboard().scan_enabled());
	EXPECT_TRUE(host.keyboard().mouse_enabled());

	EXPECT_EQ(host.send(0x20), Reply(0x81));
	EXPECT_EQ(host.send(0x45), Reply(0xe5));
	EXPECT_EQ(host.send(0x21), Reply());

	// A broken handshake is answered with 0xFF and leaves the keyboard Idle.
	EXPECT_EQ(host.send(0xff), Reply(0xff));
	EXPECT_EQ(host.send(0x12), Reply(0xff));
	EXPECT_EQ(host.keyboard().state(), State::Idle);

	// 0x22 asks for mouse data: two zero bytes through the pair protocol.
	EXPECT_EQ(host.send(0x22), Reply(0x00));
	EXPECT_EQ(host.send(0x3f), Reply(0x00));
	EXPECT_EQ(host.send(0x30), Reply());
	EXPECT_FALSE(host.keyboard().scan_enabled());
}

TEST(ArchimedesKeyboard, KeyAndMouseReports) {
	Host host;
	host.keyboard().set_key_state(0x3c, true); // scanning off: remembered, not reported
	EXPECT_EQ(host.receive(), Reply());
	host.send(0xff);
	host.send(0xfe);
	host.send(0xfd);
	host.send(0x33);

	// A pair: one byte in flight, the second after 0x3F, the next pair after the final acknowledge.
	host.keyboard().set_key_state(0x67, true);  // keypad Enter, the highest key number
	host.keyboard().set_key_state(0x3c, false); // never reported down, so its release is not news
	host.keyboard().set_key_state(0x3c, true);
	EXPECT_EQ(host.receive(), Reply(0xc6));
	EXPECT_EQ(host.receive(), Reply());
	EXPECT_EQ(host.send(0x3f), Reply(0xc7));
	EXPECT_EQ(host.send(0x33), Reply(0xc3));
	EXPECT_EQ(host.send(0x3f), Reply(0xcc));
	EXPECT_EQ(host.send(0x33), Reply());

	// Mouse movement is clamped per report, y negated; buttons report as row 7.
	host.keyboard().mouse().move(100, -10);
	EXPECT_EQ(host.receive(), Reply(0x3f));
	EXPECT_EQ(host.send(0x3f), Reply(0x0a));
	EXPECT_EQ(host.send(0x33), Reply(0x25));
	EXPECT_EQ(host.send(0x3f), Reply(0x00));
	EXPECT_EQ(host.send(0x33), Reply());
	host.keyboard().mouse().set_button_pressed(2, true);
	EXPECT_EQ(host.receive(), Reply(0xc7));
	EXPECT_EQ(host.send(0x3f), Reply(0xc2));

	// A reset in the middle of a report discards it.
	host.keyboard().set_key_state(0x10, true);
	EXPECT_EQ(host.send(0xff), Reply(0xff));
	EXPECT_EQ(host.keyboard().queued(), 0u);
}

} // namespace

namespace {

TEST(ArchimedesKeyboard, Mapper) {
	using Key = Inputs::Keyboard::Key;
	const Archimedes::KeyboardMapper mapper;
	constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	const std::pair<Key, uint16_t> cases[] = {
	    {Key::Escape, 0x00},
	    {Key::Backspace, 0x1e},
	    {Key::Tab, 0x26},
	    {Key::CapsLock, 0x5d},
	    {Key::A, 0x3c},
	    {Key::Enter, 0x47},
	    {Key::LeftShift, 0x4c},
	    {Key::RightShift, 0x58},
	    {Key::LeftControl, 0x3b},
	    {Key::Space, 0x5f},
	    {Key::RightControl, 0x61},
	    {Key::Up, 0x59},
	    {Key::Down, 0x63},
	    {Key::PageDown, 0x36},
	    {Key::KeypadEnter, 0x67},
	    {Key::Keypad0, 0x65},
	    {Key::KeypadDecimalPoint, 0x66},
	    {Key::Hash, None},
	    {Key::LeftMeta, None},
	    {Key::KeypadClear, None},
	    {Key::KeypadEquals, None},
	    {Key::Help, None},
	};
	for(const auto &[key, code] : cases)
		EXPECT_EQ(mapper.mapped_key_for_key(key), code) << int(key);
}

} // namespace
