// What the host drives: keys through each model's layout, typed text, the two joysticks on the second PIA,
// the LEDs; and what it hears, the buzzer-gated 6-bit level.

#include "ThomsonFixture.hpp"

#include "activity/Observer.hpp"
#include "outputs/speaker/Speaker.hpp"
#include "tests/outputs/speaker/Collector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace ThomsonTest;

namespace {

using Key = Inputs::Keyboard::Key;
using Layout = Thomson::MO::Keyboard::Layout;
using MO5 = Thomson::MO::ConcreteMachine<false, false>;
using MO6 = Thomson::MO::ConcreteMachine<false, true>;
constexpr uint16_t NotMapped = MachineTypes::MappedKeyboardMachine::KeyNotMapped;

// A ROM that waits with interrupts masked: `BRA *` at 0xF000 in every quarter the reset can find.
std::vector<uint8_t> idle_rom(size_t size) {
	std::vector<uint8_t> rom(size, 0xff);
	for(size_t quarter = 0; quarter < size; quarter += 0x4000) {
		rom[quarter + 0x3000] = 0x20, rom[quarter + 0x3001] = 0xfe;
		rom[quarter + 0x3ffe] = 0xf0, rom[quarter + 0x3fff] = 0x00;
	}
	return rom;
}

template <typename MachineT> std::unique_ptr<MachineT> make(Target::Model model, const std::wstring &command = {}) {
	Target target;
	target.model = model;
	target.load_command = command;
	return std::make_unique<MachineT>(target, fetcher(idle_rom(model >= Target::Model::MO6v1 ? 0x10000 : 0x4000)));
}

} // namespace

TEST(ThomsonMOKeyboard, EachLayoutMapsHostKeysToItsMatrix) {
	struct Case {
		Layout layout;
		Key key;
		uint16_t code;
	};
	const std::vector<Case> cases = {
	    {Layout::MO5, Key::Escape, 0x37},
	    {Layout::MO5, Key::Tab, 0x35},
	    {Layout::MO5, Key::F1, NotMapped},
	    {Layout::MO5, Key::Delete, NotMapped},
	    {Layout::MO5, Key::Home, 0x11},
	    {Layout::MO5, Key::Quote, 0x2c},
	    {Layout::MO5, Key::Semicolon, 0x1a},
	    {Layout::MO5, Key::CapsLock, NotMapped},
	    {Layout::MO6, Key::Escape, NotMapped},
	    {Layout::MO6, Key::Tab, 0x37},
	    {Layout::MO6, Key::F1, 0x3b},
	    {Layout::MO6, Key::F5, 0x3f},
	    {Layout::MO6, Key::CapsLock, 0x3a},
	    {Layout::MO6, Key::M, 0x1a},
	    {Layout::MO6, Key::Comma, 0x08},
	    {Layout::MO6, Key::Home, NotMapped},
	    {Layout::MO6, Key::Quote, 0x48},
	    {Layout::MO6, Key::Backslash, 0x50},
	    {Layout::MO6, Key::OpenSquareBracket, 0x58},
	    {Layout::MO6, Key::Semicolon, 0x60},
	    {Layout::MO6, Key::Delete, 0x01},
	    {Layout::MO6, Key::F6, NotMapped},
	    {Layout::Prodest128, Key::Escape, NotMapped},
	    {Layout::Prodest128, Key::Tab, 0x37},
	    {Layout::Prodest128, Key::M, 0x08},
	    {Layout::Prodest128, Key::Comma, 0x10},
	    {Layout::Prodest128, Key::ForwardSlash, 0x11},
	    {Layout::Prodest128, Key::Hyphen, 0x50},
	    {Layout::Prodest128, Key::Quote, 0x60},
	    {Layout::Prodest128, Key::Backslash, 0x2e},
	    {Layout::Prodest128, Key::A, 0x2b},
	    {Layout::Prodest128, Key::End, NotMapped},
	};
	for(const auto &test : cases) {
		const Thomson::MO::Keyboard::KeyboardMapper mapper(test.layout);
		EXPECT_EQ(mapper.mapped_key_for_key(test.key), test.code) << int(test.layout) << " " << int(test.key);
	}

	// The factory picks the layout by model: the Prodest's M is the MO6's comma.
	auto prodest = make<MO6>(Target::Model::Prodest128);
	EXPECT_EQ(prodest->get_keyboard_mapper()->mapped_key_for_key(Key::M), 0x08);
	auto mo6 = make<MO6>(Target::Model::MO6v1);
	EXPECT_EQ(mo6->get_keyboard_mapper()->mapped_key_for_key(Key::M), 0x1a);
}

TEST(ThomsonMOKeyboard, TheExtensionLinesReadOnlyWhilePortAOffersThem) {
	auto mo6 = make<MO6>(Target::Model::MO6v3);
	auto &m = *mo6;
	// Port A: every bit an output; port B: key line out, sense in.
	m.bus_write(0xa7c0, 0xff);
	m.bus_write(0xa7c2, 0x04);
	m.bus_write(0xa7c1, 0x7f);
	m.bus_write(0xa7c3, 0x04);
	m.set_key_state(0x58, true);

	struct Case {
		uint8_t port_a, port_b;
		bool down;
	};
	for(const auto &test : {Case{0x28, 0xb0, false}, Case{0x20, 0xb0, true}, Case{0x20, 0xbe, true},
	                        Case{0x20, 0x8a, false}, Case{0x28, 0x8a, false}}) {
		m.bus_write(0xa7c0, test.port_a);
		m.bus_write(0xa7c1, test.port_b);
		EXPECT_EQ(m.bus_read(0xa7c1) & 0x80, test.down ? 0x00 : 0x80) << int(test.port_a) << " " << int(test.port_b);
	}
	// Key 0x40 is what the extension reads for port B bits 4-6 clear, whatever bits 1-3 say.
	m.set_key_state(0x40, true);
	m.bus_write(0xa7c0, 0x20);
	m.bus_write(0xa7c1, 0x8a);
	EXPECT_EQ(m.bus_read(0xa7c1) & 0x80, 0x00);

	// The MO5 has no extension: port A bit 3 is border colour there.
	auto mo5 = make<MO5>(Target::Model::MO5v1);
	mo5->set_key_state(0x40, true);
	mo5->bus_write(0xa7c0, 0xff);
	mo5->bus_write(0xa7c2, 0x04);
	mo5->bus_write(0xa7c0, 0x00);
	mo5->bus_write(0xa7c1, 0x7f);
	mo5->bus_write(0xa7c3, 0x04);
	mo5->bus_write(0xa7c1, 0x00);
	EXPECT_EQ(mo5->key_line(), 0x00);
	EXPECT_EQ(mo5->bus_read(0xa7c1) & 0x80, 0x80);
}

TEST(ThomsonMOTyping, EachLayoutTypesWithItsOwnKeys) {
	using Mapper = Thomson::MO::Keyboard::CharacterMapper;
	struct Case {
		Layout layout;
		char32_t character;
		std::vector<uint16_t> keys;
	};
	const std::vector<Case> cases = {
	    {Layout::MO5, U'a', {0x2d}},
	    {Layout::MO5, U'A', {0x38, 0x2d}},
	    {Layout::MO6, U'A', {0x38, 0x2d}},
	    {Layout::Prodest128, U'A', {0x38, 0x2b}},
	    {Layout::Prodest128, U'w', {0x25}},
	    {Layout::Prodest128, U'm', {0x08}},
	    {Layout::MO5, U'[', {}},
	    {Layout::MO6, U'[', {0x40}},
	    {Layout::MO6, U'\u00e9', {0x38, 0x27}},
	    {Layout::MO5, U'\u00e9', {}},
	    {Layout::Prodest128, U'\u00e9', {}},
	    {Layout::Prodest128, U'`', {0x33, 0x26}},
	    {Layout::MO5, U'\n', {0x34}},
	    {Layout::MO6, U'\r', {0x34}},
	    {Layout::MO5, U'7', {0x06}},
	    {Layout::MO6, U'"', {0x38, 0x1f}},
	    {Layout::MO5, U'"', {0x38, 0x27}},
	};
	for(const auto &test : cases) {
		const Mapper mapper(test.layout);
		const auto sequence = mapper.sequence_for(test.character);
		EXPECT_EQ(std::vector<uint16_t>(sequence.begin(), sequence.end()), test.keys)
		    << int(test.layout) << " " << uint32_t(test.character);
	}

	auto mo5 = make<MO5>(Target::Model::MO5v11);
	EXPECT_FALSE(mo5->can_type(U'['));
	EXPECT_TRUE(mo5->can_type(U'Z'));
	auto mo6 = make<MO6>(Target::Model::MO6v2);
	EXPECT_TRUE(mo6->can_type(U'['));
	mo6->type_string(U"");
	EXPECT_FALSE(mo6->is_typing());
}

TEST(ThomsonMOTyping, TheLoadCommandWaitsASecondThenPressesKeysInTurn) {
	auto machine = make<MO5>(Target::Model::MO5v11, L"Ab");
	ASSERT_TRUE(machine->is_typing());

	// Sample the keys every 1,000 cycles, noting when each goes down and comes up.
	struct Edge {
		int cycle;
		uint16_t key;
		bool down;
	};
	std::vector<Edge> edges;
	std::array<bool, 0x40> held{};
	for(int cycle = 0; cycle < 1'300'000 && machine->is_typing(); cycle += 1000) {
		machine->run_for_cycles(Cycles(1000));
		for(uint16_t key = 0; key < held.size(); key++) {
			if(machine->key_state(key) != held[key]) {
				held[key] = machine->key_state(key);
				edges.push_back({cycle + 1000, key, held[key]});
			}
		}
	}
	EXPECT_FALSE(machine->is_typing());
	// Shift, then A one step later; both up at the next character's release step, b one step after;
	// everything up when the typer finishes.
	ASSERT_EQ(edges.size(), 6u);
	const std::vector<std::pair<uint16_t, bool>> order = {{0x38, true},  {0x2d, true}, {0x2d, false},
	                                                      {0x38, false}, {0x22, true}, {0x22, false}};
	for(size_t c = 0; c < order.size(); c++) {
		EXPECT_EQ(edges[c].key, order[c].first) << c;
		EXPECT_EQ(edges[c].down, order[c].second) << c;
	}
	EXPECT_GE(edges[0].cycle, 1'030'000);
	EXPECT_LE(edges[0].cycle, 1'032'000);
	EXPECT_NEAR(edges[1].cycle - edges[0].cycle, 30'000, 1000);
	EXPECT_NEAR(edges[4].cycle - edges[1].cycle, 60'000, 1000);

	// Text given after the reset has begun types without the delay: a release step, then the key.
	machine->type_string(U"x");
	machine->run_for_cycles(Cycles(61'000));
	EXPECT_TRUE(machine->key_state(0x28));
}

TEST(ThomsonMOJoysticks, DirectionsAndButtonsReachTheSecondPIA) {
	auto machine = make<MO5>(Target::Model::MO5v1);
	auto &m = *machine;
	const auto &joysticks = m.get_joysticks();
	ASSERT_EQ(joysticks.size(), 2u);
	EXPECT_EQ(joysticks[0]->get_number_of_fire_buttons(), 2);
	using Input = Inputs::Joystick::Input;

	// Port A: directions, with DDRA 0.
	m.bus_write(0xa7ce, 0x04);
	joysticks[1]->set_input(Input::Up, true);
	EXPECT_EQ(m.bus_read(0xa7cc), 0xef);
	joysticks[1]->set_input(Input::Up, false);
	joysticks[0]->set_input(Input::Up, true);
	joysticks[0]->set_input(Input::Down, true);
	EXPECT_EQ(m.bus_read(0xa7cc), 0xfc);
	joysticks[0]->set_input(Input::Right, true);
	joysticks[1]->set_input(Input::Left, true);
	EXPECT_EQ(m.bus_read(0xa7cc), 0xb4);

	// Button 0 of joystick 0: port B bit 6 and CA2, whose press edge sets CRA bit 6 until port A is read.
	joysticks[0]->set_input(Input(Input::Fire, 0), true);
	EXPECT_EQ(m.joystick_buttons(), 0xbf);
	EXPECT_EQ(m.bus_read(0xa7ce) & 0xc0, 0x40);
	m.bus_read(0xa7cc);
	EXPECT_EQ(m.bus_read(0xa7ce) & 0xc0, 0x00);

	// Button 1 of joystick 1: port B bit 3 and CB1; with CRB bit 1 set the flag rises on the release.
	m.bus_write(0xa7cf, 0x06);
	joysticks[1]->set_input(Input(Input::Fire, 1), true);
	EXPECT_EQ(m.joystick_buttons(), 0xb7);
	EXPECT_EQ(m.bus_read(0xa7cf) & 0x80, 0x00);
	EXPECT_EQ(m.bus_read(0xa7cd), 0xb7);
	joysticks[1]->set_input(Input(Input::Fire, 1), false);
	EXPECT_EQ(m.bus_read(0xa7cf) & 0x80, 0x80);

	// Port B lines set as outputs show the sound level, not the buttons.
	m.bus_write(0xa7cf, 0x00);
	m.bus_write(0xa7cd, 0x3f);
	m.bus_write(0xa7cf, 0x04);
	m.bus_write(0xa7cd, 0x00);
	joysticks[0]->set_input(Input(Input::Fire, 1), true);
	EXPECT_EQ(m.bus_read(0xa7cd), 0x80);

	joysticks[0]->reset_all_inputs();
	joysticks[1]->reset_all_inputs();
	EXPECT_EQ(m.joystick_directions(), 0xff);
	EXPECT_EQ(m.joystick_buttons(), 0xff);
}

TEST(ThomsonMOPIA, CassetteMotorAndShiftLockLED) {
	struct LEDs : Activity::Observer {
		std::vector<std::string> registered;
		std::vector<std::pair<std::string, bool>> changes;
		void register_led(std::string_view name, uint8_t) override { registered.emplace_back(name); }
		void set_led_status(std::string_view name, bool lit) override { changes.emplace_back(name, lit); }
	};

	auto mo6 = make<MO6>(Target::Model::MO6v3);
	LEDs leds;
	mo6->set_activity_observer(&leds);
	EXPECT_NE(std::find(leds.registered.begin(), leds.registered.end(), "Shift Lock"), leds.registered.end());

	// CA2 in manual mode: the motor runs while it is low.
	mo6->bus_write(0xa7c2, 0x34);
	EXPECT_TRUE(mo6->tape_player().get_motor_control());
	mo6->bus_write(0xa7c2, 0x3c);
	EXPECT_FALSE(mo6->tape_player().get_motor_control());
	mo6->bus_write(0xa7c2, 0x24); // strobe mode is not modelled: the motor stays as it was
	EXPECT_FALSE(mo6->tape_player().get_motor_control());

	// Port A bit 4 is the LED.
	mo6->bus_write(0xa7c2, 0x00);
	mo6->bus_write(0xa7c0, 0xff);
	mo6->bus_write(0xa7c2, 0x04);
	leds.changes.clear();
	mo6->bus_write(0xa7c0, 0x30);
	mo6->bus_write(0xa7c0, 0x20);
	mo6->bus_write(0xa7c0, 0x20);
	const std::vector<std::pair<std::string, bool>> expected = {{"Shift Lock", true}, {"Shift Lock", false}};
	EXPECT_EQ(leds.changes, expected);

	// The MO5 has no such LED.
	auto mo5 = make<MO5>(Target::Model::MO5v1);
	LEDs mo5_leds;
	mo5->set_activity_observer(&mo5_leds);
	EXPECT_EQ(std::find(mo5_leds.registered.begin(), mo5_leds.registered.end(), "Shift Lock"),
	          mo5_leds.registered.end());
}

namespace {

// The speaker at 50 kHz into `collector`, and the second PIA's port B set as the six sound-level outputs.
template <typename MachineT> void listen(MachineT &machine, Collector &collector) {
	auto *const speaker = machine.get_speaker();
	speaker->set_output_rate(50'000.0f, 500, false);
	speaker->set_delegate(&collector);
	machine.bus_write(0xa7cd, 0x3f);
	machine.bus_write(0xa7cf, 0x04);
}

} // namespace

TEST(ThomsonMOAudioThreaded, TheBuzzerGatesTheLevelOntoTheSpeaker) {
	auto machine = make<MO5>(Target::Model::MO5v11);
	Collector collector;
	listen(*machine, collector);

	// Level 32 through the second PIA, steady with the buzzer on: 32767 x 32 / 63.
	machine->bus_write(0xa7cd, 0x20);
	for(int frame = 0; frame < 10; frame++) {
		machine->run_for_cycles(Cycles(20'000));
		machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
	}
	// Then the buzzer toggled every 500 cycles through the system PIA's port B direction: 1 kHz.
	for(int half = 0; half < 400; half++) {
		machine->bus_write(0xa7c1, (half & 1) ? 0x00 : 0x01);
		machine->run_for_cycles(Cycles(499));
		if(half % 40 == 39) machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
	}
	machine.reset(); // waits for the worker

	const auto samples = collector.samples();
	ASSERT_GT(samples.size(), 15'000u);
	EXPECT_NEAR(samples[9'000], 16643, 40);
	// Over the square wave: as many rises through the half level as milliseconds delivered (the speaker
	// hands over whole buffers only).
	int rises = 0;
	for(size_t s = 10'001; s < samples.size(); s++) {
		if(samples[s - 1] < 8000 && samples[s] >= 8000) ++rises;
	}
	EXPECT_GT(samples.size(), 19'000u);
	EXPECT_NEAR(rises, int(samples.size() - 10'000) / 50, 2);
}

// Levels reach the speaker in batches: at each flush, or once thousands of changes have gathered with no
// flush. Either way every sample must be the one the level held at its cycle, so a machine flushed often
// and one flushed only at the end (its batches handed over by count alone) deliver the same samples.
TEST(ThomsonMOAudioThreaded, LevelsDeliverTheSameSamplesHoweverOftenTheyAreFlushed) {
	const auto play = [](int flush_every) {
		auto machine = make<MO5>(Target::Model::MO5v11);
		Collector collector;
		listen(*machine, collector);
		uint32_t noise = 12345;
		for(int change = 1; change <= 30'000; change++) {
			noise = noise * 1103515245 + 12345;
			machine->bus_write(0xa7cd, uint8_t((noise >> 16) & 0x3f));
			machine->run_for_cycles(Cycles(2 + int((noise >> 24) & 15)));
			if(flush_every && !(change % flush_every)) machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
		}
		machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
		machine.reset();
		return collector.samples();
	};
	const auto often = play(97), never = play(0);
	ASSERT_GT(often.size(), 15'000u);
	EXPECT_EQ(often, never);
}
