// The gate array's cassette interface and sound channel, and the keyboard tables, each on its own.

#include "ElectronFixture.hpp"

using namespace ElectronTest;

namespace {

struct CountingDelegate final : public Electron::Tape::Delegate {
	virtual ~CountingDelegate() = default;
	int calls = 0;
	// Counts each call without looking at the status, so a test can tell a notification sent on a
	// change from one sent per bit.
	void tape_did_change_interrupt_status(Electron::Tape *) override { ++calls; }
};

// Feeds one whole frame straight into the shifter's output, bypassing pulses and timing: a 0 start
// bit, the data from the lowest bit, a 1 stop bit. 0x2a goes out as 0, then 0 1 0 1 0 1 0 0, then
// 1.
void send_byte(Electron::Tape &tape, uint8_t value) {
	tape.acorn_shifter_output_bit(0);
	for(int c = 0; c < 8; ++c)
		tape.acorn_shifter_output_bit((value >> c) & 1);
	tape.acorn_shifter_output_bit(1);
}

} // namespace

TEST(ElectronTape, FramesHighToneAndTheDelegate) {
	Electron::Tape tape;
	CountingDelegate delegate;
	tape.set_delegate(&delegate);
	tape.set_is_enabled(true);
	tape.set_is_in_input_mode(true);

	// A continuous run of 1s is not high tone; a 0 after ten or more 1s is, for one bit. The first bit
	// also shows transmit empty, with nothing to send.
	for(int c = 0; c < 20; ++c) {
		tape.acorn_shifter_output_bit(1);
		EXPECT_FALSE(tape.get_interrupt_status() & Electron::TapeInterrupt::HighTone);
	}
	EXPECT_EQ(tape.get_interrupt_status(), Electron::TapeInterrupt::TransmitEmpty);
	EXPECT_EQ(delegate.calls, 1) << "the delegate hears only of changes";
	// This 0 does double duty: it ends the run of 1s and is the start bit of the frame below,
	// which is why that frame is sent by hand and not through send_byte.
	tape.acorn_shifter_output_bit(0);
	EXPECT_TRUE(tape.get_interrupt_status() & Electron::TapeInterrupt::HighTone);
	EXPECT_EQ(delegate.calls, 2);

	// The rest of a frame: eight data bits and the stop bit.
	const uint8_t value = 0x96;
	// Lowest bit first, 0x96 arrives as 0 1 1 0 1 0 0 1. Receive full must stay clear through all
	// eight, since only the stop bit completes the frame.
	for(int c = 0; c < 8; ++c) {
		tape.acorn_shifter_output_bit((value >> c) & 1);
		EXPECT_FALSE(tape.get_interrupt_status() & Electron::TapeInterrupt::ReceiveFull);
	}
	EXPECT_FALSE(tape.get_interrupt_status() & Electron::TapeInterrupt::HighTone);
	tape.acorn_shifter_output_bit(1);
	EXPECT_TRUE(tape.get_interrupt_status() & Electron::TapeInterrupt::ReceiveFull);
	EXPECT_EQ(tape.get_data_register(), value);

	// Unread, receive full lasts one bit.
	tape.acorn_shifter_output_bit(1);
	EXPECT_FALSE(tape.get_interrupt_status() & Electron::TapeInterrupt::ReceiveFull);

	// Back-to-back frames are each recognised; reading clears the condition at once.
	send_byte(tape, 0x2a);
	EXPECT_EQ(tape.get_interrupt_status() & Electron::TapeInterrupt::ReceiveFull, Electron::TapeInterrupt::ReceiveFull);
	EXPECT_EQ(tape.get_data_register(), 0x2a);
	tape.clear_interrupts(Electron::TapeInterrupt::ReceiveFull);
	EXPECT_FALSE(tape.get_interrupt_status() & Electron::TapeInterrupt::ReceiveFull);
	send_byte(tape, 0x01);
	EXPECT_TRUE(tape.get_interrupt_status() & Electron::TapeInterrupt::ReceiveFull);
	EXPECT_EQ(tape.get_data_register(), 0x01);
}

TEST(ElectronTape, TheMotorAndModeGateTheTape) {
	Electron::Tape tape;
	auto recording = std::make_shared<RecordedTape>();
	recording->tone(100);
	tape.set_tape(recording, TargetPlatform::AcornElectron);
	const auto offset = [&] { return tape.get_serialiser()->get_offset(); };
	// Taken after the tape is inserted, so that anything read on insertion does not count as
	// movement.
	const auto start = offset();

	struct Case {
		bool enabled, input, running, advances;
	};
	// The cases share one tape and compare with the same starting offset, so the one that advances
	// must stay last; any case after it would find the offset already moved.
	const Case cases[] = {
	    {true, true, false, false}, // cassette input, motor off
	    {false, true, true, false}, // communications mode 3
	    {true, false, true, false}, // output: nothing is read
	    {true, true, true, true},
	};
	for(const auto &c : cases) {
		tape.set_is_enabled(c.enabled);
		tape.set_is_in_input_mode(c.input);
		tape.set_is_running(c.running);
		// About twelve bit periods of 1664 cycles, well within the 100 bits of tone recorded.
		tape.run_for(20'000);
		EXPECT_EQ(offset() != start, c.advances) << c.enabled << c.input << c.running;
	}
}

TEST(ElectronTape, TransmitEmptyReturnsNineBitPeriodsAfterAWrite) {
	Electron::Tape tape;
	tape.set_is_enabled(true);
	tape.set_is_in_input_mode(false);
	const auto empty = [&] { return bool(tape.get_interrupt_status() & Electron::TapeInterrupt::TransmitEmpty); };

	tape.set_data_register(0x55);
	// Cleared after the write, so that a later transmit empty can only come from the timing under
	// test.
	tape.clear_interrupts(Electron::TapeInterrupt::TransmitEmpty);
	// The two runs bracket the ninth period: 13313 cycles is one past the eighth, 14977 one past
	// the ninth.
	tape.run_for(1664 * 8 + 1);
	EXPECT_FALSE(empty());
	tape.run_for(1664);
	EXPECT_TRUE(empty());

	// A write to the counter register restarts the timing: empty at the end of the next full period.
	tape.set_data_register(0x55);
	tape.clear_interrupts(Electron::TapeInterrupt::TransmitEmpty);
	tape.run_for(1000);
	// Without the restart the period begun at the write would end 664 cycles into the next run,
	// and the check after 1664 would fail.
	tape.set_counter(0);
	tape.run_for(1664);
	EXPECT_FALSE(empty());
	tape.run_for(1);
	EXPECT_TRUE(empty());

	// Communications mode 3 stops it.
	tape.set_data_register(0x55);
	tape.clear_interrupts(Electron::TapeInterrupt::TransmitEmpty);
	tape.set_is_enabled(false);
	// Twenty periods, over twice the nine that sufficed above.
	tape.run_for(1664 * 20);
	EXPECT_FALSE(empty());
}

TEST(ElectronSound, SquareWaveDividerAndEnable) {
	Electron::SoundGenerator::Queue queue;
	Electron::SoundGenerator sound(queue);
	sound.set_sample_volume_range(32767);
	// Half the volume range, rounded down; the range of 16383 set later gives 8191 in the same
	// way.
	const int16_t high = 16383;

	// Flushes the queue before drawing samples, so that changes the setters have queued are
	// applied first. The wave carries on from one call to the next.
	const auto samples = [&](size_t count) {
		queue.lock_flush();
		std::vector<int16_t> result(count);
		sound.get_samples(count, result.data());
		return result;
	};

	EXPECT_EQ(samples(4), std::vector<int16_t>(4, 0)) << "silent until enabled";

	sound.set_divider(0);
	sound.set_is_enabled(true);
	EXPECT_EQ(samples(4), (std::vector<int16_t>{0, high, 0, high})) << "the shortest period: two samples";

	// Register value 1: five samples low, five high, starting low when enabled again.
	sound.set_divider(1);
	sound.set_is_enabled(true);
	EXPECT_EQ(samples(12), (std::vector<int16_t>{0, 0, 0, 0, 0, high, high, high, high, high, 0, 0}));

	// Disabled: silence, and the wave stands still until skipped.
	sound.set_is_enabled(false);
	EXPECT_EQ(samples(3), std::vector<int16_t>(3, 0));

	sound.set_sample_volume_range(16383);
	sound.set_is_enabled(true);
	queue.lock_flush();
	// Counted from the low start on enabling, six samples pass the five low ones and the first
	// high one, so the next two are both high.
	sound.skip_samples(6);
	EXPECT_EQ(samples(2), (std::vector<int16_t>{8191, 8191}));
}

TEST(ElectronKeyboard, HostKeysAndCharacters) {
	using HostKey = Inputs::Keyboard::Key;
	constexpr uint16_t NotMapped = MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	const Electron::KeyboardMapper mapper;
	const std::pair<HostKey, uint16_t> keys[] = {
	    {HostKey::CapsLock, Electron::Key::Control},
	    {HostKey::LeftAlt, Electron::Key::Func},
	    {HostKey::RightMeta, Electron::Key::Func},
	    {HostKey::Tab, Electron::Key::Func},
	    {HostKey::F1, 0xfe00},
	    {HostKey::F10, 0xfe09},
	    {HostKey::F11, NotMapped},
	    {HostKey::F12, Electron::Key::Break},
	    {HostKey::Keypad7, 0x61},
	    {HostKey::k0, 0x31},
	    {HostKey::k1, 0xc1},
	    {HostKey::KeypadPlus, 0x24},
	    {HostKey::KeypadMinus, 0x21},
	    {HostKey::KeypadDecimalPoint, NotMapped},
	    {HostKey::Equals, NotMapped},
	    {HostKey::Help, NotMapped},
	    {HostKey::RightShift, Electron::Key::Shift},
	    {HostKey::Z, 0xc8},
	    {HostKey::Enter, Electron::Key::Return},
	    {HostKey::BackTick, 0x02},
	};
	for(const auto &[key, code] : keys)
		EXPECT_EQ(mapper.mapped_key_for_key(key), code) << int(key);

	const Electron::CharacterMapper characters;
	// Copies the sequence into a vector so that it can be compared whole; a character with no
	// sequence gives an empty one.
	const auto sequence = [&](char32_t c) {
		const auto found = characters.sequence_for(c);
		return std::vector<uint16_t>(found.begin(), found.end());
	};
	// Capitals are the unshifted letters here: 'A' is the bare key and 'a' needs Shift. A modifier
	// comes before the key it modifies.
	EXPECT_EQ(sequence(U'A'), std::vector<uint16_t>{0xc4});
	EXPECT_EQ(sequence(U'a'), (std::vector<uint16_t>{Electron::Key::Shift, 0xc4}));
	EXPECT_EQ(sequence(U'@'), (std::vector<uint16_t>{Electron::Key::Shift, 0x31}));
	// 163 is the code point of the pound sign.
	EXPECT_EQ(sequence(char32_t(163)), (std::vector<uint16_t>{Electron::Key::Shift, 0x22}));
	EXPECT_EQ(sequence(U'\\'), (std::vector<uint16_t>{Electron::Key::Control, 0x01}));
	EXPECT_EQ(sequence(U'\n'), std::vector<uint16_t>{Electron::Key::Return});
	// Tab is here although the host's Tab key is mapped above: the key and character tables are
	// separate.
	for(const char32_t untypable : {U'\t', U'`', char32_t(127)})
		EXPECT_TRUE(sequence(untypable).empty()) << int(untypable);
	// No pause follows Shift, which leads a sequence; one does follow 0xc4, the key that types
	// 'A'.
	EXPECT_FALSE(characters.pause_after_key(Electron::Key::Shift));
	EXPECT_TRUE(characters.pause_after_key(0xc4));
}
